/*
 * Holds the smart-filter rules and defaults for both sides behind one mutex, and decides whether a
 * message from a source device, PGN and fingerprint may cross. Rules are read during a
 * configuration walk into a local vector, and only then stored under filter_lock, so a reader sees
 * either the old set or the new one and never a partial set. DecideFilterSetting works only on the
 * rules and defaults it is handed, and GetFilterSetting runs it on the stored set. Lookup runs
 * from the exact PGN rule to the device-wide rule, then the side default, then the global default.
 */
#include "bridge/smartfilter.h"

#include <array>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/utils.h"

namespace {

// Until the configuration is read, everything may cross.
constexpr tFilterDefaults Initial_Defaults{allow_filter, allow_filter, allow_filter};

// Guards both Filter_settings and Filter_defaults.
std::mutex filter_lock;
std::vector<tFilterEntry> Filter_settings;  // guarded by filter_lock
tFilterDefaults Filter_defaults = Initial_Defaults;  // guarded by filter_lock

// Texts seen since the last rule of their kind was stored.
struct tPending {
  std::string device_id, device_setting;
  std::string pgn, pgn_setting, fpx, pgn_device;
};

}  // namespace

tFilterSetting FilterSettingFromText(std::string_view text) {
  if (text == "allow") return allow_filter;
  if (text == "block") return block_filter;
  // Only exact "allow" and "block" count; any other text, empty included, becomes none_filter,
  // which the lookup skips in rules and passes over in the side default.
  return none_filter;
}

void SaveFilterSetting(std::vector<tFilterEntry>& rules, tBridgeSide side, std::string_view dev,
                       std::string_view setting, std::string_view pgn, std::string_view fpx) {
  // A rule needs both a device and a setting; when either is missing, nothing is added.
  if (dev.empty() || setting.empty()) return;
  tFilterEntry entry;
  entry.filter_side = side;
  entry.source_device = static_cast<uint32_t>(Safe_stoi(dev));
  entry.setting = FilterSettingFromText(setting);
  // PGN 0 marks a device-wide rule, so an empty PGN text produces one.
  entry.PGN = pgn.empty() ? 0 : static_cast<uint32_t>(Safe_stoi(pgn));
  // An empty fingerprint is the normal device-wide case, not worth a warning.
  entry.fp = fpx.empty() ? 0 : Safe_xstoull(fpx);
  rules.push_back(entry);
  std::cout << "N2K:  Adding filter entry for " << dev << " - " << setting << " FP=" << std::hex << entry.fp
            << std::dec << std::endl;
}

bool LoadFilterConfig(tBridgeSide side, std::vector<tFilterEntry>& rules) {
  const std::string section = side == local_side ? "ZEL/smartfilter/local/" : "ZEL/smartfilter/bridged/";
  const auto at = [&](const tConfigNodeView& node, std::string_view tail) {
    return node.PathIs(section + std::string(tail));
  };
  tPending p;
  // A rule is stored when the next element of its kind begins, so a pgns
  // element lacking fpx or devid keeps the previous one's.
  const bool read = WalkConfiguration([&](const tConfigNodeView& node) {
    // Entering a devices element stores the pending device rule and starts the next one empty.
    if (at(node, "devices")) {
      if (!p.device_id.empty() && !p.device_setting.empty()) {
        SaveFilterSetting(rules, side, p.device_id, p.device_setting, "", "");
        std::cout << "N2K:  *DEV*" << p.device_id << " : " << p.device_setting << std::endl;
      }
      p.device_id.clear();
      p.device_setting.clear();
    }
    // Entering a pgns element stores the pending PGN rule under its own devid, then clears the PGN
    // and its setting.
    if (at(node, "devices/pgns")) {
      if (!p.pgn.empty() && !p.pgn_setting.empty()) {
        SaveFilterSetting(rules, side, p.pgn_device, p.pgn_setting, p.pgn, p.fpx);
        std::cout << "N2K:  *PGN*" << p.device_id << " :  : " << p.pgn << " : " << p.fpx << " = " << p.pgn_setting
                  << std::endl;
      }
      p.pgn.clear();
      p.pgn_setting.clear();
    }
    // Nodes that are not text only mark element boundaries.
    if (!node.IsText()) return;
    const std::array<std::pair<std::string_view, std::string*>, 6> targets{{
        {"devices/id", &p.device_id},
        {"devices/setting", &p.device_setting},
        {"devices/pgns/pgn", &p.pgn},
        {"devices/pgns/setting", &p.pgn_setting},
        {"devices/pgns/fpx", &p.fpx},
        {"devices/pgns/devid", &p.pgn_device},
    }};
    // Each text node is checked against all six paths; for each path the last text seen wins.
    for (const auto& [path, pending] : targets) {
      if (at(node, path)) *pending = std::string(node.Text());
    }
  });
  // A failed walk returns before the pending rules are stored; rules saved during the walk stay in
  // the vector.
  if (!read) return false;
  // At the end the PGN rule takes the device id, not the PGN's own device.
  if (!p.pgn.empty() && !p.pgn_setting.empty()) SaveFilterSetting(rules, side, p.device_id, p.pgn_setting, p.pgn, p.fpx);
  if (!p.device_id.empty() && !p.device_setting.empty()) {
    SaveFilterSetting(rules, side, p.device_id, p.device_setting, "", "");
  }
  return true;
}

// Adds one side's rules to the stored set even when the walk failed, keeping the rules already
// there; the defaults do not change.
bool LoadFilterConfig(tBridgeSide side) {
  std::vector<tFilterEntry> loaded;
  const bool ok = LoadFilterConfig(side, loaded);
  const std::lock_guard guard(filter_lock);
  Filter_settings.insert(Filter_settings.end(), loaded.begin(), loaded.end());
  return ok;
}

// Replaces the defaults and the whole rule set in one step. If the local walk fails, the bridged
// side is not read, but whatever was loaded is still stored.
bool LoadFilterConfiguration() {
  const tFilterDefaults defaults{FilterSettingFromText(configuration.GetText("ZEL/smartfilter/global")),
                                 FilterSettingFromText(configuration.GetText("ZEL/smartfilter/local/setting")),
                                 FilterSettingFromText(configuration.GetText("ZEL/smartfilter/bridged/setting"))};
  std::vector<tFilterEntry> loaded;
  bool ok = LoadFilterConfig(local_side, loaded);
  if (ok) ok = LoadFilterConfig(bridge_side, loaded);
  {
    const std::lock_guard guard(filter_lock);
    Filter_defaults = defaults;
    Filter_settings = loaded;
  }
  PrintFilterData(std::cout, loaded);
  return ok;
}

void PrintFilterData(std::ostream& out, std::span<const tFilterEntry> rules) {
  out << "\nN2K:  ******** FILTER DATA ***********\n";
  for (const tFilterEntry& rule : rules) {
    // Cast to int so the enums print as numbers.
    const int side = rule.filter_side;
    const int setting = rule.setting;
    if (rule.PGN != 0) {
      out << "N2K:  PGN Filter Entry: (" << side << ")  " << rule.source_device << " : " << rule.PGN << " : "
          << std::hex << rule.fp << std::dec << " : " << setting << "\n";
    } else {
      out << "N2K:  DEV Filter Entry: (" << side << ")  " << rule.source_device << " : " << setting << "\n";
    }
  }
  out << "N2K:  ********* END OF FILTER DATA ************" << std::endl;
}

tFilterSetting DecideFilterSetting(std::span<const tFilterEntry> rules, const tFilterDefaults& defaults,
                                   tBridgeSide side, uint32_t source_device, uint32_t pgn, uint64_t fp) {
  // Source device 0 gets unknown_filter before any rule or default is checked.
  if (source_device == 0) return unknown_filter;
  // First pass: an exact match on side, device, PGN and fingerprint; the first match in vector
  // order wins, so a duplicate keeps the earlier setting.
  for (const tFilterEntry& rule : rules) {
    if (rule.setting != none_filter && rule.filter_side == side && rule.source_device == source_device &&
        rule.PGN == pgn && rule.fp == fp) {
      return rule.setting;
    }
  }
  // Second pass: a device-wide rule, whatever the PGN and fingerprint. With {5, 127250, allow} and
  // {5, PGN 0, block}, PGN 127250 with fp 0 from device 5 gives allow and PGN 127251 gives block.
  for (const tFilterEntry& rule : rules) {
    if (rule.setting != none_filter && rule.PGN == 0 && rule.filter_side == side &&
        rule.source_device == source_device) {
      return rule.setting;
    }
  }
  const tFilterSetting side_default = side == local_side ? defaults.local : defaults.bridged;
  // If the bridged default is none_filter, the bridged side falls back to the global default,
  // which may itself be none_filter.
  return side_default != none_filter ? side_default : defaults.global;
}

tFilterSetting GetFilterSetting(tBridgeSide side, uint32_t source_device, uint32_t pgn, uint64_t fp) {
  const std::lock_guard guard(filter_lock);
  return DecideFilterSetting(Filter_settings, Filter_defaults, side, source_device, pgn, fp);
}

std::vector<tFilterEntry> FilterSettings() {
  const std::lock_guard guard(filter_lock);
  // Returns a copy, so callers can use it without holding the lock.
  return Filter_settings;
}

tFilterDefaults FilterDefaults() {
  const std::lock_guard guard(filter_lock);
  return Filter_defaults;
}

void ResetFilterSettings() {
  const std::lock_guard guard(filter_lock);
  Filter_settings.clear();
  // Back to allow on every default, with no rules.
  Filter_defaults = Initial_Defaults;
}
