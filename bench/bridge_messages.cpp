// bridge_messages: whether fast-packet messages cross the gateway whole. It
// reads the candump -L logs of both buses (zelcan dump), puts every
// fast-packet sequence back together per PGN and sender, and compares per PGN
// the whole messages on the primary bus with those on the secondary bus.
//
// The window is bridge_load.sh's: per PGN from a second after it first
// appears on the secondary bus (the gateway holds a stream back until it knows
// the sender) to a second before the primary bus falls silent, the secondary
// side shifted by the bridging delay; a message counts at its first frame.
//
// Every piece of a fast-packet sequence on the secondary bus that does not
// reassemble into a message of its announced length (a frame missing or out of
// order, the counter changing mid-message, frames without their first frame)
// counts as split: a message that crossed frame by frame counts once per
// frame, one that lost a frame once. Such a message is lost as well.
//   bridge_messages PRIMARY_LOG SECONDARY_LOG [DELAY_S]

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "n2k/can_id.h"
#include "n2k/fast_packet.h"
#include "n2k/pgn_classes.h"
#include "platform/can_log.h"

namespace {

constexpr uint8_t GatewaySource = 0;  // the gateway's own messages on the primary bus are not bridged
constexpr int64_t Second_us = 1000000;

struct tFrame {
  int64_t time_us;
  uint32_t pgn;
  uint8_t source;
  uint8_t len;
  uint8_t data[8];
};

// Fast-packet frames of a log, in order.
bool ReadFastPacketFrames(const char* path, std::vector<tFrame>& frames, int64_t& last_us) {
  std::ifstream in(path);
  if (!in) return false;
  const n2k::tPGNLists classes;  // the built-in lists
  std::string line;
  tCANLogLine parsed;
  while (std::getline(in, line)) {
    if (!ParseCANLogLine(line, parsed)) continue;
    last_us = std::max(last_us, parsed.time_us);
    const n2k::tCANIdFields f = n2k::DecodeCANId(parsed.frame.can_id);
    if (parsed.frame.len < 1 || !classes.Classify(f.pgn).fast_packet) continue;
    tFrame frame{parsed.time_us, f.pgn, f.source, parsed.frame.len, {}};
    std::copy_n(parsed.frame.data, parsed.frame.len, frame.data);
    frames.push_back(frame);
  }
  return true;
}

// The messages of one bus, as first-frame times per PGN.
struct tBusMessages {
  std::map<uint32_t, std::vector<int64_t>> whole;
  std::map<uint32_t, std::vector<int64_t>> split;
};

// One sender's sequence of one PGN being put together.
struct tSequence {
  bool active = false;
  uint8_t counter = 0;
  uint8_t next_index = 0;
  int length = 0;
  int received = 0;
  int64_t start_us = 0;
  // Frames that belong to no first frame: one run of them, rising in index
  // with one counter, is one split message.
  bool orphans = false;
  uint8_t orphan_counter = 0;
  uint8_t orphan_next = 0;
};

tBusMessages Reassemble(const std::vector<tFrame>& frames) {
  tBusMessages bus;
  std::map<uint32_t, tSequence> sequences;  // PGN << 8 | source
  for (const tFrame& f : frames) {
    tSequence& s = sequences[f.pgn << 8 | f.source];
    const uint8_t index = n2k::FastPacketIndex(f.data[0]);
    const uint8_t counter = n2k::FastPacketCounter(f.data[0]);
    if (index == 0) {
      if (s.active) bus.split[f.pgn].push_back(s.start_us);
      s = {true, counter, 1, f.len >= 2 ? f.data[1] : 0xFF, std::max(0, f.len - 2), f.time_us};
    } else if (s.active && counter == s.counter && index == s.next_index) {
      s.received += f.len - 1;
      ++s.next_index;
    } else {
      // The rest of a message already counted (a frame went missing, or the
      // sequence broke off) is not counted again.
      const bool counted = (s.active && counter == s.counter) ||
                           (s.orphans && counter == s.orphan_counter && index >= s.orphan_next);
      if (s.active) bus.split[f.pgn].push_back(s.start_us);
      if (!counted) bus.split[f.pgn].push_back(f.time_us);
      s = {};
      s.orphans = true;
      s.orphan_counter = counter;
      s.orphan_next = static_cast<uint8_t>(index + 1);
      continue;
    }
    if (s.received >= s.length) {
      bus.whole[f.pgn].push_back(s.start_us);
      s = {};
    }
  }
  for (const auto& [key, s] : sequences) {
    if (s.active) bus.split[key >> 8].push_back(s.start_us);
  }
  return bus;
}

int CountWithin(const std::map<uint32_t, std::vector<int64_t>>& times, uint32_t pgn, int64_t from, int64_t to) {
  const auto it = times.find(pgn);
  if (it == times.end()) return 0;
  return static_cast<int>(std::count_if(it->second.begin(), it->second.end(),
                                        [&](int64_t t) { return t >= from && t <= to; }));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: bridge_messages PRIMARY_LOG SECONDARY_LOG [DELAY_S]\n");
    return 2;
  }
  const auto delay_us = static_cast<int64_t>((argc == 4 ? std::atof(argv[3]) : 0.005) * 1e6);
  std::vector<tFrame> primary_frames, secondary_frames;
  int64_t last_us = 0, secondary_last_us = 0;
  if (!ReadFastPacketFrames(argv[1], primary_frames, last_us) ||
      !ReadFastPacketFrames(argv[2], secondary_frames, secondary_last_us)) {
    std::fprintf(stderr, "bridge_messages: cannot read %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  std::erase_if(primary_frames, [](const tFrame& f) { return f.source == GatewaySource; });
  std::map<uint32_t, int64_t> first_us;  // first appearance on the secondary bus
  for (const tFrame& f : secondary_frames) first_us.try_emplace(f.pgn, f.time_us);

  const tBusMessages primary = Reassemble(primary_frames);
  const tBusMessages secondary = Reassemble(secondary_frames);
  int sent = 0, whole = 0, lost = 0, split = 0, broken_on_primary = 0;
  for (const auto& [pgn, first] : first_us) {
    const int64_t from = first + Second_us, to = last_us - Second_us;
    const int expected = CountWithin(primary.whole, pgn, from, to);
    const int got = CountWithin(secondary.whole, pgn, from + delay_us, to + delay_us);
    const int pgn_split = CountWithin(secondary.split, pgn, from + delay_us, to + delay_us);
    sent += expected;
    whole += got;
    lost += std::max(0, expected - got);
    split += pgn_split;
    broken_on_primary += CountWithin(primary.split, pgn, from, to);
    if (got < expected || pgn_split > 0) {
      std::printf("  PGN %-6u         %d of %d whole, %d split\n", static_cast<unsigned>(pgn), got, expected, pgn_split);
    }
  }
  std::printf("messages bridged    %d whole of %d fast-packet messages in the measured window\n", whole, sent);
  std::printf("messages lost       %d\n", lost);
  std::printf("messages split      %d\n", split);
  if (broken_on_primary > 0) {
    std::printf("(%d sequences on the primary bus did not reassemble either)\n", broken_on_primary);
  }
  return 0;
}
