// Reaches up into the shell.
#pragma once
#include "shell/form.h"
