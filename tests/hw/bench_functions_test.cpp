// The bench aids: NMEA 0183 sentences from the settings, and the test PGNs.
#include <gtest/gtest.h>

#include <set>

#include "bridge/bridge_hub.h"
#include "hw/n0183_test_function.h"
#include "hw/test_function.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_tracker.h"
#include "tests/hw/function_fixture.h"

namespace {

using namespace function_test;
using namespace std::chrono_literals;

class BenchFunctions : public tFunctionTest {};

TEST_F(BenchFunctions, SentencesArriveAsFromTheSerialPortEveryInterval) {
  const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
  // s3 holds a malformed sentence, refused with one console line, so only s0 is kept; the interval
  // is 2 s.
  Settings({{"interval", "2"}, {"s0", gga}, {"s3", "$GPGGA,broken*00"}});
  std::unique_ptr<tN0183_Function> f;
  const std::string console = Console([&] { f = std::make_unique<tN0183_Function>(); });
  EXPECT_EQ(console, "N2K:  Adding test N0183 sentence to list = " + gga + "\nN2K:  Invalid test N0183 message\n");
  ASSERT_EQ(f->test_messages.size(), 1u);

  // With echo on, a sentence from the serial port reaches the NMEA 0183 clients.
  N0183_echo_active = true;
  tServe_N2kStream* client = nullptr;
  Console([&] { client = Bridge_Hub.AddStreamHandler(N0183_stream, nullptr); });
  ASSERT_NE(client, nullptr);
  std::string received;
  // Pops the client's queue in 512-byte chunks until PopForSend returns 0.
  auto drain = [&] {
    char out[512];
    for (size_t n; (n = client->PopForSend(reinterpret_cast<uint8_t*>(out), sizeof out)) > 0;) received.append(out, n);
  };
  f->SendPGNs(0, 0);
  // Nothing arrives at start or at 1.9 s. At 2.0 s the sentence arrives once, with CR LF, even
  // though SendPGNs runs twice.
  Advance(1900ms);
  f->SendPGNs(0, 0);
  drain();
  EXPECT_EQ(received, "");
  Advance(101ms);
  f->SendPGNs(0, 0);
  f->SendPGNs(0, 0);
  drain();
  EXPECT_EQ(received, gga + "\r\n");
  // Echo, the client and the trackers are global, so they are restored for later tests.
  Bridge_Hub.RemoveStreamHandler(client);
  N0183_echo_active = false;
  N0183in_Tracker.ClearList();
  N0183out_Tracker.ClearList();
}

TEST_F(BenchFunctions, TestFunctionSendsFortyOnePgnsEachOnItsSchedule) {
  tSettings settings;
  for (const long pgn :
       {65286L,  65287L,  126983L, 126985L, 126992L, 127237L, 127245L, 127250L, 127251L, 127258L, 127488L,
        127489L, 127493L, 127497L, 127498L, 127501L, 127505L, 127508L, 127751L, 128259L, 128267L, 128275L,
        129025L, 129026L, 129029L, 129033L, 129044L, 129283L, 129284L, 129291L, 129539L, 129540L, 130306L,
        130310L, 130311L, 130312L, 130313L, 130314L, 130316L, 130578L, 130840L}) {
    // Each PGN is enabled under the setting name PGN_number_to_name gives it.
    settings[PGN_number_to_name(pgn)] = "Enable";
  }
  Settings(settings);
  std::unique_ptr<tTEST_Function> f;
  Console([&] { f = std::make_unique<tTEST_Function>(); });
  EXPECT_EQ(Console([&] { f->SendPGNs(0, 0); }), "") << "every message builds";
  const std::vector<uint32_t> first = SentPGNs();
  EXPECT_EQ(first.size(), 41u);
  // The set shows that no PGN was sent twice in the first pass.
  EXPECT_EQ(std::set<uint32_t>(first.begin(), first.end()).size(), 41u);
  for (const tN2kMsg& msg : sent) EXPECT_GT(msg.DataLen, 0) << msg.PGN;

  sent.clear();
  // After 100 ms only the seven PGNs on a 100 ms schedule go out again, in this order.
  Advance(100ms);
  f->SendPGNs(0, 0);
  EXPECT_EQ(SentPGNs(), (std::vector<uint32_t>{127245, 127250, 127251, 127488, 127493, 129025, 130306}))
      << "the 100 ms ones again";
}

}  // namespace
