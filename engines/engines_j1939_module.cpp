#include "engines/engines_module.h"

const tModule Engines_J1939_Module{.name = "j1939 engines"};
