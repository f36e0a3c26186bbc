// The gateway's own group-function handlers, each fed 126208 messages as a
// peer would send them; what they answer is decoded from what the node sent.
#include "hw/gf_handlers.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "n2k/pgn_system.h"
#include "tests/support/fake_group_node.h"

namespace {

// Short names for the per-pair codes, and for the PGN error a handler puts in its acknowledgement.
constexpr uint8_t Ack = N2kgfpec_Acknowledge;
constexpr uint8_t Invalid = N2kgfpec_InvalidRequestOrCommandParameterField;
constexpr uint8_t OutOfRange = N2kgfpec_RequestOrCommandParameterOutOfRange;
constexpr uint8_t NotSupported = N2kgfpec_RequestOrCommandNotSupported;
constexpr uint8_t PairError = N2kgfPGNec_ErrorInParameterPairs;

// The one message the handler sent, decoded as an acknowledgement.
tGroupAcknowledge OnlyAcknowledge(tFakeGroupFunctionNode& node) {
  // Expects exactly one sent message and decodes the last one. It clears sent so the next case
  // starts empty. A missing or undecodable reply gives a default acknowledgement after the failed
  // checks.
  EXPECT_EQ(node.sent.size(), 1u);
  const auto ack = node.sent.empty() ? std::nullopt : DecodeGroupAcknowledge(node.sent.back());
  EXPECT_TRUE(ack.has_value());
  node.sent.clear();
  return ack.value_or(tGroupAcknowledge{});
}

// Parses the 126208 message for its function code and PGN as a caller would, then calls Handle
// with stdout captured and discarded.
bool Deliver(tN2kGroupFunctionHandler& handler, const tN2kMsg& msg) {
  uint8_t code = 0;
  uint32_t pgn = 0;
  EXPECT_TRUE(tN2kGroupFunctionHandler::Parse(msg, code, pgn));
  testing::internal::CaptureStdout();
  const bool result = handler.Handle(msg, code, pgn, 0);
  testing::internal::GetCapturedStdout();
  return result;
}

// ---------------------------------------------------------------- 127501

// A bank of one relay: bank 0, switch 3.
std::vector<std::tuple<int, int, int>> settings;
// Records every call, and accepts only instance 0, position 3 and status 0 or 1.
bool FakeRelaySetting(int instance, int position, int status) {
  settings.emplace_back(instance, position, status);
  return instance == 0 && position == 3 && (status == 0 || status == 1);
}

TEST(SwitchCommand, ActsOnlyOnOneKnownSwitchWithStateOffOrOn) {
  struct tCase {
    const char* what;
    uint8_t pairs;
    std::vector<uint8_t> bytes;
    bool calls;
    uint8_t pgn_error;
    std::vector<uint8_t> codes;
  };
  // Pairs are a field number then its value. Field 1 is the bank instance; field n above 1 is
  // switch n-1, so field 4 reaches position 3. States 2 and 3 and field 30 are rejected without a
  // call. A bank or switch the callback refuses gets OutOfRange after the call. Exactly two pairs
  // are needed, instance first. One or three pairs give NotSupported on each, and zero pairs give
  // no codes.
  const tCase cases[] = {
      {"bank 0 switch 3 on", 2, {1, 0, 4, 1}, true, 0, {Ack, Ack}},
      {"bank 0 switch 3 off", 2, {1, 0, 4, 0}, true, 0, {Ack, Ack}},
      {"state 3 is no change", 2, {1, 0, 4, 3}, false, PairError, {Ack, OutOfRange}},
      {"state 2 is an error", 2, {1, 0, 4, 2}, false, PairError, {Ack, OutOfRange}},
      {"field 30 is switch 29", 2, {1, 0, 30, 1}, false, PairError, {Ack, OutOfRange}},
      {"no relay in bank 5", 2, {1, 5, 4, 1}, true, PairError, {Ack, OutOfRange}},
      {"no relay at switch 2", 2, {1, 0, 3, 1}, true, PairError, {Ack, OutOfRange}},
      {"first pair not the instance", 2, {2, 0, 4, 1}, false, PairError, {Invalid, Ack}},
      {"second pair the instance again", 2, {1, 0, 1, 1}, false, PairError, {Ack, Invalid}},
      {"state cut off", 2, {1, 0, 4}, false, PairError, {Ack, Invalid}},
      {"no pairs there", 2, {}, false, PairError, {Invalid, Invalid}},
      {"instance only", 1, {1, 0}, false, PairError, {NotSupported}},
      {"two switches", 3, {1, 0, 4, 1, 5, 1}, false, PairError, {NotSupported, NotSupported, NotSupported}},
      {"no pairs", 0, {}, false, PairError, {}},
  };
  tFakeGroupFunctionNode node;
  tZEL_N2kGroupFunctionHandlerForPGN127501 handler(&node, FakeRelaySetting);
  // Cleared each case, so the call check sees only this delivery.
  for (const tCase& c : cases) {
    settings.clear();
    const bool done = Deliver(handler, GroupCommand(127501, c.pairs, c.bytes));
    // Handle returns true only when the acknowledgement carries no PGN error.
    EXPECT_EQ(done, c.pgn_error == 0) << c.what;
    EXPECT_EQ(!settings.empty(), c.calls) << c.what;
    if (c.calls) {
      ASSERT_EQ(settings.size(), 1u) << c.what;
      EXPECT_EQ(std::get<0>(settings[0]), c.bytes[1]) << c.what;
      EXPECT_EQ(std::get<1>(settings[0]), c.bytes[2] - 1) << c.what;
      EXPECT_EQ(std::get<2>(settings[0]), c.bytes[3]) << c.what;
    }
    const tGroupAcknowledge ack = OnlyAcknowledge(node);
    // Every case, accepted or not, is acknowledged to 0x50 with the transmit interval or priority
    // not supported code.
    EXPECT_EQ(ack.destination, 0x50) << c.what;
    EXPECT_EQ(ack.pgn, 127501u) << c.what;
    EXPECT_EQ(ack.pgn_error, c.pgn_error) << c.what;
    EXPECT_EQ(ack.tp_error, N2kgfTPec_TransmitIntervalOrPriorityNotSupported) << c.what;
    EXPECT_EQ(ack.codes, c.codes) << c.what;
  }
}

// ---------------------------------------------------------------- 128777

std::vector<uint8_t> resets;
// Records the identifier, and returns 1 only for identifier 1.
int FakeWindlassReset(uint8_t identifier) {
  resets.push_back(identifier);
  return identifier == 1 ? 1 : 0;
}

TEST(WindlassResetCommand, ResetsOnlyAWholeCommandForAWindlassThatIsHere) {
  struct tCase {
    const char* what;
    uint8_t pairs;
    std::vector<uint8_t> bytes;
    uint8_t priority;
    bool calls;
    uint8_t pgn_error;
    uint8_t tp_error;
    std::vector<uint8_t> codes;
  };
  // Field 2 takes one byte (the identifier) and field 6 takes two (the rode, 0,0 here); together
  // they make the whole reset.
  const std::vector<uint8_t> reset_1 = {2, 1, 6, 0, 0};
  std::vector<uint8_t> twenty_one;
  // Twenty-one identifier pairs: every code comes back Invalid and no call is made.
  for (int i = 0; i < 21; ++i) twenty_one.insert(twenty_one.end(), {2, 1});
  // Both pairs are needed, in either order; with one missing, only the present pair is
  // acknowledged and PairError is set. Windlass 7 is called but answers 0, so its identifier gets
  // OutOfRange. Field 7's two bytes are skipped, so later pairs still parse, whereas the unknown
  // field 12 ends parsing and marks the rest Invalid. Bytes past the stated pair count are
  // ignored. Priority 10 makes no call and sets only the TP error 1.
  const tCase cases[] = {
      {"identifier 1, rode 0", 2, reset_1, 8, true, 0, 0, {Ack, Ack}},
      {"rode first", 2, {6, 0, 0, 2, 1}, 8, true, 0, 0, {Ack, Ack}},
      {"rode 5 is not a reset", 2, {2, 1, 6, 5, 0}, 8, false, PairError, 0, {Ack, OutOfRange}},
      {"no identifier", 1, {6, 0, 0}, 8, false, PairError, 0, {Ack}},
      {"no rode", 1, {2, 1}, 8, false, PairError, 0, {Ack}},
      {"no windlass 7", 2, {2, 7, 6, 0, 0}, 8, true, PairError, 0, {OutOfRange, Ack}},
      // Line speed is two bytes: the pairs behind it are read in step.
      {"line speed skipped", 3, {7, 2, 6, 2, 1, 6, 0, 0}, 8, false, PairError, 0, {Invalid, Ack, Ack}},
      {"unknown field stops", 3, {12, 2, 1, 2, 1, 6, 0, 0}, 8, false, PairError, 0, {Invalid, Invalid, Invalid}},
      {"rode cut short", 2, {2, 1, 6, 0}, 8, false, PairError, 0, {Ack, Invalid}},
      {"more pairs than said", 2, {2, 1, 6, 0, 0, 2, 7}, 8, true, 0, 0, {Ack, Ack}},
      {"21 pairs", 21, twenty_one, 8, false, PairError, 0, std::vector<uint8_t>(21, Invalid)},
      {"priority 10", 2, reset_1, 10, false, 0, 1, {Ack, Ack}},
  };
  tFakeGroupFunctionNode node;
  tZEL_N2kGroupFunctionHandlerForPGN128777 handler(&node, FakeWindlassReset);
  for (const tCase& c : cases) {
    resets.clear();
    const bool done = Deliver(handler, GroupCommand(128777, c.pairs, c.bytes, c.priority));
    // Handle returns true only when there is neither a PGN error nor a TP error.
    EXPECT_EQ(done, c.pgn_error == 0 && c.tp_error == 0) << c.what;
    EXPECT_EQ(resets.size(), c.calls ? 1u : 0u) << c.what;
    const tGroupAcknowledge ack = OnlyAcknowledge(node);
    EXPECT_EQ(ack.pgn, 128777u) << c.what;
    EXPECT_EQ(ack.pgn_error, c.pgn_error) << c.what;
    EXPECT_EQ(ack.tp_error, c.tp_error) << c.what;
    EXPECT_EQ(ack.codes, c.codes) << c.what;
  }
}

// ---------------------------------------------------------------- 126985, 130060

TEST(AlertTextAndLabel, AlertTextIsNeverAvailable) {
  tFakeGroupFunctionNode node;
  tZEL_N2kGroupFunctionHandlerForPGN126985 handler(&node);
  // System 3, then a description as variable text: both stepped over.
  Deliver(handler, GroupRequest(126985, N2kgf_IntervalNoChange, 2, {3, 1, 11, 3, 1, 'x'}));
  tGroupAcknowledge ack = OnlyAcknowledge(node);
  EXPECT_EQ(ack.pgn_error, N2kgfPGNec_PGNTemporarilyNotAvailable);
  EXPECT_EQ(ack.tp_error, N2kgfTPec_Acknowledge);
  EXPECT_EQ(ack.codes, (std::vector<uint8_t>{Ack, Ack}));

  testing::internal::CaptureStdout();
  // Handle is called directly so the log can be searched. Interval 1000 brings the TP error, and
  // the bad field 16 is logged, with both pairs answered Invalid.
  handler.Handle(GroupRequest(126985, 1000, 2, {16, 1, 3, 1}), N2kgfc_Request, 126985, 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("N2K:  #BAD FIELDN# 16"), std::string::npos);
  ack = OnlyAcknowledge(node);
  EXPECT_EQ(ack.pgn_error, N2kgfPGNec_PGNTemporarilyNotAvailable);
  EXPECT_EQ(ack.tp_error, N2kgfTPec_TransmitIntervalOrPriorityNotSupported);
  EXPECT_EQ(ack.codes, (std::vector<uint8_t>{Invalid, Invalid}));

  // A command to 126985 gets the same not-available answer, plus the TP error.
  Deliver(handler, GroupCommand(126985, 1, {3, 1}));
  ack = OnlyAcknowledge(node);
  EXPECT_EQ(ack.pgn_error, N2kgfPGNec_PGNTemporarilyNotAvailable);
  EXPECT_EQ(ack.tp_error, N2kgfTPec_TransmitIntervalOrPriorityNotSupported);
}

TEST(AlertTextAndLabel, LabelAnswersOnlyTheOnePairOfField252) {
  tFakeGroupFunctionNode node;
  tZEL_N2kGroupFunctionHandlerForPGN130060 handler(&node);
  // Exactly one pair of field 252 gets the 130060 label itself as the reply rather than an
  // acknowledgement.
  EXPECT_TRUE(Deliver(handler, GroupRequest(130060, N2kgf_IntervalNoChange, 1, {252, 0xFF})));
  ASSERT_EQ(node.sent.size(), 1u);
  char label[64];
  size_t size = sizeof label;
  ASSERT_TRUE(ZEL_ParseN2kPGN130060_device_label(node.sent[0], size, label));
  EXPECT_STREQ(label, "ZEL Merivanto");
  node.sent.clear();

  // Anything else gets the default answer: a PGN the gateway does not send.
  for (const auto& [pairs, bytes] :
       {std::pair<uint8_t, std::vector<uint8_t>>{2, {252, 0xFF, 252, 0xFF}}, {1, {1, 0}}, {1, {}}}) {
    Deliver(handler, GroupRequest(130060, N2kgf_IntervalNoChange, pairs, bytes));
    const tGroupAcknowledge ack = OnlyAcknowledge(node);
    EXPECT_EQ(ack.pgn_error, N2kgfPGNec_PGNNotSupported);
  }
}

}  // namespace
