// The fuel-flow function: litres per hour out as cubic metres per hour, the
// trip counted on the steady clock, its reset and its persistent item.
#include "hw/fuel_flow_function.h"

#include <gtest/gtest.h>

#include <tuple>

#include "n2k/pgn_engine.h"
#include "n2k/pgn_fluid.h"
#include "tests/hw/function_fixture.h"

namespace {

using namespace function_test;
using namespace std::chrono_literals;

// Gives slot1 instance 2, the four PGNs enabled and a 1 s send interval, with the configuration
// base on slot1's settings.
class FuelFlow : public tFunctionTest {
 protected:
  void SetUp() override {
    tFunctionTest::SetUp();
    Settings({{"instance", "2"},
              {"PGN127489", "Enable"},
              {"PGN127497", "Enable"},
              {"PGN065286", "Enable"},
              {"PGN065287", "Enable"},
              {"sendinterval", "1"}});
  }
  // Construction runs with the console captured, which discards its log.
  std::unique_ptr<tFuel_Flow_Rate_Function> Make() {
    std::unique_ptr<tFuel_Flow_Rate_Function> f;
    Console([&] { f = std::make_unique<tFuel_Flow_Rate_Function>(); });
    return f;
  }
  // Passes every 10 ms for the given time.
  void Run(tFunction& f, std::chrono::milliseconds time, double rate, uint8_t status = 0) {
    // Each step moves the manual clock before the pass, so even the first pass sees 10 ms elapsed.
    for (auto t = 0ms; t < time; t += 10ms) {
      Advance(10ms);
      f.SendPGNs(rate, status);
    }
  }
  // The fuel rate of a 127489 and its first other measurement (oil pressure) and engine load.
  static std::tuple<double, double, int> Engine(const tN2kMsg& msg) {
    uint8_t instance;
    double oil_p, oil_t, coolant_t, alternator, rate, hours, coolant_p, fuel_p;
    uint16_t status1, status2;
    int8_t load, torque;
    EXPECT_TRUE(ZEL_ParseN2kPGN127489(msg, instance, oil_p, oil_t, coolant_t, alternator, rate, hours, coolant_p,
                                      fuel_p, status1, status2, load, torque));
    EXPECT_EQ(instance, 2);
    return {rate, oil_p, load};
  }
  // A one-byte 62587 message with 0x12, which the tests deliver through DeviceManager to reset the
  // trip.
  static tN2kMsg Reset62587() {
    tN2kMsg msg;
    msg.SetPGN(62587);
    msg.AddByte(0x12);
    return msg;
  }
};

TEST_F(FuelFlow, LitresPerHourGoOutAsCubicMetres) {
  auto f = Make();
  f->tripvolume.value = 20;  // litres
  // 36 L/h goes out as 0.036 m³/h and the 20 L trip as 0.020 m³; 127489 carries no oil pressure
  // and an engine load of 127.
  f->SendPGNs(36, 0);

  ASSERT_EQ(Sent(127489).size(), 1u);
  const auto [rate, oil_p, load] = Engine(Sent(127489)[0]);
  EXPECT_NEAR(rate, 0.036, 1e-9);
  EXPECT_EQ(oil_p, N2kDoubleNA);
  EXPECT_EQ(load, 127);

  uint8_t instance, sid;
  uint16_t definer;
  tN2kFluidType type;
  double flow, trip;
  ASSERT_TRUE(ZEL_ParseN2kPGN65286_Maretron(Sent(65286)[0], definer, sid, instance, type, flow));
  EXPECT_NEAR(flow, 0.036, 1e-9);
  // 65287 reuses the SID its 65286 got in the same pass, 0 on this first pass.
  EXPECT_EQ(sid, 0);
  ASSERT_TRUE(ZEL_ParseN2kPGN65287_Maretron(Sent(65287)[0], definer, sid, instance, type, trip));
  EXPECT_NEAR(trip, 0.020, 1e-9);
  EXPECT_EQ(sid, 0) << "the SID its 65286 got in this pass";

  double used, average, economy, instantaneous;
  ASSERT_TRUE(ZEL_ParseN2kPGN127497(Sent(127497)[0], instance, used, average, economy, instantaneous));
  EXPECT_NEAR(used, 0.020, 1e-9);
  // 127497 leaves the average NA, and gives the trip used plus economy and instantaneous equal to
  // the rate.
  EXPECT_EQ(average, N2kDoubleNA);
  EXPECT_NEAR(economy, 0.036, 1e-9);
  EXPECT_NEAR(instantaneous, 0.036, 1e-9);
}

TEST_F(FuelFlow, FaultedRateIsNotDataAndNotCounted) {
  auto f = Make();
  f->tripvolume.value = 5;
  // Three seconds at 100 L/h under range: 127489's rate goes out NA and the trip keeps its 5 L.
  Run(*f, 3000ms, 100, Under_Range_Error);
  ASSERT_FALSE(Sent(127489).empty());
  EXPECT_EQ(std::get<0>(Engine(Sent(127489).back())), N2kDoubleNA);
  EXPECT_EQ(f->tripvolume.value, 5);
  Run(*f, 500ms, 36);
  EXPECT_EQ(f->tripvolume.value, 5) << "the faulted time is not counted at the next good rate";
}

TEST_F(FuelFlow, TripCountsOnTheSteadyClock) {
  auto f = Make();
  // 2020 ms at 36 L/h is 36 × 2.02 / 3600 ≈ 0.0202 L, inside 0.0003 of 0.02.
  Run(*f, 2020ms, 36);
  EXPECT_NEAR(f->tripvolume.value, 0.02, 0.0003);

  const double before = f->tripvolume.value;
  // A 101 s jump between passes is logged as a gap, and that time adds nothing to the trip.
  Advance(101s);
  EXPECT_EQ(Console([&] { f->SendPGNs(36, 0); }), "N2K:  Trip fuel measurement gap\n");
  EXPECT_EQ(f->tripvolume.value, before);
}

TEST_F(FuelFlow, OneResetMessageResetsOnceAndSaysSoOnce) {
  auto f = Make();
  Run(*f, 1500ms, 36);
  ASSERT_GT(f->tripvolume.value, 0);
  // One message resets once and logs once; the function registered exactly one responder for
  // 62587.
  const std::string console = Console([&] { DeviceManager.RespondAll(Reset62587()); });
  EXPECT_EQ(Count(console, "N2K:  Handling incoming Fuel Trip Reset message\n"), 1);
  EXPECT_EQ(f->tripvolume.value, 0);
  EXPECT_EQ(std::ranges::count_if(DeviceManager.responder_list, [](auto* r) { return r->pgn_number == 62587; }), 1);
}

TEST_F(FuelFlow, ResetBeforeTheFirstPassFindsTheItem) {
  // The item is loaded before the function is made, and the function binds to that same item by
  // address, so a reset lands in the persistent store.
  persistent_data.Set_Persistent_JSON(R"([{"type":2,"source":65287,"key":2,"value":40.0}])");
  auto f = Make();
  EXPECT_EQ(&f->tripvolume, &persistent_data.DoubleItem(65287, 2));
  EXPECT_EQ(f->tripvolume.value, 40.0) << "a document returned before the function was made";
  Console([&] { DeviceManager.RespondAll(Reset62587()); });
  EXPECT_EQ(persistent_data.DoubleItem(65287, 2).value, 0);
}

TEST_F(FuelFlow, ReturnedTripIsMergedWithFuelCountedSinceStart) {
  auto f = Make();
  Run(*f, 2020ms, 36);
  const double counted = f->tripvolume.value;
  ASSERT_GT(counted, 0.019);
  // A later document's 12.5 L is added to what was counted since start: about 12.5 + 0.0202.
  persistent_data.Set_Persistent_JSON(R"([{"type":2,"source":65287,"key":2,"value":12.5}])");
  EXPECT_EQ(Count(Console([&] { f->SendPGNs(36, 0); }), "N2K:  Returned trip fuel"), 1);
  EXPECT_NEAR(f->tripvolume.value, 12.5 + counted, 1e-9);
  // The same value returned again is a second document, merged again from what it says.
  persistent_data.Set_Persistent_JSON(R"([{"type":2,"source":65287,"key":2,"value":12.5}])");
  Console([&] { f->SendPGNs(36, 0); });
  EXPECT_NEAR(f->tripvolume.value, 12.5 + counted, 1e-9);
}

TEST_F(FuelFlow, TripResetSinceStartVoidsTheReturnedTrip) {
  auto f = Make();
  Run(*f, 1000ms, 36);
  // A reset after 1 s voids the returned 12.5. The trip then keeps only the 1020 ms counted since
  // the reset.
  f->ResetTrip();
  Run(*f, 1020ms, 36);
  const double counted = f->tripvolume.value;
  persistent_data.Set_Persistent_JSON(R"([{"type":2,"source":65287,"key":2,"value":12.5}])");
  Console([&] { f->SendPGNs(36, 0); });
  EXPECT_EQ(f->tripvolume.value, counted);
}

}  // namespace
