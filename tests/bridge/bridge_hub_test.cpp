// The hub in process: slots, and what each client format receives and sends.
#include "bridge/bridge_hub.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "bridge/side/nodes.h"
#include "bridge/zq_stream.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_tracker.h"
#include "n0183/n2k_to_n0183.h"
#include "n2k/actisense.h"
#include "platform/sockets.h"
#include "tests/n0183/sentence_text.h"

namespace {

// Works on the global hub. It tracks each stream it adds so the destructor removes those still
// present, and it resets the NMEA 0183 output tap so a test's lambda does not outlive its
// captures.
class tHubTest : public ::testing::Test {
 protected:
  ~tHubTest() override {
    for (tServe_N2kStream* pipe : pipes_) hub.RemoveStreamHandler(pipe);
    N0183_Output_Tap = nullptr;
  }

  // Only handlers the hub accepted are recorded; a refused add returns null.
  tServe_N2kStream* Add(tStreamtype type) {
    tServe_N2kStream* pipe = hub.AddStreamHandler(type, nullptr);
    if (pipe) pipes_.push_back(pipe);
    return pipe;
  }
  void Remove(tServe_N2kStream* pipe) {
    hub.RemoveStreamHandler(pipe);
    std::erase(pipes_, pipe);
  }
  // Places bytes as if they were read from the client's socket. Received drains up to 64 KiB
  // queued for sending to that client.
  static void Send(tServe_N2kStream* pipe, const std::string& bytes) {
    pipe->PushReceived(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  static std::string Received(tServe_N2kStream* pipe) {
    std::vector<uint8_t> out(1 << 16);
    const size_t n = pipe->PopForSend(out.data(), out.size());
    return std::string(out.begin(), out.begin() + static_cast<long>(n));
  }
  // Builds PGN 127250 with priority 2, source 35, destination 255 and eight data bytes; the
  // message-log checks match these fields in the text.
  static tN2kMsg Heading() {
    tN2kMsg msg;
    msg.Init(2, 127250, 35, 255);
    for (const uint8_t b : {0x01, 0x10, 0x20, 0xFF, 0x7F, 0xFF, 0x7F, 0xFD}) msg.AddByte(b);
    return msg;
  }

  // The global one: client input re-enters it through the message handlers.
  tBridge_Hub& hub = Bridge_Hub;

 private:
  std::vector<tServe_N2kStream*> pipes_;
};

// A timestamp, then R or T for the direction, then the identifier and the two data bytes these
// tests send.
const std::regex YD_Line(R"(\d\d:\d\d:\d\d\.\d\d\d ([RT]) 09F80102 1A 2B\r\n)");

}  // namespace

TEST_F(tHubTest, SixteenSlotsThenRefusedAndFreedSlotsReused) {
  std::vector<tServe_N2kStream*> clients;
  // The first slot takes a ZQ stream and the rest take message-log clients, filling all
  // max_server_streams slots.
  for (unsigned i = 0; i < max_server_streams; ++i) clients.push_back(Add(i == 0 ? ZQ_stream : msglog_stream));
  ASSERT_EQ(hub.n_server_streams(), max_server_streams);
  EXPECT_EQ(Add(raw_can_stream), nullptr);
  EXPECT_EQ(hub.ActiveClientCount(), max_server_streams - 1);  // the gateway link is not a server client
  EXPECT_TRUE(hub.ClientIsActive(ZQ_stream));

  // Freeing a middle slot leaves the count at the highest slot, and the next Add reuses that hole,
  // giving back the same pointer.
  Remove(clients[3]);
  EXPECT_EQ(hub.n_server_streams(), max_server_streams);  // a hole below the highest slot
  EXPECT_EQ(Add(YD_stream), clients[3]);
  EXPECT_EQ(Add(YD_stream), nullptr);

  Remove(clients[15]);
  Remove(clients[14]);
  EXPECT_EQ(hub.n_server_streams(), 14u);
  Remove(clients[0]);
  EXPECT_FALSE(hub.ClientIsActive(ZQ_stream));
  // An out-of-range type value and closed are both refused.
  EXPECT_EQ(hub.AddStreamHandler(static_cast<tStreamtype>(8), nullptr), nullptr);
  EXPECT_EQ(hub.AddStreamHandler(closed, nullptr), nullptr);
}

TEST_F(tHubTest, BusFrameReachesRawClientsOnly) {
  tServe_N2kStream* raw = Add(raw_can_stream);
  tServe_N2kStream* yd = Add(YD_stream);
  tServe_N2kStream* log = Add(msglog_stream);
  const uint8_t data[] = {0x1A, 0x2B};
  hub.DistributeMessage(0x09F80102, 2, data);
  // The raw client gets the identifier least significant byte first, then the length and the data.
  // The message-log client gets nothing from bus frames.
  EXPECT_EQ(Received(raw), std::string("\x02\x01\xF8\x09\x02\x1A\x2B", 7));
  std::smatch m;
  const std::string line = Received(yd);
  ASSERT_TRUE(std::regex_match(line, m, YD_Line)) << line;
  EXPECT_EQ(m[1], "R");
  EXPECT_EQ(Received(log), "");
}

TEST_F(tHubTest, FrameFromAsciiRawClientGoesToOthersAndEchoesAsTransmitted) {
  tServe_N2kStream* sender = Add(YD_stream);
  tServe_N2kStream* other_yd = Add(YD_stream);
  tServe_N2kStream* raw = Add(raw_can_stream);
  // Split across passes, as TCP may deliver it.
  Send(sender, "09F80102 1A");
  hub.ProcessIncomingMessages();
  EXPECT_EQ(Received(other_yd), "");
  Send(sender, " 2B\r\n");
  hub.ProcessIncomingMessages();
  std::smatch m;
  // The sender gets its own frame back marked T, while the other YD client gets it marked R.
  std::string line = Received(sender);
  ASSERT_TRUE(std::regex_match(line, m, YD_Line)) << line;
  EXPECT_EQ(m[1], "T");
  line = Received(other_yd);
  ASSERT_TRUE(std::regex_match(line, m, YD_Line)) << line;
  EXPECT_EQ(m[1], "R");
  EXPECT_EQ(Received(raw), std::string("\x02\x01\xF8\x09\x02\x1A\x2B", 7));
}

TEST_F(tHubTest, RawClientFrameReachesOtherClientsButNotItself) {
  tServe_N2kStream* sender = Add(raw_can_stream);
  tServe_N2kStream* raw = Add(raw_can_stream);
  // This raw input gives the identifier most significant byte first; the output to the other raw
  // client has those bytes reversed.
  Send(sender, std::string("\x09\xF8\x01\x02\x02\xAA\xBB", 7));
  hub.ProcessIncomingMessages();
  EXPECT_EQ(Received(raw), std::string("\x02\x01\xF8\x09\x02\xAA\xBB", 7));
  EXPECT_EQ(Received(sender), "");
}

TEST_F(tHubTest, MessageInEachClientFormatAndMessageLogPause) {
  tServe_N2kStream* acti = Add(actisense_stream);
  tServe_N2kStream* zq = Add(ZQ_stream);
  tServe_N2kStream* log = Add(msglog_stream);
  tServe_N2kStream* raw = Add(raw_can_stream);
  const tN2kMsg msg = Heading();
  int seen_by_0183 = 0;
  // Counts the headings handed to NMEA 0183 conversion; one distribution gives exactly one.
  N0183_Output_Tap = [&](const tN2kMsg& m) { seen_by_0183 += m.PGN == 127250; };
  hub.DistributeMessage(msg);

  tActisenseReader reader;
  const std::string acti_bytes = Received(acti);
  // A minimal stream over a string, so the readers can decode what a client received. read gives
  // -1 at the end.
  struct tStringStream : N2kStream {
    std::string bytes;
    size_t pos = 0;
    int read() override { return pos < bytes.size() ? static_cast<uint8_t>(bytes[pos++]) : -1; }
    size_t write(const uint8_t*, size_t n) override { return n; }
  } in;
  in.bytes = acti_bytes;
  reader.SetReadStream(&in);
  tN2kMsg decoded;
  ASSERT_TRUE(reader.GetMessageFromStream(decoded));
  EXPECT_EQ(decoded.PGN, 127250u);
  EXPECT_EQ(decoded.Source, 35);

  in.bytes = Received(zq);
  in.pos = 0;
  tZQstream zq_reader;
  zq_reader.SetReadStream(&in);
  ASSERT_TRUE(zq_reader.GetMessageFromStream());
  // The ZQ output carries all eight data bytes.
  EXPECT_EQ(zq_reader.N2kMsg.DataLen, 8);
  EXPECT_EQ(zq_reader.N2kMsg.Data[1], 0x10);

  EXPECT_TRUE(
      std::regex_match(Received(log), std::regex(R"(\d+ 127250  2  35 255 \[  8\] 01 10 20 FF 7F FF 7F FD\r\n)")));
  // Raw clients get bus frames only, not messages.
  EXPECT_EQ(Received(raw), "");
  EXPECT_EQ(seen_by_0183, 1);

  // Any input from a message-log client pauses it, and messages distributed while paused do not
  // reach it.
  Send(log, "x");
  hub.ProcessIncomingMessages();
  EXPECT_EQ(Received(log), "\r\nPaused - press return to continue\r\n");
  hub.DistributeMessage(msg);
  EXPECT_EQ(Received(log), "");
  // A return resumes the client; the next message reaches it again.
  Send(log, "\r\n");
  hub.ProcessIncomingMessages();
  EXPECT_EQ(Received(log), "");  // resumes silently
  hub.DistributeMessage(msg);
  EXPECT_NE(Received(log), "");
}

TEST_F(tHubTest, MessagesFromStreamClientsArePublishedToTheOthers) {
  tServe_N2kStream* acti = Add(actisense_stream);
  tServe_N2kStream* zq = Add(ZQ_stream);
  tServe_N2kStream* log = Add(msglog_stream);
  struct tCapture : N2kStream {
    std::string bytes;
    size_t write(const uint8_t* b, size_t n) override {
      bytes.append(reinterpret_cast<const char*>(b), n);
      return n;
    }
  } wire;
  Heading().SendInActisenseFormat(&wire);
  // The leading garbage does not stop the Actisense frame from being found and published.
  Send(acti, "garbage" + wire.bytes);
  hub.ProcessIncomingMessages();
  EXPECT_TRUE(std::regex_search(Received(log), std::regex(R"( 127250  2  35 255 )")));
  EXPECT_EQ(Received(acti), "");  // not back to its sender
  EXPECT_NE(Received(zq), "");

  // A ZQ message takes the secondary node's own address.
  wire.bytes.clear();
  tZQstream::SendMessageToStream(Heading(), wire);
  Send(zq, wire.bytes);
  hub.ProcessIncomingMessages();
  // The logged source is the address NMEA2000_BR reports for index 0, not the 35 in the message.
  const std::string own = std::to_string(NMEA2000_BR->GetN2kSource(0));
  EXPECT_TRUE(std::regex_search(Received(log), std::regex(" 127250  2 +" + own + " 255 "))) << own;
  EXPECT_EQ(Received(zq), "");
}

TEST_F(tHubTest, SentencesGoToNmea0183ClientsWithAnEmptyLine) {
  tServe_N2kStream* n0183 = Add(N0183_stream);
  tServe_N2kStream* log = Add(msglog_stream);
  hub.PublishN0183Sentence("$IIHDG,101.1,,,,*51\r\n");
  // Each sentence is followed by an empty line, and the message-log client gets no sentences.
  EXPECT_EQ(Received(n0183), "$IIHDG,101.1,,,,*51\r\n\r\n");
  EXPECT_EQ(Received(log), "");
}

// A busy client gets 16 sentences a pass; what a pass leaves keeps the
// input wake-up raised, so the loop comes back for it at once instead of at
// its next tick (which held one client to 1,600 sentences a second).
TEST_F(tHubTest, SentencesLeftByAPassKeepTheInputWakeupRaised) {
  tServe_N2kStream* sender = Add(N0183_stream);
  tServe_N2kStream* listener = Add(N0183_stream);
  // The echo flag is saved and restored so later tests see the earlier setting.
  const bool echo = N0183_echo_active;
  N0183_echo_active = true;  // the listener hears what was read
  const std::string sentence = n0183_test::WithChecksum("$IIHDG,101.1,,,,");
  std::string burst;
  // Forty sentences arrive in one burst, so the three passes read 16, 16 and 8.
  for (int i = 0; i < 40; ++i) burst += sentence;
  Send(sender, burst);
  std::string heard;
  for (const size_t expected : {16u, 32u, 40u}) {
    // A zero timeout polls the hub's input descriptor. It must be raised before each pass: first
    // by Send, then by what the previous pass left.
    ASSERT_TRUE(WaitReadable(hub.InputDescriptor(), std::chrono::milliseconds(0)));
    hub.ProcessIncomingMessages();
    heard += Received(listener);
    // Each sentence is heard with two extra bytes for the empty line.
    EXPECT_EQ(heard.size(), expected * (sentence.size() + 2));  // each with an empty line
  }
  // After the last pass nothing is left, so the wake-up has been lowered.
  EXPECT_FALSE(WaitReadable(hub.InputDescriptor(), std::chrono::milliseconds(0)));
  N0183_echo_active = echo;
  // The trackers are emptied so the sentences read here do not carry into later tests.
  N0183in_Tracker.ClearList();
  N0183out_Tracker.ClearList();
}
