// The windlass as 128777: on change at most every 500 ms, the rest and
// moving intervals, the counter device's motion, one report per windlass.
#include <gtest/gtest.h>

#include "hw/windlass_device.h"
#include "hw/windlass_functions.h"
#include "n2k/pgn_windlass.h"
#include "tests/hw/function_fixture.h"

namespace {

using namespace function_test;
using namespace std::chrono_literals;

class WindlassFunction : public tFunctionTest {
 protected:
  // A counter slot: its device (whose motion the test sets) and function join the manager.
  tWindlassCounter_Function& Add(const tSettings& settings, std::string* console = nullptr) {
    // try_emplace supplies 0.1 m per revolution and enables 128777 only when the case does not set
    // them itself.
    tSettings all = settings;
    all.try_emplace("rodePerRev", "0.1");
    all.try_emplace("PGN128777", "Enable");
    Settings(all);
    std::unique_ptr<tDevice> device;
    std::unique_ptr<tFunction> function;
    const std::string printed = Console([&] {
      // The device is built directly, not from a slot, so tests can set its motion status through
      // `counter`. The function is created bound to it.
      device = std::make_unique<tWindlassCounter_Device>();
      function = CreateFunction(ft_windlassCounter, device.get());
    });
    if (console != nullptr) *console = printed;
    counter = static_cast<tWindlassCounter_Device*>(device.get());
    auto* created = dynamic_cast<tWindlassCounter_Function*>(function.get());
    // Each Add takes the next slot number, so a second counter goes to slot 2 on TP 1, alongside
    // the first.
    const uint8_t n = static_cast<uint8_t>(DeviceManager.device_list.size() + 1);
    DeviceManager.AddDeviceFunction({"slot", n, static_cast<uint8_t>(n - 1)}, ft_windlassCounter, std::move(device),
                                    std::move(function));
    // dynamic_cast gives null if the created function is of another type, so the returned
    // reference assumes a counter function.
    return *created;
  }
  // One pass with the rode length; each 128777 sent is kept with the time it went out.
  void Pass(tWindlassCounter_Function& f, double metres) {
    f.SendPGNs(metres, 0);
    // Every 128777 sent in this pass is parsed and logged with its time, and `last` keeps the
    // newest record.
    for (const tN2kMsg& msg : sent) {
      windlassData_t data;
      EXPECT_TRUE(ZEL_ParseN2kPGN128777(msg, data));
      rode.emplace_back(elapsed.count(), data.f64_rodeCounter);
      last = data;
    }
    sent.clear();
    // The fixture clock and `elapsed` advance together, so the times logged in `rode` are the
    // times the function saw.
    Advance(10ms);
    elapsed += 10ms;
  }

  tWindlassCounter_Device* counter = nullptr;
  std::vector<std::pair<int64_t, double>> rode;
  windlassData_t last;
  std::chrono::milliseconds elapsed{0};
};

TEST_F(WindlassFunction, OnDemandSendsEveryChangeButNotMoreOftenThanHalfASecond) {
  // Trace: 0 m is sent at 0 ms, unchanged at 10 ms, and a change at 20 ms is held back. The later
  // changes go out once, at 500 ms, carrying 0.3, the length set from 300 ms on. The unchanged
  // pass at 600 ms sends nothing.
  auto& f = Add({{"instance", "1"}, {"PGN128777_interval", "respond"}});
  Pass(f, 0);    // at start
  Pass(f, 0);    // no change
  Pass(f, 0.1);  // 20 ms: too soon
  while (elapsed < 600ms) Pass(f, elapsed < 300ms ? 0.2 : 0.3);
  Pass(f, 0.3);
  ASSERT_EQ(rode.size(), 2u);
  EXPECT_EQ(rode[0], (std::pair<int64_t, double>{0, 0}));
  EXPECT_EQ(rode[1].first, 500) << "the change waited for the minimum interval";
  EXPECT_NEAR(rode[1].second, 0.3, 1e-9) << "and carries the latest length";
}

TEST_F(WindlassFunction, RestAndMovingIntervals) {
  struct tCase {
    const char* label;
    tSettings settings;
    uint8_t motion;
    std::vector<int64_t> sent_at;  // over 11 s
  };
  // The moving interval applies only when motion is nonzero and "fastsendinterval" is set; motion
  // 2 without it keeps the rest interval. With 10 ms passes, a 4 s interval measures 4010 and 8020
  // ms, while the default measures exactly 5000.
  const tCase cases[] = {
      {"no interval set: the default", {}, 0, {0, 5000, 10000}},
      {"rest interval", {{"sendinterval", "4"}}, 0, {0, 4010, 8020}},
      {"moving interval", {{"sendinterval", "4"}, {"fastsendinterval", "3"}}, 1, {0, 3010, 6020, 9030}},
      {"moving, no fast interval: the rest one", {{"sendinterval", "4"}}, 2, {0, 4010, 8020}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.label);
    DeviceManager.Clear();
    rode.clear();
    tSettings settings = c.settings;
    settings["instance"] = "1";
    auto& f = Add(settings);
    counter->ui8_motionStatus = c.motion;
    while (elapsed < 11000ms) Pass(f, 12.5);
    std::vector<int64_t> at;
    // Times are taken relative to the first send, so leftover clock time from earlier cases does
    // not matter.
    for (const auto& [time, metres] : rode) at.push_back(time - rode[0].first);
    EXPECT_EQ(at, c.sent_at);
    EXPECT_EQ(last.ui8_motionStatus, c.motion);
    elapsed = 0ms;
  }
}

TEST_F(WindlassFunction, RecordCarriesTheCountAndNoLineSpeed) {
  // "instance" 0 makes the counter use "cinstance", so the windlass identifier is 3.
  auto& f = Add({{"instance", "0"}, {"cinstance", "3"}});
  counter->ui8_motionStatus = 1;
  Pass(f, 12.5);
  EXPECT_EQ(last.ui8_windlassIdentifier, 3) << "the counter device's instance rule";
  EXPECT_EQ(last.ui8_motionStatus, 1);
  EXPECT_NEAR(last.f64_rodeCounter, 12.5, 1e-9);
  EXPECT_EQ(last.f64_lineSpeed, N2kDoubleNA);
  EXPECT_EQ(last.ui8_sid, 0);
}

TEST_F(WindlassFunction, SecondCounterOfAWindlassTakesOverItsReport) {
  // Two counters with the same instance 2: when the second is added, it finds the first, takes
  // over the 128777 report and makes the first its client, leaving the first one's PGN inactive.
  auto& first = Add({{"instance", "2"}, {"sendinterval", "3"}});
  std::string console;
  auto& second = Add({{"instance", "2"}, {"sendinterval", "0.2"}}, &console);
  EXPECT_NE(console.find("N2K:  Windlass counter found with matching instance 2\n"
                         "N2K:  Matching functions with this windlass function\n"
                         "N2K:  Configured Windlass Counter Function  2  128777=1 Interval=500\n"),
            std::string::npos)
      << console;
  EXPECT_FALSE(first.PGN_128777.active);
  EXPECT_EQ(second.pclass_clientFunction, &first);
}

}  // namespace
