/*
 * Tests the gateway node's network management: address claiming and hunting, answers to ISO
 * requests, product and configuration information, retries, heartbeats, commanded addresses and
 * instance changes. Each test configures the node, starts it so its claim window passes, and then
 * hands it assembled messages with Deliver or raw frames with Feed. What the node sends is read
 * through the listen-only observer with Heard, which also empties the record. Every timed step
 * runs on the manual clock, so tests advance it to one millisecond before a deadline and then to
 * the deadline itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "n2k/pgn_system.h"
#include "node_network_fixture.h"

using namespace node_test;

namespace {

struct NodeNetwork : tNetworkFixture {};

// Claim builds an address claim (PGN 60928) carrying an 8-byte NAME. IsoRequest builds PGN 59904
// from the peer with the requested PGN in three bytes, padded with 0xFF to `len` so that wrong
// lengths can be tested.
tN2kMsg Claim(uint8_t source, uint64_t name) { return From(source, 60928, 0xFF, LE(name, 8)); }
tN2kMsg IsoRequest(uint32_t pgn, uint8_t destination, int len = 3) {
  std::vector<uint8_t> bytes = LE(pgn, 3);
  bytes.resize(len, 0xFF);
  return From(peer, 59904, destination, bytes);
}

// Worked NAME: the unique number 0x1ABCDE | 0x5A5<<21 gives the low word 0xB4BABCDE. The instance
// (17<<3)|5 = 0x8D and the function 0x89 follow. Class 25<<1 gives 0x32, and the top byte 0x80 |
// 4<<4 | 9 gives 0xC9.
TEST(NodeNetworkName, FieldsPackIntoTheirBits) {
  tN2kDeviceInformation info;
  info.SetUniqueNumber(0x1ABCDE);
  info.SetManufacturerCode(0x5A5);
  info.SetDeviceInstanceLower(5);
  info.SetDeviceInstanceUpper(17);
  info.SetDeviceFunction(137);
  info.SetDeviceClass(25);
  info.SetSystemInstance(9);
  info.SetIndustryGroup(4);
  info.SetArbitraryAddressCapable(true);
  EXPECT_EQ(info.GetName(), 0xC932898DB4BABCDEULL);
  EXPECT_EQ(info.DeviceInstance(), (17 << 3) | 5);
  // 9 is 0b1001, so three bits keep 1.
  info.SetDeviceInstanceLower(9);  // wider than 3 bits: low bits only
  EXPECT_EQ(info.GetDeviceInstanceLower(), 1);
  EXPECT_EQ(info.GetDeviceInstanceUpper(), 17);
}

TEST(NodeNetworkName, DefaultsBeforeConfiguration) {
  const tN2kDeviceInformation info = tNMEA2000::DefaultDeviceInformation();
  EXPECT_EQ(info.GetDeviceFunction(), 130);
  EXPECT_EQ(info.GetDeviceClass(), 25);
  EXPECT_EQ(info.GetIndustryGroup(), 4);
  EXPECT_TRUE(info.IsArbitraryAddressCapable());
  const tGateway_NMEA2000 node;
  EXPECT_EQ(node.GetDefaultHeartbeatInterval(), 60000u);
  EXPECT_EQ(node.GetHeartbeatInterval(), 60000u);
  EXPECT_EQ(node.GetDeviceInformation().GetName(), info.GetName());
  EXPECT_STRNE(node.GetProductInformation().N2kModelID, "");
}

// Both devices ask for 0x30. No claim goes out until N2kOpenClaimDelay has fully passed, then each
// device claims in order and the second moves to 0x31.
TEST_F(NodeNetwork, ClaimsWaitForThePortThenSecondDeviceMovesOffASharedSource) {
  ASSERT_TRUE(dut.node.SetDeviceCount(2));
  dut.node.SetDeviceInformation(77, 0xFF, 0xFF, 0xFFFF, 0xFF, 1);
  dut.node.SetN2kSource(0x30, 0);
  dut.node.SetN2kSource(0x30, 1);
  ASSERT_TRUE(dut.node.Open());
  clock.Advance(std::chrono::milliseconds(N2kOpenClaimDelay) - 1ms);
  dut.node.ParseMessages();
  EXPECT_TRUE(Heard().empty());
  clock.Advance(1ms);
  dut.node.ParseMessages();
  const std::vector<tN2kMsg> claims = Heard();
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(claims[0].Source, 0x30);
  EXPECT_EQ(Payload(claims[0]), LE(Name(0), 8));
  EXPECT_EQ(claims[1].Source, 0x31);
  EXPECT_EQ(Payload(claims[1]), LE(Name(1), 8));
  EXPECT_EQ(claims[0].Priority, 6);
  EXPECT_EQ(claims[0].Destination, 0xFF);
  EXPECT_EQ(dut.node.GetN2kSource(1), 0x31);
}

// Source 254 makes the node hunt for an address, starting at 14.
TEST_F(NodeNetwork, NullSourceStartsHuntingAt14) {
  dut.node.SetN2kSource(254);
  Start();
  EXPECT_EQ(dut.node.GetN2kSource(), 14);
}

struct tForeignClaimCase {
  const char* name;
  uint8_t address;
  int64_t name_offset;  // foreign NAME = ours + offset
  uint8_t expect_address;
  bool expect_changed;
};

// The foreign NAME is ours plus the offset, and the lower NAME wins the address. 251 is the last
// claimable address, so moving on from it wraps to 0.
const tForeignClaimCase foreign_claim_cases[] = {
    {"larger NAME: we defend and keep the address", own, +1, own, false},
    {"smaller NAME: we move on", own, -1, own + 1, true},
    {"smaller NAME at 251: we wrap to 0", 251, -1, 0, true},
};

TEST(NodeNetworkCases, ForeignClaimForOurAddress) {
  for (const tForeignClaimCase& c : foreign_claim_cases) {
    SCOPED_TRACE(c.name);
    tNetwork f;
    f.dut.node.SetN2kSource(c.address);
    f.Start();
    f.Heard();
    // A raw frame from the contested address is fed, so the frame-parsing path decides the
    // outcome.
    f.dut.Feed(MakeFrame(60928, c.address, 0xFF, LE(f.Name() + c.name_offset, 8)));
    f.dut.Pump();
    const std::vector<tN2kMsg> sent = f.Heard();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].PGN, 60928u);
    EXPECT_EQ(sent[0].Source, c.expect_address);
    EXPECT_EQ(Payload(sent[0]), LE(f.Name(), 8));
    EXPECT_EQ(f.dut.node.GetN2kSource(), c.expect_address);
    // The changed flag is reported once and then reset.
    EXPECT_EQ(f.dut.node.ReadResetAddressChanged(), c.expect_changed);
    EXPECT_FALSE(f.dut.node.ReadResetAddressChanged());
  }
}

// Our own NAME claimed while our window is still open makes the node add one to the device
// instance. 0x17 (lower 7, upper 2) becomes 0x18, carrying into upper 3 with lower 0. The node
// then claims the same address again with the new NAME.
TEST_F(NodeNetwork, SameNameDuringOurClaimBumpsTheInstanceWithCarry) {
  dut.node.SetDeviceInformationInstances(7, 2, 0xFF);  // instance 0x17
  ASSERT_TRUE(dut.node.Open());
  clock.Advance(std::chrono::milliseconds(N2kOpenClaimDelay));
  dut.node.ParseMessages();
  Heard();
  const uint64_t before = Name();
  Deliver(Claim(own, before));
  EXPECT_EQ(dut.node.GetDeviceInformation().DeviceInstance(), 0x18);
  EXPECT_EQ(dut.node.GetDeviceInformation().GetDeviceInstanceLower(), 0);
  EXPECT_EQ(dut.node.GetDeviceInformation().GetDeviceInstanceUpper(), 3);
  EXPECT_TRUE(dut.node.ReadResetDeviceInformationChanged());
  EXPECT_EQ(dut.node.GetN2kSource(), own);
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Payload(sent[0]), LE(Name(), 8));

  // The same NAME after the window: we lost.
  clock.Advance(std::chrono::milliseconds(N2kAddressClaimTimeout));
  Deliver(Claim(own, Name()));
  EXPECT_EQ(dut.node.GetN2kSource(), own + 1);
}

// Each lower NAME pushes the node on. From 0x30 it takes 0x31..251 (203 claims, so index 203 is
// address 0), then 0..0x2E (47), and finally 254, which cannot send ordinary messages.
TEST_F(NodeNetwork, FullHuntingCycleEndsAt254) {
  dut.node.SetN2kSource(0x30);
  Start();
  Heard();
  int moves = 0;
  while (dut.node.GetN2kSource() != 254 && moves < 300) {
    Deliver(Claim(dut.node.GetN2kSource(), Name() - 1));
    ++moves;
  }
  EXPECT_EQ(moves, 251);  // 0x31..251 and 0..0x2E, then nothing is left
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 251u);
  EXPECT_EQ(sent[203].Source, 0);
  EXPECT_EQ(sent.back().Source, 254);
  EXPECT_FALSE(dut.node.SendMsg(Message(127250, 8)));
}

// The first request arrives before the claims have even gone out. Requests are ignored until
// N2kAddressClaimTimeout has passed after the claims.
TEST_F(NodeNetwork, NoIsoAnswersDuringTheClaimWindow) {
  ASSERT_TRUE(dut.node.Open());
  Deliver(IsoRequest(126996, 0xFF));  // claims still waiting for the port
  clock.Advance(std::chrono::milliseconds(N2kOpenClaimDelay));
  dut.node.ParseMessages();
  Heard();
  clock.Advance(std::chrono::milliseconds(N2kAddressClaimTimeout) - 1ms);
  Deliver(IsoRequest(126996, own));
  EXPECT_TRUE(Heard().empty());
  clock.Advance(1ms);
  Deliver(IsoRequest(126996, own));
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PGN, 126996u);
}

// The ISO acknowledgment payload: control byte 1, four 0xFF bytes, then the refused PGN in three
// bytes.
std::vector<uint8_t> Nak(uint32_t pgn) { return Cat({{1, 0xFF, 0xFF, 0xFF, 0xFF}, LE(pgn, 3)}); }

struct tIsoCase {
  const char* name;
  uint32_t requested;
  int len;
  struct tAnswer {
    uint32_t pgn;
    uint8_t destination;
    uint8_t priority;
    std::vector<uint8_t> starts_with;
  };
  std::vector<tAnswer> answers;
};

// Each request is addressed to us. Product information is broadcast, while the group-function and
// PGN-list answers go to the peer. Unset configuration texts and unknown PGNs get a refusal, and
// requests of 2 or 9 bytes are refused with PGN 0. The PGN lists come as two messages, 0 for
// transmit and 1 for receive, each opening with 59392.
TEST(NodeNetworkCases, IsoRequestAnswers) {
  static constexpr uint32_t tx[] = {127250, 0};
  static constexpr uint32_t rx[] = {127245, 0};
  const std::vector<tIsoCase> cases = {
      {"address claim", 60928, 3, {{60928, 0xFF, 6, {}}}},
      {"group function", 126208, 3, {{126208, peer, 3, {2, 0x00, 0xED, 0x01, 0, 0}}}},
      {"PGN lists: node's then device's",
       126464,
       3,
       {{126464, peer, 6, Cat({{0}, LE(59392, 3)})}, {126464, peer, 6, Cat({{1}, LE(59392, 3)})}}},
      {"product information", 126996, 8, {{126996, 0xFF, 6, LE(2101, 2)}}},
      {"configuration information, none set", 126998, 3, {{59392, peer, 6, Nak(126998)}}},
      {"unsupported PGN", 65000, 3, {{59392, peer, 6, Nak(65000)}}},
      {"too long a request asks for PGN 0", 126996, 9, {{59392, peer, 6, Nak(0)}}},
      {"too short a request asks for PGN 0", 126996, 2, {{59392, peer, 6, Nak(0)}}},
  };
  for (const tIsoCase& c : cases) {
    SCOPED_TRACE(c.name);
    tNetwork f;
    f.dut.node.SetTransmitMessages(tx);
    f.dut.node.SetReceiveMessages(rx);
    f.Start();
    f.Heard();
    f.Deliver(IsoRequest(c.requested, own, c.len));
    const std::vector<tN2kMsg> sent = f.Heard();
    ASSERT_EQ(sent.size(), c.answers.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].PGN, c.answers[i].pgn);
      EXPECT_EQ(sent[i].Destination, c.answers[i].destination);
      EXPECT_EQ(sent[i].Priority, c.answers[i].priority);
      const std::vector<uint8_t> got = Payload(sent[i]);
      ASSERT_GE(got.size(), c.answers[i].starts_with.size());
      EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + c.answers[i].starts_with.size()),
                c.answers[i].starts_with);
      if (c.requested == 126464) {
        // The device's own PGN closes each list.
        EXPECT_EQ(std::vector<uint8_t>(got.end() - 3, got.end()), LE(i == 0 ? tx[0] : rx[0], 3));
      }
    }
  }
}

// Each of three devices answers a broadcast request, in order, from own, own+1 and own+2. A
// request for another address gets no answer, and broadcast requests are never refused.
TEST_F(NodeNetwork, BroadcastIsoRequestIsAnsweredByEveryDeviceInOrder) {
  ASSERT_TRUE(dut.node.SetDeviceCount(3));
  Start();
  Heard();
  Deliver(IsoRequest(60928, 0xFF));
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[i].Source, own + i);
  Deliver(IsoRequest(60928, 0x77));  // somebody else's
  EXPECT_TRUE(Heard().empty());
  // Nobody refuses a request to everybody, for an unknown PGN or for texts
  // that are not set.
  Deliver(IsoRequest(65000, 0xFF));
  Deliver(IsoRequest(126998, 0xFF));
  EXPECT_TRUE(Heard().empty());
}

// The hook is called with the PGN, the requester and the device index. Returning true counts as
// handled, so no refusal is sent; returning false lets the usual refusal go out.
TEST_F(NodeNetwork, IsoRequestHookAnswersInsteadOfTheNak) {
  std::vector<uint32_t> asked;
  dut.node.SetISORequestHandler([&](uint32_t pgn, uint8_t requester, int iDev) {
    asked.push_back(pgn);
    EXPECT_EQ(requester, peer);
    EXPECT_EQ(iDev, 0);
    return pgn == 130060;
  });
  Start();
  Deliver(IsoRequest(130060, own));
  EXPECT_TRUE(Heard().empty());
  Deliver(IsoRequest(65000, own));
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Payload(sent[0]), Nak(65000));
  EXPECT_EQ(asked, (std::vector<uint32_t>{130060, 65000}));
}

// Text fields of product information are 32 bytes, padded with 0xFF.
std::vector<uint8_t> Fixed32(const std::string& text) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.resize(32, 0xFF);
  return out;
}

// 0xFF and 0xFFFF mean unset and give version 2101, certification 0 and load equivalency 1. The
// model ID is cut to 32 characters. The payload holds the version, the product code, four texts,
// and one byte each from the other two numeric arguments.
TEST_F(NodeNetwork, ProductInformationBytes) {
  const std::string long_model(40, 'M');
  dut.node.SetProductInformation("SN-1", 4321, long_model.c_str(), "2.0.1", "Nick", 0xFF, 0xFFFF, 0xFF);
  const tProductInformation& p = dut.node.GetProductInformation();
  EXPECT_EQ(p.N2kVersion, 2101);
  EXPECT_EQ(p.CertificationLevel, 0);
  EXPECT_EQ(p.LoadEquivalency, 1);
  EXPECT_EQ(std::strlen(p.N2kModelID), 32u);
  dut.node.SetProductInformation("SN-1", 4321, long_model.c_str(), "2.0.1", "Nick", 3, 2100, 2);
  Start();
  ASSERT_TRUE(dut.node.SendProductInformation());
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Payload(sent[0]), Cat({LE(2100, 2), LE(4321, 2), Fixed32(std::string(32, 'M')), Fixed32("2.0.1"),
                                   Fixed32("Nick"), Fixed32("SN-1"), {2, 3}}));
}

// A new node reports all three flags once. Setting the texts with a null second description raises
// no flag, but the later second description, cut to 70 characters, does. The payload order is the
// two installation descriptions, then the manufacturer text.
TEST_F(NodeNetwork, ConfigurationInformationBytesAndFlags) {
  // A new node reports its whole identity once.
  EXPECT_TRUE(dut.node.ReadResetAddressChanged());
  EXPECT_TRUE(dut.node.ReadResetDeviceInformationChanged());
  EXPECT_TRUE(dut.node.ReadResetInstallationDescriptionChanged());
  EXPECT_FALSE(dut.node.ReadResetInstallationDescriptionChanged());
  dut.node.SetConfigurationInformation("Maker", "Helm", nullptr);
  EXPECT_FALSE(dut.node.ReadResetInstallationDescriptionChanged());
  dut.node.SetInstallationDescription2(std::string(80, 'x').c_str());
  EXPECT_EQ(std::strlen(dut.node.GetInstallationDescription2()), 70u);
  EXPECT_TRUE(dut.node.ReadResetInstallationDescriptionChanged());
  EXPECT_FALSE(dut.node.ReadResetInstallationDescriptionChanged());
  Start();
  Deliver(IsoRequest(126998, own));
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Destination, 0xFF);
  EXPECT_EQ(Payload(sent[0]), Cat({Var("Helm"), Var(std::string(70, 'x')), Var("Maker")}));
}

// With room for one frame, the refused send fails, and restoring the port flushes only that frame.
// The whole message is resent after 187 + 10 × 0x22 = 527 ms, and once that send succeeds nothing
// further is retried.
TEST(NodeNetworkCases, FailedInformationSendIsRetriedAfter187Plus10PerSource) {
  tNetwork f;
  f.dut.node.SetN2kCANSendFrameBufSize(2);  // room for one refused frame
  f.Start();
  f.dut.port->Refuse(true);
  EXPECT_FALSE(f.dut.node.SendProductInformation());
  f.dut.port->Refuse(false);
  f.dut.node.ParseMessages();  // flushes the one queued frame only
  f.Heard();
  const auto retry = std::chrono::milliseconds(187 + 10 * own);
  f.clock.Advance(retry - 1ms);
  f.dut.node.ParseMessages();
  EXPECT_TRUE(f.Heard().empty());
  f.clock.Advance(1ms);
  f.dut.node.ParseMessages();
  const std::vector<tN2kMsg> sent = f.Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PGN, 126996u);
  f.clock.Advance(retry);
  f.dut.node.ParseMessages();
  EXPECT_TRUE(f.Heard().empty());  // a good send clears the retry
}

struct tIntervalCase {
  uint32_t requested;
  uint32_t kept;
};

// Intervals under 1000 ms become 0 (off), and larger ones are capped at 655320. Passing true also
// sets the default, while false leaves the default unchanged.
TEST(NodeHeartbeat, IntervalRules) {
  const tIntervalCase cases[] = {{500, 0}, {999, 0}, {1000, 1000}, {60000, 60000}, {700000, 655320}};
  for (const tIntervalCase& c : cases) {
    tTestNode t(own);
    t.node.SetHeartbeatInterval(c.requested, true, -1);
    EXPECT_EQ(t.node.GetHeartbeatInterval(0), c.kept) << c.requested;
    EXPECT_EQ(t.node.GetDefaultHeartbeatInterval(0), c.kept) << c.requested;
    t.node.SetHeartbeatInterval(5000, false, 0);
    EXPECT_EQ(t.node.GetDefaultHeartbeatInterval(0), c.kept) << c.requested;
  }
}

// The heartbeat falls on whole multiples of the interval on the clock, not on a count from when it
// was set, and a second parse at the same time sends nothing more. Its first two bytes are the
// interval in 10 ms units (2000 gives 200). A 500 ms request switches it off.
TEST_F(NodeNetwork, HeartbeatOnWholeMultiplesOfItsInterval) {
  Start();
  constexpr uint32_t interval = 2000;
  dut.node.SetHeartbeatInterval(interval);
  const uint64_t next = (millis() / interval + 1) * interval;
  clock.Advance(std::chrono::milliseconds(next - millis() - 1));
  dut.node.ParseMessages();
  EXPECT_TRUE(Heard().empty());
  clock.Advance(1ms);
  dut.node.ParseMessages();
  dut.node.ParseMessages();
  std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PGN, 126993u);
  EXPECT_EQ(sent[0].Priority, 7);
  EXPECT_EQ(Payload(sent[0]), (std::vector<uint8_t>{200, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  clock.Advance(std::chrono::milliseconds(interval));
  dut.node.ParseMessages();
  EXPECT_EQ(Heard().size(), 1u);

  dut.node.SetHeartbeatInterval(500);
  clock.Advance(10s);
  dut.node.ParseMessages();
  EXPECT_TRUE(Heard().empty());
}

// 700000 ms is capped, and 0xFFFC is 65532 units of 10 ms, or 655320 ms.
TEST(NodeHeartbeatPayload, LongestIntervalIsSentAsFFFC) {
  tN2kMsg msg;
  SetN2kPGN126993(msg, 700000, 0);
  EXPECT_EQ(Payload(msg)[0], 0xFC);
  EXPECT_EQ(Payload(msg)[1], 0xFF);
}

struct tCommandedCase {
  const char* name;
  int len;
  bool our_name;
  uint8_t destination;
  uint8_t address;
  bool moves;
};

// Commanded address (PGN 65240) holds our 8-byte NAME and the new address, exactly 9 bytes. It
// applies only when broadcast or addressed to us. Addresses 252 to 254 are refused with a console
// line, while 255 and our current address are ignored silently.
TEST(NodeNetworkCases, CommandedAddress) {
  const tCommandedCase cases[] = {
      {"broadcast with our NAME", 9, true, 0xFF, 0x40, true},
      {"addressed to us", 9, true, own, 0x41, true},
      {"addressed to someone else", 9, true, 0x11, 0x40, false},
      {"another NAME", 9, false, 0xFF, 0x40, false},
      {"eight bytes", 8, true, 0xFF, 0x40, false},
      {"ten bytes", 10, true, 0xFF, 0x40, false},
      {"to 255", 9, true, 0xFF, 0xFF, false},
      {"to 254, cannot claim", 9, true, 0xFF, 254, false},
      {"to 252, reserved", 9, true, own, 252, false},
      {"to 251, the last", 9, true, 0xFF, 251, true},
      {"to where we are", 9, true, 0xFF, own, false},
  };
  for (const tCommandedCase& c : cases) {
    SCOPED_TRACE(c.name);
    tNetwork f;
    f.Start();
    std::vector<uint8_t> bytes = Cat({LE(f.Name() + (c.our_name ? 0 : 1), 8), {c.address}});
    bytes.resize(c.len, 0xFF);
    testing::internal::CaptureStdout();
    f.Deliver(From(peer, 65240, c.destination, bytes));
    const std::string console = testing::internal::GetCapturedStdout();
    // The console line is expected only for a well-formed command naming us with an address from
    // 252 to 254.
    const bool reserved = c.len == 9 && c.our_name && c.address > 251 && c.address < 255;
    EXPECT_EQ(console, reserved ? "N2K:  Commanded address " + std::to_string(c.address) + " refused\n" : "");
    EXPECT_EQ(f.dut.node.GetN2kSource(), c.moves ? c.address : own);
    EXPECT_EQ(f.dut.node.ReadResetAddressChanged(), c.moves);
    const std::vector<tN2kMsg> sent = f.Heard();
    ASSERT_EQ(sent.size(), c.moves ? 1u : 0u);
    if (c.moves) {
      EXPECT_EQ(sent[0].Source, c.address);
    }
  }
}

// Setting the same instances again raises no flag. Changing the system instance raises it and
// starts a new claim with the new NAME 2 ms later, not 1.
TEST_F(NodeNetwork, InstanceChangeClaimsAgainTwoMillisecondsLater) {
  dut.node.SetDeviceInformationInstances(3, 0xFF, 0xFF);
  EXPECT_TRUE(dut.node.ReadResetDeviceInformationChanged());
  Start();
  dut.node.SetDeviceInformationInstances(3, 0xFF, 0xFF);  // no change
  EXPECT_FALSE(dut.node.ReadResetDeviceInformationChanged());
  dut.node.SetDeviceInformationInstances(0xFF, 0xFF, 5);
  EXPECT_TRUE(dut.node.ReadResetDeviceInformationChanged());
  EXPECT_EQ(dut.node.GetDeviceInformation().SystemInstance(), 5);
  clock.Advance(1ms);
  dut.node.ParseMessages();
  EXPECT_TRUE(Heard().empty());
  clock.Advance(1ms);
  dut.node.ParseMessages();
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Payload(sent[0]), LE(Name(), 8));
  EXPECT_TRUE(dut.node.IsAddressClaimInProgress(0));
}

}  // namespace
