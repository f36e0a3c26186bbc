/*
 * Limit, switch, combine and compare conditions, each turning its inputs into true, false or
 * unknown. SaveSettings reads the names and numbers of one configuration item. ResolveDependencies
 * then looks those names up in the list and adds the condition to each input's dependents, so
 * propagation reaches Update when an input changes. Update passes the new state to
 * UpdateCondition, which ignores a repeated state.
 */
#include "rules/conditions.h"

#include <string_view>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "rules/variable_list.h"

namespace {

// One-letter names keep the five 3×3 tables below aligned.
constexpr tLogicState F = is_false, T = is_true, U = is_unknown;

// An input looked up by name ("Variable" or "Condition" kind): joins its
// dependents, or prints the miss.
template <typename T>
T* Input(T* found, const char* kind, const std::string& name, tBaseCondition* dependent) {
  // A miss registers the dependent nowhere, and the caller reports unresolved_reference.
  if (found == nullptr) {
    PrintLine("N2K:  " + std::string(kind) + " named " + name + " not found");
    return nullptr;
  }
  // AddDependent ignores duplicates, so a combine that names the same condition twice is listed
  // once.
  found->AddDependent(dependent);
  return found;
}

// "key", "name1" and "name2" of a condition over two inputs.
void ReadTwoInputs(tXML_settings* settings, std::string& name, std::string& first, std::string& second) {
  name = settings->Get("key", true);
  first = settings->Get("name1", true);
  second = settings->Get("name2", true);
}

// True when every required setting was there; else the kind's failure line.
bool Complete(tXML_settings* settings, const std::string& name, const std::string& kind) {
  // An empty key fails even when every required setting was read, and the message then shows an
  // empty name.
  if (settings->OK() && !name.empty()) return true;
  PrintLine("N2K:  Unable to add " + kind + " condition named " + name);
  return false;
}

struct tCombineWord {
  std::string_view word;
  const tCombineTable* table;
};
// Words match exactly and case-sensitively, so "AND" finds no table.
constexpr tCombineWord combine_words[] = {{"and", &AND_lookup},
                                          {"or", &OR_lookup},
                                          {"xor", &XOR_lookup},
                                          {"andnot", &ANDNOT_lookup},
                                          {"ornot", &ORNOT_lookup}};

}  // namespace

// Rows: the first input false, true, unknown; columns the second's.
const tCombineTable AND_lookup = {{F, F, U}, {F, T, U}, {U, U, U}};
// OR lets true win over unknown (true or unknown is true), while AND and XOR give unknown whenever
// either input is unknown.
const tCombineTable OR_lookup = {{F, T, U}, {T, T, T}, {U, T, U}};
const tCombineTable XOR_lookup = {{F, T, U}, {T, F, U}, {U, U, U}};
const tCombineTable ANDNOT_lookup = {{T, F, U}, {F, F, U}, {U, U, U}};
const tCombineTable ORNOT_lookup = {{T, T, U}, {T, F, F}, {U, T, U}};

// A linear scan of five entries. nullptr lets SaveSettings reject the item before checking the
// rest.
const tCombineTable* FindCombineTable(const std::string& operation) {
  for (const tCombineWord& w : combine_words) {
    if (w.word == operation) return w.table;
  }
  return nullptr;
}

bool tLimitCondition::SaveSettings(tXML_settings* settings) {
  name = settings->Get("key", true);
  source_name = settings->Get("sourcename", true);
  // "negate" and an "outside" limit each turn the test round once.
  negate = (settings->Get("negate", false) == "true") != (settings->Get("limit_type", false) == "outside");
  // Blank or non-numeric text leaves has_max false, so that side of the range is open; with
  // neither limit, every available value is inside.
  ReadOptionalNumber(settings, "max", maxvalue, has_max);
  ReadOptionalNumber(settings, "min", minvalue, has_min);
  if (settings->OK() && !name.empty()) return true;
  PrintLine("N2K:  Unable to add limit condition entry for " + name + " named " + source_name);
  return false;
}

// Without its variable the condition never becomes good.
tValueStatus tLimitCondition::ResolveDependencies(const tVariableList& list) {
  source = Input(list.LookupVariable(source_name), "Variable", source_name, this);
  return source != nullptr ? is_good : unresolved_reference;
}

void tLimitCondition::Update() {
  // A source without a value gives unknown, whatever the limits.
  if (!source->HasValue()) return UpdateCondition(is_unknown);
  const double v = source->value;
  // Both limits are inclusive. With min 10 and max 20, a value of 20 is inside and 25 is outside;
  // with negate set, 25 gives true.
  const bool inside = (!has_min || v >= minvalue) && (!has_max || v <= maxvalue);
  UpdateCondition(inside != negate ? is_true : is_false);
}

// The condition takes its variable's name, so both share one name in the list.
tSwitchCondition::tSwitchCondition(tBaseVariable* variable) : source(variable) { name = variable->name; }

// LogicValue maps not available to unknown and any non-zero value to true.
void tSwitchCondition::Update() { UpdateCondition(source->LogicValue()); }

bool tCombineCondition::SaveSettings(tXML_settings* settings) {
  // The operation is checked first, so an unknown word prints "Invalid switch logic" and not the
  // generic failure.
  ReadTwoInputs(settings, name, source1_name, source2_name);
  const std::string operation = settings->Get("operation", false);
  lookup = FindCombineTable(operation);
  if (lookup == nullptr) {
    PrintLine("N2K:  Invalid switch logic " + operation);
    return false;
  }
  return Complete(settings, name, "combine");
}

tValueStatus tCombineCondition::ResolveDependencies(const tVariableList& list) {
  // Both lookups run even when the first misses, so each missing name is printed.
  source1 = Input(list.LookupCondition(source1_name), "Condition", source1_name, this);
  source2 = Input(list.LookupCondition(source2_name), "Condition", source2_name, this);
  return source1 != nullptr && source2 != nullptr ? is_good : unresolved_reference;
}

// With OR_lookup, a first input true and a second unknown selects row true, column unknown, and
// gives true.
void tCombineCondition::Update() { UpdateCondition((*lookup)[source1->State()][source2->State()]); }

bool tCompareCondition::SaveSettings(tXML_settings* settings) {
  ReadTwoInputs(settings, name, source1_name, source2_name);
  bool has = false;
  ReadOptionalNumber(settings, "percent", percent, has);
  // An absent percent or delta counts as 0, so the test becomes a plain strict "greater than".
  if (!has) percent = 0;
  ReadOptionalNumber(settings, "delta", delta, has);
  if (!has) delta = 0;
  // Any operation other than "equal" means "greater".
  equal = settings->Get("operation", false) == "equal";
  return Complete(settings, name, "compare");
}

tValueStatus tCompareCondition::ResolveDependencies(const tVariableList& list) {
  source1 = Input(list.LookupVariable(source1_name), "Variable", source1_name, this);
  source2 = Input(list.LookupVariable(source2_name), "Variable", source2_name, this);
  return source1 != nullptr && source2 != nullptr ? is_good : unresolved_reference;
}

// The first value must exceed the second by its margin: "percent" of the
// second value plus "delta" (first > s + s * percent / 100 + delta).
void tCompareCondition::Update() {
  if (!source1->HasValue() || !source2->HasValue()) return UpdateCondition(is_unknown);
  const double first = source1->value;
  const double s = source2->value;
  // With s = 100, percent 10 and delta 2, first must exceed 112, and 112 itself gives false.
  // "equal" ignores both margins and compares exactly.
  const bool result = equal ? first == s : first > s + s * percent / 100 + delta;
  UpdateCondition(result ? is_true : is_false);
}
