#pragma once
// Handlers of the command module: the run-time core's commands, the status
// reports, the logging commands and the replay. Each appends its pairs or documents to
// the reply and returns success; the dispatcher adds the acknowledgement.

#include <string_view>

#include "core/reply.h"

bool Command_START(std::string_view parameter, tReply& reply);
bool Command_HEARTBEAT(std::string_view parameter, tReply& reply);
bool Command_RESET(std::string_view parameter, tReply& reply);
bool Command_EXIT(std::string_view parameter, tReply& reply);
bool Command_PERSIST(std::string_view parameter, tReply& reply);

class tGateway_NMEA2000;

bool Command_STATUS(std::string_view parameter, tReply& reply);
// STATUS of one node: what changed since the last report, then "werrcount",
// "slotshigh" and "xferdropped".
void ReportNodeStatus(tGateway_NMEA2000& node, tReply& reply);
bool Command_DEVICES(std::string_view parameter, tReply& reply);
bool Command_PGNS(std::string_view parameter, tReply& reply);
bool Command_N0183(std::string_view parameter, tReply& reply);

bool Command_USBPATH(std::string_view parameter, tReply& reply);
bool Command_N2KLOG(std::string_view parameter, tReply& reply);
bool Command_N2KGETCLOUD(std::string_view parameter, tReply& reply);
bool Command_N2KGOTCLOUD(std::string_view parameter, tReply& reply);

bool Command_REPLAY(std::string_view parameter, tReply& reply);
// The loop pass of a replay that plays.
void PlayReplay();
