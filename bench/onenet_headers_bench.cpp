// The OneNet header walk per received datagram: a unicast PGN as it comes out
// of a DTLS channel, and a multicast ESP block holding a PGN (decryption
// stands in as a no-op: the ESP bench times the cipher).
// Building the PGN datagram the gateway sends is timed too.
#include <benchmark/benchmark.h>

#include "n2k/n2k_msg.h"
#include "onenet/header_walk.h"

namespace {

class tCounter : public tOneNet_Header_Handler {
 public:
  int pgns = 0;
  uint8_t PeerSourceAddress() const override { return 2; }
  void OnPGN(const tN2kMsg& msg) override { pgns += msg.DataLen > 0; }
  void OnKeepAliveRequest() override {}
  tOneNet_ESP_Result OnESP(tOneNet_ESP_Block&) override { return tOneNet_ESP_Result::decrypted; }
  void OnSARequest() override {}
  void OnSAParameters(const tOneNet_SA_Parameters&) override {}
};

// 129029 with reference stations: a typical fast-packet payload.
tN2kMsg Position() {
  tN2kMsg msg;
  msg.Init(3, 129029, 1);
  for (int i = 0; i < 51; ++i) msg.AddByte(static_cast<uint8_t>(i));
  return msg;
}

void WalkEach(benchmark::State& state, const tOneNet_Message& datagram, bool multicast) {
  tOneNet_Message msg;
  tCounter counter;
  for (auto _ : state) {
    msg.Load(datagram.buffer, datagram.len);
    msg.received_multicast = multicast;
    tOneNet_Header_Walk(msg, counter, multicast).Run();
  }
  if (counter.pgns != static_cast<int>(state.iterations())) state.SkipWithError("a PGN was not delivered");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * datagram.len);
}

void BM_OneNetWalkUnicastPGN(benchmark::State& state) {
  tOneNet_Message datagram;
  datagram.AddPGN(Position(), 7);
  WalkEach(state, datagram, false);
}
BENCHMARK(BM_OneNetWalkUnicastPGN);

void BM_OneNetWalkMulticastESP(benchmark::State& state) {
  const uint8_t tag[OneNet_ESP_Tag_Size] = {};
  tOneNet_Message datagram;
  datagram.AddFixedHeader(1);
  datagram.AddESPHeader(1, 2, tag);
  datagram.AddPGN(Position(), 7);
  WalkEach(state, datagram, true);
}
BENCHMARK(BM_OneNetWalkMulticastESP);

void BM_OneNetBuildPGNDatagram(benchmark::State& state) {
  const tN2kMsg n2k = Position();
  tOneNet_Message msg;
  uint16_t count = 0;
  for (auto _ : state) {
    msg.Clear();
    msg.AddPGN(n2k, count++);
    msg.PrependFixedHeader(count);
    benchmark::DoNotOptimize(msg.buffer);
  }
}
BENCHMARK(BM_OneNetBuildPGNDatagram);

}  // namespace
