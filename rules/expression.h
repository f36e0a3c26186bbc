#pragma once
// Calculated values: the front end's tokenised expression ("a$b$+",
// "a$3#GE@"), read once into factors and an operator sequence, then applied
// strictly left to right on every change of an input. Not available in,
// not available out; division by zero gives not available. An expression
// the reader cannot take whole leaves the value unresolved (never changes).

#include <memory>
#include <string>
#include <vector>

#include "rules/rule_objects.h"

struct tCalcFactor {
  tBaseVariable* variable = nullptr;    // not owned
  tBaseCondition* condition = nullptr;  // not owned
  double value = 0;                     // a constant, when neither is set
  bool percent = false;                 // a variable shown as "percent": taken as a fraction
};

class tCalcVariable : public tBaseVariable {
 public:
  bool SaveSettings(tXML_settings* settings) override;
  // Reads the expression into factors and operators and joins the inputs' dependents.
  tValueStatus ResolveDependencies(const tVariableList& list) override;
  // Once, so an expression of constants has its value.
  void Initialize() override { Check(); }
  void Check() override;
  // The value follows the inputs, not the old rule set.
  void TakeOver(const tBaseVariable& /*old*/) override {}

  // The result for the factors' current values (N2kDoubleNA when not
  // available); sets calc_error for an operator without a factor. Allocates nothing.
  double Evaluate();

  bool calc_error = false;
  bool percent_result = false;  // own dformat "percent": the result is shown times 100
  std::string expression;       // after resolution: the operator sequence alone
  std::vector<tCalcFactor> factors;
};

// A condition that is the truth of its own calculated value.
class tCalcCondition : public tBaseCondition {
 public:
  tCalcCondition();
  bool SaveSettings(tXML_settings* settings) override;
  // Registers the calculated value as a variable of the same name.
  void RegisterCompanions(tVariableList& list) override;
  tValueStatus ResolveDependencies(const tVariableList& list) override;
  void Update() override;

  tCalcVariable* calculated_condition_value;  // owned by the list once registered

 private:
  std::unique_ptr<tCalcVariable> pending_value_;  // until registered
};
