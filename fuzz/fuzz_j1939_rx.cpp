// Arbitrary frames into the receive side of the J1939 link, as the records
// of fuzz_frame_record.h; bit 7 of a record's control byte queues a broadcast
// of data bytes 0-1 (mod 1786) bytes, so the paced send queue runs beside the
// receive side. Each frame's PGN, and the PGN a transport announcement names,
// gets a handler. Besides not crashing, every handler call and every session
// must stay within bounds.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/clock.h"
#include "engines/j1939_link.h"
#include "fuzz/fuzz_frame_record.h"
#include "tests/support/fake_can_port.h"

namespace {

constexpr size_t max_handlers = 64;
const uint8_t filler[J1939_maximum_message_size] = {};

bool CheckMessage(unsigned char, int len, const unsigned char* data) {
  if (len < 0 || len > J1939_maximum_message_size) std::abort();
  volatile uint8_t sum = 0;  // touches every byte the call claims, for ASan
  for (int i = 0; i < len; ++i) sum = static_cast<uint8_t>(sum + data[i]);
  return true;
}

void CheckLink(const tJ1939_CAN& link) {
  for (const auto& session : link.transport_list) {
    if (!session) continue;
    if (session->data_length < 0 || session->data_length > session->message_size ||
        session->message_size > J1939_maximum_message_size) {
      std::abort();
    }
  }
  if (link.BAMQueued() > tJ1939_CAN::BAM_Queue_Frames) std::abort();
  if (link.address_claimed && link.my_source_address >= J1939_NULL_Address) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::tManualClock& clock = FuzzClock();
  auto owned = std::make_unique<tFakeCANPort>(tFakeCANPort::tOptions{.record_sent = false});
  tFakeCANPort& port = *owned;
  tJ1939_CAN link(std::move(owned));
  if (!link.Open("can1")) std::abort();
  link.ParseMessages();
  clock.Advance(std::chrono::milliseconds(tJ1939_CAN::Claim_Wait_ms));
  link.ParseMessages();

  for (size_t at = 0; at + Frame_Record_Size <= size; at += Frame_Record_Size) {
    const tFrameRecord record = ReadFrameRecord(data + at);
    const tFakeFrame& f = record.frame;
    if (link.handler_list.size() < max_handlers) {
      const tJ1939msg msg = DecodeJ1939Id(f.id & CAN_Id_Mask);
      link.RegisterHandler(msg.pgn, CheckMessage);
      link.RegisterHandler(f.data[5] | f.data[6] << 8 | f.data[7] << 16, CheckMessage);
    }
    port.Queue(f);
    if (record.extra) {
      link.SendBAM(0xFECA, (f.data[0] | f.data[1] << 8) % (J1939_maximum_message_size + 1), filler, 7);
    }
    clock.Advance(record.step);
    if (record.hold) continue;
    link.ParseMessages();
    CheckLink(link);
  }
  for (int pass = 0; pass < 100 && port.Unread() > 0; ++pass) {
    link.ParseMessages();
    CheckLink(link);
  }
  return 0;
}
