// The NMEA 0183 conversion pairs of the configuration file.
#include <algorithm>
#include <string>

#include "core/config.h"
#include "core/console.h"
#include "core/utils.h"

namespace {

constexpr size_t Formatter_Length = 3;
constexpr long Max_PGN = 131071;

// A PGN written in decimal and nothing else, or 0.
long DecimalPGN(std::string_view digits) {
  // No PGN up to 131071 has more than six digits, and the limit also keeps pgn from overflowing.
  if (digits.empty() || digits.size() > 6) return 0;
  long pgn = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    pgn = pgn * 10 + (c - '0');
  }
  // A value of 0 means refusal, both for PGN 0 and for anything too large: "129025" gives 129025,
  // "131072" gives 0.
  return pgn <= Max_PGN ? pgn : 0;
}

bool Refuse(const char* direction, std::string_view text) {
  PrintLine(std::string("N2K:  NMEA 0183 ") + direction + " entry \"" + std::string(text) +
            "\" ignored: not a 3-character sentence type and a PGN number");
  return false;
}

// Parses one entry of either direction and, when it is sound, keeps it and
// tells whoever announces the node's PGNs.
bool AddEntry(tZEL_config& config, std::string_view text, bool in) {
  const std::string_view entry = Trimmed(text);
  // At least one digit must follow the three characters, so "RMC" on its own is refused. The
  // console line quotes the untrimmed text.
  if (entry.size() <= Formatter_Length) return Refuse(in ? "in" : "out", text);
  // An in entry has the sentence type first ("RMC129025" splits into "RMC" and "129025"). An out
  // entry has it last ("129025GLL" splits into "129025" and "GLL").
  const std::string_view formatter =
      in ? entry.substr(0, Formatter_Length) : entry.substr(entry.size() - Formatter_Length);
  const std::string_view number =
      in ? entry.substr(Formatter_Length) : entry.substr(0, entry.size() - Formatter_Length);
  const long pgn = DecimalPGN(number);
  // Only characters above space and below DEL are accepted, so a type containing a blank is
  // refused.
  const bool printable = std::all_of(formatter.begin(), formatter.end(), [](char c) { return c > ' ' && c < 0x7F; });
  if (pgn == 0 || !printable) return Refuse(in ? "in" : "out", text);
  (in ? config.N0183_in : config.N0183_out).push_back({pgn, std::string(formatter)});
  // The entry is stored before anyone is told. transmit is true only for in entries, which send
  // the PGN.
  if (config.AnnounceN0183PGN) config.AnnounceN0183PGN(pgn, in);
  return true;
}

}  // namespace

bool tZEL_config::Add_N0183_in(std::string_view text) { return AddEntry(*this, text, true); }

bool tZEL_config::Add_N0183_out(std::string_view text) { return AddEntry(*this, text, false); }

bool tZEL_config::Load0183Configuration() {
  // All three lists are emptied first, so a reload replaces them. If the file cannot be opened,
  // they stay empty.
  N0183_in.clear();
  N0183_out.clear();
  N0183_preferred.clear();
  return WalkConfiguration([this](const tConfigNodeView& node) {
    // A refused entry prints its line and the walk goes on. The result reports only whether the
    // file opened.
    if (!node.IsText()) return;
    if (node.PathIs("ZEL/n0183/in")) Add_N0183_in(node.Text());
    if (node.PathIs("ZEL/n0183/out")) Add_N0183_out(node.Text());
    if (node.PathIs("ZEL/n0183/preferred")) N0183_preferred.emplace_back(node.Text());
  });
}
