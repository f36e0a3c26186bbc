#pragma once
// The two side handlers every complete message of a bus enters: responders,
// tracking, the device list, and bridging to the other bus as the filter allows.

#include <cstdint>
#include <functional>

#include "n2k/n2k_msg.h"

// Network-management and engine-bus PGNs each node answers for itself.
bool Check_unbridged_PGN_List(uint32_t pgn);

void Handle_CAN_NMEA2000Msg(const tN2kMsg& msg);  // primary (local) bus
void Handle_BR_NMEA2000Msg(const tN2kMsg& msg);   // secondary (bridged) bus

// The gateway's own messages (sensor functions, engines, rule actions): sent
// by the primary node as its device 0 and then handled like a received local
// message, so they are bridged, streamed, converted and logged.
void ProcessN2k(tN2kMsg& msg);
// Tests: when set, takes ProcessN2k's messages in place of the primary node
// and its handler, so what the gateway sends is seen without a bus.
extern std::function<void(const tN2kMsg&)> ProcessN2k_Tap;

// Sees every local message first, bridged-in ones too (the responders of the
// gateway's own devices). One hook; nullptr removes it.
void SetLocalResponder(void (*responder)(const tN2kMsg& msg));

// The secondary side's handlers for a message the gateway publishes itself
// (client input, converted sentences): the hub feeds it to the NMEA 0183
// output, so the handlers leave that out.
void Run_BR_Handlers_For_Published(const tN2kMsg& msg);
