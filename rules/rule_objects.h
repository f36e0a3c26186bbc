#pragma once
// The three kinds of rule object and how a change travels between them.
//
// Variables and conditions are nodes of one graph: an edge runs from an
// input to each object that reads it (its dependents). When the rules are
// resolved the graph is checked for loops (the objects on a loop are marked
// circular_reference and never evaluate) and every other node gets a rank,
// one above its highest input. A change re-evaluates the changed object's
// dependents lowest rank first, so every object is evaluated once per change
// and only after all of its inputs have settled: D = B - C with B = C = A
// never shows B's new value against C's old one, and no alert is queued on
// such a passing glitch. Nothing recurses: the pending objects wait in one
// heap, which grows only while the rules are loaded.
//
// Actions watch one condition; a change of that condition to the action's
// state (or any change, for has_changed) queues the action, and the service
// loop's periodic pass performs it. Before the loop runs nothing is queued.
//
// Main (service-loop) thread only.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rules/rule_types.h"

class tXML_settings;
class tBaseVariable;
class tBaseCondition;
class tBaseAction;
class tVariableList;

// Set by the first periodic pass; until then condition changes queue nothing.
extern bool service_loop_running;

// What variables and conditions share: a name, the change flags and the
// dependents re-evaluated when this object changes.
class tRuleNode {
 public:
  virtual ~tRuleNode() = default;
  tRuleNode(const tRuleNode&) = delete;
  tRuleNode& operator=(const tRuleNode&) = delete;

  void AddDependent(tBaseVariable* variable);
  void AddDependent(tBaseCondition* condition);
  // Re-evaluates every dependent (and theirs), lowest rank first, before returning.
  void NotifyDependents();

  virtual tValueStatus Status() const = 0;
  // Called when the rules are resolved and this object sits on a loop.
  virtual void MarkCircular() = 0;
  // Objects on a loop or with names that did not resolve never change.
  bool Evaluates() const { return Status() != circular_reference && Status() != unresolved_reference; }
  // Re-evaluation after an input changed: Check() of a variable, Update() of a condition.
  virtual void Reevaluate() = 0;
  virtual void Add_json(nlohmann::json& json) const = 0;

  std::string name;
  bool check_periodically = false;
  bool change_not_logged = false;
  std::vector<tBaseVariable*> dependent_variables;    // not owned
  std::vector<tBaseCondition*> dependent_conditions;  // not owned

  // Propagation bookkeeping, set when the rules are resolved.
  int rank = 0;
  bool queued = false;

 protected:
  tRuleNode() = default;
};

class tBaseVariable : public tRuleNode {
 public:
  // Fills the object from its settings; false (nothing registered) when incomplete.
  virtual bool SaveSettings(tXML_settings* /*settings*/) { return false; }
  // Called once this object is registered: objects that come with a
  // companion (a bus switch's condition, a timer's condition) register it.
  virtual void RegisterCompanions(tVariableList& /*list*/) {}
  // Looks the inputs up in list and joins their dependents.
  virtual tValueStatus ResolveDependencies(const tVariableList& /*list*/) { return is_good; }
  virtual void Initialize() {}
  virtual void Check() {}
  // [text, dformat]: the value as "%f" when good, "U" when not available,
  // "E" for an unresolved or circular reference.
  void Add_json(nlohmann::json& json) const override;

  // False when value already holds new_value; otherwise stores it and
  // re-evaluates the dependents.
  bool UpdateVariable(double new_value);
  // A reload: the same-named variable of the old rule set hands over what it
  // counted (UpdateVariable with its value; timers and bus values take more).
  virtual void TakeOver(const tBaseVariable& old) { UpdateVariable(old.value); }
  tLogicState LogicValue() const;
  // Good and available.
  bool HasValue() const { return variable_status == is_good && !IsNA(value); }

  tValueStatus Status() const override { return variable_status; }
  void MarkCircular() override { variable_status = circular_reference; }
  void Reevaluate() override { Check(); }

  std::string dformat;
  tValueStatus variable_status = not_checked;
  double value = N2kDoubleNA;
};

class tBaseCondition : public tRuleNode {
 public:
  virtual bool SaveSettings(tXML_settings* /*settings*/) { return false; }
  // As for variables: a formula registers its calculated value here.
  virtual void RegisterCompanions(tVariableList& /*list*/) {}
  // Looks the inputs up in list and joins their dependents.
  virtual tValueStatus ResolveDependencies(const tVariableList& /*list*/) { return is_good; }
  virtual void Update() {}
  // Periodic re-evaluation; only conditions that set check_periodically get it.
  virtual void Check() {}
  // [text, "logic"]: "1"/"0" when good and known, "U" when unknown, "E" for an error status.
  void Add_json(nlohmann::json& json) const override;

  // Stores new_state, queues the watching actions (once the loop runs) and
  // re-evaluates the dependents; nothing when the state is unchanged.
  void UpdateCondition(tLogicState new_state);
  // logicvalue when good, else is_unknown.
  tLogicState State() const { return condition_status == is_good ? logicvalue : is_unknown; }

  tValueStatus Status() const override { return condition_status; }
  void MarkCircular() override {
    condition_status = circular_reference;
    logicvalue = is_unknown;
  }
  void Reevaluate() override { Update(); }

  tValueStatus condition_status = not_checked;
  tLogicState logicvalue = is_unknown;
  std::vector<tBaseAction*> actions;  // not owned; newest first
};

class tBaseAction {
 public:
  virtual ~tBaseAction() = default;
  tBaseAction(const tBaseAction&) = delete;
  tBaseAction& operator=(const tBaseAction&) = delete;

  // The base part: "key", "name" (the condition), "condition" (the state). Kinds call it first.
  virtual bool SaveSettings(tXML_settings* settings);
  // Finds the condition and joins its watchers; false (after "N2K:  Action
  // condition <name> not found") when there is none. Kinds find their own
  // targets first and call this only when those were found.
  virtual bool ResolveDependencies(const tVariableList& list);
  void ChangeState(tLogicState new_state) {
    newstate = new_state;
    pending = true;
  }
  virtual void PerformAction() {}
  virtual void Check() {}

  std::string key;
  bool check_periodically = false;
  std::string condition_name;
  tBaseCondition* condition = nullptr;  // not owned
  tLogicState match = is_unknown;
  bool pending = false;
  tLogicState newstate = is_unknown;

 protected:
  tBaseAction() = default;
};

// "true" -> is_true, "false" -> is_false, "change" -> has_changed, else is_unknown.
tLogicState ParseMatch(const std::string& text);

// An optional number setting ("initial", "max", ...): empty text leaves it
// unset; text that is no finite number is reported and left unset.
void ReadOptionalNumber(tXML_settings* settings, const char* name, double& value, bool& has);
