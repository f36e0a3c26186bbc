#pragma once
// SmartFilter: which message streams cross the bridge. Rules come from the
// configuration file under "ZEL/smartfilter"; a decision is made once per
// tracker record and cached there, so deciding may scan the rule list.
//
// Threads: the command-port thread reloads while the main thread decides.
// The rule list is swapped in whole under a lock, so a decision sees either
// the old or the new list, never a half-loaded one.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

#include "bridge/filter_setting.h"
#include "bridge/side/bridge_side.h"

struct tFilterEntry {
  tBridgeSide filter_side = local_side;  // side whose received messages the rule judges
  uint32_t PGN = 0;                      // 0: device-wide rule
  uint32_t source_device = 0;            // 21-bit unique number from the sender's ISO NAME
  uint64_t fp = 0;                       // record fingerprint; 0 for device-wide rules
  tFilterSetting setting = none_filter;
  bool operator==(const tFilterEntry&) const = default;
};

struct tFilterDefaults {
  tFilterSetting global = none_filter;
  tFilterSetting local = none_filter;
  tFilterSetting bridged = none_filter;
};

// "allow" and "block" exactly; any other text, empty included, has no opinion.
tFilterSetting FilterSettingFromText(std::string_view text);

// Appends one rule; nothing when dev or setting is empty. Unparsable numbers
// become 0 (a device 0 rule never matches; a PGN 0 rule is device-wide).
void SaveFilterSetting(std::vector<tFilterEntry>& rules, tBridgeSide side, std::string_view dev,
                       std::string_view setting, std::string_view pgn, std::string_view fpx);

// Reads one side's rules from the configuration file into rules. False, after
// "Unable to open <path>" on standard error, only when the file cannot be
// opened; rules appended before that stay.
bool LoadFilterConfig(tBridgeSide side, std::vector<tFilterEntry>& rules);
// As above, appending to the live rule list.
bool LoadFilterConfig(tBridgeSide side);

// Replaces the live rules and the three defaults from the file and prints
// the filter report. False when a side could not be read.
bool LoadFilterConfiguration();

// The console report of a rule list, framed by its header and footer lines.
void PrintFilterData(std::ostream& out, std::span<const tFilterEntry> rules);

// The decision for a stream from its side, sender, PGN and fingerprint. Pure:
// the same arguments always give the same answer. unknown_filter while the
// sender is not known yet (device 0), so the record asks again later.
tFilterSetting DecideFilterSetting(std::span<const tFilterEntry> rules, const tFilterDefaults& defaults,
                                   tBridgeSide side, uint32_t source_device, uint32_t pgn, uint64_t fp);

// DecideFilterSetting over the live rules and defaults.
tFilterSetting GetFilterSetting(tBridgeSide side, uint32_t source_device, uint32_t pgn, uint64_t fp);

// A copy of the live rules, in load order, and the live defaults.
std::vector<tFilterEntry> FilterSettings();
tFilterDefaults FilterDefaults();
// Tests: forget the live rules and defaults.
void ResetFilterSettings();
