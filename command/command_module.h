#pragma once
// The command port: open before START so the front end can talk while
// start-up waits, closed first at shutdown. It serves the run-time core's
// commands, the status reports, the logging commands and the replay of
// recordings (played in the buses stage); the other modules serve their own.

#include "core/module.h"

extern const tModule Command_Module;
