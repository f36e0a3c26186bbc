#pragma once
// An MCU on a fake I2C bus: answers the model, firmware and TP reads the way
// a test scripts them, and records every write with the level the
// configuration line had at that moment. Safe to use from the MCU thread.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/i2c.h"

// The 6-byte reply of an analog TP: byte 0 ignored, a big-endian float, the fault.
inline std::vector<uint8_t> AnalogReply(float value, uint8_t fault) {
  const auto bits = std::bit_cast<uint32_t>(value);
  return {0xAA,
          static_cast<uint8_t>(bits >> 24),
          static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 8),
          static_cast<uint8_t>(bits),
          fault};
}

class tFakeMcuBus : public tI2CBus {
 public:
  struct tWrite {
    std::vector<uint8_t> bytes;
    char cfgn;  // '0', '1', or '-' without a line
    bool operator==(const tWrite&) const = default;
  };

  explicit tFakeMcuBus(std::string cfgn_path = "") : cfgn_path_(std::move(cfgn_path)) {}

  bool Open(const std::string&, uint8_t) override {
    const std::lock_guard lock(mutex_);
    ++opens_;
    return true;
  }
  bool Write(const uint8_t* data, size_t length) override {
    const std::lock_guard lock(mutex_);
    char level = '-';
    if (!cfgn_path_.empty()) std::ifstream(cfgn_path_).get(level);
    writes_.push_back({std::vector<uint8_t>(data, data + length), level});
    last_ = writes_.back().bytes;
    return refuse_writes_ == 0 || --refuse_writes_ < 0;
  }
  int Read(uint8_t* data, size_t length) override {
    const std::lock_guard lock(mutex_);
    std::vector<uint8_t> answer;
    if (last_.size() == 1 && last_[0] == 0x00 && model >= 0) answer = {static_cast<uint8_t>(model)};
    if (last_.size() == 1 && last_[0] == 0x04) answer = {firmware};
    if (last_.size() == 2 && last_[0] == 0x03 && replies.contains(last_[1])) answer = replies[last_[1]];
    const size_t n = std::min(length, answer.size());
    std::copy(answer.begin(), answer.begin() + static_cast<long>(n), data);
    return static_cast<int>(n);
  }
  void Close() override {}
  bool IsBoardBus() const override { return board; }

  std::vector<tWrite> Writes() {
    const std::lock_guard lock(mutex_);
    return writes_;
  }
  void ClearWrites() {
    const std::lock_guard lock(mutex_);
    writes_.clear();
  }
  int Opens() {
    const std::lock_guard lock(mutex_);
    return opens_;
  }
  // The next n writes are refused (each of the 3 attempts counts).
  void RefuseWrites(int n) {
    const std::lock_guard lock(mutex_);
    refuse_writes_ = n;
  }

  int model = 0x12;  // -1: the model query's read returns nothing
  uint8_t firmware = 120;
  bool board = false;
  std::map<uint8_t, std::vector<uint8_t>> replies;  // TP -> what a read gives (short allowed); set before use

 private:
  std::mutex mutex_;
  std::string cfgn_path_;
  std::vector<tWrite> writes_;
  std::vector<uint8_t> last_;
  int opens_ = 0;
  int refuse_writes_ = 0;
};
