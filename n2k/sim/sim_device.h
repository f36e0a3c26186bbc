#pragma once
// Simulated NMEA 2000 devices for n2ksim, tests and benchmarks: each model
// knows its identity (NAME fields, product information, transmit list) and
// produces its messages when they are due, with smooth, physically plausible
// values in SI units. The model never touches a bus; Tick hands every due
// message to a send callback, and ConfigureSimNode dresses a node of the
// stack with the model's identity.
//
// Values are pure functions of time and of a per-device phase derived from
// the seed, so two runs with the same seed and clock send the same data.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "n2k/n2k_msg.h"

class tNMEA2000;

namespace zel::sim {

enum class tSimKind : uint8_t { GNSS, Compass, Wind, Depth, Engine, Tank, Temperature, Battery, AIS, Plotter };

constexpr int SimKindCount = 10;
constexpr int MaxSimMessages = 4;  // messages of the busiest kind
constexpr int MaxSimTargets = 200;
constexpr uint16_t SimManufacturerCode = 2046;

// Which of a device's targets send a message. A device reports for its
// targets: every kind but ais has one, the device itself; an AIS receiver
// relays many vessels from its one address, the even ones class A, the odd
// ones class B.
enum class tSimSenders : uint8_t { All, ClassA, ClassB };

struct tSimMessage {
  uint32_t pgn;
  uint32_t period_ms;  // at rate 1, per target
  uint8_t priority;
  tSimSenders senders = tSimSenders::All;
};

struct tSimKindInfo {
  tSimKind kind;
  const char* name;      // command-line name, lower case
  const char* model_id;  // product information
  uint16_t product_code;
  uint8_t device_function;
  uint8_t device_class;
  bool in_all;              // one of the devices n2ksim --all runs
  uint8_t default_targets;  // 1: the device reports only itself
  int message_count;
  tSimMessage messages[MaxSimMessages];
  const uint32_t* transmit_list;  // zero-terminated, static
};

const tSimKindInfo& SimKindInfo(tSimKind kind);
std::optional<tSimKind> SimKindFromName(std::string_view name);

// 21-bit NAME unique number; distinct for every kind and instance under one seed.
uint32_t SimUniqueNumber(tSimKind kind, uint8_t instance, uint32_t seed);

// Returns false when the message could not go out; the model does not retry.
using tSimSend = std::function<bool(const tN2kMsg&)>;

class tSimDevice {
 public:
  // rate multiplies every transmit rate (2: twice as often); must be > 0.
  // targets: how many vessels an AIS receiver relays (0: the kind's default,
  // at most MaxSimTargets); other kinds always have one.
  tSimDevice(tSimKind kind, uint8_t instance, uint32_t seed, double rate = 1.0, int targets = 0);

  tSimKind Kind() const { return info_->kind; }
  const tSimKindInfo& Info() const { return *info_; }
  uint8_t Instance() const { return instance_; }
  uint32_t UniqueNumber() const { return unique_number_; }
  int Targets() const { return targets_; }

  // Builds and sends every message due at now_ms (millis()). The first call
  // starts the schedule; a message falling more than one period behind
  // skips ahead rather than bursting. Allocates nothing.
  void Tick(uint64_t now_ms, const tSimSend& send);
  // Fills msg with message `index` of the kind's table for `target` as at
  // time t_ms.
  void Build(int index, int target, uint64_t t_ms, tN2kMsg& msg) const;

 private:
  double Wave(double t_s, double period_s, int harmonic) const;

  const tSimKindInfo* info_;
  uint8_t instance_;
  uint32_t unique_number_;
  double phase_;  // radians, from the seed
  double period_scale_;
  int targets_;
  bool started_ = false;
  // Per target and message: until the first Tick the offset into the period,
  // then the due time; infinity for messages the target does not send.
  std::vector<double> next_due_ms_;
};

// Gives device 0 of the node the model's NAME, product and configuration
// information and transmit list, in N2km_ListenAndNode at `source`. Before Open.
void ConfigureSimNode(tNMEA2000& node, const tSimDevice& device, uint8_t source);

}  // namespace zel::sim
