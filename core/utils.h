#pragma once
// Number parsing that never throws, fixed-width upper-case hex, time stamps
// and DDMMYY date arithmetic shared by every subsystem.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern const char hexchars[17];

// Two upper-case hex digits of byte at out; returns the position after them.
inline char* PutHexByte(uint8_t byte, char* out) {
  *out++ = hexchars[byte >> 4];
  *out++ = hexchars[byte & 0x0F];
  return out;
}

// The decimal digits of value, right-aligned with blanks to at least width
// (as printf's %*u); returns the position after them.
char* PutDecimal(uint64_t value, int width, char* out);

// Leading white space and a sign are accepted and trailing text is ignored
// ("12abc" is 12); text that is no number or is out of range gives 0.
int Safe_stoi(std::string_view text);
unsigned long Safe_stoul(std::string_view text);
uint64_t Safe_xstoull(std::string_view text);  // hexadecimal; prints a line on failure
float Safe_stof(std::string_view text);
double Safe_stod(std::string_view text);
long double Safe_stold(std::string_view text);
// The whole text, blanks around it aside, as a finite number: false (value
// untouched) for "", "12abc", "nan", "inf" or "1e999".
bool ParseFiniteNumber(std::string_view text, double& value);

// Without leading and trailing blanks, tabs and line ends (configuration texts).
std::string_view Trimmed(std::string_view text);
// A number as printf's %f writes it (six decimals): the form of the status reports' values.
std::string FixedText(double value);

std::string Make1ByteHex(uint8_t byte);
std::string Make4ByteHex(uint32_t value);
std::string Make6ByteHex(uint64_t value);
// Two digits and the separator per byte (the separator follows the last byte
// too); only the first maxlen bytes when maxlen is not 0 and below len.
std::string MakeLongHex(const uint8_t* bytes, size_t len, size_t maxlen, std::string_view separator);

std::string TimeStamp_Now();     // nanoseconds since the Unix epoch
uint64_t TimeStamp_Now_ns();     // the same number
std::string TimeStamp_Now_YD();  // local "hh:mm:ss.mmm"
// The same text into out (NUL-terminated, cut to cap) without allocating, for
// the per-frame ASCII RAW lines; returns the text length.
constexpr size_t TimeStampYDLen = 12;
size_t TimeStamp_Now_YD(char* out, size_t cap);
uint32_t TimeStamp_Now_ms();  // local milliseconds since midnight

// A date is DDMMYY (years 2000-2099).
uint32_t DaysSince1JAN1970(uint32_t ddmmyy);
std::string DateFromDaysSince1JAN1970(uint32_t days);
