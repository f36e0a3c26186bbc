// Binary switch banks: 127501 at start and on change, banks of several
// switches reported by one function, 127502, refused positions.
#include "hw/binary_function.h"

#include <gtest/gtest.h>

#include "tests/hw/function_fixture.h"

namespace {

using namespace function_test;
using namespace std::chrono_literals;

class BinarySwitch : public tFunctionTest {
 protected:
  // Configures a switch slot and adds it to the manager with a device the test drives.
  tFakeDevice* Add(const std::string& slot, const tSettings& settings, std::string* console = nullptr) {
    Slots({{slot, "Switch", settings}});
    SetConfigBase("ZEL/slots/" + slot + "/settings");
    std::unique_ptr<tFunction> function;
    // CreateFunction reads the settings under the config base set on the line before, so that
    // order is needed.
    const std::string printed = Console([&] { function = CreateFunction(ft_bswitch, nullptr); });
    if (console != nullptr) *console = printed;
    auto device = std::make_unique<tFakeDevice>();
    tFakeDevice* raw = device.get();
    // Each Add takes the next slot number n and the zero-based index n - 1.
    const uint8_t n = static_cast<uint8_t>(DeviceManager.device_list.size() + 1);
    DeviceManager.AddDeviceFunction({"slot", n, static_cast<uint8_t>(n - 1)}, ft_bswitch, std::move(device),
                                    std::move(function));
    return raw;
  }
  tBinary_Function& Function(size_t i) {
    // The reference dynamic_cast throws std::bad_cast if the function is not a binary function.
    return dynamic_cast<tBinary_Function&>(*DeviceManager.device_list[i]->Function);
  }
  void Pass() {
    // Time moves 10 ms before every CheckAll, so interval schedules can come due.
    Advance(10ms);
    DeviceManager.CheckAll();
  }
  // The bank instance and the states of positions 1-3 of every 127501 sent.
  std::vector<std::array<int, 4>> Reports(uint32_t pgn = 127501) const {
    std::vector<std::array<int, 4>> reports;
    for (const tN2kMsg& msg : Sent(pgn)) {
      uint8_t instance;
      tN2kBinaryStatus bank;
      EXPECT_TRUE(pgn == 127501 ? ZEL_ParseN2kPGN127501(msg, instance, bank)
                                : ZEL_ParseN2kPGN127502(msg, instance, bank));
      reports.push_back({instance, N2kGetStatusOnBinaryStatus(bank, 1), N2kGetStatusOnBinaryStatus(bank, 2),
                         N2kGetStatusOnBinaryStatus(bank, 3)});
    }
    return reports;
  }
};

TEST_F(BinarySwitch, OnDemandAtStartAndOnChange) {
  tFakeDevice* sw = Add("slot1", {{"position", "2"}, {"instance", "4"}, {"PGN127501", "Enable"}});
  Pass();
  Pass();
  sw->value = 1;
  Pass();
  Pass();
  sw->last_status = 0xFE;  // MCU fault
  Pass();
  using R = std::vector<std::array<int, 4>>;
  // Five passes give three reports: at start, when the switch turns on, and when the fault turns
  // position 2 to error. Unchanged passes send nothing.
  EXPECT_EQ(Reports(), (R{{4, 3, 0, 3}, {4, 3, 1, 3}, {4, 3, 2, 3}}));
}

TEST_F(BinarySwitch, LaterSwitchOfABankReportsTheWholeBank) {
  tFakeDevice* first =
      Add("slot1", {{"position", "1"}, {"instance", "0"}, {"PGN127501", "Enable"}, {"PGN127501_interval", "0.1"}});
  std::string console;
  tFakeDevice* second =
      Add("slot2", {{"cposition", "3"}, {"cinstance", "0"}, {"PGN127501", "Enable"}, {"PGN127501_interval", "2.5"}},
          &console);
  // The second switch names the first's bank through cposition/cinstance and joins it.
  EXPECT_NE(console.find("N2K:  Binary switch found with matching instance 0 position 1\n"
                         "N2K:  Matching functions with this binary function\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("N2K:  Configured tBinary_Function  3-0  127501=1  127502=0 Interval=0\n"), std::string::npos)
      << console;
  // The bank is sent by the later function alone, at the shorter of 0.1 s and 2.5 s.
  EXPECT_FALSE(Function(0).PGN_127501.active);
  EXPECT_EQ(Function(1).PGN_127501.interval_ms, 100u) << "the shorter, raised to 100 ms";

  first->value = 1;
  second->value = 0;
  Pass();
  using R = std::vector<std::array<int, 4>>;
  // One report holds both switches of bank 0; position 2 is unavailable.
  EXPECT_EQ(Reports(), (R{{0, 1, 3, 0}}));
}

TEST_F(BinarySwitch, MergedOnDemandBankSendsEveryFieldWhenAnyChanges) {
  tFakeDevice* first = Add("slot1", {{"position", "1"}, {"instance", "7"}, {"PGN127501", "Enable"}});
  Add("slot2", {{"position", "2"}, {"instance", "7"}, {"PGN127501", "Enable"}});
  Pass();
  Pass();
  first->value = 1;
  Pass();
  Pass();
  using R = std::vector<std::array<int, 4>>;
  // A change to position 1 resends the whole bank, including the unchanged position 2.
  EXPECT_EQ(Reports(), (R{{7, 0, 0, 3}, {7, 1, 0, 3}}));
}

TEST_F(BinarySwitch, SamePositionTwiceIsReported) {
  Add("slot1", {{"position", "1"}, {"instance", "7"}, {"PGN127501", "Enable"}});
  std::string console;
  Add("slot2", {{"position", "1"}, {"instance", "7"}, {"PGN127501", "Enable"}}, &console);
  EXPECT_NE(console.find("N2K: Duplicate binary switch instance and positions found, please correct!\n"),
            std::string::npos);
  // The duplicate is not attached to the bank.
  EXPECT_EQ(Function(1).client_function, nullptr);
}

TEST_F(BinarySwitch, DuplicateKeepsTheBanksOtherSwitches) {
  Add("slot1", {{"position", "1"}, {"instance", "7"}, {"PGN127501", "Enable"}});
  Add("slot2", {{"position", "2"}, {"instance", "7"}, {"PGN127501", "Enable"}});
  Add("slot3", {{"position", "2"}, {"instance", "7"}, {"PGN127501", "Enable"}});
  // The third switch duplicates position 2, yet is still attached to the bank held by the first
  // function.
  EXPECT_EQ(Function(2).client_function, &Function(0));
  Pass();
  using R = std::vector<std::array<int, 4>>;
  EXPECT_EQ(Reports(), (R{{7, 0, 0, 3}}));
}

TEST_F(BinarySwitch, ControlAtStartAndOnChange) {
  tFakeDevice* sw = Add("slot1", {{"position", "3"},
                                  {"instance", "1"},
                                  {"PGN127502", "Enable"},
                                  {"PGN127502_interval", "respond"},
                                  {"PGN127501", "Enable"}});
  Pass();
  Pass();
  sw->value = 1;
  Pass();
  using R = std::vector<std::array<int, 4>>;
  // With respond, 127502 still goes out at start and on the change to on, for position 3.
  EXPECT_EQ(Reports(127502), (R{{1, 3, 3, 0}, {1, 3, 3, 1}}));
}

TEST_F(BinarySwitch, PositionOutsideTheBankIsRefused) {
  // 29 is above the bank's 28 positions and -1 is below 1; both are refused.
  for (const char* position : {"29", "-1"}) {
    SCOPED_TRACE(position);
    DeviceManager.Clear();
    sent.clear();
    std::string console;
    Add("slot1", {{"position", position}, {"instance", "1"}, {"PGN127501", "Enable"}, {"PGN127502", "Enable"}},
        &console);
    EXPECT_NE(console.find("N2K:  Binary switch setting position " + std::string(position) +
                           " (instance 1) outside 1-28: the switch is not reported\n"),
              std::string::npos)
        << console;
    Pass();
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(Listed(127501));
  }
  std::string console;
  // A switch with neither position nor instance gives a different message.
  Add("slot1", {{"PGN127501", "Enable"}}, &console);
  EXPECT_NE(console.find("N2K:  Configuration file error - missing binary position/instance\n"), std::string::npos);
}

}  // namespace
