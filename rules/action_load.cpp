/*
 * Turns a load-control item into 127500 commands. SaveSettings parses the device's unique number,
 * the connection and the command word. ResolveDependencies optionally binds a source variable or
 * condition. Perform picks the level and command from the source or the fixed value, finds the
 * controller's address anew on each run and sends. A PWM command goes out as an on or off command
 * followed by a PWM command with the same level.
 */
#include "rules/action_load.h"

#include "bridge/dispatch.h"
#include "bridge/side/nodes.h"
#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"
#include "n2k/device_list.h"
#include "n2k/pgn_switch.h"
#include "rules/variable_list.h"

namespace {

struct tLoadWord {
  const char* word;
  tN2kLoadControllerCommand command;
};
// Words are matched exactly and case-sensitively. "on" maps to the high command, and "cond" maps
// to none, which OnOffFor turns into on or off.
constexpr tLoadWord Load_Words[] = {
    {"off", N2kLC_OFF},        {"low", N2kLC_LOW},        {"on", N2kLC_HIGH},
    {"pwm", N2kLC_PWM},        {"toff", N2kLC_Timed_OFF}, {"ton", N2kLC_Timed_ON},
    {"coff", N2kLC_Cycle_OFF}, {"con", N2kLC_Cycle_ON},   {"cond", N2kLC_None},
};

// PWM and "follow the source" switch the load on or off by the value.
tN2kLoadControllerCommand OnOffFor(tN2kLoadControllerCommand command, bool on) {
  // Timed and cycle commands pass through unchanged. For example, PWM with level 0 becomes off,
  // and with level 40 becomes high.
  if (command != N2kLC_PWM && command != N2kLC_None) return command;
  return on ? N2kLC_HIGH : N2kLC_OFF;
}

std::optional<uint8_t> FindIn(const tGateway_NMEA2000& node, uint32_t unique_number) {
  // A side without a device list cannot hold the controller.
  if (!node.pN2kDeviceList) return std::nullopt;
  // Main thread, the lists' only writer: the record holds still while its address is read.
  const auto* device = node.pN2kDeviceList->LocalFindDeviceByIDs(0xFFFF, unique_number);
  if (device == nullptr) return std::nullopt;
  return device->Source;
}

}  // namespace

std::optional<tN2kLoadControllerCommand> ParseLoadCommand(const std::string& word) {
  for (const tLoadWord& w : Load_Words) {
    if (word == w.word) return w.command;
  }
  return std::nullopt;
}

std::optional<uint8_t> FindLoadController(uint32_t unique_number) {
  // The primary side is asked first, so a controller seen on both sides is addressed by its
  // primary-side address.
  if (auto address = FindIn(*NMEA2000_CAN, unique_number)) return address;
  return FindIn(*NMEA2000_BR, unique_number);
}

bool tLoadControlAction::SaveSettings(tXML_settings* settings) {
  tBaseAction::SaveSettings(settings);
  const std::string device = settings->Get("device", true);
  const std::string cid = settings->Get("cid", true);
  const std::string word = settings->Get("action", true);
  source.name = settings->Get("source", false);
  value = Safe_stod(settings->Get("value", false));
  if (!settings->OK()) {
    PrintLine("N2K:  Unable to register load control action");
    return false;
  }
  // The word is trimmed before matching, so " pwm " is accepted. An unknown word rejects the whole
  // action even though the required keys were present.
  const auto command = ParseLoadCommand(std::string(Trimmed(word)));
  if (!command) {
    PrintLine("N2K:  Invalid load control action");
    return false;
  }
  control_command = *command;
  // These are converted only after both checks pass, so a rejected action keeps its defaults.
  device_unique_number = static_cast<uint32_t>(Safe_stoul(device));
  connection_id = static_cast<uint8_t>(Safe_stoi(cid));
  PrintLine("N2K:  Adding load control action to " + condition_name + " Command=" + std::to_string(control_command) +
            " Value=" + FixedText(value));
  return true;
}

bool tLoadControlAction::ResolveDependencies(const tVariableList& list) {
  // With no source named, the fixed value drives the command. A named source that cannot be found
  // rejects the action instead of falling back to the value.
  if (!source.name.empty()) {
    PrintLine("N2K:  Resolving source dependency for load control action for " + source.name);
    if (!source.Resolve(list)) {
      PrintLine("N2K:  Load control source " + source.name + " not found");
      return false;
    }
  }
  return tBaseAction::ResolveDependencies(list);
}

void tLoadControlAction::Perform() {
  PrintLine("N2K:  Performing Load Control Action " + key + " for " + condition_name);
  double level = value;
  tN2kLoadControllerCommand command = control_command;
  if (source.variable != nullptr) {
    // A variable without a value sends nothing at all.
    if (!source.variable->HasValue()) return;
    level = source.variable->value;
    command = OnOffFor(control_command, level != 0);
  } else if (source.condition != nullptr) {
    const tLogicState state = source.condition->State();
    if (state == is_unknown) return;
    // A condition maps to full or no level: true gives 100 and on, false gives 0 and off (for PWM
    // or none).
    level = state == is_true ? 100 : 0;
    command = OnOffFor(control_command, state == is_true);
  } else {
    // The fixed value drives on and off as well: "pwm" with value 0 sends off, then PWM at 0.
    command = OnOffFor(control_command, level != 0);
  }
  const auto controller = FindLoadController(device_unique_number);
  if (!controller) {
    PrintLine("N2K:  Cannot identify device for Load Control Action");
    return;
  }
  tN2kMsg msg;
  ZEL_SetN2kPGN_Command127500(msg, *controller, connection_id, command, level);
  ProcessN2k(msg);
  // Only a configured PWM command sends the second message.
  if (control_command != N2kLC_PWM) return;
  ZEL_SetN2kPGN_Command127500(msg, *controller, connection_id, N2kLC_PWM, level);
  ProcessN2k(msg);
}
