/*
 * Defines one schedule and identity table per simulated device kind, and the device that runs it.
 * Construction derives a phase and a per-target, per-message start offset from the seed. The first
 * Tick turns those offsets into due times, and each later Tick builds the due messages through
 * Build and hands them to the send callback. Build computes values from time and the phase, either
 * inline or through the AIS and plotter builders. ConfigureSimNode copies the table's identity
 * onto a stack node.
 */
#include "n2k/sim/sim_device.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/clock.h"
#include "n2k/nmea2000.h"
#include "n2k/pgn_engine.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_fluid.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_power.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_system.h"
#include "n2k/sim/sim_ais.h"
#include "n2k/sim/sim_common.h"
#include "n2k/sim/sim_plotter.h"

namespace zel::sim {
namespace {

// Zero-terminated transmit lists. TableMatchesKinds requires each list to name the kind's
// scheduled PGNs in the same order.
constexpr uint32_t GnssTx[] = {129025, 129026, 129029, 126992, 0};
constexpr uint32_t CompassTx[] = {127250, 0};
constexpr uint32_t WindTx[] = {130306, 0};
constexpr uint32_t DepthTx[] = {128267, 0};
constexpr uint32_t EngineTx[] = {127488, 127489, 0};
constexpr uint32_t TankTx[] = {127505, 0};
constexpr uint32_t TemperatureTx[] = {130312, 0};
constexpr uint32_t BatteryTx[] = {127508, 0};
constexpr uint32_t AisTx[] = {129038, 129039, 129794, 129809, 0};
constexpr uint32_t PlotterTx[] = {129283, 129284, 129285, 127237, 0};

// Used only when the caller passes no target count. TableMatchesKinds requires it to lie between 1
// and MaxSimTargets.
constexpr uint8_t DefaultAisTargets = 30;
constexpr auto A = tSimSenders::ClassA;
constexpr auto B = tSimSenders::ClassB;

// Indexed by tSimKind, so the entries must stay in enum order; TableMatchesKinds checks this. The
// fields are: kind, name, model, product code, function, class, in_all, default targets, message
// count, schedule and transmit list.
constexpr std::array<tSimKindInfo, SimKindCount> Kinds = {{
    {tSimKind::GNSS, "gnss", "ZEL Sim GNSS", 2001, 145, 60, true, 1, 4,
     {{129025, 250, 2}, {129026, 250, 2}, {129029, 1000, 3}, {126992, 1000, 3}}, GnssTx},
    {tSimKind::Compass, "compass", "ZEL Sim Compass", 2002, 140, 60, true, 1, 1, {{127250, 100, 2}}, CompassTx},
    {tSimKind::Wind, "wind", "ZEL Sim Wind", 2003, 130, 85, true, 1, 1, {{130306, 100, 2}}, WindTx},
    {tSimKind::Depth, "depth", "ZEL Sim Depth", 2004, 130, 60, true, 1, 1, {{128267, 1000, 3}}, DepthTx},
    {tSimKind::Engine, "engine", "ZEL Sim Engine", 2005, 140, 50, true, 1, 2, {{127488, 100, 2}, {127489, 500, 2}},
     EngineTx},
    {tSimKind::Tank, "tank", "ZEL Sim Tank", 2006, 150, 75, true, 1, 1, {{127505, 2500, 6}}, TankTx},
    {tSimKind::Temperature, "temperature", "ZEL Sim Temperature", 2007, 130, 75, true, 1, 1, {{130312, 2000, 5}},
     TemperatureTx},
    {tSimKind::Battery, "battery", "ZEL Sim Battery", 2008, 170, 35, true, 1, 1, {{127508, 1500, 6}}, BatteryTx},
    // Per target at the usual rates of a vessel under way: position every
    // 3 s (class A) or 10 s (class B), static data every minute.
    {tSimKind::AIS, "ais", "ZEL Sim AIS", 2009, 195, 60, false, DefaultAisTargets, 4,
     {{129038, 3000, 4, A}, {129039, 10000, 4, B}, {129794, 60000, 6, A}, {129809, 60000, 6, B}}, AisTx},
    {tSimKind::Plotter, "plotter", "ZEL Sim Plotter", 2010, 130, 120, false, 1, 4,
     {{129283, 1000, 3}, {129284, 1000, 3}, {129285, 5000, 6}, {127237, 1000, 2}}, PlotterTx},
}};

constexpr bool TableMatchesKinds() {
  for (size_t i = 0; i < Kinds.size(); ++i) {
    const tSimKindInfo& k = Kinds[i];
    // The kind must equal the index, because SimKindInfo indexes the table directly.
    if (static_cast<size_t>(k.kind) != i || k.message_count < 1 || k.message_count > MaxSimMessages) return false;
    for (int m = 0; m < k.message_count; ++m) {
      // A zero period is rejected because the constructor takes fmod by the period.
      if (k.transmit_list[m] != k.messages[m].pgn || k.messages[m].period_ms == 0) return false;
    }
    // The terminator must come right after the last scheduled PGN.
    if (k.transmit_list[k.message_count] != 0) return false;
    if (k.default_targets < 1 || k.default_targets > MaxSimTargets) return false;
    // Only a kind with many targets can split its messages between them.
    for (int m = 0; m < k.message_count; ++m) {
      // A one-target device has only target 0, which is even, so a ClassB message would never be
      // sent.
      if (k.default_targets == 1 && k.messages[m].senders != tSimSenders::All) return false;
    }
  }
  return true;
}
static_assert(TableMatchesKinds(), "kind table out of order, transmit list differs from the schedule, or a "
                                   "one-target kind has class messages");
// With at most 200 targets, the MMSIs of instance n stay below the base of instance n+1, which
// starts 1000 higher.
static_assert(MaxSimTargets <= SimMaxTargetsPerInstance, "MMSIs of two instances would overlap");

// Even targets send class A messages and odd targets send class B; All sends for every target.
bool Sends(tSimSenders senders, int target) {
  switch (senders) {
    case tSimSenders::ClassA: return target % 2 == 0;
    case tSimSenders::ClassB: return target % 2 == 1;
    case tSimSenders::All: break;
  }
  return true;
}

// The figure eight the GNSS sails in the harbour.
constexpr double TrackLatAmp = 0.002;  // deg, about 220 m
constexpr double TrackLonAmp = 0.004;  // deg, about 220 m at this latitude
constexpr double TrackPeriod_s = 600;

}  // namespace

const tSimKindInfo& SimKindInfo(tSimKind kind) { return Kinds[static_cast<size_t>(kind)]; }

std::optional<tSimKind> SimKindFromName(std::string_view name) {
  for (const tSimKindInfo& k : Kinds) {
    if (name == k.name) return k.kind;
  }
  return std::nullopt;
}

// kind times 256 plus instance stays below 10 times 256, so each pair adds a different offset to
// the same base. For example, Depth (3) with instance 2 gives Mix(seed) + 770, masked to 21 bits.
uint32_t SimUniqueNumber(tSimKind kind, uint8_t instance, uint32_t seed) {
  // Adding below 2^12 to a seed-only base keeps every kind/instance distinct.
  return (Mix(seed) + static_cast<uint32_t>(kind) * 256U + instance) & 0x1FFFFFU;
}

// The phase is one of 3600 steps around the circle, taken from the seed, kind and instance. The
// target count is fixed at 1 for one-target kinds. Otherwise 0 means the kind's default, and the
// result is clamped to 1..200: AIS with 0 gets 30, and AIS with 500 gets 200.
tSimDevice::tSimDevice(tSimKind kind, uint8_t instance, uint32_t seed, double rate, int targets)
    : info_(&SimKindInfo(kind)),
      instance_(instance),
      unique_number_(SimUniqueNumber(kind, instance, seed)),
      phase_(TwoPi * (Mix(seed ^ (static_cast<uint32_t>(kind) << 8 | instance) * 0x9E3779B9U) % 3600) / 3600.0),
      period_scale_(rate > 0 ? 1.0 / rate : 1.0),
      targets_(info_->default_targets == 1 ? 1 : std::clamp(targets > 0 ? targets : info_->default_targets, 1,
                                                             MaxSimTargets)) {
  // Row-major by target, one entry per scheduled message. Tick and the loop below use the same
  // index.
  next_due_ms_.resize(static_cast<size_t>(targets_ * info_->message_count));
  for (int target = 0; target < targets_; ++target) {
    for (int i = 0; i < info_->message_count; ++i) {
      const tSimMessage& m = info_->messages[i];
      const double period = m.period_ms * period_scale_;
      // The device's own messages are staggered so that they do not all leave
      // in the same pass; relayed targets fall due at scattered times, now and
      // then together, as AIS receptions do.
      const uint32_t draw = Mix(seed ^ (static_cast<uint32_t>(target) * 0x9E3779B9U + static_cast<uint32_t>(i)));
      // Target 0 has no scatter. Other targets start a random fraction of one period in.
      const double scatter = target == 0 ? 0 : period * (draw % 10000) / 1e4;
      // For example, GNSS instance 1, message 2 starts 2*7 + 3 = 17 ms in. A target that does not
      // send a message gets infinity, so Tick never finds it due.
      next_due_ms_[static_cast<size_t>(target * info_->message_count + i)] =
          Sends(m.senders, target) ? std::fmod(i * 7.0 + instance_ * 3.0 + scatter, period)
                                   : std::numeric_limits<double>::infinity();
    }
  }
}

double tSimDevice::Wave(double t_s, double period_s, int harmonic) const {
  return zel::sim::Wave(t_s, period_s, phase_, harmonic);
}

// One tN2kMsg is reused for every send. The callback's result is ignored, so a failed send is not
// retried.
void tSimDevice::Tick(uint64_t now_ms, const tSimSend& send) {
  const double now = static_cast<double>(now_ms);
  if (!started_) {
    started_ = true;
    // Offsets become absolute due times; infinite entries stay infinite.
    for (double& due : next_due_ms_) due += now;
  }
  tN2kMsg msg;
  for (int target = 0; target < targets_; ++target) {
    for (int i = 0; i < info_->message_count; ++i) {
      double& due = next_due_ms_[static_cast<size_t>(target * info_->message_count + i)];
      if (now < due) continue;
      Build(i, target, now_ms, msg);
      send(msg);
      const double period = info_->messages[i].period_ms * period_scale_;
      // Skip ahead. With period 1000, due 5000 and now 7300, due becomes 6000, which is still
      // behind, so it is reset to 8300 instead of sending again at the next two ticks.
      due += period;
      if (due <= now) due = now + period;
    }
  }
}

void tSimDevice::Build(int index, int target, uint64_t t_ms, tN2kMsg& msg) const {
  const double t = static_cast<double>(t_ms) / 1000.0;
  // The SID advances once a second and wraps through 0..249.
  const uint8_t sid = static_cast<uint8_t>((t_ms / 1000) % 250);
  const uint32_t pgn = info_->messages[index].pgn;
  switch (pgn) {
    case 129025:
    case 129026:
    case 129029: {
      // Latitude moves at the track frequency and longitude at twice it, which traces a figure
      // eight once every 600 s.
      const double w = TwoPi / TrackPeriod_s;
      const double a = w * t + phase_;
      const double lat = HarbourLat + TrackLatAmp * std::sin(a);
      const double lon = HarbourLon + TrackLonAmp * std::sin(2 * a);
      if (pgn == 129025) {
        ZEL_SetN2kPGN129025(msg, lat, lon);
      } else if (pgn == 129026) {
        // Time derivatives of the track in m/s. East is scaled by cos(latitude) because a degree
        // of longitude shrinks with latitude. COG is atan2(east, north), mapped into 0..2*pi.
        const double north_mps = TrackLatAmp * w * std::cos(a) * MetresPerDegree;
        const double east_mps = TrackLonAmp * 2 * w * std::cos(2 * a) * MetresPerDegree * std::cos(lat * Pi / 180);
        ZEL_SetN2kPGN129026(msg, sid, N2khr_true, Bearing(std::atan2(east_mps, north_mps)),
                            std::hypot(north_mps, east_mps));
      } else {
        // Date and time come from the wall clock, not from t_ms, so this one value depends on when
        // it runs. The result is days since the epoch and seconds since midnight.
        const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     zel::SystemNow().time_since_epoch()).count();
        const auto days = static_cast<uint16_t>(since_epoch / 86400000);
        const double seconds = static_cast<double>(since_epoch % 86400000) / 1000.0;
        // 9 plus or minus 2 gives 7 to 11 satellites.
        const auto satellites = static_cast<uint8_t>(std::lround(9 + 2 * Wave(t, 240, 1)));
        ZEL_SetN2kPGN129029(msg, sid, days, seconds, lat, lon, 12 + Wave(t, 180, 2), N2kGNSSt_GPSGLONASS,
                            N2kGNSSm_GNSSfix, satellites, 0.8 + 0.2 * Wave(t, 240, 1), 1.5 + 0.3 * Wave(t, 240, 1),
                            17.8, 0, nullptr);
      }
      break;
    }
    case 126992: {
      const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   zel::SystemNow().time_since_epoch()).count();
      SetN2kPGN126992(msg, sid, static_cast<uint16_t>(since_epoch / 86400000),
                      static_cast<double>(since_epoch % 86400000) / 1000.0, N2ktimes_GPS);
      break;
    }
    case 127250:
      // Magnetic heading; variation as around Helsinki.
      SetN2kPGN127250(msg, sid, Bearing(phase_ + 0.35 * Wave(t, 120, 1) + 0.04 * Wave(t, 9, 2)), N2kDoubleNA, 0.16,
                      N2khr_magnetic);
      break;
    case 130306:
      ZEL_SetN2kPGN130306(msg, sid, 6 + 2.5 * Wave(t, 90, 1) + 0.6 * Wave(t, 7, 2),
                          Bearing(0.9 + 0.35 * Wave(t, 60, 3) + 0.1 * Wave(t, 5, 4)), N2kWind_Apparent);
      break;
    case 128267:
      SetN2kPGN128267(msg, sid, 14 + 5 * Wave(t, 300, 1) + 0.15 * Wave(t, 4, 2), 0.4, 100);
      break;
    case 127488: {
      // 127489 uses the same load wave, so speed and fuel rate move together with the rapid-update
      // values.
      const double load = Wave(t, 120, 1);
      ZEL_SetN2kPGN127488(msg, instance_, 1800 + 350 * load + 15 * Wave(t, 3, 2), 70000 + 20000 * load, 5);
      break;
    }
    case 127489: {
      const double load = Wave(t, 120, 1);
      // The engine hours start at 1234 h plus 97 h per instance, then gain one second per second.
      ZEL_SetN2kPGN127489(msg, instance_, 380000 + 30000 * load, 360 + 3 * Wave(t, 600, 3),
                          355 + 2 * Wave(t, 600, 4), 14.1 + 0.1 * Wave(t, 30, 5), 0.025 + 0.008 * load,
                          1234.0 * 3600 + instance_ * 97 * 3600 + std::floor(t), 110000, 350000, 0,
                          static_cast<int>(std::lround(55 + 15 * load)), static_cast<int>(std::lround(50 + 10 * load)));
      break;
    }
    case 127505: {
      static constexpr tN2kFluidType Types[] = {N2kft_Fuel, N2kft_Water, N2kft_BlackWater, N2kft_GrayWater};
      static constexpr double Capacity_m3[] = {0.2, 0.15, 0.08, 0.1};
      // The instance chooses the fluid type and its capacity together. Instances 0 to 3 get fuel,
      // water, black water and gray water, and instance 4 wraps back to fuel.
      const int k = instance_ % 4;
      ZEL_SetN2kPGN127505(msg, instance_, Types[k], 65 + 20 * Wave(t, 1800, 1), Capacity_m3[k]);
      break;
    }
    case 130312: {
      static constexpr tN2kTempSource Sources[] = {N2kts_SeaTemperature, N2kts_OutsideTemperature,
                                                   N2kts_EngineRoomTemperature, N2kts_MainCabinTemperature};
      static constexpr double Base_K[] = {288.2, 291.0, 315.0, 294.0};
      const int k = instance_ % 4;
      SetN2kPGN130312(msg, sid, instance_, Sources[k], Base_K[k] + 1.5 * Wave(t, 900, 1) + 0.1 * Wave(t, 20, 2));
      break;
    }
    case 127508:
      SetN2kPGN127508(msg, instance_, 12.7 + 0.5 * Wave(t, 600, 1) + 0.02 * Wave(t, 3, 2), -4 + 8 * Wave(t, 300, 3),
                      295 + 2 * Wave(t, 900, 4), sid);
      break;
    default:  // the kinds with builders of their own
      if (info_->kind == tSimKind::AIS) {
        // AIS targets get their own MMSI from the instance and target number. If a builder refuses
        // the PGN, Build returns without setting the priority.
        if (!BuildSimAisMessage(pgn, SimTargetMMSI(instance_, target), phase_, t, msg)) return;
      } else if (!BuildSimPlotterMessage(pgn, sid, phase_, t, msg)) {
        return;
      }
      break;
  }
  // The schedule's priority replaces any priority the builder set.
  msg.Priority = info_->messages[index].priority;
}

void ConfigureSimNode(tNMEA2000& node, const tSimDevice& device, uint8_t source) {
  const tSimKindInfo& info = device.Info();
  // The node takes part on the bus and claims `source` as its address.
  node.SetMode(N2km_ListenAndNode, source);
  node.SetDeviceInformation(device.UniqueNumber(), info.device_function, info.device_class, SimManufacturerCode,
                            4);  // industry group: marine
  // The low three bits of the instance go to the lower device instance and the rest to the upper;
  // instance 10 gives 2 and 1. The system instance is 0.
  node.SetDeviceInformationInstances(device.Instance() & 7, device.Instance() >> 3, 0);
  char serial[16];
  // The unique number has at most 21 bits, so it fits in seven digits and the serial in 16 bytes.
  std::snprintf(serial, sizeof serial, "SIM%07u", static_cast<unsigned>(device.UniqueNumber()));
  node.SetProductInformation(serial, info.product_code, info.model_id, "n2ksim 1.0", "1.0", 1);
  char description[48];
  std::snprintf(description, sizeof description, "%s instance %u", info.name, static_cast<unsigned>(device.Instance()));
  node.SetConfigurationInformation("ZEL simulated device", description);
  // The list is static, so the pointer stays valid for as long as the node keeps it.
  node.SetTransmitMessages(info.transmit_list);
}

}  // namespace zel::sim
