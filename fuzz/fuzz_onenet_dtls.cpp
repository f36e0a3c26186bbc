// Hostile datagrams into the DTLS receive path: a server channel waiting for
// its first ClientHello, or a client channel that has sent its ClientHello
// and waits for the server. Nothing may crash, leak or be delivered (no
// handshake can finish on noise), and every datagram sent back is whole and
// comes from the channel's role.
//
// Input: the first byte picks the channel (bit 0: client) and whether the
// 16-byte prefix comes from the input too (bit 1; else a valid one is put in
// front); the rest is cut into datagrams at each "1NET" it holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "onenet/dtls.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string_view> Datagrams(std::string_view input) {
  std::vector<std::string_view> parts;
  while (!input.empty()) {
    const size_t next = input.find("1NET", 1);
    parts.push_back(input.substr(0, next));
    if (next == std::string_view::npos) break;
    input.remove_prefix(next);
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool client = data[0] & 1;
  const bool raw = data[0] & 2;
  static const tOneNet_Keys keys;
  // Only the channel under test: the other role's datagrams find none.
  tDTLS_channel channel(keys);
  if (client) {
    channel.initialize_as_client(0);
    channel.StepHandshake();  // the ClientHello waits in the channel; it is not looked at
  } else {
    channel.initialize_as_server(1);
  }
  tDTLS_channel* const channel0 = client ? &channel : nullptr;
  tDTLS_channel* const channel1 = client ? nullptr : &channel;
  std::vector<std::vector<uint8_t>> sent;
  const tDatagramSender send = [&sent](const uint8_t* d, size_t n) { sent.emplace_back(d, d + n); };
  std::vector<uint8_t> datagram;
  uint8_t dest[DEFAULT_BUF_SIZE];
  for (const std::string_view part : Datagrams({reinterpret_cast<const char*>(data + 1), size - 1})) {
    datagram.assign(DTLS_Prefix_Size, 0);
    BuildDTLSPrefix(datagram.data(), 1, client, 0);  // from the peer's side that talks to ours
    if (raw) datagram.clear();
    datagram.insert(datagram.end(), part.begin(), part.end());
    const int got =
        ProcessReceivedMessage(channel0, channel1, datagram.data(), datagram.size(), false, dest, sizeof(dest), send);
    Check(got <= 0 && got >= -1);  // nothing is delivered before a handshake
  }
  for (const auto& d : sent) {
    Check(d.size() > DTLS_Prefix_Size && d.size() <= DTLS_Max_Datagram);
    Check(std::memcmp(d.data(), "1NET", 4) == 0);
    Check(d[12] == (client ? 0x00 : 0x80));
  }
  return 0;
}
