// The J1939 link on a fake port: identifiers, handlers, transport sessions
// (broadcast and connection mode), the address claim and the send side.
#include "engines/j1939_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "bridge/side/identity.h"
#include "bridge/side/nodes.h"
#include "core/clock.h"
#include "engines/engines_module.h"
#include "platform/board_serial.h"
#include "platform/wait.h"
#include "tests/support/fake_can_port.h"

namespace {

using namespace std::chrono_literals;
using tBytes = std::vector<uint8_t>;

// One handler call: the sender's address, the length passed and a copy of the bytes.
struct tCall {
  unsigned char source;
  int len;
  tBytes data;
};
// Record is a plain function, so what it sees is kept here; SetUp empties it before each test.
std::vector<tCall> calls;

bool Record(unsigned char source, int len, const unsigned char* data) {
  calls.push_back({source, len, tBytes(data, data + len)});
  return true;
}
// Accepts and drops everything; used to show that a second registration for a PGN does not replace
// the first.
bool Ignore(unsigned char, int, const unsigned char*) { return true; }

// Builds a 29-bit identifier: priority from bit 26, PDU format from bit 16, PDU specific from bit
// 8, source in the low byte; the data page bits stay zero. Example: Id(7, 0xEC, 0xFF, 0x80) =
// 0x1CECFF80.
uint32_t Id(uint8_t priority, uint8_t pf, uint8_t ps, uint8_t source) {
  return static_cast<uint32_t>(priority) << 26 | static_cast<uint32_t>(pf) << 16 | static_cast<uint32_t>(ps) << 8 |
         source;
}

// bytes must fit in f.data; len keeps the real count, which can be under 8.
tFakeFrame Frame(uint32_t id, const tBytes& bytes) {
  tFakeFrame f;
  f.id = id;
  f.len = static_cast<uint8_t>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), f.data.begin());
  return f;
}

tBytes Bytes(const tFakeFrame& f) { return tBytes(f.data.begin(), f.data.begin() + f.len); }

// The NAME is sent low byte first, so data[7] becomes the top byte of the 64-bit value.
uint64_t NameOf(const tFakeFrame& f) {
  uint64_t name = 0;
  for (int i = 7; i >= 0; --i) name = name << 8 | f.data[static_cast<size_t>(i)];
  return name;
}

constexpr uint8_t Peer = 0x20;
constexpr long Pgn_DM1 = 65226;  // 0xFECA
// DM1's PGN as the three little-endian bytes transport frames carry.
const tBytes DM1_Pgn = {0xCA, 0xFE, 0x00};

class tJ1939LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    auto owned = std::make_unique<tFakeCANPort>();
    // The link owns the port; this raw pointer lets the test queue frames and read what was sent.
    port = owned.get();
    link = std::make_unique<tJ1939_CAN>(std::move(owned));
    ASSERT_TRUE(link->Open("can1"));
    // Every transfer in these tests carries DM1, so Record sees each one delivered.
    link->RegisterHandler(Pgn_DM1, Record);
  }

  void Feed(const std::vector<tFakeFrame>& frames) {
    for (const tFakeFrame& f : frames) port->Queue(f);
    link->ParseMessages();
  }
  // Claims 128 (nothing seen) and forgets what was sent on the way.
  void Claim() {
    // With no address seen, this first pass sends the claim for 128; after 250 ms the next pass
    // makes the claim hold.
    link->ParseMessages();
    clock.Advance(250ms);
    link->ParseMessages();
    ASSERT_TRUE(link->AddressClaimed());
    // Drops the claim frame so tests see only what follows.
    port->ClearSent();
  }
  uint8_t Own() const { return link->SourceAddress(); }

  // A transfer from Peer: announcement, then its packets of 7 bytes.
  std::vector<tFakeFrame> Transfer(uint8_t control, uint8_t destination, const tBytes& message) {
    // Rounds up: 20 bytes need (20 + 6) / 7 = 3 packets.
    const uint8_t packets = static_cast<uint8_t>((message.size() + 6) / 7);
    // The announcement: control byte (32 broadcast, 16 request to send), size low and high, packet
    // count, 0xFF, then the PGN.
    std::vector<tFakeFrame> out = {
        Frame(Id(7, 0xEC, destination, Peer),
              {control, static_cast<uint8_t>(message.size()), static_cast<uint8_t>(message.size() >> 8), packets, 0xFF,
               DM1_Pgn[0], DM1_Pgn[1], DM1_Pgn[2]})};
    for (uint8_t n = 0; n < packets; ++n) {
      // Unused bytes of the last packet stay 0xFF padding; byte 0 is the sequence number, starting
      // at 1.
      tBytes packet(8, 0xFF);
      packet[0] = static_cast<uint8_t>(n + 1);
      for (size_t i = 0; i < 7 && n * 7u + i < message.size(); ++i) packet[i + 1] = message[n * 7u + i];
      out.push_back(Frame(Id(7, 0xEB, destination, Peer), packet));
    }
    return out;
  }

  // Manual time: the 250 ms claim hold and the 50 ms broadcast gap pass only when a test advances
  // it.
  zel::tScopedManualClock clock;
  tFakeCANPort* port = nullptr;
  std::unique_ptr<tJ1939_CAN> link;
};

// 20 bytes with 0xFF inside the data: every one must arrive, the padding not.
const tBytes Twenty = {1, 0xFF, 3, 4, 5, 6, 7, 0xFF, 0xFF, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0xFF, 20};

TEST(J1939Id, DecodesEveryField) {
  // Example: 0x18FEEE05 has priority 6, PDU format 0xFE and source 5; PDU format 240 or more puts
  // PS 0xEE into the PGN, 0xFEEE. Data page and extended data page add 0x10000 and 0x20000.
  struct {
    uint32_t id;
    uint8_t priority, edp, dp, pf, ps, source;
    long pgn;
  } const cases[] = {
      {0x18FEEE05, 6, 0, 0, 0xFE, 0xEE, 0x05, 0xFEEE},
      {0x0CEA8012, 3, 0, 0, 0xEA, 0x80, 0x12, 0xEA80},  // a destination-specific PGN keeps its PS byte
      {0x1DFEEE00, 7, 0, 1, 0xFE, 0xEE, 0x00, 0x1FEEE},
      {0x02000000, 0, 1, 0, 0x00, 0x00, 0x00, 0x20000},
  };
  for (const auto& c : cases) {
    const tJ1939msg m = DecodeJ1939Id(c.id);
    EXPECT_EQ(m.priority, c.priority) << std::hex << c.id;
    EXPECT_EQ(m.edp, c.edp) << std::hex << c.id;
    EXPECT_EQ(m.dp, c.dp) << std::hex << c.id;
    EXPECT_EQ(m.pdu_format, c.pf) << std::hex << c.id;
    EXPECT_EQ(m.pdu_specific, c.ps) << std::hex << c.id;
    EXPECT_EQ(m.source_address, c.source) << std::hex << c.id;
    EXPECT_EQ(m.pgn, c.pgn) << std::hex << c.id;
  }
}

TEST_F(tJ1939LinkTest, SingleFramesReachTheirHandlerWithTheirOwnLength) {
  link->RegisterHandler(0xFEEE, Record);
  // Ignore is never called: the call count below comes from Record alone.
  link->RegisterHandler(0xFEEE, Ignore);  // the first registration stays
  link->RegisterHandler(0xEF90, Record);  // proprietary A to address 0x90, not us
  // Four frames: two for 0xFEEE, one for 0xFEEF with no handler, one proprietary frame to 0x90
  // that still reaches its handler.
  Feed({Frame(0x18FEEE05, {1, 2, 3, 4, 5, 6, 7, 8}), Frame(0x18FEEE06, {9, 8, 7}), Frame(0x18FEEF05, {1}),
        Frame(Id(6, 0xEF, 0x90, 0x07), {4, 2})});
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].source, 5);
  EXPECT_EQ(calls[0].data, (tBytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(calls[1].source, 6);
  EXPECT_EQ(calls[1].data, (tBytes{9, 8, 7}));
  EXPECT_EQ(calls[2].source, 7);
  EXPECT_EQ(calls[2].data, (tBytes{4, 2}));
  // Every sender heard, handled or not, is noted as seen.
  EXPECT_TRUE(link->Seen(5) && link->Seen(6) && link->Seen(7));
}

TEST_F(tJ1939LinkTest, TakesAtMostTwentyFramesPerCall) {
  // 25 DM1 frames, one byte each, all waiting at once.
  for (int i = 0; i < 25; ++i) port->Queue(Frame(Id(6, 0xFE, 0xCA, 1), {static_cast<uint8_t>(i)}));
  link->ParseMessages();
  EXPECT_EQ(calls.size(), 20u);
  link->ParseMessages();
  EXPECT_EQ(calls.size(), 25u);
}

TEST_F(tJ1939LinkTest, BroadcastKeepsEveryByteAndCutsThePadding) {
  Claim();
  Feed(Transfer(32, 0xFF, Twenty));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].source, Peer);
  // 20, not the 21 bytes three packets hold: the announced size cuts the padding.
  EXPECT_EQ(calls[0].len, 20);
  EXPECT_EQ(calls[0].data, Twenty);
  EXPECT_TRUE(port->Sent().empty());  // a broadcast is never answered
}

TEST_F(tJ1939LinkTest, ANewAnnouncementRestartsTheSession) {
  const std::vector<tFakeFrame> first = Transfer(32, 0xFF, Twenty);
  const tBytes nine = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  // The announcement and two packets of the first transfer, one packet short.
  Feed({first[0], first[1], first[2]});
  Feed(Transfer(32, 0xFF, nine));
  // Arrives after the new session already delivered its 9 bytes, and is not mixed into anything.
  Feed({first[3]});  // a left-over packet of the first transfer
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].data, nine);
}

// Two nodes broadcasting at once, packet for packet: each message is built
// from its own sender's packets only.
TEST_F(tJ1939LinkTest, EachSourceReassemblesItsOwnTransfer) {
  constexpr uint8_t Other = 0x21;
  const tBytes nine = {9, 8, 7, 6, 5, 4, 3, 2, 1};
  const std::vector<tFakeFrame> a = Transfer(32, 0xFF, Twenty);
  std::vector<tFakeFrame> b = Transfer(32, 0xFF, nine);
  // Only the source byte changes, so the second transfer comes from Other.
  for (tFakeFrame& f : b) f.id = (f.id & ~0xFFu) | Other;
  // Other's 9 bytes fill two packets and are complete after b[2], before Peer's last packet a[3],
  // hence the order of calls.
  Feed({a[0], b[0], a[1], b[1], a[2], b[2], a[3]});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].source, Other);
  EXPECT_EQ(calls[0].data, nine);
  EXPECT_EQ(calls[1].source, Peer);
  EXPECT_EQ(calls[1].data, Twenty);
}

TEST_F(tJ1939LinkTest, ConnectionModeAnswersEachPacketAndAcknowledgesTheRealSize) {
  Claim();
  const std::vector<tFakeFrame> transfer = Transfer(16, Own(), Twenty);
  const uint32_t reply = Id(7, 0xEC, Peer, Own());
  // Each clear-to-send (17) grants one packet and names the next expected; the end of message
  // acknowledgment (19) gives 20 bytes, little-endian, in 3 packets.
  const std::vector<tBytes> expected = {
      {17, 1, 1, 0xFF, 0xFF, 0xCA, 0xFE, 0},  // after the request to send
      {17, 1, 2, 0xFF, 0xFF, 0xCA, 0xFE, 0},
      {17, 1, 3, 0xFF, 0xFF, 0xCA, 0xFE, 0},
      {19, 20, 0, 3, 0xFF, 0xCA, 0xFE, 0},  // end of message: 20 bytes in 3 packets
  };
  for (size_t i = 0; i < transfer.size(); ++i) {
    Feed({transfer[i]});
    // Exactly one answer per frame fed, none held back.
    ASSERT_EQ(port->Sent().size(), i + 1);
    EXPECT_EQ(port->Sent()[i].id, reply);
    EXPECT_EQ(Bytes(port->Sent()[i]), expected[i]) << "after frame " << i;
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].data, Twenty);
}

// No node sends from 254 or 255: a request to send "from" there gets no
// clear-to-send, which would go to every node.
TEST_F(tJ1939LinkTest, NoConnectionWithTheNullOrGlobalAddress) {
  Claim();
  for (const uint8_t source : {J1939_NULL_Address, J1939_Global_Address}) {
    std::vector<tFakeFrame> transfer = Transfer(16, Own(), Twenty);
    // Only the source byte changes, to the null or the global address.
    for (tFakeFrame& f : transfer) f.id = (f.id & ~0xFFu) | source;
    Feed(transfer);
    EXPECT_TRUE(port->Sent().empty()) << int{source};
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(tJ1939LinkTest, AbortEndsTheSessionWithoutAnAnswer) {
  Claim();
  const std::vector<tFakeFrame> transfer = Transfer(16, Own(), Twenty);
  Feed({transfer[0], transfer[1]});
  port->ClearSent();
  // An abort (255) from Peer, then the two remaining packets: none is answered or delivered.
  Feed({Frame(Id(7, 0xEC, Own(), Peer), {255, 3, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0}), transfer[2], transfer[3]});
  EXPECT_TRUE(port->Sent().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(tJ1939LinkTest, OversizeTransfersAreRefused) {
  Claim();
  // 1786 bytes in 255 packets: the connection is refused with an abort, the broadcast silently.
  const tBytes rts = {16, 0xFA, 0x06, 255, 0xFF, 0xCA, 0xFE, 0};
  tBytes bam = rts;
  bam[0] = 32;
  const tBytes packet = {1, 1, 2, 3, 4, 5, 6, 7};
  Feed({Frame(Id(7, 0xEC, Own(), Peer), rts), Frame(Id(7, 0xEB, Own(), Peer), packet)});
  ASSERT_EQ(port->Sent().size(), 1u);
  EXPECT_EQ(port->Sent()[0].id, Id(7, 0xEC, Peer, Own()));
  // The abort goes back to Peer with reason byte 2; the following packet gets no answer.
  EXPECT_EQ(Bytes(port->Sent()[0]), (tBytes{255, 2, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0}));
  port->ClearSent();
  Feed({Frame(Id(7, 0xEC, 0xFF, Peer), bam), Frame(Id(7, 0xEB, 0xFF, Peer), packet)});
  EXPECT_TRUE(port->Sent().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(tJ1939LinkTest, PacketsOutOfSequenceEndTheTransfer) {
  Claim();
  // Broadcast: packet 2 is lost; the rest must not be put in its place.
  const std::vector<tFakeFrame> bam = Transfer(32, 0xFF, Twenty);
  // Packet 3 arrives where packet 2 belongs and ends the session.
  Feed({bam[0], bam[1], bam[3]});
  // With no session open, the late packets deliver nothing.
  Feed({bam[2], bam[3]});
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(port->Sent().empty());
  // Connection mode: a repeated packet is answered with an abort, and the transfer ends.
  const std::vector<tFakeFrame> rts = Transfer(16, Own(), Twenty);
  Feed({rts[0], rts[1]});
  port->ClearSent();
  // Packet 1 again: one abort with reason byte 8, and the later packets are not answered.
  Feed({rts[1], rts[2], rts[3]});
  ASSERT_EQ(port->Sent().size(), 1u);
  EXPECT_EQ(Bytes(port->Sent()[0]), (tBytes{255, 8, 0xFF, 0xFF, 0xFF, 0xCA, 0xFE, 0}));
  EXPECT_TRUE(calls.empty());
}

TEST_F(tJ1939LinkTest, ClaimSkipsSeenAddressesAndHoldsAfter250ms) {
  // Traffic from 128 and 129 marks both seen, so the claim picks 130 = 0x82.
  Feed({Frame(Id(6, 0xFE, 0xEE, 128), {1}), Frame(Id(6, 0xFE, 0xEE, 129), {1})});
  EXPECT_EQ(Own(), 130);
  ASSERT_EQ(port->Sent().size(), 1u);
  const tFakeFrame& claim = port->Sent()[0];
  // Priority 6, PGN 0xEE00 to the global address, from 0x82.
  EXPECT_EQ(claim.id, 0x18EEFF82u);
  EXPECT_EQ(NameOf(claim) >> 32, 0xC0A0AA00u);
  // The low 21 bits of the NAME come from the board's serial number.
  EXPECT_EQ(NameOf(claim) & 0x1FFFFF, RPi_Serial_Number & 0x1FFFFF);
  EXPECT_EQ(NameOf(claim) >> 21 & 0x7FF, OwnManufacturerCode);
  clock.Advance(249ms);
  link->ParseMessages();
  EXPECT_FALSE(link->AddressClaimed());
  tJ1939msg msg;
  msg.pdu_format = 0xFE;
  msg.pdu_specific = 0xCA;
  msg.len = 8;
  // The claim has not held yet, so nothing else may be sent.
  EXPECT_FALSE(link->SendMessage(msg));  // nothing goes out before the claim holds
  clock.Advance(1ms);
  link->ParseMessages();
  EXPECT_TRUE(link->AddressClaimed());
  // Holding the address sends nothing more.
  EXPECT_EQ(port->Sent().size(), 1u);
}

TEST_F(tJ1939LinkTest, OnlyALowerNameForOurAddressTakesItAway) {
  Claim();
  const uint64_t own = link->Name();
  // Builds a claim frame from source with the NAME written low byte first.
  auto claim = [](uint8_t source, uint64_t name) {
    tBytes bytes(8);
    for (int i = 0; i < 8; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(name >> (8 * i));
    return Frame(Id(6, 0xEE, 0xFF, source), bytes);
  };
  // Another address, even with the lowest NAME: nothing to contest, nothing said.
  Feed({claim(140, 0), claim(141, 0)});
  EXPECT_TRUE(link->AddressClaimed());
  EXPECT_EQ(Own(), 128);
  EXPECT_TRUE(port->Sent().empty());
  // Our address with an equal or higher NAME: we keep it and say so.
  for (const uint64_t theirs : {own, own + 1}) {
    port->ClearSent();
    Feed({claim(128, theirs)});
    EXPECT_TRUE(link->AddressClaimed());
    ASSERT_EQ(port->Sent().size(), 1u);
    // The reclaim of 128 = 0x80, with our unchanged NAME.
    EXPECT_EQ(port->Sent()[0].id, 0x18EEFF80u);
    EXPECT_EQ(NameOf(port->Sent()[0]), own);
  }
  // A lower NAME: we move on to the next free address and claim it.
  port->ClearSent();
  // 129 seen, so the next free address after losing 128 is 130.
  link->MarkSeen(129);
  Feed({claim(128, own - 1)});
  EXPECT_FALSE(link->AddressClaimed());
  EXPECT_EQ(Own(), 130);
  ASSERT_EQ(port->Sent().size(), 1u);
  EXPECT_EQ(port->Sent()[0].id, 0x18EEFF82u);
  clock.Advance(250ms);
  link->ParseMessages();
  EXPECT_TRUE(link->AddressClaimed());
}

TEST_F(tJ1939LinkTest, ClaimingFailsWhenEveryAddressIsTaken) {
  // Every address from 128 to 253 seen: none is left to claim.
  for (int a = 128; a < 254; ++a) link->MarkSeen(static_cast<uint8_t>(a));
  link->ParseMessages();
  clock.Advance(1s);
  link->ParseMessages();
  EXPECT_TRUE(link->address_claiming_failed);
  EXPECT_EQ(Own(), J1939_NULL_Address);
  EXPECT_TRUE(port->Sent().empty());
}

TEST_F(tJ1939LinkTest, RequestsAreAnsweredWithTheClaim) {
  const tFakeFrame request = Frame(Id(6, 0xEA, 0xFF, Peer), {0xEE, 0xFE, 0});
  // Before any claim holds, the requests get no answer; the one frame is the claim sent by this
  // pass.
  Feed({Frame(Id(6, 0xEA, 0xFF, Peer), {0x00, 0xEE, 0}), request});
  ASSERT_EQ(port->Sent().size(), 1u);  // no address yet: only the claim's own announcement
  port->ClearSent();
  clock.Advance(250ms);
  // 250 ms on the claim holds; only the request to the global address is answered.
  Feed({request, Frame(Id(6, 0xEA, 0x90, Peer), {0x00, 0xEE, 0})});  // the second is for somebody else
  ASSERT_EQ(port->Sent().size(), 1u);
  EXPECT_EQ(port->Sent()[0].id, 0x18EEFF80u);
  EXPECT_EQ(NameOf(port->Sent()[0]), link->Name());
}

TEST_F(tJ1939LinkTest, SendsCarryTheOwnAddress) {
  const uint8_t ten[10] = {10, 7, 0, 0x91, 1, 2, 3, 4, 5, 0};
  // Both refused before an address is claimed, and nothing is sent.
  EXPECT_FALSE(link->Request_Data_Transfer(0x90, 65260));
  EXPECT_FALSE(link->SendBAM(63080, 10, ten, 6));
  Claim();
  tJ1939msg msg;
  msg.priority = 3;
  msg.pdu_format = 0xE3;
  msg.pdu_specific = 0x90;
  msg.len = 3;
  msg.data[0] = 0xAB;
  ASSERT_TRUE(link->SendMessage(msg));
  // Priority 3, PF 0xE3, PS 0x90, our 0x80 as source: 0x0CE39080.
  EXPECT_EQ(msg.can_id, 0x0CE39080u);
  EXPECT_EQ(msg.pgn, 0xE390);
  // A request (PF 0xEA) to 0x90 for 65260, sent as its PGN in three little-endian bytes.
  ASSERT_TRUE(link->Request_Data_Transfer(0x90, 65260));
  // 63080 = 0xF668; the control byte 32 given here appears in the announcement; 10 bytes in 2
  // packets, the second padded with 0xFF.
  ASSERT_TRUE(link->SendToAddress(63080, 10, ten, 6, 0x90, 32));
  const std::vector<tFakeFrame> expected = {
      Frame(0x0CE39080, {0xAB, 0, 0}),
      Frame(0x18EA9080, {0xEC, 0xFE, 0}),
      Frame(0x18EC9080, {32, 10, 0, 2, 0xFF, 0x68, 0xF6, 0}),
      Frame(0x18EB9080, {1, 10, 7, 0, 0x91, 1, 2, 3}),
      Frame(0x18EB9080, {2, 4, 5, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
  };
  EXPECT_EQ(port->Sent(), expected);
}

TEST_F(tJ1939LinkTest, BroadcastPacketsGo50msApart) {
  Claim();
  const uint8_t fourteen[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  const uint8_t nine[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(link->SendBAM(0xFECA, 14, fourteen, 7));
  // Queued behind the first transfer: its announcement waits for the first one's last packet.
  ASSERT_TRUE(link->SendBAM(0xFECA, 9, nine, 7));  // announced only after the first one's packets
  const tFakeFrame first_announcement = Frame(0x1CECFF80, {32, 14, 0, 2, 0xFF, 0xCA, 0xFE, 0});
  EXPECT_EQ(port->Sent(), std::vector<tFakeFrame>{first_announcement});
  const std::vector<tFakeFrame> then = {
      Frame(0x1CEBFF80, {1, 1, 2, 3, 4, 5, 6, 7}),
      Frame(0x1CEBFF80, {2, 8, 9, 10, 11, 12, 13, 14}),
      Frame(0x1CECFF80, {32, 9, 0, 2, 0xFF, 0xCA, 0xFE, 0}),
      Frame(0x1CEBFF80, {1, 9, 9, 9, 9, 9, 9, 9}),
      Frame(0x1CEBFF80, {2, 9, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
  };
  // Each further frame takes a full 50 ms: at 49 ms even two passes send nothing, one more
  // millisecond sends exactly one.
  for (const tFakeFrame& next : then) {
    clock.Advance(49ms);
    const size_t before = port->Sent().size();
    link->ParseMessages();
    link->ParseMessages();
    EXPECT_EQ(port->Sent().size(), before) << "sooner than 50 ms";
    clock.Advance(1ms);
    link->ParseMessages();
    ASSERT_EQ(port->Sent().size(), before + 1);
    EXPECT_EQ(port->Sent().back(), next);
  }
  EXPECT_EQ(link->BAMQueued(), 0u);
}

TEST_F(tJ1939LinkTest, BroadcastQueueIsBoundedAndDroppedWithTheAddress) {
  Claim();
  const std::vector<uint8_t> big(J1939_maximum_message_size, 1);
  // One byte over the maximum is refused outright.
  EXPECT_FALSE(link->SendBAM(0xFECA, J1939_maximum_message_size + 1, big.data(), 7));
  EXPECT_TRUE(link->SendBAM(0xFECA, J1939_maximum_message_size, big.data(), 7));
  EXPECT_TRUE(link->SendBAM(0xFECA, J1939_maximum_message_size, big.data(), 7));
  // The queue is full after two maximum transfers, so nothing of this one is queued.
  EXPECT_FALSE(link->SendBAM(0xFECA, 7, big.data(), 7));  // no room: refused, not half sent
  const size_t sent = port->Sent().size();
  // NAME 0 is the lowest, so our address 0x80 is lost and the queued broadcasts go with it.
  Feed({Frame(0x18EEFF80, {0, 0, 0, 0, 0, 0, 0, 0})});  // the lowest NAME takes our address
  EXPECT_EQ(link->BAMQueued(), 0u);
  clock.Advance(1s);
  link->ParseMessages();
  // A second later the only new frame is the claim of the next address.
  EXPECT_EQ(port->Sent().size(), sent + 1);  // only the claim of the next address
}

// The module opens the link on can1 only when the controller is there, not
// bridged, and engines or digital sensors listen.
TEST(J1939LinkModule, OpensOnlyWhenTheControllerCarriesJ1939) {
  struct {
    // can1 present, bridging on, engine gateway on, sensor gateway on, and whether the link should
    // exist.
    bool can1, bridging, engines, sensors, link;
  } const cases[] = {
      {true, false, true, false, true}, {true, false, false, true, true},   {false, false, true, false, false},
      {true, true, true, false, false}, {true, false, false, false, false},
  };
  for (const auto& c : cases) {
    // The can1 controller counts as present when this directory exists under ZEL_VCAN_DIR.
    const std::filesystem::path can1 = std::filesystem::path(std::getenv("ZEL_VCAN_DIR")) / "can1";
    if (c.can1) std::filesystem::create_directories(can1);
    Bridging_N2K_Enabled = c.bridging;
    J1939_Gateway_Enabled = c.engines;
    Digital_Sensor_Gateway_Enabled = c.sensors;
    for (const tStartHook& hook : J1939_Link_Module.start) hook.run();
    EXPECT_EQ(J1939 != nullptr, c.link) << c.can1 << c.bridging << c.engines << c.sensors;
    if (J1939) {
      EXPECT_TRUE(J1939->IsOpen());
      tWaitSet set;
      // An open link gives the module exactly one source to wait on.
      J1939_Link_Module.wait_sources(set);
      EXPECT_EQ(set.Size(), 1u);
    }
    J1939.reset();
    // Both are cleared per case, so one case's link or directory never reaches the next.
    std::filesystem::remove_all(can1);
  }
  // The global switches go back to off for later tests.
  Bridging_N2K_Enabled = J1939_Gateway_Enabled = Digital_Sensor_Gateway_Enabled = false;
}

}  // namespace
