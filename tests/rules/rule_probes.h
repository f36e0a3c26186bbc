#pragma once
// Test-only rule objects registered straight into a tVariableList: a variable
// and a condition computed from named inputs by a function the test gives,
// and an action that records what it was asked to do. They let the core be
// tested on any graph without the kinds of the configuration.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "rules/variable_list.h"

namespace rules_test {

// Looks names up with lookup and makes self a dependent of each; false when one is missing.
template <typename Input, typename Self>
bool ResolveInputs(const tVariableList& list, Input* (tVariableList::*lookup)(const std::string&) const,
                   const std::vector<std::string>& names, Self* self, std::vector<Input*>& inputs) {
  for (const std::string& name : names) {
    Input* input = (list.*lookup)(name);
    if (input == nullptr) return false;
    input->AddDependent(self);
    inputs.push_back(input);
  }
  return true;
}

// Not available when any input is, else the sum.
inline double SumOf(const std::vector<tBaseVariable*>& inputs) {
  double sum = 0;
  for (const tBaseVariable* v : inputs) {
    if (IsNA(v->value)) return N2kDoubleNA;
    sum += v->value;
  }
  return sum;
}

class tProbeVariable : public tBaseVariable {
 public:
  using tFn = std::function<double(const std::vector<tBaseVariable*>&)>;
  tProbeVariable(std::string probe_name, std::vector<std::string> input_names, tFn fn = SumOf)
      : input_names_(std::move(input_names)), fn_(std::move(fn)) {
    name = std::move(probe_name);
  }
  tValueStatus ResolveDependencies(const tVariableList& list) override {
    return ResolveInputs(list, &tVariableList::LookupVariable, input_names_, this, inputs) ? is_good
                                                                                           : unresolved_reference;
  }
  // A probe without inputs is a source the test sets; it starts at 0.
  void Initialize() override {
    if (input_names_.empty()) UpdateVariable(0);
  }
  void Check() override {
    ++evaluations;
    UpdateVariable(fn_(inputs));
  }

  std::vector<tBaseVariable*> inputs;
  int evaluations = 0;

 private:
  std::vector<std::string> input_names_;
  tFn fn_;
};

class tProbeCondition : public tBaseCondition {
 public:
  using tFn = std::function<tLogicState(const std::vector<tBaseVariable*>&, const std::vector<tBaseCondition*>&)>;
  // No inputs: a condition the test sets with UpdateCondition.
  explicit tProbeCondition(std::string probe_name, std::vector<std::string> variable_names = {},
                           std::vector<std::string> condition_names = {}, tFn fn = nullptr)
      : variable_names_(std::move(variable_names)), condition_names_(std::move(condition_names)), fn_(std::move(fn)) {
    name = std::move(probe_name);
  }
  tValueStatus ResolveDependencies(const tVariableList& list) override {
    return ResolveInputs(list, &tVariableList::LookupVariable, variable_names_, this, variables) &&
                   ResolveInputs(list, &tVariableList::LookupCondition, condition_names_, this, conditions)
               ? is_good
               : unresolved_reference;
  }
  void Update() override {
    ++evaluations;
    if (fn_) UpdateCondition(fn_(variables, conditions));
  }

  std::vector<tBaseVariable*> variables;
  std::vector<tBaseCondition*> conditions;
  int evaluations = 0;

 private:
  std::vector<std::string> variable_names_, condition_names_;
  tFn fn_;
};

class tRecordingAction : public tBaseAction {
 public:
  tRecordingAction(const std::string& watched, tLogicState on) {
    condition_name = watched;
    match = on;
  }
  void PerformAction() override { runs.push_back(newstate); }

  std::vector<tLogicState> runs;
};

// Registers object in list and returns it (the list owns it).
template <typename T>
T& Add(tVariableList& list, std::unique_ptr<T> object) {
  T& added = *object;
  if constexpr (std::is_base_of_v<tBaseVariable, T>) {
    list.Register_Variable(std::move(object));
  } else if constexpr (std::is_base_of_v<tBaseCondition, T>) {
    list.Register_Condition(std::move(object));
  } else {
    list.Register_Action(std::move(object));
  }
  return added;
}

}  // namespace rules_test
