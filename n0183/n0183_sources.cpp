/*
 * Turns serial-port bytes and client-stream bytes into parsed sentences, each through its own
 * tN0183Line. It also paces the gateway's serial output through a queue drained as fast as the
 * line's rate allows. On the serial side, ParseMessages is the per-pass entry, and GetMessage and
 * TakeByte carry each byte. Write queues a sentence and tries to send at once, and SendPaced sends
 * whatever is due.
 */
#include "n0183/n0183_sources.h"

#include <iostream>
#include <string>

#include "n0183/n0183_module.h"

tN0183Serial N0183Serial;

namespace {
constexpr int Line_Feed = 10;
constexpr uint32_t Bits_Per_Character = 10;  // 8N1: start, eight data bits, stop
}  // namespace

bool tN0183Serial::GetMessage(tZEL_N0183msg& msg) {
  if (!is_open()) return false;
  for (int c; (c = GetChar()) >= 0;) {
    if (TakeByte(c, msg)) return true;
  }
  return false;
}

bool tN0183Serial::TakeByte(int c, tZEL_N0183msg& msg) {
  // Only bytes 0 to 9 and 127 upward are refused, so a carriage return (13) stays in the line
  // ahead of its line feed.
  if (c < Line_Feed || c > 126) {
    sentence.Restart();
    return false;
  }
  if (c == '$' || c == '!') sentence.Restart();
  sentence.Append(static_cast<char>(c));
  if (c != Line_Feed) return false;
  const bool valid = !sentence.Overlong() && msg.Set_Message(sentence.View());
  // The line restarts whether or not it parsed, so the next byte begins a fresh line.
  sentence.Restart();
  return valid;
}

void tN0183Serial::ParseMessages(tDeliver deliver) {
  if (!N0183_listener_active) {
    FlushInput();
    return;
  }
  // msg_ is reused for every sentence, so deliver's reference holds only until the next sentence
  // is read.
  for (int n = 0; n < Sentences_Per_Pass && GetMessage(msg_); ++n) deliver(msg_);
}

bool tN0183Serial::Open(const std::string& devicepath, int baud) {
  if (!tSerial::Open(devicepath, baud)) return false;
  // Example: 4800 baud gives 480 characters a second.
  output_.Start(static_cast<uint32_t>(baud) / Bits_Per_Character, tZEL_N0183msg::MaxLineLen);
  // A fresh report restarts the overload counting for the newly opened port.
  overloaded_ = tOccasionalReport();
  return true;
}

bool tN0183Serial::Write(std::string_view sentence) {
  if (!is_open()) return false;
  const uint64_t dropped = output_.Dropped();
  const bool queued = output_.Add(sentence);
  uint32_t since = 0;
  bool tell = false;
  // One Count call is made per sentence this Add pushed out. tell becomes true if any call is due
  // for a console line, and since then holds the number it reports.
  for (uint64_t n = output_.Dropped() - dropped; n > 0; --n) tell |= overloaded_.Count(since);
  if (tell) {
    std::cout << "N2K:  N0183 serial port overloaded - oldest sentences dropped (" << since << " since last told)"
              << std::endl;
  }
  SendPaced();
  return queued;
}

void tN0183Serial::SendPaced() {
  // Keeps writing while the port takes more and a queued sentence is due, popping each one after
  // it is written.
  for (std::string_view text; SendPending() && !(text = output_.Due()).empty(); output_.Pop()) tSerial::Write(text);
}

bool tN0183Reader::GetMessageFromStream(tZEL_N0183msg& msg) {
  if (ReadStream == nullptr) return false;
  for (int c; (c = ReadStream->read()) >= 0;) {
    // Unlike the serial side, no byte is refused and "$" does not restart the line: only a line
    // feed ends it.
    sentence_.Append(static_cast<char>(c));
    if (c != Line_Feed) continue;
    const bool overlong = sentence_.Overlong();
    const bool valid = !overlong && msg.Set_Message(sentence_.View());
    sentence_.Restart();
    if (valid) return true;
    uint32_t since;
    // A bad line of normal length prints every time. An overlong line prints only through the
    // occasional report.
    if (!overlong) {
      std::cout << "N2K:  Bad checksum on N0183 client message" << std::endl;
    } else if (overlong_.Count(since)) {
      std::cout << "N2K:  N0183 client line longer than " << tZEL_N0183msg::MaxLineLen << " characters dropped ("
                << since << " since last told)" << std::endl;
    }
  }
  return false;
}
