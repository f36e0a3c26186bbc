// The rule engine under a large rule set: 250 bus values, each with a limit
// condition (200 of them) or in a formula condition (50), and 25 counter
// actions. Bus values are fed as the trackers feed them (AttachVariable, then
// UpdateVariables on a record per message); at 1,000 messages a second the
// cost per update times 1,000 is the share of the service loop. The periodic
// pass (CheckAll) runs every loop pass. Allocations are counted to show that
// neither allocates.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/pgn_tracker.h"
#include "core/config.h"
#include "core/utils.h"
#include "rules/bus_value.h"
#include "rules/rule_engine.h"
#include "rules/variable_list.h"
#include "tests/support/temp_dir.h"

// The binary-wide allocation counter (n2k_frames_bench.cpp).
extern std::atomic<uint64_t> allocations;

namespace {

constexpr int Bus_Values = 250;
constexpr int Formulas = 50;  // the last 50 bus values feed formulas, two each
constexpr int Counters = 25;

std::string Item(const std::string& name, const std::string& fields) {
  return "<" + name + ">" + fields + "</" + name + ">";
}

// prefix and number appended, not "literal" + std::string: the Release build's GCC 12 takes the
// latter for an overlapping copy.
std::string Named(const char* prefix, int number) {
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

// Battery voltages of instances 0..249: 127508, instance byte, volts in 0.01 V.
std::string RuleSet() {
  std::string values, actions;
  for (int i = 0; i < Bus_Values; ++i) {
    char fpx[16];
    std::snprintf(fpx, sizeof fpx, "0000000000%02X", i);
    const std::string v = Named("v", i);
    values += Item(v, "<type>busvalue</type><pgn>127508</pgn><devid>0</devid><fpx>" + std::string(fpx) +
                          "</fpx><tag>P0</tag><offset>8</offset><nbits>16</nbits><dtype>sint</dtype>"
                          "<scale>0.01</scale>");
    if (i < Bus_Values - Formulas) {
      values += Item(Named("low", i), "<type>limit</type><sourcename>" + v + "</sourcename><max>12.5</max>");
    } else {
      const std::string next = Named("v", i + 1 < Bus_Values ? i + 1 : 0);
      values += Item(Named("sum", i),
                     "<type>usersw</type><usersw>combine</usersw><operation>formula"
                     "</operation><expr>" +
                         v + "$" + next + "$25#+></expr>");
    }
  }
  for (int i = 0; i < Counters; ++i) {
    const std::string c = Named("count", i);
    values += Item(c, "<type>user</type><uservar>counter</uservar>");
    actions += Item(Named("a", i), "<name>" + Named("low", i * 8) +
                                       "</name><condition>true</condition><actiontype>counter</actiontype>"
                                       "<counter>" +
                                       c + "</counter><subtype>incr</subtype>");
  }
  return "<ZEL><values>" + values + "</values><actions>" + actions + "</actions></ZEL>";
}

// The rule set in force and one tracker record per bus value, attached as the tracker attaches.
struct tRules {
  tRules() {
    std::ostringstream sink;  // the loading lines are not what is measured
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    dir.Write("ZELConfig.xml", RuleSet());
    DropConfigurationCache();
    configuration.TryLoad(dir.File("ZELConfig.xml").c_str());
    auto list = std::make_unique<tVariableList>();
    LoadRuleSet(*list);
    list->ResolveAndInitialize();
    VariableList = std::move(list);
    service_loop_running = true;
    records = std::make_unique<tPGNRecord[]>(Bus_Values);
    for (int i = 0; i < Bus_Values; ++i) {
      tPGNRecord& r = records[i];
      r.PGN = 127508;
      r.Source_device = 1000;
      r.hexfingerprint = Make6ByteHex(static_cast<uint64_t>(i));
      r.DataLen = 8;
      r.Data[0] = static_cast<uint8_t>(i);
      attached += AttachVariable(local_side, r) == has_variable;
    }
    std::cout.rdbuf(old);
  }
  ~tRules() {
    VariableList.reset();
    service_loop_running = false;
    ResetConfigurationStore();
  }
  // Volts into record i's payload.
  void Set(int i, int centivolts) {
    records[i].Data[1] = static_cast<uint8_t>(centivolts & 0xFF);
    records[i].Data[2] = static_cast<uint8_t>(centivolts >> 8);
  }

  tTempDir dir;
  std::unique_ptr<tPGNRecord[]> records;
  int attached = 0;
};

// Arg 0: the same value again (nothing propagates); arg 1: every message
// moves its value across 12.5 V, so a limit (or a formula) changes and, for
// one record in eight, a counter action is queued.
void BM_Rules_BusValueUpdate(benchmark::State& state) {
  tRules rules;
  const bool changing = state.range(0) != 0;
  for (int i = 0; i < Bus_Values; ++i) {
    rules.Set(i, 1200);
    UpdateVariables(rules.records[i]);
  }
  int next = 0;
  int round = 0;
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    if (changing) rules.Set(next, round % 2 == 0 ? 1300 : 1200);
    UpdateVariables(rules.records[next]);
    if (++next == Bus_Values) {
      next = 0;
      ++round;
      VariableList->CheckAll();  // the queued actions run, as the loop would between messages
    }
  }
  state.counters["allocs_per_update"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["attached"] = rules.attached;
  state.counters["objects"] =
      static_cast<double>(VariableList->VariableCount() + VariableList->ConditionCount() + VariableList->ActionCount());
}
BENCHMARK(BM_Rules_BusValueUpdate)->Arg(0)->Arg(1);

// One periodic pass with every bus value fresh and nothing pending.
void BM_Rules_PeriodicPass(benchmark::State& state) {
  tRules rules;
  for (int i = 0; i < Bus_Values; ++i) {
    rules.Set(i, 1200 + i);
    UpdateVariables(rules.records[i]);
  }
  VariableList->CheckAll();
  const uint64_t before = allocations.load();
  for (auto _ : state) VariableList->CheckAll();
  state.counters["allocs_per_pass"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Rules_PeriodicPass);

}  // namespace
