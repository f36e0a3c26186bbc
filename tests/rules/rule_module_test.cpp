// The rules module: its commands as the command port runs them, and the
// value lines the periodic pass writes to the loggers.

#include <gmock/gmock.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/side/nodes.h"
#include "tests/rules/rules_module_fixture.h"

namespace rules_test {
namespace {

using testing::HasSubstr;
using namespace std::chrono_literals;

// Each Run clears and reuses the one reply, so a reply checked after a later Run shows only that
// later command.
class RuleModule : public tRulesModuleTest {
 protected:
  // The command's success; reply and console as it left them.
  bool Run(std::string_view word, std::string_view parameter, std::string* console = nullptr) {
    // The command is looked up the way the command port finds it; an unknown word fails the test
    // and returns false without running anything.
    const tCommand* command = FindModuleCommand(word);
    EXPECT_NE(command, nullptr) << word;
    if (command == nullptr) return false;
    reply.Clear();
    // Stdout is captured around the handler only, so the console text belongs to this command
    // alone.
    testing::internal::CaptureStdout();
    const bool ok = command->handler(parameter, reply);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (console) *console = printed;
    return ok;
  }
  // VARS must succeed and its reply must start with the six-character prefix "!!!!!J"; the JSON
  // document is what follows that prefix.
  nlohmann::json Vars() {
    EXPECT_TRUE(Run("VARS", ""));
    const std::string& bytes = reply.Bytes();
    EXPECT_EQ(bytes.rfind("!!!!!J", 0), 0U) << bytes;
    return nlohmann::json::parse(bytes.substr(6));
  }

  tReply reply;
};

// A user mem variable with max 100 and no min, so SETVAR clamps values above 100 but lets -3
// through.
const std::string Tank = Item("tank", {{"type", "user"}, {"uservar", "mem"}, {"max", "100"}, {"dformat", "L"}});

TEST_F(RuleModule, SetvarHoldsTheNumberToTheLimitsAndRefusesWhatIsNotOne) {
  Load(Tank + Item("rpm", {{"type", "busvalue"},
                           {"pgn", "127488"},
                           {"fpx", "000000000000"},
                           {"offset", "8"},
                           {"nbits", "16"},
                           {"dtype", "uint"}}));
  // The cases run in order on one loaded set, and a refused case leaves tank as the case before
  // left it. That is why every failing row expects -3, the value the "tank=-3" row stored.
  const struct {
    const char* parameter;
    bool ok;
    double tank;
  } cases[] = {
      {"tank=42.5", true, 42.5}, {" tank = 7 ", true, 7}, {"tank=150", true, 100}, {"tank=-3", true, -3},
      {"nothing=1", false, -3},  {"rpm=1", false, -3},    {"tank=abc", false, -3}, {"tank=", false, -3},
      {"tank=5x", false, -3},    {"tank=inf", false, -3}, {"tank=nan", false, -3}, {"tank=1e999", false, -3},
      {"tank", false, -3},       {"=5", false, -3},
  };
  // "tank=150" passes but stores 100, the max. Text that is not a whole finite number ("5x",
  // "inf", "nan", "1e999"), a missing '=' or a missing name is refused. An unknown name or the bus
  // value rpm is refused too.
  for (const auto& c : cases) {
    EXPECT_EQ(Run("SETVAR", c.parameter), c.ok) << c.parameter;
    EXPECT_EQ(Var("tank").value, c.tank) << c.parameter;
  }
  // The refused "rpm=1" left the bus value not available.
  EXPECT_TRUE(IsNA(Var("rpm").value));
}

// VARS: every variable and condition in the form it gives itself; a timer
// keeps its own member (its condition, of the same name, adds none).
TEST_F(RuleModule, VarsReportsEveryValueInItsOwnForm) {
  Load(Tank + Item("hours", {{"type", "user"}, {"uservar", "timer"}, {"run", "true"}, {"max", "60"}}) +
       Item("bilge", {{"type", "busvalue"},
                      {"pgn", "127501"},
                      {"fpx", "000000000002"},
                      {"offset", "8"},
                      {"nbits", "2"},
                      {"dtype", "binary"},
                      {"dformat", "on"}}));
  // With run set, the timer counts the 5 s the clock moves, so it reports 5.000000 and "running".
  // tank was never set and reports 0.000000 with its dformat L.
  clock.Advance(5s);
  Pass();
  // bilge has had no bus message, so it is reported as "U" with the form "logic".
  const nlohmann::json expected = {
      {"tank", {"0.000000", "L"}}, {"hours", {"5.000000", "", "running"}}, {"bilge", {"U", "logic"}}};
  EXPECT_EQ(Vars(), expected);
}

TEST_F(RuleModule, ReloadvarsReloadsTheFileAndFailsWithoutIt) {
  Load(Tank);
  // The value set before the reload must survive it: after RELOADVARS tank is still 12 and the new
  // spare starts at its initial 4.
  ASSERT_TRUE(Run("SETVAR", "tank=12"));
  Rules(Tank + Item("spare", {{"type", "user"}, {"uservar", "counter"}, {"initial", "4"}}));
  std::string console;
  EXPECT_TRUE(Run("RELOADVARS", "", &console));
  EXPECT_THAT(console, HasSubstr("N2K:  Variables settings updated\n"));
  EXPECT_EQ(Vars(), (nlohmann::json{{"tank", {"12.000000", "L"}}, {"spare", {"4.000000", ""}}}));

  // Without the file the reload fails, prints no "updated" line and leaves the values in force.
  std::filesystem::remove(dir.File("ZELConfig.xml"));
  // The error text of the failed load is captured and dropped.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Run("RELOADVARS", "", &console));
  testing::internal::GetCapturedStderr();
  EXPECT_THAT(console, testing::Not(HasSubstr("updated")));
  EXPECT_EQ(Var("tank").value, 12);
}

// The JSON documents of the value lines in the logger's oldest buffer, taken
// as the front end takes them (the buffer is emptied).
std::vector<nlohmann::json> ValueLines(tMessageLogger& log) {
  nlohmann::json entries;
  log.GetEntries(entries);
  std::vector<nlohmann::json> lines;
  // A logger with no buffer to give yields no lines.
  if (!entries.contains("buffer")) return lines;
  // The entries are cleared by their number, so the next call sees only lines written after this
  // one.
  log.ClearEntries(entries["number"].get<int>());
  std::istringstream text(entries["buffer"].get<std::string>());
  for (std::string line; std::getline(text, line);) {
    // Text before the first blank is skipped and the rest is parsed as JSON. A line with no blank
    // is dropped.
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) lines.push_back(nlohmann::json::parse(line.substr(blank + 1)));
  }
  return lines;
}

// 250 objects in lines of at most 100, written only when the logger's
// resolution says a line is due. A timer and its condition are one member.
TEST_F(RuleModule, ValueLinesAreWrittenWhenDueInLinesOfAtMostOneHundred) {
  // The objects are hours, rpm and 248 m variables: 250 members, because the timer's condition
  // adds none. They split into lines of 100, 100 and 50.
  std::string values = Item("hours", {{"type", "user"}, {"uservar", "timer"}}) + Item("rpm", {{"type", "busvalue"},
                                                                                              {"pgn", "127488"},
                                                                                              {"fpx", "000000000000"},
                                                                                              {"offset", "8"},
                                                                                              {"nbits", "16"},
                                                                                              {"dtype", "uint"},
                                                                                              {"dformat", "rpm"}});
  for (int i = 0; i < 248; ++i) values += Item(Named("m", i), {{"type", "user"}, {"uservar", "mem"}});
  Load(values);
  tMessageLogger& log = NMEA2000_CAN->BusLog;
  log.Clear();
  testing::internal::CaptureStdout();
  // The call's console text is captured and dropped. With this configuration a pass 1 s after
  // loading writes nothing, and a pass at 2.001 s writes the lines.
  log.Configure(2, false, true);
  testing::internal::GetCapturedStdout();

  clock.Advance(1s);
  Pass();
  EXPECT_TRUE(ValueLines(log).empty());
  clock.Advance(1001ms);
  Pass();
  const std::vector<nlohmann::json> lines = ValueLines(log);
  ASSERT_EQ(lines.size(), 3U);
  const size_t sizes[] = {100, 100, 50};
  nlohmann::json all = nlohmann::json::object();
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), sizes[i]) << "line " << i;
    all.update(lines[i]);
  }
  EXPECT_EQ(all["rpm"], nlohmann::json::array({"U", "rpm"}));
  EXPECT_EQ(all["hours"], nlohmann::json::array({"0.000000", "", "stopped"}));
  EXPECT_EQ(all["m247"], nlohmann::json::array({"0.000000", ""}));
  // A pass at the same time writes nothing more, and a value that has been logged no longer
  // carries change_not_logged.
  Pass();
  EXPECT_TRUE(ValueLines(log).empty());
  EXPECT_FALSE(Var("m0").change_not_logged);

  // The bus log belongs to NMEA2000_CAN, not to the fixture. It is configured back and emptied so
  // later tests do not see these lines.
  log.Configure(1, false, false);
  log.Clear();
}

}  // namespace
}  // namespace rules_test
