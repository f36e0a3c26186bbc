// ESP blocks from outside. Even first byte: the rest is a received block (SPI,
// SQN, tag, ciphertext) opened as it is. Odd first byte: the rest after a
// 2-byte position and a 1-byte mask is a message, sealed, changed at that
// position by the mask and opened: it must open back unchanged exactly when
// nothing that the block carries was changed.
#include <algorithm>
#include <cstdlib>

#include "onenet/esp.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace {

const tIPv6Endpoint Sender{{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 57000};
const tIPv6Endpoint Group{std::to_array(OneNet_Group_Address), 10111};

struct tRig {
  tTempDir home;  // the SA's SPI file goes here, not to the machine's home
  tAES256GCM gcm;
  std::optional<tGSA_Data_Security_SA_Manager> manager;
  tESP_PeerSA peer;
  tOneNet_Message datagram;
  tRig() {
    SetHomeDirectory(home.Path());
    manager.emplace();
    peer.Store(SAParameters(manager->Current(), std::nullopt));
  }
};

uint32_t Get32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | uint32_t{at[3]};
}

// The block of the ESP datagram in msg (fixed header, ESP header, ciphertext).
tOneNet_ESP_Block BlockOf(tOneNet_Message& msg, int start) {
  return tOneNet_ESP_Block{.SPI = Get32(msg.buffer + start),
                           .SQN = Get32(msg.buffer + start + 4),
                           .tag = msg.buffer + start + 8,
                           .data = msg.buffer + start + 24,
                           .data_len = msg.len - start - 24,
                           .fixed_header_sequence = 7};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tRig rig;
  if (size < 1) return 0;
  tOneNet_Message& datagram = rig.datagram;
  if ((data[0] & 1) == 0) {
    if (!datagram.Load(data + 1, static_cast<int>(size - 1)) || datagram.len < 24) return 0;
    tOneNet_ESP_Block block = BlockOf(datagram, 0);
    OpenESP(rig.gcm, rig.peer, block, Sender, Group);
    return 0;
  }
  if (size < 4) return 0;
  const int position = (data[1] << 8) | data[2];
  const uint8_t mask = data[3];
  const std::span<const uint8_t> message(data + 4, size - 4);
  const bool sealed = SealESP(rig.gcm, *rig.manager, message, Sender, Group, 7, datagram);
  if (sealed != (message.size() + ESP_Datagram_Overhead <= max_message_size)) std::abort();
  if (!sealed) return 0;
  if (datagram.len != static_cast<int>(message.size()) + ESP_Datagram_Overhead) std::abort();
  // The fixed header and the header word are the walk's: the block starts after them.
  const bool changed = mask != 0 && position >= 12 && position < datagram.len;
  if (changed) datagram.buffer[position] ^= mask;
  tOneNet_ESP_Block block = BlockOf(datagram, 12);
  const bool opened = OpenESP(rig.gcm, rig.peer, block, Sender, Group) == tOneNet_ESP_Result::decrypted;
  if (opened == changed) std::abort();
  if (opened && !std::equal(message.begin(), message.end(), block.data)) std::abort();
  return 0;
}
