/*
 * Checks that emulated CAN ports sharing a bus directory pass frames to each other over loopback
 * UDP. Each open port announces itself with an empty file named pid-port in the bus's subdirectory
 * and sends every frame to each other listed endpoint, never to itself. A frame travels as a
 * 16-byte datagram in the Linux can_frame layout, so a plain socket with an announcement file can
 * join. The later tests cover malformed datagrams, late joiners, pruning of stale files, which bus
 * names are valid, bursts, and tSharedCANInterface, which gives several members one endpoint with
 * their own queues and pacing.
 */
#include "platform/can_emulated.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/can_shared.h"
#include "tests/support/raw_udp.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

// One frame as GetFrame reports it; data has room for 8 bytes because GetFrame writes no more than
// that, even for a larger length code.
struct tReceived {
  uint32_t id;
  uint8_t len;
  std::array<uint8_t, 8> data;
};

// Calls GetFrame until it returns false and keeps the frames in arrival order. One buffer is
// reused, so bytes past len can still hold data from an earlier frame.
std::vector<tReceived> Drain(tCANPort& port) {
  std::vector<tReceived> frames;
  tReceived frame{};
  while (port.GetFrame(frame.id, frame.len, frame.data.data())) frames.push_back(frame);
  return frames;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function, so a failed
// Open is recorded and the port is still returned.
std::unique_ptr<tEmulatedCANPort> OpenEndpoint(const tTempDir& dir, const char* bus = "vcan0") {
  auto port = std::make_unique<tEmulatedCANPort>(dir.Path());
  EXPECT_TRUE(port->Open(bus));
  return port;
}

// Builds the wire layout: can_id at offset 0 in host byte order, the length at byte 4, zero
// padding in bytes 5 to 7, and the eight data bytes at 8 to 15.
std::vector<uint8_t> Datagram(uint32_t can_id, uint8_t len, std::array<uint8_t, 8> data) {
  std::vector<uint8_t> bytes(16, 0);
  std::memcpy(bytes.data(), &can_id, 4);
  bytes[4] = len;
  std::memcpy(bytes.data() + 8, data.data(), 8);
  return bytes;
}

// Each side drains only the other's frame, which shows a sender gets no echo of its own frame.
TEST(EmulatedCan, TwoEndpointsExchangeBothWaysWithoutEcho) {
  tTempDir dir;
  auto a = OpenEndpoint(dir);
  auto b = OpenEndpoint(dir);
  const uint8_t ab[] = {0x1A, 0x2B};
  const uint8_t ba[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(a->SendFrame(0x09F80102, sizeof ab, ab));
  ASSERT_TRUE(b->SendFrame(0x19F01234, sizeof ba, ba));

  const auto at_b = Drain(*b);
  ASSERT_EQ(at_b.size(), 1U);
  // SendFrame sends every frame as extended, so the flag comes back even though the test passes a
  // plain id.
  EXPECT_EQ(at_b[0].id, 0x09F80102U | CAN_Extended_Frame_Flag);
  EXPECT_EQ(at_b[0].len, 2);
  EXPECT_EQ(at_b[0].data[0], 0x1A);
  EXPECT_EQ(at_b[0].data[1], 0x2B);
  const auto at_a = Drain(*a);
  ASSERT_EQ(at_a.size(), 1U);
  EXPECT_EQ(at_a[0].id, 0x19F01234U | CAN_Extended_Frame_Flag);
  EXPECT_EQ(at_a[0].len, 8);
  EXPECT_EQ(std::memcmp(at_a[0].data.data(), ba, 8), 0);
}

TEST(EmulatedCan, ThreeEndpointsAllHearEachOther) {
  tTempDir dir;
  std::vector<std::unique_ptr<tEmulatedCANPort>> ports;
  for (int i = 0; i < 3; ++i) ports.push_back(OpenEndpoint(dir));
  for (uint8_t sender = 0; sender < 3; ++sender) {
    // Sender n sends id 0x100+n with n as its one data byte, so sender 2 sends 0x102 carrying 2.
    ASSERT_TRUE(ports[sender]->SendFrame(0x100 + sender, 1, &sender));
    for (uint8_t listener = 0; listener < 3; ++listener) {
      // Every listener is drained after each send, so the frames of different senders never mix in
      // one check.
      const auto frames = Drain(*ports[listener]);
      if (listener == sender) {
        EXPECT_TRUE(frames.empty()) << "endpoint " << int(sender) << " heard itself";
        continue;
      }
      ASSERT_EQ(frames.size(), 1U) << "endpoint " << int(listener) << " from " << int(sender);
      EXPECT_EQ(frames[0].id, (0x100U + sender) | CAN_Extended_Frame_Flag);
      EXPECT_EQ(frames[0].data[0], sender);
    }
  }
}

// A plain UDP socket plus an announcement file is a full member of the bus:
// the datagram is Linux struct can_frame, byte for byte.
TEST(EmulatedCan, ForeignProgramJoinsByProtocol) {
  tTempDir dir;
  // The bus subdirectory must exist before the foreign announcement file can be placed in it.
  std::filesystem::create_directories(dir.Path() + "/vcan3");
  tRawUdp foreign;
  // The name uses this process's pid so the entry counts as a live endpoint; an entry whose pid
  // has no process is removed, as the stale-endpoint test shows.
  dir.Touch("vcan3/" + std::to_string(::getpid()) + "-" + std::to_string(foreign.Port()));
  auto port = OpenEndpoint(dir, "vcan3");

  const uint8_t data[] = {0x1A, 0x2B, 0x3C};
  ASSERT_TRUE(port->SendFrame(0x09F80102, sizeof data, data));
  const auto datagram = foreign.Receive();
  ASSERT_TRUE(datagram);
  // 0x89F80102 is 0x09F80102 with bit 31 set, which is the extended flag in the can_frame layout.
  EXPECT_EQ(*datagram, Datagram(0x89F80102, 3, {0x1A, 0x2B, 0x3C}));

  foreign.SendTo(port->LocalPort(), Datagram(0x0DF50B23, 8, {9, 8, 7, 6, 5, 4, 3, 2}));
  const auto frames = Drain(*port);
  ASSERT_EQ(frames.size(), 1U);
  // 0x0DF50B23 has bit 31 clear, so the frame comes up as standard, which shows no flag is added
  // on receipt.
  EXPECT_EQ(frames[0].id, 0x0DF50B23U) << "the id comes up as sent, flags included";
  EXPECT_EQ(frames[0].len, 8);
  EXPECT_EQ(frames[0].data[7], 2);
}

TEST(EmulatedCan, DatagramsOfWrongSizeIgnored) {
  tTempDir dir;
  auto port = OpenEndpoint(dir);
  tRawUdp foreign;
  const auto good = Datagram(0x80000001, 1, {0x55});
  // The sizes fall on both sides of 16. Each bad datagram starts with the good one's bytes (17 and
  // 32 are padded with zeros), so only its size can cause the rejection.
  for (const std::size_t size : {0UL, 1UL, 15UL, 17UL, 32UL}) {
    std::vector<uint8_t> bad(size, 0);
    std::copy_n(good.begin(), std::min(size, good.size()), bad.begin());
    foreign.SendTo(port->LocalPort(), bad);
  }
  foreign.SendTo(port->LocalPort(), good);
  const auto frames = Drain(*port);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].id, 0x80000001U);
  EXPECT_EQ(frames[0].data[0], 0x55);
}

TEST(EmulatedCan, LengthCodeAboveEightPassedUpWithEightBytes) {
  tTempDir dir;
  auto port = OpenEndpoint(dir);
  tRawUdp foreign;
  // Length code 15 with eight data bytes; the code is passed up unchanged.
  foreign.SendTo(port->LocalPort(), Datagram(0x80000002, 15, {1, 2, 3, 4, 5, 6, 7, 8}));
  uint32_t id = 0;
  uint8_t len = 0;
  uint8_t buf[9];
  // Byte 8 is filled with the 0xEE sentinel, so any write past eight data bytes would be seen.
  std::memset(buf, 0xEE, sizeof buf);
  ASSERT_TRUE(port->GetFrame(id, len, buf));
  EXPECT_EQ(len, 15);
  EXPECT_EQ(buf[7], 8);
  EXPECT_EQ(buf[8], 0xEE) << "wrote past 8 data bytes";
  EXPECT_FALSE(port->SendFrame(1, 9, buf)) << "a CAN frame holds at most 8 bytes";
}

// Peers of other processes are found by re-reading the directory, so a late
// joiner hears what is sent once the sender's listing has been refreshed.
TEST(EmulatedCan, LateJoinerOfAnotherProgramHearsLaterFrames) {
  tTempDir dir;
  auto port = OpenEndpoint(dir);
  const uint8_t before = 1;
  // This frame is sent before the foreign socket announces itself, so it must never reach it; the
  // final Receive checks that.
  ASSERT_TRUE(port->SendFrame(0x200, 1, &before));
  tRawUdp foreign;
  dir.Touch("vcan0/" + std::to_string(::getpid()) + "-" + std::to_string(foreign.Port()));
  const uint8_t after = 2;
  std::optional<std::vector<uint8_t>> datagram;
  // Each try sends one more frame and takes one datagram. Frames sent before the sender's listing
  // is refreshed are lost, so the first one to arrive ends the wait, with a limit of twenty
  // refresh periods.
  ASSERT_TRUE(WaitUntil(
      [&] {
        EXPECT_TRUE(port->SendFrame(0x200, 1, &after));
        datagram = foreign.Receive();
        return datagram.has_value();
      },
      20 * Emulated_Peer_Refresh));
  // Byte 8 of the datagram is the first data byte.
  EXPECT_EQ((*datagram)[8], after);
  EXPECT_FALSE(foreign.Receive());
}

TEST(EmulatedCan, StaleEndpointsRemovedAndDeliveryGoesOn) {
  tTempDir dir;
  std::filesystem::create_directories(dir.Path() + "/vcan0");
  // No process has this pid (above any pid_max).
  const std::string dead_process = "1073741823-40000";
  tRawUdp closed;
  // Binds a socket to get a real port number, then closes it so no socket listens on that port.
  // The entry still uses this live pid, so only the missing listener can make it stale.
  const uint16_t refusing_port = closed.Port();
  closed.Close();
  const std::string refusing = std::to_string(::getpid()) + "-" + std::to_string(refusing_port);
  dir.Touch("vcan0/" + dead_process);
  dir.Touch("vcan0/" + refusing);
  // README does not match the pid-port form, so the pruning must leave it alone.
  dir.Touch("vcan0/README");

  auto a = OpenEndpoint(dir);
  auto b = OpenEndpoint(dir);
  constexpr uint8_t Frames = 10;
  // Ten frames in a row: delivery to b must go on whole and in order while the stale entries are
  // found and removed.
  for (uint8_t i = 0; i < Frames; ++i) ASSERT_TRUE(a->SendFrame(0x300, 1, &i));
  const auto heard = Drain(*b);
  ASSERT_EQ(heard.size(), Frames);
  for (uint8_t i = 0; i < Frames; ++i) EXPECT_EQ(heard[i].data[0], i);

  const auto files = dir.Files("vcan0");
  EXPECT_EQ(std::count(files.begin(), files.end(), dead_process), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), refusing), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), "README"), 1) << "only endpoint files are judged";
  // Three names remain: README plus the files of a and b.
  EXPECT_EQ(files.size(), 3U);
}

TEST(EmulatedCan, EndpointFileAnnouncedUntilClose) {
  tTempDir dir;
  auto port = OpenEndpoint(dir);
  const std::string name = std::to_string(::getpid()) + "-" + std::to_string(port->LocalPort());
  // The endpoint file is named after this pid and the port's own UDP port. It is empty, is removed
  // by Close, and is created again by a new Open.
  EXPECT_EQ(port->EndpointPath(), dir.Path() + "/vcan0/" + name);
  EXPECT_EQ(dir.Files("vcan0"), std::vector<std::string>{name});
  EXPECT_EQ(std::filesystem::file_size(port->EndpointPath()), 0U);
  port->Close();
  EXPECT_FALSE(port->IsOpen());
  EXPECT_TRUE(dir.Files("vcan0").empty());

  ASSERT_TRUE(port->Open("vcan0"));
  EXPECT_EQ(dir.Files("vcan0").size(), 1U);
  port.reset();
  EXPECT_TRUE(dir.Files("vcan0").empty()) << "destruction closes";
}

TEST(EmulatedCan, BusesExistPerName) {
  struct tCase {
    const char* name;
    bool make_dir;
    bool available;
  };
  // vcan names are available without a directory; other names are available only if their
  // directory exists. Empty names, "..", names containing a slash and the 17-character name are
  // refused.
  const tCase cases[] = {
      {"vcan0", false, true}, {"vcan1", true, true}, {"can0", false, false}, {"can1", true, true},
      {"", false, false},     {"..", false, false},  {"vcan/x", false, false},
      {"vcan0123456789abc", false, false},  // longer than an interface name
  };
  for (const tCase& c : cases) {
    tTempDir dir;
    if (c.make_dir) std::filesystem::create_directories(dir.Path() + "/" + c.name);
    EXPECT_EQ(EmulatedBusAvailable(dir.Path(), c.name), c.available) << c.name;
    tEmulatedCANPort port(dir.Path());
    // A refused name prints the same line as the SocketCAN back end prints for an unknown
    // interface; an accepted one prints nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(port.Open(c.name), c.available) << c.name;
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, c.available ? "" : std::string("Failed CAN ioctl ") + c.name + "\n");
    EXPECT_EQ(port.IsOpen(), c.available) << c.name;
  }
}

TEST(EmulatedCan, BurstOfThreeHundredFramesAllReceived) {
  tTempDir dir;
  auto a = OpenEndpoint(dir);
  auto b = OpenEndpoint(dir);
  constexpr int Burst = 300;
  for (int i = 0; i < Burst; ++i) {
    // The index is split into a high and a low byte, so frame 258 carries 0x01, 0x02. This lets
    // the check confirm that none is lost and the order is kept.
    const uint8_t data[2] = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    ASSERT_TRUE(a->SendFrame(0x0DF80500, 2, data));
  }
  const auto frames = Drain(*b);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(Burst));
  for (int i = 0; i < Burst; ++i) EXPECT_EQ(frames[i].data[0] << 8 | frames[i].data[1], i);
}

TEST(EmulatedCan, QuietBusAcceptsFrames) {
  tTempDir dir;
  auto alone = OpenEndpoint(dir);
  const uint8_t data = 7;
  // A lone endpoint has no peer to deliver to, but the send still succeeds.
  EXPECT_TRUE(alone->SendFrame(0x400, 1, &data)) << "as a SocketCAN write on a bus without peers";
  alone->Close();
  // After Close, SendFrame fails.
  EXPECT_FALSE(alone->SendFrame(0x400, 1, &data));
}

}  // namespace

TEST(SharedCan, MembersShareOneEndpointAndHearEachOther) {
  tTempDir dir;
  auto outside = OpenEndpoint(dir);
  // The shared interface wraps one emulated port, and NewPort hands out members of it. The first
  // member's Open picks the bus, and a later Open with another name is refused.
  tSharedCANInterface shared(std::make_unique<tEmulatedCANPort>(dir.Path()));
  auto a = shared.NewPort();
  auto b = shared.NewPort();
  ASSERT_TRUE(a->Open("vcan0"));
  ASSERT_TRUE(b->Open("vcan0"));
  EXPECT_FALSE(shared.NewPort()->Open("vcan1")) << "the interface is already vcan0";
  // The two files are the outside port and the single endpoint of the shared interface.
  EXPECT_EQ(dir.Files("vcan0").size(), 2U) << "one endpoint for the process";

  const uint8_t from_a = 0xA1;
  ASSERT_TRUE(a->SendFrame(0x100, 1, &from_a));
  const auto at_b = Drain(*b);
  ASSERT_EQ(at_b.size(), 1U);
  EXPECT_EQ(at_b[0].id, 0x100 | CAN_Extended_Frame_Flag);
  EXPECT_EQ(at_b[0].data[0], from_a);
  // A member's frame reaches the other members and goes to the bus exactly once.
  EXPECT_TRUE(Drain(*a).empty()) << "never back to the sender";
  EXPECT_EQ(Drain(*outside).size(), 1U) << "once on the bus";

  const uint8_t from_outside = 0x0B;
  ASSERT_TRUE(outside->SendFrame(0x200, 1, &from_outside));
  std::vector<tReceived> at_a;
  // A frame from outside may not be in the members' queues at once, so a's queue is polled for up
  // to two seconds; b must then hold the same frame.
  EXPECT_TRUE(WaitUntil([&] { return !(at_a = Drain(*a)).empty(); }, std::chrono::seconds(2)));
  EXPECT_EQ(at_a.size(), 1U);
  EXPECT_EQ(Drain(*b).size(), 1U);

  // A member that never reads keeps only the newest frames.
  for (size_t i = 0; i < tSharedCANInterface::Member_Queue_Frames + 10; ++i) {
    ASSERT_TRUE(a->SendFrame(0x300, 1, &from_a));
  }
  // Ten more frames than the queue holds are sent and b drains exactly Member_Queue_Frames, so the
  // oldest ten were dropped.
  EXPECT_EQ(Drain(*b).size(), tSharedCANInterface::Member_Queue_Frames);
}

// Paced, a member waits its gap between frames while another member need not
// wait for it: their frames interleave.
TEST(SharedCan, PacedMembersSpaceTheirFrames) {
  tTempDir dir;
  tSharedCANInterface shared(std::make_unique<tEmulatedCANPort>(dir.Path()));
  // Each member must wait 200 ms between its own frames. A send within the gap returns false
  // rather than blocking.
  shared.SetMemberFrameGap(std::chrono::milliseconds(200));
  auto a = shared.NewPort();
  auto b = shared.NewPort();
  ASSERT_TRUE(a->Open("vcan0"));
  ASSERT_TRUE(b->Open("vcan0"));
  const uint8_t data = 1;
  EXPECT_TRUE(a->SendFrame(0x100, 1, &data));
  EXPECT_FALSE(a->SendFrame(0x101, 1, &data)) << "within the gap";
  EXPECT_TRUE(b->SendFrame(0x200, 1, &data)) << "another member's frame";
  // Retries every 20 ms, for up to two seconds, until a's gap has passed.
  EXPECT_TRUE(WaitUntil([&] { return a->SendFrame(0x101, 1, &data); }, std::chrono::seconds(2), std::chrono::milliseconds(20)));
}
