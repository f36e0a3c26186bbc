#include "engines/engines_module.h"

const tModule DFM_Module{.name = "dfm"};
