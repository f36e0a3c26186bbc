// The whole primary-side handler (tracking, device list, filter decision and,
// for allowed streams, bridging to the secondary node) with 10, 500 and 2,000
// streams tracked. The cost per message should not depend on the number.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "bridge/dispatch.h"
#include "core/process_state.h"
#include "n2k/device_list.h"
#include "bridge/side/nodes.h"
#include "n2k/pgn_network.h"
#include "tests/support/fake_can_port.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

void PrepareNode(tGateway_NMEA2000& node) {
  if (node.IsOpen()) return;
  // A bus that takes every frame and never has one to give.
  node.SocketCAN.SetPort(std::make_unique<tFakeCANPort>(tFakeCANPort::tOptions{.record_sent = false}));
  node.SetMode(N2km_ListenAndNode, 0);
  node.pN2kDeviceList = std::make_unique<tN2kDeviceList>(&node);
  node.ZEL_DetachMsgHandler(node.pN2kDeviceList.get());
  node.Open();
  // Past the start-up claim, so the device list may ask and bridged messages may leave.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  node.ParseMessages();
}

std::vector<tN2kMsg> Streams(int n) {
  std::vector<tN2kMsg> msgs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    tN2kMsg& m = msgs[static_cast<size_t>(i)];
    m.Init(6, 127505, static_cast<uint8_t>(10 + i / 250), 255);
    m.DataLen = 8;
    m.Data[0] = static_cast<uint8_t>(i % 250);
    for (int b = 1; b < 8; ++b) m.Data[b] = static_cast<uint8_t>(b * 17);
  }
  return msgs;
}

void BM_LocalHandler(benchmark::State& state) {
  std::ostringstream sink;  // new-record and request lines are not what is measured
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  PrepareNode(*NMEA2000_CAN);
  PrepareNode(*NMEA2000_BR);
  SERVICE_LOOP_RUNNING = true;
  NMEA2000_CAN->ResetDeviceList();
  // Every sender known by its NAME, so its streams are decided and bridged.
  for (uint8_t source = 10; source < 20; ++source) {
    tN2kMsg claim;
    tN2kDeviceInformation name;
    name.SetUniqueNumber(1000u + source);
    name.SetManufacturerCode(2046);
    SetN2kPGN60928(claim, 255, name.GetName());
    claim.Source = source;
    Handle_CAN_NMEA2000Msg(claim);
  }
  NMEA2000_CAN->PGNs.Clear_PGNList();  // only the measured streams are tracked
  NMEA2000_BR->PGNs.Clear_PGNList();
  const std::vector<tN2kMsg> msgs = Streams(static_cast<int>(state.range(0)));
  for (const tN2kMsg& m : msgs) Handle_CAN_NMEA2000Msg(m);
  std::cout.rdbuf(old);

  size_t next = 0;
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    Handle_CAN_NMEA2000Msg(msgs[next]);
    if (++next == msgs.size()) next = 0;
  }
  state.counters["allocs_per_msg"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["records"] = NMEA2000_CAN->PGNs.PGNCount();
  SERVICE_LOOP_RUNNING = false;
}
BENCHMARK(BM_LocalHandler)->Arg(10)->Arg(500)->Arg(2000);

}  // namespace
