#pragma once
// "binarystatus": the condition reported as one switch of a binary bank
// (127501, and 127502 where enabled). The switch's settings are the item's
// "settings" block ("position", "instance", "PGN127501"...), read as a
// switch slot reads its own, so it joins a bank of the same instance.
//
// The device manager owns the pair (a device that reads the condition and
// the bank function) and polls it every pass like a slot; the action only
// points at them and takes the pair out of the manager when a reload
// destroys it. The device manager must outlive the rule set.

#include "hw/binary_function.h"
#include "hw/device.h"
#include "rules/action_kind.h"

class tBinaryStatusAction;

// The condition's state as a switch: status 0 and 1 or 0 while it is known,
// status 1 (an error) and 0 while it is unknown or the action is unresolved.
class tActionConditionDevice : public tDevice {
 public:
  explicit tActionConditionDevice(const tBinaryStatusAction& action) : action_(action) {}
  double GetReading() override;
  double GetValue() override { return GetReading(); }

 private:
  const tBinaryStatusAction& action_;
};

class tBinaryStatusAction : public tActionKind {
 public:
  ~tBinaryStatusAction() override;
  bool SaveSettings(tXML_settings* settings) override;
  // Builds the pair from "ZEL/actions/<key>/settings" into the device manager, then finds the condition.
  bool ResolveDependencies(const tVariableList& list) override;
  // Reports the change at once instead of at the next poll.
  void Perform() override;

  bool is_disabled = true;
  tBinary_Function* function = nullptr;  // owned by the device manager
  tActionConditionDevice* device = nullptr;
};
