#include "n2k/n2k_stream.h"

#include <cstring>

size_t N2kStream::print(const char* text) {
  if (text == nullptr) return 0;
  return write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

size_t N2kStream::print(int value, int base) { return print(static_cast<long>(value), base); }

size_t N2kStream::print(unsigned int value, int base) { return print(static_cast<unsigned long>(value), base); }

size_t N2kStream::print(long value, int base) {
  // Negative numbers only carry a sign in decimal; other bases show the
  // two's complement pattern, as a byte dump expects.
  if (base == 10 && value < 0) {
    return PrintNumber(0ULL - static_cast<unsigned long long>(value), true, base);
  }
  return PrintNumber(static_cast<unsigned long>(value), false, base);
}

size_t N2kStream::print(unsigned long value, int base) { return PrintNumber(value, false, base); }

size_t N2kStream::println(const char* text) { return print(text) + print("\r\n"); }

size_t N2kStream::PrintNumber(unsigned long long magnitude, bool negative, int base) {
  if (base < 2 || base > 16) base = 10;
  char digits[66];  // 64 binary digits, a sign and the terminator
  char* p = digits + sizeof(digits);
  *--p = '\0';
  do {
    *--p = "0123456789ABCDEF"[magnitude % static_cast<unsigned>(base)];
    magnitude /= static_cast<unsigned>(base);
  } while (magnitude != 0);
  if (negative) *--p = '-';
  return print(p);
}
