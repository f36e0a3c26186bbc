// Sentences from the serial port (a pseudo-terminal stands for the wire) and
// from a network client's byte stream.
#include "n0183/n0183_sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/paced_output.h"
#include "n0183/n0183_module.h"
#include "sentence_text.h"
#include "tests/support/fake_stream.h"
#include "tests/support/wait_until.h"

using n0183_test::WithChecksum;

namespace {

const std::string Heading = WithChecksum("$GPHDT,123.4,T");

std::vector<std::string> delivered;
void Deliver(tZEL_N0183msg& msg) { delivered.push_back(msg.sentence.str()); }

class N0183SerialSource : public testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    ASSERT_TRUE(N0183Serial.Open(path_, 4800));
    N0183_listener_active = true;
    delivered.clear();
  }
  void TearDown() override {
    N0183Serial.Close();
    N0183Serial.sentence.Restart();
    N0183_listener_active = false;
    ::close(slave_);
    ::close(master_);
  }
  void FromDevice(const std::string& text) const {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Passes until `count` sentences came (or two seconds went by).
  void PassesUntil(size_t count) const {
    WaitUntil(
        [&] {
          N0183Serial.ParseMessages(Deliver);
          return delivered.size() >= count;
        },
        std::chrono::seconds(2), std::chrono::milliseconds(2));
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// Fragments, control characters and overlong lines are dropped without a
// word; a new "$" or "!" starts afresh.
TEST_F(N0183SerialSource, AssemblesWhatTheLineCarries) {
  testing::internal::CaptureStdout();
  FromDevice("xx$GPHDT,1" + Heading);
  FromDevice("$GPHDT,12\t3.4,T*31\r\n");
  std::string damaged = Heading;
  damaged[3] = 'Q';  // the checksum no longer matches
  FromDevice(damaged);
  FromDevice("$GPXDR," + std::string(300, 'A') + "*00\r\n");
  FromDevice(WithChecksum("!AIVDM,1,1,,A,13aG"));
  PassesUntil(2);
  EXPECT_EQ(delivered, (std::vector<std::string>{Heading, WithChecksum("!AIVDM,1,1,,A,13aG")}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(N0183SerialSource, NineSentencesAPassAndNoneWhileNotListening) {
  std::string burst;
  for (int i = 0; i < 12; ++i) burst += Heading;
  FromDevice(burst);
  ASSERT_TRUE(WaitUntil(
      [&] {
        N0183Serial.ParseMessages(Deliver);
        return !delivered.empty();
      },
      std::chrono::seconds(2)));
  EXPECT_EQ(delivered.size(), 9u);  // all twelve were waiting in one read
  PassesUntil(12);
  EXPECT_EQ(delivered.size(), 12u);

  N0183_listener_active = false;
  FromDevice(Heading);
  ::usleep(100000);
  N0183Serial.ParseMessages(Deliver);
  N0183_listener_active = true;
  N0183Serial.ParseMessages(Deliver);
  EXPECT_EQ(delivered.size(), 12u) << "input while not listening is dropped";
}

// The gateway's sentences on the line, with the clock in the test's hand: a
// pass is written, sent and then 10 ms go by.
class N0183SerialOutput : public N0183SerialSource {
 protected:
  static constexpr auto Pass = std::chrono::milliseconds(10);

  // A sentence of Sentence_Length characters that carries its number.
  static std::string Numbered(int n) {
    char body[64];
    std::snprintf(body, sizeof body, "$ZQTXT,01,01,%06d,paced output", n);
    return WithChecksum(body);
  }
  static int NumberOf(const std::string& line) { return std::stoi(line.substr(13, 6)); }

  // The port afresh at another rate, with nothing written yet.
  bool Reopen(int baud) {
    Read(100);
    wire_.clear();
    written_ = 0;
    return N0183Serial.Open(path_, baud);
  }
  void Passes(int count, int sentences_per_pass) {
    for (int pass = 0; pass < count; ++pass) {
      for (int i = 0; i < sentences_per_pass; ++i) N0183Serial.Write(Numbered(written_++));
      N0183Serial.SendPaced();
      clock_.Advance(Pass);
      Read(0);
    }
  }
  // What reached the device, once it has been quiet for 100 ms (the
  // pseudo-terminal hands bytes over a moment after they were written).
  std::string Wire() {
    Read(100);
    return wire_;
  }
  // The sentences that arrived, each checked whole and newer than the one before.
  std::vector<int> Numbers() {
    std::vector<int> numbers;
    const std::string wire = Wire();
    tZEL_N0183msg msg;
    for (size_t at = 0, end; (end = wire.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = wire.substr(at, end + 1 - at);
      EXPECT_TRUE(msg.Set_Message(line)) << line;
      EXPECT_EQ(line.size(), Sentence_Length) << line;
      numbers.push_back(NumberOf(line));
      if (numbers.size() > 1) {
        EXPECT_GT(numbers.back(), numbers[numbers.size() - 2]);
      }
    }
    if (!wire.empty()) {
      EXPECT_EQ(wire.back(), '\n') << "a sentence cut at the end";
    }
    return numbers;
  }

  static const size_t Sentence_Length;
  zel::tScopedManualClock clock_;
  int written_ = 0;

 private:
  void Read(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    char buffer[4096];
    while (::poll(&p, 1, timeout_ms) > 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return;
      wire_.append(buffer, static_cast<size_t>(n));
    }
  }
  std::string wire_;
};

const size_t N0183SerialOutput::Sentence_Length = Numbered(0).size();

// About forty times what the line carries: the line gets its rate, in whole
// sentences; the oldest waiting ones are dropped, so that once the writing
// stops the newest second's worth follows within that second. Drops are
// counted, and told at the first and then once a minute.
TEST_F(N0183SerialOutput, AnOverloadedLineGetsItsRateAndTheNewestSentences) {
  for (const int baud : {4800, 38400}) {
    SCOPED_TRACE(baud);
    ASSERT_TRUE(Reopen(baud));
    const size_t rate = static_cast<size_t>(baud) / 10;  // characters a second
    const int per_pass = static_cast<int>(40 * rate / 100 / Sentence_Length) + 1;
    testing::internal::CaptureStdout();
    Passes(300, per_pass);  // 3 s
    const size_t sent = Numbers().size() * Sentence_Length;
    EXPECT_GE(sent + Sentence_Length, 3 * rate);
    EXPECT_LE(sent, 3 * rate + rate * tPacedOutput::Lead.count() / 1000 + Sentence_Length);

    const uint64_t dropped = N0183Serial.DroppedSentences();
    clock_.Advance(std::chrono::seconds(60));
    Passes(1, per_pass);
    const std::string told = testing::internal::GetCapturedStdout();
    EXPECT_EQ(told,
              "N2K:  N0183 serial port overloaded - oldest sentences dropped (1 since last told)\n"
              "N2K:  N0183 serial port overloaded - oldest sentences dropped (" +
                  std::to_string(dropped) + " since last told)\n");

    Passes(101, 0);  // a full backlog takes a second of the line
    const std::vector<int> numbers = Numbers();
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(numbers.size() + N0183Serial.DroppedSentences(), static_cast<size_t>(written_));
    const size_t a_second = rate / Sentence_Length;  // sentences
    ASSERT_GT(numbers.size(), a_second);
    EXPECT_EQ(numbers.back(), written_ - 1);
    EXPECT_EQ(numbers[numbers.size() - a_second], written_ - static_cast<int>(a_second))
        << "the last second's sentences did not all arrive";
  }
}

// Under the rate nothing is lost: a burst of nearly a second's worth goes out
// over the passes that follow with nothing new written, then a steady flow
// just under the rate keeps up; all of it as written, in order.
TEST_F(N0183SerialOutput, UnderTheRateEverythingArrivesInOrder) {
  testing::internal::CaptureStdout();
  const size_t rate = 480;  // 4,800 baud
  const size_t burst = rate / Sentence_Length;
  Passes(1, static_cast<int>(burst));
  Passes(50, 0);
  EXPECT_LE(Wire().size(), rate / 2 + rate * tPacedOutput::Lead.count() / 1000 + Sentence_Length)
      << "the burst went out at once";
  Passes(100, 0);
  EXPECT_EQ(Numbers().size(), burst);
  // A sentence every 80 ms: 37 characters take 77 ms.
  const int passes_per_sentence = static_cast<int>(Sentence_Length * 100 / rate) + 1;
  for (int i = 0; i < 40; ++i) {
    Passes(1, 1);
    Passes(passes_per_sentence - 1, 0);
  }
  Passes(20, 0);

  std::string expected;
  for (int n = 0; n < written_; ++n) expected += Numbered(n);
  EXPECT_EQ(Wire(), expected);
  EXPECT_EQ(N0183Serial.DroppedSentences(), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(N0183StreamSource, LinesOfAClient) {
  tFakeStream client;
  tN0183Reader reader(&client);
  tZEL_N0183msg msg;
  EXPECT_FALSE(tN0183Reader().GetMessageFromStream(msg));

  client.Feed(Heading.substr(0, 10));
  EXPECT_FALSE(reader.GetMessageFromStream(msg));  // the partial line waits
  client.Feed(Heading.substr(10));
  ASSERT_TRUE(reader.GetMessageFromStream(msg));
  EXPECT_EQ(msg.sentence.str(), Heading);

  testing::internal::CaptureStdout();
  client.Feed("$GPHDT,123.4,T*30\r\n");
  client.Feed("$GPXDR," + std::string(10 * 1024 * 1024, 'A') + "*00\r\n");
  client.Feed("noise\n");
  client.Feed(Heading);
  ASSERT_TRUE(reader.GetMessageFromStream(msg));
  EXPECT_EQ(msg.sentence.str(), Heading);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N2K:  Bad checksum on N0183 client message\n"
            "N2K:  N0183 client line longer than 257 characters dropped (1 since last told)\n"
            "N2K:  Bad checksum on N0183 client message\n");
}

}  // namespace
