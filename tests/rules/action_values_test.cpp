// Actions: loading each kind, relays, the user values' actions, and what an
// action does when its condition became unknown.

#include <gmock/gmock.h>

#include "rules/user_values.h"
#include "tests/rules/actions_fixture.h"

namespace rules_test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Adds nothing to the shared actions fixture. It only names this group of tests.
class RuleActions : public tActionsTest {};

// Each case loads one action on condition "door" and checks its console line and whether it was
// registered. "slot11" is reported at TP 10. "slot" and "slot13" are rejected. "show" and "notify"
// load silently and register nothing.
TEST_F(RuleActions, EachKindLoadsOrSaysWhyNot) {
  struct tCase {
    std::vector<std::pair<std::string, std::string>> fields;
    const char* line;
    bool registered;
  } const cases[] = {
      {{{"actiontype", "relay"}, {"pins", "slot11"}}, "N2K:  Adding relay action to door at TP 10\n", true},
      {{{"actiontype", "relay"}, {"pins", "slot"}}, "N2K:  Invalid slot for relay action\n", false},
      {{{"actiontype", "relay"}, {"pins", "slot13"}}, "N2K:  Invalid slot for relay action\n", false},
      {{{"actiontype", "relay"}}, "N2K:  Unable to add relay action\n", false},
      {{{"actiontype", "alertmsg"}, {"atype", "2"}}, "N2K:  Unable to register NMEA bus alert action\n", false},
      {{{"actiontype", "memory"}, {"target", "m"}}, "N2K:  Unable to register memory control action\n", false},
      {{{"actiontype", "counter"}}, "N2K:  Unable to register counter control action\n", false},
      {{{"actiontype", "timer"}}, "N2K:  Unable to register timer control action\n", false},
      {{{"actiontype", "load"}, {"device", "7"}, {"cid", "1"}},
       "N2K:  Unable to register load control action\n",
       false},
      {{{"actiontype", "load"}, {"device", "7"}, {"cid", "1"}, {"action", "blink"}},
       "N2K:  Invalid load control action\n",
       false},
      {{{"actiontype", "load"}, {"device", "7"}, {"cid", "1"}, {"action", "pwm"}, {"value", "40"}},
       "N2K:  Adding load control action to door Command=4 Value=40.000000\n",
       true},
      {{{"actiontype", "garmin"}}, "N2K:  Unable to register Garmin action\n", false},
      {{{"actiontype", "garmin"}, {"fieldn", "2"}}, "N2K:  Adding Garmin custom fields action to door\n", true},
      {{{"actiontype", "binarystatus"}}, "N2K:  Adding binary status action to door\n", true},
      {{{"actiontype", "show"}}, "", false},
      {{{"actiontype", "notify"}}, "", false},
      {{{"actiontype", "blink"}}, "N2K:  Unrecognized action type entry = 'blink'\n", false},
  };
  for (const tCase& c : cases) {
    const std::string console = LoadWith({"door"}, "", Action("act", "door", "true", c.fields));
    SCOPED_TRACE(c.fields.front().second);
    EXPECT_THAT(console, HasSubstr(c.line));
    // Rules and devices are cleared after each case so that the next case starts empty.
    EXPECT_EQ(VariableList->ActionCount(), c.registered ? 1u : 0u);
    VariableList.reset();
    DeviceManager.Clear();
  }
}

TEST_F(RuleActions, RelayOnSlot11SwitchesTP10WhicheverDeviceIsThereNow) {
  // A binary status action's device sits on the null slot, TP 0 too: slot1's relay is still found.
  LoadWith({"door"}, "",
           Action("shown", "door", "change", {{"actiontype", "binarystatus"}}) +
               Action("lamp", "door", "change", {{"actiontype", "relay"}, {"pins", "slot11"}}) +
               Action("fan", "door", "change", {{"actiontype", "relay"}, {"pins", "slot1"}}));
  // The extra relay on slot 10 is not driven by any action: TP 10 is where slot 11's relay sits,
  // not the slot-10 device.
  tSetDevice* lamp = AddRelay(11);
  tSetDevice* fan = AddRelay(1);
  AddRelay(10);
  EXPECT_THAT(SetAndPass("door", is_true), HasSubstr("N2K:  Performing relay action 1\n"));
  SetAndPass("door", is_false);
  // Each firing records one setting, 1 on true and 0 on false.
  EXPECT_EQ(lamp->settings, (std::vector<int>{1, 0}));
  EXPECT_EQ(fan->settings, (std::vector<int>{1, 0}));

  // The slots were configured again: the action finds the new device.
  DeviceManager.Clear();
  // The action looks its device up on each firing, so a relay added after the clear is the one
  // driven.
  tSetDevice* second = AddRelay(11);
  SetAndPass("door", is_true);
  EXPECT_EQ(second->settings, (std::vector<int>{1}));
  DeviceManager.Clear();
  EXPECT_THAT(SetAndPass("door", is_false), HasSubstr("N2K:  Performing relay action 0\n"));  // and no device
}

TEST_F(RuleActions, NothingIsDoneWhenTheConditionBecameUnknown) {
  LoadWith(
      {"door"}, Item("trips", {{"type", "user"}, {"uservar", "counter"}}),
      Action("lamp", "door", "change", {{"actiontype", "relay"}, {"pins", "slot1"}}) +
          Action("count", "door", "change", {{"actiontype", "counter"}, {"counter", "trips"}, {"subtype", "incr"}}) +
          Action("alarm", "door", "change", {{"actiontype", "alertmsg"}, {"atype", "2"}, {"fullcode", "1"}}) +
          Action("field", "door", "change", {{"actiontype", "garmin"}, {"fieldn", "1"}}) +
          Action("pump", "door", "change", {{"actiontype", "load"}, {"device", "7"}, {"cid", "1"}, {"action", "on"}}));
  // The first firing is the baseline: every kind of action acts once on true, so the counter is 1,
  // the relay has one setting and messages were sent.
  tSetDevice* relay = AddRelay(1);
  SetAndPass("door", is_true);
  ASSERT_EQ(Var("trips").value, 1);
  ASSERT_EQ(relay->settings.size(), 1u);
  const size_t sent_before = sent.size();
  ASSERT_GT(sent_before, 0u);

  // "change" fires on a move to unknown too. Every action must then do nothing, not even try to
  // look up its device.
  const std::string console = SetAndPass("door", is_unknown);
  EXPECT_THAT(console, Not(HasSubstr("Performing")));
  EXPECT_THAT(console, Not(HasSubstr("Cannot identify")));
  EXPECT_EQ(Var("trips").value, 1);
  EXPECT_EQ(relay->settings.size(), 1u);
  EXPECT_EQ(sent.size(), sent_before);
}

TEST_F(RuleActions, CountersStayWithinTheirLimits) {
  const auto counter = [](const std::string& name, const std::string& initial, const std::string& max,
                          const std::string& min) {
    return Item(name, {{"type", "user"}, {"uservar", "counter"}, {"initial", initial}, {"max", max}, {"min", min}});
  };
  const auto count = [](const std::string& name, const std::string& subtype) {
    return Action("a_" + name, "door", "true", {{"actiontype", "counter"}, {"counter", name}, {"subtype", subtype}});
  };
  // Worked limits: incr at max 5 stays 5, and decr at min 2 stays 2. Reset lands on 2 when min is
  // 2 and on -3 when max is -3. Without limits, decr takes 4 to 3.
  LoadWith({"door"},
           counter("at_max", "5", "5", "") + counter("at_min", "2", "", "2") + counter("reset_min", "7", "", "2") +
               counter("reset_max", "-5", "-3", "") + counter("plain", "4", "", ""),
           count("at_max", "incr") + count("at_min", "decr") + count("reset_min", "reset") +
               count("reset_max", "reset") + count("plain", "decr"));
  SetAndPass("door", is_true);
  EXPECT_EQ(Var("at_max").value, 5);
  EXPECT_EQ(Var("at_min").value, 2);
  EXPECT_EQ(Var("reset_min").value, 2);
  EXPECT_EQ(Var("reset_max").value, -3);
  EXPECT_EQ(Var("plain").value, 3);
}

TEST_F(RuleActions, MemoryTakesAUserValueOrANumberWithinTheTargetsLimits) {
  LoadWith({"door"},
           Item("level", {{"type", "user"}, {"uservar", "mem"}, {"initial", "80"}}) +
               Item("copy", {{"type", "user"}, {"uservar", "mem"}, {"max", "50"}}) +
               Item("fixed", {{"type", "user"}, {"uservar", "mem"}}),
           Action("c", "door", "true", {{"actiontype", "memory"}, {"source", "level"}, {"target", "copy"}}) +
               Action("f", "door", "true", {{"actiontype", "memory"}, {"source", "-2.5"}, {"target", "fixed"}}));
  SetAndPass("door", is_true);
  // 80 copied from "level" is clipped to the target's max of 50. A plain number is taken as the
  // value itself.
  EXPECT_EQ(Var("copy").value, 50);
  EXPECT_EQ(Var("fixed").value, -2.5);
}

TEST_F(RuleActions, UserValueActionsWithoutTheirTargetStayUnresolved) {
  const std::string console =
      LoadWith({"door"}, Item("gauge", {{"type", "user"}, {"uservar", "mem"}}),
               Action("m", "door", "true", {{"actiontype", "memory"}, {"source", "1"}, {"target", "nothing"}}) +
                   Action("n", "door", "true", {{"actiontype", "memory"}, {"source", "lots"}, {"target", "gauge"}}) +
                   Action("c", "door", "true", {{"actiontype", "counter"}, {"counter", "nothing"}}) +
                   Action("t", "door", "true", {{"actiontype", "timer"}, {"timer", "gauge"}}));
  // Unresolved actions are not attached to the condition, so "gauge" stays 0 even though the "n"
  // action targets it. A timer action is also rejected when its name is a user value that is not a
  // timer.
  EXPECT_THAT(console, HasSubstr("N2K:  Memory action target nothing not found\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Memory action source lots is neither a user value nor a number\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Counter action counter nothing not found\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Timer action timer gauge not found\n"));
  EXPECT_TRUE(Cond("door").actions.empty());
  SetAndPass("door", is_true);
  EXPECT_EQ(Var("gauge").value, 0);
}

TEST_F(RuleActions, TimerControl) {
  const auto timer = [](const std::string& name) {
    return Item(name, {{"type", "user"}, {"uservar", "timer"}, {"run", "true"}});
  };
  const auto control = [](const std::string& name, const std::string& subtype) {
    return Action("a_" + name, "door", "true", {{"actiontype", "timer"}, {"timer", name}, {"subtype", subtype}});
  };
  LoadWith({"door"}, timer("kept") + timer("zeroed") + timer("stopped") + timer("restarted"),
           control("kept", "run") + control("zeroed", "resetstop") + control("stopped", "stop") +
               control("restarted", "resetrun"));
  // The first pass starts all four timers at clock 0. The door fires at 5 s, and the values are
  // read at 8 s.
  Pass();
  clock.Advance(std::chrono::seconds(5));
  SetAndPass("door", is_true);
  clock.Advance(std::chrono::seconds(3));
  Pass();
  EXPECT_EQ(Var("kept").value, 8);  // "run" on a running timer keeps its start
  EXPECT_EQ(Var("zeroed").value, 0);
  EXPECT_FALSE(dynamic_cast<tTimerVariable&>(Var("zeroed")).is_running);
  // "stop" freezes the value at 5 s. "resetrun" restarts from 0 at 5 s, so it reads 3 three
  // seconds later.
  EXPECT_EQ(Var("stopped").value, 5);
  EXPECT_EQ(Var("restarted").value, 3);
}

}  // namespace
}  // namespace rules_test
