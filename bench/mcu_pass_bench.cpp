// One read/write pass of the MCU thread over the twelve slots' TPs, on an
// in-process fake I2C bus, with the pauses the MCU needs between requests at
// their real values. The bus costs microseconds, so the pass time is the sum
// of the pauses plus the sleeps' overshoot; pauses_ms is that sum.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/twelve_slots.h"
#include "hw/mcu.h"
#include "tests/hw/fake_mcu_bus.h"

namespace {

void BM_MCU_ReadWriteAll(benchmark::State& state) {
  tTwelveSlots slots;  // the TP types; MCU.Reset gave the real pauses
  auto bus = std::make_unique<tFakeMcuBus>();
  std::chrono::microseconds pauses{0};
  int tps = 0;
  for (uint8_t tp = 0; tp < MAX_TP; ++tp) {
    const uint16_t type = MCU.TP_Data[tp].TP_type;
    if (type == CT_None) continue;
    ++tps;
    pauses += type == CT_Relay ? MCU.relay_pause : MCU.read_pause;
    const float reading = MCU.TP_Data[tp].current_value;
    if (type == CT_Switch || type == CT_RunInd) {
      bus->replies[tp] = {0, 0, static_cast<uint8_t>(reading != 0), 0, 0, 0};
    } else {
      bus->replies[tp] = AnalogReply(reading, 0);
    }
  }
  if (tps != 12) {
    state.SkipWithError("the twelve slots are not configured");
    return;
  }
  MCU.SetBus(std::move(bus));
  for (auto _ : state) MCU.ReadWriteAll();
  state.counters["TPs"] = tps;
  state.counters["pauses_ms"] = std::chrono::duration<double, std::milli>(pauses).count();
}
BENCHMARK(BM_MCU_ReadWriteAll)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
