// ESP blocks from outside. Even first byte: the rest is a received datagram
// opened as it is. Odd first byte: the rest after a 2-byte position and a
// 1-byte mask is a message, sealed, changed at that position by the mask and
// opened: it must open back unchanged exactly when nothing was changed.
#include <cstdlib>
#include <vector>

#include "onenet/esp.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace {

const tIPv6Endpoint Sender{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 57000};
const tIPv6Endpoint Group{OneNet_Group_Address, 10111};

struct tRig {
  tTempDir home;  // the SA's SPI file goes here, not to the machine's home
  tAES256GCM gcm;
  std::optional<tGSA_Data_Security_SA_Manager> manager;
  tESP_PeerSA peer;
  tRig() {
    SetHomeDirectory(home.Path());
    manager.emplace();
    peer.Store(manager->get_SPI(), std::nullopt, &OneNet_Group_Address, &manager->CurrentKey());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tRig rig;
  if (size < 1) return 0;
  std::vector<uint8_t> datagram(OneNet_Max_Datagram);
  if ((data[0] & 1) == 0) {
    const size_t length = std::min(size - 1, OneNet_Max_Datagram);
    std::copy(data + 1, data + 1 + length, datagram.begin());
    const auto opened = OpenESP(rig.gcm, rig.peer, std::span(datagram.data(), length), 12, Sender, Group, 7);
    if (opened && *opened > length) std::abort();
    return 0;
  }
  if (size < 4) return 0;
  const size_t position = (size_t{data[1]} << 8) | data[2];
  const uint8_t mask = data[3];
  const std::span<const uint8_t> message(data + 4, size - 4);
  const size_t length = SealESP(rig.gcm, *rig.manager, message, Sender, Group, 7, datagram);
  if (message.size() + ESP_Datagram_Overhead > OneNet_Max_Datagram) {
    if (length != 0) std::abort();
    return 0;
  }
  if (length != message.size() + ESP_Datagram_Overhead) std::abort();
  // The fixed header and header word are read by the caller, not here: changing them changes nothing.
  const bool changed = mask != 0 && position >= 12 && position < length;
  if (changed) datagram[position] ^= mask;
  const auto opened = OpenESP(rig.gcm, rig.peer, std::span(datagram.data(), length), 12, Sender, Group, 7);
  if (opened.has_value() == changed) std::abort();
  if (opened && (*opened != message.size() || !std::equal(message.begin(), message.end(), datagram.begin()))) {
    std::abort();
  }
  return 0;
}
