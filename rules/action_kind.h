#pragma once
// The base of the configured action kinds: a condition that became unknown
// tells nothing to act on, so no kind acts on that change.

#include "rules/rule_objects.h"

class tActionKind : public tBaseAction {
 public:
  void PerformAction() final {
    if (newstate != is_unknown) Perform();
  }

 protected:
  // The kind's own action, for a change to true or false.
  virtual void Perform() = 0;
};
