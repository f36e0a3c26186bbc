#pragma once
// The registry of one loaded rule set: it owns every variable, condition and
// action, finds them by name, resolves the names into links, ranks the graph
// (see rule_objects.h) and walks the objects for the periodic pass, the
// value logs and the VARS report.
//
// Walks visit the most recently registered object first, and a name finds
// the most recently registered object of that name.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "rules/rule_objects.h"

class tPGNVariable;
class tMessageLogger;

class tVariableList {
 public:
  tVariableList() = default;
  ~tVariableList();
  tVariableList(const tVariableList&) = delete;
  tVariableList& operator=(const tVariableList&) = delete;

  // Take ownership; each prints its "Registering ..." line.
  void Register_Variable(std::unique_ptr<tBaseVariable> variable);
  void Register_Condition(std::unique_ptr<tBaseCondition> condition);
  void Register_Action(std::unique_ptr<tBaseAction> action);
  // A bus value is registered as a variable first; this lists it again for the trackers.
  void Register_PGNVariable(tPGNVariable* variable);

  tBaseVariable* LookupVariable(const std::string& name) const;
  tBaseCondition* LookupCondition(const std::string& name) const;

  // After loading: resolve every variable, condition and action, mark the
  // objects on loops, rank the rest, initialise the variables and let every
  // variable's dependents evaluate once.
  void ResolveAndInitialize();

  // The periodic pass: timers, conditions with periodic checks, bus values
  // that went silent, then the actions (their checks and what is pending).
  void CheckAll();

  void GetValues(nlohmann::json& json) const;
  // Every variable, then every condition, into the logger's value line, then the line out.
  void LogValues(tMessageLogger& logger) const;

  // Registration order reversed, as every walk wants it.
  template <typename Fn>
  void ForEachVariable(Fn&& fn) const {
    for (auto it = all_variables.rbegin(); it != all_variables.rend(); ++it) fn(**it);
  }
  template <typename Fn>
  void ForEachCondition(Fn&& fn) const {
    for (auto it = all_conditions.rbegin(); it != all_conditions.rend(); ++it) fn(**it);
  }
  template <typename Fn>
  void ForEachAction(Fn&& fn) const {
    for (auto it = all_actions.rbegin(); it != all_actions.rend(); ++it) fn(**it);
  }
  template <typename Fn>
  void ForEachPGNVariable(Fn&& fn) const {
    for (auto it = all_pgn_variables.rbegin(); it != all_pgn_variables.rend(); ++it) fn(**it);
  }

  size_t VariableCount() const { return all_variables.size(); }
  size_t ConditionCount() const { return all_conditions.size(); }
  size_t ActionCount() const { return all_actions.size(); }

 private:
  void RankGraph();

  // Stored in registration order; walked backwards.
  std::vector<std::unique_ptr<tBaseVariable>> all_variables;
  std::vector<std::unique_ptr<tBaseCondition>> all_conditions;
  std::vector<std::unique_ptr<tBaseAction>> all_actions;
  std::vector<tPGNVariable*> all_pgn_variables;  // owned through all_variables
  std::unordered_map<std::string, tBaseVariable*> variables_by_name;
  std::unordered_map<std::string, tBaseCondition*> conditions_by_name;
};

// The rule set in force; null before start-up loads one.
extern std::unique_ptr<tVariableList> VariableList;
