// The rule engine's core: loading, user values, timers, bus values and how a
// change travels.

#include <gmock/gmock.h>

#include <filesystem>

#include "rules/bus_value.h"
#include "rules/user_values.h"
#include "tests/rules/rules_fixture.h"

namespace rules_test {
namespace {

using testing::HasSubstr;

// Each test here loads its own rules, and the console text that loading prints is what the tests
// search.
class RuleCore : public tRulesTest {};

TEST_F(RuleCore, UserValuesStartFromTheirInitialValueHeldToTheirLimits) {
  const std::string console =
      Load(Item("tank", {{"type", "user"}, {"uservar", "mem"}, {"initial", "150"}, {"max", "100"}}) +
           Item("trips", {{"type", "user"}, {"uservar", "counter"}, {"min", "2"}}) +
           Item("odd", {{"type", "user"}, {"uservar", "gauge"}}));
  // The initial 150 is above max 100, so the value starts clamped at 100.
  EXPECT_EQ(Var("tank").value, 100);
  // With no initial given, the counter starts at its minimum of 2.
  EXPECT_EQ(Var("trips").value, 2);
  EXPECT_THAT(console, HasSubstr("N2K:  Registering variable named tank\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Unrecognized user variable type gauge\n"));
  // Setting succeeds, yet the clamp applies again: 150 is stored as 100.
  EXPECT_TRUE(SetUserValue("tank", 150));
  EXPECT_EQ(Var("tank").value, 100);
  EXPECT_FALSE(SetUserValue("nothing", 1));
}

// A timer shows whole seconds of fake clock time but keeps the fraction; Pass runs the periodic
// work that brings the value up to date.
TEST_F(RuleCore, TimerWithoutMaximumCountsAndKeepsItsCountWhenStopped) {
  Load(Item("hours", {{"type", "user"}, {"uservar", "timer"}, {"run", "true"}}));
  auto& timer = dynamic_cast<tTimerVariable&>(Var("hours"));
  clock.Advance(std::chrono::milliseconds(5500));
  Pass();
  EXPECT_EQ(timer.value, 5);
  timer.Stop();  // the half second counted stays counted
  // While the timer is stopped, these 100 s do not count.
  clock.Advance(std::chrono::seconds(100));
  timer.Start();
  // The 5.5 s kept plus 2.5 s new make exactly 8 s; had Stop dropped the half second, the value
  // would read 7.
  clock.Advance(std::chrono::milliseconds(2500));
  Pass();
  EXPECT_EQ(timer.value, 8);
  EXPECT_EQ(Cond("hours").logicvalue, is_true);
}

// A count set from outside is held to the limits and counted on from.
TEST_F(RuleCore, TimerCountsOnFromASetCount) {
  Load(Item("hours", {{"type", "user"}, {"uservar", "timer"}, {"run", "true"}, {"max", "50"}}));
  auto& timer = dynamic_cast<tTimerVariable&>(Var("hours"));
  EXPECT_TRUE(SetUserValue("hours", 40));
  EXPECT_EQ(timer.value, 40);
  clock.Advance(std::chrono::seconds(3));
  Pass();
  EXPECT_EQ(timer.value, 43);
  // 70 is above max 50, so the count becomes 50, the timer stops and its condition turns true.
  EXPECT_TRUE(SetUserValue("hours", 70));
  Pass();
  EXPECT_EQ(timer.value, 50);
  EXPECT_FALSE(timer.is_running);
  EXPECT_EQ(Cond("hours").State(), is_true);
}

// Each item shows one way loading can go: a usable bus value, a two-bit binary one that also
// brings a condition, a missing pgn, an unusable field, unknown variable and action types, and two
// entries skipped silently.
TEST_F(RuleCore, LoadingTellsWhatItRegistersAndSkipsWhatItCannotUse) {
  const std::string console = Load(
      Item("rpm", {{"type", "busvalue"},
                   {"pgn", "127488"},
                   {"fpx", "000000000000"},
                   {"offset", "8"},
                   {"nbits", "16"},
                   {"dtype", "uint"},
                   {"scale", "0.25"}}) +
          Item("bilge", {{"type", "busvalue"},
                         {"pgn", "127501"},
                         {"fpx", "000000000002"},
                         {"offset", "8"},
                         {"nbits", "2"},
                         {"dtype", "binary"}}) +
          Item("nopgn",
               {{"type", "busvalue"}, {"fpx", "000000000000"}, {"offset", "8"}, {"nbits", "16"}, {"dtype", "uint"}}) +
          Item("wide", {{"type", "busvalue"},
                        {"pgn", "127488"},
                        {"fpx", "0"},
                        {"offset", "60"},
                        {"nbits", "65"},
                        {"dtype", "uint"}}) +
          Item("gizmo", {{"type", "gizmo"}}) + "<blank></blank>" + Item("untyped", {{"dformat", "percent"}}),
      Item("laser", {{"name", "bilge"}, {"condition", "true"}, {"actiontype", "laser"}}));
  for (const char* line : {
           "N2K:  Initializing variables\n",
           "N2K:  Adding bus value entry for PGN 127488 named rpm\n",
           "N2K:  Registering variable named rpm\n",
           "N2K:  Registering PGN variable for 127488\n",
           "N2K:  Adding condition for bus value switch\n",
           "N2K:  Registering condition named bilge\n",
           "N2K:  Required configuration setting is missing:  pgn\n",
           "N2K:  Bus value wide has no usable field: offset 60 nbits 65\n",
           "N2K:  Unrecognized variable type entry = gizmo\n",
           "N2K:  Unrecognized action type entry = 'laser'\n",
           "N2K:  Initializing rpm\n",
       }) {
    EXPECT_THAT(console, HasSubstr(line));
  }
  // The empty element and the item with no type leave no line on the console.
  EXPECT_THAT(console, testing::Not(HasSubstr("blank")));
  EXPECT_THAT(console, testing::Not(HasSubstr("untyped")));
  // What survives is two variables and one condition; the item missing its pgn is not among them.
  EXPECT_EQ(VariableList->VariableCount(), 2U);
  EXPECT_EQ(VariableList->ConditionCount(), 1U);
  EXPECT_EQ(VariableList->LookupVariable("nopgn"), nullptr);
}

// A reload keeps what same-named user values hold: counts, and a timer's
// count and running state; a value no longer configured goes. A file that
// cannot be read leaves the set in force.
TEST_F(RuleCore, AReloadKeepsUserValuesAndTimersAndAnUnreadableFileChangesNothing) {
  // kept holds a counter, a running timer and a stopped timer, present in both rule sets; level
  // appears only in the first.
  const std::string kept = Item("trips", {{"type", "user"}, {"uservar", "counter"}}) +
                           Item("hours", {{"type", "user"}, {"uservar", "timer"}, {"run", "true"}}) +
                           Item("idle", {{"type", "user"}, {"uservar", "timer"}});
  Load(kept + Item("level", {{"type", "user"}, {"uservar", "mem"}}));
  Pass();
  ASSERT_TRUE(SetUserValue("trips", 7));
  ASSERT_TRUE(SetUserValue("idle", 20));
  // After 65.5 s the running timer shows 65 and holds the half second.
  clock.Advance(std::chrono::milliseconds(65500));
  Pass();
  ASSERT_EQ(Var("hours").value, 65);

  // The second set drops level and adds fresh, which starts from its initial 2.
  Rules(kept + Item("fresh", {{"type", "user"}, {"uservar", "mem"}, {"initial", "2"}}));
  testing::internal::CaptureStdout();
  // The reload reports itself and carries same-named values over: the counter's 7 and the stopped
  // timer's 20.
  EXPECT_TRUE(Reinitialize_Variables());
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("N2K:  Reinitializing variables\n"));
  EXPECT_EQ(Var("trips").value, 7);
  EXPECT_EQ(Var("idle").value, 20);
  EXPECT_EQ(Var("fresh").value, 2);
  EXPECT_EQ(VariableList->LookupVariable("level"), nullptr);
  clock.Advance(std::chrono::seconds(10));
  Pass();
  EXPECT_EQ(Var("hours").value, 75);  // 65.5 s before, 10 s since
  // The stopped timer was carried over stopped, so the 10 s add nothing to its 20.
  EXPECT_EQ(Var("idle").value, 20);
  EXPECT_FALSE(dynamic_cast<tTimerVariable&>(Var("idle")).is_running);

  const tVariableList* in_force = VariableList.get();
  // Removing the rule file makes the next reload unable to read it.
  std::filesystem::remove(dir.File("ZELConfig.xml"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The failure shows in the return value and on stderr, and the same list object, with its
  // values, stays in force.
  EXPECT_FALSE(Reinitialize_Variables());
  testing::internal::GetCapturedStdout();
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Unable to open"));
  EXPECT_EQ(VariableList.get(), in_force);
  EXPECT_EQ(Var("trips").value, 7);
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
  // Worked cases: unsigned 16 bits of all ones is not available, one below gives 65534 × 0.01 =
  // 655.34; signed 0xFFFE is −2, times 0.5 gives −1, and 0x7FFF is not available; offset 12 width
  // 8 takes the high nibble B of byte 1 and the low nibble A of byte 2, giving 0xAB; binary raw 3
  // is not available and raw 2 reads 1.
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
