#include "engines/engines_module.h"

const tModule KBM_Module{.name = "kbm"};
