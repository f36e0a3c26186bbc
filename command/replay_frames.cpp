#include "command/replay_frames.h"

#include "n2k/pgn_classes.h"

tReplayFrames::tReplayFrames() {
  // The PGNs the gateway's own nodes take as fast packets.
  ExtendFastPacketMessages(ZEL_Fast_Packet_Messages);
  InitCANFrameBuffers();
}

bool tReplayFrames::Feed(const tCAN_Frame& frame, tN2kMsg& msg) {
  const uint8_t index = SetN2kCANBufMsg(frame.id, frame.len, frame.data);
  if (index >= MaxN2kCANMsgs) return false;
  msg = N2kCANMsgBuf[index].N2kMsg;
  N2kCANMsgBuf[index].Free();
  return true;
}
