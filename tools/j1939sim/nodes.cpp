/*
 * Implements the three simulated node kinds that main drives, calling Tick on each loop pass and
 * Receive for each message taken off the bus. An engine sends its address claim first, waits 250
 * ms, then sends its periodic groups from a table of tEvery timers and answers requests; once it
 * loses its claim it stays silent. A DFM meter integrates a slowly varying fuel rate into a
 * running total and sends rate, totals and a passport. A KBM monitor sends a status frame and six
 * parameter frames. All values come from the shared tWaves, so they drift around fixed centres, or
 * stay at them when steady.
 */
#include "nodes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace j1939sim {

namespace {

using std::chrono::milliseconds;

// Only EEC1 and EEC2 use this; every other group and reply goes at Info_Priority.
constexpr uint8_t Engine_Priority = 3;  // the controllers' rapid groups
constexpr uint8_t Info_Priority = 6;

// NAME: identity number, manufacturer code 2000, function 0 (engine),
// industry group 4 (marine), not arbitrary-address capable.
constexpr uint64_t EngineName(int number) {
  // Engine 1 gets identity 0x1001 and instance 0, engine 2 gets 0x1002 and instance 1, so the two
  // NAMEs always differ. Bit 63 stays clear, which is the not-arbitrary-address-capable bit.
  return static_cast<uint64_t>(0x1000 + number) | static_cast<uint64_t>(2000) << 21 |
         static_cast<uint64_t>(number - 1) << 32 | static_cast<uint64_t>(4) << 60;
}

// 0xFF marks bytes as not available in J1939, so any byte a case below leaves alone reads as no
// data.
void Fill(uint8_t* data, size_t len) { std::fill(data, data + len, 0xFF); }

}  // namespace

// Flushes after each line so the events show up at once when stdout is a pipe.
void Say(bool quiet, const std::string& line) {
  if (quiet) return;
  std::printf("j1939sim: %s\n", line.c_str());
  std::fflush(stdout);
}

// Returns a sine in [-1, 1] from the seconds since start; e.g. with period 70 s, at t = 17.5 s it
// gives sin(pi/2) = 1. When steady it is 0, so each value sits at its centre.
double tWaves::Wave(Clock::time_point now, double period_s, double phase) const {
  if (steady) return 0;
  const double t = std::chrono::duration<double>(now - start).count();
  return std::sin(2 * std::numbers::pi * t / period_s + phase);
}

// ---- engines ----------------------------------------------------------------

tSimEngine::tSimEngine(int number, uint8_t address, std::vector<tFault> faults, const tWaves& waves, bool quiet)
    : number_(number),
      address_(address),
      name_(EngineName(number)),
      faults_(std::move(faults)),
      waves_(waves),
      quiet_(quiet) {
  // EEC1 at the rate of a running engine's controller; the rest at their usual rates.
  for (const auto& [pgn, ms] : {std::pair{PGN_EEC1, 20},
                                {PGN_EEC2, 50},
                                {PGN_LFE, 100},
                                {PGN_ETC2, 100},
                                {PGN_EFLP1, 500},
                                {PGN_IC1, 500},
                                {PGN_ET1, 1000},
                                {PGN_VEP, 1000},
                                {PGN_TRF1, 1000}}) {
    // Each entry pairs a PGN with its own timer; Tick walks this list and the switch there builds
    // the frame.
    periodic_.push_back({pgn, tEvery{milliseconds(ms)}});
  }
}

// Sums 1e6 / interval in microseconds: 50 + 20 + 10 + 10 + 2 + 2 + 1 + 1 + 1 = 97 frames a second.
// DM1 is left out because its timer always runs at pace 1.
double tSimEngine::FrameRate() const {
  double rate = 0;
  for (const auto& [pgn, every] : periodic_) rate += 1e6 / static_cast<double>(every.interval.count());
  return rate;
}

// NAME goes out low word first. The source is Null_Address when the engine announces that it
// cannot claim.
void tSimEngine::SendClaim(tSimBus& bus, uint8_t source) const {
  uint8_t name[8];
  Put32(name, static_cast<uint32_t>(name_));
  Put32(name + 4, static_cast<uint32_t>(name_ >> 32));
  bus.Send(Info_Priority, PGN_Claim, source, Global, name, 8);
}

// Lamps (amber while a code is active), then four bytes a code: SPN low and
// middle byte, SPN high bits over the FMI, occurrence count. No code: zeros.
void tSimEngine::SendDM1(tSimBus& bus) const {
  // Room for the lamp bytes plus 16 codes; only the first 16 faults go out.
  uint8_t dm1[2 + 4 * 16];
  Fill(dm1, sizeof dm1);
  dm1[0] = faults_.empty() ? 0x00 : 0x04;
  size_t len = 2;
  // With no code, four zero bytes follow the lamps; the length of 6 is then padded to 8 when sent.
  if (faults_.empty()) {
    std::fill(dm1 + 2, dm1 + 6, 0);
    len = 6;
  }
  // E.g. fault 100:1 gives code[2] = (0 << 5) | 1 = 0x01 and a count of 1, so len is 6 and the
  // frame goes out as 8 bytes. Two faults make len 10, more than one frame holds.
  for (size_t i = 0; i < faults_.size() && i < 16; ++i, len += 4) {
    uint8_t* code = dm1 + len;
    Put16(code, faults_[i].spn);
    code[2] = static_cast<uint8_t>((faults_[i].spn >> 16 & 7) << 5 | (faults_[i].fmi & 0x1F));
    code[3] = 1;
  }
  bus.Send(Info_Priority, PGN_DM1, address_, Global, dm1, len <= 8 ? 8 : len);
}

void tSimEngine::Tick(Clock::time_point now, tSimBus& bus) {
  // The first Tick sends only the claim. It then pushes every timer 250 ms ahead so nothing else
  // follows too soon.
  if (!started_) {
    started_ = true;
    SendClaim(bus, address_);
    // Nothing else until the claim has stood for 250 ms.
    for (auto& [pgn, every] : periodic_) every.next = now + milliseconds(250);
    dm1_.next = now + milliseconds(250);
    return;
  }
  // claimed_ starts true and only a lost claim in Receive clears it. After that the engine neither
  // sends nor answers, and it never claims again.
  if (!claimed_) return;
  // Engine offset: engine 2 runs 100 rpm faster and burns 5 L/h more than engine 1.
  const int e = number_ - 1;
  for (auto& [pgn, every] : periodic_) {
    if (!every.Due(now, pace_)) continue;
    uint8_t d[8];
    Fill(d, 8);
    uint8_t priority = Info_Priority;
    switch (pgn) {
      case PGN_EEC1:  // torque 1 %/bit -125; speed 0.125 rpm/bit
        priority = Engine_Priority;
        d[0] = 0xF0;
        // At the stated resolutions 1500 rpm is 1500 / 0.125 = 12000 raw, and 40 % torque with
        // offset -125 is 165.
        d[2] = static_cast<uint8_t>(Raw(40 + 5 * waves_.Wave(now, 70), 1, -125, 250));
        Put16(d + 3, Raw(1500 + 100 * e + 200 * waves_.Wave(now, 90), 0.125, 0, 64255));
        // Byte 5 carries the engine's own address.
        d[5] = address_;
        break;
      case PGN_EEC2:  // pedal 0.4 %/bit; load 1 %/bit
        priority = Engine_Priority;
        d[1] = static_cast<uint8_t>(Raw(30, 0.4, 0, 250));
        d[2] = static_cast<uint8_t>(Raw(45 + 5 * waves_.Wave(now, 70), 1, 0, 250));
        break;
      case PGN_LFE:  // fuel rate 0.05 L/h/bit
        Put16(d, Raw(25 + 5 * e + 3 * waves_.Wave(now, 45), 0.05, 0, 64255));
        d[6] = static_cast<uint8_t>(Raw(30, 0.4, 0, 250));
        break;
      case PGN_ETC2:  // gears offset -125: forward 1
        // With offset -125, raw 126 is gear 1 in both the selected and the current gear byte.
        d[0] = 126;
        Put16(d + 1, 1000 * 2);  // ratio 2.0, 0.001/bit
        d[3] = 126;
        break;
      case PGN_EFLP1:  // fuel delivery and oil 4 kPa/bit, levels 0.4 %/bit, coolant 2 kPa/bit
        d[0] = static_cast<uint8_t>(Raw(300 + 8 * waves_.Wave(now, 60), 4, 0, 250));
        d[2] = static_cast<uint8_t>(Raw(80, 0.4, 0, 250));
        // Phase 1 keeps oil pressure from moving in step with fuel delivery pressure, although
        // both use the same 60 s period.
        d[3] = static_cast<uint8_t>(Raw(348 + 8 * waves_.Wave(now, 60, 1), 4, 0, 250));
        d[6] = static_cast<uint8_t>(Raw(100, 2, 0, 250));
        d[7] = static_cast<uint8_t>(Raw(90, 0.4, 0, 250));
        break;
      case PGN_IC1:  // boost 2 kPa/bit; intake manifold 1 C/bit -40
        d[1] = static_cast<uint8_t>(Raw(150 + 10 * waves_.Wave(now, 90), 2, 0, 250));
        d[2] = static_cast<uint8_t>(Raw(45, 1, -40, 250));
        break;
      case PGN_ET1:  // coolant and fuel 1 C/bit -40; oil 0.03125 C/bit -273
        d[0] = static_cast<uint8_t>(Raw(85 + 2 * waves_.Wave(now, 300), 1, -40, 250));
        d[1] = static_cast<uint8_t>(Raw(40, 1, -40, 250));
        // E.g. 95.5 C gives (95.5 + 273) / 0.03125 = 11792 raw.
        Put16(d + 2, Raw(95.5 + 2 * waves_.Wave(now, 300, 1), 0.03125, -273, 64255));
        break;
      case PGN_VEP:  // potentials 0.05 V/bit: alternator, electrical, battery
        Put16(d + 2, Raw(14.2 + 0.1 * waves_.Wave(now, 120), 0.05, 0, 64255));
        Put16(d + 4, Raw(14.0, 0.05, 0, 64255));
        Put16(d + 6, Raw(12.8, 0.05, 0, 64255));
        break;
      case PGN_TRF1:  // transmission oil 16 kPa/bit and 0.03125 C/bit -273
        // 1600 kPa at 16 kPa/bit is 100 raw.
        d[3] = static_cast<uint8_t>(Raw(1600 + 32 * waves_.Wave(now, 60), 16, 0, 250));
        Put16(d + 4, Raw(70, 0.03125, -273, 64255));
        break;
      // A PGN without a case sends nothing.
      default:
        continue;
    }
    bus.Send(priority, pgn, address_, Global, d, 8);
  }
  // DM1 uses pace 1, so --rate never speeds it up.
  if (dm1_.Due(now, 1)) SendDM1(bus);
}

// Control 0 acknowledges, 1 refuses; the requester and the PGN follow.
void tSimEngine::SendAck(tSimBus& bus, uint8_t control, uint8_t requester, uint32_t pgn) const {
  // Bytes 1-3 stay 0xFF, byte 4 names the requester, and bytes 5-7 carry the requested PGN.
  uint8_t ack[8] = {control, 0xFF, 0xFF, 0xFF, requester};
  Put24(ack + 5, pgn);
  bus.Send(Info_Priority, PGN_Ack, address_, Global, ack, 8);
}

void tSimEngine::Answer(uint32_t pgn, uint8_t requester, bool addressed, tSimBus& bus) {
  // An addressed request is answered to the requester; a global one is answered to everyone.
  const uint8_t reply_to = addressed ? requester : Global;
  uint8_t d[32];
  Fill(d, sizeof d);
  switch (pgn) {
    case PGN_Claim:
      SendClaim(bus, address_);
      return;
    case PGN_DM1:
      SendDM1(bus);
      return;
    case PGN_VIN: {  // text ended by '*'
      // For engine 1 this is 16 + 1 + 1 = 18 bytes, too long for one frame.
      const std::string vin = "ZELSIMENGINE0000" + std::to_string(number_) + "*";
      bus.Send(Info_Priority, pgn, address_, reply_to, reinterpret_cast<const uint8_t*>(vin.data()), vin.size());
      return;
    }
    case PGN_Software: {  // the number of fields, then each ended by '*'
      // The leading 0x01 is the field count, here one field ended by '*'.
      const std::string soft = std::string(1, '\x01') + "ZELSIM-ECU-2.1." + std::to_string(number_) + "*";
      bus.Send(Info_Priority, pgn, address_, reply_to, reinterpret_cast<const uint8_t*>(soft.data()), soft.size());
      return;
    }
    case PGN_Hours: {  // 0.05 h/bit; revolutions 1000 r/bit
      // Engine 2 starts 100 h above engine 1; unless steady, the real time since start is added,
      // so hours climb as the run goes on.
      const double hours =
          1234.5 + 100 * (number_ - 1) +
          (waves_.steady ? 0 : std::chrono::duration<double>(Clock::now() - waves_.start).count() / 3600);
      Put32(d, Raw(hours, 0.05, 0, 0xFAFFFFFF));
      // Total revolutions assume a constant 1500 rpm: hours × 60 × 1500, at 1000 revolutions a
      // bit.
      Put32(d + 4, Raw(hours * 60 * 1500, 1000, 0, 0xFAFFFFFF));
      break;
    }
    case PGN_EEC4:  // rated power 0.5 kW/bit, rated speed 0.125 rpm/bit
      Put16(d, Raw(300, 0.5, 0, 64255));
      Put16(d + 2, Raw(2800, 0.125, 0, 64255));
      break;
    case PGN_DM11: {
      // Clearing empties faults_, so the next DM1 carries the zero code and lamp byte 0. Only an
      // addressed DM11 gets an acknowledgement.
      faults_.clear();
      Say(quiet_, "engine " + std::to_string(number_) + " cleared its trouble codes");
      if (!addressed) return;
      SendAck(bus, 0, requester, pgn);
      return;
    }
    default: {
      if (!addressed) return;  // a global request for what this node lacks goes unanswered
      SendAck(bus, 1, requester, pgn);
      return;
    }
  }
  // Only Hours and EEC4 break out of the switch and reach this send, as 8 bytes.
  bus.Send(Info_Priority, pgn, address_, reply_to, d, 8);
}

void tSimEngine::Receive(const tMessage& message, tSimBus& bus) {
  // Only a claim for this engine's own address matters, and only while it holds it. A NAME equal
  // to its own is ignored. A larger NAME loses, so the engine repeats its claim.
  if (message.pgn == PGN_Claim && message.len >= 8 && message.source == address_ && claimed_) {
    const uint64_t other = Get32(message.data) | static_cast<uint64_t>(Get32(message.data + 4)) << 32;
    if (other == name_) return;
    if (name_ < other) {
      SendClaim(bus, address_);
      return;
    }
    // Not arbitrary-address capable: the loser says it cannot claim and falls silent.
    claimed_ = false;
    SendClaim(bus, Null_Address);
    Say(quiet_, "engine " + std::to_string(number_) + " lost address " + std::to_string(address_));
    return;
  }
  // A request needs three bytes of PGN and is ignored once the claim is lost.
  if (message.pgn != PGN_Request || message.len < 3 || !claimed_) return;
  if (message.destination != Global && message.destination != address_) return;
  Answer(Get24(message.data), message.source, message.destination != Global, bus);
}

// ---- DFM fuel-flow meters ---------------------------------------------------

tSimDFM::tSimDFM(uint64_t serial, uint8_t address, int index, const tWaves& waves, bool quiet)
    : serial_(serial), address_(address), base_rate_(index % 2 == 0 ? 40 : 25), waves_(waves), quiet_(quiet) {}

// Base rate plus or minus 2 L/h over a 50 s period.
double tSimDFM::Rate(Clock::time_point now) const { return base_rate_ + 2 * waves_.Wave(now, 50); }

// 77 bytes: line, mark, model, serial number (16 each, NUL-padded text),
// firmware version (8), date of production (4, most significant first), and
// the meter's address.
void tSimDFM::SendPassport(tSimBus& bus) {
  // Zero-initialised, so text fields are NUL-padded. The text helper copies at most width - 1
  // characters, so each field keeps at least one NUL.
  uint8_t passport[77] = {};
  const auto text = [&](size_t at, size_t width, const std::string& value) {
    std::copy_n(value.begin(), std::min(width - 1, value.size()), passport + at);
  };
  text(0, 16, "DFM");
  text(16, 16, "j1939sim");
  text(32, 16, "DFM 250D");
  text(48, 16, std::to_string(serial_));
  text(64, 8, "3.1.4");
  const uint32_t date = 20240321;
  // Most significant byte first, per the comment above.
  for (int i = 0; i < 4; ++i) passport[72 + i] = static_cast<uint8_t>(date >> (24 - 8 * i));
  passport[76] = address_;
  bus.Send(Info_Priority, PGN_DFM_Passport, address_, Global, passport, sizeof passport);
}

void tSimDFM::Tick(Clock::time_point now, tSimBus& bus) {
  // Integrates the rate over the time since the last Tick; the first Tick only records the time.
  // E.g. 40 L/h held for 3600 s adds 40 L.
  if (last_total_ != Clock::time_point{}) {
    total_litres_ += Rate(now) * std::chrono::duration<double>(now - last_total_).count() / 3600;
  }
  last_total_ = now;
  uint8_t d[8];
  if (rate_.Due(now, pace_)) {
    Fill(d, 8);
    Put16(d, Raw(Rate(now), 0.05, 0, 64255));
    bus.Send(Info_Priority, PGN_LFE, address_, Global, d, 8);
  }
  if (totals_.Due(now, pace_)) {
    // Operating time counts whole seconds since the shared waves start. The total goes at 0.001
    // L/bit, so the starting 1000 L is 1,000,000 raw.
    Put32(d, static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now - waves_.start).count()));
    Put32(d + 4, Raw(total_litres_, 0.001, 0, 0xFAFFFFFF));
    bus.Send(Info_Priority, PGN_DFM_Totals, address_, Global, d, 8);
  }
  // Unasked only when nobody asked lately.
  if (unasked_.Due(now, 1) && now - last_passport_ >= std::chrono::seconds(3)) {
    last_passport_ = now;
    SendPassport(bus);
  }
}

void tSimDFM::Receive(const tMessage& message, tSimBus& bus) {
  // The meter takes only messages to its own address or to everyone.
  if (message.destination != Global && message.destination != address_) return;
  if (message.pgn == PGN_Request && message.len >= 3 && Get24(message.data) == PGN_DFM_Passport) {
    last_passport_ = Clock::now();
    SendPassport(bus);
    return;
  }
  // 10, 7, 0, new address, serial number (5 bytes, least significant first), 0.
  if (message.pgn != PGN_DFM_Move || message.len < 9) return;
  uint64_t serial = 0;
  // Data bytes 4-8 hold the serial least significant first, so the loop starts at the top byte and
  // shifts each lower byte in.
  for (int i = 4; i >= 0; --i) serial = serial << 8 | message.data[4 + i];
  const uint8_t to = message.data[3];
  // Only the low 40 bits of the meter's serial are compared. A move to its current address or to
  // 254 or 255 is ignored. The new address takes effect at once, for Holds and for the next
  // frames.
  if (serial != (serial_ & 0xFFFFFFFFFFULL) || to == address_ || to >= Null_Address) return;
  Say(quiet_,
      "DFM " + std::to_string(serial_) + " moved from " + std::to_string(address_) + " to " + std::to_string(to));
  address_ = to;
}

// ---- KBM battery monitors ---------------------------------------------------

tSimKBM::tSimKBM(uint32_t serial, uint8_t address, bool configured, const tWaves& waves, bool quiet)
    : serial_(serial), address_(address), configured_(configured), waves_(waves), quiet_(quiet) {}

void tSimKBM::Tick(Clock::time_point now, tSimBus& bus) {
  uint8_t d[8];
  // Every status byte is set here, so d needs no fill.
  if (status_.Due(now, pace_)) {
    // Battery connected; configured flag, no errors; firmware 12, model 1; serial.
    d[0] = 0x01;
    d[1] = configured_ ? 0x80 : 0x00;
    d[2] = 12;
    d[3] = 1;
    Put32(d + 4, serial_);
    bus.Send(Info_Priority, PGN_KBM_Status, address_, Global, d, 8);
  }
  if (!values_.Due(now, pace_)) return;
  // Parameter 6: state of charge % and temperature (kelvin - 145.15); then
  // time remaining (minutes), voltage, current (negative: discharging),
  // charge used and accumulated charge as single-precision floats.
  const double current = -5 + waves_.Wave(now, 40);
  // values[i] belongs to parameter 6 + i; slot 0 stays unused because parameter 6 is built from
  // bytes instead.
  const float values[] = {0,
                          static_cast<float>(600 + 30 * waves_.Wave(now, 200)),
                          static_cast<float>(12.8 + 0.1 * waves_.Wave(now, 100)),
                          static_cast<float>(current),
                          20.0F,
                          1000.0F};
  for (uint8_t parameter = 6; parameter <= 11; ++parameter) {
    Fill(d, 8);
    d[0] = 0;
    d[1] = parameter;
    if (parameter == 6) {
      d[5] = 80;
      // 25 C gives 25 + 273.15 - 145.15 = 153.
      d[6] = static_cast<uint8_t>(std::lround(25 + 273.15 - 145.15));
    } else {
      // The float's IEEE bit pattern is reinterpreted as a 32-bit integer and stored in bytes 4-7.
      Put32(d + 4, std::bit_cast<uint32_t>(values[parameter - 6]));
    }
    bus.Send(Info_Priority, PGN_KBM_Values, address_, Global, d, 8);
  }
}

// 0, 0, 0, new address, serial number (4 bytes, least significant first).
void tSimKBM::Receive(const tMessage& message, tSimBus& /*bus*/) {
  // Unlike the DFM, any destination is accepted; the serial in bytes 4-7 alone decides. The
  // command needs 8 bytes.
  if (message.pgn != PGN_KBM_Move || message.len < 8 || Get32(message.data + 4) != serial_) return;
  const uint8_t to = message.data[3];
  // Moving to the current address or to 254 or 255 is ignored.
  if (to == address_ || to >= Null_Address) return;
  Say(quiet_,
      "KBM " + std::to_string(serial_) + " moved from " + std::to_string(address_) + " to " + std::to_string(to));
  address_ = to;
}

}  // namespace j1939sim
