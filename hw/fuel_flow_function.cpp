/*
 * Builds the fuel-flow sender. Each pass it merges a saved trip the front end may have returned,
 * sends the rate, integrates litres per hour over steady-clock time into the persistent trip item,
 * and then sends the trip. The trip-reset responder is registered for the object's lifetime and
 * calls ResetTrip. The counted_since_start_ and reset_since_start_ fields decide how a returned
 * saved trip combines with what was counted locally.
 */
#include "hw/fuel_flow_function.h"

#include <chrono>
#include <cmath>
#include <string>

#include "core/console.h"
#include "hw/device_manager.h"
#include "hw/function_fields.h"
#include "hw/function_support.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_fluid.h"

namespace {

constexpr double Cubic_Metres_Per_Litre = 0.001;
constexpr uint32_t Trip_PGN = 65287;  // source of the persistent trip item
// Time is integrated only once more than this has passed since the last count.
constexpr auto Trip_Count_Step = std::chrono::milliseconds(1000);
// Longer without a pass than this, the rate meanwhile is unknown: nothing is counted.
constexpr auto Trip_Gap = std::chrono::milliseconds(100000);
constexpr double Ms_Per_Hour = 3600000.0;
constexpr int Percent_NA = 127;

tpersistent_double_item& TripItem(uint8_t instance) {
  PrintLine("N2K:  Getting persistent data object for trip fuel");
  return persistent_data.DoubleItem(Trip_PGN, instance);
}

}  // namespace

// returned_seen_ starts at the item's current return count, so only a return that arrives after
// construction is merged. tripvolume is bound after instance, following the declaration order.
tFuel_Flow_Rate_Function::tFuel_Flow_Rate_Function()
    : instance(ByteSetting("instance")),
      mfg_definercode(MfgDefinerCodeSetting()),
      tripvolume(TripItem(instance)),
      tripvolume_timer(zel::SteadyNow()),
      PGN_127489(127489),
      PGN_127497(127497),
      PGN_65286(65286),
      PGN_65287(65287),
      returned_seen_(tripvolume.returned_count) {
  // Registering the responder lets a trip-reset request reach ResetTrip; the destructor removes it
  // so the manager holds no dangling pointer.
  DeviceManager.AddResponder(&responder_);
}

tFuel_Flow_Rate_Function::~tFuel_Flow_Rate_Function() { DeviceManager.RemoveResponder(&responder_); }

// The flag makes MergeReturnedTrip discard a saved trip that arrives after this reset.
void tFuel_Flow_Rate_Function::ResetTrip() {
  tripvolume_timer = zel::SteadyNow();
  tripvolume.value = 0;
  counted_since_start_ = 0;
  reset_since_start_ = true;
}

void tFuel_Flow_Rate_Function::MergeReturnedTrip() {
  if (tripvolume.returned_count == returned_seen_) return;
  returned_seen_ = tripvolume.returned_count;
  if (reset_since_start_) {
    PrintLine("N2K:  Returned trip fuel " + std::to_string(tripvolume.value) +
              " L ignored: the trip was reset since start-up");
    // The returned value is dropped and replaced with only what was counted since the reset.
    tripvolume.value = counted_since_start_;
    return;
  }
  PrintLine("N2K:  Returned trip fuel " + std::to_string(tripvolume.value) + " L, plus " +
            std::to_string(counted_since_start_) + " L counted since start-up");
  tripvolume.value += counted_since_start_;
}

void tFuel_Flow_Rate_Function::CountTrip(double litres_per_hour, uint8_t status) {
  const zel::SteadyTime now = zel::SteadyNow();
  if (status != Device_Status_Good || !std::isfinite(litres_per_hour)) {
    tripvolume_timer = now;  // a faulted stretch is not counted later at the next good rate
    return;
  }
  const auto elapsed = now - tripvolume_timer;
  // Returning without moving the timer lets the elapsed time build up over passes. At 12 L/h, 1500
  // ms adds 1500 / 3600000 × 12 = 0.005 L.
  if (elapsed <= Trip_Count_Step) return;
  // After a gap the timer is still reset at the end, so counting resumes from now.
  if (elapsed > Trip_Gap) {
    PrintLine("N2K:  Trip fuel measurement gap");
  } else if (litres_per_hour > 0) {
    const double litres =
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / Ms_Per_Hour * litres_per_hour;
    tripvolume.value += litres;
    counted_since_start_ += litres;
  }
  tripvolume_timer = now;
}

void tFuel_Flow_Rate_Function::SendPGNs(double value, uint8_t status) {
  MergeReturnedTrip();
  // The rate is converted from L/h to m3/h. It is not available when the device reports a fault,
  // so every rate field below goes out as not available.
  const double rate = status == Device_Status_Good ? value * Cubic_Metres_Per_Litre : N2kDoubleNA;
  SendWhenDue(PGN_127489, value, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN127489(msg, instance, N2kDoubleNA, N2kDoubleNA, N2kDoubleNA, N2kDoubleNA,
                        N2kFieldValue(rate, Fuel_Rate_S16), N2kDoubleNA, N2kDoubleNA, N2kDoubleNA, 0, Percent_NA,
                        Percent_NA);
  });
  // 65287 reuses the SID that 65286 took in this same pass, which pairs the two messages. If 65286
  // was not sent, 65287 carries No_SID.
  uint8_t sid = No_SID;
  SendWhenDue(PGN_65286, value, status, [&](tN2kMsg& msg) {
    sid = PGN_65286.Next_SID();
    ZEL_SetN2kPGN65286_Maretron(msg, mfg_definercode, sid, instance, N2kft_Fuel,
                                N2kFieldValue(rate, Maretron_Flow_S24));
  });
  CountTrip(value, status);
  // The trip is converted from litres to m3, after CountTrip has added this pass.
  const double trip = tripvolume.value * Cubic_Metres_Per_Litre;
  SendWhenDue(PGN_127497, value, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN127497(msg, instance, N2kFieldValue(trip, Trip_Fuel_U16), N2kDoubleNA,
                        N2kFieldValue(rate, Fuel_Rate_S16), N2kFieldValue(rate, Fuel_Rate_S16));
  });
  SendWhenDue(PGN_65287, value, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN65287_Maretron(msg, mfg_definercode, sid, instance, N2kft_Fuel,
                                N2kFieldValue(trip, Maretron_Volume_S24));
  });
}
