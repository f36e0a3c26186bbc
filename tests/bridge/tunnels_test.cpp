/*
 * Drives a tunnel list between two fake-bus nodes, local and bridge. The tests check that one
 * remote device on the local bus appears on the bridge bus as a mirror device, while the local
 * gateway's proxy device speaks for bridge peers on the local bus. A tunnel opens when it is
 * created, the list is set active, the remote's address claim and product information are fed into
 * the local device list, and Check is called; Check prints to the console and fills device 1 on
 * both nodes. Match then decides, per side and message, whether the tunnel takes a message, and
 * each port's sent frames show where it went.
 */
#include "bridge/tunnels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/n2k/node_fake_bus.h"
#include "core/config.h"
#include "core/process_state.h"
#include "n2k/device_list.h"
#include "n2k/pgn_network.h"
#include "n2k/pgn_system.h"
#include "bridge/side/zel_device.h"

namespace {

using node_test::tFrame;
using node_test::tTestNode;

// Must equal the unique number given to CreateTunnel; this is how the tunnel recognises the remote
// device when it is announced, as the 'not found 999' case further down shows.
constexpr uint32_t Remote_Unique = 4321;
constexpr uint8_t Remote_Address = 35;
constexpr uint8_t Local_Gateway = 10;   // proxy: 11
constexpr uint8_t Bridge_Gateway = 20;  // mirror: 21
// Device 1 of each node is its tunnel device, and the tests expect it at the address right after
// its gateway's.
constexpr uint8_t Proxy = Local_Gateway + 1;
constexpr uint8_t Mirror = Bridge_Gateway + 1;
// A device on the bridge bus that talks to the mirror; the tunnel must remember it to route
// answers back.
constexpr uint8_t Peer = 80;

// The NAME fields the mirror is expected to copy, checked one by one in the first test; the unique
// number is what ties this device to the tunnel.
tN2kDeviceInformation RemoteName() {
  tN2kDeviceInformation name;
  name.SetUniqueNumber(Remote_Unique);
  name.SetManufacturerCode(2046);
  name.SetDeviceFunction(140);
  name.SetDeviceClass(60);
  name.SetDeviceInstanceLower(3);
  name.SetSystemInstance(2);
  name.SetIndustryGroup(4);
  return name;
}

// Eight payload bytes 0 to 7 at priority 2; the tests look only at where a frame goes, never at
// its content.
tN2kMsg Msg(uint32_t pgn, uint8_t source, uint8_t destination) {
  tN2kMsg msg;
  msg.Init(2, pgn, source, destination);
  for (uint8_t i = 0; i < 8; ++i) msg.AddByte(i);
  return msg;
}

class Tunnels : public testing::Test {
 protected:
  // Both nodes get device_count devices, an empty device list and the shared manual clock.
  // device_count is read here, so a derived fixture must set it in its constructor.
  void SetUp() override {
    SERVICE_LOOP_RUNNING = true;
    for (tTestNode* side : {&local, &bridge}) {
      ASSERT_TRUE(side->node.SetDeviceCount(device_count));
      side->node.pN2kDeviceList = std::make_unique<tN2kDeviceList>(nullptr);
      side->Start(clock);
    }
    // The proxy's identity comes from these two values: the first test expects unique number 1001
    // and model 'GW Tunnel'.
    local.node.ZEL_NMEA_model = "GW";
    local.node.ZEL_NMEA_unique_number = 1000;
  }
  void TearDown() override { ResetProcessState(); }

  // The remote device claims `address` and tells its product information.
  void Announce(uint8_t address) {
    // The claim goes straight into the local device list rather than through the port, so the list
    // learns the NAME at `address`.
    tN2kMsg claim;
    SetN2kPGN60928(claim, 0xFF, RemoteName().GetName());
    claim.Source = address;
    local.node.pN2kDeviceList->HandleMsg(claim);
    // Product code 77 and the four strings are what the mirror is expected to copy.
    tN2kMsg info;
    SetN2kPGN126996(info, 2101, 77, "Compass", "sw 2", "mv 3", "SER1", 1, 1);
    info.Source = address;
    local.node.pN2kDeviceList->HandleMsg(info);
  }
  // What the dispatch does on a device-list change: the console it gave.
  std::string Check(uint8_t address) {
    const tN2kDevice* device = local.node.pN2kDeviceList->LocalFindDeviceBySource(address);
    // A missing device fails the test, yet the helper still returns an empty console instead of
    // using a null device.
    EXPECT_NE(device, nullptr);
    testing::internal::CaptureStdout();
    if (device) tunnels.Check(*device, local_side);
    return testing::internal::GetCapturedStdout();
  }
  // Leaves the tunnel open with both ports' sent frames cleared, so later checks see only the
  // traffic from the test's own step.
  void OpenTunnel() {
    tunnels.CreateTunnel(Tunnel_AnyManufacturer, Remote_Unique);
    // Without this the list takes nothing, as InactiveListTakesNothing shows.
    tunnels.active = true;
    Announce(Remote_Address);
    Check(Remote_Address);
    local.port->ClearSent();
    bridge.port->ClearSent();
  }
  bool Match(tBridgeSide side, const tN2kMsg& msg) {
    // Console output is captured and dropped to keep the test log quiet; only the taken flag
    // matters.
    testing::internal::CaptureStdout();
    const bool taken = tunnels.Match(side, msg);
    testing::internal::GetCapturedStdout();
    return taken;
  }

  // Two devices per node: index 0 is the gateway and index 1 the tunnel device. With 1, no tunnel
  // has a device to use.
  int device_count = 2;
  zel::tScopedManualClock clock;
  tTestNode local{Local_Gateway, local_side};
  tTestNode bridge{Bridge_Gateway, bridge_side};
  // Declared after local and bridge, so the nodes it points to are built before it and destroyed
  // after it.
  tTunnelList tunnels{&local.node, &bridge.node};
};

// True when any sent frame matches the PGN, source and destination. The default 0xFF matches only
// frames sent to that destination.
bool SentFrom(const std::vector<tFrame>& frames, uint32_t pgn, uint8_t source, uint8_t destination = 0xFF) {
  for (const tFrame& f : frames) {
    const auto fields = f.Fields();
    if (fields.pgn == pgn && fields.source == source && fields.destination == destination) return true;
  }
  return false;
}

TEST_F(Tunnels, OpeningGivesTheMirrorTheRemoteIdentityAndTheProxyItsOwn) {
  tunnels.CreateTunnel(Tunnel_AnyManufacturer, Remote_Unique);
  tunnels.active = true;
  Announce(Remote_Address);
  const std::string console = Check(Remote_Address);
  // side=0 is local_side and 1 is bridge_side, as the 'from 35 on 0 to 21 on 1' line shows.
  EXPECT_NE(console.find("N2K: Tunnel open for device at 35  tunnel_devid = 1 side=0\n"), std::string::npos);
  EXPECT_NE(console.find("N2K: Tunneling from 35 on 0 to 21 on 1\n"), std::string::npos) << console;
  EXPECT_NE(console.find("Local side tunnel:  35 using 1\n"), std::string::npos);
  EXPECT_NE(console.find("Bridge side tunnel:  21 using 1\n"), std::string::npos);

  // The mirror, device 1 on the bridge node, takes the remote device's NAME fields and product
  // information.
  const tN2kDeviceInformation mirror = bridge.node.GetDeviceInformation(1);
  const tN2kDeviceInformation remote = RemoteName();
  EXPECT_EQ(mirror.GetUniqueNumber(), Remote_Unique);
  EXPECT_EQ(mirror.GetManufacturerCode(), remote.GetManufacturerCode());
  EXPECT_EQ(mirror.GetDeviceFunction(), remote.GetDeviceFunction());
  EXPECT_EQ(mirror.GetDeviceClass(), remote.GetDeviceClass());
  EXPECT_EQ(mirror.DeviceInstance(), remote.DeviceInstance());
  EXPECT_EQ(mirror.SystemInstance(), remote.SystemInstance());
  const tProductInformation& mirror_product = bridge.node.GetProductInformation(1);
  EXPECT_STREQ(mirror_product.N2kModelID, "Compass");
  EXPECT_STREQ(mirror_product.N2kSwCode, "sw 2");
  EXPECT_STREQ(mirror_product.N2kModelVersion, "mv 3");
  EXPECT_STREQ(mirror_product.N2kModelSerialCode, "SER1");
  EXPECT_EQ(mirror_product.ProductCode, 77);

  // The proxy keeps the gateway's kind of identity: 1001 from the gateway's 1000, the gateway's
  // function and manufacturer code, and a model ID built from 'GW'. The remote's model goes into
  // its version field.
  const tN2kDeviceInformation proxy = local.node.GetDeviceInformation(1);
  EXPECT_EQ(proxy.GetUniqueNumber(), 1001u);
  EXPECT_EQ(proxy.GetDeviceFunction(), FUNCTIONCODE_DEV);
  EXPECT_EQ(proxy.GetManufacturerCode(), OwnManufacturerCode);
  const tProductInformation& proxy_product = local.node.GetProductInformation(1);
  EXPECT_STREQ(proxy_product.N2kModelID, "GW Tunnel");
  EXPECT_STREQ(proxy_product.N2kSwCode, "Tunnel Device");
  EXPECT_STREQ(proxy_product.N2kModelVersion, "Compass");
  EXPECT_EQ(tunnels.tunnel_list[0].tunnel_model_ID, "GW Tunnel");

  // Both announce the new identity; the gateway's own devices say nothing.
  EXPECT_TRUE(SentFrom(bridge.port->Sent(), 126996, Mirror));
  EXPECT_TRUE(SentFrom(local.port->Sent(), 126996, Proxy));
  EXPECT_FALSE(SentFrom(bridge.port->Sent(), 126996, Bridge_Gateway));
}

TEST_F(Tunnels, BroadcastFromTheRemoteDeviceLeavesFromTheMirror) {
  OpenTunnel();
  // A broadcast from the remote on the local bus is taken and sent again from the mirror's address
  // on the bridge bus; nothing goes back onto the local bus.
  EXPECT_TRUE(Match(local_side, Msg(127250, Remote_Address, 0xFF)));
  EXPECT_TRUE(SentFrom(bridge.port->Sent(), 127250, Mirror));
  EXPECT_TRUE(local.port->Sent().empty());
}

TEST_F(Tunnels, RequestToTheMirrorReachesTheRemoteAndTheAnswerReturnsToThePeer) {
  OpenTunnel();
  // The peer's request to the mirror leaves the proxy addressed to the remote device. The remote's
  // answer to the proxy is then sent from the mirror to that peer, which the tunnel remembers in
  // last_NAT_source.
  EXPECT_TRUE(Match(bridge_side, Msg(59904, Peer, Mirror)));
  EXPECT_TRUE(SentFrom(local.port->Sent(), 59904, Proxy, Remote_Address));
  EXPECT_TRUE(Match(local_side, Msg(59392, Remote_Address, Proxy)));
  EXPECT_TRUE(SentFrom(bridge.port->Sent(), 59392, Mirror, Peer));
  EXPECT_EQ(tunnels.tunnel_list[0].last_NAT_source, Peer);
}

tN2kMsg IsoRequest(uint32_t pgn, uint8_t from, uint8_t to) {
  tN2kMsg msg;
  SetN2kPGN59904(msg, to, pgn);
  msg.Source = from;
  return msg;
}

// The remote device answers what is asked of its mirror; the mirror itself
// answers only for its address claim, and a command to change the NAME
// reaches the remote device without changing the mirror behind its back.
TEST_F(Tunnels, MirrorLeavesWhatIsAskedOfItToTheRemoteDevice) {
  OpenTunnel();
  // For each of the four requests, the bridge node handling it itself must send nothing, while
  // Match forwards it through the proxy.
  for (uint32_t pgn : {126996u, 126998u, 126464u, 65000u}) {
    bridge.node.ZEL_HandleParsedMessage(IsoRequest(pgn, Peer, Mirror));
    EXPECT_TRUE(Match(bridge_side, IsoRequest(pgn, Peer, Mirror)));
  }
  EXPECT_TRUE(bridge.port->Sent().empty());
  EXPECT_EQ(local.port->Sent().size(), 4u);  // each request forwarded from the proxy
  for (const tFrame& f : local.port->Sent()) EXPECT_EQ(f.Fields().destination, Remote_Address);

  // The address claim request is the one the mirror answers itself, from its own address.
  bridge.node.ZEL_HandleParsedMessage(IsoRequest(60928, Peer, Mirror));
  EXPECT_TRUE(SentFrom(bridge.port->Sent(), 60928, Mirror));

  // The NAME is read before the command, so the check below can show that the mirror kept it.
  const uint64_t name = bridge.node.GetDeviceInformation(1).GetName();
  tN2kMsg instance;  // 126208 command for 60928: device instance lower = 5
  instance.Init(3, 126208, Peer, Mirror);
  for (uint8_t b : {1, 0x00, 0xEE, 0x00, 0xF8, 1, 3, 5}) instance.AddByte(b);
  // Cleared so the empty check covers only the reaction to the command.
  bridge.port->ClearSent();
  bridge.node.ZEL_HandleParsedMessage(instance);
  EXPECT_EQ(bridge.node.GetDeviceInformation(1).GetName(), name);
  EXPECT_TRUE(bridge.port->Sent().empty());
}

// The remote device's claims and heartbeats stay behind: the mirror claims
// and beats for itself.
TEST_F(Tunnels, MirrorSendsNoSecondClaimOrHeartbeat) {
  OpenTunnel();
  // Both are taken, yet nothing is sent on the bridge bus, so they are dropped rather than passed
  // over.
  EXPECT_TRUE(Match(local_side, Msg(126993, Remote_Address, 0xFF)));
  tN2kMsg claim;
  SetN2kPGN60928(claim, 0xFF, RemoteName().GetName());
  claim.Source = Remote_Address;
  EXPECT_TRUE(Match(local_side, claim));
  EXPECT_TRUE(bridge.port->Sent().empty());
}

// A device on the mirror's bus wins the mirror's address; requests to the
// mirror's new address still reach the remote device.
TEST_F(Tunnels, MirrorKeepsTunnellingAfterLosingItsAddress) {
  OpenTunnel();
  tN2kMsg claim;
  SetN2kPGN60928(claim, 0xFF, 1);  // the lowest NAME wins
  claim.Source = Mirror;
  // Fed to the bridge node as if heard on its bus. Losing the contest moves device 1 to another
  // address, read back from GetN2kSource.
  bridge.node.ZEL_HandleParsedMessage(claim);
  const uint8_t moved = bridge.node.GetN2kSource(1);
  ASSERT_NE(moved, Mirror);
  local.port->ClearSent();
  // The tunnel follows the mirror's new address: requests to it are forwarded, and the old address
  // no longer maps to the tunnel.
  EXPECT_TRUE(Match(bridge_side, Msg(59904, Peer, moved)));
  EXPECT_TRUE(SentFrom(local.port->Sent(), 59904, Proxy, Remote_Address));
  EXPECT_EQ(tunnels.SourceEntry(bridge_side, moved), 1);
  EXPECT_EQ(tunnels.SourceEntry(bridge_side, Mirror), 0);
}

TEST_F(Tunnels, AnswerToTheProxyBeforeAnyPeerAskedIsNotBroadcast) {
  OpenTunnel();
  // No peer has asked yet, so the answer is taken but there is no one on the bridge bus to send it
  // to.
  EXPECT_TRUE(Match(local_side, Msg(59392, Remote_Address, Proxy)));
  EXPECT_TRUE(bridge.port->Sent().empty());
}

TEST_F(Tunnels, OtherTrafficIsLeftToBridging) {
  OpenTunnel();
  struct tCase {
    tBridgeSide side;
    uint8_t source, destination;
  };
  // Each case misses the tunnel on one point: a wrong source, a wrong destination, or the right
  // address on the wrong side.
  const tCase cases[] = {
      {local_side, 36, 0xFF},             // another device
      {local_side, Remote_Address, 50},   // the remote device to a third device
      {local_side, Peer, Mirror},         // the mirror's address means nothing on its own bus
      {bridge_side, Remote_Address, 0xFF},
      {bridge_side, Peer, Mirror + 1},
      {local_side, 254, 0xFF},
      {local_side, 255, 0xFF},
      {bridge_side, Peer, 254},
  };
  for (const tCase& c : cases) {
    EXPECT_FALSE(Match(c.side, Msg(127250, c.source, c.destination)))
        << int(c.side) << " " << int(c.source) << " -> " << int(c.destination);
  }
  // Nothing was taken, so the tunnel sent nothing on either port.
  EXPECT_TRUE(local.port->Sent().empty());
  EXPECT_TRUE(bridge.port->Sent().empty());
}

TEST_F(Tunnels, FollowsTheRemoteDeviceToItsNewAddress) {
  OpenTunnel();
  // The remote's NAME now claims 40; Check recognises it by NAME and moves the tunnel's local
  // source.
  Announce(40);
  const std::string console = Check(40);
  EXPECT_NE(console.find("N2K: Tunnel device source has changed to 40\n"), std::string::npos) << console;
  EXPECT_TRUE(Match(local_side, Msg(127250, 40, 0xFF)));
  // A newcomer at the old address is not taken for the remote device.
  EXPECT_FALSE(Match(local_side, Msg(127250, Remote_Address, 0xFF)));
  // SourceEntry gives 1 for the single tunnel here and 0 when no tunnel uses that source.
  EXPECT_EQ(tunnels.SourceEntry(local_side, Remote_Address), 0);
  EXPECT_EQ(tunnels.SourceEntry(local_side, 40), 1);
}

TEST_F(Tunnels, InactiveListTakesNothing) {
  // active stays false, so Check prints nothing and the tunnel entry itself is never opened.
  tunnels.CreateTunnel(Tunnel_AnyManufacturer, Remote_Unique);
  Announce(Remote_Address);
  EXPECT_EQ(Check(Remote_Address), "");
  EXPECT_FALSE(Match(local_side, Msg(127250, Remote_Address, 0xFF)));
  EXPECT_FALSE(Match(bridge_side, Msg(59904, Peer, Mirror)));
  EXPECT_FALSE(tunnels.tunnel_list[0].active);
}

class TunnelsWithoutTunnelDevices : public Tunnels {
 protected:
  // Set before SetUp runs, so each node has only its gateway device and no room for a tunnel
  // device.
  TunnelsWithoutTunnelDevices() { device_count = 1; }
};

TEST_F(TunnelsWithoutTunnelDevices, NeverMapTheGatewayAddress) {
  // Two tunnels. The first names a unique number no device announces; the second finds its device
  // but has no logical device to put it on. Both are reported and neither opens.
  tunnels.CreateTunnel(Tunnel_AnyManufacturer, 999);
  tunnels.CreateTunnel(Tunnel_AnyManufacturer, Remote_Unique);
  tunnels.active = true;
  Announce(Remote_Address);
  const std::string console = Check(Remote_Address);
  EXPECT_NE(console.find("ZUP: Tunnel device not found 999\n"), std::string::npos) << console;
  EXPECT_NE(console.find("N2K:  Tunnel 2 has no logical device on the nodes - not opened\n"), std::string::npos);
  // With no tunnel device, the gateway's own address must not become a tunnel address.
  EXPECT_EQ(tunnels.SourceEntry(bridge_side, Bridge_Gateway), 0);
  EXPECT_FALSE(Match(bridge_side, Msg(59904, Peer, Bridge_Gateway)));
  EXPECT_FALSE(Match(local_side, Msg(127250, Remote_Address, 0xFF)));
}

TEST(TunnelConfiguration, ReadsUpToFourNonZeroUniqueNumbers) {
  const std::string path = testing::TempDir() + "tunnels_config.xml";
  // device2 has unique number 0 and device5 is past the fourth, so only 11 and 44 are kept.
  std::ofstream(path) << "<ZEL><tunnel><enable>True</enable><devices>"
                         "<device1><unique>11</unique></device1><device2><unique>0</unique></device2>"
                         "<device4><unique>44</unique></device4><device5><unique>55</unique></device5>"
                         "</devices></tunnel></ZEL>";
  tZEL_config config;
  ASSERT_TRUE(config.TryLoad(path.c_str()));
  // No nodes are given; this test only checks what Initialize builds from the configuration.
  tTunnelList tunnels(nullptr, nullptr);
  testing::internal::CaptureStdout();
  // Returns the number of tunnels kept.
  EXPECT_EQ(tunnels.Initialize(config), 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "N2K:  Initializing Tunnels\n");
  ASSERT_EQ(tunnels.tunnel_list.size(), 2u);
  EXPECT_EQ(tunnels.tunnel_list[0].unique_number, 11u);
  EXPECT_EQ(tunnels.tunnel_list[1].unique_number, 44u);
  // 44 gets 2, its position among the kept tunnels, not the 4 from its tag.
  EXPECT_EQ(tunnels.tunnel_list[1].tunnel_devid, 2);
  // Starts at 255, before any peer has asked.
  EXPECT_EQ(tunnels.tunnel_list[1].last_NAT_source, 255);
  EXPECT_TRUE(tunnels.active);
}

}  // namespace
