// Arbitrary bytes as one received command-port request: framing, dispatch and
// every handler reachable with them, with and without a running loop.
#include <cstdio>
#include <string_view>
#include <thread>

#include "app/modules.h"
#include "command/interprocess.h"
#include "core/persistent_data.h"
#include "core/loop_tasks.h"
#include "core/module.h"
#include "core/process_state.h"

namespace {

// A stand-in service loop for the whole run; being a function-local static,
// it stops before the globals it uses are destroyed at exit.
void StartLoop() {
  static std::jthread loop([](std::stop_token stop) {
    while (!stop.stop_requested()) {
      LoopTasks.RunPending();
      std::this_thread::yield();
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetModules(GatewayModules());
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  ResetProcessState();
  persistent_data.Reset();
  // The first byte picks the process state; the rest is the request.
  const uint8_t mode = data[0];
  if (mode & 1) {
    StartLoop();
    LoopTasks.Open();
    SERVICE_LOOP_RUNNING = true;
  }
  persistent_data.synchronized = (mode & 2) != 0;
  const std::string_view received(reinterpret_cast<const char*>(data + 1), size - 1);
  const tInterprocessRequest request = ParseInterprocessRequest(received);
  // These write log files wherever the request names (EXIT flushes to the
  // USBPATH name): a fuzzing run must never overwrite the machine's files.
  if (request.command == "N2KLOG" || request.command == "USBPATH") return 0;
  tReply reply;
  Handle_Interprocess_Command(request.command, request.parameter, reply);
  const std::string& bytes = reply.Bytes();
  // Every reply ends in exactly one acknowledgement.
  if (bytes.size() < 7 || (bytes.compare(bytes.size() - 7, 7, interprocess_ACK) != 0 &&
                           bytes.compare(bytes.size() - 7, 7, interprocess_NACK) != 0)) {
    __builtin_trap();
  }
  LoopTasks.Close();
  return 0;
}
