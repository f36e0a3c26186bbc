#include "rules/rule_engine.h"

#include "bridge/side/nodes.h"
#include "core/config.h"
#include "core/console.h"
#include "rules/kinds.h"
#include "rules/user_values.h"
#include "rules/variable_list.h"

namespace {

tVariableList* loading_list = nullptr;  // the list the section loader fills

void ClearTrackerLinks() {
  NMEA2000_CAN->PGNs.Clear_PGNAlerts_and_variables();
  NMEA2000_BR->PGNs.Clear_PGNAlerts_and_variables();
}

// A new rule set from the file, resolved and initialised; false when the file could not be read.
bool BuildRuleSet(std::unique_ptr<tVariableList>& list) {
  PrintLine("N2K:  Initializing variables");
  list = std::make_unique<tVariableList>();
  const bool loaded = LoadRuleSet(*list);
  list->ResolveAndInitialize();
  return loaded;
}

}  // namespace

void SaveVariableSettings(tXML_settings* settings) {
  if (loading_list == nullptr || settings->XML_settings_map.empty()) return;
  LoadVariableItem(*loading_list, *settings);
}

void SaveActionSettings(tXML_settings* settings) {
  if (loading_list == nullptr || settings->XML_settings_map.empty()) return;
  LoadActionItem(*loading_list, *settings);
}

bool LoadRuleSet(tVariableList& list) {
  loading_list = &list;
  const bool loaded = LoadSectionConfiguration("ZEL/values", "type", 2, SaveVariableSettings) &&
                      LoadSectionConfiguration("ZEL/actions", "name", 2, SaveActionSettings);
  loading_list = nullptr;
  return loaded;
}

bool Initialize_Variables() {
  // The trackers must not point into a rule set that is going away.
  ClearTrackerLinks();
  std::unique_ptr<tVariableList> list;
  const bool loaded = BuildRuleSet(list);
  VariableList = std::move(list);
  ClearTrackerLinks();
  return loaded;
}

bool Reinitialize_Variables() {
  PrintLine("N2K:  Reinitializing variables");
  // The new set settles as at start-up: conditions that take their state
  // now, or from the values handed over, queue no action (a counting action
  // would count again on every reload).
  const bool loop_running = service_loop_running;
  service_loop_running = false;
  std::unique_ptr<tVariableList> list;
  const bool loaded = BuildRuleSet(list);
  if (loaded) {
    ClearTrackerLinks();
    std::unique_ptr<tVariableList> old = std::move(VariableList);
    VariableList = std::move(list);
    if (old) {
      VariableList->ForEachVariable([&old](tBaseVariable& v) {
        if (const tBaseVariable* before = old->LookupVariable(v.name)) v.TakeOver(*before);
      });
    }
  }
  // An unreadable file leaves the rule set in force, with what it counted.
  service_loop_running = loop_running;
  return loaded;
}

void CheckValueTimersAndActions() {
  service_loop_running = true;
  if (!VariableList) return;
  VariableList->CheckAll();
  if (NMEA2000_CAN->BusLog.CheckValueLogging()) VariableList->LogValues(NMEA2000_CAN->BusLog);
  if (NMEA2000_CAN->CloudLog.CheckValueLogging()) VariableList->LogValues(NMEA2000_CAN->CloudLog);
  if (NMEA2000_BR->CloudLog.CheckValueLogging()) VariableList->LogValues(NMEA2000_BR->CloudLog);
}

bool SetUserValue(const std::string& name, double value) {
  if (!VariableList) return false;
  auto* user = dynamic_cast<tUserVariable*>(VariableList->LookupVariable(name));
  if (user == nullptr) return false;
  user->UpdateValue(value);
  return true;
}
