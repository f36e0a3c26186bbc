/*
 * Clears windlass rode counts in the device manager's list, either by identifier or by terminal
 * point. Both share one walk that clears and saves each counter the test accepts and returns how
 * many it cleared.
 */
#include "hw/windlass_reset.h"

#include "hw/device_manager.h"
#include "hw/windlass_device.h"

namespace {

// Every windlass counter the test accepts is cleared; how many.
template <typename Test>
int ClearCounters(Test test) {
  int cleared = 0;
  for (const auto& pair : DeviceManager.device_list) {
    // Entries whose device is not a windlass counter fail the cast and are skipped.
    auto* counter = dynamic_cast<tWindlassCounter_Device*>(pair->Device.get());
    if (counter == nullptr || !test(*pair, *counter)) continue;
    counter->ClearRodeDistance();
    ++cleared;
  }
  return cleared;
}

}  // namespace

int ClearWindlassRodes(uint8_t identifier) {
  return ClearCounters([identifier](const tDeviceManager::tDeviceFunction&, const tWindlassCounter_Device& counter) {
    return counter.ui8_instance == identifier;
  });
}

// Every counter on the terminal point is cleared; true if there was at least one.
bool ClearWindlassRodeOnTP(uint8_t TP) {
  return ClearCounters([TP](const tDeviceManager::tDeviceFunction& pair, const tWindlassCounter_Device&) {
           return pair.TP == TP;
         }) > 0;
}
