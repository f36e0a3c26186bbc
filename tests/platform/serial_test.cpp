// The serial port against a pseudo-terminal: the test holds the master end
// (the device on the wire), the port opens the slave by its path.
#include "platform/serial.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace {

class SerialTest : public testing::Test {
 protected:
  void SetUp() override {
    char name[128];
    ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    ::close(slave_);
    ::close(master_);
  }
  void FromDevice(const std::string& text) const {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // What the port has written, until `expected` bytes came; the port is
  // given the chance to send what it held back as the device reads.
  std::string ToDevice(size_t expected, tSerial& port) const {
    std::string got;
    while (got.size() < expected) {
      port.GetChar();
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  std::string ReadAll(tSerial& port) const {
    std::string got;
    pollfd p{port.Descriptor(), POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
      for (int c = port.GetChar(); c >= 0; c = port.GetChar()) got += static_cast<char>(c);
    }
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace

TEST_F(SerialTest, ReadsWritesAndFlushes) {
  tSerial port;
  port.buffer = "left over";
  ASSERT_TRUE(port.Open(path_, 4800));
  EXPECT_TRUE(port.is_open());
  EXPECT_TRUE(port.buffer.empty());
  EXPECT_EQ(port.GetChar(), -1) << "nothing waiting";

  FromDevice("$GPRMC,1*00\r\n");
  EXPECT_EQ(ReadAll(port), "$GPRMC,1*00\r\n");

  EXPECT_TRUE(port.Write("$ZQHDG,1*00\r\n"));
  EXPECT_EQ(ToDevice(13, port), "$ZQHDG,1*00\r\n");

  FromDevice("stale");
  pollfd p{port.Descriptor(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 2000), 1);
  port.FlushInput();
  FromDevice("X");
  EXPECT_EQ(ReadAll(port), "X");

  EXPECT_TRUE(port.Close());
  EXPECT_FALSE(port.Close());
  EXPECT_EQ(port.GetChar(), -1);
  EXPECT_FALSE(port.Write("late"));
}

TEST_F(SerialTest, RefusesWhatIsNotASerialPort) {
  tSerial port;
  EXPECT_FALSE(port.Open("/nonexistent/serial0", 4800));
  EXPECT_FALSE(port.Open("/dev/null", 4800)) << "not a terminal";
  EXPECT_FALSE(port.Open(path_, 1234)) << "no such baud rate";
  EXPECT_FALSE(port.is_open());
  ASSERT_TRUE(port.Open(path_, 38400));
  ASSERT_TRUE(port.Open(path_, 9600)) << "a second open replaces the first";
  EXPECT_TRUE(port.Close());
}

TEST_F(SerialTest, AFullPortDropsWholeTextsNeverHalfOnes) {
  tSerial port;
  ASSERT_TRUE(port.Open(path_, 4800));
  // Nobody reads the device side: the terminal's queue fills, then ours.
  const std::string sentence(80, 'A');
  int accepted = 0;
  while (port.Write(sentence) && accepted < 10000) ++accepted;
  EXPECT_LT(accepted, 10000) << "writes never blocked nor failed";
  EXPECT_EQ(port.DroppedWrites(), 1u);
  // Whatever arrives is whole sentences.
  const std::string got = ToDevice(static_cast<size_t>(accepted) * sentence.size(), port);
  EXPECT_EQ(got.size(), static_cast<size_t>(accepted) * sentence.size());
  EXPECT_EQ(got.find_first_not_of('A'), std::string::npos);
}
