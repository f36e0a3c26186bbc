#pragma once
// The device manager pairs each slot device with the function that sends its
// value, polls every pair once per service-loop pass, keeps the PGN
// responders that react to messages from the primary bus, and the PGN lists
// the primary node announces for them. Service-loop thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "hw/device.h"
#include "hw/function.h"
#include "hw/slot_map.h"
#include "n2k/n2k_msg.h"

class tNMEA2000;
class tN2kGroupFunctionHandler;

// Reacts to one PGN from the primary bus (not owned by the manager: its
// creator keeps it for the life of the process).
class tPGN_Responder {
 public:
  explicit tPGN_Responder(long pgn) : pgn_number(pgn) {}
  virtual ~tPGN_Responder() = default;
  virtual void Handle_incoming_N2kMsg(const tN2kMsg& msg) = 0;
  const long pgn_number;
};

class tDeviceManager {
 public:
  static constexpr int max_nmsgs = 100;
  using tPGNList = std::array<uint32_t, max_nmsgs + 1>;  // zero-terminated

  struct tDeviceFunction {
    uint8_t TP = 0;
    tFunction_type FT = ft_nonetype;
    uint8_t slotnumber = 0;
    std::unique_ptr<tDevice> Device;
    std::unique_ptr<tFunction> Function;  // may be null
  };

  tDeviceManager();
  ~tDeviceManager();

  void AddDeviceFunction(const tslotmap_entry& slot, tFunction_type FT, std::unique_ptr<tDevice> device,
                         std::unique_ptr<tFunction> function);
  // Every pair: the device's value and status to its function.
  void CheckAll();
  // The device of the first slot pair on that TP, or nullptr. Pairs on the
  // null slot (which has TP 0 too) are never found.
  tDevice* GetDevice(uint8_t TP) const;
  // The pair of that function leaves (its device and function are destroyed).
  // A binary function that reported the bank together with it reports with
  // the one before it instead; when the removed one reported the bank, the
  // one before it reports again. Nothing when no pair has that function.
  void RemoveDeviceFunction(const tFunction* function);
  // A pair with that function is in the list.
  bool Holds(const tFunction* function) const;

  void AddResponder(tPGN_Responder* responder);
  void RemoveResponder(const tPGN_Responder* responder);
  void RespondAll(const tN2kMsg& msg);

  // Appends pgn unless listed already or the list is full.
  static void AddExtendMessage(tPGNList& msglist, long pgn);
  void ExtendRXTXMessages(tNMEA2000& node) const;
  // The 127501 command handler, when a relay slot exists.
  void AddGroupFunctionCommandHandlers(tNMEA2000& node);
  // Registers the handler on the node and keeps it until Clear.
  void AddGroupFunctionHandler(tNMEA2000& node, std::unique_ptr<tN2kGroupFunctionHandler> handler);

  // Everything configured goes (tests, and a process winding down); the
  // group-function handlers leave their nodes first, which must still exist.
  void Clear();

  std::vector<tPGN_Responder*> responder_list;
  std::vector<std::unique_ptr<tDeviceFunction>> device_list;
  tPGNList ExtendRXMessages{};
  tPGNList ExtendTXMessages{};
  bool active_relays = false;

 private:
  struct tRegisteredHandler {
    tNMEA2000* node;
    std::unique_ptr<tN2kGroupFunctionHandler> handler;
  };
  std::vector<tRegisteredHandler> group_function_handlers_;
};

extern tDeviceManager DeviceManager;

// Switches every relay of that bank instance and position to status (0 off,
// 1 on); false, changing nothing, when no relay matches or status is not 0 or 1.
bool Handle_Relay_Setting(int instance, int position, int status);
