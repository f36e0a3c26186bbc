#pragma once
// Conditions over variables and other conditions: a limit, a switch (a
// variable's truth), a combination of two conditions by table, a comparison
// of two values. Formulas are in expression.h, the timer's in user_values.h.

#include <string>

#include "rules/rule_objects.h"

class tLimitCondition : public tBaseCondition {
 public:
  bool SaveSettings(tXML_settings* settings) override;
  tValueStatus ResolveDependencies(const tVariableList& list) override;
  void Update() override;

  std::string source_name;
  tBaseVariable* source = nullptr;  // not owned
  bool negate = false;
  double maxvalue = 0;
  bool has_max = false;
  double minvalue = 0;
  bool has_min = false;
};

// True while its variable is non-zero; made with every binary bus value.
class tSwitchCondition : public tBaseCondition {
 public:
  explicit tSwitchCondition(tBaseVariable* variable);
  void Update() override;

  tBaseVariable* source;  // not owned
};

using tCombineTable = tLogicState[3][3];  // [first][second], each false, true, unknown
extern const tCombineTable AND_lookup, OR_lookup, XOR_lookup, ANDNOT_lookup, ORNOT_lookup;
// The table of an "operation" word, or nullptr.
const tCombineTable* FindCombineTable(const std::string& operation);

class tCombineCondition : public tBaseCondition {
 public:
  bool SaveSettings(tXML_settings* settings) override;
  tValueStatus ResolveDependencies(const tVariableList& list) override;
  void Update() override;

  std::string source1_name, source2_name;
  tBaseCondition* source1 = nullptr;  // not owned
  tBaseCondition* source2 = nullptr;
  const tCombineTable* lookup = nullptr;
};

class tCompareCondition : public tBaseCondition {
 public:
  bool SaveSettings(tXML_settings* settings) override;
  tValueStatus ResolveDependencies(const tVariableList& list) override;
  void Update() override;

  std::string source1_name, source2_name;
  tBaseVariable* source1 = nullptr;  // not owned
  tBaseVariable* source2 = nullptr;
  double percent = 0;
  double delta = 0;
  bool equal = false;
};
