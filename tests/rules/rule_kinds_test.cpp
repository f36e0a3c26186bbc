// Variables, conditions and expressions: what each kind computes, what it
// makes of not-available inputs and of expressions it cannot read.

#include <gmock/gmock.h>

#include "rules/bus_value.h"
#include "rules/conditions.h"
#include "rules/expression.h"
#include "rules/user_values.h"
#include "tests/rules/rule_probes.h"
#include "tests/rules/rules_fixture.h"

namespace rules_test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The library's not-available value, used both as an input to set and as the result expected when
// no number can come out.
constexpr double NA = N2kDoubleNA;

class RuleKinds : public tRulesTest {
 protected:
  static std::string Mem(const std::string& name, const std::string& dformat = "") {
    return Item(name, {{"type", "user"}, {"uservar", "mem"}, {"dformat", dformat}});
  }
  // The expression as the front end writes it into the file: '&', '<', '>' escaped.
  static std::string Calc(const std::string& name, const std::string& expr, const std::string& dformat = "") {
    std::string text;
    // Each character is replaced on its own, so an '&' produced by an escape is never escaped
    // again.
    for (const char c : expr) {
      text += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    return Item(name, {{"type", "user"}, {"uservar", "calc"}, {"dformat", dformat}, {"expr", text}});
  }
  static std::string Limit(const std::string& name, const std::string& source, const std::string& min,
                           const std::string& max, const std::string& limit_type = "") {
    return Item(name,
                {{"type", "limit"}, {"sourcename", source}, {"min", min}, {"max", max}, {"limit_type", limit_type}});
  }
  // A failed ASSERT here ends only this helper, not the test that called it; the message names the
  // value.
  void Set(const std::string& name, double value) { ASSERT_TRUE(SetUserValue(name, value)) << name; }
};

// Expressions are postfix: name$ pushes a value, number# a constant, KEYWORD@ a comparison, and
// single characters are operators; a$b$c$+* is 2 × (3 + 4) = 20, and a$b$- gives 2 − 3 = −1, so
// the first operand pushed is the left one.
TEST_F(RuleKinds, ExpressionsApplyTheirOperatorsLeftToRight) {
  // Worked cases: & | ^ treat any nonzero as true, so 2 & 0 is 0 and 2 ^ 3 is 0; ? is 1 exactly
  // when its operand is not available; dividing by zero gives not available, which then spreads
  // through c$+; p = 50 in percent counts as 0.5, so 0.5 × 4 = 2, and a percent result shows 1/4
  // as 25.
  struct tCase {
    const char* expr;
    const char* dformat;
    double a, b, c, p;
    double expected;
  } const cases[] = {
      {"a$b$+", "", 2, 3, 0, 0, 5},
      {"a$b$c$+*", "", 2, 3, 4, 0, 20},
      {"a$b$-", "", 2, 3, 0, 0, -1},
      {"a$!", "", 0, 0, 0, 0, 1},
      {"a$!", "", 7, 0, 0, 0, 0},
      {"a$3#GE@", "", 3, 0, 0, 0, 1},
      {"a$3#GE@", "", 2, 0, 0, 0, 0},
      {"a$3#GT@", "", 3, 0, 0, 0, 0},
      {"a$3#LE@", "", 3, 0, 0, 0, 1},
      {"a$3#LT@", "", 3, 0, 0, 0, 0},
      {"a$b$&", "", 2, 0, 0, 0, 0},
      {"a$b$|", "", 2, 0, 0, 0, 1},
      {"a$b$^", "", 2, 3, 0, 0, 0},
      {"a$b$=", "", 2, 2, 0, 0, 1},
      {"1#2#+3#*", "", 0, 0, 0, 0, 9},  // constants alone have a value
      // Not available in, not available out, whatever the operator.
      {"a$b$+", "", NA, 3, 0, 0, NA},
      {"a$b$*", "", 2, NA, 0, 0, NA},
      {"a$!", "", NA, 0, 0, 0, NA},
      {"a$b$=", "", NA, NA, 0, 0, NA},
      {"a$b$+?", "", NA, 3, 0, 0, 1},
      {"a$b$+?", "", 1, 3, 0, 0, 0},
      {"a$b$/", "", 1, 0, 0, 0, NA},
      {"a$b$/c$+", "", 1, 0, 5, 0, NA},
      // A "percent" input counts as a fraction; a "percent" result is shown times 100.
      {"p$b$*", "", 0, 4, 0, 50, 2},
      {"p$", "", 0, 0, 0, NA, NA},
      {"p$?", "", 0, 0, 0, NA, 1},
      {"a$b$/", "percent", 1, 4, 0, 0, 25},
      {"p$", "percent", 0, 0, 0, NA, NA},
      {"1e300#1e300#*", "", 0, 0, 0, 0, NA},  // an overflow is no number either
  };
  // The rules are loaded afresh for every case, so no value or status carries over from one
  // expression to the next.
  for (const tCase& c : cases) {
    Load(Mem("a") + Mem("b") + Mem("c") + Mem("p", "percent") + Calc("r", c.expr, c.dformat));
    Set("a", c.a);
    Set("b", c.b);
    Set("c", c.c);
    Set("p", c.p);
    EXPECT_DOUBLE_EQ(Var("r").value, c.expected) << c.expr << " a=" << c.a << " b=" << c.b << " p=" << c.p;
  }
}

// big is a limit true from 10 upward and counts 1 or 0 as a factor: a = 12 gives r = 1 + 12 = 13
// and s = !1 = 0, while a = 3 gives r = 0 + 3 = 3 and s = !0 = 1.
TEST_F(RuleKinds, ConditionFactorsCountAsOneOrZeroAndUnknownIsNotAvailable) {
  Load(Mem("a") + Limit("big", "a", "10", "") + Calc("r", "big$a$+") + Calc("s", "big$!"));
  Set("a", 12);
  EXPECT_EQ(Var("r").value, 13);
  EXPECT_EQ(Var("s").value, 0);
  Set("a", 3);
  EXPECT_EQ(Var("r").value, 3);
  EXPECT_EQ(Var("s").value, 1);
  // With a not available the limit is unknown, and an unknown factor makes both results not
  // available.
  Set("a", NA);
  EXPECT_EQ(Cond("big").State(), is_unknown);
  EXPECT_EQ(Var("r").value, NA);
  EXPECT_EQ(Var("s").value, NA);  // not 1, which an unknown taken for 0 would give
}

// A faulty expression is reported once at load; the calculated value then stays not available
// whatever its inputs do.
TEST_F(RuleKinds, ExpressionsThatCannotBeReadAreReportedAndNeverChange) {
  struct tCase {
    const char* expr;
    const char* message;
    tValueStatus status;
  } const cases[] = {
      {"a$zz$+", "N2K:  Cannot resolve reference to zz\n", unresolved_reference},
      {"a$1e999#+", "N2K:  Cannot interpret number 1e999\n", unresolved_reference},
      {"a$nan#+", "N2K:  Cannot interpret number nan\n", unresolved_reference},
      {"a$3x#+", "N2K:  Cannot interpret number 3x\n", unresolved_reference},
      {"a$#+", "N2K:  Cannot interpret number \n", unresolved_reference},
      {"a$3#XX@", "N2K:  Invalid operator keyword in expression XX\n", unresolved_reference},
      {"+-*", "N2K:  Invalid expression - could not resolve\n", unresolved_reference},
      {"a$ 3#+", "N2K:  Unrecognized character in expression ' '\n", unresolved_reference},
      {"a$\t3#+", "N2K:  Unrecognized character in expression '\\x09'\n", unresolved_reference},
      {"a$3#+b", "N2K:  Unrecognized character in expression 'b'\n", unresolved_reference},
      // Read, but '+' finds no factor: an error from the first evaluation on.
      {"a$3#++", "N2K:  Invalid expression - operator without a factor in r\n", is_good},
  };
  for (const tCase& c : cases) {
    const std::string console = Load(Mem("a") + Calc("r", c.expr));
    EXPECT_THAT(console, HasSubstr(c.message)) << c.expr;
    // Text that cannot be read leaves the variable unresolved with calc_error clear; only the text
    // that reads but fails on its first evaluation is marked good with calc_error set.
    auto& r = dynamic_cast<tCalcVariable&>(Var("r"));
    EXPECT_EQ(r.variable_status, c.status) << c.expr;
    EXPECT_EQ(r.calc_error, c.status == is_good) << c.expr;
    // Setting a gives r a reason to be evaluated again, and still it stays not available.
    Set("a", 5);
    EXPECT_EQ(r.value, NA) << c.expr;
  }
}

TEST_F(RuleKinds, ExpressionReaderTakesHugeInputWithoutRecursing) {
  // 50000 factors summed: 100 kB of expression.
  std::string sum;
  // 50000 factors and 49999 '+' fold into one sum, so with a = 2 it is 100000.
  for (int i = 0; i < 50000; ++i) sum += "a$";
  sum += std::string(49999, '+');
  // A 5000-character name that matches no variable must still be read through and left unresolved.
  const std::string long_name(5000, 'n');
  Load(Mem("a") + Calc("sum", sum) + Calc("far", long_name + "$a$+"));
  Set("a", 2);
  EXPECT_EQ(Var("sum").value, 100000);
  EXPECT_EQ(Var("far").variable_status, unresolved_reference);
}

TEST_F(RuleKinds, LoopsAreMarkedCircularWhenTheRulesAreResolved) {
  const std::string console = Load(Mem("x") + Calc("a", "b$x$+") + Calc("b", "a$x$+") + Calc("self", "self$1#+") +
                                   Calc("after", "a$1#+") + Calc("fine", "x$1#+"));
  EXPECT_THAT(console, HasSubstr("N2K:  Circular dependencies detected at variable named 'a'\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Circular dependencies detected at variable named 'b'\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Circular dependencies detected at variable named 'self'\n"));
  // after reads a without being in the loop, so it is not reported as circular, yet it is not
  // available because a is not.
  EXPECT_THAT(console, Not(HasSubstr("named 'after'")));
  Set("x", 1);
  for (const char* name : {"a", "b", "self"}) {
    EXPECT_EQ(Var(name).variable_status, circular_reference) << name;
    EXPECT_EQ(Var(name).value, NA) << name;
  }
  EXPECT_EQ(Var("after").value, NA);
  EXPECT_EQ(Var("fine").value, 2);
}

// B and C both copy A, and D = B − C; were D evaluated between the two copies, it would briefly
// read a nonzero difference.
TEST_F(RuleKinds, ADifferenceOfTwoCopiesNeverSeesOneCopyAhead) {
  Rules(Mem("A") + Calc("B", "A$") + Calc("C", "A$") + Calc("D", "B$C$-"));
  // The list is built by hand rather than with Load, so the probes can be added after the rules
  // are read and before they are resolved.
  VariableList = std::make_unique<tVariableList>();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(LoadRuleSet(*VariableList));
  // Each watcher is evaluated once per change of what it watches.
  auto& watch_b = Add(*VariableList, std::make_unique<tProbeCondition>("watch B", std::vector<std::string>{"B"}));
  auto& watch_d = Add(*VariableList, std::make_unique<tProbeCondition>("watch D", std::vector<std::string>{"D"}));
  VariableList->ResolveAndInitialize();
  testing::internal::GetCapturedStdout();
  watch_b.evaluations = watch_d.evaluations = 0;
  Set("A", 5);
  EXPECT_EQ(watch_b.evaluations, 1);  // the change did travel
  // D's watcher never ran, so D never changed: it stayed at the 0 it ends with.
  EXPECT_EQ(watch_d.evaluations, 0);  // and D never read 5 on its way
  EXPECT_EQ(Var("D").value, 0);
}

// A formula condition registers under its name both as a condition and as a calculated variable;
// both combines f with itself by and.
TEST_F(RuleKinds, FormulaConditionStaysUnknownUntilItsInputsHaveValues) {
  const std::string console = Load(
      Mem("a") + Mem("b") +
      Item("f", {{"type", "usersw"}, {"usersw", "combine"}, {"operation", "formula"}, {"expr", "a$b$GT@"}}) +
      Item("both", {{"type", "usersw"}, {"usersw", "combine"}, {"name1", "f"}, {"name2", "f"}, {"operation", "and"}}));
  EXPECT_THAT(console, HasSubstr("N2K:  Registering condition named f\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Registering variable named f\n"));
  Set("a", NA);
  Set("b", NA);
  EXPECT_EQ(Cond("f").logicvalue, is_unknown);
  Set("a", 5);
  // With b still not available, a > b has no answer, so f and what depends on it stay unknown.
  EXPECT_EQ(Cond("f").logicvalue, is_unknown);
  EXPECT_EQ(Cond("both").logicvalue, is_unknown);
  Set("b", 3);
  EXPECT_EQ(Var("f").value, 1);
  EXPECT_EQ(Cond("f").logicvalue, is_true);
  EXPECT_EQ(Cond("both").logicvalue, is_true);
  Set("b", 9);
  EXPECT_EQ(Cond("both").logicvalue, is_false);

  // A formula with no expr fails both registrations and leaves nothing registered.
  const std::string bad =
      Load(Item("g", {{"type", "usersw"}, {"usersw", "combine"}, {"operation", "formula"}, {"dformat", "logic"}}));
  EXPECT_THAT(bad, HasSubstr("N2K:  Unable to register calculated variable named g\n"));
  EXPECT_THAT(bad, HasSubstr("N2K:  Error adding calculation for condition g\n"));
  EXPECT_EQ(VariableList->ConditionCount(), 0u);
  EXPECT_EQ(VariableList->VariableCount(), 0u);
}

// Each table row is three digits, for the second input false, true and unknown, followed by a
// space, so row r column c sits at index r × 4 + c; the digits compare with tLogicState as 0
// false, 1 true, 2 unknown.
TEST_F(RuleKinds, CombineTables) {
  // Rows: the first input false, true, unknown; columns the second's.
  const std::pair<const char*, const char*> tables[] = {
      {"and", "002 012 222"},    {"or", "012 111 212"},    {"xor", "012 102 222"},
      {"andnot", "102 002 222"}, {"ornot", "112 100 212"},
  };
  // x and y are limits true from 1 upward, turning u and v into the logic inputs.
  std::string rules = Mem("u") + Mem("v") + Limit("x", "u", "1", "") + Limit("y", "v", "1", "");
  for (const auto& [word, table] : tables) {
    rules +=
        Item(word, {{"type", "usersw"}, {"usersw", "combine"}, {"name1", "x"}, {"name2", "y"}, {"operation", word}});
  }
  Load(rules);
  // 0 gives false, 1 true, not available unknown; first true and second unknown reads the "and"
  // row "012" at index 4 + 2, which is '2', unknown.
  const double input[] = {0, 1, NA};  // false, true, unknown through the limits
  for (int first = 0; first < 3; ++first) {
    for (int second = 0; second < 3; ++second) {
      Set("u", input[first]);
      Set("v", input[second]);
      for (const auto& [word, table] : tables) {
        EXPECT_EQ(Cond(word).logicvalue, table[first * 4 + second] - '0') << word << " " << first << second;
      }
    }
  }
}

// A bad operation, a missing input and unknown kinds are each reported, and the condition with the
// bad operation is not registered.
TEST_F(RuleKinds, CombineLoadingAndMissingInputs) {
  const std::string console = Load(
      Mem("u") + Limit("x", "u", "1", "") +
      Item("odd", {{"type", "usersw"}, {"usersw", "combine"}, {"name1", "x"}, {"name2", "x"}, {"operation", "nand"}}) +
      Item("half",
           {{"type", "usersw"}, {"usersw", "combine"}, {"name1", "x"}, {"name2", "gone"}, {"operation", "or"}}) +
      Item("what", {{"type", "usersw"}, {"usersw", "between"}}) + Item("huh", {{"type", "gauge"}}));
  EXPECT_THAT(console, HasSubstr("N2K:  Invalid switch logic nand\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Condition named gone not found\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Unrecognized user condition type between\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Unrecognized variable type entry = gauge\n"));
  EXPECT_EQ(VariableList->LookupCondition("odd"), nullptr);
  // One input found, one not: its changes reach a condition that never evaluates.
  Set("u", 5);
  EXPECT_EQ(Cond("x").logicvalue, is_true);
  EXPECT_EQ(Cond("half").condition_status, unresolved_reference);
  EXPECT_EQ(Cond("half").logicvalue, is_unknown);
}

// in is true from 10 to 20 inclusive, out outside that range, neg is out negated, and above has no
// max so it is true from 10 upward.
TEST_F(RuleKinds, LimitInsideAndOutside) {
  Load(Mem("a") + Limit("in", "a", "10", "20") + Limit("out", "a", "10", "20", "outside") +
       Item("neg", {{"type", "limit"},
                    {"sourcename", "a"},
                    {"min", "10"},
                    {"max", "20"},
                    {"negate", "true"},
                    {"limit_type", "outside"}}) +
       Limit("above", "a", "10", ""));
  struct tCase {
    double a;
    tLogicState in, out, above;
  } const cases[] = {
      {9, is_false, is_true, is_false}, {10, is_true, is_false, is_true},         {20, is_true, is_false, is_true},
      {21, is_false, is_true, is_true}, {NA, is_unknown, is_unknown, is_unknown},
  };
  // The boundaries 10 and 20 both count as inside; a not-available input leaves every limit
  // unknown.
  for (const tCase& c : cases) {
    Set("a", c.a);
    EXPECT_EQ(Cond("in").logicvalue, c.in) << c.a;
    EXPECT_EQ(Cond("out").logicvalue, c.out) << c.a;
    EXPECT_EQ(Cond("neg").logicvalue, c.in) << c.a;  // negated outside is inside
    EXPECT_EQ(Cond("above").logicvalue, c.above) << c.a;
  }
  // A source name that matches no variable leaves the limit unresolved; an item with no name is
  // refused, and its message ends with the empty name.
  const std::string console = Load(Limit("lost", "nothing", "1", "") + Item("bare", {{"type", "limit"}}));
  EXPECT_THAT(console, HasSubstr("N2K:  Variable named nothing not found\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Unable to add limit condition entry for bare named \n"));
  EXPECT_EQ(Cond("lost").condition_status, unresolved_reference);
}

// The margin is added to the second value, percent of b plus delta, so more holds when a > b + 10%
// × b + 1.
TEST_F(RuleKinds, CompareAgainstAMarginOnTheSecondValue) {
  const auto compare = [](const std::string& name, const std::string& percent, const std::string& delta,
                          const std::string& operation) {
    return Item(name, {{"type", "usersw"},
                       {"usersw", "compare"},
                       {"name1", "a"},
                       {"name2", "b"},
                       {"percent", percent},
                       {"delta", delta},
                       {"operation", operation}});
  };
  // plain has no operation and no margin and, by the cases, reads as a > b; same holds only for a
  // = b.
  Load(Mem("a") + Mem("b") + compare("more", "10", "1", "greater") + compare("plain", "", "", "") +
       compare("same", "", "", "equal"));
  struct tCase {
    double a, b;
    tLogicState more, plain, same;
  } const cases[] = {
      {12, 10, is_false, is_true, is_false},   // 10 + 1 + 1 = 12 is not exceeded
      {12.5, 10, is_true, is_true, is_false},  //
      {10, 10, is_false, is_false, is_true},   //
      {NA, 10, is_unknown, is_unknown, is_unknown}, {10, NA, is_unknown, is_unknown, is_unknown},
  };
  for (const tCase& c : cases) {
    Set("a", c.a);
    Set("b", c.b);
    EXPECT_EQ(Cond("more").logicvalue, c.more) << c.a << " " << c.b;
    EXPECT_EQ(Cond("plain").logicvalue, c.plain) << c.a << " " << c.b;
    EXPECT_EQ(Cond("same").logicvalue, c.same) << c.a << " " << c.b;
  }
}

// Both timers have max 3; once stops there with its condition true, while cycle goes back to 0 and
// keeps counting.
TEST_F(RuleKinds, TimerConditionAtItsMaximumWithAndWithoutReset) {
  Load(Item("once", {{"type", "user"}, {"uservar", "timer"}, {"run", "true"}, {"max", "3"}}) +
       Item("cycle", {{"type", "user"}, {"uservar", "timer"}, {"run", "true"}, {"max", "3"}, {"reset", "true"}}));
  struct tStep {
    double once;
    tLogicState once_state;
    double cycle;
    tLogicState cycle_state;
  } const steps[] = {
      {1, is_false, 1, is_false}, {2, is_false, 2, is_false},
      {3, is_true, 0, is_true},  // the resetting timer shows its expiry for one pass
      {3, is_true, 1, is_false},  {3, is_true, 2, is_false},
      {3, is_true, 0, is_true},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    clock.Advance(std::chrono::seconds(1));
    Pass();
    EXPECT_EQ(Var("once").value, steps[i].once) << "second " << i + 1;
    EXPECT_EQ(Cond("once").logicvalue, steps[i].once_state) << "second " << i + 1;
    EXPECT_EQ(Var("cycle").value, steps[i].cycle) << "second " << i + 1;
    EXPECT_EQ(Cond("cycle").logicvalue, steps[i].cycle_state) << "second " << i + 1;
  }
  auto& once = dynamic_cast<tTimerVariable&>(Var("once"));
  EXPECT_FALSE(once.is_running);
  // ResetCount then Start take once below its maximum, so its condition drops to false at once,
  // before any pass; 2 s later it reads 2.
  once.ResetCount();
  once.Start();
  EXPECT_EQ(Cond("once").logicvalue, is_false);
  clock.Advance(std::chrono::seconds(2));
  Pass();
  EXPECT_EQ(once.value, 2);
}

// A setting that is no finite number is reported and ignored, while the other settings of the same
// item still apply.
TEST_F(RuleKinds, SettingsThatAreNoNumbersAreReportedAndLeftUnset) {
  const std::string console =
      Load(Item("m", {{"type", "user"}, {"uservar", "mem"}, {"initial", "nan"}, {"max", "inf"}, {"min", "2"}}) +
           Item("bus", {{"type", "busvalue"},
                        {"pgn", "127488"},
                        {"fpx", "00"},
                        {"nbits", "16"},
                        {"offset", "8"},
                        {"dtype", "uint"},
                        {"scale", "nan"}}));
  EXPECT_THAT(console, HasSubstr("N2K:  Setting initial of m is not a number: nan\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Setting max of m is not a number: inf\n"));
  // With the max ignored, 1e12 is kept whole, and min 2 still raises 1 to 2.
  Set("m", 1e12);
  EXPECT_EQ(Var("m").value, 1e12);
  Set("m", 1);
  EXPECT_EQ(Var("m").value, 2);
  // A scale of nan is ignored, leaving the default of 1.
  auto& bus = dynamic_cast<tPGNVariable&>(Var("bus"));
  EXPECT_EQ(bus.scale, 1.0);
}

}  // namespace
}  // namespace rules_test
