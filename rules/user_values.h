#pragma once
// Values the user's rules keep: memories, counters and timers. Actions and
// the SETVAR command change them; their limits hold on every write.

#include <chrono>
#include <cstdint>

#include "core/clock.h"
#include "rules/rule_objects.h"

class tUserVariable : public tBaseVariable {
 public:
  // "key", "dformat", "initial", "max", "min"; an empty limit is not set. Always complete.
  bool SaveSettings(tXML_settings* settings) override;
  // Starts from "initial" (or 0), clamped.
  void Initialize() override;
  // Clamped (not-available stays not available), then UpdateVariable.
  virtual void UpdateValue(double new_value);
  // new_value held to the maximum, then to the minimum; N2kDoubleNA passes.
  double Clamp(double new_value) const;

  double initial_value = 0;
  bool has_initial_value = false;
  double maxvalue = 0;
  bool has_max = false;
  double minvalue = 0;
  bool has_min = false;
};

class tMemVariable : public tUserVariable {
 public:
  bool SaveSettings(tXML_settings* settings) override;
};

class tCounterVariable : public tUserVariable {
 public:
  bool SaveSettings(tXML_settings* settings) override;
};

class tTimerCondition;

// Counts whole seconds while running; with a maximum it stops there (or
// starts again from 0 with "reset"). Stopping keeps what was counted.
class tTimerVariable : public tUserVariable {
 public:
  bool SaveSettings(tXML_settings* settings) override;
  // Registers its timer condition (same name).
  void RegisterCompanions(tVariableList& list) override;
  void Initialize() override;
  void Check() override;
  // Counts on from what the old timer counted, running if it ran.
  void TakeOver(const tBaseVariable& old) override;
  // SETVAR: the count becomes the number of seconds, held to the limits; a
  // running timer counts on from there. Not available changes nothing.
  void UpdateValue(double new_value) override;
  // [seconds, dformat, "running"/"stopped"]
  void Add_json(nlohmann::json& json) const override;

  // The timer control action's verbs.
  void Start();              // from what was counted; a running timer keeps its start time
  void Stop();               // keeps what was counted, to the fraction of a second
  void ResetCount();         // 0 counted; a running timer counts on from now
  int TotalSeconds() const;  // counted before this run plus this run so far, whole seconds

  // The count, from now; the value follows.
  void SetCount(std::chrono::steady_clock::duration count);

  zel::SteadyTime timer_start_time{};
  // Counted before the current run, not rounded: a timer stopped and started
  // often (engine hours) loses nothing.
  std::chrono::steady_clock::duration counted{};
  bool is_running = false;
  bool start_running = false;
  bool reset_when_expired = false;
  tTimerCondition* timer_condition = nullptr;  // not owned
};

class tTimerCondition : public tBaseCondition {
 public:
  explicit tTimerCondition(tTimerVariable* timer);
  void Update() override;
  // Nothing: the timer's own member, under the same name, tells its state.
  void Add_json(nlohmann::json& json) const override;

  tTimerVariable* source;  // not owned
};
