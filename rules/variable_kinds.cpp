#include <memory>

#include "core/config.h"
#include "core/console.h"
#include "rules/bus_value.h"
#include "rules/kinds.h"
#include "rules/user_values.h"
#include "rules/variable_list.h"

namespace {

template <typename T>
void Add(tVariableList& list, tXML_settings& settings) {
  auto variable = std::make_unique<T>();
  if (variable->SaveSettings(&settings)) list.Register_Variable(std::move(variable));
}

}  // namespace

// In progress: limit, calculated values, combine, compare and formula join here.
void LoadVariableItem(tVariableList& list, tXML_settings& settings) {
  const std::string type = settings.Get("type", false);
  if (type.empty()) return;
  if (type == "busvalue") return Add<tPGNVariable>(list, settings);
  if (type == "user") {
    const std::string kind = settings.Get("uservar", false);
    if (kind == "counter") return Add<tCounterVariable>(list, settings);
    if (kind == "mem") return Add<tMemVariable>(list, settings);
    if (kind == "timer") return Add<tTimerVariable>(list, settings);
    PrintLine("N2K:  Unrecognized user variable type " + kind);
    return;
  }
  PrintLine("N2K:  Unrecognized variable type entry = " + type);
}
