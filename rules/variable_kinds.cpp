/*
 * Turns one settings item into a rule object. The "type" entry picks a bus value, a limit, a user
 * value or a user condition, and the user kinds pick their class from a second entry. Each object
 * fills itself from the item and is registered only when its SaveSettings succeeds. Unknown kinds
 * are reported and skipped.
 */
#include <memory>
#include <type_traits>

#include "core/config.h"
#include "core/console.h"
#include "rules/bus_value.h"
#include "rules/conditions.h"
#include "rules/expression.h"
#include "rules/kinds.h"
#include "rules/user_values.h"
#include "rules/variable_list.h"

namespace {

// Build, fill from the item, register when complete.
template <typename T>
void Add(tVariableList& list, tXML_settings& settings) {
  auto object = std::make_unique<T>();
  // An incomplete object is dropped here and freed with its unique_ptr. The kinds shown print
  // their own failure message.
  if (!object->SaveSettings(&settings)) return;
  // if constexpr picks the registry call at compile time, so T must derive from a variable or a
  // condition class.
  if constexpr (std::is_base_of_v<tBaseVariable, T>) {
    list.Register_Variable(std::move(object));
  } else {
    list.Register_Condition(std::move(object));
  }
}

void AddUserValue(tVariableList& list, tXML_settings& settings) {
  const std::string kind = settings.Get("uservar", false);
  if (kind == "counter") return Add<tCounterVariable>(list, settings);
  if (kind == "mem") return Add<tMemVariable>(list, settings);
  if (kind == "timer") return Add<tTimerVariable>(list, settings);
  if (kind == "calc") return Add<tCalcVariable>(list, settings);
  PrintLine("N2K:  Unrecognized user variable type " + kind);
}

void AddUserCondition(tVariableList& list, tXML_settings& settings) {
  const std::string kind = settings.Get("usersw", false);
  if (kind == "combine") {
    // A combine whose operation is "formula" builds a tCalcCondition. Any other operation builds a
    // tCombineCondition.
    if (settings.Get("operation", false) == "formula") return Add<tCalcCondition>(list, settings);
    return Add<tCombineCondition>(list, settings);
  }
  if (kind == "compare") return Add<tCompareCondition>(list, settings);
  PrintLine("N2K:  Unrecognized user condition type " + kind);
}

}  // namespace

void LoadVariableItem(tVariableList& list, tXML_settings& settings) {
  const std::string type = settings.Get("type", false);
  // An item with no type is skipped silently.
  if (type.empty()) return;
  if (type == "busvalue") return Add<tPGNVariable>(list, settings);
  if (type == "limit") return Add<tLimitCondition>(list, settings);
  if (type == "user") return AddUserValue(list, settings);
  if (type == "usersw") return AddUserCondition(list, settings);
  PrintLine("N2K:  Unrecognized variable type entry = " + type);
}
