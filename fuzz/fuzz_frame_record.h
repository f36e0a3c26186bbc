#pragma once
// The input of the CAN receive-side fuzz targets: 14-byte records of id (4
// bytes, little-endian), length code, 8 data bytes and a control byte whose
// bits 0-5 advance the clock by that many ms and bit 6 holds the frame back
// so that several are read in one pass; bit 7 is each target's own. The
// clock is a manual one for the whole run.
#include <chrono>
#include <cstdint>
#include <cstring>

#include "core/clock.h"
#include "tests/support/fake_can_port.h"

constexpr size_t Frame_Record_Size = 14;

struct tFrameRecord {
  tFakeFrame frame;
  std::chrono::milliseconds step;
  bool hold;
  bool extra;  // bit 7
};

inline tFrameRecord ReadFrameRecord(const uint8_t* r) {
  tFrameRecord record{};
  record.frame.id = r[0] | r[1] << 8 | r[2] << 16 | static_cast<uint32_t>(r[3]) << 24;
  record.frame.len = r[4];
  std::memcpy(record.frame.data.data(), r + 5, 8);
  const uint8_t control = r[13];
  record.step = std::chrono::milliseconds(control & 0x3F);
  record.hold = (control & 0x40) != 0;
  record.extra = (control & 0x80) != 0;
  return record;
}

inline zel::tManualClock& FuzzClock() {
  static zel::tScopedManualClock clock;
  return clock;
}
