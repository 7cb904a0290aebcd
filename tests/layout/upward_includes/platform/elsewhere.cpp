// Reaches into a folder outside the layers.
  #  include "support/helper.h"
