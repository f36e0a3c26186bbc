#pragma once
// The simulated nodes of the J1939 link: engines, DFM fuel-flow meters and KBM
// battery monitors. Each sends its parameter groups when due and answers what
// is addressed to it.

#include <cstdint>
#include <string>
#include <vector>

#include "bus.h"

namespace j1939sim {

// A periodic send. The pace divides the interval (the load test's rate).
struct tEvery {
  std::chrono::microseconds interval;
  Clock::time_point next{};
  bool Due(Clock::time_point now, double pace) {
    if (now < next) return false;
    const auto step = std::chrono::duration_cast<Clock::duration>(interval / pace);
    next = next == Clock::time_point{} || now - next > step ? now + step : next + step;
    return true;
  }
};

// Slowly varying values: a wave of the given period, 0 when steady.
struct tWaves {
  bool steady = false;
  Clock::time_point start = Clock::now();
  double Wave(Clock::time_point now, double period_s, double phase = 0) const;
};

class tSimNode {
 public:
  virtual ~tSimNode() = default;
  virtual void Tick(Clock::time_point now, tSimBus& bus) = 0;
  virtual void Receive(const tMessage& message, tSimBus& bus) = 0;
  virtual bool Holds(uint8_t address) const = 0;
  // Single frames a second that the pace multiplies.
  virtual double FrameRate() const = 0;
  void SetPace(double pace) { pace_ = pace; }

 protected:
  double pace_ = 1;
};

struct tFault {
  uint32_t spn;
  uint8_t fmi;
};

class tSimEngine : public tSimNode {
 public:
  // Engine 1 or 2 at its address.
  tSimEngine(int number, uint8_t address, std::vector<tFault> faults, const tWaves& waves, bool quiet);
  void Tick(Clock::time_point now, tSimBus& bus) override;
  void Receive(const tMessage& message, tSimBus& bus) override;
  bool Holds(uint8_t address) const override { return claimed_ && address == address_; }
  double FrameRate() const override;

 private:
  void SendClaim(tSimBus& bus, uint8_t source) const;
  void SendDM1(tSimBus& bus) const;
  void SendAck(tSimBus& bus, uint8_t control, uint8_t requester, uint32_t pgn) const;
  void Answer(uint32_t pgn, uint8_t requester, bool addressed, tSimBus& bus);

  const int number_;
  const uint8_t address_;
  const uint64_t name_;
  std::vector<tFault> faults_;
  const tWaves& waves_;
  const bool quiet_;
  bool started_ = false;
  bool claimed_ = true;
  std::vector<std::pair<uint32_t, tEvery>> periodic_;
  tEvery dm1_{std::chrono::seconds(1)};
};

class tSimDFM : public tSimNode {
 public:
  // Meter `index` (from 0) of the command line: even ones measure 40 L/h
  // (as a supply line), odd ones 25 L/h (a return line).
  tSimDFM(uint64_t serial, uint8_t address, int index, const tWaves& waves, bool quiet);
  void Tick(Clock::time_point now, tSimBus& bus) override;
  void Receive(const tMessage& message, tSimBus& bus) override;
  bool Holds(uint8_t address) const override { return address == address_; }
  double FrameRate() const override { return 10 + 1; }

 private:
  void SendPassport(tSimBus& bus);
  double Rate(Clock::time_point now) const;

  const uint64_t serial_;
  uint8_t address_;
  const double base_rate_;
  const tWaves& waves_;
  const bool quiet_;
  double total_litres_ = 1000;
  Clock::time_point last_total_{};
  Clock::time_point last_passport_{};
  tEvery rate_{std::chrono::milliseconds(100)};
  tEvery totals_{std::chrono::seconds(1)};
  tEvery unasked_{std::chrono::seconds(3)};
};

class tSimKBM : public tSimNode {
 public:
  tSimKBM(uint32_t serial, uint8_t address, bool configured, const tWaves& waves, bool quiet);
  void Tick(Clock::time_point now, tSimBus& bus) override;
  void Receive(const tMessage& message, tSimBus& bus) override;
  bool Holds(uint8_t address) const override { return address == address_; }
  double FrameRate() const override { return 7; }

 private:
  const uint32_t serial_;
  uint8_t address_;
  const bool configured_;
  const tWaves& waves_;
  const bool quiet_;
  tEvery status_{std::chrono::seconds(1)};
  tEvery values_{std::chrono::seconds(1)};
};

// Prints one event line unless quiet.
void Say(bool quiet, const std::string& line);

}  // namespace j1939sim
