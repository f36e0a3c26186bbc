#pragma once
// The twelve slots of a B board with one of each common sensor kind, set up
// from a configuration file as start-up does (ConfigureDeviceFunctions), with
// plausible readings in the MCU's TP table. The console lines of the set-up
// are swallowed; the gateway's own messages go to ProcessN2k's tap, which
// only counts them. Everything is undone when the object goes.

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bridge/dispatch.h"
#include "core/config.h"
#include "core/persistent_data.h"
#include "hw/device_manager.h"
#include "hw/function.h"
#include "hw/mcu.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

class tTwelveSlots {
 public:
  struct tSlot {
    const char* dtype;
    std::vector<std::pair<const char*, const char*>> settings;
    float reading;  // an analog TP's value, or a switch TP's state (non-zero: on)
  };

  // Every transmitted PGN is periodic (the switch banks too), so that every
  // one is due once the clock has moved past the longest interval.
  static std::vector<tSlot> Slots() {
    return {
        {"Standard Thermistor",
         {{"mcu", "0x000A"},
          {"r25", "10000"},
          {"rta1", "1.129148e-3"},
          {"rtb1", "2.34125e-4"},
          {"rtd1", "8.76741e-8"},
          {"source", "3"},
          {"PGN130312", "Enable"},
          {"PGN130316", "Enable"}},
         10000},
        {"Fluid Level",
         {{"std", "euro"}, {"min_nmea", "0"}, {"max_nmea", "100"}, {"capacity_nmea", "200"}, {"PGN127505", "Enable"}},
         95},
        {"Pressure", {{"min_nmea", "0"}, {"max_nmea", "500000"}, {"psource", "7"}, {"PGN130314", "Enable"}}, 12},
        {"Switch",
         {{"position", "1"},
          {"instance", "1"},
          {"sendinterval", "1"},
          {"PGN127501", "Enable"},
          {"PGN127502", "Enable"}},
         1},
        {"Relay",
         {{"cposition", "1"},
          {"cinstance", "2"},
          {"sendinterval", "1"},
          {"PGN127501", "Enable"},
          {"PGN127502", "Enable"}},
         0},
        {"Windlass Counter", {{"instance", "1"}, {"rodePerRev", "0.3"}, {"PGN128777", "Enable"}}, 0},
        {"Windlass Direction", {{"instance", "1"}, {"direction", "1"}}, 0},
        {"Windlass Direction", {{"instance", "1"}, {"direction", "0"}}, 0},
        {"DC Voltage", {{"instance", "0"}, {"PGN127508", "Enable"}, {"PGN127751", "Enable"}}, 12.6F},
        {"Thermocouple", {{"instance", "1"}, {"source", "14"}, {"PGN130312", "Enable"}}, 650},
        {"Fuel Flow Rate",
         {{"min_nmea", "0"},
          {"max_nmea", "100"},
          {"PGN127489", "Enable"},
          {"PGN127497", "Enable"},
          {"PGN065286", "Enable"},
          {"PGN065287", "Enable"}},
         8},
        {"Humidity", {{"min_nmea", "0"}, {"max_nmea", "100"}, {"PGN130311", "Enable"}, {"PGN130313", "Enable"}}, 10},
    };
  }

  tTwelveSlots() {
    old_home_ = HomeDirectory();
    SetHomeDirectory(home_.Path());  // the windlass counter keeps its rode there
    MCU.Reset();
    MCU.hw_model_number = 2;  // a B board: twelve slots
    const std::vector<tSlot> slots = Slots();
    std::string xml = "<ZEL><slots>";
    for (size_t i = 0; i < slots.size(); ++i) {
      // Appended piece by piece: GCC 12 at -O3 sees a false overlap in "literal" + temporary.
      std::string name = "slot";
      name += std::to_string(i + 1);
      xml.append("<").append(name).append("><dtype>").append(slots[i].dtype);
      xml += "</dtype><settings><is_active>True</is_active>";
      for (const auto& [key, value] : slots[i].settings) {
        xml.append("<").append(key).append(">").append(value).append("</").append(key).append(">");
      }
      xml.append("</settings></").append(name).append(">");
    }
    home_.Write("ZELConfig.xml", xml + "</slots></ZEL>");
    std::ostringstream console;
    std::streambuf* const old = std::cout.rdbuf(console.rdbuf());
    DropConfigurationCache();
    loaded = configuration.TryLoad(home_.File("ZELConfig.xml").c_str());
    ConfigureDeviceFunctions();
    std::cout.rdbuf(old);
    for (size_t tp = 0; tp < slots.size(); ++tp) {
      MCU.TP_Data[tp].current_value = slots[tp].reading;
      if (MCU.TP_Data[tp].TP_type != CT_Relay) MCU.TP_Data[tp].OnOff = slots[tp].reading != 0;
    }
    ProcessN2k_Tap = [this](const tN2kMsg&) { ++sent; };
  }

  ~tTwelveSlots() {
    ProcessN2k_Tap = nullptr;
    std::ostringstream console;
    std::streambuf* const old = std::cout.rdbuf(console.rdbuf());
    DeviceManager.Clear();
    std::cout.rdbuf(old);
    persistent_data.Reset();
    ResetConfigurationStore();
    MCU.Reset();
    SetHomeDirectory(old_home_);
  }

  tTwelveSlots(const tTwelveSlots&) = delete;
  tTwelveSlots& operator=(const tTwelveSlots&) = delete;

  bool loaded = false;
  uint64_t sent = 0;  // messages taken by the tap

 private:
  tTempDir home_;
  std::string old_home_;
};
