#pragma once
// A CAN port for fuzz targets: hands the node the frames a target queued and
// reads every byte the node writes, so an over-long write shows up.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/can_port.h"

struct tFrame {
  uint32_t id;
  uint8_t len;
  uint8_t data[8];
};

class tFuzzPort : public tCANPort {
 public:
  bool Open(const char*) override { return true; }
  bool GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override {
    if (rx.empty()) return false;
    id = rx.front().id;
    len = rx.front().len;
    std::memcpy(buf, rx.front().data, 8);
    rx.pop_front();
    return true;
  }
  bool SendFrame(uint32_t, uint8_t len, const uint8_t* buf) override {
    if (len > 8) std::abort();
    volatile uint8_t sum = 0;
    for (int i = 0; i < len; ++i) sum = static_cast<uint8_t>(sum + buf[i]);
    return true;
  }
  void Close() override {}
  bool IsOpen() const override { return true; }
  std::deque<tFrame> rx;
};
