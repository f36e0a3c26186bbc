/*
 * Tests the mapping between NMEA 2000 header fields and 29-bit CAN identifiers, and PGN
 * classification. EncodeCANId packs priority, PGN, source and destination, and returns 0 when the
 * PGN cannot be sent; DecodeCANId splits an identifier back into those fields. tPGNLists::Classify
 * tells whether a PGN is known, a system PGN and sent as fast packets. It works from built-in
 * lists that can be extended or replaced.
 */
#include "n2k/can_id.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "n2k/nmea2000.h"
#include "n2k/pgn_classes.h"

namespace {

// decoded_destination is 0xFF for PDU2 PGNs, since their identifier carries no destination.
struct tIdCase {
  const char* name;
  uint8_t priority;
  uint32_t pgn;
  uint8_t source;
  uint8_t destination;
  uint32_t id;               // 0: cannot be sent
  uint8_t decoded_destination;
};

// For example, PDU1 59904 (0xEA00) gives 6<<26 | 0xEA<<16 | 0x42<<8 | 0x10 = 0x18EA4210. PDU2
// 127250 (0x1F112) gives 2<<26 | 0x1F112<<8 | 0x23 = 0x09F11223. A PDU1 PGN with a non-zero low
// byte, or a PGN wider than 18 bits, encodes to 0.
constexpr tIdCase id_cases[] = {
    {"PDU2 broadcast", 2, 127250, 0x23, 0xFF, 0x09F11223, 0xFF},
    {"PDU2 ignores destination", 2, 127250, 0x23, 0x42, 0x09F11223, 0xFF},
    {"PDU1 addressed", 6, 59904, 0x10, 0x42, 0x18EA4210, 0x42},
    {"PDU1 broadcast", 6, 60928, 0x10, 0xFF, 0x18EEFF10, 0xFF},
    {"data page set", 3, 126208, 0x01, 0x05, 0x0DED0501, 0x05},
    {"PDU1 with low byte", 6, 59905, 0x10, 0x42, 0, 0},
    {"wider than 18 bits", 6, 0x40000 + 0xF000, 0x10, 0xFF, 0, 0},
    {"priority masked", 0xFF, 130316, 0x7, 0xFF, 0x1DFD0C07, 0xFF},
};

TEST(NodeCanId, EncodeAndDecode) {
  for (const tIdCase& c : id_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(n2k::EncodeCANId(c.priority, c.pgn, c.source, c.destination), c.id);
    if (c.id == 0) continue;
    const auto f = n2k::DecodeCANId(c.id | 0x80000000U);  // the extended-frame flag is masked
    // Only the low three priority bits survive; 0xFF & 7 is 7, and 7<<26 gives the leading 0x1C of
    // 0x1DFD0C07.
    EXPECT_EQ(f.priority, c.priority & 7);
    EXPECT_EQ(f.pgn, c.pgn);
    EXPECT_EQ(f.source, c.source);
    EXPECT_EQ(f.destination, c.decoded_destination);
  }
}

// 0x1BF11223 is 0x09F11223 with priority 6 and bit 25, above the data page, set; the decoded PGN
// leaves that bit out.
TEST(NodeCanId, ExtendedDataPageIsNotPartOfThePgn) {
  EXPECT_EQ(n2k::DecodeCANId(0x1BF11223).pgn, 127250u);
}

struct tClassCase {
  uint32_t pgn;
  bool known;
  bool system;
  bool fast;
};

// Each row lists a PGN with whether it should be known, a system PGN, and fast packet.
constexpr tClassCase class_cases[] = {
    {59392, true, true, false},  {59904, true, true, false},   {60160, true, true, false},
    {60416, true, true, false},  {60928, true, true, false},   {65240, true, true, true},
    {126208, true, true, true},  {126464, true, false, true},  {126996, true, false, true},
    {126998, true, false, true}, {126992, true, false, false}, {127488, true, false, false},
    {130576, true, false, false}, {126983, true, false, true}, {126986, true, false, true},
    {127497, true, false, true}, {129029, true, false, true},  {130074, true, false, true},
    {130816, true, false, true}, {131071, true, false, true},  {126720, true, false, true},
    {130323, true, false, true},   {129793, true, false, true},   {127233, true, false, true},
    {130815, false, false, false}, {131072, false, false, false},
    {127500, false, false, false}, {0, false, false, false},
};

TEST(NodePgnClass, BuiltInLists) {
  n2k::tPGNLists lists;
  for (const tClassCase& c : class_cases) {
    SCOPED_TRACE(c.pgn);
    const auto cls = lists.Classify(c.pgn);
    EXPECT_EQ(cls.known, c.known);
    EXPECT_EQ(cls.system, c.system);
    EXPECT_EQ(cls.fast_packet, c.fast);
  }
}

// The reference list of every PGN sent as fast packets: the built-in lists
// know each one as such.
TEST(NodePgnClass, EveryFastPacketPGNIsKnownAsOne) {
  // Each line of the data file holds one PGN, and blank lines and # comments are skipped. The
  // count check fails if lines go missing.
  std::ifstream list(ZEL_TEST_DATA_DIR "/n2k/fast_packet_pgns.txt");
  ASSERT_TRUE(list.is_open());
  n2k::tPGNLists lists;
  int count = 0;
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    const uint32_t pgn = static_cast<uint32_t>(std::stoul(line));
    EXPECT_TRUE(lists.Classify(pgn).fast_packet) << pgn;
    ++count;
  }
  EXPECT_EQ(count, 151);
}

// The lists are zero-terminated arrays. An extension adds to the built-in fast-packet list.
// SetFastPacketMessages replaces that list but keeps the extension, while some PGNs such as 126996
// stay fast packet regardless. SetSingleFrameMessages likewise drops the built-in single-frame
// PGNs.
TEST(NodePgnClass, ListsReplaceAndExtend) {
  n2k::tPGNLists lists;
  lists.ExtendFastPacketMessages(ZEL_Fast_Packet_Messages);
  EXPECT_TRUE(lists.Classify(126720).fast_packet);
  EXPECT_TRUE(lists.Classify(130323).fast_packet);
  EXPECT_TRUE(lists.Classify(129029).fast_packet);  // the built-in list still applies

  static constexpr uint32_t own_fast[] = {65000, 0};
  lists.SetFastPacketMessages(own_fast);
  EXPECT_TRUE(lists.Classify(65000).fast_packet);
  EXPECT_FALSE(lists.Classify(129029).known);       // replaced
  EXPECT_TRUE(lists.Classify(130323).fast_packet);  // extension kept
  EXPECT_TRUE(lists.Classify(126996).fast_packet);  // always fast packet

  static constexpr uint32_t own_single[] = {65001, 0};
  lists.SetSingleFrameMessages(own_single);
  EXPECT_TRUE(lists.Classify(65001).known);
  EXPECT_FALSE(lists.Classify(65001).fast_packet);
  EXPECT_FALSE(lists.Classify(127488).known);
}

}  // namespace
