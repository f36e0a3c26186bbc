// The module walker: start-up stages, the order of a pass and its gates, and
// command lookup, over a table of test modules.
#include "core/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "core/process_state.h"
#include "core/service_loop.h"

namespace {

// Every hook appends here, so a test reads the order of calls.
std::vector<std::string> journal;
// Set only by the minute test, for SkipAMinute to move.
zel::tManualClock* test_clock = nullptr;

// One instance per name gives each hook its own argument-free function; the names are constexpr
// arrays so they can serve as template arguments.
template <const char* Name>
void Note() {
  journal.emplace_back(Name);
}

constexpr char a_boot[] = "a.boot", a_configure[] = "a.configure", a_ready[] = "a.ready";
constexpr char b_boot[] = "b.boot", b_open[] = "b.open", b_ready[] = "b.ready";
constexpr char timers[] = "timers", network[] = "network", serial[] = "serial", buses[] = "buses",
               engines[] = "engines", clean[] = "clean";

// Listed out of stage order, so the journal shows the walker orders by stage, not by listing.
constexpr tStartHook A_Start[] = {{tStartStage::ready, Note<a_ready>},
                                  {tStartStage::boot, Note<a_boot>},
                                  {tStartStage::configure, Note<a_configure>}};
constexpr tStartHook B_Start[] = {{tStartStage::open, Note<b_open>},
                                  {tStartStage::ready, Note<b_ready>},
                                  {tStartStage::boot, Note<b_boot>}};

// The first pass ends the loop: a pass runs once, whole.
void LastPass() {
  journal.emplace_back(timers);
  PROGRAM_RESET = true;
  RUN_PROGRAM = false;
}
// Moves the clock 61 seconds inside the pass, before the clean stage that runs last is reached.
void SkipAMinute() {
  journal.emplace_back(timers);
  test_clock->Advance(std::chrono::seconds(61));
  PROGRAM_RESET = true;
  RUN_PROGRAM = false;
}

// Also out of order; the expected journals give the order a pass really takes.
constexpr tPassHook Pass_Hooks[] = {
    {tPassStage::clean, Note<clean>},     {tPassStage::engines, Note<engines>}, {tPassStage::buses, Note<buses>},
    {tPassStage::serial, Note<serial>},   {tPassStage::network, Note<network>},
};
constexpr tPassHook Last_Pass[] = {{tPassStage::timers, LastPass}};
constexpr tPassHook Minute_Pass[] = {{tPassStage::timers, SkipAMinute}};

bool Hello(std::string_view, tReply& reply) {
  reply.pair_SendSocket("hello", "1");
  return true;
}
constexpr tCommand Commands[] = {Command("HELLO", tWhen::any_time, tRunsOn::connection, Hello)};

const tModule A{.name = "a", .start = A_Start, .pass = Pass_Hooks};
const tModule B{.name = "b", .start = B_Start, .commands = Commands};
const tModule Ender{.name = "ender", .pass = Last_Pass};
const tModule Minute{.name = "minute", .pass = Minute_Pass};

// TearDown empties the module table so no later test walks these modules.
struct ModuleWalker : testing::Test {
  void SetUp() override {
    journal.clear();
    ResetProcessState();
  }
  void TearDown() override {
    SetModules({});
    ResetProcessState();
  }
  // The given module goes ahead of A, so its timers hook ends the loop after one pass while A
  // supplies the other stages. The journal of that pass is returned.
  std::vector<std::string> OnePass(const tModule& first) {
    const tModule* table[] = {&first, &A};
    SetModules(table);
    journal.clear();
    testing::internal::CaptureStdout();
    RunServiceLoop();
    testing::internal::GetCapturedStdout();
    SetModules({});
    return journal;
  }
};

}  // namespace

TEST_F(ModuleWalker, StagesInOrderAndModulesInTableOrderWithinEach) {
  const tModule* table[] = {&B, &A};
  SetModules(table);
  for (int stage = 0; stage < Start_Stage_Count; ++stage) RunStartStage(static_cast<tStartStage>(stage));
  // Boot, configure, open, ready; within boot, B comes before A as the table has them.
  EXPECT_EQ(journal, (std::vector<std::string>{b_boot, a_boot, a_configure, b_open, b_ready, a_ready}));
}

TEST_F(ModuleWalker, APassRunsItsStagesInOrderBehindItsGates) {
  BUS_ENABLED = true;
  // Timers come first, then network, serial, buses and engines; clean is missing.
  EXPECT_EQ(OnePass(Ender), (std::vector<std::string>{timers, network, serial, buses, engines}));

  ResetProcessState();
  BUS_ENABLED = false;  // no bus work, the engines still
  EXPECT_EQ(OnePass(Ender), (std::vector<std::string>{timers, network, serial, engines}));

  ResetProcessState();
  BUS_ENABLED = true;
  SOFT_STOP = true;  // a re-claim holds every bus
  // With SOFT_STOP the engines are skipped too, not only the buses.
  EXPECT_EQ(OnePass(Ender), (std::vector<std::string>{timers, network, serial}));
}

TEST_F(ModuleWalker, CleaningComesEveryMinute) {
  zel::tScopedManualClock clock;
  test_clock = &clock;
  BUS_ENABLED = true;
  // After the 61 seconds the pass ends with clean.
  EXPECT_EQ(OnePass(Minute), (std::vector<std::string>{timers, network, serial, buses, engines, clean}));
}

TEST_F(ModuleWalker, CommandsAreFoundByTheirWordOnly) {
  const tModule* table[] = {&A, &B};
  SetModules(table);
  const tCommand* hello = FindModuleCommand("HELLO");
  ASSERT_NE(hello, nullptr);
  tReply reply;
  EXPECT_TRUE(hello->handler("", reply));
  EXPECT_EQ(reply.Bytes(), "!!!!!1hello!!!!!21");
  // Lookup is exact: case and length must match.
  EXPECT_EQ(FindModuleCommand("hello"), nullptr);
  EXPECT_EQ(FindModuleCommand("HELLOS"), nullptr);
}
