// zelcan run as a user runs it, against endpoints of this process.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/can_emulated.h"
#include "tests/support/temp_dir.h"

namespace {

// ZEL_VCAN_DIR points the child at the temp dir where emulated buses keep their endpoint files, so
// zelcan and this process's tEmulatedCANPort share buses. The arguments pass through the shell
// unquoted, so redirections such as 2>/dev/null work inside them.
std::string Command(const tTempDir& dir, const std::string& args) {
  return "ZEL_VCAN_DIR=" + dir.Path() + " " + ZELCAN_BIN + " " + args;
}

// Gives the exit code of a normal exit. It gives -1 when the child died by a signal, and also when
// system itself failed, because WIFEXITED is false for a status of -1.
int RunZelcan(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// "(1700000000.123456) rest" → "rest", or "" when the stamp is not of that shape.
std::string WithoutStamp(const std::string& line) {
  const auto close = line.find(") ");
  const auto dot = line.find('.');
  // Shape checks. The dot must come before ") " and exactly 7 characters ahead of it, which means
  // six fraction digits. The dot must also be at index 11 or later, which means at least ten
  // integer digits after '('. With no dot, dot is npos, which exceeds close, so the line is
  // rejected.
  if (line.empty() || line[0] != '(' || close == std::string::npos || dot > close || close - dot != 7 || dot < 11) {
    return "";
  }
  // Every character between '(' and ')' except the dot must be a digit.
  for (std::size_t i = 1; i < close; ++i) {
    if (i != dot && !std::isdigit(static_cast<unsigned char>(line[i]))) return "";
  }
  return line.substr(close + 2);
}

struct tFrame {
  uint32_t id = 0;
  uint8_t len = 0;
  uint8_t data[8] = {};
};

// Reads until GetFrame reports no frame. The one frame is reused as the buffer and copied into the
// vector on each push.
std::vector<tFrame> Drain(tCANPort& port) {
  std::vector<tFrame> frames;
  tFrame frame;
  while (port.GetFrame(frame.id, frame.len, frame.data)) frames.push_back(frame);
  return frames;
}

TEST(Zelcan, SendWritesCansendFrames) {
  tTempDir dir;
  tEmulatedCANPort listener(dir.Path());
  ASSERT_TRUE(listener.Open("vcan0"));
  // Eight-digit ids come back with bit 31 set (0x09F80102 becomes 0x89F80102), while the
  // three-digit id does not. '.' is accepted between data bytes, and "1F334455#" is a frame with
  // no data.
  EXPECT_EQ(RunZelcan(Command(dir, "send vcan0 09F80102#1A2B 123#11.22 1F334455#")), 0);
  const auto frames = Drain(listener);
  ASSERT_EQ(frames.size(), 3U);
  EXPECT_EQ(frames[0].id, 0x89F80102U);
  EXPECT_EQ(frames[0].len, 2);
  EXPECT_EQ(frames[0].data[1], 0x2B);
  EXPECT_EQ(frames[1].id, 0x123U);
  EXPECT_EQ(frames[1].data[1], 0x22);
  EXPECT_EQ(frames[2].id, 0x9F334455U);
  EXPECT_EQ(frames[2].len, 0);

  // "123#1" has an odd digit count. Exit status 2 and an empty bus show that the whole command
  // line is checked before any frame goes out.
  EXPECT_EQ(RunZelcan(Command(dir, "send vcan0 123#11 123#1 2>/dev/null")), 2);
  EXPECT_TRUE(Drain(listener).empty()) << "nothing is sent when one frame is bad";
  EXPECT_EQ(RunZelcan(Command(dir, "send can0 123#11 2>/dev/null")), 2) << "no such bus";
}

TEST(Zelcan, DumpPrintsCandumpLines) {
  tTempDir dir;
  // Reading stops at end of output, which comes when dump exits after its 2 frames or after 20 s.
  FILE* dump = ::popen(Command(dir, "dump vcan0 --count 2 --timeout 20").c_str(), "r");
  ASSERT_NE(dump, nullptr);
  // Wait for its announcement; a sender opened after it knows it at once.
  for (int i = 0; i < 500 && dir.Files("vcan0").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(dir.Files("vcan0").size(), 1U);
  tEmulatedCANPort talker(dir.Path());
  ASSERT_TRUE(talker.Open("vcan0"));
  const uint8_t data[] = {0x1A, 0x2B};
  ASSERT_TRUE(talker.SendFrame(0x09F80102, 2, data));
  ASSERT_TRUE(talker.SendRawFrame(0x7FF, 0, data));

  std::vector<std::string> lines;
  char line[256];
  while (std::fgets(line, sizeof line, dump)) lines.emplace_back(line);
  const int status = ::pclose(dump);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(WithoutStamp(lines[0]), "vcan0 09F80102#1A2B\n") << lines[0];
  EXPECT_EQ(WithoutStamp(lines[1]), "vcan0 7FF#\n") << lines[1];
  // The talker's file is still there, so a count of 1 means the dump's own file is gone.
  EXPECT_EQ(dir.Files("vcan0").size(), 1U) << "dump removes its endpoint file at exit";

  EXPECT_EQ(RunZelcan(Command(dir, "dump vcan0 --timeout 0.05")), 0) << "a quiet bus ends at the timeout";
}

TEST(Zelcan, PlayReplaysLogAndReportsBadLines) {
  tTempDir dir;
  const std::string log = dir.Path() + "/log.txt";
  std::ofstream(log) << "(1700000000.000000) vcan0 09F80102#01\n"
                        "(1700000000.001000) vcan0 09F80102#0\n"
                        "\n"
                        "(1700000000.002000) can1 123#02\n"
                        "(1700000000.003000) vcan0 1F000001#0304\n";
  tEmulatedCANPort listener(dir.Path());
  ASSERT_TRUE(listener.Open("vcan0"));
  // Both the default pace and --rate 500 must give the same frames and the same report. err.txt is
  // rewritten by each run's redirection.
  for (const char* pace : {"", " --rate 500"}) {
    EXPECT_EQ(RunZelcan(Command(dir, "play vcan0 " + log + pace + " 2>" + dir.Path() + "/err.txt")), 0) << pace;
    const auto frames = Drain(listener);
    ASSERT_EQ(frames.size(), 3U) << pace;
    EXPECT_EQ(frames[0].id, 0x89F80102U);
    EXPECT_EQ(frames[1].id, 0x123U);
    EXPECT_EQ(frames[1].data[0], 0x02);
    EXPECT_EQ(frames[2].id, 0x9F000001U);
    EXPECT_EQ(frames[2].len, 2);
    EXPECT_EQ(ReadFile(dir.Path() + "/err.txt"), "zelcan: " + log + ":2: malformed line skipped\n") << pace;
  }
}

}  // namespace
