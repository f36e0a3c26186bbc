// DTLS channels in memory: two peers, each with a client and a server channel,
// hand their datagrams to each other as the gateway's socket would.
#include "onenet/dtls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/dtls_pair.h"

namespace {

using tBytes = std::vector<uint8_t>;

// Substring search in captured console output, so other lines printed around the wanted one do not
// matter.
bool Has(const std::string& console, const std::string& line) { return console.find(line) != std::string::npos; }

// Only private_key is filled, with one repeated byte, so two keys with different fills differ.
tOneNet_Keys Key(uint8_t fill) {
  tOneNet_Keys keys;
  std::memset(keys.private_key, fill, sizeof(keys.private_key));
  return keys;
}

using tSide = tDTLSSide;

// Deterministic bytes seed + 7 * i, wrapping at 256: seed 1 gives 1, 8, 15, ..., so messages with
// different seeds or lengths are told apart.
tBytes Message(size_t len, uint8_t seed) {
  tBytes m(len);
  for (size_t i = 0; i < len; ++i) m[i] = static_cast<uint8_t>(seed + i * 7);
  return m;
}

// The expected bytes show the sequence number big-endian in bytes 6 and 7, the role byte 0x80 in
// byte 12 when the flag is true, and the SPI big-endian in bytes 13 to 15.
TEST(DTLSChannel, PrefixCarriesSequenceRoleAndSPI) {
  uint8_t prefix[DTLS_Prefix_Size];
  BuildDTLSPrefix(prefix, 0x1234, true, 0xABCDEF);
  EXPECT_EQ(tBytes(prefix, prefix + sizeof(prefix)),
            tBytes({'1', 'N', 'E', 'T', 0, 1, 0x12, 0x34, 0x40, 0x80, 0, 8, 0x80, 0xAB, 0xCD, 0xEF}));
  // Only the low 24 bits of 0x12ABCDEF are kept, and a false flag gives role byte 0.
  BuildDTLSPrefix(prefix, 0, false, 0x12ABCDEF);  // the SPI field holds 24 bits
  EXPECT_EQ(tBytes(prefix + 6, prefix + sizeof(prefix)), tBytes({0, 0, 0x40, 0x80, 0, 8, 0x00, 0xAB, 0xCD, 0xEF}));
}

TEST(DTLSChannel, FirstFlightIsOneDatagramWithTheNextSequenceNumber) {
  const tOneNet_Keys keys;
  // 0xFFFF checks that the sequence number wraps to 0 rather than overflowing.
  for (const uint16_t previous : {uint16_t{0}, uint16_t{41}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(previous);
    tSide a(keys);
    // The sequence number and SPI are set directly on the channel before Connect, so the prefix of
    // the hello can be predicted.
    a.channel0.dtls_message_sequence_number_SEND = previous;
    a.channel0.dtls_spi_SEND = 0x000102;
    a.Connect();
    ASSERT_EQ(a.outbox.size(), 1u);
    const tBytes& hello = a.outbox.front();
    // Guarantees that the handshake type byte at prefix + 13 exists.
    ASSERT_GT(hello.size(), DTLS_Prefix_Size + 13);
    const uint16_t next = static_cast<uint16_t>(previous + 1);
    EXPECT_EQ(tBytes(hello.begin(), hello.begin() + DTLS_Prefix_Size),
              tBytes({'1', 'N', 'E', 'T', 0, 1, static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next), 0x40, 0x80,
                      0, 8, 0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(hello[DTLS_Prefix_Size], 22);                         // a handshake record
    EXPECT_EQ(hello[DTLS_Prefix_Size + 1], 0xFE);                   // DTLS
    EXPECT_EQ(hello[DTLS_Prefix_Size + 13], 1);                     // ClientHello
    EXPECT_EQ(a.channel0.dtls_message_sequence_number_SEND, next);  // kept for the next datagram
  }
}

// Only a's client channel connects, so b's server channel answers the first hello with a
// HelloVerifyRequest carrying a 32-byte cookie and stays not ready.
TEST(DTLSChannel, ServerAsksForItsCookieFirst) {
  const tOneNet_Keys keys;
  tSide a(keys), b(keys);
  a.Connect();
  b.Receive(a.outbox.front());
  ASSERT_EQ(b.outbox.size(), 1u);
  const tBytes& reply = b.outbox.front();
  ASSERT_GT(reply.size(), DTLS_Prefix_Size + 28u);
  EXPECT_EQ(reply[12], 0x80);                        // from a server channel
  EXPECT_EQ(reply[DTLS_Prefix_Size + 13], 3);        // HelloVerifyRequest
  // The cookie length sits 14 bytes into the handshake message.
  EXPECT_EQ(reply[DTLS_Prefix_Size + 13 + 14], 32);  // cookie length
  EXPECT_EQ(b.results, std::vector<int>{0});
  EXPECT_FALSE(b.channel1.is_ready);
}

// Both a filled key and an all-zero key must give a full handshake of all four channels, then
// carry data in each direction over each channel.
TEST(DTLSChannel, HandshakeAndDataBothWays) {
  const tOneNet_Keys paired = Key(0x5A);
  const tOneNet_Keys unpaired;  // all zero
  for (const tOneNet_Keys* keys : {&paired, &unpaired}) {
    tSide a(*keys), b(*keys);
    testing::internal::CaptureStdout();
    a.Connect();  // a is client of b's server channel
    b.Connect();  // and b of a's
    // Both sides connect before pumping, so each side's client channel handshakes with the other
    // side's server channel.
    ASSERT_TRUE(Pump(a, b));
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Has(console, "OneNet: SSL is finished\n"));
    for (tDTLS_channel* channel : {&a.channel0, &a.channel1, &b.channel0, &b.channel1}) {
      EXPECT_TRUE(channel->is_ready);
      EXPECT_TRUE(channel->HandshakeFinished());
    }
    EXPECT_TRUE(a.delivered.empty());
    // With both channels ready, channel0 is the one returned.
    EXPECT_EQ(GetReadyChannel(&a.channel0, &a.channel1), &a.channel0);

    // Each channel to its partner, one datagram per message; the largest message fits whole.
    struct {
      tSide& from;
      tDTLS_channel& channel;
      tSide& to;
      tBytes message;
      uint8_t role;
    } sends[] = {{a, a.channel0, b, Message(16, 1), 0x00},
                 {b, b.channel1, a, Message(300, 2), 0x80},
                 {b, b.channel0, a, Message(DEFAULT_BUF_SIZE, 3), 0x00},
                 {a, a.channel1, b, Message(1, 4), 0x80}};
    for (auto& s : sends) {
      SCOPED_TRACE(s.message.size());
      // Cleared before each send so that the check below sees only this message.
      s.to.delivered.clear();
      ASSERT_EQ(s.from.Send(s.channel, s.message), 0);
      ASSERT_EQ(s.from.outbox.size(), 1u);
      EXPECT_EQ(s.from.outbox.front()[12], s.role);
      ASSERT_TRUE(Pump(a, b));
      EXPECT_EQ(s.to.delivered, std::vector<tBytes>{s.message});
    }
  }
}

// Neither differing keys nor a zero key against a filled one may produce a ready channel, while
// pumping still returns true.
TEST(DTLSChannel, WrongKeyNeverBecomesReady) {
  const tOneNet_Keys one = Key(1), other = Key(2), zero;
  for (const auto& [ka, kb] : {std::pair{&one, &other}, std::pair{&zero, &one}}) {
    tSide a(*ka), b(*kb);
    a.Connect();
    b.Connect();
    testing::internal::CaptureStdout();
    const bool quiet = Pump(a, b);
    // The output of the failing handshakes is discarded.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(quiet);
    for (tDTLS_channel* channel : {&a.channel0, &a.channel1, &b.channel0, &b.channel1}) {
      EXPECT_FALSE(channel->is_ready);
      EXPECT_FALSE(channel->HandshakeFinished());
    }
    EXPECT_EQ(GetReadyChannel(&a.channel0, &a.channel1), nullptr);
    EXPECT_TRUE(a.delivered.empty());
    EXPECT_TRUE(b.delivered.empty());
  }
}

// Datagrams that get through the checks of the fixed header into DTLS: noise
// and broken records behind the prefix of `valid`, then `valid` replayed and,
// with `tampered`, `valid` with its last bit changed.
std::vector<tBytes> Hostile(const tBytes& valid, bool tampered) {
  const tBytes prefix(valid.begin(), valid.begin() + DTLS_Prefix_Size);
  std::vector<tBytes> hostile;
  for (const tBytes& tail : {Message(200, 9),                                                   // noise
                             tBytes{23, 0xFE, 0xFD, 0, 1, 0, 0, 0, 0, 0, 9, 0xFF, 0xFF, 1, 2},  // past the end
                             tBytes{23, 0xFE, 0xFD, 0, 1, 0, 0, 0, 0, 0, 9, 0, 0},              // empty record
                             tBytes{22, 0xFE, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 0xFF, 0xFF, 0xFF}}) {
    hostile.push_back(prefix);
    hostile.back().insert(hostile.back().end(), tail.begin(), tail.end());
  }
  hostile.push_back(valid);
  if (tampered) {
    hostile.push_back(valid);
    // Flips the lowest bit of the last byte of the copy.
    hostile.back().back() ^= 1;
  }
  return hostile;
}

// None of the hostile datagrams may return more than 0 or deliver anything, and the channel must
// then still carry a new message.
TEST(DTLSChannel, GarbageRecordsAreDroppedAndTheChannelGoesOn) {
  const tOneNet_Keys keys = Key(7);
  tSide a(keys), b(keys);
  ASSERT_TRUE(Handshake(a, b));
  ASSERT_EQ(a.Send(a.channel0, Message(40, 1)), 0);
  // A copy of the valid datagram, kept to build the replay and the tampered copy.
  const tBytes valid = a.outbox.front();
  ASSERT_TRUE(Pump(a, b));
  b.delivered.clear();

  testing::internal::CaptureStdout();
  for (const tBytes& d : Hostile(valid, true)) EXPECT_LE(b.Receive(d), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(b.delivered.empty());
  b.outbox.clear();
  ASSERT_EQ(a.Send(a.channel0, Message(40, 2)), 0);
  ASSERT_TRUE(Pump(a, b));
  EXPECT_EQ(b.delivered, std::vector<tBytes>{Message(40, 2)});
}

// Noise, broken records and repeats on both sides of a handshake. The broken
// handshake fragment is fatal to the handshake (nothing is authenticated
// before Finished): that channel is set up again without telling the peer,
// and the next hello or retransmission completes it.
TEST(DTLSChannel, GarbageMidHandshakeDoesNotStopIt) {
  const tOneNet_Keys keys;
  tSide a(keys), b(keys);
  a.Connect();
  testing::internal::CaptureStdout();
  // The tampered copy is left out here; each side receives the peer's handshake datagram among
  // noise.
  for (const tBytes& d : Hostile(a.outbox.front(), false)) b.Receive(d);  // the hello among noise
  a.outbox.clear();
  ASSERT_FALSE(b.outbox.empty());
  const tBytes verify_request = b.outbox.back();
  b.outbox.clear();
  for (const tBytes& d : Hostile(verify_request, false)) a.Receive(d);  // and the server's answer
  // Both broken handshake fragments are reported as failures on channels 1 and 0, and both client
  // and server still end up ready.
  const bool quiet = Pump(a, b);
  const std::string console = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(Has(console,
                  "OneNet: SSLSTATUS_FAIL !!!!!!!!!!!!!!  \nOneNet: DTLS handshake failed - channel 1 set up again\n"));
  EXPECT_TRUE(Has(console, "OneNet: DTLS handshake failed - channel 0 set up again\n"));
  EXPECT_TRUE(a.channel0.is_ready);
  EXPECT_TRUE(b.channel1.is_ready);
}

// Datagrams that fail the header checks are rejected before DTLS; with open set, a valid one is
// passed through with its first 8 bytes removed.
TEST(DTLSChannel, ReceivePathChecksBeforeDTLS) {
  const tOneNet_Keys keys;
  const tBytes keep_alive = {'1', 'N', 'E', 'T', 0, 1, 0, 5, 0x40, 129, 0, 4};
  const tBytes keep_alive_request = {'1', 'N', 'E', 'T', 0, 1, 0, 5, 0x40, 130, 0, 4};
  const tBytes clear_pgn = {'1',  'N',  'E', 'T',  0, 1, 0xFF, 0xFF, 0x40, 0, 0, 16, 0, 1,
                            0xF1, 0x12, 8,   0x35, 0, 0, 2,    0,    0,    0, 1, 2,  3};
  tBytes not_onenet = clear_pgn;
  not_onenet[0] = '2';
  const tBytes prefix_only = {'1', 'N', 'E', 'T', 0, 1, 0, 1, 0x40, 0x80, 0, 8, 0x00, 0, 0, 0};
  // 8 header bytes plus DEFAULT_BUF_SIZE + 1, so the rest is one byte more than the buffer holds.
  const tBytes too_long_for_dest = [] {
    tBytes d = {'1', 'N', 'E', 'T', 0, 1, 0xFF, 0xFF};
    d.resize(8 + DEFAULT_BUF_SIZE + 1, 0x40);
    return d;
  }();
  struct {
    const char* name;
    tBytes datagram;
    bool open;
    int result;
    const char* line;
  } const cases[] = {
      {"keep-alive", keep_alive, false, 0, "OneNet: KEEP ALIVE NOT HANDLED!!!!!!!!!!!!\n"},
      {"keep-alive, open", keep_alive, true, 0, "OneNet: KEEP ALIVE NOT HANDLED!!!!!!!!!!!!\n"},
      {"keep-alive request", keep_alive_request, false, 0, "OneNet: KEEP ALIVE REQUEST NOT HANDLED!!!!!!!!!!!!\n"},
      {"12 bytes", tBytes(12, 0), false, 0, "OneNet: Short message ignored\n"},
      {"15 bytes", tBytes(clear_pgn.begin(), clear_pgn.begin() + 15), true, 0, "OneNet: Short message ignored\n"},
      {"empty", tBytes(), true, 0, "OneNet: Short message ignored\n"},
      {"not 1NET", not_onenet, true, 0, "OneNet: NON-ONENET MESSAGE IGNORED\n"},
      {"not 1NET, DTLS", not_onenet, false, 0, "OneNet: NON-ONENET MESSAGE IGNORED\n"},
      {"no records", prefix_only, false, 0, "OneNet: Empty message ignored\n"},
      {"open", clear_pgn, true, static_cast<int>(clear_pgn.size() - 8), ""},
      {"open, too long", too_long_for_dest, true, 0, "OneNet: Message ignored - bad length\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tSide b(keys);
    testing::internal::CaptureStdout();
    // A fresh side for each case keeps state and output from leaking between cases.
    EXPECT_EQ(b.Receive(c.datagram, c.open), c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_TRUE(b.outbox.empty());
    if (c.result > 0) {
      // For clear_pgn the result is its size minus 8, and the delivery is those same bytes.
      EXPECT_EQ(b.delivered, std::vector<tBytes>{tBytes(c.datagram.begin() + 8, c.datagram.end())});
    } else {
      EXPECT_TRUE(b.delivered.empty());
    }
  }
}

// Role byte 0 is handled by the second channel argument, and any other role, 0x01 as well as 0x80,
// by the first; a null channel for the chosen role prints an error and returns 0.
TEST(DTLSChannel, RoleByteChoosesTheChannel) {
  const tOneNet_Keys keys;
  tDTLS_channel client(keys);
  client.initialize_as_client(0);
  uint8_t datagram[20] = {};
  uint8_t dest[64];
  // Fails the test if any reply is attempted.
  const auto no_send = [](const uint8_t*, size_t) { ADD_FAILURE() << "nothing to send"; };
  for (const uint8_t role : {0x00, 0x80, 0x01}) {
    SCOPED_TRACE(role);
    // Byte 12 is overwritten with the raw role so that 0x01 can be tried as well.
    BuildDTLSPrefix(datagram, 1, role != 0, 0);
    datagram[12] = role;
    testing::internal::CaptureStdout();
    // Only a client channel: what the peer's server side sends has a channel.
    const int got =
        ProcessReceivedMessage(&client, nullptr, datagram, sizeof(datagram), true, dest, sizeof(dest), no_send);
    const std::string console = testing::internal::GetCapturedStdout();
    // open is true, so an accepted datagram returns its 12 bytes after the 8-byte header.
    EXPECT_EQ(got, role != 0 ? 12 : 0);
    EXPECT_EQ(console, role != 0 ? "" : "OneNet: Channel not initialized to receive role 0\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProcessReceivedMessage(nullptr, &client, datagram, sizeof(datagram), true, dest, sizeof(dest), no_send),
              role != 0 ? 0 : 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              role != 0 ? "OneNet: Channel not initialized to receive role 1\n" : "");
  }
}

// An empty message returns 0 and an oversized one returns -1; both print a line, send nothing and
// leave the channel ready.
TEST(DTLSChannel, SendFailures) {
  const tOneNet_Keys keys;
  tSide a(keys), b(keys);
  ASSERT_TRUE(Handshake(a, b));
  testing::internal::CaptureStdout();
  EXPECT_EQ(a.Send(a.channel0, {}), 0);
  EXPECT_EQ(a.Send(a.channel0, Message(DEFAULT_BUF_SIZE + 1, 0)), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OneNet: Nothing to send\nOneNet: Message too long - not sent\n");
  EXPECT_TRUE(a.outbox.empty());
  EXPECT_TRUE(a.channel0.is_ready);

  // Shut down, then taken for ready again (its handshake state says finished): the write fails.
  a.channel0.Shutdown(a.Sender());
  EXPECT_EQ(a.outbox.size(), 1u);  // the close alert
  // HandshakeFinished still reports true after Shutdown, so this marks the channel ready again.
  a.channel0.is_ready = a.channel0.HandshakeFinished();
  ASSERT_TRUE(a.channel0.is_ready);
  testing::internal::CaptureStdout();
  EXPECT_EQ(a.Send(a.channel0, Message(10, 0)), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "OneNet: SSLSTATUS_FAIL after SENDDTLS\n");
  // The failed write clears is_ready.
  EXPECT_FALSE(a.channel0.is_ready);
}

// With a 100-byte destination, a 300-byte message is dropped whole while 50 and exactly 100 bytes
// are delivered.
TEST(DTLSChannel, AMessageLongerThanTheBufferIsDroppedWhole) {
  const tOneNet_Keys keys;
  tSide a(keys), b(keys);
  ASSERT_TRUE(Handshake(a, b));
  uint8_t dest[100];
  for (const auto& [len, result, line] :
       {std::tuple{300, 0, "OneNet: Message too long - ignored\n"}, std::tuple{50, 50, ""}, std::tuple{100, 100, ""}}) {
    SCOPED_TRACE(len);
    const tBytes message = Message(static_cast<size_t>(len), static_cast<uint8_t>(len));
    ASSERT_EQ(a.Send(a.channel0, message), 0);
    testing::internal::CaptureStdout();
    // open is false, so the datagram is decrypted through b's channels; its role byte 0 selects
    // b.channel1.
    EXPECT_EQ(ProcessReceivedMessage(&b.channel0, &b.channel1, a.outbox.front().data(), a.outbox.front().size(), false,
                                     dest, sizeof(dest), b.Sender()),
              result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    a.outbox.clear();
    if (result > 0) {
      EXPECT_EQ(tBytes(dest, dest + result), message);
    }
  }
}

TEST(DTLSChannel, DisconnectSendsTheAlertAndAllowsANewHandshake) {
  const tOneNet_Keys keys = Key(3);
  tSide a(keys), b(keys);
  ASSERT_TRUE(Handshake(a, b));

  testing::internal::CaptureStdout();
  a.channel0.Disconnect(a.Sender());
  b.channel0.Disconnect(b.Sender());  // never ready: only set up again
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OneNet: Closing peer client connection on channel 0\nOneNet: Initializing channel as client 0\n"
            "OneNet: Initializing channel as client 0\n");
  EXPECT_FALSE(a.channel0.is_ready);
  EXPECT_FALSE(a.channel0.HandshakeFinished());
  ASSERT_EQ(a.outbox.size(), 1u);
  testing::internal::CaptureStdout();
  // Receiving the close alert returns -1.
  EXPECT_EQ(b.Receive(a.outbox.front()), -1);  // the peer learns of the close
  a.outbox.clear();
  // Its output is discarded, and its own alert is dropped below.
  b.channel1.Disconnect(b.Sender());
  testing::internal::GetCapturedStdout();
  b.outbox.clear();  // its own close alert, for the channel a set up again

  testing::internal::CaptureStdout();
  // Only a's client reconnects, and its pairing with b's server channel must complete and carry
  // data back.
  a.Connect();
  const bool quiet = Pump(a, b);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(quiet);
  ASSERT_TRUE(a.channel0.is_ready && b.channel1.is_ready);
  ASSERT_EQ(b.Send(b.channel1, Message(20, 5)), 0);
  ASSERT_TRUE(Pump(a, b));
  EXPECT_EQ(a.delivered, std::vector<tBytes>{Message(20, 5)});
}

}  // namespace
