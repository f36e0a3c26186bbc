// Arbitrary frame sequences into the receive side of a node. The input is a
// list of 14-byte records: id (4 bytes, little-endian), length code, 8 data
// bytes, and a control byte: bits 0-5 advance the clock by that many ms,
// bit 6 holds the frame back so that several are read in one pass, bit 7
// makes the node start a transport send to the frame's source (so that CTS,
// ack and abort frames find a session to act on). Besides not crashing,
// every dispatched message and every assembly slot must stay within bounds.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "bridge/side/gateway_node.h"
#include "core/clock.h"
#include "fuzz/fuzz_frame_record.h"
#include "tests/support/fake_can_port.h"

namespace {

constexpr uint8_t own = 0x22;

class tFuzzNode : public tGateway_NMEA2000 {
 public:
  void CheckSlots() const {
    for (int i = 0; i < MaxN2kCANMsgs; ++i) {
      const tN2kCANMsg& s = N2kCANMsgBuf[i];
      if (s.CopiedLen < 0 || s.CopiedLen > tN2kMsg::MaxDataLen) std::abort();
      if (!s.FreeMsg && (s.N2kMsg.DataLen < 0 || s.N2kMsg.DataLen > tN2kMsg::MaxDataLen)) std::abort();
    }
  }
};

void CheckMessage(const tN2kMsg& msg) {
  if (msg.DataLen < 0 || msg.DataLen > tN2kMsg::MaxDataLen) std::abort();
  if (msg.TPMessage && (msg.DataLen < 1 || msg.DataLen > TP_MaxReceiveSize)) std::abort();
  volatile uint8_t sum = 0;  // touches every byte the message claims, for ASan
  for (int i = 0; i < msg.DataLen; ++i) sum = static_cast<uint8_t>(sum + msg.Data[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::tManualClock& clock = FuzzClock();
  tFuzzNode node;
  auto owned = std::make_unique<tFakeCANPort>(tFakeCANPort::tOptions{.record_sent = false});
  tFakeCANPort& port = *owned;
  node.SocketCAN.SetPort(std::move(owned));
  node.SetDeviceCount(2);
  node.SetMode(N2km_ListenAndNode, own);
  node.SetN2kCANSendFrameBufSize(CANFRAMEBUFSIZE);
  node.SetMsgHandler(CheckMessage);
  if (!node.Open()) std::abort();
  clock.Advance(std::chrono::milliseconds(N2kAddressClaimTimeout));

  for (size_t at = 0; at + Frame_Record_Size <= size; at += Frame_Record_Size) {
    const tFrameRecord record = ReadFrameRecord(data + at);
    const tFakeFrame& f = record.frame;
    port.Queue(f);
    if (record.extra) {
      tN2kMsg msg;
      msg.Init(6, 126720, own, static_cast<uint8_t>(f.id));
      for (int i = 0; i < 9 + f.data[0] % 200; ++i) msg.AddByte(static_cast<uint8_t>(i));
      msg.SetIsTPMessage(true);
      node.SendMsg(msg, f.data[1] & 1);
    }
    clock.Advance(record.step);
    if (record.hold) continue;
    node.ParseMessages();
    node.CheckSlots();
  }
  for (int pass = 0; pass < 100 && port.Unread() > 0; ++pass) {
    node.ParseMessages();
    node.CheckSlots();
  }
  return 0;
}
