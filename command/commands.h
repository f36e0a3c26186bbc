#pragma once
// Handlers of the command port. Each appends its pairs or documents to the
// reply and returns success; the dispatcher adds the acknowledgement.

#include <string_view>

#include "command/interprocess.h"

using tCommandHandler = bool (*)(std::string_view parameter, tReply& reply);

bool Command_START(std::string_view parameter, tReply& reply);
bool Command_HEARTBEAT(std::string_view parameter, tReply& reply);
bool Command_RESET(std::string_view parameter, tReply& reply);
bool Command_EXIT(std::string_view parameter, tReply& reply);
bool Command_STOPMCU(std::string_view parameter, tReply& reply);
bool Command_MODEL(std::string_view parameter, tReply& reply);
bool Command_PERSIST(std::string_view parameter, tReply& reply);

bool Command_STATUS(std::string_view parameter, tReply& reply);
bool Command_CLEAR(std::string_view parameter, tReply& reply);
bool Command_RECLAIM(std::string_view parameter, tReply& reply);
bool Command_DEVICES(std::string_view parameter, tReply& reply);
bool Command_PGNS(std::string_view parameter, tReply& reply);
bool Command_FILTER(std::string_view parameter, tReply& reply);
bool Command_FWD(std::string_view parameter, tReply& reply);

bool Command_USBPATH(std::string_view parameter, tReply& reply);
bool Command_N2KLOG(std::string_view parameter, tReply& reply);
bool Command_N2KGETCLOUD(std::string_view parameter, tReply& reply);
bool Command_N2KGOTCLOUD(std::string_view parameter, tReply& reply);

// Commands whose subsystem is not in this build yet: always refused.
bool Command_NotBuilt(std::string_view parameter, tReply& reply);
