// Sentences from the serial port (a pseudo-terminal stands for the wire) and
// from a network client's byte stream.
#include "n0183/n0183_sources.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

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
    ASSERT_TRUE(N0183Serial.Open(name, 4800));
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
    WaitUntil([&] {
      N0183Serial.ParseMessages(Deliver);
      return delivered.size() >= count;
    }, std::chrono::seconds(2), std::chrono::milliseconds(2));
  }

  int master_ = -1;
  int slave_ = -1;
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
  ASSERT_TRUE(WaitUntil([&] {
    N0183Serial.ParseMessages(Deliver);
    return !delivered.empty();
  }, std::chrono::seconds(2)));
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
