/*
 * Memory, counter and timer actions share one pattern. SaveSettings reads names,
 * ResolveDependencies turns them into borrowed pointers into the variable list, and Perform writes
 * through those pointers. Each Perform returns without effect when its target was not resolved, so
 * a failed resolution leaves the action inert.
 */
#include "rules/action_user_values.h"

#include <cmath>
#include <cstdlib>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "rules/user_values.h"
#include "rules/variable_list.h"

namespace {

tUserVariable* FindUserValue(const tVariableList& list, const std::string& name) {
  // The cast gives null for a name that belongs to a variable of another kind, so such a name
  // counts as not found.
  return dynamic_cast<tUserVariable*>(list.LookupVariable(name));
}

// The whole text as a finite number.
bool ReadNumber(const std::string& text, double& value) {
  const std::string number(Trimmed(text));
  char* end = nullptr;
  value = std::strtod(number.c_str(), &end);
  // Trailing text fails: "12abc" leaves end short of the terminator. "inf" and "nan" parse but are
  // rejected as not finite.
  return !number.empty() && end == number.c_str() + number.size() && std::isfinite(value);
}

// A target that is missing leaves the action unresolved, with its line.
bool Found(const void* target, const char* what, const std::string& name) {
  if (target == nullptr) PrintLine(std::string("N2K:  ") + what + " " + name + " not found");
  return target != nullptr;
}

}  // namespace

bool tMemoryAction::SaveSettings(tXML_settings* settings) {
  tBaseAction::SaveSettings(settings);
  sourcename = settings->Get("source", true);
  targetname = settings->Get("target", true);
  if (settings->OK()) return true;
  PrintLine("N2K:  Unable to register memory control action");
  return false;
}

bool tMemoryAction::ResolveDependencies(const tVariableList& list) {
  source = FindUserValue(list, sourcename);
  // A user value's name wins over a number. Only when no user value has the name is the text read
  // as a constant; for example, "5" stores 5 if no value is named "5".
  if (source == nullptr && !ReadNumber(sourcename, constant_value)) {
    PrintLine("N2K:  Memory action source " + sourcename + " is neither a user value nor a number");
    return false;
  }
  target = FindUserValue(list, targetname);
  if (!Found(target, "Memory action target", targetname)) return false;
  return tBaseAction::ResolveDependencies(list);
}

void tMemoryAction::Perform() {
  if (target == nullptr) return;
  if (source == nullptr) return target->UpdateValue(constant_value);
  // A source without a value writes not available rather than its last number.
  target->UpdateValue(source->HasValue() ? source->value : N2kDoubleNA);
}

bool tCounterAction::SaveSettings(tXML_settings* settings) {
  tBaseAction::SaveSettings(settings);
  countername = settings->Get("counter", true);
  const std::string subtype = settings->Get("subtype", false);
  // Any other subtype, empty included, gives 0, which resets the counter.
  change = subtype == "incr" ? 1 : subtype == "decr" ? -1 : 0;
  if (settings->OK()) return true;
  PrintLine("N2K:  Unable to register counter control action");
  return false;
}

bool tCounterAction::ResolveDependencies(const tVariableList& list) {
  counter = FindUserValue(list, countername);
  if (!Found(counter, "Counter action counter", countername)) return false;
  return tBaseAction::ResolveDependencies(list);
}

void tCounterAction::Perform() {
  if (counter == nullptr) return;
  // A reset writes 0 even to a counter that is not available.
  if (change == 0) return counter->UpdateValue(0);
  if (IsNA(counter->value)) return;
  counter->UpdateValue(counter->value + change);
}

bool tTimerControlAction::SaveSettings(tXML_settings* settings) {
  tBaseAction::SaveSettings(settings);
  timername = settings->Get("timer", true);
  const std::string subtype = settings->Get("subtype", false);
  // "resetrun" sets both flags and "resetstop" only reset. "stop" or anything else sets neither,
  // so the timer stops without a reset.
  run = subtype == "run" || subtype == "resetrun";
  reset = subtype == "resetrun" || subtype == "resetstop";
  if (settings->OK()) return true;
  PrintLine("N2K:  Unable to register timer control action");
  return false;
}

bool tTimerControlAction::ResolveDependencies(const tVariableList& list) {
  timer = dynamic_cast<tTimerVariable*>(list.LookupVariable(timername));
  if (!Found(timer, "Timer action timer", timername)) return false;
  return tBaseAction::ResolveDependencies(list);
}

void tTimerControlAction::Perform() {
  if (timer == nullptr) return;
  // The reset runs before the start or stop, so "resetrun" resets and then starts.
  if (reset) timer->ResetCount();
  if (run) {
    timer->Start();
  } else {
    timer->Stop();
  }
}
