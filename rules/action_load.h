#pragma once
// "load": a 127500 command to a load controller's connection. The
// controller is found by its unique number in a device list each time the
// action runs: a list record is never kept, as clearing a list deletes them.

#include <cstdint>
#include <optional>
#include <string>

#include "n2k/n2k_types.h"
#include "rules/action_kind.h"
#include "rules/action_source.h"

// "off", "low", "on", "pwm", "toff", "ton", "coff", "con", "cond" (follow
// the source: N2kLC_None); nullopt for any other word.
std::optional<tN2kLoadControllerCommand> ParseLoadCommand(const std::string& word);

class tLoadControlAction : public tActionKind {
 public:
  // "device" (unique number), "cid", "action"; "source" and "value" may be left out.
  bool SaveSettings(tXML_settings* settings) override;
  bool ResolveDependencies(const tVariableList& list) override;
  // Sends nothing when the source's state or value is not known, or no
  // device list holds the controller.
  void Perform() override;

  tN2kLoadControllerCommand control_command = N2kLC_None;
  uint32_t device_unique_number = 0;
  uint8_t connection_id = 0;
  double value = 0;
  tActionSource source;
};

// The address of the device with that unique number (any manufacturer) in
// the primary side's device list, else the secondary's; nullopt when neither has it.
std::optional<uint8_t> FindLoadController(uint32_t unique_number);
