#pragma once
// The smallest byte stream the NMEA 2000 stack writes text and frames to.
// The hub's client pipes, test buffers and stdout adapters derive from it.
// Printing never allocates: numbers are formatted into a stack buffer.

#include <cstddef>
#include <cstdint>

class N2kStream {
 public:
  virtual ~N2kStream() = default;

  // Next byte 0-255, or -1 when nothing is waiting. Output-only streams keep
  // the default.
  virtual int read() { return -1; }
  // Takes all `size` bytes; returns how many were taken.
  virtual size_t write(const uint8_t* buffer, size_t size) = 0;

  size_t print(const char* text);
  size_t print(int value, int base = 10);
  size_t print(unsigned int value, int base = 10);
  size_t print(long value, int base = 10);
  size_t print(unsigned long value, int base = 10);
  // Text followed by "\r\n".
  size_t println(const char* text = "");

 private:
  size_t PrintNumber(unsigned long long magnitude, bool negative, int base);
};
