// Encode and decode of a fast-packet PGN (129029 with two reference
// stations) and a single-frame one (127250), and an Actisense round trip.
#include <benchmark/benchmark.h>

#include "n2k/actisense.h"
#include "n2k/pgns.h"
#include "tests/support/fake_stream.h"

namespace {

// The two stations the encoded 129029 carries, matching the count of 2 passed with them below.
const tN2kGNSSReferenceStation kStations[2] = {{N2kGNSSt_GPS, 100, 5.0}, {N2kGNSSt_GLONASS, 200, 7.5}};

// Fills msg with the same fixed values on every call, so each encode run rewrites identical
// content and the decode and round-trip runs read that content.
void Encode129029(tN2kMsg& msg) {
  ZEL_SetN2kPGN129029(msg, 1, 19000, 36000.25, 42.123456, -70.654321, 10.5, N2kGNSSt_GPS, N2kGNSSm_DGNSS, 9, 0.9,
                      1.5, -2.5, 2, kStations);
}

void BM_Encode129029(benchmark::State& state) {
  tN2kMsg msg;
  for (auto _ : state) {
    Encode129029(msg);
    // Keeping msg.Data observed stops the encode from being dropped as unused work.
    benchmark::DoNotOptimize(msg.Data);
  }
}
BENCHMARK(BM_Encode129029);

void BM_Decode129029(benchmark::State& state) {
  tN2kMsg msg;
  // Encoded once before the loop, so only parsing is timed.
  Encode129029(msg);
  uint8_t sid, sats, count;
  uint16_t days;
  double seconds, lat, lon, alt, hdop, pdop, geoidal;
  tN2kGNSStype type;
  tN2kGNSSmethod method;
  // Sized to the library maximum and passed with that capacity, so the parse has room for every
  // station the message holds.
  tN2kGNSSReferenceStation stations[N2kMaxReferenceStations];
  for (auto _ : state) {
    const bool ok = ZEL_ParseN2kPGN129029(msg, sid, days, seconds, lat, lon, alt, type, method, sats, hdop, pdop,
                                          geoidal, count, stations, N2kMaxReferenceStations);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(lat);
    // Reading the second station keeps the station-table decode in the timed work.
    benchmark::DoNotOptimize(stations[1].AgeOfCorrection);
  }
}
BENCHMARK(BM_Decode129029);

void BM_Encode127250(benchmark::State& state) {
  tN2kMsg msg;
  for (auto _ : state) {
    SetN2kPGN127250(msg, 7, 1.2345, -0.01, 0.05, N2khr_magnetic);
    benchmark::DoNotOptimize(msg.Data);
  }
}
BENCHMARK(BM_Encode127250);

void BM_Decode127250(benchmark::State& state) {
  tN2kMsg msg;
  // Built once outside the loop, as in the 129029 decode.
  SetN2kPGN127250(msg, 7, 1.2345, -0.01, 0.05, N2khr_magnetic);
  uint8_t sid;
  double heading, deviation, variation;
  tN2kHeadingReference ref;
  for (auto _ : state) {
    const bool ok = ParseN2kPGN127250(msg, sid, heading, deviation, variation, ref);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(heading);
  }
}
BENCHMARK(BM_Decode127250);

void BM_Actisense129029RoundTrip(benchmark::State& state) {
  tN2kMsg msg;
  Encode129029(msg);
  tN2kMsg back;
  tActisenseReader reader;
  tFakeStream pipe(tFakeStream::tMode::echo);
  reader.SetReadStream(&pipe);
  for (auto _ : state) {
    // Emptied each pass so the reader sees only the bytes this iteration writes.
    pipe.Clear();
    msg.SendInActisenseFormat(&pipe);
    // The result is kept so the read back into back is not skipped.
    benchmark::DoNotOptimize(reader.GetMessageFromStream(back));
  }
}
BENCHMARK(BM_Actisense129029RoundTrip);

}  // namespace
