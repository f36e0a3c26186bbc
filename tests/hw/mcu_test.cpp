/*
 * Checks tMCU::Start against a scripted fake I2C bus, then the trace-level file reader and
 * McuAllowsReboot. Start queries the model and then the firmware, one byte each. The fake hands
 * out one scripted byte per read, and can fail the open or a set number of writes. The console
 * output shows which branch Start took: a good model, an unknown model falling back to the test
 * value, an open or write failure, a bad firmware version, or a disabled MCU that never touches
 * the bus.
 */
#include "hw/mcu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

namespace {

// Answers the model and firmware queries from a script.
class tFakeI2CBus : public tI2CBus {
 public:
  bool open_ok = true;
  int failing_writes = 0;
  std::deque<int> answers;  // one byte per read; -1 gives a short read

  bool Open(const std::string&, uint8_t address) override {
    last_address = address;
    ++opens;
    return open_ok;
  }
  // Each call while failing_writes is positive uses up one failure and reports it.
  bool Write(const uint8_t*, size_t) override {
    if (failing_writes > 0) {
      --failing_writes;
      return false;
    }
    return true;
  }
  int Read(uint8_t* data, size_t) override {
    // A -1 entry is consumed and, like an empty script, gives a zero-length read.
    if (answers.empty() || answers.front() < 0) {
      if (!answers.empty()) answers.pop_front();
      return 0;
    }
    // Only one byte is ever delivered, whatever size was asked for.
    data[0] = static_cast<uint8_t>(answers.front());
    answers.pop_front();
    return 1;
  }
  void Close() override {}
  bool IsBoardBus() const override { return board; }

  bool board = false;
  uint8_t last_address = 0;
  int opens = 0;
};

struct McuStart : testing::Test {
  void SetUp() override {
    // The third argument 1 overwrites any existing value, so the GPIO root always points nowhere.
    setenv("ZEL_GPIO_SYSFS", "/nonexistent-gpio", 1);
    mcu.Reset();
    auto owned = std::make_unique<tFakeI2CBus>();
    bus = owned.get();
    mcu.SetBus(std::move(owned));
  }
  // Start with console captured.
  bool Start(std::string& console) {
    testing::internal::CaptureStdout();
    const bool ok = mcu.Start();
    console = testing::internal::GetCapturedStdout();
    return ok;
  }
  tMCU mcu;
  tFakeI2CBus* bus = nullptr;
};

}  // namespace

TEST_F(McuStart, IdentifiesModelAndFirmware) {
  // The console reports model 0x12 as number 2, with firmware 120.
  bus->answers = {0x12, 120};
  std::string console;
  EXPECT_TRUE(Start(console));
  EXPECT_EQ(console, "N2K:  MCU Hardware model number = 2 Firmware Version = 120\n");
  EXPECT_EQ(bus->last_address, MCU_I2CAddr);
  EXPECT_TRUE(mcu.MCU_running);
  EXPECT_FALSE(mcu.InTestMode());
}

TEST_F(McuStart, UnknownModelContinuesWithTestValue) {
  bus->answers = {0x55, 101};
  std::string console;
  EXPECT_TRUE(Start(console));
  EXPECT_EQ(console,
            "N2K:  Invalid hardware model reported - set to test value\n"
            "N2K:  MCU Hardware model number = 255 Firmware Version = 101\n");
  EXPECT_EQ(mcu.hw_model_number, bad_hw_model_number);
}

TEST_F(McuStart, Failures) {
  std::string console;
  bus->open_ok = false;
  EXPECT_FALSE(Start(console));
  EXPECT_EQ(console, "N2K:  Unable to open I2C bus\n");

  bus->open_ok = true;
  // Three refused writes print one write failure and then "not responding", and Start fails.
  bus->failing_writes = 3;
  EXPECT_FALSE(Start(console));
  EXPECT_EQ(console, "N2K:  Failed to write to the i2c bus\nN2K:  MCU not responding\n");
  EXPECT_EQ(mcu.hw_model_number, 1) << "a silent MCU leaves the initial model";

  bus->answers = {0x11, 99};
  // Firmware 99 is rejected, and the MCU is left not running.
  EXPECT_FALSE(Start(console));
  EXPECT_EQ(console, "N2K:  Invalid MCU firmware version = 99\n");
  EXPECT_FALSE(mcu.MCU_running);

  // A short model read leaves the query byte (0x00), which is no model code.
  bus->answers = {-1, 100};
  EXPECT_TRUE(Start(console));
  EXPECT_EQ(console,
            "N2K:  Failed to read from the i2c bus\n"
            "N2K:  Invalid hardware model reported - set to test value\n"
            "N2K:  MCU Hardware model number = 255 Firmware Version = 100\n");
}

TEST_F(McuStart, DisabledMcuNeverTransfers) {
  mcu.MCU_enabled = false;
  bus->answers = {0x12, 120};
  std::string console;
  // A disabled MCU fails Start without reading either scripted answer.
  EXPECT_FALSE(Start(console));
  EXPECT_EQ(console, "N2K:  MCU not responding\n");
  EXPECT_EQ(bus->answers.size(), 2u);
}

namespace {

std::string TraceLevelLines(const char* file_text) {
  // The file name includes the process id, and the file is removed after each read.
  const auto path = std::filesystem::temp_directory_path() / ("zel-trace-" + std::to_string(::getpid()));
  // A null text creates no file, which is the missing-file case.
  if (file_text) std::ofstream(path) << file_text;
  MCU.Reset();
  testing::internal::CaptureStdout();
  ReadMcuTraceLevel(path.string());
  std::filesystem::remove(path);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(TraceLevel, ClampedLenientAndOptional) {
  // 7 is clamped to 3, letters give 0, " 2 9" takes the first number 2, and -4 is printed as it
  // is. An empty or missing file leaves the level unset.
  EXPECT_EQ(TraceLevelLines("7\n"), "N2K:  MCU serial tracel level set to 3\n");
  EXPECT_EQ(mcu_serial_trace_level, 3);
  EXPECT_EQ(TraceLevelLines("letters"), "N2K:  MCU serial tracel level set to 0\n");
  EXPECT_EQ(TraceLevelLines(" 2 9"), "N2K:  MCU serial tracel level set to 2\n");
  EXPECT_EQ(TraceLevelLines("-4"), "N2K:  MCU serial tracel level set to -4\n");
  EXPECT_EQ(TraceLevelLines(""), "N2K:  MCU trace level not set\n");
  EXPECT_EQ(TraceLevelLines(nullptr), "N2K:  MCU trace level not set\n");
  MCU.Reset();
}

TEST(McuReboot, OnlyARunningBoardMayBeRebooted) {
  MCU.Reset();
  auto board_bus = std::make_unique<tFakeI2CBus>();
  board_bus->board = true;
  MCU.SetBus(std::move(board_bus));
  // A board bus alone is not enough: the MCU must also be running and enabled.
  EXPECT_FALSE(McuAllowsReboot()) << "not started";
  MCU.MCU_running = true;
  EXPECT_TRUE(McuAllowsReboot());
  MCU.MCU_enabled = false;  // test mode, or STOPMCU
  EXPECT_FALSE(McuAllowsReboot());
  MCU.Reset();
}
