#pragma once
// Messages out of the frames of a recording: the frame layer of a node that
// only listens, so fast packets and transport sessions are put together
// exactly as the gateway's nodes put them together on a bus.

#include "bridge/can_frame.h"
#include "n2k/nmea2000.h"

class tReplayFrames final : public tNMEA2000 {
 public:
  tReplayFrames();

  // True when the frame completed a message (a single frame is one), which
  // is then in msg.
  bool Feed(const tCAN_Frame& frame, tN2kMsg& msg);

  // Never on a bus: nothing is sent or read.
  bool CANSendFrame(uint32_t, uint8_t, const uint8_t*, bool) override { return false; }
  bool CANOpen() override { return true; }
  bool CANGetFrame(uint32_t&, uint8_t&, uint8_t*) override { return false; }
};
