/*
 * Binds a name to a variable, else to a condition, and clears whichever did not match.
 */
#include "rules/action_source.h"

#include "rules/variable_list.h"

bool tActionSource::Resolve(const tVariableList& list) {
  variable = list.LookupVariable(name);
  condition = variable == nullptr ? list.LookupCondition(name) : nullptr;
  return Found();
}
