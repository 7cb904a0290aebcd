// Down the layers and within its own folder: allowed.
#include "benchmark/fine.h"
#include "platform/clock.h"
#include "report/line.h"
