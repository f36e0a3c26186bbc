/*
 * Tests tOneNet_Sockets, an IPv6 UDP pair of a unicast socket and a multicast group side. It
 * covers the environment defaults for interface and ports, and the rule that the group side opens
 * only after the unicast socket, on an interface with a link-local address. The loopback tests
 * check bind messages, dropping of datagrams longer than the buffer, and the reported sender. The
 * two-namespace test is skipped when the pair cannot be set up. It checks group and unicast
 * exchange, and that a host skips group datagrams that carry its own address. The receive calls
 * give 0 when nothing waits, -1 for a dropped datagram, and otherwise the byte count.
 */
#include "onenet/onenet_sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/netns.h"
#include "tests/support/scoped_env.h"
#include "tests/support/udp6_wait.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

TEST(OneNetSockets, EnvironmentOverridesInterfaceAndPorts) {
  {
    // Variables set to empty count as unset, so the defaults eth0, 57000 and 10111 apply.
    tScopedEnv no_if("ZEL_ONENET_IF", ""), no_port("ZEL_ONENET_PORT", ""), no_mport("ZEL_ONENET_MCAST_PORT", "");
    EXPECT_EQ(OneNetInterface(), "eth0");
    EXPECT_EQ(OneNetPort(), 57000);
    EXPECT_EQ(OneNetMulticastPort(), 10111);
  }
  // A port of "0" is taken as 0 rather than replaced by the default, which is what lets the later
  // tests bind a free port.
  tScopedEnv interface("ZEL_ONENET_IF", "onenet0"), port("ZEL_ONENET_PORT", "0"),
      mport("ZEL_ONENET_MCAST_PORT", "20111");
  EXPECT_EQ(OneNetInterface(), "onenet0");
  EXPECT_EQ(OneNetPort(), 0);
  EXPECT_EQ(OneNetMulticastPort(), 20111);
}

TEST(OneNetSockets, UnicastOnAFreePortIsPrintedAndUsedAsMyPort) {
  tOneNet_Sockets server, client;
  testing::internal::CaptureStdout();
  // Port 0 lets the system pick the port, and MyAddress reports the one chosen.
  ASSERT_TRUE(server.OpenUnicast("lo", 0));
  const std::string printed = testing::internal::GetCapturedStdout();
  const uint16_t port = server.MyAddress().port;
  ASSERT_NE(port, 0);
  EXPECT_EQ(printed, "OneNet: Initializing server on port " + std::to_string(port) +
                         "\nOneNet: Server initialized on fd " + std::to_string(server.UnicastDescriptor()) + "\n");
  EXPECT_EQ(server.InterfaceName(), "lo");

  testing::internal::CaptureStdout();
  ASSERT_TRUE(client.OpenUnicast("lo", 0));
  tOneNet_Sockets broken;
  // An unknown interface makes binding fail, and the failed object then has no unicast socket for
  // OpenMulticast to use.
  EXPECT_FALSE(broken.OpenUnicast("no_such_if", 0));
  EXPECT_FALSE(broken.OpenMulticast(0)) << "no unicast socket, no interface";
  const std::string failures = testing::internal::GetCapturedStdout();
  EXPECT_NE(failures.find("OneNet: Unable to bind server socket"), std::string::npos) << failures;

  std::vector<uint8_t> buffer(8);
  tUdp6Endpoint from;
  // With nothing queued, both receive calls return 0 at once, and the group side does so because
  // it was never opened.
  EXPECT_EQ(server.ReceiveUnicast(buffer.data(), buffer.size(), from), 0);
  EXPECT_EQ(server.ReceiveMulticast(buffer.data(), buffer.size(), from), 0) << "no group side opened";

  // The buffer holds 8 bytes, so the 9-byte datagram is dropped with -1 and a line counting drops
  // since the last report. The 3-byte one sent after it then arrives whole.
  const std::vector<uint8_t> long_one(9, 1), short_one = {7, 8, 9};
  ASSERT_TRUE(client.SendTo(Loopback(port), long_one.data(), long_one.size()));
  ASSERT_TRUE(client.SendTo(Loopback(port), short_one.data(), short_one.size()));
  // ReceiveWithin takes any callable with ReceiveUnicast's signature, so each side and channel is
  // wrapped this way.
  auto receive = [&](uint8_t* b, size_t n, tUdp6Endpoint& f) { return server.ReceiveUnicast(b, n, f); };
  testing::internal::CaptureStdout();
  EXPECT_EQ(ReceiveWithin(receive, buffer, from), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "OneNet: Dropped an over-long datagram from ::1 (1 since last told)\n");
  ASSERT_EQ(ReceiveWithin(receive, buffer, from), 3);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3), short_one);
  // The sender seen is the client's bound port on ::1.
  EXPECT_EQ(from.port, client.MyAddress().port);
}

TEST(OneNetSockets, GroupSideNeedsALinkLocalAddress) {
  tOneNet_Sockets sockets;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(sockets.OpenUnicast("lo", 0));
  // lo carries no link-local IPv6 address, so the group side refuses to open even with a unicast
  // socket in place.
  EXPECT_FALSE(sockets.OpenMulticast(0));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("OneNet: No link-local IPv6 address on lo\n"), std::string::npos) << printed;
}

TEST(OneNetSockets, GroupAndUnicastBetweenTwoNamespaces) {
  const tNetnsPair pair;
  if (!pair.Ready()) GTEST_SKIP() << pair.Reason();
  const std::string interface = tNetnsPair::Interface();
  tOneNet_Sockets sides[2];
  for (int side = 0; side < 2; ++side) {
    // Each side is opened inside its own namespace, with the group side tried only once unicast
    // succeeded.
    pair.RunIn(side, [&] {
      testing::internal::CaptureStdout();
      const bool unicast = sides[side].OpenUnicast(interface, OneNet_PGN_Transport_Service_port);
      const bool multicast = unicast && sides[side].OpenMulticast(OneNet_Multicast_Port);
      const std::string printed = testing::internal::GetCapturedStdout();
      EXPECT_TRUE(unicast && multicast) << printed;
      EXPECT_NE(printed.find("ZUP:  Multicast open 0\n"), std::string::npos) << printed;
    });
  }
  for (int side = 0; side < 2; ++side) {
    tUdp6Endpoint expected;
    ASSERT_TRUE(ParseAddressText(pair.LinkLocal(side), expected));
    EXPECT_EQ(sides[side].MyAddress().address, expected.address) << side;
    EXPECT_EQ(sides[side].MyAddress().port, OneNet_PGN_Transport_Service_port);
    // A link-local address needs an interface index, so the scope id must be set, and the group
    // address shares it.
    EXPECT_NE(sides[side].MyAddress().scope_id, 0u);
    EXPECT_EQ(sides[side].GroupAddress().port, OneNet_Multicast_Port);
    tUdp6Endpoint group = sides[side].GroupAddress();
    EXPECT_EQ(group.scope_id, sides[side].MyAddress().scope_id);
    group.scope_id = 0;  // the index names an interface of the namespace, not of this thread's
    EXPECT_EQ(AddressText(group), "ff02::160");
  }

  std::vector<uint8_t> buffer(64);
  tUdp6Endpoint from;
  const std::vector<uint8_t> group_message = {0x10, 0x20, 0x30};
  // The group datagram arrives with side 0's unicast address and port, so group sends leave from
  // the unicast socket.
  ASSERT_TRUE(sides[0].SendToGroup(group_message.data(), group_message.size()));
  auto receive_group = [&](int side) {
    return [&, side](uint8_t* b, size_t n, tUdp6Endpoint& f) { return sides[side].ReceiveMulticast(b, n, f); };
  };
  ASSERT_EQ(ReceiveWithin(receive_group(1), buffer, from), 3);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3), group_message);
  EXPECT_EQ(from.address, sides[0].MyAddress().address);
  EXPECT_EQ(from.port, sides[0].MyAddress().port);

  // Another socket of side 0's host with loop-back on: side 0 sees that datagram with its own address as
  // sender and must pass over it to the one side 1 sends next.
  const std::vector<uint8_t> looped = {0xEE}, from_side_1 = {0x41, 0x42};
  pair.RunIn(0, [&] {
    tUdp6Socket other;
    // Port 0 gives this extra socket a free port on the same interface in side 0's namespace.
    ASSERT_TRUE(other.Open(0, interface));
    ASSERT_TRUE(other.Send(looped.data(), looped.size(), sides[0].GroupAddress()));
  });
  ASSERT_EQ(ReceiveWithin(receive_group(1), buffer, from), 1);
  EXPECT_EQ(from.address, sides[0].MyAddress().address);
  ASSERT_TRUE(sides[1].SendToGroup(from_side_1.data(), from_side_1.size()));
  // Side 0 gets side 1's datagram, not the looped one, which shows its own-address datagram was
  // passed over.
  ASSERT_EQ(ReceiveWithin(receive_group(0), buffer, from), 2);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 2), from_side_1);
  EXPECT_EQ(from.address, sides[1].MyAddress().address);

  const std::vector<uint8_t> unicast_message = {0x01, 0x02};
  ASSERT_TRUE(sides[1].SendTo(sides[0].MyAddress(), unicast_message.data(), unicast_message.size()));
  auto receive_unicast = [&](uint8_t* b, size_t n, tUdp6Endpoint& f) { return sides[0].ReceiveUnicast(b, n, f); };
  ASSERT_EQ(ReceiveWithin(receive_unicast, buffer, from), 2);
  EXPECT_EQ(from.address, sides[1].MyAddress().address);
  // The unicast sender's port is side 1's bound service port.
  EXPECT_EQ(from.port, OneNet_PGN_Transport_Service_port);
}
