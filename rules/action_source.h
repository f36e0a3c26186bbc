#pragma once
// What a load-control or Garmin action reads: a variable or, when no variable
// has the name, a condition.

#include <string>

#include "rules/rule_objects.h"

struct tActionSource {
  std::string name;
  tBaseVariable* variable = nullptr;  // not owned
  tBaseCondition* condition = nullptr;

  // False when nothing in list has the name.
  bool Resolve(const tVariableList& list);
  bool Found() const { return variable != nullptr || condition != nullptr; }
};
