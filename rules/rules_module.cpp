/*
 * Connects the rule engine to the module framework. At the configure stage of start-up it installs
 * the bus-value hooks and loads the variables. Each pass runs the timers and actions, and three
 * service-loop commands reload, report or set values. Stopping drops the rule set and then clears
 * the hooks.
 */
#include "rules/rules_module.h"

#include <string>

#include "bridge/side/gateway_node.h"
#include "core/console.h"
#include "core/utils.h"
#include "rules/bus_value.h"
#include "rules/rule_engine.h"
#include "rules/variable_list.h"

namespace {

void LoadRules() {
  Bus_Value_Hooks = {AttachVariable, UpdateVariables};
  if (!Initialize_Variables()) PrintLine("Error loading variables configuration");
}

bool Command_RELOADVARS(std::string_view, tReply&) {
  if (!Reinitialize_Variables()) return false;
  PrintLine("N2K:  Variables settings updated");
  return true;
}

bool Command_VARS(std::string_view, tReply& reply) {
  nlohmann::json document = nlohmann::json::object();
  // Before start-up has loaded a rule set VariableList is null, and the reply is an empty JSON
  // object.
  if (VariableList) VariableList->GetValues(document);
  reply.SendJSON(document);
  return true;
}

// SETVAR!<name>=<number>: a memory, counter or timer takes the number, held to its limits.
bool Command_SETVAR(std::string_view parameter, tReply&) {
  const std::string_view text = Trimmed(parameter);
  const size_t equals = text.find('=');
  // A parameter with no '=' fails the command. For example " tank = 3.5 " gives the name "tank"
  // and the value 3.5.
  if (equals == std::string_view::npos) return false;
  const std::string name(Trimmed(text.substr(0, equals)));
  double value = 0;
  // A number that does not parse or is not finite fails the command before any variable is
  // touched.
  if (!ParseFiniteNumber(text.substr(equals + 1), value)) return false;
  return SetUserValue(name, value);
}

// The objects of the rule set leave before the device manager they may hold entries in.
void UnloadRules() {
  VariableList.reset();
  Bus_Value_Hooks = {};
}

using enum tWhen;
using enum tRunsOn;

constexpr tStartHook Start_Hooks[] = {{tStartStage::configure, LoadRules}};
constexpr tPassHook Pass_Hooks[] = {{tPassStage::timers, CheckValueTimersAndActions}};
constexpr tCommand Commands[] = {
    Command("RELOADVARS", loop, service_loop, Command_RELOADVARS),
    Command("VARS", loop, service_loop, Command_VARS),
    Command("SETVAR", loop, service_loop, Command_SETVAR),
};

}  // namespace

const tModule Rules_Module{
    .name = "rules", .start = Start_Hooks, .pass = Pass_Hooks, .commands = Commands, .stop = UnloadRules};
