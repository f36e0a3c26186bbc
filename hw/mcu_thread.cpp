/*
 * One worker thread sleeps on a condition variable until HandleMCUBusy, called by the busy-line
 * edge watcher, sets busy_edge under MCU_mutex. It then runs the MCU's busy cycle, or its time-out
 * handling when no edge came in time. StartMCUCommunication stops any earlier thread and clears a
 * stale edge before starting the new one.
 */
#include "hw/mcu_thread.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/console.h"
#include "hw/board_lines.h"
#include "platform/gpio_edge.h"

namespace {

std::mutex MCU_mutex;
std::condition_variable_any MCU_NotBusy;
bool busy_edge = false;  // under MCU_mutex: an edge came since the thread last looked
std::jthread mcu_thread;
std::unique_ptr<tGpioEdgeWatcher> busy_watcher;

// An edge that comes during a pass is kept: the MCU ended another cycle,
// and the next pass follows at once.
void MCU_Communication(std::stop_token stop, tMCU& mcu, std::chrono::milliseconds busy_timeout) {
  // The lock is held only while waiting and is released around the MCU calls, so HandleMCUBusy
  // never blocks on a slow I2C pass.
  std::unique_lock lock(MCU_mutex);
  while (!stop.stop_requested()) {
    // The deadline is taken anew on each turn, so the time-out counts from the end of the previous
    // pass.
    const auto deadline = std::chrono::steady_clock::now() + busy_timeout;
    const bool woken = MCU_NotBusy.wait_until(lock, stop, deadline, [] { return busy_edge; });
    if (stop.stop_requested()) return;
    // The edge is cleared before unlocking, so an edge arriving during the pass sets it again and
    // is not lost.
    busy_edge = false;
    lock.unlock();
    if (woken) {
      mcu.BusyCycle();
    } else {
      mcu.BusyTimeout();
    }
    lock.lock();
  }
}

}  // namespace

void HandleMCUBusy() {
  {
    const std::lock_guard lock(MCU_mutex);
    busy_edge = true;
  }
  MCU_NotBusy.notify_all();
}

bool StartBusyInterrupt() {
  busy_watcher = std::make_unique<tGpioEdgeWatcher>(MCU_BUSY_PIN, HandleMCUBusy);
  if (busy_watcher->Ok()) return true;
  busy_watcher.reset();
  return false;
}

void StopBusyInterrupt() { busy_watcher.reset(); }

void StartMCUCommunication(tMCU& mcu, std::chrono::milliseconds busy_timeout) {
  StopMCUCommunication();
  {
    const std::lock_guard lock(MCU_mutex);
    // This drops an edge left over from an earlier thread so that the first pass waits for a fresh
    // one.
    busy_edge = false;
  }
  PrintLine("N2K:  MCU Communication thread started");
  mcu_thread = std::jthread(MCU_Communication, std::ref(mcu), busy_timeout);
}

void StopMCUCommunication() {
  if (!mcu_thread.joinable()) return;
  mcu_thread.request_stop();
  mcu_thread.join();
}
