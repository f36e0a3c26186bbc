/*
 * Maps an item's "actiontype" to a factory, builds the action and registers it with the variable
 * list only when its settings load. The lookup is a linear scan of a fixed table, and the first
 * matching name wins.
 */
#include <memory>
#include <string_view>

#include "core/config.h"
#include "core/console.h"
#include "rules/action_alert.h"
#include "rules/action_binary_status.h"
#include "rules/action_garmin.h"
#include "rules/action_load.h"
#include "rules/action_relay.h"
#include "rules/action_user_values.h"
#include "rules/kinds.h"
#include "rules/variable_list.h"

namespace {

template <typename T>
std::unique_ptr<tBaseAction> Make() {
  return std::make_unique<T>();
}

struct tKindEntry {
  std::string_view actiontype;
  std::unique_ptr<tBaseAction> (*make)();  // null: accepted, nothing made
};

// "show" and "notify" are accepted without building anything, so they are neither registered nor
// reported as unrecognized.
constexpr tKindEntry Action_Kinds[] = {
    {"relay", Make<tRelayAction>},
    {"timer", Make<tTimerControlAction>},
    {"counter", Make<tCounterAction>},
    {"binarystatus", Make<tBinaryStatusAction>},
    {"alertmsg", Make<tAlertAction>},
    {"memory", Make<tMemoryAction>},
    {"garmin", Make<tGarminAction>},
    {"load", Make<tLoadControlAction>},
    {"show", nullptr},
    {"notify", nullptr},
};

}  // namespace

void LoadActionItem(tVariableList& list, tXML_settings& settings) {
  const std::string type = settings.Get("actiontype", false);
  for (const tKindEntry& kind : Action_Kinds) {
    if (kind.actiontype != type) continue;
    if (kind.make == nullptr) return;
    std::unique_ptr<tBaseAction> action = kind.make();
    // An action whose settings fail is dropped here; each kind prints its own reason.
    if (action->SaveSettings(&settings)) list.Register_Action(std::move(action));
    return;
  }
  // Reached only when no table entry has this exact name.
  PrintLine("N2K:  Unrecognized action type entry = '" + type + "'");
}
