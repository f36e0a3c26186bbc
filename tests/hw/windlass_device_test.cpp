#include "hw/windlass_device.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "tests/hw/slot_fixture.h"

namespace {

std::string ReadHomeFile(const std::string& name) {
  std::ifstream file(HomeFile(name));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Counter on TP 0 (0.1 m per revolution), "in" direction input on TP 1, "out" on TP 2.
class Windlass : public tSlotFixture {
 protected:
  void Build(const std::string& counter = "rodePerRev=0.1 instance=1", const std::string& directions = "instance=1") {
    UseSlots({counter, "direction=1 " + directions, "direction=0 " + directions});
    in_ = AddSlot<tWindlassDirection_Device>(2, ft_windlassDirection);
    out_ = AddSlot<tWindlassDirection_Device>(3, ft_windlassDirection);
    counter_ = AddSlot<tWindlassCounter_Device>(1, ft_windlassCounter);
    ASSERT_NE(counter_, nullptr);
  }
  // One poll per letter: the direction inputs o(ut), i(n), b(oth) or n(either),
  // upper case with the rotation sensor closed, lower case open.
  void Run(std::string_view polls) {
    testing::internal::CaptureStdout();
    for (const char poll : polls) {
      const char direction = static_cast<char>(std::tolower(poll));
      Switch(1, direction == 'i' || direction == 'b');
      Switch(2, direction == 'o' || direction == 'b');
      Switch(0, std::isupper(poll) != 0);
      value_ = counter_->GetValue();
    }
    console += testing::internal::GetCapturedStdout();
  }

  tWindlassCounter_Device* counter_ = nullptr;
  tWindlassDirection_Device* in_ = nullptr;
  tWindlassDirection_Device* out_ = nullptr;
  double value_ = 0;
};

TEST_F(Windlass, CountingSequences) {
  const struct {
    const char* polls;
    uint32_t count;
    uint8_t motion;
  } cases[] = {
      {"oOoOoO", 3, 1},    // paying out
      {"oOoOiIiI", 0, 2},  // hauling in
      {"iIiIoO", 1, 1},    // never below 0
      {"oObBbB", 1, 3},    // both inputs: no counting
      {"oOoOoN", 3, 0},    // a turn just after stopping counts as paying out
      {"oOoOiIiN", 0, 0},  // ... or as hauling in
      {"oOnN", 1, 0},      // a later turn counts nothing
      {"iIiN", 0, 0},      // hauling in past 0 stays at 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.polls);
    DeviceManager.Clear();
    Build();
    Run(c.polls);
    EXPECT_EQ(counter_->ui32_counter, c.count);
    EXPECT_EQ(counter_->ui8_motionStatus, c.motion);
    EXPECT_NEAR(value_, c.count * 0.1, 1e-6);
    EXPECT_EQ(counter_->last_status, 0);
    std::filesystem::remove(HomeFile("rodeCount_1.txt"));
  }
}

TEST_F(Windlass, DirectionInputsOfAnotherInstanceAreMissing) {
  Build("rodePerRev=0.1 instance=1", "instance=2");
  Run("oOoO");
  EXPECT_EQ(counter_->last_status, Windlass_Direction_Missing);
  EXPECT_EQ(counter_->ui32_counter, 0u);
}

// The function's rule: "instance", or "cinstance" when that is 0; counter,
// direction inputs and rode-count file all follow it.
TEST_F(Windlass, OneInstanceRule) {
  Build("rodePerRev=0.1 instance=0 cinstance=2", "cinstance=2");
  EXPECT_EQ(counter_->ui8_instance, 2);
  Run("oOn");
  EXPECT_EQ(counter_->last_status, 0);
  EXPECT_EQ(ReadHomeFile("rodeCount_2.txt"), "0.1");
}

TEST_F(Windlass, FileWrittenWhenMotionStops) {
  Build();
  Run("oOoOoO");
  EXPECT_FALSE(std::filesystem::exists(HomeFile("rodeCount_1.txt")));
  Run("n");
  EXPECT_EQ(ReadHomeFile("rodeCount_1.txt"), "0.3");
  EXPECT_NE(console.find("N2K: Saving Rode distance to SD instance: 1 0.3"), std::string::npos) << console;
  // Restarted: three turns of 0.1 m are three turns again, not 2.99999 cut to 2.
  DeviceManager.Clear();
  Build();
  EXPECT_EQ(counter_->ui32_counter, 3u);
  Run("n");
  EXPECT_NEAR(value_, 0.3, 1e-6);

  testing::internal::CaptureStdout();
  counter_->ClearRodeDistance();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(counter_->ui32_counter, 0u);
  EXPECT_EQ(ReadHomeFile("rodeCount_1.txt"), "0");
}

TEST_F(Windlass, RestoredCount) {
  const struct {
    const char* file;  // nullptr: no file
    const char* settings;
    uint32_t count;
    const char* console;
  } cases[] = {
      {"12.5", "rodePerRev=25 units=cm instance=1", 50, ""},
      {"12.5\n", "rodePerRev=0.25 instance=1", 50, ""},
      {"0.3", "rodePerRev=0.1 instance=1", 3, ""},
      {"0.9144", "rodePerRev=1 units=ft instance=1", 3, ""},
      {nullptr, "rodePerRev=0.1 instance=1", 0, "can't open windlass file"},
      {"chain", "rodePerRev=0.1 instance=1", 0, "Can't open or read from windlass nonvol file"},
      {"-3", "rodePerRev=0.1 instance=1", 0, "Can't open or read from windlass nonvol file"},
      {"1e300", "rodePerRev=0.1 instance=1", 0, "Can't open or read from windlass nonvol file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    DeviceManager.Clear();
    console.clear();
    std::filesystem::remove(HomeFile("rodeCount_1.txt"));
    if (c.file != nullptr) std::ofstream(HomeFile("rodeCount_1.txt")) << c.file;
    Build(c.settings);
    EXPECT_EQ(counter_->ui32_counter, c.count);
    EXPECT_NE(console.find(c.console), std::string::npos) << console;
  }
}

}  // namespace
