/*
 * Checks the emulated I2C bus that MakeI2CBus gives for a datagram-socket path. Each call sends
 * one datagram to the server: 'A' plus the address on Open, 'W' plus the bytes on Write, and 'R'
 * plus the count on Read. A 'K' reply accepts a write and 'N' refuses it, and a read returns as
 * many bytes as the reply holds. The bus binds its own socket file, which it removes on Close; an
 * unanswered request fails, and a late answer is not taken for the next one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/i2c.h"
#include "tests/support/datagram_server.h"
#include "tests/support/temp_dir.h"

using namespace std::chrono_literals;
using tBytes = tDatagramServer::tBytes;

namespace {

struct EmulatedI2C : testing::Test {
  std::string Path() const { return dir.File("mcu.sock"); }
  // The socket file the bus is expected to create: the server path, a dot, and this pid.
  std::string OwnPath() const { return Path() + "." + std::to_string(::getpid()); }
  tTempDir dir;
};

}  // namespace

TEST_F(EmulatedI2C, OneDatagramPerCallAndTheAnswersMeaning) {
  // Writes of 0xEE are refused; reads answer n bytes 1..n, but at most 3.
  tDatagramServer server(Path(), [](const tBytes& request) -> std::optional<tBytes> {
    if (request[0] == 'R') {
      tBytes answer;
      // A read of n bytes is answered with 1 up to min(n, 3), so {'R', 6} gets {1, 2, 3}.
      for (uint8_t i = 1; i <= std::min<uint8_t>(request[1], 3); ++i) answer.push_back(i);
      return answer;
    }
    // The size check covers a write request with no data bytes.
    return tBytes{request.size() > 1 && request[1] == 0xEE ? uint8_t{'N'} : uint8_t{'K'}};
  });
  ASSERT_TRUE(server.Ok());
  auto bus = MakeI2CBus(Path());
  ASSERT_TRUE(bus->Open(Path(), 0x29));
  EXPECT_TRUE(std::filesystem::exists(OwnPath()));

  const uint8_t accepted[] = {0x03, 0x07};
  const uint8_t refused[] = {0xEE};
  EXPECT_TRUE(bus->Write(accepted, sizeof accepted));
  EXPECT_FALSE(bus->Write(refused, sizeof refused));
  uint8_t data[6] = {};
  EXPECT_EQ(bus->Read(data, 2), 2);
  EXPECT_EQ(data[1], 2);
  EXPECT_EQ(bus->Read(data, 6), 3) << "fewer bytes than asked: a short read";
  EXPECT_FALSE(bus->IsBoardBus()) << "the watchdog must never reboot for an emulator";

  // The requests are listed in call order, starting with the address datagram from Open.
  EXPECT_EQ(server.Requests(), (std::vector<tBytes>{{'A', 0x29}, {'W', 0x03, 0x07}, {'W', 0xEE}, {'R', 2}, {'R', 6}}));
  bus->Close();
  EXPECT_FALSE(std::filesystem::exists(OwnPath())) << "the socket file goes with the bus";
}

TEST_F(EmulatedI2C, NoAnswerFailsAndALateAnswerIsNotTakenForTheNext) {
  // The first read is answered late (after the caller gave up), the rest at once.
  int reads = 0;
  // The first read is answered only after 150 ms, which the bus does not wait for, so that read
  // returns -1.
  tDatagramServer server(Path(), [&reads](const tBytes& request) -> std::optional<tBytes> {
    if (request[0] != 'R') return tBytes{'K'};
    if (++reads == 1) {
      std::this_thread::sleep_for(150ms);
      return tBytes{0xBA, 0xD0};
    }
    return tBytes{0x11, 0x22};
  });
  auto bus = MakeI2CBus(Path());
  ASSERT_TRUE(bus->Open(Path(), 0x29));
  uint8_t data[2] = {};
  EXPECT_EQ(bus->Read(data, 2), -1);
  EXPECT_EQ(bus->Read(data, 2), 2);
  // The 0xBA 0xD0 reply that came late must be discarded, not returned for the second read.
  EXPECT_EQ(data[0], 0x11) << "the stale answer was taken";

  // Nobody at the other end any more.
  bus->Close();
  // The old server's socket file is removed first so the silent server can bind the same path. It
  // never answers, so Open's address request goes unanswered and Open fails; a Write after that
  // fails too.
  std::filesystem::remove(Path());
  tDatagramServer silent(Path(), [](const tBytes&) { return std::optional<tBytes>(); });
  EXPECT_FALSE(bus->Open(Path(), 0x29));
  const uint8_t byte = 0;
  EXPECT_FALSE(bus->Write(&byte, 1));
}

TEST_F(EmulatedI2C, TheBackEndFollowsThePath) {
  tDatagramServer server(Path(), MinimalMcu(0x12, 120));
  const uint8_t query = 0x00;
  uint8_t model = 0;
  auto emulated = MakeI2CBus(Path());
  ASSERT_TRUE(emulated->Open(Path(), 0x29));
  // Writing register 0x00 and reading one byte yields 0x12, the first argument to MinimalMcu.
  EXPECT_TRUE(emulated->Write(&query, 1));
  EXPECT_EQ(emulated->Read(&model, 1), 1);
  EXPECT_EQ(model, 0x12);

  dir.Write("plain-file", "");
  // A path that is not a socket gets the device back end, which refuses a plain file.
  auto device = MakeI2CBus(dir.File("plain-file"));
  EXPECT_FALSE(device->Open(dir.File("plain-file"), 0x29)) << "a plain file is no I2C device";
  EXPECT_FALSE(device->IsBoardBus());
}
