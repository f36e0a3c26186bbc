// Sealing and opening one multicast ESP datagram for PGN-sized messages: a
// single-frame PGN (16-byte PGN header and 8 data bytes) and a full fast-packet
// PGN (223 data bytes).
#include <benchmark/benchmark.h>

#include <vector>

#include "onenet/esp.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace {

const tIPv6Endpoint Sender{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 57000};
const tIPv6Endpoint Group{OneNet_Group_Address, 10111};

// A gateway's SA (its SPI file in a scratch home) and a peer that knows it.
struct tEspRig {
  tTempDir home;
  std::string old_home = HomeDirectory();
  tAES256GCM gcm;
  std::optional<tGSA_Data_Security_SA_Manager> manager;
  tESP_PeerSA peer;
  std::vector<uint8_t> message;
  std::vector<uint8_t> datagram = std::vector<uint8_t>(OneNet_Max_Datagram);

  explicit tEspRig(size_t data_bytes) : message(16 + data_bytes, 0x5A) {
    SetHomeDirectory(home.Path());
    manager.emplace();
    peer.Store(manager->get_SPI(), std::nullopt, &OneNet_Group_Address, &manager->CurrentKey());
  }
  ~tEspRig() { SetHomeDirectory(old_home); }
  size_t Seal(uint16_t sequence) { return SealESP(gcm, *manager, message, Sender, Group, sequence, datagram); }
};

void BM_EspSeal(benchmark::State& state) {
  tEspRig rig(static_cast<size_t>(state.range(0)));
  uint16_t sequence = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rig.Seal(sequence++));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EspSeal)->Arg(8)->Arg(223);

void BM_EspOpen(benchmark::State& state) {
  tEspRig rig(static_cast<size_t>(state.range(0)));
  const std::vector<uint8_t> sealed(rig.datagram.begin(), rig.datagram.begin() + static_cast<long>(rig.Seal(7)));
  std::vector<uint8_t> work(sealed.size());
  for (auto _ : state) {
    std::copy(sealed.begin(), sealed.end(), work.begin());  // opening works in place
    const auto opened = OpenESP(rig.gcm, rig.peer, work, 12, Sender, Group, 7);
    if (!opened) state.SkipWithError("did not open");
    benchmark::DoNotOptimize(opened);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EspOpen)->Arg(8)->Arg(223);

}  // namespace
