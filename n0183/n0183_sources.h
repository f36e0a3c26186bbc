#pragma once
// Where NMEA 0183 sentences come from: the board's serial port and the
// network clients of the NMEA 0183 stream server. Each turns its bytes into
// lines and the lines into parsed sentences.
//
// Lines are assembled in place. A line longer than a sentence record takes
// (tZEL_N0183msg::MaxLineLen) is dropped whole: the serial port drops it
// silently, as any damaged serial line, and starts again at the next "$" or
// "!"; a client's is dropped at its line end with a console line (at most
// one a minute).
//
// The serial port also carries the sentences the gateway writes, paced to
// the line's rate (tPacedOutput): a line slower than what it is given gets
// the newest second of sentences, whole.
//
// One thread: the service loop.

#include <cstdint>

#include "core/occasional_report.h"
#include "core/paced_output.h"
#include "n0183/fixed_text.h"
#include "n0183/n0183_msg.h"
#include "n2k/n2k_stream.h"
#include "platform/serial.h"

// Where a sentence handed to the bridge hub comes from.
enum tN0183source : uint8_t { N0183_from_serial = 0, N0183_from_client = 1, N0183_from_n2k = 2 };

// A line being assembled, and whether it has outgrown the record.
class tN0183Line {
 public:
  void Restart() {
    text_.clear();
    overlong_ = false;
  }
  void Append(char c) {
    if (!text_.push_back(c)) overlong_ = true;
  }
  bool Overlong() const { return overlong_; }
  std::string_view View() const { return text_.view(); }

 private:
  tFixedText<tZEL_N0183msg::MaxLineLen> text_;
  bool overlong_ = false;
};

class tN0183Serial : public tSerial {
 public:
  // Sentences taken per loop pass, so that a busy port cannot starve the
  // other sources.
  static constexpr int Sentences_Per_Pass = 9;
  using tDeliver = void (*)(tZEL_N0183msg& msg);

  // Reads until a valid sentence is complete (true) or nothing is waiting
  // (false; the partial line is kept). Bytes below 10 or above 126 drop the
  // partial line; "$" or "!" starts a new one.
  bool GetMessage(tZEL_N0183msg& msg);
  // One received byte into the line: what GetMessage does with each byte it
  // reads. True when the byte ends a valid sentence, then in msg.
  bool TakeByte(int c, tZEL_N0183msg& msg);
  // One loop pass: up to Sentences_Per_Pass sentences handed to deliver;
  // with the listener off, the waiting input is dropped instead.
  void ParseMessages(tDeliver deliver);

  // These hide the port's own, so that every sentence written is paced.
  // Opens the port for a line of baud / 10 characters a second (8N1).
  bool Open(const std::string& devicepath, int baud);
  // Queues a sentence, line end included, for the line; the oldest waiting
  // ones are dropped when a second's worth waits ("N2K:  N0183 serial port
  // overloaded ...", at most once a minute). False when the port is closed.
  bool Write(std::string_view sentence);
  // One loop pass: what the line has room for by now goes to the port.
  void SendPaced();
  uint64_t DroppedSentences() const { return output_.Dropped(); }

  tN0183Line sentence;

 private:
  tZEL_N0183msg msg_;
  tPacedOutput output_;
  tOccasionalReport overloaded_;
};

extern tN0183Serial N0183Serial;

class tN0183Reader {
 public:
  explicit tN0183Reader(N2kStream* stream = nullptr) : ReadStream(stream) {}

  // Reads until a line is complete; true when it is a valid sentence. A bad
  // line is told ("N2K:  Bad checksum on N0183 client message") and reading
  // goes on. False when no byte is waiting (the partial line is kept) or
  // there is no stream.
  bool GetMessageFromStream(tZEL_N0183msg& msg);

  N2kStream* ReadStream;  // not owned

 private:
  tN0183Line sentence_;
  tOccasionalReport overlong_;
};
