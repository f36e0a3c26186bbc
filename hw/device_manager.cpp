/*
 * Owns each slot's device and function pair and the responders for incoming PGNs. Start-up adds
 * pairs and responders, and each added responder's PGN joins the receive list handed to the node
 * by ExtendRXTXMessages. Each service pass CheckAll gives every device's value and status to its
 * function, and RespondAll routes each bus message to responders by PGN. Clear undoes all of it,
 * detaching the group-function handlers from their nodes first.
 */
#include "hw/device_manager.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/console.h"
#include "hw/binary_function.h"
#include "n2k/group_function.h"
#include "n2k/nmea2000.h"

tDeviceManager DeviceManager;

tDeviceManager::tDeviceManager() = default;
tDeviceManager::~tDeviceManager() = default;

void tDeviceManager::AddDeviceFunction(const tslotmap_entry& slot, tFunction_type FT, std::unique_ptr<tDevice> device,
                                       std::unique_ptr<tFunction> function) {
  // A null device is dropped, and its function is destroyed with it.
  if (!device) return;
  // AssignTP is virtual: a relay puts its initial state into the MCU table here, before the pair
  // is listed.
  device->AssignTP(slot.TP);
  auto pair = std::make_unique<tDeviceFunction>();
  pair->TP = slot.TP;
  pair->FT = FT;
  pair->slotnumber = slot.slotnumber;
  pair->Device = std::move(device);
  pair->Function = std::move(function);
  // The flag stays set until Clear, even after every relay pair is removed.
  if (FT == ft_relay) active_relays = true;
  device_list.push_back(std::move(pair));
}

void tDeviceManager::CheckAll() {
  for (const auto& pair : device_list) {
    const double value = pair->Device->GetValue();
    // Read after GetValue, which refreshes last_status through GetReading.
    uint8_t status = pair->Device->last_status;
    // A clamped or faulted reading, or one that is no number, is not data:
    // the functions send it as not available.
    if (status == Device_Status_Good && !std::isfinite(value)) status = Bad_Reading_Error;
    if (pair->Function) pair->Function->SendPGNs(value, status);
  }
}

tDevice* tDeviceManager::GetDevice(uint8_t TP) const {
  for (const auto& pair : device_list) {
    if (pair->TP == TP && pair->slotnumber != null_slot.slotnumber) return pair->Device.get();
  }
  return nullptr;
}

bool tDeviceManager::Holds(const tFunction* function) const {
  return function != nullptr && std::any_of(device_list.begin(), device_list.end(),
                                            [function](const auto& pair) { return pair->Function.get() == function; });
}

void tDeviceManager::RemoveDeviceFunction(const tFunction* function) {
  if (function == nullptr) return;
  const auto found = std::find_if(device_list.begin(), device_list.end(),
                                  [function](const auto& pair) { return pair->Function.get() == function; });
  if (found == device_list.end()) return;
  // Bank chains run from the latest switch of a bank to the earlier ones.
  if (const auto* removed = dynamic_cast<const tBinary_Function*>(function)) {
    // A switch chained to the removed one now chains to the removed one's own successor: C to B to
    // A without B becomes C to A.
    for (const auto& pair : device_list) {
      auto* other = dynamic_cast<tBinary_Function*>(pair->Function.get());
      if (other != nullptr && other->client_function == removed) other->client_function = removed->client_function;
    }
    // If the removed switch reported the bank, the next earlier one takes over, flagged as never
    // sent.
    if (removed->PGN_127501.active && removed->client_function != nullptr) {
      removed->client_function->PGN_127501.active = true;
      removed->client_function->PGN_127501.never_sent = true;
    }
  }
  // Erasing destroys the device and function, so the caller's function pointer dangles after this
  // call.
  device_list.erase(found);
}

void tDeviceManager::AddResponder(tPGN_Responder* responder) {
  if (responder == nullptr) return;
  responder_list.push_back(responder);
  // AddExtendMessage skips a PGN already listed, so two responders on one PGN list it once.
  AddExtendMessage(ExtendRXMessages, responder->pgn_number);
  PrintLine("N2K:  Responder added for PGN " + std::to_string(responder->pgn_number));
}

// Removes every entry equal to the pointer; the responder itself is not deleted.
void tDeviceManager::RemoveResponder(const tPGN_Responder* responder) { std::erase(responder_list, responder); }

void tDeviceManager::RespondAll(const tN2kMsg& msg) {
  // By index: a responder may not add or remove responders, but a copy of the
  // list per message would allocate on the hot path.
  for (size_t i = 0; i < responder_list.size(); ++i) {
    // Indexes are re-read from size() each time, so the loop never reads past the end.
    if (static_cast<uint32_t>(responder_list[i]->pgn_number) == msg.PGN) responder_list[i]->Handle_incoming_N2kMsg(msg);
  }
}

void tDeviceManager::AddExtendMessage(tPGNList& msglist, long pgn) {
  if (pgn <= 0) return;
  // The array has max_nmsgs + 1 entries, so the terminator at i + 1 stays in range even at i = 99;
  // once 100 PGNs are listed, a new one is dropped silently. E.g. {126992, 0} plus 127501 gives
  // {126992, 127501, 0}.
  for (int i = 0; i < max_nmsgs; ++i) {
    if (msglist[static_cast<size_t>(i)] == static_cast<uint32_t>(pgn)) return;
    if (msglist[static_cast<size_t>(i)] == 0) {
      msglist[static_cast<size_t>(i)] = static_cast<uint32_t>(pgn);
      msglist[static_cast<size_t>(i) + 1] = 0;
      return;
    }
  }
}

void tDeviceManager::ExtendRXTXMessages(tNMEA2000& node) const {
  // Both lists are passed as pointers to zero-terminated arrays.
  node.ExtendTransmitMessages(ExtendTXMessages.data());
  node.ExtendReceiveMessages(ExtendRXMessages.data());
}

void tDeviceManager::Clear() {
  device_list.clear();
  responder_list.clear();
  ExtendRXMessages.fill(0);
  ExtendTXMessages.fill(0);
  active_relays = false;
  // Handlers leave their nodes before clear destroys the unique_ptrs that own them.
  for (auto& registered : group_function_handlers_)
    registered.node->RemoveGroupFunctionHandler(registered.handler.get());
  group_function_handlers_.clear();
}

void tDeviceManager::AddGroupFunctionHandler(tNMEA2000& node, std::unique_ptr<tN2kGroupFunctionHandler> handler) {
  // The node gets only the raw pointer; the manager keeps ownership until Clear removes it from
  // the node.
  node.AddGroupFunctionHandler(handler.get());
  group_function_handlers_.push_back({&node, std::move(handler)});
}
