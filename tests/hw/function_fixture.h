#pragma once
// What a sensor-function test needs: slot settings in a configuration file,
// the messages the gateway would send (ProcessN2k's tap), the console, and a
// clock the test moves.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "bridge/dispatch.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/persistent_data.h"
#include "hw/device_manager.h"
#include "tests/support/temp_dir.h"

namespace function_test {

using tSettings = std::map<std::string, std::string>;

struct tSlotConfig {
  std::string name;  // "slot1"
  std::string dtype;
  tSettings settings;
};

// A device whose value and status the test sets.
class tFakeDevice : public tDevice {
 public:
  explicit tFakeDevice(double v = 0, uint8_t status = 0) : value(v) { last_status = status; }
  double GetValue() override { return value; }
  double value;
};

class tFunctionTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfigurationStore();
    DeviceManager.Clear();
    persistent_data.Reset();
    ProcessN2k_Tap = [this](const tN2kMsg& msg) { sent.push_back(msg); };
  }
  void TearDown() override {
    DeviceManager.Clear();
    ProcessN2k_Tap = nullptr;
    persistent_data.Reset();
    ResetConfigurationStore();
  }

  // Writes the slots to the configuration file ("is_active" True unless given).
  void Slots(const std::vector<tSlotConfig>& slots) {
    std::string xml = "<ZEL><slots>";
    for (const tSlotConfig& slot : slots) {
      xml += "<" + slot.name + "><dtype>" + slot.dtype + "</dtype><settings>";
      tSettings settings = slot.settings;
      settings.try_emplace("is_active", "True");
      for (const auto& [key, value] : settings) xml += "<" + key + ">" + value + "</" + key + ">";
      xml += "</settings></" + slot.name + ">";
    }
    xml += "</slots></ZEL>";
    dir.Write("ZELConfig.xml", xml);
    DropConfigurationCache();
    ASSERT_TRUE(configuration.TryLoad(dir.File("ZELConfig.xml").c_str()));
  }
  // One slot's settings, with the configuration base on them (as a slot is configured).
  void Settings(const tSettings& settings) {
    Slots({{"slot1", "", settings}});
    SetConfigBase("ZEL/slots/slot1/settings");
  }

  std::vector<tN2kMsg> Sent(uint32_t pgn) const {
    std::vector<tN2kMsg> of_pgn;
    for (const tN2kMsg& msg : sent) {
      if (msg.PGN == pgn) of_pgn.push_back(msg);
    }
    return of_pgn;
  }
  std::vector<uint32_t> SentPGNs() const {
    std::vector<uint32_t> pgns;
    for (const tN2kMsg& msg : sent) pgns.push_back(msg.PGN);
    return pgns;
  }
  static bool Listed(long pgn) {
    for (uint32_t listed : DeviceManager.ExtendTXMessages) {
      if (listed == static_cast<uint32_t>(pgn)) return true;
    }
    return false;
  }
  void Advance(std::chrono::milliseconds step) { clock.Advance(step); }

  zel::tScopedManualClock clock;
  tTempDir dir;
  std::vector<tN2kMsg> sent;
};

// Runs code with the console captured; what it printed.
template <typename Code>
std::string Console(Code&& code) {
  testing::internal::CaptureStdout();
  code();
  return testing::internal::GetCapturedStdout();
}

inline int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace function_test
