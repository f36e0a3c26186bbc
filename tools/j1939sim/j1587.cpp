#include "j1587.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace j1939sim {

namespace {

// 10 bits a character at 9600 baud, and two characters of idle line between messages.
constexpr auto Character_Time = std::chrono::microseconds(1042);
constexpr size_t Max_Message = 21;

uint8_t Low(uint32_t value) { return static_cast<uint8_t>(value); }
uint8_t High(uint32_t value) { return static_cast<uint8_t>(value >> 8); }

}  // namespace

tSimJ1587::~tSimJ1587() {
  if (!link_.empty()) ::unlink(link_.c_str());
}

bool tSimJ1587::Open(const std::string& path, std::string& error) {
  if (!terminal_.Open()) {
    error = "cannot make a pseudo-terminal";
    return false;
  }
  ::unlink(path.c_str());
  if (::symlink(terminal_.SlavePath().c_str(), path.c_str()) != 0) {
    error = "cannot link " + path + " to " + terminal_.SlavePath();
    return false;
  }
  link_ = path;
  return true;
}

void tSimJ1587::Write(Clock::time_point now, uint8_t mid, const uint8_t* parameters, size_t len) {
  uint8_t message[Max_Message];
  message[0] = mid;
  std::copy_n(parameters, len, message + 1);
  uint8_t sum = mid;
  for (size_t i = 0; i < len; ++i) sum = static_cast<uint8_t>(sum + parameters[i]);
  message[len + 1] = static_cast<uint8_t>(-sum);  // the whole message sums to zero
  const size_t total = len + 2;
  terminal_.Write(message, total);
  line_free_ = std::max(line_free_, now) + Character_Time * static_cast<long>(total + 2);
  ++written_;
}

void tSimJ1587::Tick(Clock::time_point now) {
  terminal_.DrainInput();
  if (now < line_free_) return;
  for (int e = 0; e < engines_ && e < 2; ++e) {
    const uint8_t mid = e == 0 ? 128 : 175;
    if (rapid_[e].Due(now, 1)) {
      // 190 engine speed 0.25 rpm/bit (2 bytes); 92 load 0.5 %/bit.
      const uint32_t speed = Raw(1500 + 100 * e + 200 * waves_.Wave(now, 90), 0.25, 0, 0xFFFE);
      const uint8_t p[] = {190, Low(speed), High(speed), 92, static_cast<uint8_t>(Raw(45, 0.5, 0, 250))};
      Write(now, mid, p, sizeof p);
      return;  // one message at a time on the line
    }
    if (slow_[e].Due(now, 1)) {
      // 110 coolant 1 F/bit; 100 oil 0.5 psi/bit; 102 boost 0.125 psi/bit;
      // 183 fuel rate 16.428e-6 L/s per bit (2 bytes); 168 battery 0.05 V/bit (2 bytes).
      const double coolant_f = (85 + 2 * waves_.Wave(now, 300)) * 9 / 5 + 32;
      const uint32_t fuel = Raw((25 + 5 * e) / 3600.0, 16.428e-6, 0, 0xFFFE);
      const uint32_t volts = Raw(14.0, 0.05, 0, 0xFFFE);
      const uint8_t p[] = {110,        static_cast<uint8_t>(Raw(coolant_f, 1, 0, 250)),
                           100,        static_cast<uint8_t>(Raw(348 / 3.447, 1, 0, 250)),
                           102,        static_cast<uint8_t>(Raw(150 / 0.862, 1, 0, 250)),
                           183,        Low(fuel),
                           High(fuel), 168,
                           Low(volts), High(volts)};
      Write(now, mid, p, sizeof p);
      // 247 total hours 0.05 h/bit (length byte, 4 bytes); 189 rated speed 0.25 rpm/bit.
      const uint32_t hours = Raw(1234.5 + 100 * e, 0.05, 0, 0xFFFFFFFE);
      const uint32_t rated = Raw(2800, 0.25, 0, 0xFFFE);
      const uint8_t s[] = {247, 4,          Low(hours), High(hours), Low(hours >> 16), High(hours >> 16),
                           189, Low(rated), High(rated)};
      Write(now, mid, s, sizeof s);
      return;
    }
  }
  if (transmission_.Due(now, 1)) {
    // 127 transmission oil pressure 2 psi/bit; 177 its temperature 0.25 F/bit (2 bytes, signed).
    const uint32_t temp = Raw(70 * 9 / 5.0 + 32, 0.25, 0, 0x7FFF);
    const uint8_t p[] = {127, static_cast<uint8_t>(Raw(1600 / 13.79, 1, 0, 250)), 177, Low(temp), High(temp)};
    Write(now, 130, p, sizeof p);
  }
}

}  // namespace j1939sim
