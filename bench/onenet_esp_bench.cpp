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
const tIPv6Endpoint Group{std::to_array(OneNet_Group_Address), 10111};

// A gateway's SA (its SPI file in a scratch home) and a peer that knows it.
struct tEspRig {
  tTempDir home;
  std::string old_home = HomeDirectory();
  tAES256GCM gcm;
  std::optional<tGSA_Data_Security_SA_Manager> manager;
  tESP_PeerSA peer;
  std::vector<uint8_t> message;
  tOneNet_Message datagram;

  explicit tEspRig(size_t data_bytes) : message(16 + data_bytes, 0x5A) {
    SetHomeDirectory(home.Path());
    manager.emplace();
    peer.Store(SAParameters(manager->Current(), std::nullopt));
  }
  ~tEspRig() { SetHomeDirectory(old_home); }
  bool Seal(uint16_t sequence) { return SealESP(gcm, *manager, message, Sender, Group, sequence, datagram); }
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
  rig.Seal(7);
  const tOneNet_Message sealed = rig.datagram;
  for (auto _ : state) {
    rig.datagram.len = sealed.len;  // opening works in place
    rig.peer.current.seen = 0;      // the same block each time: not a replay here
    std::copy(sealed.buffer, sealed.buffer + sealed.len, rig.datagram.buffer);
    tOneNet_ESP_Block block{.SPI = rig.manager->get_SPI(),
                            .SQN = 0,
                            .tag = rig.datagram.buffer + 20,
                            .data = rig.datagram.buffer + ESP_Datagram_Overhead,
                            .data_len = sealed.len - ESP_Datagram_Overhead,
                            .fixed_header_sequence = 7};
    if (OpenESP(rig.gcm, rig.peer, block, Sender, Group) != tOneNet_ESP_Result::decrypted) {
      state.SkipWithError("did not open");
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EspOpen)->Arg(8)->Arg(223);

}  // namespace
