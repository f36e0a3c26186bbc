#pragma once
// Slots as a configuration file gives them: each slot's settings are written
// to a fresh file ("key=value" pairs, a slash nesting elements), its device is
// created under that slot's base and joins the device manager on the slot's
// TP, and tests set the TP readings directly in the MCU table.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "hw/device_manager.h"
#include "hw/mcu.h"
#include "tests/support/temp_dir.h"

class tSlotFixture : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // slotN gets settings[N-1] and sits on TP N-1.
  void UseSlots(const std::vector<std::string>& settings) {
    std::string xml = "<ZEL><slots>";
    for (size_t i = 0; i < settings.size(); ++i) {
      const std::string slot = "slot" + std::to_string(i + 1);
      xml += "<" + slot + "><settings>" + SettingsXml(settings[i]) + "</settings></" + slot + ">";
    }
    xml += "</slots></ZEL>";
    dir_.Write("ZELConfig.xml", xml);
    ASSERT_TRUE(configuration.TryLoad(dir_.File("ZELConfig.xml").c_str()));
  }

  // The device of slot N (1-based), created with its console output kept in
  // `console`, and added to the manager on TP N-1.
  template <typename tDeviceClass = tDevice>
  tDeviceClass* AddSlot(int slot, tFunction_type FT, std::unique_ptr<tFunction> function = nullptr) {
    SetConfigBase("ZEL/slots/slot" + std::to_string(slot) + "/settings");
    testing::internal::CaptureStdout();
    auto device = CreateDevice(FT);
    console += testing::internal::GetCapturedStdout();
    auto* created = dynamic_cast<tDeviceClass*>(device.get());
    const tslotmap_entry entry{"slot", static_cast<uint8_t>(slot), static_cast<uint8_t>(slot - 1)};
    DeviceManager.AddDeviceFunction(entry, FT, std::move(device), std::move(function));
    return created;
  }

  static void Input(uint8_t TP, float value, int fault = 0) {
    MCU.TP_Data[TP].current_value = value;
    MCU.TP_Data[TP].fault = fault;
  }
  static void Switch(uint8_t TP, bool on) { MCU.TP_Data[TP].OnOff = on; }

  std::string console;

 private:
  static void Reset() {
    testing::internal::CaptureStdout();  // relays log their responders, windlasses their files
    DeviceManager.Clear();
    testing::internal::GetCapturedStdout();
    ResetConfigurationStore();
    MCU.Reset();
  }
  // "a=1 b/c=2" -> <a>1</a><b><c>2</c></b>
  static std::string SettingsXml(const std::string& pairs) {
    std::istringstream words(pairs);
    std::string xml;
    for (std::string word; words >> word;) {
      const auto eq = word.find('=');
      std::string key = word.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
      std::vector<std::string> parts;
      for (size_t slash; (slash = key.find('/')) != std::string::npos; key.erase(0, slash + 1)) {
        parts.push_back(key.substr(0, slash));
      }
      parts.push_back(key);
      for (const auto& part : parts) xml += "<" + part + ">";
      xml += value;
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) xml += "</" + *it + ">";
    }
    return xml;
  }

  tTempDir dir_;
};
