/*
 * Checks the CAN back-end choice: a SocketCAN port fails cleanly on a name the machine lacks,
 * MakeCANPort gives emulated ports when ZEL_VCAN_DIR names a directory, and SendRawFrame keeps a
 * standard id unflagged.
 */
#include "platform/can_backends.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/can_emulated.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SocketCan, OpenFailureWritesItsLine) {
  auto port = MakeSocketCANPort();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(port->Open("zelnosuch0"));
  const std::string error = testing::internal::GetCapturedStderr();
  // This machine's kernel has no CAN sockets; the board's lacks the name.
  EXPECT_EQ(error, KernelHasCANSockets() ? "Failed CAN ioctl zelnosuch0\n" : "Failed CAN socket\n");
  EXPECT_FALSE(port->IsOpen());
  EXPECT_FALSE(SocketCANAvailable("zelnosuch0"));
  uint32_t id = 0;
  uint8_t len = 0;
  uint8_t buf[8] = {};
  // After a failed Open, both GetFrame and SendFrame return false.
  EXPECT_FALSE(port->GetFrame(id, len, buf));
  EXPECT_FALSE(port->SendFrame(1, 1, buf));
}

TEST(CanPortFactory, FollowsZelVcanDir) {
  tTempDir dir;
  tScopedEnv env("ZEL_VCAN_DIR", dir.Path());
  EXPECT_EQ(EmulatedBusRoot(), dir.Path());
  // With the variable set, availability follows the emulated rules: a vcan name needs no directory
  // and can1 needs one.
  EXPECT_TRUE(CANbus_Available("vcan1"));
  EXPECT_FALSE(CANbus_Available("can1"));
  std::filesystem::create_directories(dir.Path() + "/can1");
  EXPECT_TRUE(CANbus_Available("can1"));

  auto listener = MakeCANPort();
  auto talker = MakeCANPort();
  ASSERT_TRUE(listener->Open("can1"));
  ASSERT_TRUE(talker->Open("can1"));
  // Each port made by MakeCANPort adds its own endpoint file, which proves both are emulated.
  EXPECT_EQ(dir.Files("can1").size(), 2U);
  const uint8_t data[] = {0xAB};
  ASSERT_TRUE(talker->SendFrame(0x0CF00400, 1, data));
  uint32_t id = 0;
  uint8_t len = 0;
  uint8_t buf[8] = {};
  ASSERT_TRUE(listener->GetFrame(id, len, buf));
  // The id is masked before comparing because SendFrame adds the extended flag.
  EXPECT_EQ(id & CAN_Id_Mask, 0x0CF00400U);
  EXPECT_EQ(buf[0], 0xAB);
}

TEST(EmulatedCan, RawSendKeepsStandardIds) {
  tTempDir dir;
  tEmulatedCANPort a(dir.Path());
  tEmulatedCANPort b(dir.Path());
  ASSERT_TRUE(a.Open("vcan0"));
  ASSERT_TRUE(b.Open("vcan0"));
  const uint8_t data[] = {0x11};
  // Unlike SendFrame, SendRawFrame sends the id as given.
  ASSERT_TRUE(a.SendRawFrame(0x123, 1, data));
  uint32_t id = 0;
  uint8_t len = 0;
  uint8_t buf[8] = {};
  ASSERT_TRUE(b.GetFrame(id, len, buf));
  EXPECT_EQ(id, 0x123U) << "no extended flag on a standard frame";
}

}  // namespace
