// One PGN from one gateway to another over an in-memory link, both ends'
// work (build, seal or encrypt, walk, open, deliver): to the group in the
// open and paired states, and addressed (DTLS) when paired. And the memory a
// peer takes (its two DTLS channels with their contexts), from the heap.
// The in-memory link copies each datagram into a vector: part of the figure.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "n2k/n2k_msg.h"
#include "onenet/unicast_gateway.h"
#include "platform/paths.h"
#include "tests/support/memory_onenet.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct tSide {
  tSide(tMemoryOneNet& link, uint8_t last_byte, const std::string& state) : net(link.Add(last_byte)) {
    keys.SetState(state);
    for (size_t i = 0; i < tOneNet_Keys::key_len; ++i) keys.private_key[i] = static_cast<uint8_t>(i);
    gsa.emplace();
    gateway = std::make_unique<tOneNet_Unicast_Gateway>(
        net, keys, *gsa, tOneNet_Node_Hooks{.deliver = [this](const tN2kMsg&) { ++delivered; }, .sequence_count = {}});
  }
  tMemoryOneNet::tNode& net;
  tOneNet_Keys keys;
  std::optional<tGSA_Data_Security_SA_Manager> gsa;
  std::unique_ptr<tOneNet_Unicast_Gateway> gateway;
  int64_t delivered = 0;
};

struct tRig {
  explicit tRig(const std::string& state) : a(link, 0x0a, state), b(link, 0x0b, state) {
    // Both connect and exchange SAs, as the gateways do at start.
    msg.Init(2, 130306, 1, 0xFF);
    for (int i = 0; i < 8; ++i) msg.AddByte(static_cast<uint8_t>(i));
    a.gateway->TransmitOneNetPGN(msg);
    b.gateway->TransmitOneNetPGN(msg);
    for (int i = 0; i < 20; ++i) {
      for (tSide* side : {&a, &b}) {
        side->gateway->ParseOneNetMessages();
        side->gateway->CheckPeers();
      }
      clock.Advance(251ms);
    }
  }
  tTempDir home;
  bool home_set = (SetHomeDirectory(home.Path()), true);  // before the SAs read their SPI file
  zel::tScopedManualClock clock;
  tMemoryOneNet link;
  tSide a, b;
  tN2kMsg msg;
};

void Exchange(benchmark::State& state, const std::string& state_name, bool addressed) {
  tRig rig(state_name);
  if (addressed) {
    const tAttachedDevice* peer = rig.a.gateway->FindDevice(rig.b.net.MyAddress());
    if (!peer) {
      state.SkipWithError("no peer");
      return;
    }
    rig.msg.Destination = peer->source_address;
  }
  const int64_t before = rig.b.delivered;
  for (auto _ : state) {
    rig.a.gateway->TransmitOneNetPGN(rig.msg);
    rig.b.gateway->ParseOneNetMessages();
  }
  if (rig.b.delivered - before != state.iterations()) state.SkipWithError("PGNs lost");
  state.SetItemsProcessed(state.iterations());
}

void BM_OneNetGroupPGN_Open(benchmark::State& state) { Exchange(state, "open", false); }
void BM_OneNetGroupPGN_Paired(benchmark::State& state) { Exchange(state, "paired", false); }
void BM_OneNetAddressedPGN_Paired(benchmark::State& state) { Exchange(state, "paired", true); }
BENCHMARK(BM_OneNetGroupPGN_Open);
BENCHMARK(BM_OneNetGroupPGN_Paired);
BENCHMARK(BM_OneNetAddressedPGN_Paired);

void BM_OneNetMemoryPerPeer(benchmark::State& state) {
  tTempDir home;
  SetHomeDirectory(home.Path());
  tMemoryOneNet link;
  tSide side(link, 0x0a, "paired");
  double per_peer = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < OneNet_Max_Peers; ++i) side.gateway->AddDevice("fe80::1:" + std::to_string(i), 57000);
    per_peer = static_cast<double>(mallinfo2().uordblks - before) / OneNet_Max_Peers;
    side.gateway->ClearAllDevices();
  }
  state.counters["bytes_per_peer"] = per_peer;
}
BENCHMARK(BM_OneNetMemoryPerPeer)->Iterations(3);

}  // namespace
