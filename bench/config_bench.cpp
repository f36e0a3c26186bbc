// Configuration lookups as start-up makes them: about 2,000 keys, present and
// absent, against a large configuration (~200 KB) of slots, values and actions.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/config.h"

namespace {

// These counts make the generated file about 200 KB: 12 slots of 8 functions each, 900 values and
// 450 actions.
constexpr int slots = 12;
constexpr int functions_per_slot = 8;
constexpr int values = 900;
constexpr int actions = 450;

// Each function element repeats the same content and its tag carries its number, so slot 3 holds
// f1 to f8 inside slot3.
std::string Slot(int slot) {
  std::string xml = "  <slot" + std::to_string(slot) + ">\n    <type>analog</type>\n    <instance>" +
                    std::to_string(slot) + "</instance>\n    <functions>\n";
  for (int f = 1; f <= functions_per_slot; ++f) {
    xml += "      <f" + std::to_string(f) + ">\n        <pgn>127505</pgn>\n        <interval>2500</interval>\n" +
           "        <scale><gain>1.25</gain><offset>-0.5</offset><unit>K</unit></scale>\n" +
           "        <table><p1>0.0</p1><p2>0.5</p2><p3>1.0</p3></table>\n" +
           "        <description>Fresh water tank, port side</description>\n      </f" + std::to_string(f) + ">\n";
  }
  return xml + "    </functions>\n  </slot" + std::to_string(slot) + ">\n";
}

// The slots, values and actions sections are appended in that order, each element named with its
// running number, such as value1 to value900.
std::string Configuration() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZEL>\n"
      "  <device><model>ZEL-1</model></device>\n"
      "  <bus><enabled>True</enabled><terminate>True</terminate><bridge_type>N2K</bridge_type></bus>\n"
      "  <servers><RAW_TCP>10120</RAW_TCP><LOG_UDP_enabled>True</LOG_UDP_enabled></servers>\n"
      "  <slots>\n";
  for (int slot = 1; slot <= slots; ++slot) xml += Slot(slot);
  xml += "  </slots>\n  <values>\n";
  for (int v = 1; v <= values; ++v) {
    const std::string name = "value" + std::to_string(v);
    xml += "    <" + name + "><type>pgn</type><pgn>130312</pgn><field>3</field><instance>" + std::to_string(v % 16) +
           "</instance><log>True</log><!-- tank level --></" + name + ">\n";
  }
  xml += "  </values>\n  <actions>\n";
  for (int a = 1; a <= actions; ++a) {
    const std::string name = "action" + std::to_string(a);
    xml += "    <" + name + "><name>relay " + std::to_string(a) + "</name><kind>relay</kind><condition>c" +
           std::to_string(a) + "</condition><target>2</target></" + name + ">\n";
  }
  return xml + "  </actions>\n</ZEL>\n";
}

// Every slot's settings read through the base path, plus misses for the
// optional keys start-up asks for and the file does not hold.
std::vector<std::string> StartupKeys() {
  // Each slot gives 2 keys plus 10 functions of 10 leaves, 102 keys in all, so the 12 slots give
  // 1,224 keys. f9 and f10 do not exist, and neither do the leaves enabled, source and the two
  // limits. Present are type, instance and 6 leaves of f1 to f8: 50 per slot, 600 in all.
  std::vector<std::string> keys;
  const char* const leaves[] = {"pgn", "interval", "scale/gain", "scale/offset", "table/p2", "description",
                                "enabled", "source", "limits/low", "limits/high"};
  for (int slot = 1; slot <= slots; ++slot) {
    const std::string base = "ZEL/slots/slot" + std::to_string(slot);
    keys.push_back(base + "/type");
    keys.push_back(base + "/instance");
    for (int f = 1; f <= functions_per_slot + 2; ++f) {
      for (const char* leaf : leaves) keys.push_back(base + "/functions/f" + std::to_string(f) + "/" + leaf);
      // Stops at 2,000 keys; with 1,224 slot keys this limit is not reached here.
      if (keys.size() >= 2000) return keys;
    }
  }
  // The remaining 776 keys are server ports absent from the file, which fill the list to exactly
  // 2,000.
  for (int v = 1; keys.size() < 2000; ++v) keys.push_back("ZEL/servers/port" + std::to_string(v));
  return keys;
}

class ConfigFile : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zel_config_bench_XXXXXX").string();
    // Without a directory there is nothing to measure, so the run stops here.
    if (!mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    const std::string file = (dir / "ZELConfig.xml").string();
    // The temporary stream is flushed and closed at the end of this statement, before TryLoad
    // reads the file.
    std::ofstream(file) << Configuration();
    // At start-up the file has been on disk for a while; a fresh one would be
    // read again at every lookup until its time stamp is safely in the past.
    clock.emplace().Advance(std::chrono::minutes(1));
    if (!configuration.TryLoad(file.c_str())) std::abort();
  }
  void TearDown(const benchmark::State&) override {
    // The store is reset before the clock goes away and the file is deleted.
    ResetConfigurationStore();
    clock.reset();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir;
  std::optional<zel::tScopedManualClock> clock;  // fixtures live for the whole run
};

BENCHMARK_DEFINE_F(ConfigFile, StartupLookups)(benchmark::State& state) {
  const std::vector<std::string> keys = StartupKeys();
  int found = 0;
  for (auto _ : state) {
    // An empty text counts as a miss, so present keys must have non-empty content to count.
    for (const std::string& key : keys) found += !configuration.GetText(key).empty();
  }
  // The number of present keys found in one pass, 600 when every present key is found.
  state.counters["present"] = static_cast<double>(found) / static_cast<double>(state.iterations());
  state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(dir / "ZELConfig.xml")) / 1024;
  // One item is one lookup: passes times 2,000 keys.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys.size()));
}
BENCHMARK_REGISTER_F(ConfigFile, StartupLookups)->Unit(benchmark::kMillisecond);

// What each lookup would cost without the shared parse.
BENCHMARK_DEFINE_F(ConfigFile, FullParse)(benchmark::State& state) {
  for (auto _ : state) {
    // Dropping the cache before each lookup forces the whole file to be parsed again, even for a
    // key that is absent.
    DropConfigurationCache();
    benchmark::DoNotOptimize(configuration.GetText("ZEL/absent"));
  }
}
BENCHMARK_REGISTER_F(ConfigFile, FullParse)->Unit(benchmark::kMillisecond);

BENCHMARK_DEFINE_F(ConfigFile, ValuesSection)(benchmark::State& state) {
  size_t items = 0;
  for (auto _ : state) {
    LoadSectionConfiguration("ZEL/values", "type", 2, [&](tXML_settings* settings) {
      // Counts only the callbacks whose settings map holds at least one entry; the counter below
      // averages this over the passes.
      items += !settings->XML_settings_map.empty();
    });
  }
  state.counters["items"] = static_cast<double>(items) / static_cast<double>(state.iterations());
}
BENCHMARK_REGISTER_F(ConfigFile, ValuesSection)->Unit(benchmark::kMillisecond);

}  // namespace
