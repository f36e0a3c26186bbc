// Gateways joined by an in-memory link: peers and their pseudo addresses, the
// group and unicast paths in each state, DTLS channels chosen alike on both
// ends, SA exchange, re-keying, keep-alives and dead peers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "n2k/n2k_msg.h"
#include "onenet/unicast_gateway.h"
#include "tests/support/memory_onenet.h"

namespace {

using namespace std::chrono_literals;

// One gateway on the in-memory link: its node, keys forced into the given state with a fixed
// private key, its group SA manager and a record of every PGN it delivers.
struct tGateway {
  // first_SQN seeds the group SA manager, so a test can start a gateway near the re-key threshold.
  tGateway(tMemoryOneNet& link, uint8_t last_byte, const std::string& state, uint32_t first_SQN = 0)
      : net(link.Add(last_byte)), gsa(first_SQN) {
    keys.SetState(state);
    for (size_t i = 0; i < tOneNet_Keys::key_len; ++i) keys.private_key[i] = static_cast<uint8_t>(0x40 + i);
    keys.valid_key = true;
    // The delivery hook captures this object and appends to its delivered; every PGN gets sequence
    // count 0.
    gateway = std::make_unique<tOneNet_Unicast_Gateway>(
        net, keys, gsa,
        tOneNet_Node_Hooks{.deliver = [this](const tN2kMsg& msg) { delivered.push_back(msg); },
                           .sequence_count = [](const tN2kMsg&) { return uint16_t{0}; }});
  }
  void Send(uint8_t destination, uint8_t first_byte = 0x11) {
    tN2kMsg msg;
    // 0xFF sends the group PGN 130306, any other destination the addressed PGN 126208; the eight
    // data bytes count up from first_byte.
    msg.Init(3, destination == 0xFF ? 130306 : 126208, 1, destination);
    for (int i = 0; i < 8; ++i) msg.AddByte(static_cast<uint8_t>(first_byte + i));
    gateway->TransmitOneNetPGN(msg);
  }
  // Null while this gateway holds no device at the other's address.
  tAttachedDevice* Peer(const tGateway& other) { return gateway->FindDevice(other.net.MyAddress()); }

  tMemoryOneNet::tNode& net;
  tOneNet_Keys keys;
  tGSA_Data_Security_SA_Manager gsa;
  std::vector<tN2kMsg> delivered;
  std::unique_ptr<tOneNet_Unicast_Gateway> gateway;
};

// Service-loop passes of every gateway, the clock moving 251 ms per pass.
void Passes(zel::tManualClock& clock, std::initializer_list<tGateway*> gateways, int passes) {
  // Each pass parses and then checks peers for every gateway in the listed order. At 251 ms per
  // pass, N passes cover about N/4 seconds.
  for (int i = 0; i < passes; ++i) {
    for (tGateway* g : gateways) {
      g->gateway->ParseOneNetMessages();
      g->gateway->CheckPeers();
    }
    clock.Advance(251ms);
  }
}

// Each one's first group datagram makes the other connect; then both
// exchange group SAs. The console of it, or an empty text when they failed.
std::string Connect(zel::tManualClock& clock, tGateway& a, tGateway& b) {
  // The two group sends make each gateway a new sender to the other. Twenty passes, about five
  // seconds, leave time for the connection and the SA exchange.
  testing::internal::CaptureStdout();
  a.Send(0xFF);
  b.Send(0xFF);
  Passes(clock, {&a, &b}, 20);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(a.Peer(b) && b.Peer(a)) << console;
  // Returns empty on failure so callers can assert. Deliveries made while connecting are cleared,
  // so tests count only their own.
  if (!a.Peer(b) || !b.Peer(a)) return {};
  EXPECT_TRUE(a.Peer(b)->multicast_SA.valid && b.Peer(a)->multicast_SA.valid) << console;
  a.delivered.clear();
  b.delivered.clear();
  return console;
}

// Two paired gateways that heard each other and exchanged group SAs.
struct tPairedLink : testing::Test {
  // Each test of this fixture starts after Connect succeeded, with its console kept for checks.
  void SetUp() override {
    console = Connect(clock, a, b);
    ASSERT_FALSE(console.empty());
  }
  // Members are built in declaration order: clock, then link, then the gateways that add their
  // nodes to it.
  zel::tScopedManualClock clock;
  tMemoryOneNet link;
  tGateway a{link, 0x0a, "paired"};
  tGateway b{link, 0x0b, "paired"};
  std::string console;
};

TEST(OneNetGateway, OpenStateCarriesGroupAndAddressedPGNsInTheClear) {
  zel::tScopedManualClock clock;
  tMemoryOneNet link;
  tGateway a(link, 0x0a, "open"), b(link, 0x0b, "open");
  testing::internal::CaptureStdout();
  a.Send(0xFF);
  ASSERT_EQ(a.net.sent.size(), 1u);
  const std::vector<uint8_t>& wire = a.net.sent[0].bytes;
  EXPECT_EQ(std::string(wire.begin(), wire.begin() + 4), "1NET") << "clear datagram with the fixed header";
  // 8-byte fixed header, 16-byte header and 8 data bytes: no ESP overhead in the open state.
  EXPECT_EQ(wire.size(), 8u + 16u + 8u);
  Passes(clock, {&a, &b}, 1);
  ASSERT_EQ(b.delivered.size(), 1u) << "a new sender's first group datagram is not lost";
  // b gives a, its first peer, the pseudo address 2.
  EXPECT_EQ(b.delivered[0].Source, 2) << "the first peer heard";
  EXPECT_EQ(b.delivered[0].Destination, 0xFF);
  EXPECT_EQ(b.delivered[0].Data[0], 0x11);

  b.Send(2, 0x21);  // to a, b's peer 2: by unicast
  Passes(clock, {&a, &b}, 1);
  ASSERT_EQ(a.delivered.size(), 1u);
  EXPECT_EQ(a.delivered[0].PGN, 126208u);
  // An addressed PGN arrives with the receiving gateway's own source as its destination.
  EXPECT_EQ(a.delivered[0].Destination, OneNet_Gateway_Source);
  EXPECT_EQ(b.net.SentTo(a.net.MyAddress()), 1u);

  // 9 is no peer of b, so it is reported and nothing is sent.
  b.Send(9);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("OneNet: Cannot locate destination 9 to send OneNet PGN"), std::string::npos);
  EXPECT_NE(console.find("OneNet: Processing multicast message from as 'Open'"), std::string::npos);
  EXPECT_EQ(b.net.sent.size(), 1u) << "nothing for an unknown destination";
}

TEST(OneNetGateway, PseudoAddressesCountUpAndTheTableIsBounded) {
  zel::tScopedManualClock clock;
  tMemoryOneNet link;
  tGateway a(link, 0x0a, "paired");
  testing::internal::CaptureStdout();
  tOneNet_Unicast_Gateway& g = *a.gateway;
  // Pseudo addresses start at 2 and count up with each new peer.
  EXPECT_EQ(g.AddDevice("fe80::1", 57000)->source_address, 2);
  EXPECT_EQ(g.AddDevice("fe80::2", 57000)->source_address, 3);
  EXPECT_EQ(g.AddDevice("fe80::1%lo", 57000)->source_address, 2) << "the same peer, scope written or not";
  g.RemoveDevice(g.FindDevice("fe80::1"));
  EXPECT_EQ(g.AddDevice("fe80::3", 57000)->source_address, 4) << "addresses are not reused";
  EXPECT_EQ(g.Devices().front()->source_address, 4) << "newest first";
  EXPECT_EQ(g.AddDevice("not an address", 57000), nullptr);

  // 300 strangers, each one garbage datagram by unicast.
  for (int i = 0; i < 300; ++i) {
    tMemoryOneNet::tDatagram d;
    d.from.address = {
        0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    d.from.port = 57000;
    d.from.scope_id = a.net.MyAddress().scope_id;
    d.bytes.assign(40, 0x5a);
    a.net.unicast_in.push_back(d);
    // Each unknown sender becomes a device even though its datagram is garbage, which is what
    // fills the table.
    g.ParseMessages();
  }
  testing::internal::GetCapturedStdout();
  // The table stops at OneNet_Max_Peers. 300 strangers also drive the address counter through its
  // range, so the checks below cover addresses handed out after it wrapped.
  EXPECT_EQ(g.Devices().size(), static_cast<size_t>(OneNet_Max_Peers));
  std::set<int> sources;
  for (const auto& peer : g.Devices()) {
    EXPECT_GE(peer->source_address, OneNet_First_Peer_Source);
    EXPECT_LE(peer->source_address, OneNet_Last_Peer_Source);
    sources.insert(peer->source_address);
  }
  EXPECT_EQ(sources.size(), g.Devices().size()) << "each peer its own address, also once they wrapped";
}

TEST_F(tPairedLink, BothEndsKeepTheSameSingleChannel) {
  const tAttachedDevice& peer_b = *a.Peer(b);
  const tAttachedDevice& peer_a = *b.Peer(a);
  // Each peer has two channels; once connected, exactly one is ready on each end.
  EXPECT_NE(peer_b.client.channel0.is_ready, peer_b.client.channel1.is_ready) << "exactly one channel on a";
  EXPECT_NE(peer_a.client.channel0.is_ready, peer_a.client.channel1.is_ready) << "exactly one channel on b";
  // a's client channel talks to b's server channel: the same pair on both ends.
  EXPECT_EQ(peer_b.client.channel0.is_ready, peer_a.client.channel1.is_ready);
  EXPECT_NE(console.find("OneNet: Multicast SA is now valid for device 2"), std::string::npos);
  // Settled: no channel comes up again to be closed again.
  testing::internal::CaptureStdout();
  // About ten more seconds with nothing to send.
  Passes(clock, {&a, &b}, 40);
  const std::string later = testing::internal::GetCapturedStdout();
  EXPECT_EQ(later.find("SSL is finished"), std::string::npos) << later;
  EXPECT_EQ(later.find("Initializing channel"), std::string::npos) << later;
}

TEST_F(tPairedLink, GroupPGNsGoAsESPAndAddressedOnesByDTLS) {
  const size_t before = a.net.sent.size();
  a.Send(0xFF, 0x31);
  ASSERT_EQ(a.net.sent.size(), before + 1);
  const std::vector<uint8_t>& wire = a.net.sent.back().bytes;
  // Byte 9 is the first header's type after the 8-byte fixed header, and 136 marks ESP.
  EXPECT_EQ(wire[9], 136) << "an ESP header after the fixed header";
  const uint8_t data[] = {0x31, 0x32, 0x33, 0x34};
  // The first data bytes must not appear anywhere in the datagram.
  EXPECT_EQ(std::search(wire.begin(), wire.end(), std::begin(data), std::end(data)), wire.end()) << "no clear data";
  a.Send(a.Peer(b)->source_address, 0x41);
  testing::internal::CaptureStdout();
  // The group PGN was sent first and is expected first.
  Passes(clock, {&a, &b}, 2);
  const std::string lines = testing::internal::GetCapturedStdout();
  ASSERT_EQ(b.delivered.size(), 2u) << lines;
  EXPECT_EQ(b.delivered[0].Destination, 0xFF);
  EXPECT_EQ(b.delivered[0].Data[0], 0x31);
  EXPECT_EQ(b.delivered[1].Destination, OneNet_Gateway_Source);
  EXPECT_EQ(b.delivered[1].Data[0], 0x41);
}

TEST(OneNetGateway, UnpairedSendsNothingToTheGroup) {
  tMemoryOneNet link;
  tGateway a(link, 0x0a, "unpaired");
  a.Send(0xFF);
  // Without pairing there is no group SA, so the group PGN is not sent at all.
  EXPECT_TRUE(a.net.sent.empty());
}

TEST_F(tPairedLink, ForgedClearDatagramFromAKnownPeerIsNotActedOn) {
  tAttachedDevice& peer_a = *b.Peer(a);
  const tGroupKey key = peer_a.multicast_SA.current.key;
  tOneNet_Message forged;
  forged.AddFixedHeader(1);
  tOneNet_SA_Parameters sa;
  sa.has_group = true;
  std::copy(std::begin(OneNet_Group_Address), std::end(OneNet_Group_Address), sa.group_address);
  sa.SPI = 77;
  // An SA parameters header and a PGN, both in the clear, from a's real address.
  forged.AddSAParameters(sa);
  tN2kMsg msg;
  msg.Init(3, 130306, 0, 0xFF);
  msg.AddByte(1);
  forged.AddPGN(msg, 0);
  b.net.group_in.push_back(
      {a.net.MyAddress(), b.net.GroupAddress(), std::vector<uint8_t>(forged.buffer, forged.buffer + forged.len)});
  testing::internal::CaptureStdout();
  b.gateway->ParseMulticastMessages();
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(b.delivered.empty());
  // b's stored key for a is untouched, and the clear SA header, type 138, is dropped as
  // unauthenticated.
  EXPECT_EQ(peer_a.multicast_SA.current.key, key);
  EXPECT_NE(lines.find("OneNet: Unauthenticated multicast header type 138 dropped"), std::string::npos) << lines;
}

TEST_F(tPairedLink, SilentPeerGetsThreeKeepAlivesAndIsRemoved) {
  // Refreshes the time a last heard b, just before b goes silent.
  b.Send(b.Peer(a)->source_address);  // a hears b by unicast one last time
  Passes(clock, {&a, &b}, 1);
  b.net.link_up = false;
  const size_t before = a.net.SentTo(b.net.MyAddress());
  testing::internal::CaptureStdout();
  // 37 passes, about 9.3 s.
  Passes(clock, {&a}, 9500 / 251);
  EXPECT_EQ(a.net.SentTo(b.net.MyAddress()), before) << "nothing before ten seconds of silence";
  // 19 more passes, about 4.8 s, for roughly 14 s of silence in all.
  Passes(clock, {&a}, 5000 / 251);
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.net.SentTo(b.net.MyAddress()) - before, 4u) << "three requests one second apart, then the close alert";
  EXPECT_NE(lines.find("Keep alive timeout - disconnecting"), std::string::npos) << lines;
  EXPECT_EQ(a.Peer(b), nullptr);
}

TEST_F(tPairedLink, AnsweredKeepAlivesKeepThePeer) {
  testing::internal::CaptureStdout();
  // 159 passes, about 40 s, with both ends serving each other's keep-alives.
  Passes(clock, {&a, &b}, 40 * 1000 / 251);
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_EQ(lines.find("Keep alive timeout"), std::string::npos) << lines;
  ASSERT_NE(a.Peer(b), nullptr);
  EXPECT_TRUE(a.Peer(b)->multicast_SA.valid);
}

TEST(OneNetGateway, KeysRotateWithoutLosingAGroupPGN) {
  zel::tScopedManualClock clock;
  tMemoryOneNet link;
  // a's SA is about to run out of SQNs.
  tGateway a(link, 0x0a, "paired", ReKey_SQN_Threshold - 8), b(link, 0x0b, "paired");
  ASSERT_FALSE(Connect(clock, a, b).empty());
  const uint32_t old_SPI = a.gsa.get_SPI();
  testing::internal::CaptureStdout();
  // Twelve group PGNs, each followed by 1.5 s of passes, so the threshold crossing, the resends
  // and the switch all happen amid traffic.
  for (int i = 0; i < 12; ++i) {
    a.Send(0xFF, static_cast<uint8_t>(i));
    Passes(clock, {&a, &b}, 6);  // 1.5 s: past the announcement timer
  }
  const std::string lines = testing::internal::GetCapturedStdout();
  EXPECT_NE(a.gsa.get_SPI(), old_SPI) << "switched to the new SA";
  // Every PGN reaches b, whether sealed before or after the switch.
  EXPECT_EQ(b.delivered.size(), 12u) << lines;
  EXPECT_EQ(lines.find("Unable to decrypt"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("ESP SA not valid"), std::string::npos) << lines;
}

TEST(OneNetGateway, SilentPeerWithoutSAIsReportedDeadOnceAndKept) {
  zel::tScopedManualClock clock;
  tMemoryOneNet link;
  tGateway a(link, 0x0a, "paired");
  testing::internal::CaptureStdout();
  // A device that never sends and never gets an SA.
  a.gateway->AddDevice("fe80::77", 57000);
  clock.Advance(61s);
  a.gateway->CheckPeers();
  // A second check must not report the same device again.
  a.gateway->CheckPeers();
  const std::string lines = testing::internal::GetCapturedStdout();
  const std::string line = "OneNet: Removing dead connection for attached device fe80::77%lo";
  ASSERT_NE(lines.find(line), std::string::npos) << lines;
  EXPECT_EQ(lines.find(line, lines.find(line) + 1), std::string::npos) << "reported once";
  // Dead but kept: still listed, and marked inactive.
  ASSERT_EQ(a.gateway->Devices().size(), 1u);
  EXPECT_FALSE(a.gateway->Devices().front()->is_active);
}

}  // namespace
