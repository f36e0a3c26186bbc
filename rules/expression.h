#pragma once
// Calculated values: the front end's tokenised expression ("a$b$+",
// "a$3#GE@"), read once into factors and an operator sequence, then applied
// strictly left to right on every change of an input. Not available in,
// not available out; division by zero gives not available.

#include <memory>
#include <string>
#include <vector>

#include "rules/rule_objects.h"

struct tCalcFactor {
  tBaseVariable* variable = nullptr;    // not owned
  tBaseCondition* condition = nullptr;  // not owned
  double value = 0;                     // a constant, when neither is set
};

class tCalcVariable : public tBaseVariable {
 public:
  bool SaveSettings(tXML_settings* settings) override;
  tValueStatus ResolveDependencies(const tVariableList& list) override;
  void Check() override;

  // The result for the factors' current values (N2kDoubleNA when not available).
  double Evaluate();

  bool calc_error = false;
  std::string expression;  // after resolution: the operator sequence alone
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
