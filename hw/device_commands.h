#pragma once
// Command-port commands on the gateway's own devices. They read and change
// loop state, so they run on the service loop.

#include <string_view>

#include "core/reply.h"

// "NN?V": sets slot device NN (1-based, in configuration order) to the
// integer V. F when the text is shorter, either number is not one, there is
// no such device, or the device does not take that setting.
bool Command_SETVALUE(std::string_view parameter, tReply& reply);
// Terminal-point name: clears the rode of the windlass counter on it.
bool Command_WINDLASS(std::string_view parameter, tReply& reply);
// The date and time of day last heard on the bus, as one pair.
bool Command_DATETIME(std::string_view parameter, tReply& reply);
// Every slot's reading, value and status as one JSON object.
bool Command_SLOTS(std::string_view parameter, tReply& reply);
