// How a change travels: actions queued by the periodic pass only, every
// object evaluated once per change after all its inputs, loops found when the
// rules are resolved, and graphs far deeper than the call stack.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/rules/rule_probes.h"
#include "tests/rules/rules_fixture.h"

namespace rules_test {
namespace {

using testing::HasSubstr;
using testing::Not;

class RulePropagation : public tRulesTest {
 protected:
  void SetUp() override {
    tRulesTest::SetUp();
    VariableList = std::make_unique<tVariableList>();
  }
  template <typename T, typename... Args>
  T& Make(Args&&... args) {
    testing::internal::CaptureStdout();
    T& made = Add(*VariableList, std::make_unique<T>(std::forward<Args>(args)...));
    testing::internal::GetCapturedStdout();
    return made;
  }
  tProbeVariable& Probe(const std::string& name, std::vector<std::string> inputs = {}, tProbeVariable::tFn fn = SumOf) {
    return Make<tProbeVariable>(name, std::move(inputs), std::move(fn));
  }
  // Resolves the list in force; its console.
  std::string Resolve() {
    testing::internal::CaptureStdout();
    VariableList->ResolveAndInitialize();
    return testing::internal::GetCapturedStdout();
  }
};

char Letter(tLogicState state) { return "FTUC"[state]; }

std::string Letters(const std::vector<tLogicState>& states) {
  std::string text;
  for (const tLogicState s : states) text += Letter(s);
  return text;
}

// Steps from start-up: T, F, U set the condition, | is a periodic pass (the
// first one starts the loop). Runs are the newstates the action performed.
TEST_F(RulePropagation, ActionsAreQueuedOnTheirStateOnlyOnceTheLoopRunsAndRunOncePerPass) {
  const struct {
    tLogicState match;
    const char* steps;
    const char* runs;
  } cases[] = {
      {is_true, "T|F|T|", "T"},           // the change before the first pass queues nothing
      {has_changed, "T|F|U|TF|", "FUF"},  // every change; two between passes run once, with the last
      {is_true, "|TF|", "T"},             // queued by the change to true; false does not match
      {is_true, "|TT|F|", "T"},           // true again is no change
      {is_false, "|F|T|F|", "FF"},
  };
  for (const auto& c : cases) {
    SetUp();
    auto& condition = Make<tProbeCondition>("switch");
    auto& action = Make<tRecordingAction>("switch", c.match);
    Resolve();
    for (const char* step = c.steps; *step != '\0'; ++step) {
      if (*step == '|') {
        Pass();
      } else {
        condition.UpdateCondition(*step == 'T' ? is_true : *step == 'F' ? is_false : is_unknown);
      }
    }
    EXPECT_EQ(Letters(action.runs), c.runs) << "match " << Letter(c.match) << " steps " << c.steps;
    TearDown();
  }
}

TEST_F(RulePropagation, SettingAVariableToItsValuePropagatesNothing) {
  auto& a = Probe("A");
  auto& b = Probe("B", {"A"});
  auto& watch = Make<tProbeCondition>("watch", std::vector<std::string>{"A"});
  Resolve();
  Pass();
  ASSERT_TRUE(a.UpdateVariable(3));
  const int evaluations = b.evaluations;
  const int updates = watch.evaluations;
  a.change_not_logged = false;
  EXPECT_FALSE(a.UpdateVariable(3));
  EXPECT_EQ(b.evaluations, evaluations);
  EXPECT_EQ(watch.evaluations, updates);
  EXPECT_FALSE(a.change_not_logged);
}

// D = B - C with B = C = A: whatever A does, D never sees B's new value
// against C's old one, so nothing watching D fires on a passing glitch. C is
// registered last, so a depth-first walk would reach D through C first.
TEST_F(RulePropagation, AnObjectIsEvaluatedOnceAfterAllItsInputsHaveSettled) {
  int glitches = 0;
  auto& a = Probe("A");
  Probe("B", {"A"});
  Probe("C", {"A"});
  auto& d = Probe("D", {"B", "C"}, [&glitches](const std::vector<tBaseVariable*>& in) {
    if (in[0]->value != in[1]->value) ++glitches;
    return IsNA(in[0]->value) || IsNA(in[1]->value) ? N2kDoubleNA : in[0]->value - in[1]->value;
  });
  Make<tProbeCondition>("D not 0", std::vector<std::string>{"D"}, std::vector<std::string>{},
                        [](const std::vector<tBaseVariable*>& in, const std::vector<tBaseCondition*>&) {
                          return in[0]->HasValue() && in[0]->value != 0 ? is_true : is_false;
                        });
  auto& alarm = Make<tRecordingAction>("D not 0", has_changed);
  Resolve();
  Pass();
  const int evaluations = d.evaluations;
  for (const double value : {5.0, 0.0, -7.5, 1e6, 3.0}) a.UpdateVariable(value);
  Pass();
  EXPECT_EQ(glitches, 0);
  EXPECT_EQ(d.evaluations, evaluations + 5);
  EXPECT_EQ(d.value, 0);
  EXPECT_TRUE(alarm.runs.empty());
  EXPECT_LT(Var("A").rank, Var("B").rank);
  EXPECT_LT(Var("C").rank, d.rank);
}

// Nothing recurses: a chain of 10,000 and a fan of 3,000 into one sum load,
// rank and propagate (a recursive walk would need a frame per link).
TEST_F(RulePropagation, LongChainsAndWideFansPropagateWithoutRecursion) {
  constexpr int chain = 10000;
  Probe("v0");
  for (int i = 1; i < chain; ++i) Probe(Named("v", i), {Named("v", i - 1)});
  constexpr int fan = 3000;
  Probe("S");
  std::vector<std::string> leaves;
  for (int i = 0; i < fan; ++i) {
    leaves.push_back(Named("f", i));
    Probe(leaves.back(), {"S"});
    Make<tProbeCondition>(
        "c" + leaves.back(), std::vector<std::string>{leaves.back()}, std::vector<std::string>{},
        [](const std::vector<tBaseVariable*>& in, const std::vector<tBaseCondition*>&) { return in[0]->LogicValue(); });
  }
  auto& sum = Probe("sum", leaves);
  Resolve();

  Var("v0").UpdateVariable(42);
  EXPECT_EQ(Var(Named("v", chain - 1)).value, 42);
  EXPECT_EQ(Var(Named("v", chain - 1)).rank, chain - 1);

  const int sums = sum.evaluations;
  Var("S").UpdateVariable(2);
  EXPECT_EQ(sum.value, 2.0 * fan);
  EXPECT_EQ(sum.evaluations, sums + 1);
  EXPECT_EQ(Cond("cf2999").State(), is_true);
}

// Objects on a loop are marked when the rules are resolved and never change;
// what only reads a loop, or sits between two loops, still works.
TEST_F(RulePropagation, LoopsAreFoundWhenResolvedAndWhatIsNotOnThemStillWorks) {
  Probe("G");
  Probe("A", {"B"});
  Probe("B", {"A"});
  Probe("self", {"self"});
  const auto first_input = [](const std::vector<tBaseVariable*>& in) { return in[0]->value; };
  Probe("C", {"G", "A"}, first_input);  // reads a loop
  Probe("P", {"Q"});
  Probe("Q", {"P"});
  Probe("X", {"G", "P"}, first_input);  // between the loop P-Q and the loop R-S
  Probe("R", {"X", "S"});
  Probe("S", {"R"});
  const auto copy = [](const std::vector<tBaseVariable*>&, const std::vector<tBaseCondition*>& in) {
    return in[0]->State();
  };
  Make<tProbeCondition>("k1", std::vector<std::string>{}, std::vector<std::string>{"k2"}, copy);
  Make<tProbeCondition>("k2", std::vector<std::string>{}, std::vector<std::string>{"k1"}, copy);
  const std::string console = Resolve();

  for (const char* name : {"A", "B", "self", "P", "Q", "R", "S"}) {
    EXPECT_THAT(console,
                HasSubstr(std::string("N2K:  Circular dependencies detected at variable named '") + name + "'\n"));
    EXPECT_EQ(Var(name).variable_status, circular_reference) << name;
  }
  for (const char* name : {"k1", "k2"}) {
    EXPECT_THAT(console,
                HasSubstr(std::string("N2K:  Circular dependencies detected at condition named ") + name + "\n"));
    EXPECT_EQ(Cond(name).Status(), circular_reference);
  }
  EXPECT_THAT(console, Not(HasSubstr("named 'X'")));
  EXPECT_THAT(console, Not(HasSubstr("named 'C'")));

  Var("G").UpdateVariable(4);
  EXPECT_EQ(Var("C").value, 4);
  EXPECT_EQ(Var("X").value, 4);
  EXPECT_FALSE(Var("A").UpdateVariable(1));
  Cond("k1").UpdateCondition(is_true);
  EXPECT_EQ(Cond("k1").State(), is_unknown);
  nlohmann::json values;
  VariableList->GetValues(values);
  EXPECT_EQ(values["A"][0], "E");
  EXPECT_EQ(values["X"][0], "4.000000");
}

TEST_F(RulePropagation, AnActionOnAMissingConditionIsToldAndNeverRuns) {
  auto& condition = Make<tProbeCondition>("pump");
  auto& lost = Make<tRecordingAction>("pumps", has_changed);
  auto& found = Make<tRecordingAction>("pump", has_changed);
  EXPECT_THAT(Resolve(), HasSubstr("N2K:  Action condition pumps not found\n"));
  Pass();
  condition.UpdateCondition(is_true);
  Pass();
  EXPECT_EQ(lost.condition, nullptr);
  EXPECT_TRUE(lost.runs.empty());
  EXPECT_EQ(Letters(found.runs), "T");
}

}  // namespace
}  // namespace rules_test
