// The NMEA 0183 sentence record on one core: Set_Message on a received line
// and every field read as the inbound handlers read them (RMC, GGA, MWV),
// and one RMC built and completed as the outbound converter builds it.
// One sentence per iteration; allocs/sentence shows receiving allocates nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "n0183/n0183_convert.h"
#include "n0183/n0183_msg.h"

extern std::atomic<uint64_t> allocations;  // n2k_frames_bench.cpp

namespace {

constexpr double KnotsToMps = 0.514444;

const std::string kRMC = "$GPRMC,214350,V,4023.8600,N,00339.1630,W,10.8,0.0,140605,2.5,W,S*21\r\n";
const std::string kGGA = "$GPGGA,214350,4023.8600,N,00339.1630,W,8,09,2.0,695.7,M,51.6,M,,*5A\r\n";
const std::string kMWV = "$IIMWV,045.0,R,10.5,N,A*08\r\n";

struct tSink {
  double d[8];
  unsigned int u;
  unsigned char c[2];
  unsigned short s;
  char letters[4];
  tN0183_double typed[2];
};

double LatLong(tZEL_N0183msg& msg) {
  double v = 0;
  msg.Next(v, 1.0);
  return Convert_from_N0183_LatLong(v, msg.NextChar());
}

bool ReadRMC(tZEL_N0183msg& msg, tSink& out) {
  msg.Next(out.d[0], 1.0);
  out.letters[0] = msg.NextChar();
  out.d[1] = LatLong(msg);
  out.d[2] = LatLong(msg);
  msg.Next(out.d[3], KnotsToMps);
  msg.Next(out.d[4], DegToRad);
  msg.Next(out.u);
  msg.Next(out.d[5], DegToRad);
  out.letters[1] = msg.NextChar();
  out.letters[2] = msg.NextChar();
  return true;
}

bool ReadGGA(tZEL_N0183msg& msg, tSink& out) {
  msg.Next(out.d[0], 1.0);
  out.d[1] = LatLong(msg);
  out.d[2] = LatLong(msg);
  msg.Next(out.c[0]);
  msg.Next(out.c[1]);
  msg.Next(out.d[3], 1.0);
  msg.NextTyped(out.typed[0], distance_map);
  msg.NextTyped(out.typed[1], distance_map);
  msg.Next(out.d[4], 1.0);
  msg.Next(out.s);
  return true;
}

// The handler looks at the status first, then reads from the start.
bool ReadMWV(tZEL_N0183msg& msg, tSink& out) {
  for (int i = 0; i < 4; ++i) msg.Skip();
  if (msg.NextChar() != 'A') return false;
  msg.Reset();
  msg.Next(out.d[0], DegToRad);
  out.letters[0] = msg.NextChar();
  msg.NextTyped(out.typed[0], speed_map);
  return true;
}

// Counters are filled after the count is taken: they allocate themselves.
void Report(benchmark::State& state, uint64_t allocated) {
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs/sentence"] =
      benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}

void Receive(benchmark::State& state, const std::string* line, bool (*read)(tZEL_N0183msg&, tSink&)) {
  tZEL_N0183msg msg;
  tSink sink{};
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    if (!msg.Set_Message(*line) || !read(msg, sink)) state.SkipWithError("sentence refused");
    benchmark::DoNotOptimize(sink);
  }
  Report(state, allocations.load() - before);
}

void BuildRMC(benchmark::State& state) {
  tZEL_N0183msg msg;
  tN0183_latitude lat;
  tN0183_longitude lon;
  lat.value = 40.397667;
  lon.value = -3.652717;
  tN0183_bearing heading;
  heading.true_bearing.value = 1.2;
  const uint64_t before = allocations.load();
  for (auto _ : state) {
    msg.Build("RMC", "ZQ", '$');
    msg.Add(Convert_to_N0183_GPStime(78230.0));
    msg.Add('A');
    msg.AddLatLong(lat);
    msg.AddLatLong(lon);
    msg.Add(5.55, 1.9438461717893492);
    msg.Add(heading.true_bearing.value, RadToDeg);
    msg.Add(std::string_view("140605"));
    msg.AddBearing(-2.5 * DegToRad);
    msg.Add('A');
    if (!msg.Complete()) state.SkipWithError("not completed");
    benchmark::DoNotOptimize(msg.sentence.c_str());
  }
  Report(state, allocations.load() - before);
}

}  // namespace

BENCHMARK_CAPTURE(Receive, rmc, &kRMC, ReadRMC);
BENCHMARK_CAPTURE(Receive, gga, &kGGA, ReadGGA);
BENCHMARK_CAPTURE(Receive, mwv, &kMWV, ReadMWV);
BENCHMARK(BuildRMC);
