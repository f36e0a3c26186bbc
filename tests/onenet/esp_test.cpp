/*
 * Tests the ESP group-message path end to end: sealing under a gateway's SA manager, opening
 * through the header walk into a peer's stored SA, the byte layouts of datagram and AAD, replay
 * handling, re-keying and the saved SPI file. tLink ties the pieces together. Its constructor
 * walks an SA response so the peer learns the manager's SA. Seal then produces datagrams, and
 * Delivered re-stamps the fixed-header sequence and walks them as multicast, returning the PGN
 * data the handler recorded. Console output is captured so tests can check the exact lines
 * printed.
 */
#include "onenet/esp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "n2k/n2k_msg.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace {

using tBytes = std::vector<uint8_t>;

// Reads two hex digits at a time. A trailing odd digit is ignored and a non-hex pair makes
// std::stoul throw, so only well-formed literals belong here.
tBytes FromHex(const std::string& hex) {
  tBytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Big-endian read of four bytes, the order the datagram and header fields are checked in; bytes 00
// 00 00 07 give 7.
uint32_t Get32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// Copies only the first len bytes of the message buffer.
tBytes Bytes(const tOneNet_Message& msg) { return tBytes(msg.buffer, msg.buffer + msg.len); }

// A link-local source with port 57000; its bytes and port reappear unchanged in the AadLayout
// expectation.
const tIPv6Endpoint Sender{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0xff, 0xfe, 0x33, 0x44, 0x55}, 57000};
const tIPv6Endpoint Group{std::to_array(OneNet_Group_Address), 10111};

// The gateway's side of a peer's multicast: ESP blocks opened with the peer's
// SA, SA parameters stored, PGNs recorded.
class tPeerHandler : public tOneNet_Header_Handler {
 public:
  // Holds references only, so the cipher, peer SA and sender must outlive the handler; tLink::Walk
  // passes the link's own members and the caller's endpoint.
  tPeerHandler(tAES256GCM& gcm, tESP_PeerSA& peer, const tIPv6Endpoint& sender)
      : gcm_(gcm), peer_(peer), sender_(sender) {}
  uint8_t PeerSourceAddress() const override { return 2; }
  // Records each delivered PGN's data and destination so tests can count deliveries and check that
  // group content arrives for destination 255.
  void OnPGN(const tN2kMsg& msg) override {
    pgns.push_back(tBytes(msg.Data, msg.Data + msg.DataLen));
    destinations.push_back(msg.Destination);
  }
  void OnKeepAliveRequest() override {}
  // Every block is opened against the group endpoint and the sender this handler was built with;
  // the sender enters the AAD, so a different port fails the tag.
  tOneNet_ESP_Result OnESP(tOneNet_ESP_Block& block) override { return OpenESP(gcm_, peer_, block, sender_, Group); }
  void OnSARequest() override {}
  // Storing here is how the peer learns both the first SA response and later new-SA announcements.
  void OnSAParameters(const tOneNet_SA_Parameters& sa) override { peer_.Store(sa); }

  std::vector<tBytes> pgns;
  std::vector<uint8_t> destinations;

 private:
  tAES256GCM& gcm_;
  tESP_PeerSA& peer_;
  const tIPv6Endpoint& sender_;
};

// A PGN header and its data: what the gateway seals for the group.
tBytes PGNMessage(size_t data_bytes) {
  tOneNet_Message msg;
  msg.AddPGNHeader(127250, 0, 2);
  // Data bytes run 1, 8, 15, … so a wrong offset in the delivered data shows up.
  for (size_t i = 0; i < data_bytes; ++i) msg.AddByte(static_cast<uint8_t>(i * 7 + 1));
  return Bytes(msg);
}
// Strips the PGN header, leaving what OnPGN records and therefore what Delivered returns.
tBytes DataOf(const tBytes& pgn_message) {
  return tBytes(pgn_message.begin() + OneNet_PGN_Header_Size, pgn_message.end());
}

// A gateway sealing with its manager and a peer that learnt its SA from an SA response.
struct tLink {
  tAES256GCM gcm;
  // Hands out one SQN per Seal, the first being first_SQN.
  tGSA_Data_Security_SA_Manager manager;
  tESP_PeerSA peer;

  // The SA response is walked with multicast false, so the walk's third argument is false and the
  // handler stores the parameters into peer. The response's print is captured only to keep it off
  // the console.
  explicit tLink(uint32_t first_SQN = 0) : manager(first_SQN) {
    tOneNet_Message response;
    testing::internal::CaptureStdout();
    AddSAResponse(manager, response);
    testing::internal::GetCapturedStdout();
    Walk(Bytes(response), false);
  }

  tBytes Seal(const tBytes& message, uint16_t sequence = 7) {
    tOneNet_Message out;
    // An empty result means SealESP refused, for example a message too long for max_message_size.
    if (!SealESP(gcm, manager, message, Sender, Group, sequence, out)) return {};
    return Bytes(out);
  }
  // Walks a received datagram as the gateway will; what was printed goes to `console`.
  tPeerHandler Walk(const tBytes& datagram, bool multicast = true, std::string* console = nullptr,
                    const tIPv6Endpoint& sender = Sender) {
    tPeerHandler handler(gcm, peer, sender);
    tOneNet_Message msg;
    msg.Load(datagram.data(), static_cast<int>(datagram.size()));
    msg.received_multicast = multicast;
    testing::internal::CaptureStdout();
    // The third argument is true only for a multicast datagram once the peer holds a valid SA.
    tOneNet_Header_Walk(msg, handler, multicast && peer.valid).Run();
    const std::string printed = testing::internal::GetCapturedStdout();
    if (console) *console = printed;
    return handler;
  }
  // The PGN data a sealed PGN message delivers, or nothing.
  std::optional<tBytes> Delivered(const tBytes& datagram, std::string* console = nullptr, uint16_t sequence = 7,
                                  const tIPv6Endpoint& sender = Sender) {
    // Works on a copy, so one sealed datagram can be delivered again later as a replay.
    tBytes changed = datagram;
    changed[6] = static_cast<uint8_t>(sequence >> 8);  // the fixed-header sequence number enters the AAD
    changed[7] = static_cast<uint8_t>(sequence);
    const tPeerHandler handler = Walk(changed, true, console, sender);
    // Anything other than exactly one PGN counts as not delivered, including a dropped or
    // undecryptable block.
    if (handler.pgns.size() != 1) return std::nullopt;
    EXPECT_EQ(handler.destinations[0], 255) << "ESP content is multicast content";
    return handler.pgns[0];
  }
};

// An 8-byte IV is not OpenSSL's default: a context that fell back to 12 bytes
// would still round-trip with itself but not match another implementation.
TEST(EspCipher, MatchesKnownAnswerWithEightByteIV) {
  tGroupKey key;
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  tESP_IV iv;
  // 7 and 9 become two big-endian words, as the expected bytes show.
  iv.set_IV(7, 9);
  EXPECT_EQ(tBytes(iv.bytes.begin(), iv.bytes.end()), FromHex("0000000700000009"));
  tBytes aad(ESP_AAD_Size);
  for (size_t i = 0; i < aad.size(); ++i) aad[i] = static_cast<uint8_t>(100 + i);
  const std::string text = "OneNet ESP known answer text.";
  const tBytes plain(text.begin(), text.end());
  const tBytes expected = FromHex("068f98b7d461dc1e45eb25a6ecd20b8e6a3bcf6476574a4dbc50a0da78");
  const tBytes expected_tag = FromHex("1a1aeacb2b35783823c760eed7f3bbe0");

  tAES256GCM gcm;
  for (int round = 0; round < 2; ++round) {  // the second round reuses the contexts
    tBytes out(plain.size());
    uint8_t tag[OneNet_ESP_Tag_Size];
    // Encrypt and Decrypt return the count of bytes processed. The ciphertext keeps the
    // plaintext's length, and the tag is written separately.
    ASSERT_EQ(gcm.Encrypt(plain, aad, key, iv, out.data(), tag), static_cast<int>(plain.size()));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(tBytes(tag, tag + OneNet_ESP_Tag_Size), expected_tag);
    tBytes back(out.size());
    ASSERT_EQ(gcm.Decrypt(out, aad, tag, key, iv, back.data()), static_cast<int>(plain.size()));
    EXPECT_EQ(back, plain);
  }
}

TEST(EspCipher, AadLayout) {
  tESP_AAD aad;
  // The fields go in this order: source address, group address, the two ports, then the fixed
  // header carrying the given sequence.
  aad.set_AAD(Sender, Group, 0x1234);
  const tBytes expected = FromHex(
      "fe800000000000000211"
      "22fffe334455"                      // source
      "ff020000000000000000000000000160"  // group
      "dea8"
      "277f"  // ports 57000, 10111
      "314e45540001"
      "1234");  // fixed header and its sequence number
  EXPECT_EQ(tBytes(aad.bytes.begin(), aad.bytes.end()), expected);
}

TEST(Esp, RoundTripThroughTheWalkAndDatagramLayout) {
  tLink link;
  // One byte, eight bytes and a long message. Each iteration seals again on the same link, so the
  // SQN moves on per size.
  for (const size_t size : {size_t{1}, size_t{8}, size_t{223}}) {
    SCOPED_TRACE(size);
    const tBytes message = PGNMessage(size);
    // Before the first seal the manager has handed out nothing, so the expected SQN is 0. After
    // that it is one past last_SQN.
    const uint32_t SQN = link.manager.last_SQN_valid() ? link.manager.last_SQN() + 1 : 0;
    const tBytes datagram = link.Seal(message, 0xBEEF);
    // The overhead is the same for every size: fixed header, ESP header word, SPI, SQN and tag.
    ASSERT_EQ(datagram.size(), ESP_Datagram_Overhead + message.size());
    EXPECT_EQ(tBytes(datagram.begin(), datagram.begin() + 8), FromHex("314e45540001beef"));
    // The ESP header word after the fixed header does not change with the message size.
    EXPECT_EQ(Get32(&datagram[8]), 0x4088000Cu);
    EXPECT_EQ(Get32(&datagram[12]), link.manager.get_SPI());
    EXPECT_EQ(Get32(&datagram[16]), SQN);
    // The payload must not leave in the clear.
    EXPECT_NE(tBytes(datagram.begin() + ESP_Datagram_Overhead, datagram.end()), message);
    // Delivered stamps the same 0xBEEF the datagram was sealed with, so the AAD matches.
    EXPECT_EQ(link.Delivered(datagram, nullptr, 0xBEEF), DataOf(message));
  }
}

TEST(Esp, LongestMessageSealsAndOneByteMoreDoesNot) {
  tLink link;
  // Exactly reaches max_message_size once the overhead is added.
  const tBytes longest(max_message_size - ESP_Datagram_Overhead, 0x5A);
  tBytes datagram = link.Seal(longest);
  ASSERT_EQ(datagram.size(), static_cast<size_t>(max_message_size));
  // Building the block by hand skips the walk, so OpenESP is checked directly. Tag and data point
  // into the datagram itself.
  tOneNet_ESP_Block block{.SPI = Get32(&datagram[12]),
                          .SQN = Get32(&datagram[16]),
                          .tag = &datagram[20],
                          .data = &datagram[ESP_Datagram_Overhead],
                          .data_len = static_cast<int>(longest.size()),
                          .fixed_header_sequence = 7};
  ASSERT_EQ(OpenESP(link.gcm, link.peer, block, Sender, Group), tOneNet_ESP_Result::decrypted);
  // OpenESP decrypts in place, so the ciphertext bytes now read back as the plaintext.
  EXPECT_EQ(tBytes(datagram.begin() + ESP_Datagram_Overhead, datagram.end()), longest);

  testing::internal::CaptureStdout();
  // One byte over the limit makes SealESP fail and print its error, and Seal returns empty.
  EXPECT_TRUE(link.Seal(tBytes(longest.size() + 1)).empty());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OneNet: Error encrypting ESP message\n");
}

TEST(Esp, AnyChangeFailsTheTag) {
  struct tCase {
    const char* what;
    size_t flip;  // byte of the datagram whose low bit flips; 0: none
    uint16_t sequence;
    uint16_t sender_port;
    bool wrong_key;
  };
  // Offsets follow the layout of a sealed PGNMessage(8): SPI 12–15, SQN 16–19, tag 20–35,
  // ciphertext 36–59. Sequence 8 and port 57001 differ from what was sealed only inside the AAD.
  const tCase cases[] = {
      {"tag", 20, 7, 57000, false},
      {"tag end", 35, 7, 57000, false},
      {"ciphertext", 36, 7, 57000, false},
      {"ciphertext end", 59, 7, 57000, false},
      {"SQN (IV)", 19, 7, 57000, false},
      {"SPI (IV)", 15, 7, 57000, false},
      {"AAD: fixed-header sequence", 0, 8, 57000, false},
      {"AAD: sender port", 0, 7, 57001, false},
      {"wrong key", 0, 7, 57000, true},
  };
  for (const tCase& test : cases) {
    SCOPED_TRACE(test.what);
    // A fresh link per case, so one case's replay marks or key change cannot decide a later one.
    tLink link;
    tBytes datagram = link.Seal(PGNMessage(8));
    if (test.flip) datagram[test.flip] ^= 1;
    // Only the peer's copy of the key changes; the gateway sealed with the intact key.
    if (test.wrong_key) link.peer.current.key[31] ^= 0x80;
    tIPv6Endpoint sender = Sender;
    sender.port = test.sender_port;
    std::string console;
    EXPECT_FALSE(link.Delivered(datagram, &console, test.sequence, sender));
    // Every change ends in the same decrypt failure; none is turned away earlier with another
    // message.
    EXPECT_EQ(console, "OneNet: Unable to decrypt ESP block\n");
  }
}

TEST(Esp, BlockFromAPeerWithoutSAIsNotOpened) {
  tLink link;
  const tBytes datagram = link.Seal(PGNMessage(8));
  // A default peer SA is not valid.
  link.peer = tESP_PeerSA{};
  // No data is given. The result comes from the SA check alone, before any decrypting.
  tOneNet_ESP_Block block{.SPI = link.manager.get_SPI(),
                          .SQN = 0,
                          .tag = &datagram[20],
                          .data = nullptr,
                          .data_len = 0,
                          .fixed_header_sequence = 7};
  EXPECT_EQ(OpenESP(link.gcm, link.peer, block, Sender, Group), tOneNet_ESP_Result::sa_not_valid);
}

// A late block inside the window is reported and delivered once; a block
// opened before, or older than the window, is a replay and goes nowhere.
TEST(Esp, LateSQNIsDeliveredOnceAndReplaysAreDropped) {
  tLink link;
  // Three seals take SQNs 0, 1 and 2; the middle one is never delivered.
  const tBytes first = link.Seal(PGNMessage(8));
  link.Seal(PGNMessage(3));
  const tBytes third = link.Seal(PGNMessage(8));
  std::string console;
  // SQN 2 arrives first and sets the mark to 2 without a message.
  ASSERT_TRUE(link.Delivered(third, &console));
  EXPECT_EQ(console, "");
  // SQN 0 lies behind the mark but inside the window, so it is delivered and the SQN error is
  // printed.
  EXPECT_EQ(link.Delivered(first, &console), DataOf(PGNMessage(8)));
  EXPECT_EQ(console, "OneNet: Multicast SQN error:   last = 2 received = 0\n");
  EXPECT_EQ(link.peer.current.last_SQN, 2u) << "a late block does not lower the mark";
  // Both 0 and 2 were opened once, so a second sight of either is dropped.
  for (const tBytes* replay : {&first, &third}) {
    console.clear();
    EXPECT_FALSE(link.Delivered(*replay, &console));
    EXPECT_NE(console.find("OneNet: ESP block replayed - dropped"), std::string::npos) << console;
  }
  // Nor does a forged block with a high SQN raise the mark.
  tBytes forged = link.Seal(PGNMessage(8));
  // Setting the top byte turns SQN 3 into 0xFF000003. The tag then fails, so the mark stays at 2.
  forged[16] = 0xFF;
  EXPECT_FALSE(link.Delivered(forged));
  EXPECT_EQ(link.peer.current.last_SQN, 2u);
  // Older than the window: unknown whether it was seen, so refused.
  tLink far;
  const tBytes oldest = far.Seal(PGNMessage(8));
  // oldest took SQN 0 and these take 1 to ESP_Replay_Window. The delivered one takes
  // ESP_Replay_Window + 1, which leaves oldest that far behind the mark.
  for (uint32_t i = 0; i < ESP_Replay_Window; ++i) far.Seal(PGNMessage(8));
  ASSERT_TRUE(far.Delivered(far.Seal(PGNMessage(8))));
  EXPECT_FALSE(far.Delivered(oldest));
}

TEST(EspSA, ReKeyAnnouncesKeepsTheOldSAAndSwitchesOnTheFourthRunOut) {
  // A manual clock, so the resend timer runs only when the test advances it.
  zel::tScopedManualClock clock;
  tLink link(ReKey_SQN_Threshold - 1);
  const uint32_t old_SPI = link.manager.get_SPI();
  tOneNet_Message announcement;

  // This call consumes threshold − 1 itself; reaching it raises no announcement.
  EXPECT_EQ(link.manager.get_SQN(), ReKey_SQN_Threshold - 1);
  EXPECT_FALSE(link.manager.TakeAnnouncementDue());
  EXPECT_FALSE(AddNewSAAnnouncement(link.manager, announcement));

  // The datagram that crosses the threshold still goes out under the old SA.
  const tBytes crossing = link.Seal(PGNMessage(8));
  EXPECT_EQ(Get32(&crossing[12]), old_SPI);
  EXPECT_EQ(Get32(&crossing[16]), ReKey_SQN_Threshold);
  // Crossing the threshold raises the announcement flag once, and taking it clears it.
  ASSERT_TRUE(link.manager.TakeAnnouncementDue());
  EXPECT_FALSE(link.manager.TakeAnnouncementDue());
  ASSERT_NE(link.manager.NewSA(), nullptr);
  const tGSA_Data_Security_SA announced = *link.manager.NewSA();
  EXPECT_NE(announced.SPI, old_SPI);
  EXPECT_NE(announced.group_key, link.manager.CurrentKey());

  // The announcement: length 28, group, the new SPI, SQN 0, the new key.
  ASSERT_TRUE(AddNewSAAnnouncement(link.manager, announcement));
  const tBytes header = Bytes(announcement);
  // 60 bytes: header word, 16-byte group at 4, SPI at 20, SQN at 24, then the 32-byte key at 28.
  ASSERT_EQ(header.size(), 60u);
  EXPECT_EQ(Get32(&header[0]), 0x408A001Cu);
  EXPECT_TRUE(std::equal(std::begin(OneNet_Group_Address), std::end(OneNet_Group_Address), &header[4]));
  EXPECT_EQ(Get32(&header[20]), announced.SPI);
  EXPECT_EQ(Get32(&header[24]), 0u);
  EXPECT_TRUE(std::equal(announced.group_key.begin(), announced.group_key.end(), &header[28]));
  // Multicast under the old SA, the peer learns it and still opens what the old SA seals during the overlap.
  link.Walk(link.Seal(header));
  EXPECT_EQ(link.peer.current.SPI, announced.SPI);
  EXPECT_EQ(link.peer.current.key, announced.group_key);
  // crossing was sealed under the old SPI and still opens after the peer switched its current SA.
  EXPECT_TRUE(link.Delivered(crossing));

  // Handing out an SQN inside the resend interval does not raise the flag again.
  link.manager.get_SQN();
  EXPECT_FALSE(link.manager.TakeAnnouncementDue()) << "not before the timer runs out";
  // Each of three run-outs still seals under the old SPI, the peer still opens it, and the
  // announcement falls due exactly once more.
  for (int run_out = 1; run_out <= 3; ++run_out) {
    SCOPED_TRACE(run_out);
    clock.Advance(std::chrono::milliseconds(ReKey_Resend_Time_ms + 1));
    const tBytes datagram = link.Seal(PGNMessage(8));
    EXPECT_EQ(Get32(&datagram[12]), old_SPI);
    EXPECT_TRUE(link.Delivered(datagram));
    EXPECT_TRUE(link.manager.TakeAnnouncementDue());
    link.manager.get_SQN();
    EXPECT_FALSE(link.manager.TakeAnnouncementDue());
  }
  // The fourth run-out switches. The next seal uses the announced SPI from SQN 0, the pending new
  // SA is gone, and nothing is due.
  clock.Advance(std::chrono::milliseconds(ReKey_Resend_Time_ms + 1));
  const tBytes switched = link.Seal(PGNMessage(8));
  EXPECT_EQ(Get32(&switched[12]), announced.SPI);
  EXPECT_EQ(Get32(&switched[16]), 0u);
  EXPECT_EQ(link.manager.CurrentKey(), announced.group_key);
  EXPECT_EQ(link.manager.NewSA(), nullptr);
  EXPECT_FALSE(link.manager.TakeAnnouncementDue());
  std::string console;
  EXPECT_EQ(link.Delivered(switched, &console), DataOf(PGNMessage(8)));
  EXPECT_EQ(console, "") << "the new SA's marks start at its announced SQN";
}

TEST(EspSA, TheLastSQNOfAnSAIsNeverReused) {
  zel::tScopedManualClock clock;  // no run-out: only the SQN forces the switch
  // Starts three below the top: MAX − 2 and MAX − 1 are handed out, then the SA switches instead
  // of handing out UINT32_MAX.
  tGSA_Data_Security_SA_Manager manager(UINT32_MAX - 2);
  EXPECT_EQ(manager.get_SQN(), UINT32_MAX - 2);
  const uint32_t old_SPI = manager.get_SPI();
  EXPECT_EQ(manager.get_SQN(), UINT32_MAX - 1);
  EXPECT_EQ(manager.get_SPI(), old_SPI);
  EXPECT_EQ(manager.get_SQN(), 0u);
  EXPECT_NE(manager.get_SPI(), old_SPI);
}

TEST(EspSA, SPIFile) {
  struct tCase {
    const char* what;
    std::optional<std::string> saved;  // nothing: no file
    std::optional<uint32_t> SPI;       // nothing: random, then advanced
    const char* console;
  };
  // A saved SPI is advanced by one, and 65535 or anything larger becomes 0. A missing, non-numeric
  // or negative file prints the message and starts from some value no larger than 0xFFFF.
  const tCase cases[] = {
      {"saved", "41\n", 42, ""},
      {"saved without a line end", "41", 42, ""},
      {"highest that still advances", "65534\n", 65535, ""},
      {"0xFFFF wraps", "65535\n", 0, ""},
      {"above 0xFFFF wraps", "4000000000\n", 0, ""},
      {"missing", std::nullopt, std::nullopt, "OneNet: No saved GSA SA SPI found\n"},
      {"not a number", "forty\n", std::nullopt, "OneNet: No saved GSA SA SPI found\n"},
      {"negative", "-3\n", std::nullopt, "OneNet: No saved GSA SA SPI found\n"},
  };
  for (const tCase& test : cases) {
    SCOPED_TRACE(test.what);
    // A fresh home directory per case, so the file exists only when the case writes it.
    tTempDir home;
    SetHomeDirectory(home.Path());
    if (test.saved) home.Write("gsa_sa_spi", *test.saved);
    testing::internal::CaptureStdout();
    const tGSA_Data_Security_SA sa;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), test.console);
    if (test.SPI) {
      EXPECT_EQ(sa.SPI, *test.SPI);
    } else {
      EXPECT_LE(sa.SPI, 0xFFFFu) << "a random start is advanced like a saved one";
    }
    // The SPI in use is written back with a line end, and the next SA advances from it.
    EXPECT_EQ(home.Read("gsa_sa_spi"), std::to_string(sa.SPI) + "\n");
    const tGSA_Data_Security_SA next;
    // Saved 41 gives 42 here and 43 next; 0xFFFF gives 0 next.
    EXPECT_EQ(next.SPI, sa.SPI < 0xFFFF ? sa.SPI + 1 : 0u);
    EXPECT_NE(next.group_key, sa.group_key);
  }
}

TEST(EspSA, UnwritableSPIFileIsReportedAndTheSAStillMade) {
  tTempDir home;
  SetHomeDirectory(home.Path());
  std::filesystem::create_directory(home.File("gsa_sa_spi"));  // root writes anything else
  testing::internal::CaptureStdout();
  const tGSA_Data_Security_SA sa;
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OneNet: No saved GSA SA SPI found\nOneNet: Unable to save GSA SA SPI\n");
  EXPECT_EQ(sa.next_SQN, 0u);
  EXPECT_NE(sa.group_key, tGroupKey{});
}

TEST(EspSA, ResponseHasNoSQNUntilOneWasHandedOut) {
  tGSA_Data_Security_SA_Manager manager;
  // Held by reference so both responses are checked against the manager's current key.
  const tGroupKey& key = manager.CurrentKey();

  tOneNet_Message response;
  testing::internal::CaptureStdout();
  // With no SQN handed out, the response has no SQN field: 56 bytes, with the key straight after
  // the SPI at 24.
  ASSERT_TRUE(AddSAResponse(manager, response));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OneNet: Sending GSA SA:  0\n");
  tBytes header = Bytes(response);
  ASSERT_EQ(header.size(), 56u);
  EXPECT_EQ(Get32(&header[0]), 0x408A0018u);
  EXPECT_TRUE(std::equal(std::begin(OneNet_Group_Address), std::end(OneNet_Group_Address), &header[4]));
  EXPECT_EQ(Get32(&header[20]), manager.get_SPI());
  EXPECT_TRUE(std::equal(key.begin(), key.end(), &header[24]));
  EXPECT_FALSE(manager.last_SQN_valid()) << "answering does not hand out an SQN";

  // After SQNs 0 and 1 the response carries 2, the next one to be handed out. It grows to 60 bytes
  // and the key moves to 28.
  manager.get_SQN();
  manager.get_SQN();
  response.Clear();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(AddSAResponse(manager, response));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OneNet: Sending GSA SA:  1\n");
  header = Bytes(response);
  ASSERT_EQ(header.size(), 60u);
  EXPECT_EQ(Get32(&header[0]), 0x408A001Cu);
  EXPECT_EQ(Get32(&header[20]), manager.get_SPI());
  EXPECT_EQ(Get32(&header[24]), 2u);
  EXPECT_TRUE(std::equal(key.begin(), key.end(), &header[28]));
}

}  // namespace
