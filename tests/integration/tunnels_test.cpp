// A simulated compass on the primary bus, tunnelled to the secondary bus: it
// appears there as a device of its own, and a peer there can talk to it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "n2k/sim/sim_device.h"

using namespace std::chrono_literals;
using zel::sim::tSimKind;

namespace {

// The unique number the simulator library gives this compass. It is used both to configure the
// tunnel and to check the mirror's identity.
const uint32_t Compass_Unique = zel::sim::SimUniqueNumber(tSimKind::Compass, 0, 1);
// The model id expected in the mirror's "modelid" field and in the proxy's "mv" field.
const std::string Compass_Model = zel::sim::SimKindInfo(tSimKind::Compass).model_id;

// A configuration with the tunnel switch and devices replaced.
std::string TunnelConfig(std::string text, const std::string& enable, const std::vector<uint32_t>& uniques) {
  // The configuration must contain this exact disabled switch; only its first occurrence is
  // replaced.
  const std::string off = "<enable>False</enable>";
  const size_t at = text.find(off);
  EXPECT_NE(at, std::string::npos);
  // With no match, the text is returned unchanged after the EXPECT above has already marked the
  // test failed.
  if (at == std::string::npos) return text;
  std::string devices;
  // Elements are numbered from 1. For uniques {1111, 2222} this builds
  // <device1><unique>1111</unique></device1><device2><unique>2222</unique></device2>.
  for (size_t n = 1; n <= uniques.size(); ++n) {
    const std::string element = "device" + std::to_string(n);
    devices += "<" + element + "><unique>" + std::to_string(uniques[n - 1]) + "</unique></" + element + ">";
  }
  // The switch and the device list replace the disabled switch together. `enable` is written as
  // given, so spellings other than "True" reach the gateway unchanged.
  text.replace(at, off.size(), "<enable>" + enable + "</enable><devices>" + devices + "</devices>");
  return text;
}

nlohmann::json Devices(tInterprocessClient& client, const char* side) {
  const auto reply = client.Send("DEVICES", side, 5s);
  // Returns null for no reply, a NAK or an empty reply; otherwise the report is the value of the
  // last item.
  if (!reply || !reply->ack || reply->items.empty()) return nullptr;
  // The parse does not throw, so bad text gives a discarded value, and Row finds no rows in it
  // because it is not an array.
  return nlohmann::json::parse(reply->items.back().value, nullptr, false);
}

nlohmann::json Row(const nlohmann::json& report, const char* key, const nlohmann::json& value) {
  if (report.is_array()) {
    for (const auto& row : report) {
      // The contains check comes first because operator[] on a const nlohmann::json object
      // requires the key to exist.
      if (row.contains(key) && row[key] == value) return row;
    }
  }
  return nullptr;
}

// Asks until the report has a row with key = value that satisfies ready.
template <typename Ready>
nlohmann::json WaitForRow(tInterprocessClient& client, const char* side, const char* key,
                          const nlohmann::json& value, Ready&& ready) {
  nlohmann::json row;
  // Makes up to 100 requests 200 ms apart, about 20 s in all. It returns the row from the final
  // attempt even if that row is not ready, or null if that attempt found none, so callers check
  // both presence and content.
  for (int attempt = 0; attempt < 100; ++attempt) {
    row = Row(Devices(client, side), key, value);
    if (!row.is_null() && ready(row)) return row;
    std::this_thread::sleep_for(200ms);
  }
  return row;
}

// The tunnel map entry of the row for a source address; 0 without a row.
int TunnelOf(const nlohmann::json& report, const std::string& source) {
  const auto row = Row(report, "source", source);
  // The report gives sources as strings such as "35", so the address is matched as text.
  return row.is_object() ? row.value("tunnel", 0) : 0;
}

std::string FrameFrom(const char* bus, const char* pgn_id, int source) {
  char text[40];
  // For bus "vcan1", PGN id "09F112" and source 0x23 this gives " vcan1 09F11223#". The leading
  // space and the trailing '#' pin the match to a whole identifier in the dump output.
  std::snprintf(text, sizeof text, " %s %s%02X#", bus, pgn_id, source);
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character past each hit, so overlapping occurrences are counted too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Writes the tunnel configuration, then starts the gateway, a compass simulator at address 35 on
// vcan0 and dumps of both buses. Only after that does it send START and wait for the service loop,
// so the dumps are already running when claims go out. The destructor sends EXIT before it signals
// the helper processes.
class tTunnelRig {
 public:
  tTunnelRig(const std::string& enable, const std::vector<uint32_t>& uniques) {
    gateway.Home().Write("ZELConfig.xml", TunnelConfig(gateway.Home().Read("ZELConfig.xml"), enable, uniques));
    gateway.Start();
    compass.Start(ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--device", "compass@35", "--duration", "90", "--quiet"},
                  gateway.Environment());
    primary.Start(ZEL_ZELCAN_BIN, {"dump", "vcan0", "--timeout", "90"}, gateway.Environment());
    secondary.Start(ZEL_ZELCAN_BIN, {"dump", "vcan1", "--timeout", "90"}, gateway.Environment());
    EXPECT_TRUE(client.Connect(gateway.Port(), 10s));
    client.Send("START", "", 5s);
    EXPECT_TRUE(gateway.WaitForOutput("N2K:  Starting service loop\n", 10s));
  }
  ~tTunnelRig() {
    client.Send("EXIT", "", 5s);
    // The gateway must exit with status 0 within 10 s of EXIT.
    EXPECT_EQ(gateway.WaitForExit(10s), 0);
    compass.Signal(SIGTERM);
    primary.Signal(SIGTERM);
    secondary.Signal(SIGTERM);
  }

  tGatewayProcess gateway;
  tChildProcess compass, primary, secondary;
  tInterprocessClient client;
};

TEST(Tunnels, CompassAppearsOnTheSecondaryBusAndAnswersItsPeers) {
  tTunnelRig rig("True", {Compass_Unique});
  EXPECT_TRUE(rig.gateway.WaitForOutput("N2K:  1 tunnels have been configured\n", 5s));
  ASSERT_TRUE(rig.gateway.WaitForOutput("N2K: Tunnel open for device at 35  tunnel_devid = 1 side=0\n", 20s));

  // The mirror carries the compass's identity once its product information is in.
  const auto mirror = WaitForRow(rig.client, "1", "tunnel", -2, [](const nlohmann::json& row) {
    return row.value("modelid", "") == Compass_Model;
  });
  ASSERT_FALSE(mirror.is_null());
  EXPECT_EQ(mirror.value("unique", ""), std::to_string(Compass_Unique));
  // The proxy is the row tagged tunnel -3 in the primary side's report ("0"). It reports the
  // gateway's own model and software strings and carries the compass's model in "mv".
  const auto proxy = WaitForRow(rig.client, "0", "tunnel", -3, [](const nlohmann::json& row) {
    return row.value("mv", "") == Compass_Model;
  });
  ASSERT_FALSE(proxy.is_null());
  EXPECT_EQ(proxy.value("modelid", ""), "ZEL-GW2 Tunnel");
  EXPECT_EQ(proxy.value("sw", ""), "Tunnel Device");
  // The compass's own row, at address 35 on the primary side, carries tunnel map entry 1.
  EXPECT_EQ(TunnelOf(Devices(rig.client, "0"), "35"), 1);
  const int mirror_address = std::stoi(mirror.value("source", "-1"));
  const int proxy_address = std::stoi(proxy.value("source", "-1"));
  // Plainly bridged headings leave from address 0 (the untunnelled cases wait for exactly that),
  // so a non-zero address separates the tunnel devices from the plain bridge.
  EXPECT_NE(mirror_address, 0);
  EXPECT_NE(proxy_address, 0);

  // Heading (127250, priority 2) comes from the mirror, and only from it.
  EXPECT_TRUE(rig.secondary.WaitForOutput(FrameFrom("vcan1", "09F112", mirror_address), 20s));
  // No heading from address 0 on vcan1 means the compass's headings are not also bridged plainly.
  EXPECT_EQ(rig.secondary.Stdout().find(FrameFrom("vcan1", "09F112", 0)), std::string::npos);

  // A peer at 0x50 asks the mirror for a PGN the compass does not know; the
  // compass gets the request from the proxy and its NAK returns to the peer.
  char request[40];
  // A priority 6 request (PGN 59904) to the mirror from 0x50. For example, with the mirror at 0x01
  // this is "18EA0150#D0FB01".
  std::snprintf(request, sizeof request, "18EA%02X50#D0FB01", mirror_address);
  tChildProcess peer;
  peer.Start(ZEL_ZELCAN_BIN, {"send", "vcan1", request}, rig.gateway.Environment());
  EXPECT_EQ(peer.WaitForExit(10s), 0);
  char at_compass[40];
  // The same request must reach the compass at 0x23 (address 35) on vcan0, now sent from the
  // proxy's address.
  std::snprintf(at_compass, sizeof at_compass, " vcan0 18EA23%02X#D0FB01", proxy_address);
  EXPECT_TRUE(rig.primary.WaitForOutput(at_compass, 10s));
  const std::string nat = "N2K: NAT tunnelling using 1 to source " + std::to_string(mirror_address) + "\n";
  ASSERT_TRUE(rig.gateway.WaitForOutput(nat, 10s));
  // Only the compass says no: the mirror leaves the answer to it.
  char nak[40];
  // An acknowledgement (PGN 59392) addressed to the peer 0x50 from the mirror's address.
  std::snprintf(nak, sizeof nak, " vcan1 18E850%02X#", mirror_address);
  EXPECT_TRUE(rig.secondary.WaitForOutput(nak, 10s));
  // The 500 ms pause gives a second NAK, if one were sent, time to show up before the count.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Count(rig.secondary.Stdout(), nak), 1u) << rig.secondary.Stdout();

  // The compass comes back at another address: the tunnel follows it.
  rig.compass.Signal(SIGTERM);
  // Only checks that the simulator ended within 10 s; its exit status is not checked.
  EXPECT_TRUE(rig.compass.WaitForExit(10s).has_value());
  tChildProcess moved;
  moved.Start(ZEL_N2KSIM_BIN, {"--bus", "vcan0", "--device", "compass@40", "--duration", "60", "--quiet"},
              rig.gateway.Environment());
  ASSERT_TRUE(rig.gateway.WaitForOutput("N2K: Tunnel device source has changed to 40\n", 20s));
  // Only output after this offset counts, so the match must be a heading sent after the move,
  // still from the same mirror address.
  const size_t after = rig.secondary.Stdout().size();
  EXPECT_TRUE(rig.secondary.WaitForOutput(FrameFrom("vcan1", "09F112", mirror_address), 20s, after));
  EXPECT_EQ(TunnelOf(Devices(rig.client, "0"), "40"), 1);
  moved.Signal(SIGTERM);
}

// A case holds the enable text, the unique to configure (0 stands for Compass_Unique) and the
// gateway line expected for that case.
struct tUntunnelledCase {
  const char* enable;
  uint32_t unique;
  const char* line;
};

// Failure messages name the case, not its bytes.
void PrintTo(const tUntunnelledCase& c, std::ostream* out) {
  *out << "enable " << c.enable << ", unique " << c.unique;
}

class UntunnelledCompass : public testing::TestWithParam<tUntunnelledCase> {};

TEST_P(UntunnelledCompass, IsBridgedPlainly) {
  const tUntunnelledCase& c = GetParam();
  tTunnelRig rig(c.enable, {c.unique == 0 ? Compass_Unique : c.unique});
  EXPECT_TRUE(rig.gateway.WaitForOutput(c.line, 20s));
  EXPECT_TRUE(rig.secondary.WaitForOutput(FrameFrom("vcan1", "09F112", 0), 20s));
  // "Tunnel open" must appear nowhere in the gateway's output, not only after the expected line.
  EXPECT_EQ(rig.gateway.Stdout().find("N2K: Tunnel open"), std::string::npos);
  const auto report = Devices(rig.client, "1");
  ASSERT_TRUE(report.is_array());
  // No mirror row (tunnel -2) may appear on the secondary side.
  EXPECT_TRUE(Row(report, "tunnel", -2).is_null()) << report.dump();
}

// The cases are a unique that no device on the bus has, an explicit "False", and lowercase "true",
// which is also reported as not enabled.
INSTANTIATE_TEST_SUITE_P(Tunnels, UntunnelledCompass,
                         testing::Values(tUntunnelledCase{"True", 12345, "ZUP: Tunnel device not found 12345\n"},
                                         tUntunnelledCase{"False", 0, "N2K:  Tunnels not enabled\n"},
                                         tUntunnelledCase{"true", 0, "N2K:  Tunnels not enabled\n"}),
                         [](const testing::TestParamInfo<tUntunnelledCase>& info) {
                           // Test names must be unique and use letters, digits or underscores,
                           // giving DeviceNeverSeen, EnableIs_False and EnableIs_true.
                           return std::string(info.index == 0 ? "DeviceNeverSeen" : "EnableIs_") +
                                  (info.index == 0 ? "" : info.param.enable);
                         });

TEST(Tunnels, TwoTunnelsGiveBothNodesThreeDevices) {
  // Neither 1111 nor 2222 is the simulated compass's unique number, so neither tunnel finds its
  // device.
  tTunnelRig rig("True", {1111, 2222});
  EXPECT_TRUE(rig.gateway.WaitForOutput("N2K:  2 tunnels have been configured\n", 5s));
  // Each node claims for the gateway and both tunnel devices: source + 0, 1, 2.
  const std::pair<const char*, tChildProcess*> buses[] = {{"vcan0", &rig.primary}, {"vcan1", &rig.secondary}};
  // On each bus, address claims (PGN 60928, broadcast) must come from addresses 0, 1 and 2, and
  // none from address 3.
  for (const auto& [bus, watcher] : buses) {
    tChildProcess& dump = *watcher;
    for (int device = 0; device < 3; ++device) {
      EXPECT_TRUE(dump.WaitForOutput(FrameFrom(bus, "18EEFF", device), 10s)) << bus << " " << device;
    }
    EXPECT_EQ(dump.Stdout().find(FrameFrom(bus, "18EEFF", 3)), std::string::npos) << bus;
  }
  // The second configured unique must be reported as not found.
  EXPECT_TRUE(rig.gateway.WaitForOutput("ZUP: Tunnel device not found 2222\n", 20s));
}

}  // namespace
