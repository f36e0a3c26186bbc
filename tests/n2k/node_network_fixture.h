#pragma once
// A node under test (device 0 at `own`) wired to a listen-only observer that
// assembles everything the node sends. Foreign messages are handed to the
// node as if assembled elsewhere, or as frames where the frame path matters.

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "n2k/group_function.h"
#include "n2k/pgn_network.h"
#include "node_fake_bus.h"

namespace node_test {

constexpr uint8_t own = 0x22;
constexpr uint8_t peer = 0x50;  // the foreign device that asks

inline tN2kMsg From(uint8_t source, uint32_t pgn, uint8_t destination, const std::vector<uint8_t>& bytes,
                    uint8_t priority = 6) {
  tN2kMsg msg;
  msg.Init(priority, pgn, source, destination);
  for (uint8_t b : bytes) msg.AddByte(b);
  return msg;
}

inline std::vector<uint8_t> LE(uint64_t v, int width) {
  std::vector<uint8_t> out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A variable text field: length (text + 2), ASCII, text.
inline std::vector<uint8_t> Var(const std::string& text) {
  std::vector<uint8_t> out(text.size() + 2);
  out[0] = static_cast<uint8_t>(text.size() + 2);
  out[1] = 1;
  std::copy(text.begin(), text.end(), out.begin() + 2);
  return out;
}

struct tNetwork {
  tNetwork() {
    observer.node.SetMode(N2km_ListenOnly, peer);
    Connect(dut, observer);
    dut.node.SetDeviceInformation(1234, 137, 25, 999, 4);
    EXPECT_TRUE(observer.node.Open());
  }

  void Start() { dut.Start(clock); }
  // Everything the node sent since the last call, assembled.
  std::vector<tN2kMsg> Heard() {
    observer.Pump();
    std::vector<tN2kMsg> out;
    out.swap(observer.received);
    return out;
  }
  void Deliver(const tN2kMsg& msg) { dut.node.ZEL_HandleParsedMessage(msg); }
  uint64_t Name(int iDev = 0) const { return dut.node.GetDeviceInformation(iDev).GetName(); }

  zel::tScopedManualClock clock;
  tTestNode dut{own};
  tTestNode observer{peer};
};

struct tNetworkFixture : ::testing::Test, tNetwork {};

}  // namespace node_test
