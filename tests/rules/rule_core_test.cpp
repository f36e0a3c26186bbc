// The rule engine's core: loading, user values, timers, bus values and how a
// change travels.

#include <gmock/gmock.h>

#include "rules/bus_value.h"
#include "rules/user_values.h"
#include "tests/rules/rules_fixture.h"

namespace rules_test {
namespace {

using testing::HasSubstr;

class RuleCore : public tRulesTest {};

TEST_F(RuleCore, UserValuesStartFromTheirInitialValueHeldToTheirLimits) {
  const std::string console =
      Load(Item("tank", {{"type", "user"}, {"uservar", "mem"}, {"initial", "150"}, {"max", "100"}}) +
           Item("trips", {{"type", "user"}, {"uservar", "counter"}, {"min", "2"}}) +
           Item("odd", {{"type", "user"}, {"uservar", "gauge"}}));
  EXPECT_EQ(Var("tank").value, 100);
  EXPECT_EQ(Var("trips").value, 2);
  EXPECT_THAT(console, HasSubstr("N2K:  Registering variable named tank\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Unrecognized user variable type gauge\n"));
  EXPECT_TRUE(SetUserValue("tank", 150));
  EXPECT_EQ(Var("tank").value, 100);
  EXPECT_FALSE(SetUserValue("nothing", 1));
}

TEST_F(RuleCore, TimerWithoutMaximumCountsAndKeepsItsCountWhenStopped) {
  Load(Item("hours", {{"type", "user"}, {"uservar", "timer"}, {"run", "true"}}));
  auto& timer = dynamic_cast<tTimerVariable&>(Var("hours"));
  clock.Advance(std::chrono::seconds(5));
  Pass();
  EXPECT_EQ(timer.value, 5);
  timer.Stop();
  clock.Advance(std::chrono::seconds(100));
  timer.Start();
  clock.Advance(std::chrono::seconds(3));
  Pass();
  EXPECT_EQ(timer.value, 8);
  EXPECT_EQ(Cond("hours").logicvalue, is_true);
}

TEST_F(RuleCore, BusValueFieldsAndTheirNotAvailableCodes) {
  struct tCase {
    const char* dtype;
    int offset, nbits;
    std::vector<uint8_t> payload;
    double scale, expected;
  } const cases[] = {
      {"uint", 0, 16, {0xFF, 0xFF}, 0.01, N2kDoubleNA},
      {"uint", 0, 16, {0xFE, 0xFF}, 0.01, 655.34},
      {"sint", 0, 16, {0xFE, 0xFF}, 0.5, -1.0},
      {"sint", 0, 16, {0xFF, 0x7F}, 1, N2kDoubleNA},
      {"uint", 12, 8, {0x00, 0xB0, 0x0A}, 1, 0xAB},
      {"binary", 0, 2, {0x03}, 1, N2kDoubleNA},
      {"binary", 0, 2, {0x02}, 1, 1},
      {"uint", 8, 16, {0x01, 0x02}, 1, N2kDoubleNA},  // the payload ends inside the field
  };
  for (const tCase& c : cases) {
    tPGNVariable v;
    v.data_type = ParseDataType(c.dtype);
    v.signed_value = v.data_type == sint_type;
    v.offset = static_cast<uint16_t>(c.offset);
    v.nbits = static_cast<uint16_t>(c.nbits);
    v.scale = c.scale;
    testing::internal::CaptureStdout();
    EXPECT_NEAR(v.Extract(c.payload.data(), static_cast<int>(c.payload.size())), c.expected, 1e-9)
        << c.dtype << " " << c.offset << "+" << c.nbits;
    testing::internal::GetCapturedStdout();
  }
}

}  // namespace
}  // namespace rules_test
