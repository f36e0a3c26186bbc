#pragma once
// The command port's engine report.

#include <string_view>

#include "core/reply.h"

// "0": which engines exist and are running, the sources on the bus (J1939) or
// the running engines by name (J1587); "1" or "2" after a digit "1"/"2": that
// engine's values, or clearing its trouble codes (J1939).
bool Command_J1939(std::string_view parameter, tReply& reply);
