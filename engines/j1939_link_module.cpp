#include "engines/engines_module.h"

const tModule J1939_Link_Module{.name = "j1939"};
