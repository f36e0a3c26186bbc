#pragma once
// Actions on the user's own values: "memory" stores a user value or a number
// into a user value, "counter" counts one up or down or resets it, "timer"
// starts, stops and resets a timer. Every write holds the target to its limits.

#include <string>

#include "rules/action_kind.h"

class tUserVariable;
class tTimerVariable;

class tMemoryAction : public tActionKind {
 public:
  // "source" (a user value's name or a number), "target" (a user value's name).
  bool SaveSettings(tXML_settings* settings) override;
  bool ResolveDependencies(const tVariableList& list) override;
  // The source's value (not available unless it has one), or the number.
  void Perform() override;

  std::string sourcename;
  std::string targetname;
  tUserVariable* source = nullptr;  // not owned; null with a number
  tUserVariable* target = nullptr;  // not owned
  double constant_value = 0;
};

class tCounterAction : public tActionKind {
 public:
  // "counter"; "subtype" "incr", "decr", anything else resets.
  bool SaveSettings(tXML_settings* settings) override;
  bool ResolveDependencies(const tVariableList& list) override;
  // A counter that is not available stays so when counted: only a reset gives it a number.
  void Perform() override;

  std::string countername;
  tUserVariable* counter = nullptr;  // not owned
  int change = 0;                    // +1, -1, 0 resets
};

class tTimerControlAction : public tActionKind {
 public:
  // "timer"; "subtype" "run", "resetrun", "resetstop", anything else stops.
  bool SaveSettings(tXML_settings* settings) override;
  bool ResolveDependencies(const tVariableList& list) override;
  void Perform() override;

  std::string timername;
  tTimerVariable* timer = nullptr;  // not owned
  bool run = false;
  bool reset = false;
};
