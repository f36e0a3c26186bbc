#pragma once
// A relay output: one switch of a bank on the bus ("cinstance", "cposition"
// 1-28), switched by 127502 switch-bank control, by the 127501 command and by
// the command port. The MCU sends the new state on its next pass.

#include <cstdint>
#include <memory>

#include "hw/device.h"
#include "hw/device_manager.h"

class tRelay_Device;

// 127502 for the relay's bank: its field 0 or 1 switches the relay, 2 and 3
// keep it as it is.
class tRelay_Responder_127502 : public tPGN_Responder {
 public:
  explicit tRelay_Responder_127502(tRelay_Device& relay) : tPGN_Responder(127502), responding_device(relay) {}
  void Handle_incoming_N2kMsg(const tN2kMsg& msg) override;

  tRelay_Device& responding_device;
};

class tRelay_Device : public tDevice {
 public:
  tRelay_Device();  // "cposition", "cinstance", "initial"; registers its responder
  ~tRelay_Device() override;

  double GetReading() override { return 0; }
  double GetValue() override;
  // 0 off, 1 on; anything else changes nothing and answers false.
  bool Set(int newvalue) override;
  void SetRelay(bool on);
  // The initial state goes to the MCU table as soon as the TP is known.
  void AssignTP(uint8_t tp) override;
  // This relay is the switch at (instance, position) of the bus.
  bool Matches(int bank_instance, int switch_position) const;

  bool initial_setting = false;
  bool current_setting = false;
  uint8_t position = 0;
  uint8_t instance = 0;

 private:
  std::unique_ptr<tRelay_Responder_127502> responder_;
};
