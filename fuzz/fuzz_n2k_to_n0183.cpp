// The NMEA 0183 output over arbitrary NMEA 2000 payloads. The input is a list
// of messages, each a selector byte (the PGN among the handlers'; its top bit
// brings the message 10 ms after the last instead of a second, so repeats meet
// the duplicate rule too), a length byte (0-223) and the payload, cut short
// where the input ends. Every handler is paired with every builder, and each
// message goes through Handle_PGN_for_NMEA0183_Gateway to an NMEA 0183 client
// of the hub. BDo, the stutter rule and the tracker start afresh with each
// input, so one input is one reproducible story.
//
// Besides not crashing, every line the client receives is a sentence a
// receiver takes: printable, no reserved character inside, parsed back with
// its checksum, the gateway's talker and a builder's formatter, no field longer
// than any value makes; and no number is "nan", "inf" or made from the
// not-available code (-1e9 as it is, or through a unit factor).
//
// The seeds are messages the simulator's devices sent (GNSS, compass, wind,
// depth, temperature, plotter) and made-up ones: every payload byte all ones,
// a full satellite list, reference stations, datum codes, wind references.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string_view>

#include "bridge/bridge_hub.h"
#include "core/clock.h"
#include "core/config.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_out_tables.h"
#include "n0183/n0183_tracker.h"
#include "n0183/n2k_to_n0183.h"
#include "tests/support/n0183_out_samples.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The sentence that broke a rule, shown before the abort (bytes that are
// not printable in hex).
void Check(bool ok, std::string_view sentence) {
  if (ok) return;
  std::fputs("bad sentence: ", stderr);
  for (const char c : sentence) {
    if (c >= 0x20 && c <= 0x7E) {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "<%02X>", static_cast<uint8_t>(c));
    }
  }
  std::fputc('\n', stderr);
  std::abort();
}

// Datum codes are four characters, numbers fit in 20 (an altitude of 9e12 m
// with its sign and hundredths is 17).
constexpr size_t MaxFieldLen = 20;

// Every factor a builder scales a value by: -1e9 times one of them is the
// not-available code turned into a number, and so is its magnitude where a
// builder drops the sign (only the large ones: 10000 is a time of day).
constexpr double Factors[] = {1.0,
                              57.29577951308232,
                              1.9438461717893492,
                              0.0005399568034557236,
                              3.280839895013123,
                              0.5468066491688539,
                              0.00029529971444517615,
                              1e-5,
                              3437.7492368196695,
                              3.6,
                              1.0 / 60,
                              60.0};

bool MadeFromNotAvailable(std::string_view field) {
  if (field.empty() || field.size() > MaxFieldLen ||
      field.find_first_not_of("+-.0123456789") != std::string_view::npos) {
    return false;
  }
  char text[MaxFieldLen + 1] = {};
  field.copy(text, field.size());
  const double v = std::strtod(text, nullptr);
  for (double factor : Factors) {
    const double code = 1e9 * factor;
    if (std::fabs(std::fabs(v) - code) <= 1e-6 * code && (v < 0 || code >= 1e5)) return true;
  }
  return false;
}

bool Printable(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

bool KnownFormatter(std::string_view id) {
  for (const tN0183BuilderRow& row : N0183BuilderRows()) {
    if (row.code == id) return true;
  }
  return false;
}

// DTM's datum codes are the message's own text, the one place a word may
// stand; everywhere else a letter sequence is a unit, a status or a number.
bool TextField(std::string_view id, int index) { return id == "DTM" && (index == 1 || index == 2 || index == 8); }

// A line without its line end.
void CheckSentence(std::string_view line) {
  Check(Printable(line), line);
  tZEL_N0183msg parsed;
  Check(parsed.Set_Message(line), line);
  Check(parsed.prefix == '$' && parsed.source == N0183_ZEL_Source && KnownFormatter(parsed.id.view()), line);
  const std::string_view body = line.substr(1, parsed.cs_position() - 1);
  Check(body.find_first_of("$!*\\^~") == std::string_view::npos, line);
  const std::string_view id = parsed.id.view();
  for (int index = 1; index <= parsed.fieldcount; ++index) {
    const std::string_view field = parsed.NextView();
    Check(field.size() <= MaxFieldLen, line);
    if (TextField(id, index)) continue;
    Check(field.find("nan") == std::string_view::npos && field.find("inf") == std::string_view::npos, line);
    Check(field.find("-1000000000") == std::string_view::npos && !MadeFromNotAvailable(field), line);
  }
}

tServe_N2kStream* Client = nullptr;

// Each sentence comes as its line and an empty line.
void CheckClient() {
  static char bytes[tServe_N2kStream::Write_Q_Limit];
  size_t size = 0;
  for (size_t n; (n = Client->PopForSend(reinterpret_cast<uint8_t*>(bytes) + size, sizeof bytes - size)) > 0;) {
    size += n;
  }
  std::string_view rest(bytes, size);
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n\r\n");
    Check(end != std::string_view::npos);
    CheckSentence(rest.substr(0, end));
    rest.remove_prefix(end + 4);
  }
}

zel::tScopedManualClock* Clock = nullptr;

// Once: every pair, conversion on, one client, a clock only the input moves,
// the console quiet (each new sentence type is told).
void SetUpOnce() {
  static zel::tScopedManualClock clock;
  Clock = &clock;
  std::cout.setstate(std::ios::badbit);
  configuration.N0183_out = EveryN0183OutPair();
  N0183_gateway_is_active = true;
  Client = Bridge_Hub.AddStreamHandler(N0183_stream, nullptr);
  Check(Client != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUpOnce();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BDo = tN0183BoatData{};
  N0183out_Tracker.ClearList();
  Initialize_N0183_Out_Handlers();  // the stutter rule starts afresh
  const std::span<const tN0183OutHandlerRow> handlers = N0183OutHandlerRows();
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t selector = data[at];
    const size_t length = std::min<size_t>(data[at + 1] % (tN2kMsg::MaxDataLen + 1), size - at - 2);
    at += 2;
    tN2kMsg msg;
    msg.Init(2, handlers[(selector & 0x7F) % handlers.size()].pgn_number, 30, 255);
    for (size_t i = 0; i < length; ++i) msg.AddByte(data[at + i]);
    at += length;
    Clock->Advance((selector & 0x80) != 0 ? std::chrono::milliseconds(10) : std::chrono::seconds(1));
    Handle_PGN_for_NMEA0183_Gateway(msg);
    CheckClient();
  }
  return 0;
}
