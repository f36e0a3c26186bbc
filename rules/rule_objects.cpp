/*
 * Change propagation through the rule graph: a changed variable or condition pushes its dependents
 * onto one heap ordered by rank, and the heap drains lowest rank first. Each node is queued at
 * most once until it is popped. UpdateVariable and UpdateCondition are the shared change paths; a
 * condition fires its actions only while service_loop_running is set. Also here are the JSON text
 * of values and states and small setting readers.
 */
#include "rules/rule_objects.h"

#include <algorithm>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "rules/variable_list.h"

// Stays false until the first service-loop pass; until then, condition changes run no action.
bool service_loop_running = false;

namespace {

// Objects waiting to be re-evaluated, lowest rank on top. One heap for the
// process: propagation runs on the main thread only, and a change made while
// the heap drains (a formula's value feeding its condition) joins it.
class tPropagation {
 public:
  void Push(tRuleNode* node) {
    // The queued flag keeps a node reached through two inputs from being evaluated twice in one
    // drain.
    if (node->queued) return;
    node->queued = true;
    heap_.push_back(node);
    std::push_heap(heap_.begin(), heap_.end(), Later);
  }

  void Drain() {
    // A Reevaluate that changes a value calls Drain again; returning here lets the outer loop take
    // the new entries in rank order.
    if (draining_) return;  // the outer drain takes what was just pushed
    draining_ = true;
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), Later);
      tRuleNode* node = heap_.back();
      heap_.pop_back();
      // The flag is cleared before Reevaluate, so a later change can queue the node again.
      node->queued = false;
      // Half-resolved objects may lack an input: they never change anyway.
      if (node->Evaluates()) node->Reevaluate();
    }
    draining_ = false;
  }

 private:
  // Ordering by greater rank turns std's max-heap into a min-heap: with ranks 1 and 3 queued, rank
  // 1 pops first.
  static bool Later(const tRuleNode* a, const tRuleNode* b) { return a->rank > b->rank; }
  std::vector<tRuleNode*> heap_;
  bool draining_ = false;
};

tPropagation propagation;

void PushDependents(const tRuleNode& node) {
  for (tBaseVariable* v : node.dependent_variables) propagation.Push(v);
  for (tBaseCondition* c : node.dependent_conditions) propagation.Push(c);
}

}  // namespace

// A new dependent goes to the front, so the most recently added comes first; duplicates are
// ignored.
void tRuleNode::AddDependent(tBaseVariable* variable) {
  if (std::find(dependent_variables.begin(), dependent_variables.end(), variable) == dependent_variables.end())
    dependent_variables.insert(dependent_variables.begin(), variable);
}

void tRuleNode::AddDependent(tBaseCondition* condition) {
  if (std::find(dependent_conditions.begin(), dependent_conditions.end(), condition) == dependent_conditions.end())
    dependent_conditions.insert(dependent_conditions.begin(), condition);
}

// Wakes the dependents without any change of this node's own value.
void tRuleNode::NotifyDependents() {
  if (!Evaluates()) return;
  PushDependents(*this);
  propagation.Drain();
}

bool tBaseVariable::UpdateVariable(double new_value) {
  // A repeated value is ignored, so dependents only hear of real changes.
  if (new_value == value) return false;
  if (!Evaluates()) return false;
  value = new_value;
  change_not_logged = true;
  // A not-available value is marked is_NA, which Add_json shows as "U".
  variable_status = IsNA(new_value) ? is_NA : is_good;
  PushDependents(*this);
  propagation.Drain();
  return true;
}

// 0.5 gives true, 0 gives false, and not available gives unknown.
tLogicState tBaseVariable::LogicValue() const {
  if (IsNA(value)) return is_unknown;
  return value != 0 ? is_true : is_false;
}

void tBaseVariable::Add_json(nlohmann::json& json) const {
  // A value that went not available (an expired or not-available bus field)
  // is unknown, not an error.
  std::string text = "E";
  // Any other status shows "E".
  if (variable_status == is_good || variable_status == is_NA) text = IsNA(value) ? "U" : FixedText(value);
  json[name] = nlohmann::json::array({text, dformat});
}

void tBaseCondition::UpdateCondition(tLogicState new_state) {
  if (new_state == logicvalue) return;
  if (!Evaluates()) return;
  logicvalue = new_state;
  change_not_logged = true;
  condition_status = is_good;
  if (service_loop_running) {
    for (tBaseAction* action : actions) {
      // An action matching true fires on a change from false or unknown to true, not on one to
      // false; has_changed fires on every change.
      if (action->match == has_changed || action->match == new_state) action->ChangeState(new_state);
    }
  }
  PushDependents(*this);
  propagation.Drain();
}

void tBaseCondition::Add_json(nlohmann::json& json) const {
  std::string text = "E";
  // not_checked shows the current state, like good.
  if (condition_status == is_good || condition_status == not_checked) {
    if (logicvalue == is_true)
      text = "1";
    else if (logicvalue == is_false)
      text = "0";
    else
      text = "U";
  }
  json[name] = nlohmann::json::array({text, "logic"});
}

tLogicState ParseMatch(const std::string& text) {
  if (text == "true") return is_true;
  if (text == "false") return is_false;
  if (text == "change") return has_changed;
  // Any other text gives is_unknown, so such an action fires when its condition becomes unknown.
  return is_unknown;
}

void ReadOptionalNumber(tXML_settings* settings, const char* name, double& value, bool& has) {
  const std::string text = settings->Get(name, false);
  // Blank or whitespace-only text counts as absent; a non-number prints a line and also leaves has
  // false.
  has = !Trimmed(text).empty();
  if (!has || ParseFiniteNumber(text, value)) return;
  has = false;
  PrintLine("N2K:  Setting " + std::string(name) + " of " + settings->Get("key", false) + " is not a number: " + text);
}

// Always succeeds, even when required settings are missing.
bool tBaseAction::SaveSettings(tXML_settings* settings) {
  PrintLine("N2K:  Saving Base Action settings");
  key = settings->Get("key", true);
  condition_name = settings->Get("name", true);
  match = ParseMatch(settings->Get("condition", true));
  check_periodically = false;
  pending = false;
  return true;
}

bool tBaseAction::ResolveDependencies(const tVariableList& list) {
  condition = list.LookupCondition(condition_name);
  if (condition == nullptr) {
    PrintLine("N2K:  Action condition " + condition_name + " not found");
    return false;
  }
  // Front insertion makes the condition run its most recently resolved action first.
  condition->actions.insert(condition->actions.begin(), this);
  return true;
}
