#pragma once
// The rule engine: loaded at start-up after the filters, run in the timers
// stage of every pass; RELOADVARS, VARS and SETVAR on the command port.

#include "core/module.h"

extern const tModule Rules_Module;
