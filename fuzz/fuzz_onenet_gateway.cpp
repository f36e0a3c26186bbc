// Datagrams from the network into a running OneNet gateway, in each state:
// unicast and group datagrams from a handful of senders, peer checks as time
// passes, and PGNs sent to whatever pseudo address the input names. Input:
// first byte the state (open, unpaired, paired); then records of a control
// byte, a length byte and that many bytes. Control bit 0: group (else
// unicast); bits 1-3: which sender; bit 4: run the peer check and move the
// clock 251 ms first; bit 5: send a PGN to the pseudo address in the first
// byte instead.
#include <cstdint>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "n2k/n2k_msg.h"
#include "onenet/unicast_gateway.h"
#include "platform/paths.h"
#include "tests/support/memory_onenet.h"
#include "tests/support/temp_dir.h"

namespace {

struct tRig {
  tTempDir home;  // the SA's SPI file goes here
  zel::tScopedManualClock clock;
  tMemoryOneNet link;
  tMemoryOneNet::tNode& net = link.Add(0x0a);
  tOneNet_Keys keys[3];
  std::optional<tGSA_Data_Security_SA_Manager> gsa;
  std::unique_ptr<tOneNet_Unicast_Gateway> gateways[3];

  tRig() {
    SetHomeDirectory(home.Path());
    gsa.emplace();
    const char* states[] = {"open", "unpaired", "paired"};
    for (int i = 0; i < 3; ++i) {
      keys[i].SetState(states[i]);
      gateways[i] = std::make_unique<tOneNet_Unicast_Gateway>(net, keys[i], *gsa, tOneNet_Node_Hooks{});
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tRig rig;
  if (size < 1) return 0;
  tOneNet_Unicast_Gateway& gateway = *rig.gateways[data[0] % 3];
  rig.net.sent.clear();
  size_t at = 1;
  while (at + 2 <= size) {
    const uint8_t control = data[at];
    const size_t len = std::min<size_t>(data[at + 1], size - at - 2);
    const uint8_t* bytes = data + at + 2;
    at += 2 + len;
    if (control & 0x10) {
      rig.clock.Advance(std::chrono::milliseconds(251));
      gateway.CheckPeers();
    }
    if (control & 0x20) {
      tN2kMsg msg;
      msg.Init(3, 130306, 1, len > 0 ? bytes[0] : 0xFF);
      for (size_t i = 1; i < len && i < 9; ++i) msg.AddByte(bytes[i]);
      gateway.TransmitOneNetPGN(msg);
      continue;
    }
    tMemoryOneNet::tDatagram datagram;
    datagram.from = rig.net.MyAddress();
    datagram.from.address[15] = static_cast<uint8_t>(0x10 + ((control >> 1) & 7));
    datagram.to = rig.net.MyAddress();
    datagram.bytes.assign(bytes, bytes + len);
    if (control & 1) {
      rig.net.group_in.push_back(std::move(datagram));
    } else {
      rig.net.unicast_in.push_back(std::move(datagram));
    }
    gateway.ParseOneNetMessages();
  }
  return 0;
}
