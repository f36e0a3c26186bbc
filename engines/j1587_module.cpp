#include "engines/engines_module.h"

const tModule J1587_Module{.name = "j1587"};
