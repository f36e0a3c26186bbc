/*
 * Implements the values the user's rules hold: memories and counters that store a clamped number,
 * and timers that count steady-clock time in whole seconds. Every write passes through Clamp and
 * then UpdateVariable, so the limits and the dependents' re-evaluation apply on each path. A timer
 * registers a companion condition as its dependent, so each change of its value runs the
 * condition's Update, which turns true once a set maximum is reached. A timer mirrors is_running
 * into check_periodically, so the periodic pass calls its Check only while it runs.
 */
#include "rules/user_values.h"

#include <algorithm>
#include <chrono>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "rules/variable_list.h"

namespace {

// A count of seconds a timer can hold: none below 0, none past what its
// whole-second value (an int) can show.
std::chrono::steady_clock::duration Seconds(double seconds) {
  // Out-of-range counts are held to the limits: -5 gives a zero duration, and 2e9 gives 1e9
  // seconds.
  constexpr double most = 1e9;  // about 31 years
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(std::clamp(seconds, 0.0, most)));
}

}  // namespace

bool tUserVariable::SaveSettings(tXML_settings* settings) {
  name = settings->Get("key", false);
  dformat = settings->Get("dformat", false);
  // A missing limit leaves its has_ flag false, so Clamp leaves that side open.
  ReadOptionalNumber(settings, "initial", initial_value, has_initial_value);
  ReadOptionalNumber(settings, "max", maxvalue, has_max);
  ReadOptionalNumber(settings, "min", minvalue, has_min);
  return true;
}

double tUserVariable::Clamp(double new_value) const {
  if (IsNA(new_value)) return new_value;
  // The maximum is applied before the minimum, so with max 10 and min 20 a value of 15 becomes 10
  // and then 20.
  if (has_max && new_value > maxvalue) new_value = maxvalue;
  if (has_min && new_value < minvalue) new_value = minvalue;
  return new_value;
}

// Without "initial" the start is 0, still clamped: a min of 5 starts the value at 5.
void tUserVariable::Initialize() { UpdateVariable(Clamp(has_initial_value ? initial_value : 0)); }

void tUserVariable::UpdateValue(double new_value) { UpdateVariable(Clamp(new_value)); }

bool tMemVariable::SaveSettings(tXML_settings* settings) {
  if (tUserVariable::SaveSettings(settings) && settings->OK() && !name.empty()) return true;
  PrintLine("N2K: Unable to register memory variable " + name);
  return false;
}

bool tCounterVariable::SaveSettings(tXML_settings* settings) {
  if (tUserVariable::SaveSettings(settings) && settings->OK() && !name.empty()) return true;
  PrintLine("N2K:  Unable to add counter variable named " + name);
  return false;
}

bool tTimerVariable::SaveSettings(tXML_settings* settings) {
  const bool user = tUserVariable::SaveSettings(settings);
  // Only the exact text "true" sets these flags. They are read even when the base settings failed,
  // but only a complete item with a key is registered.
  start_running = settings->Get("run", false) == "true";
  reset_when_expired = settings->Get("reset", false) == "true";
  if (user && settings->OK() && !name.empty()) return true;
  PrintLine("N2K:  Unable to add timer variable named " + name);
  return false;
}

void tTimerVariable::RegisterCompanions(tVariableList& list) {
  // The condition takes this timer's name. Adding it as a dependent before it is registered means
  // every change of the timer's value re-evaluates it.
  auto condition = std::make_unique<tTimerCondition>(this);
  timer_condition = condition.get();
  AddDependent(timer_condition);
  list.Register_Condition(std::move(condition));
}

void tTimerVariable::Initialize() {
  // Stopping first makes the UpdateVariable(0) below report a stopped zero count. A timer that
  // does not start running stays at 0 until Start.
  is_running = false;
  counted = {};
  UpdateVariable(0);
  if (start_running) timer_start_time = zel::SteadyNow();
  is_running = check_periodically = start_running;
}

int tTimerVariable::TotalSeconds() const {
  // duration_cast truncates toward zero. With 90.4 s counted and 10.7 s in this run, the total is
  // 101.1 s and the result is 101.
  const auto total = is_running ? counted + (zel::SteadyNow() - timer_start_time) : counted;
  return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(total).count());
}

void tTimerVariable::Check() {
  if (!is_running) return;
  double total = TotalSeconds();
  // With max 60, a running total of 61 stores 60 and stops the timer. Counted becomes exactly 60
  // s, so a later Start counts on from there.
  if (has_max && total >= maxvalue) {
    total = maxvalue;
    // Stopped at the maximum: what was counted stays counted.
    counted = Seconds(maxvalue);
    is_running = check_periodically = false;
  }
  UpdateVariable(total);
  // The dependents see the maximum first (the timer condition turns true) before the reset. Once
  // that condition has set value to 0, the UpdateVariable(0) inside Initialize finds nothing to
  // change.
  if (reset_when_expired && has_max && total >= maxvalue) Initialize();
}

void tTimerVariable::Start() {
  // The value is not updated here; it follows at the next periodic Check.
  if (is_running) return;
  timer_start_time = zel::SteadyNow();
  is_running = check_periodically = true;
}

void tTimerVariable::Stop() {
  if (!is_running) return;
  // The elapsed run is added unrounded. After stopping, TotalSeconds is just counted, in whole
  // seconds.
  counted += zel::SteadyNow() - timer_start_time;
  is_running = check_periodically = false;
  UpdateVariable(TotalSeconds());
}

void tTimerVariable::ResetCount() { SetCount({}); }

void tTimerVariable::UpdateValue(double new_value) {
  new_value = Clamp(new_value);
  // With max 3600, a request of 5000 sets 3600 seconds counted.
  if (!IsNA(new_value)) SetCount(Seconds(new_value));
}

void tTimerVariable::SetCount(std::chrono::steady_clock::duration count) {
  counted = count;
  // A running timer counts on from now. For a stopped timer the start time is ignored until Start
  // sets it again.
  timer_start_time = zel::SteadyNow();
  UpdateVariable(TotalSeconds());
}

void tTimerVariable::TakeOver(const tBaseVariable& old) {
  const auto* timer = dynamic_cast<const tTimerVariable*>(&old);
  // If the old variable was another kind, only its value is taken over.
  if (timer == nullptr) return tBaseVariable::TakeOver(old);
  counted = timer->counted;
  timer_start_time = timer->timer_start_time;
  // Keeping the old start time lets a running timer go on counting with no gap.
  is_running = check_periodically = timer->is_running;
  UpdateVariable(TotalSeconds());
}

void tTimerVariable::Add_json(nlohmann::json& json) const {
  tBaseVariable::Add_json(json);
  // This is the third element, after the text and dformat pushed by the base.
  json[name].push_back(is_running ? "running" : "stopped");
}

tTimerCondition::tTimerCondition(tTimerVariable* timer) : source(timer) { name = timer->name; }

void tTimerCondition::Add_json(nlohmann::json& /*json*/) const {}

void tTimerCondition::Update() {
  // A not-available count makes the condition unknown.
  if (IsNA(source->value)) return UpdateCondition(is_unknown);
  if (!source->has_max) return UpdateCondition(source->LogicValue());
  if (source->value >= source->maxvalue) {
    // Expired: a resetting timer starts from 0 again, without a second round of changes.
    if (source->reset_when_expired) source->value = 0;
    return UpdateCondition(is_true);
  }
  // A count below the maximum is false.
  UpdateCondition(is_false);
}
