// OneNet end to end: two real gateways, each in a network namespace of its
// own and joined by a veth link, with a simulated compass on gateway A's
// primary bus. What A bridges to OneNet reaches B's secondary side by
// multicast (clear when open, ESP after the DTLS handshake and the group SA
// exchange when paired) and from there B's primary bus; B's own addressed
// requests to A's pseudo address reach A by unicast; a peer whose link goes
// down is dropped after its keep-alives go unanswered.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "command/interprocess_client.h"
#include "tests/support/config_text.h"
#include "tests/support/gateway_process.h"
#include "tests/support/netns.h"
#include "tests/support/wait_until.h"

using namespace std::chrono_literals;

namespace {

constexpr auto Patience = 30s;  // handshakes, SA exchange and the devices' claims take their time
constexpr int A = 0, B = 1;
// Base64 of 32 bytes, the same in both homes: the pair shares its master key.
constexpr const char* Master_Key = "MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY=";

class OneNet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pair_.Ready()) GTEST_SKIP() << pair_.Reason();
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (int side : {A, B}) {
      if (!gateways_[side]) continue;
      const std::string console = gateways_[side]->Stdout();
      std::cout << "---- console of gateway "
                << "AB"[side] << " (last part) ----\n"
                << console.substr(console.size() > 8000 ? console.size() - 8000 : 0) << "\n";
    }
  }

  // Both gateways with OneNet on the link in `state`, bridging both ways, up
  // to their service loops; a compass on A's primary bus and a dump of B's.
  void StartPair(const std::string& state) {
    for (int side : {A, B}) {
      gateways_[side] = std::make_unique<tGatewayProcess>();
      tGatewayProcess& gateway = *gateways_[side];
      std::string config = gateway.Home().Read("ZELConfig.xml");
      SetElement(config, "onenet", "is_enabled", "True");
      SetElement(config, "onenet", "state", state);
      SetElement(config, "onenet", "is_active", "True");
      // What arrives from OneNet is secondary-side traffic: let it cross.
      SetElement(config, "bridged", "setting", "allow");
      gateway.Home().Write("ZELConfig.xml", config);
      if (state != "open" && state != "unpaired") gateway.Home().Write("onenetkey", Master_Key);
      gateway.SetLauncher(pair_.Launcher(side));
      gateway.Start({std::string("ZEL_ONENET_IF=") + tNetnsPair::Interface()});
    }
    for (int side : {A, B}) {
      const uint16_t port = gateways_[side]->Port();
      ASSERT_NE(port, 0) << "no command port on gateway "
                         << "AB"[side];
      bool connected = false;
      pair_.RunIn(side, [&] { connected = clients_[side].Connect(port, 10s); });
      ASSERT_TRUE(connected);
      clients_[side].Send("START", "", 5s);
      ASSERT_TRUE(gateways_[side]->WaitForOutput("N2K:  Starting service loop\n", 10s)) << "gateway "
                                                                                        << "AB"[side];
    }
    StartIn(A, compass_, ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--device", "compass", "--duration", "180", "--quiet"});
    StartIn(B, dump_b_, ZEL_ZELCAN_BIN, {"dump", "vcan0", "--timeout", "180"});
  }

  // A tool on a gateway's emulated bus, which lives on that side's loopback.
  void StartIn(int side, tChildProcess& child, const std::string& program, const std::vector<std::string>& args) {
    const std::vector<std::string> launcher = pair_.Launcher(side);
    std::vector<std::string> command(launcher.begin() + 1, launcher.end());
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    child.Start(launcher.front(), command, gateways_[side]->Environment());
  }

  // The document of a report; null when there is none.
  nlohmann::json Report(int side, const std::string& word, const std::string& parameter) {
    const auto reply = clients_[side].Send(word, parameter, 5s);
    if (!reply || !reply->ack || reply->items.empty()) return nullptr;
    return nlohmann::json::parse(reply->items.back().value, nullptr, false);
  }

  // The status ONENET!G gives a peer; none when it is not listed.
  std::optional<std::string> PeerStatus(int side, const std::string& address) {
    const nlohmann::json peers = Report(side, "ONENET", "G");
    for (const auto& peer : peers.is_array() ? peers : nlohmann::json::array()) {
      if (peer.value("address", "") == address) return peer.value("status", "?");
    }
    return std::nullopt;
  }
  std::string ScopedAddress(int side) const { return pair_.LinkLocal(side) + "%" + tNetnsPair::Interface(); }

  // Whether a side's PGN list on the secondary (OneNet) side holds the PGN
  // from `source` to `destination`.
  bool SecondaryHas(int side, const std::string& pgn, const std::string& source, const std::string& destination) {
    const nlohmann::json records = Report(side, "PGNS", "1");
    for (const auto& record : records.is_array() ? records : nlohmann::json::array()) {
      if (record.value("pgn", "") == pgn && record.value("source", "") == source &&
          record.value("dest", "") == destination) {
        return true;
      }
    }
    return false;
  }

  // The compass's heading (127250, priority 2) sent by B's primary node (address 0).
  bool HeadingOnB(std::chrono::milliseconds timeout) {
    return dump_b_.WaitForOutput(" vcan0 09F11200#", timeout).has_value();
  }

  tNetnsPair pair_;  // first in, last out: the gateways leave before their namespaces
  std::array<std::unique_ptr<tGatewayProcess>, 2> gateways_;
  std::array<tInterprocessClient, 2> clients_;
  tChildProcess compass_, dump_b_;
};

TEST_F(OneNet, OpenStateCarriesBroadcastsByMulticast) {
  ASSERT_NO_FATAL_FAILURE(StartPair("open"));
  EXPECT_TRUE(gateways_[A]->WaitForOutput("ZUP:  Multicast open 0", 10s));

  EXPECT_TRUE(HeadingOnB(Patience));
  // On B's OneNet side from A's pseudo address, to everyone: multicast.
  EXPECT_TRUE(WaitUntil([&] { return SecondaryHas(B, "127250", "2", "255"); }, 10s, 200ms));
  EXPECT_TRUE(gateways_[B]->WaitForOutput("OneNet: Processing multicast message from as 'Open'", 5s));
  EXPECT_TRUE(WaitUntil([&] { return PeerStatus(B, ScopedAddress(A)).has_value(); }, 10s, 200ms))
      << Report(B, "ONENET", "G").dump();
}

TEST_F(OneNet, PairedStateConnectsAndCarriesBroadcastsAndAddressedMessages) {
  ASSERT_NO_FATAL_FAILURE(StartPair("paired"));

  EXPECT_TRUE(HeadingOnB(2 * Patience));
  EXPECT_TRUE(WaitUntil([&] { return SecondaryHas(B, "127250", "2", "255"); }, 10s, 200ms));
  // Each has the other's group SA.
  EXPECT_TRUE(WaitUntil([&] { return PeerStatus(A, ScopedAddress(B)) == "Connected"; }, Patience, 250ms))
      << Report(A, "ONENET", "G").dump();
  EXPECT_TRUE(WaitUntil([&] { return PeerStatus(B, ScopedAddress(A)) == "Connected"; }, Patience, 250ms))
      << Report(B, "ONENET", "G").dump();
  // B's secondary node asks A's pseudo address 2 for its claim (an ISO request
  // to 2); A gets it through the DTLS channel from its first peer, addressed
  // to its own OneNet address 1.
  EXPECT_TRUE(WaitUntil([&] { return SecondaryHas(A, "59904", "2", "1"); }, Patience, 250ms))
      << Report(A, "PGNS", "1").dump();
}

TEST_F(OneNet, SilentPeerIsDisconnectedAndRemoved) {
  ASSERT_NO_FATAL_FAILURE(StartPair("paired"));
  ASSERT_TRUE(WaitUntil([&] { return PeerStatus(A, ScopedAddress(B)) == "Connected"; }, 2 * Patience, 250ms))
      << Report(A, "ONENET", "G").dump();

  const size_t before = gateways_[A]->Stdout().size();
  ASSERT_TRUE(pair_.SetLinkUp(B, false));
  // Ten seconds of silence, then three keep-alive requests a second apart.
  EXPECT_TRUE(gateways_[A]->WaitForOutput("Keep alive timeout - disconnecting", 20s, before));
  EXPECT_TRUE(WaitUntil([&] { return !PeerStatus(A, ScopedAddress(B)).has_value(); }, 5s, 250ms))
      << Report(A, "ONENET", "G").dump();
}

}  // namespace
