/*
 * Tests how a node answers group function messages (PGN 126208) through its registered handlers,
 * plus the static acknowledgement builders and Parse. The fixture starts a network where Deliver
 * hands a peer's message to the device under test and Heard returns what it sent back. Request,
 * Command and Write assemble 126208 payloads field by field in little-endian order, and Ack
 * assembles the expected acknowledgement, so each check compares whole payloads. The cases cover
 * broadcast versus addressed messages, parameter pairs reported one nibble each, and writes or
 * commands that change the node's state.
 */
#include <gtest/gtest.h>

#include <string>

#include "n2k/group_function.h"
#include "node_network_fixture.h"

using namespace node_test;

namespace {

// Global destination; the tests expect broadcast requests to be answered without acknowledgement
// and broadcast commands to be ignored.
constexpr uint8_t Broadcast = 0xFF;

// Request payload: function code, 3-byte target PGN, 4-byte interval, two 0xFFFF bytes, pair
// count, then the pairs; sent at priority 3.
tN2kMsg Request(uint32_t pgn, uint8_t destination, uint32_t interval, uint8_t pairs,
                const std::vector<uint8_t>& params = {}) {
  return From(peer, 126208, destination, Cat({{N2kgfc_Request}, LE(pgn, 3), LE(interval, 4), LE(0xFFFF, 2), {pairs},
                                              params}),
              3);
}

// Command payload: function code, 3-byte target PGN, a fixed 0x08 byte, then pair count and pairs.
tN2kMsg Command(uint32_t pgn, uint8_t destination, uint8_t pairs, const std::vector<uint8_t>& params) {
  return From(peer, 126208, destination, Cat({{N2kgfc_Command}, LE(pgn, 3), {0x08, pairs}, params}), 3);
}

// Write payload: function code, 3-byte target PGN, 0xFF and 0, then pair count and pairs.
tN2kMsg Write(uint32_t pgn, uint8_t destination, uint8_t pairs, const std::vector<uint8_t>& params) {
  return From(peer, 126208, destination, Cat({{N2kgfc_Write}, LE(pgn, 3), {0xFF, 0, pairs}, params}), 3);
}

// 126208 acknowledgement: code 2, PGN, error codes, pair count, parameter codes.
std::vector<uint8_t> Ack(uint32_t pgn, uint8_t pgn_error, uint8_t tp_error, uint8_t pairs,
                         const std::vector<uint8_t>& codes = {}) {
  // The PGN error goes in the low nibble and the transmission error in the high one: Ack(126993,
  // 2, 1, 0) carries 0x12 there.
  return Cat({{2}, LE(pgn, 3), {static_cast<uint8_t>(pgn_error | tp_error << 4), pairs}, codes});
}

struct GroupFunction : tNetworkFixture {
  GroupFunction() { Start(); }
};

TEST(GroupFunctionBuilders, AcknowledgeParametersPackTwoPerByteLowNibbleFirst) {
  struct tCase {
    std::vector<uint8_t> codes;
    std::vector<uint8_t> tail;
  };
  // Codes pack two per byte with the first in the low nibble and an unused nibble set to 0xF: {0,
  // 1, 2} becomes 0x10, 0xF2.
  const tCase cases[] = {{{}, {}}, {{3}, {0xF3}}, {{1, 5}, {0x51}}, {{0, 1, 2}, {0x10, 0xF2}}};
  for (const tCase& c : cases) {
    tN2kMsg msg;
    tN2kGroupFunctionHandler::SetStartAcknowledge(msg, 9, 126998, 7, 4, static_cast<uint8_t>(c.codes.size()));
    for (size_t i = 0; i < c.codes.size(); ++i) {
      tN2kGroupFunctionHandler::AddAcknowledgeParameter(msg, static_cast<uint8_t>(i), c.codes[i]);
    }
    EXPECT_EQ(msg.Priority, 3);
    EXPECT_EQ(msg.Destination, 9);
    EXPECT_EQ(Payload(msg), Cat({Ack(126998, 7, 4, static_cast<uint8_t>(c.codes.size())), c.tail}));
  }
}

TEST(GroupFunctionBuilders, ParseNeedsCodeAndTargetPGN) {
  uint8_t code;
  uint32_t pgn;
  EXPECT_TRUE(tN2kGroupFunctionHandler::Parse(From(peer, 126208, own, Cat({{5}, LE(126998, 3)})), code, pgn));
  EXPECT_EQ(code, 5);
  EXPECT_EQ(pgn, 126998u);
  // Three bytes cannot hold the code and a full target PGN; the next case fails because the
  // message is not 126208.
  EXPECT_FALSE(tN2kGroupFunctionHandler::Parse(From(peer, 126208, own, {5, 1, 2}), code, pgn));
  EXPECT_FALSE(tN2kGroupFunctionHandler::Parse(From(peer, 126996, own, Cat({{5}, LE(126998, 3)})), code, pgn));
}

TEST_F(GroupFunction, BroadcastCommandIsIgnored) {
  Deliver(Command(126998, Broadcast, 1, Cat({{1}, Var("Bow")})));
  EXPECT_STREQ(dut.node.GetInstallationDescription1(), "");
  // A broadcast command neither changes the description nor sends an acknowledgement.
  EXPECT_TRUE(Heard().empty());
  Deliver(Command(60928, Broadcast, 1, {3, 5}));
  EXPECT_EQ(dut.node.GetDeviceInformation().GetDeviceInstanceLower(), 0);
}

TEST_F(GroupFunction, BroadcastRequestIsAnsweredWithoutAcknowledgement) {
  Deliver(Request(126996, Broadcast, N2kgf_IntervalNoChange, 0));
  std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PGN, 126996u);
  // A mismatching pair: addressed it is acknowledged, broadcast it is not.
  Deliver(Request(126996, Broadcast, N2kgf_IntervalNoChange, 1, Cat({{2}, LE(1, 2)})));
  EXPECT_TRUE(Heard().empty());
  Deliver(Request(126996, own, N2kgf_IntervalNoChange, 1, Cat({{2}, LE(1, 2)})));
  sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  // PGN error 7 and one pair whose code is 3; the unused high nibble is 0xF, giving 0xF3.
  EXPECT_EQ(Payload(sent[0]), Ack(126996, 7, 0, 1, {0xF3}));
}

TEST_F(GroupFunction, HeartbeatRequestOutsideItsRangeLeavesTheHeartbeat) {
  dut.node.SetHeartbeatInterval(60000);
  testing::internal::CaptureStdout();
  Deliver(Request(126993, own, 500, 0));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("N2K:  Group function handler for 126993:  Source 80"), std::string::npos);
  // 500 ms is outside the accepted heartbeat range, so the interval stays at 60000 and the reply
  // carries PGN error 2 and transmission error 1.
  EXPECT_EQ(dut.node.GetHeartbeatInterval(), 60000u);
  std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Payload(sent[0]), Ack(126993, 2, 1, 0));

  Deliver(Request(126993, own, 2000, 0));
  EXPECT_EQ(dut.node.GetHeartbeatInterval(), 2000u);
  // An accepted request changes only the current interval, not the default.
  EXPECT_EQ(dut.node.GetDefaultHeartbeatInterval(), 60000u);
  sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PGN, 126993u);

  Deliver(Request(126993, own, 2000, 2, {1, 0, 2, 0}));
  sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  // Both pairs get code 5, one nibble each: 0x55.
  EXPECT_EQ(Payload(sent[0]), Ack(126993, 7, 0, 2, {0x55}));
}

TEST_F(GroupFunction, WriteWithABadFieldSetsWhatCameBeforeThenNaks) {
  testing::internal::CaptureStdout();
  Deliver(Write(126998, own, 2, Cat({{1}, Var("Nav station"), {4}, Var("x")})));
  const std::string log = testing::internal::GetCapturedStdout();
  // Field 1 comes before the bad field 4, so its text is stored even though the write as a whole
  // is refused.
  EXPECT_STREQ(dut.node.GetInstallationDescription1(), "Nav station");
  EXPECT_TRUE(dut.node.ReadResetInstallationDescriptionChanged());
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Destination, peer);
  // Pair count 255 and transmission error 4, sent back to the writer.
  EXPECT_EQ(Payload(sent[0]), Ack(126998, 7, 4, 255));
  for (const char* line : {"N2K:  PGN 126998 HandleWriteFields group function handler ",
                           "N2K: Installation description = Nav station", "N2K: Field error 4",
                           "N2K:  Error in write fields - sending NAK"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(GroupFunction, GoodWriteIsAnsweredWithTheWriteReply) {
  const tN2kMsg write = Write(126998, own, 1, Cat({{2}, Var("Aft")}));
  testing::internal::CaptureStdout();
  Deliver(write);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("N2K:  Sending group function write fields acknowledge"),
            std::string::npos);
  EXPECT_STREQ(dut.node.GetInstallationDescription2(), "Aft");
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint8_t> expected = Payload(write);
  // The reply is the write itself with only the function code changed.
  expected[0] = N2kgfc_WriteReply;
  EXPECT_EQ(Payload(sent[0]), expected);
  EXPECT_EQ(sent[0].Priority, 3);
}

TEST_F(GroupFunction, NameCommandChangesTheInstanceAndReclaims) {
  Deliver(Command(60928, own, 1, {3, 5}));
  EXPECT_EQ(dut.node.GetDeviceInformation().GetDeviceInstanceLower(), 5);
  EXPECT_TRUE(dut.node.ReadResetDeviceInformationChanged());
  std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  // Code 0 for the single pair, padded with 0xF: 0xF0.
  EXPECT_EQ(Payload(sent[0]), Ack(60928, 0, 0, 1, {0xF0}));
  // The new claim waits for N2kInstanceClaimDelay and goes out on the next ParseMessages, carrying
  // the NAME with the new instance.
  clock.Advance(std::chrono::milliseconds(N2kInstanceClaimDelay));
  dut.node.ParseMessages();
  sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PGN, 60928u);
  EXPECT_EQ(Payload(sent[0]), LE(Name(), 8));
}

struct tBadCommandCase {
  const char* name;
  uint8_t pairs;
  std::vector<uint8_t> params;
  std::vector<uint8_t> codes;
};

TEST(GroupFunctionCases, NameCommandBadPairs) {
  const tBadCommandCase cases[] = {
      {"unknown field", 1, {2, 5}, {0xF1}},
      {"out of range", 2, {3, 9, 8, 16}, {0x33}},
      {"more pairs than payload", 200, {4, 1}, {}},
  };
  for (const tBadCommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    tNetwork f;
    // A fresh network per case, so an instance set by one case cannot carry over into the next.
    f.Start();
    f.Deliver(Command(60928, own, c.pairs, c.params));
    // Only the 200-pair case applies a pair: field 4 with value 1 sets the upper instance bits,
    // giving instance 8.
    EXPECT_EQ(f.dut.node.GetDeviceInformation().DeviceInstance(), c.pairs == 200 ? 8 : 0);
    const std::vector<tN2kMsg> sent = f.Heard();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<uint8_t> got = Payload(sent[0]);
    // Every case reports PGN error 7 in the low nibble of byte 4.
    EXPECT_EQ(got[4] & 0x0F, 7);
    if (!c.codes.empty()) {
      EXPECT_EQ(got, Cat({Ack(60928, 7, 0, c.pairs), c.codes}));
    }
    if (c.pairs == 200) {
      // Six header bytes plus 100 bytes holding one nibble for each of the 200 pairs.
      EXPECT_EQ(got.size(), 6u + 100u);
      EXPECT_EQ(got[6], 0x10);  // first pair good, the rest cannot be read
    }
  }
}

TEST_F(GroupFunction, NameRequestAnswersWithTheClaimOnlyWhenEveryPairMatches) {
  const uint8_t upper = dut.node.GetDeviceInformation().GetDeviceInstanceUpper();
  // Both pairs match the node, so the answer is the claim itself.
  Deliver(Request(60928, own, N2kgf_IntervalNoChange, 2, Cat({{1}, LE(1234, 3), {4, upper}})));
  std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PGN, 60928u);
  Deliver(Request(60928, own, N2kgf_IntervalNoChange, 3, Cat({{1}, LE(1234, 3), {5, 1, 11, 0}})));
  sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  // Codes 0, 3 and 1 for the three pairs pack as 0x30 and 0xF1.
  EXPECT_EQ(Payload(sent[0]), Ack(60928, 7, 0, 3, {0x30, 0xF1}));
}

TEST_F(GroupFunction, PGNListRequestSelectsTheList) {
  struct tCase {
    std::vector<uint8_t> params;
    uint8_t pairs;
    std::vector<uint8_t> first_bytes;  // of each answer
  };
  // No pair sends both lists, transmit (0) then receive (1); a selector of 1 or 0 picks one list;
  // 2 is refused with code 3.
  const tCase cases[] = {{{}, 0, {0, 1}}, {{1, 1}, 1, {1}}, {{1, 0}, 1, {0}}, {{1, 2}, 1, {2}}};
  for (const tCase& c : cases) {
    Deliver(Request(126464, own, N2kgf_IntervalNoChange, c.pairs, c.params));
    const std::vector<tN2kMsg> sent = Heard();
    ASSERT_EQ(sent.size(), c.first_bytes.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      if (c.first_bytes[i] == 2) {  // out of range: acknowledged
        EXPECT_EQ(Payload(sent[i]), Ack(126464, 7, 0, 1, {0xF3}));
      } else {
        EXPECT_EQ(sent[i].PGN, 126464u);
        EXPECT_EQ(sent[i].Data[0], c.first_bytes[i]);
      }
    }
  }
}

TEST_F(GroupFunction, ConfigurationRequestAndCommand) {
  dut.node.SetConfigurationInformation("Maker", "Helm", "");
  Deliver(Request(126998, own, N2kgf_IntervalNoChange, 1, Cat({{1}, Var("Helm")})));
  std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].PGN, 126998u);  // a broadcast PGN: "to the requester" cannot address it

  // The second text's length byte of 200 overruns the payload, so only the first pair is applied.
  Deliver(Command(126998, own, 2, Cat({{2}, Var("Mast"), {1}, {200, 1}})));  // second text overruns
  EXPECT_STREQ(dut.node.GetInstallationDescription2(), "Mast");
  EXPECT_STREQ(dut.node.GetInstallationDescription1(), "Helm");
  sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  // Code 0 for the applied pair and 1 for the overrun one: 0x10.
  EXPECT_EQ(Payload(sent[0]), Ack(126998, 7, 0, 2, {0x10}));
}

TEST_F(GroupFunction, UnknownFunctionCodeAndShortMessagesAreIgnored) {
  // Function code 7 and a two-byte message are dropped without a reply.
  Deliver(From(peer, 126208, own, Cat({{7}, LE(126998, 3), {0, 0, 0}})));
  Deliver(From(peer, 126208, own, {1, 0x16}));
  EXPECT_TRUE(Heard().empty());
  Deliver(From(peer, 126208, own, Cat({{N2kgfc_Write}, LE(126998, 3)})));  // counts cut off: read as 255
  const std::vector<tN2kMsg> sent = Heard();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Payload(sent[0]), Ack(126998, 7, 4, 255));
}

// No handler for the target PGN: whoever asked one of our devices is told the
// PGN is not supported; broadcasts and answers get nothing.
TEST_F(GroupFunction, UnhandledPGNIsRefusedWhenAddressed) {
  const tN2kMsg asked[] = {Request(65000, own, N2kgf_IntervalNoChange, 0), Command(65000, own, 1, {1, 0}),
                           Write(65000, own, 0, {}),
                           From(peer, 126208, own, Cat({{N2kgfc_Read}, LE(65000, 3), {0xFF, 0, 0, 0}}), 3)};
  for (const tN2kMsg& msg : asked) {
    Deliver(msg);
    const std::vector<tN2kMsg> sent = Heard();
    ASSERT_EQ(sent.size(), 1u) << int{msg.Data[0]};
    EXPECT_EQ(sent[0].Destination, peer);
    // PGN error 1 (not supported) with pair count 255, whatever the function code.
    EXPECT_EQ(Payload(sent[0]), Ack(65000, 1, 0, 255));
  }
  Deliver(Request(65000, Broadcast, N2kgf_IntervalNoChange, 0));
  Deliver(Command(65000, 0x77, 1, {1, 0}));  // someone else's
  // An acknowledgement to us is itself an answer and gets none back.
  Deliver(From(peer, 126208, own, Ack(65000, 0, 0, 0), 3));
  EXPECT_TRUE(Heard().empty());
}

// A handler of the system's own, left to the base-class defaults.
struct tPlainHandler : tN2kGroupFunctionHandler {
  using tN2kGroupFunctionHandler::tN2kGroupFunctionHandler;
};

TEST_F(GroupFunction, BaseDefaultsAcknowledgeByTransmitList) {
  static constexpr uint32_t tx[] = {127250, 0};
  // Only 127250 is in the transmit list, which decides the base handler's defaults.
  dut.node.SetTransmitMessages(tx);
  tPlainHandler heading(&dut.node, 127250);
  tPlainHandler other(&dut.node, 127245);
  dut.node.AddGroupFunctionHandler(&heading);
  dut.node.AddGroupFunctionHandler(&other);
  struct tCase {
    tN2kMsg msg;
    std::vector<uint8_t> ack;
  };
  // For 127250, in the transmit list, the defaults give 0 for a plain request, 2/1 for a changed
  // interval, transmission error 1 with pair code 0 for a command and 6 for a write; for 127245
  // they give PGN error 1.
  const tCase cases[] = {
      {Request(127250, own, N2kgf_IntervalNoChange, 0), Ack(127250, 0, 0, 0)},
      {Request(127250, own, 100, 0), Ack(127250, 2, 1, 0)},
      {Request(127245, own, N2kgf_IntervalRestoreDefault, 0), Ack(127245, 1, 0, 0)},
      {Command(127250, own, 1, {1, 0}), Ack(127250, 0, 1, 1, {0xF0})},
      {Write(127245, own, 0, {}), Ack(127245, 1, 0, 0)},
      {Write(127250, own, 0, {}), Ack(127250, 6, 0, 0)},
  };
  for (const tCase& c : cases) {
    Deliver(c.msg);
    const std::vector<tN2kMsg> sent = Heard();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Payload(sent[0]), c.ack);
  }
  Deliver(Request(127250, Broadcast, N2kgf_IntervalNoChange, 0));
  EXPECT_TRUE(Heard().empty());
  // The handlers live on this test's stack, so they are removed before they go out of scope.
  dut.node.RemoveGroupFunctionHandler(&heading);
  dut.node.RemoveGroupFunctionHandler(&other);
}

}  // namespace
