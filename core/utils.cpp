/*
 * Parses numbers from string views with strto* without throwing, formats fixed-width hex and
 * padded decimal, and builds local time stamps from a per-thread cache. It also converts DDMMYY
 * dates to and from day counts.
 */
#include "core/utils.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "core/clock.h"

const char hexchars[17] = "0123456789ABCDEF";

namespace {

// strto* need a terminated copy; texts up to 255 characters (every field of
// an NMEA 0183 sentence) stay on the stack, so parsing a sentence never allocates.
template <typename T, typename Convert>
T ParseNumber(std::string_view text, Convert convert, bool* ok = nullptr, bool* whole = nullptr) {
  char buffer[256];
  std::string heap;
  const char* start;
  // Text under 256 characters is copied to the stack and terminated; longer text goes into a heap
  // string.
  if (text.size() < sizeof buffer) {
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    start = buffer;
  } else {
    heap.assign(text);
    start = heap.c_str();
  }
  char* end = nullptr;
  // errno is cleared first so that any ERANGE seen afterwards comes from this conversion.
  errno = 0;
  const auto value = convert(start, &end);
  // Good means at least one character was used and there was no range error. "abc" leaves end at
  // start, so the result is 0.
  const bool good = end != start && errno != ERANGE;
  if (ok) *ok = good;
  // Whole means nothing was left over: "12abc" is good but not whole.
  if (whole) *whole = good && end == start + text.size();
  return good ? static_cast<T>(value) : T{};
}

}  // namespace

std::string_view Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

int Safe_stoi(std::string_view text) {
  const long value = ParseNumber<long>(text, [](const char* s, char** e) { return std::strtol(s, e, 10); });
  // A value outside int but inside long, such as "3000000000" where long is 64 bits, gives 0.
  return (value < INT_MIN || value > INT_MAX) ? 0 : static_cast<int>(value);
}

unsigned long Safe_stoul(std::string_view text) {
  return ParseNumber<unsigned long>(text, [](const char* s, char** e) { return std::strtoul(s, e, 10); });
}

uint64_t Safe_xstoull(std::string_view text) {
  bool ok = false;
  const auto value = ParseNumber<uint64_t>(
      text, [](const char* s, char** e) { return std::strtoull(s, e, 16); }, &ok);
  // Only a non-number or an overflow prints; trailing text does not.
  if (!ok) std::cout << "N2K:  Error converting longlong hex string '" << text << "'" << std::endl;
  return value;
}

float Safe_stof(std::string_view text) {
  return ParseNumber<float>(text, [](const char* s, char** e) { return std::strtof(s, e); });
}

double Safe_stod(std::string_view text) {
  return ParseNumber<double>(text, [](const char* s, char** e) { return std::strtod(s, e); });
}

bool ParseFiniteNumber(std::string_view text, double& value) {
  bool ok = false;
  bool whole = false;
  const double number = ParseNumber<double>(
      Trimmed(text), [](const char* s, char** e) { return std::strtod(s, e); }, &ok, &whole);
  if (!ok || !whole || !std::isfinite(number)) return false;
  value = number;
  return true;
}

long double Safe_stold(std::string_view text) {
  return ParseNumber<long double>(text, [](const char* s, char** e) { return std::strtold(s, e); });
}

namespace {

std::string FixedHex(uint64_t value, int digits) {
  std::string out(static_cast<size_t>(digits), '0');
  // Fills from the last digit back, shifting four bits per digit; higher bits are dropped, so
  // 0x1AB in two digits gives "AB".
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = hexchars[value & 0xF];
  return out;
}

}  // namespace

std::string Make1ByteHex(uint8_t byte) { return FixedHex(byte, 2); }
std::string Make4ByteHex(uint32_t value) { return FixedHex(value, 8); }
std::string Make6ByteHex(uint64_t value) { return FixedHex(value & 0xFFFFFFFFFFFFULL, 12); }

std::string MakeLongHex(const uint8_t* bytes, size_t len, size_t maxlen, std::string_view separator) {
  // A maxlen of 0 means no limit.
  const size_t n = (maxlen != 0 && maxlen < len) ? maxlen : len;
  std::string out;
  out.reserve(n * (2 + separator.size()));
  for (size_t i = 0; i < n; ++i) {
    char digits[2];
    PutHexByte(bytes[i], digits);
    out.append(digits, 2);
    out += separator;
  }
  return out;
}

namespace {

struct tLocalTime {
  std::tm tm{};
  long micros = 0;
};

// The local date and time of the second the last call fell in: a busy bus
// asks many times a second, and each full conversion reads the time zone.
// One cache per thread.
tLocalTime LocalNow() {
  using namespace std::chrono;
  // The cache is keyed on the whole second, and localtime_r runs only when the second changes.
  thread_local std::time_t cached_second = -1;
  thread_local std::tm cached_tm{};
  const auto since_epoch = duration_cast<microseconds>(zel::SystemNow().time_since_epoch());
  // For example, 1,234,567 µs splits into second 1 and 234567 µs.
  const std::time_t seconds = static_cast<std::time_t>(since_epoch.count() / 1000000);
  if (seconds != cached_second) {
    localtime_r(&seconds, &cached_tm);
    cached_second = seconds;
  }
  return {cached_tm, static_cast<long>(since_epoch.count() % 1000000)};
}

// Only the last two digits are written: 123 gives "23".
char* PutTwoDigits(int value, char* out) {
  *out++ = static_cast<char>('0' + value / 10 % 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

}  // namespace

char* PutDecimal(uint64_t value, int width, char* out) {
  char digits[20];
  int n = 0;
  // The do/while writes "0" for zero; value 7 at width 3 gives "  7". Twenty slots hold the
  // largest uint64_t.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - n; pad > 0; --pad) *out++ = ' ';
  while (n > 0) *out++ = digits[--n];
  return out;
}

uint64_t TimeStamp_Now_ns() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<nanoseconds>(zel::SystemNow().time_since_epoch()).count());
}

std::string TimeStamp_Now() { return std::to_string(TimeStamp_Now_ns()); }

size_t TimeStamp_Now_YD(char* out, size_t cap) {
  // A cap of 0 writes nothing, not even a terminator.
  if (cap == 0) return 0;
  const tLocalTime now = LocalNow();
  char text[TimeStampYDLen];
  char* p = PutTwoDigits(now.tm.tm_hour, text);
  *p++ = ':';
  p = PutTwoDigits(now.tm.tm_min, p);
  *p++ = ':';
  p = PutTwoDigits(now.tm.tm_sec, p);
  *p++ = '.';
  // Millis run 0..999: a hundreds digit, then two more, so 45 gives "045".
  const int millis = static_cast<int>(now.micros / 1000);
  *p++ = static_cast<char>('0' + millis / 100);
  p = PutTwoDigits(millis % 100, p);
  // The text is cut to cap-1 to leave room for the terminator; a cap of 5 gives "12:3".
  const size_t len = std::min(TimeStampYDLen, cap - 1);
  std::memcpy(out, text, len);
  out[len] = '\0';
  return len;
}

std::string TimeStamp_Now_YD() {
  char text[TimeStampYDLen + 1];
  const size_t len = TimeStamp_Now_YD(text, sizeof text);
  return std::string(text, len);
}

uint32_t TimeStamp_Now_ms() {
  const tLocalTime now = LocalNow();
  // 01:02:03.456 gives 3723456.
  return static_cast<uint32_t>((now.tm.tm_hour * 3600 + now.tm.tm_min * 60 + now.tm.tm_sec) * 1000 + now.micros / 1000);
}

// Civil calendar on 400-year eras with March as the first month.
uint32_t DaysSince1JAN1970(uint32_t ddmmyy) {
  // Day is the top two decimal digits, month the middle two, and the year is 2000 plus the last
  // two.
  const int day = static_cast<int>(ddmmyy / 10000);
  const int month = static_cast<int>((ddmmyy / 100) % 100);
  int year = 2000 + static_cast<int>(ddmmyy % 100);
  // January and February count as the last months of the previous year, so a leap day falls at the
  // end of the shifted year.
  if (month <= 2) --year;
  const int era = year / 400;
  const int yoe = year - era * 400;
  // The day of the year counts from the shifted year's first month, with (153*m+2)/5 giving the
  // days before month m.
  const int doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<uint32_t>(era * 146097 + doe - 719468);
}

// The inverse of DaysSince1JAN1970; the year is printed modulo 100, so only two digits survive.
std::string DateFromDaysSince1JAN1970(uint32_t days) {
  const long z = static_cast<long>(days) + 719468;
  const long era = z / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long day = doy - (153 * mp + 2) / 5 + 1;
  const long month = mp < 10 ? mp + 3 : mp - 9;
  const long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[16];
  std::snprintf(text, sizeof text, "%02i%02i%02i", static_cast<int>(day), static_cast<int>(month),
                static_cast<int>(year % 100));
  return text;
}

std::string FixedText(double value) {
  // The first call only measures; the second writes size+1 bytes, the last of them the terminator
  // that std::string already keeps.
  const int size = std::snprintf(nullptr, 0, "%f", value);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) std::snprintf(text.data(), text.size() + 1, "%f", value);
  return text;
}
