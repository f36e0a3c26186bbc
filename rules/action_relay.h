#pragma once
// "relay": the relay on a slot follows the condition (on when it became
// true, off otherwise). The slot's device is looked up on every action, so
// the action never holds a device the slots may have replaced.

#include <cstdint>

#include "rules/action_kind.h"

class tRelayAction : public tActionKind {
 public:
  // "pins": "slot1".."slot12", slot N on TP N - 1.
  bool SaveSettings(tXML_settings* settings) override;
  void Perform() override;

  uint8_t TP = 0;
};
