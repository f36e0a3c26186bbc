/*
 * Exercises tOneNet_Message, which builds and loads OneNet datagrams, and tOneNet_Header_Walk,
 * which parses them and calls a handler for each header. Datagrams are composed from big-endian
 * byte vectors: header words carry an optional bit, a type and a length. tRecorder plays the
 * gateway side: it logs each callback as one text and replaces real decryption with XOR 0x5A, so
 * ESP blocks can be made and opened without keys. Walk loads a datagram, sets the multicast flag,
 * runs the walk with a recorder, and returns the logged calls and the captured console text.
 */
#include "onenet/onenet_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "n2k/n2k_msg.h"
#include "onenet/header_walk.h"

namespace {

using tBytes = std::vector<uint8_t>;
using tEH = tOneNet_Extension_Header_enum;

// Copies just the first len bytes of the fixed-size buffer, so built messages compare as plain
// vectors.
tBytes Built(const tOneNet_Message& msg) { return tBytes(msg.buffer, msg.buffer + msg.len); }

tBytes operator+(tBytes a, const tBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Most significant byte first, e.g. 0x40820004 gives 40 82 00 04.
tBytes BE32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// Bit 31 is the optional flag, bit 30 is always set, the type sits from bit 16 up and the length
// is ORed into the low bits. For example, Word(130, 4) is 0x40820004, the keep-alive request word.
// Lengths must stay below 65536 or they run into the type.
tBytes Word(int type, int length, bool optional = false) {
  return BE32((optional ? 0x80000000u : 0) | 0x40000000u | static_cast<uint32_t>(type) << 16 | length);
}

tBytes Fill(int count, uint8_t value) { return tBytes(count, value); }

// Eight bytes: the "1NET" mark, 00 01, and a sequence of 0x1234, which the ESP callback reports as
// seq 4660.
const tBytes kFixed = {'1', 'N', 'E', 'T', 0x00, 0x01, 0x12, 0x34};

// A PGN header as peers send it, with three data bytes.
tBytes PGNHeader(uint32_t pgn, int length = 16) {
  // The header length of 16 covers the word, the PGN and eight more bytes. The byte 3 among them
  // is reported as priority p3. The three data bytes come after the counted length, and the walk
  // reports the first of them, 0xA1, as first 161.
  return Word(0, length) + BE32(pgn) + tBytes{0x08, 0x35, 0, 0, 3, 0, 0, 0} + tBytes{0xA1, 0xA2, 0xA3};
}

// The fill bytes stand for the group address, SPI, optional SQN and key, so the SPI reads as four
// fill bytes. For example, fill 1 gives SPI 0x01010101 = 16843009. The size helper turns the
// declared length into the full byte count, e.g. 24 gives 56 and 28 gives 60.
tBytes SAParameters(int length, uint8_t fill) {
  return Word(138, length) + Fill(OneNet_SA_Parameters_Size(length) - 4, fill);
}

// Records what the walk asks of the gateway, one text per call.
class tRecorder : public tOneNet_Header_Handler {
 public:
  // The unknown source is what the walk reports as s253 when no peer address is set.
  uint8_t source = OneNet_Unknown_Source;
  tOneNet_ESP_Result esp_result = tOneNet_ESP_Result::decrypted;
  std::vector<std::string> calls;

  uint8_t PeerSourceAddress() const override { return source; }
  void OnPGN(const tN2kMsg& msg) override {
    calls.push_back("PGN " + std::to_string(msg.PGN) + " p" + std::to_string(msg.Priority) + " s" +
                    std::to_string(msg.Source) + " d" + std::to_string(msg.Destination) + " n" +
                    std::to_string(msg.DataLen) + " first " + std::to_string(msg.Data[0]));
  }
  void OnKeepAliveRequest() override { calls.push_back("keep-alive request"); }
  void OnSARequest() override { calls.push_back("SA request"); }
  void OnSAParameters(const tOneNet_SA_Parameters& sa) override {
    calls.push_back("SA spi " + std::to_string(sa.SPI) + (sa.has_SQN ? " sqn " + std::to_string(sa.SQN) : "") +
                    (sa.has_group ? " group " + std::to_string(sa.group_address[0]) + " key " +
                                        std::to_string(sa.group_key[0]) + "-" + std::to_string(sa.group_key[31])
                                  : ""));
  }
  // Stands in for AES-GCM: XOR with 0x5A.
  tOneNet_ESP_Result OnESP(tOneNet_ESP_Block& block) override {
    // The fields are logged before decryption. Only the decrypted result changes the data; for
    // either failure result the block is left as received.
    calls.push_back("ESP spi " + std::to_string(block.SPI) + " sqn " + std::to_string(block.SQN) + " tag " +
                    std::to_string(block.tag[0]) + " seq " + std::to_string(block.fixed_header_sequence) + " n" +
                    std::to_string(block.data_len));
    if (esp_result == tOneNet_ESP_Result::decrypted) {
      for (int i = 0; i < block.data_len; ++i) block.data[i] ^= 0x5A;
    }
    return esp_result;
  }
};

// XOR with the same constant is its own inverse, so OnESP restores exactly what this produced.
tBytes Encrypted(tBytes plain) {
  for (uint8_t& b : plain) b ^= 0x5A;
  return plain;
}

// The header length 12 covers the word, SPI 77 and SQN 5. The 16-byte tag of 0xEE, reported as tag
// 238, and the cipher text follow outside that length.
tBytes ESPBlock(const tBytes& plain) { return Word(136, 12) + BE32(77) + BE32(5) + Fill(16, 0xEE) + Encrypted(plain); }

struct tWalked {
  std::vector<std::string> calls;
  std::string console;
};

// Load is asserted, so a datagram too big for the buffer fails the calling test instead of walking
// stale bytes. Stdout is captured only around Run, so the console text holds the walk's own lines.
tWalked Walk(const tBytes& datagram, uint8_t source = OneNet_Unknown_Source, bool multicast = false,
             bool only_authenticated = false, tOneNet_ESP_Result esp_result = tOneNet_ESP_Result::decrypted) {
  tOneNet_Message msg;
  EXPECT_TRUE(msg.Load(datagram.data(), static_cast<int>(datagram.size())));
  msg.received_multicast = multicast;
  tRecorder handler;
  handler.source = source;
  handler.esp_result = esp_result;
  testing::internal::CaptureStdout();
  tOneNet_Header_Walk(msg, handler, only_authenticated).Run();
  return {handler.calls, testing::internal::GetCapturedStdout()};
}

TEST(OneNetMessage, HeaderWordsOfTheHeadersTheGatewaySends) {
  EXPECT_EQ(makeheader(tEH::DTLS_Encapsulation, 8), 0x40800008u);
  EXPECT_EQ(OneNet_Keep_Alive_Word, 0x40810004u);
  EXPECT_EQ(OneNet_Keep_Alive_Request_Word, 0x40820004u);
  EXPECT_EQ(makeheader(tEH::ESP, 12), 0x4088000Cu);
  EXPECT_EQ(makeheader(tEH::Data_Security_SA_Request, 4), 0x40890004u);

  tOneNet_Message msg;
  msg.BuildKeepAlive();
  EXPECT_EQ(Built(msg), (tBytes{0x40, 0x81, 0x00, 0x04}));  // the whole answer to a keep-alive request
}

TEST(OneNetMessage, BuildsFixedPGNAndDTLSHeadersBigEndian) {
  tN2kMsg n2k;
  n2k.Init(3, 127250, 1);
  n2k.AddByte(0xC1);
  n2k.AddByte(0xC2);
  tOneNet_Message msg;
  // AddPGN writes a length-16 header: 127250 as 0x0001F112, then 0x0835, the 0xABCD argument and
  // priority 3, then the data. PrependFixedHeader then inserts the eight-byte fixed header in
  // front, pushing every byte back by eight.
  ASSERT_TRUE(msg.AddPGN(n2k, 0xABCD));
  ASSERT_TRUE(msg.PrependFixedHeader(0xFFFF));
  EXPECT_EQ(Built(msg), (tBytes{'1',  'N',  'E',  'T',  0x00, 0x01, 0xFF, 0xFF,  // fixed header
                                0x40, 0x00, 0x00, 0x10, 0x00, 0x01, 0xF1, 0x12,
                                0x08, 0x35, 0xAB, 0xCD, 0x03, 0x00, 0x00, 0x00,  // PGN header
                                0xC1, 0xC2}));
  EXPECT_EQ(msg.index, msg.len);  // building goes on after the data

  tOneNet_Message dtls;
  ASSERT_TRUE(dtls.AddFixedHeader(7));
  // The flag shows as 0x80 in the byte ahead of the SPI, which keeps only 34 56 78. False leaves
  // that byte 0.
  ASSERT_TRUE(dtls.AddDTLSEncapsulation(true, 0x12345678));  // 24 bits of SPI
  ASSERT_TRUE(dtls.AddDTLSEncapsulation(false, 1));
  EXPECT_EQ(Built(dtls), (tBytes{'1',  'N',  'E',  'T',  0,    1,    0, 7, 0x40, 0x80, 0, 8,
                                 0x80, 0x34, 0x56, 0x78, 0x40, 0x80, 0, 8, 0x00, 0,    0, 1}));
}

TEST(OneNetMessage, BuildsSAHeadersAndESPHeaderThatTheWalkReadsBack) {
  tOneNet_SA_Parameters sa;
  sa.has_group = true;
  sa.group_address[0] = 0xFF;
  sa.SPI = 0x01020304;
  sa.group_key[0] = 9;
  sa.group_key[31] = 8;
  const uint8_t group[16] = {0xFF, 0x02};
  uint8_t tag[16];
  std::fill(std::begin(tag), std::end(tag), 0xEE);

  tOneNet_Message msg;
  ASSERT_TRUE(msg.AddSARequest(group));
  ASSERT_TRUE(msg.AddSAParameters(sa));
  sa.has_SQN = true;
  sa.SQN = 0xFFFFF000;
  ASSERT_TRUE(msg.AddSAParameters(sa));
  // The SA request takes 20 bytes (word plus 16-byte group address), then 56 for the SQN-less
  // parameters and 60 for those with an SQN.
  ASSERT_EQ(msg.len, OneNet_SA_Request_Size + 56 + 60);
  EXPECT_EQ(msg.GetBE32(0), 0x40890004u);
  EXPECT_EQ(msg.GetBE32(20), 0x408A0018u);       // 138, length 24
  EXPECT_EQ(msg.GetBE32(20 + 56), 0x408A001Cu);  // 138, length 28
  // Offset 20 + 56 starts the second parameters header. The word (4), address (16) and SPI (4)
  // then land on the SQN.
  EXPECT_EQ(msg.GetBE32(20 + 56 + 4 + 16 + 4), 0xFFFFF000u);

  // Source 2 is a known peer. The SPI 0x01020304 reads back as 16909060 and the SQN 0xFFFFF000 as
  // 4294963200, and only the second header carries it.
  const tWalked walked = Walk(Built(msg), 2);
  EXPECT_EQ(walked.calls, (std::vector<std::string>{"SA request", "SA spi 16909060 group 255 key 9-8",
                                                    "SA spi 16909060 sqn 4294963200 group 255 key 9-8"}));

  tOneNet_Message esp;
  ASSERT_TRUE(esp.AddESPHeader(77, 5, tag));
  EXPECT_EQ(Built(esp), ESPBlock({}));
}

// With 20 bytes left, the PGN needs 16 + 10 = 26 and is refused with len unchanged. The 20-byte SA
// request then fills the buffer exactly, after which the 4-byte keep-alive and the 8-byte fixed
// header are both refused.
TEST(OneNetMessage, BuildersRefuseWhatDoesNotFitAndWriteNothing) {
  tOneNet_Message msg;
  msg.index = msg.len = max_message_size - 20;
  tN2kMsg n2k;
  n2k.Init(2, 130306, 1);
  for (int i = 0; i < 10; ++i) n2k.AddByte(static_cast<uint8_t>(i));
  EXPECT_FALSE(msg.AddPGN(n2k, 0));
  EXPECT_EQ(msg.len, max_message_size - 20);
  EXPECT_TRUE(msg.AddSARequest({}));  // exactly fits
  EXPECT_FALSE(msg.AddKeepAlive());
  EXPECT_FALSE(msg.PrependFixedHeader(1));
  EXPECT_EQ(msg.len, max_message_size);

  // The over-size length is refused and len is reset to 0, so the message is left empty.
  EXPECT_FALSE(msg.Load(nullptr, max_message_size + 1));
  EXPECT_EQ(msg.len, 0);
  // The second argument is what GetBE32 returns when the four bytes lie beyond len.
  EXPECT_EQ(msg.GetBE32(0, 0xDEAD), 0xDEADu);  // nothing valid to read
}

// A PGN's addresses: the peer's pseudo address (253 when unknown) and the
// gateway (1), or the whole bus when it came by multicast.
TEST(OneNetHeaderWalk, PGNAddressesFollowSenderAndChannel) {
  const tBytes datagram = PGNHeader(127250);
  EXPECT_EQ(Walk(datagram, 3).calls, (std::vector<std::string>{"PGN 127250 p3 s3 d1 n3 first 161"}));
  EXPECT_EQ(Walk(datagram, 3, true).calls, (std::vector<std::string>{"PGN 127250 p3 s3 d255 n3 first 161"}));
  EXPECT_EQ(Walk(kFixed + datagram).calls, (std::vector<std::string>{"PGN 127250 p3 s253 d1 n3 first 161"}));
}

struct tCase {
  const char* name;
  tBytes datagram;
  std::vector<std::string> calls;
  const char* line;  // a console line the walk must print; "" for none expected
  bool multicast = false;
};

TEST(OneNetHeaderWalk, EachHeaderTypeAndEachMalformedHeader) {
  // The rows pin the walk's rules. A PGN header length other than 16 is refused. A PGN with 0 data
  // bytes, or more than a message holds (224 here), is ignored, as is a PGN number above 17 bits.
  // A header running past the end stops the walk after what came before. An unknown type is
  // skipped by its length only with the optional bit set. Lengths below 4 reject the datagram,
  // since skipping them would step backwards. An SA request is acted on only by unicast.
  const std::vector<tCase> cases = {
      {"smallest datagram with a header: 12 bytes", kFixed + Word(130, 4), {"keep-alive request"}, ""},
      {"fixed header alone", kFixed + tBytes{0x40, 0x82}, {}, ""},
      {"keep-alive then keep-alive request", Word(129, 4) + Word(130, 4), {"keep-alive request"}, ""},
      {"DTLS encapsulation skipped, then the PGN",
       Word(128, 8) + tBytes{0x80, 0, 0, 1} + PGNHeader(60928),
       {"PGN 60928 p3 s253 d1 n3 first 161"},
       "Processing OneNet DTLS Encapsulation Header"},
      {"PGN header of length 20 is not delivered",
       PGNHeader(127250, 20) + Fill(8, 0),
       {},
       "OneNet: Bad PGN header length"},
      {"PGN header cut short", Word(0, 16) + BE32(127250), {}, "OneNet: Bad OneNet header length"},
      {"PGN without data", Word(0, 16) + BE32(127250) + Fill(8, 0), {}, "OneNet: PGN 127250 with 0 data bytes ignored"},
      {"PGN data longer than a message",
       Word(0, 16) + BE32(126720) + Fill(8, 0) + Fill(224, 1),
       {},
       "OneNet: PGN 126720 with 224 data bytes ignored"},
      {"PGN number beyond 17 bits", PGNHeader(0x20000), {}, "OneNet: PGN 131072 out of range - ignored"},
      {"length past the end", Word(130, 4) + Word(129, 9), {"keep-alive request"}, "OneNet: Bad OneNet header length"},
      {"unknown optional header skipped by its length",
       Word(200, 8, true) + Fill(4, 0xFF) + Word(130, 4),
       {"keep-alive request"},
       "OneNet: ERROR  Bad extension header type - optional=1  length=8"},
      {"unknown header without the optional bit ends the walk",
       Word(200, 8) + Fill(4, 0xFF) + Word(130, 4),
       {},
       "OneNet: ERROR  Bad extension header type - optional=0  length=8"},
      {"unknown optional header of length 0 would step back",
       Word(200, 0, true) + Word(130, 4),
       {},
       "OneNet: Extension header length 0 below 4 - datagram rejected"},
      {"proprietary skipped by its length",
       Word(16363, 10) + Fill(6, 0x40) + Word(130, 4),
       {"keep-alive request"},
       "Processing OneNet Proprietary Message (NO ACTION)"},
      {"proprietary of length 3",
       Word(16363, 3) + Word(130, 4),
       {},
       "OneNet: Extension header length 3 below 4 - datagram rejected"},
      {"SA request by unicast",
       Word(137, 4) + Fill(16, 0xFF),
       {"SA request"},
       "OneNet: Processing OneNet Data Security SA Request"},
      {"SA request by multicast",
       Word(137, 4) + Fill(16, 0xFF),
       {},
       "OneNet: Data security SA request received Multicast - discarded",
       true},
      {"SA request without its address", Word(137, 4) + Fill(15, 0xFF), {}, "OneNet: Bad OneNet header length"},
      {"SA parameters: the SPI alone", Word(138, 8) + BE32(42), {"SA spi 42"}, ""},
      {"SA parameters: address, SPI, key", SAParameters(24, 1), {"SA spi 16843009 group 1 key 1-1"}, ""},
      {"SA parameters: address, SPI, SQN, key then more",
       SAParameters(28, 2) + Word(130, 4),
       {"SA spi 33686018 sqn 33686018 group 2 key 2-2", "keep-alive request"},
       "Processing OneNet Data Security SA Parameters"},
      {"SA parameters without the last key byte", Word(138, 28) + Fill(55, 2), {}, "OneNet: Bad OneNet header length"},
      {"SA parameters of length 4", Word(138, 4) + BE32(42), {}, "OneNet: Bad SA parameters header length 4"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tWalked walked = Walk(c.datagram, OneNet_Unknown_Source, c.multicast);
    EXPECT_EQ(walked.calls, c.calls);
    // An empty line means the console is not checked, not that it must be empty. A non-empty one
    // only has to appear somewhere, ending in a newline.
    if (*c.line) {
      EXPECT_NE(walked.console.find(std::string(c.line) + "\n"), std::string::npos) << walked.console;
    }
  }
}

// NextHeader checks index and len against the buffer before reading anything. The printed 2049 is
// max_message_size + 1, and a negative len is refused the same way.
TEST(OneNetHeaderWalk, IndexOrLengthOutsideTheBufferStopsAtOnce) {
  tOneNet_Message msg;
  msg.len = 100;
  msg.index = max_message_size + 1;
  tRecorder handler;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tOneNet_Header_Walk(msg, handler, false).NextHeader());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "NextHeader:  Invalid message len 100 index 2049\n");
  msg.index = 0;
  msg.len = -1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tOneNet_Header_Walk(msg, handler, false).NextHeader());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "NextHeader:  Invalid message len -1 index 0\n");
  EXPECT_TRUE(handler.calls.empty());
}

// Inside the block, the SA parameters and the PGN are walked after decryption. The inner PGN goes
// to d255 even though the datagram came by unicast, and it keeps the sender's address 2 as source.
TEST(OneNetHeaderWalk, ESPBlockIsDecryptedInPlaceAndWalkedAsMulticast) {
  const tBytes plain = SAParameters(24, 3) + PGNHeader(129025);
  const tWalked walked = Walk(kFixed + ESPBlock(plain), 2);
  EXPECT_EQ(walked.calls,
            (std::vector<std::string>{"ESP spi 77 sqn 5 tag 238 seq 4660 n" + std::to_string(plain.size()),
                                      "SA spi 50529027 group 3 key 3-3", "PGN 129025 p3 s2 d255 n3 first 161"}));

  const std::vector<std::pair<tOneNet_ESP_Result, std::string>> failures = {
      {tOneNet_ESP_Result::sa_not_valid, "OneNet: ESP SA not valid\n"},
      {tOneNet_ESP_Result::decrypt_failed, "OneNet: Unable to decrypt ESP block\n"}};
  // For both failure results, only the ESP callback is logged, nothing inside the block is walked,
  // and exactly one line is printed.
  for (const auto& [result, line] : failures) {
    const tWalked failed = Walk(kFixed + ESPBlock(plain), 2, true, true, result);
    EXPECT_EQ(failed.calls.size(), 1u);  // the ESP call alone
    EXPECT_EQ(failed.console, line);
  }
  tBytes cut = kFixed + ESPBlock({});
  // Even with no payload, the walk needs the whole 16-byte tag after the counted header length, so
  // one byte short is a bad length.
  cut.resize(cut.size() - 1);  // the tag's last byte missing
  EXPECT_EQ(Walk(cut, 2, true, true).console, "OneNet: Bad OneNet header length\n");
}

// Multicast from a sender with a valid group SA: what stands outside the ESP
// block is not authenticated and must not act; what is inside acts.
TEST(OneNetHeaderWalk, OnlyAuthenticatedDropsClearHeadersAndActsOnESPContent) {
  // The clear part holds a keep-alive request, an SA request, SA parameters, a DTLS encapsulation
  // and a proprietary header. Each must be dropped with a line naming its type.
  const tBytes clear =
      Word(130, 4) + Word(137, 4) + Fill(16, 0xFF) + SAParameters(28, 4) + Word(128, 8) + Fill(4, 0) + Word(16363, 4);
  const tBytes inside = SAParameters(24, 5) + PGNHeader(130306);
  const tWalked walked = Walk(kFixed + clear + ESPBlock(inside), 2, true, true);
  EXPECT_EQ(walked.calls,
            (std::vector<std::string>{"ESP spi 77 sqn 5 tag 238 seq 4660 n" + std::to_string(inside.size()),
                                      "SA spi 84215045 group 5 key 5-5", "PGN 130306 p3 s2 d255 n3 first 161"}));
  for (const int type : {130, 137, 138, 128, 16363}) {
    EXPECT_NE(
        walked.console.find("OneNet: Unauthenticated multicast header type " + std::to_string(type) + " dropped\n"),
        std::string::npos)
        << walked.console;
  }

  // The clear PGN is dropped as type 0, and with it everything after it.
  const tWalked pgn_only = Walk(kFixed + PGNHeader(130306) + ESPBlock(inside), 2, true, true);
  EXPECT_TRUE(pgn_only.calls.empty());  // the clear PGN's data runs to the end: the ESP block is its data
  EXPECT_EQ(pgn_only.console, "OneNet: Unauthenticated multicast header type 0 dropped\n");
}

}  // namespace
