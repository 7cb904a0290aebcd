// Reaches across into a folder of its own layer.
#include "report/line.h"
