// OneNet DTLS channels in memory: one full handshake between a client and a
// server channel (set-up included, as a peer's first contact costs it), and
// one OneNet message sealed, moved and opened, for a single-frame PGN message
// and a full fast-packet one.
#include <benchmark/benchmark.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "onenet/dtls.h"
#include "tests/support/dtls_pair.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

// OpenSSL's own allocations, which operator new does not see. Counting must be
// set up before OpenSSL allocates anything; when it could not be, "ssl_allocs"
// reads -1.
std::atomic<uint64_t> ssl_allocations{0};
void* CountedMalloc(size_t n, const char*, int) {
  ssl_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n);
}
void* CountedRealloc(void* p, size_t n, const char*, int) {
  ssl_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::realloc(p, n);
}
void CountedFree(void* p, const char*, int) { std::free(p); }
const bool ssl_counted = CRYPTO_set_mem_functions(CountedMalloc, CountedRealloc, CountedFree) == 1;

// The channels' console lines would mix with the results.
struct tQuiet {
  std::streambuf* saved = std::cout.rdbuf(nullptr);
  ~tQuiet() { std::cout.rdbuf(saved); }
};

void BM_DTLS_Handshake(benchmark::State& state) {
  const tOneNet_Keys keys;
  const tQuiet quiet;
  for (auto _ : state) {
    tDTLSSide a(keys), b(keys);
    if (!Handshake(a, b)) state.SkipWithError("no handshake");
  }
}
BENCHMARK(BM_DTLS_Handshake)->Unit(benchmark::kMicrosecond);

// A OneNet message of PGN header and data, from a's client channel to b's server channel.
void BM_DTLS_RoundTrip(benchmark::State& state) {
  const tOneNet_Keys keys;
  const tQuiet quiet;
  tDTLSSide a(keys), b(keys);
  if (!Handshake(a, b)) {
    state.SkipWithError("no handshake");
    return;
  }
  uint8_t message[DEFAULT_BUF_SIZE];
  const size_t len = 16 + static_cast<size_t>(state.range(0));
  std::memset(message, 0x5A, len);
  uint8_t datagram[DTLS_Max_Datagram];
  size_t datagram_len = 0;
  const tDatagramSender to_b = [&](const uint8_t* data, size_t n) {
    std::memcpy(datagram, data, n);
    datagram_len = n;
  };
  uint8_t dest[DEFAULT_BUF_SIZE];
  const uint64_t before = allocations.load();
  const uint64_t ssl_before = ssl_allocations.load();
  for (auto _ : state) {
    a.channel0.SendDTLS(message, len, to_b);
    const int got =
        ProcessReceivedMessage(&b.channel0, &b.channel1, datagram, datagram_len, false, dest, sizeof(dest), to_b);
    if (got != static_cast<int>(len)) state.SkipWithError("not delivered");
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["ssl_allocs"] = ssl_counted
                                     ? benchmark::Counter(static_cast<double>(ssl_allocations.load() - ssl_before),
                                                          benchmark::Counter::kAvgIterations)
                                     : benchmark::Counter(-1);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * len));
}
BENCHMARK(BM_DTLS_RoundTrip)->Arg(8)->Arg(223);

}  // namespace
