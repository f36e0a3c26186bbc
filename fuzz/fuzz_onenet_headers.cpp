// The OneNet header walk on any datagram: it must end, read nothing outside
// the datagram, deliver only well-formed PGNs with the right addresses, never
// answer an SA request from the group, and, when only authenticated content
// counts, act on nothing before an ESP block has decrypted.
//
// Input: the first byte picks the case (bit 0 multicast, bit 1 only
// authenticated content, bits 2-3 what decrypting an ESP block gives, bits
// 4-7 the sender's pseudo address); the rest is the datagram.
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "n2k/n2k_msg.h"
#include "onenet/header_walk.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

class tChecker : public tOneNet_Header_Handler {
 public:
  tChecker(const tOneNet_Message& msg, uint8_t source, tOneNet_ESP_Result esp, bool only_authenticated)
      : msg_(msg), source_(source), esp_(esp), authenticated_(!only_authenticated) {}

  int calls = 0;

  uint8_t PeerSourceAddress() const override { return source_; }
  void OnPGN(const tN2kMsg& msg) override {
    Acted();
    Check(msg.PGN > 0 && msg.PGN <= 0x1FFFF);
    Check(msg.DataLen >= 1 && msg.DataLen <= tN2kMsg::MaxDataLen);
    Check(msg.Source == source_ && msg.Priority < 8);
    Check(msg.Destination == (msg_.received_multicast ? 0xFF : OneNet_Gateway_Source));
  }
  void OnKeepAliveRequest() override { Acted(); }
  void OnSARequest() override {
    Acted();
    Check(!msg_.received_multicast);
  }
  void OnSAParameters(const tOneNet_SA_Parameters& sa) override {
    Acted();
    Check(sa.has_group || !sa.has_SQN);
  }
  tOneNet_ESP_Result OnESP(tOneNet_ESP_Block& block) override {
    ++calls;
    const uint8_t* const end = msg_.buffer + msg_.len;
    Check(block.tag >= msg_.buffer && block.tag + OneNet_ESP_Tag_Size <= block.data);
    Check(block.data_len >= 0 && block.data + block.data_len == end);
    if (esp_ != tOneNet_ESP_Result::decrypted) return esp_;
    for (int i = 0; i < block.data_len; ++i) block.data[i] ^= 0x5A;
    authenticated_ = true;
    return esp_;
  }

 private:
  void Acted() {
    ++calls;
    Check(authenticated_);
  }
  const tOneNet_Message& msg_;
  const uint8_t source_;
  const tOneNet_ESP_Result esp_;
  bool authenticated_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (std::cout.setstate(std::ios::badbit), true);
  (void)quiet;
  if (size < 1 || size - 1 > max_message_size) return 0;
  const uint8_t flags = data[0];
  const bool only_authenticated = (flags & 2) != 0;
  const tOneNet_ESP_Result esp = static_cast<tOneNet_ESP_Result>(((flags >> 2) & 3) % 3);
  static tOneNet_Message msg;
  msg.Clear();
  Check(msg.Load(data + 1, static_cast<int>(size - 1)));
  msg.received_multicast = (flags & 1) != 0;
  tChecker checker(msg, static_cast<uint8_t>(flags >> 4), esp, only_authenticated);
  tOneNet_Header_Walk(msg, checker, only_authenticated).Run();
  // A header takes 4 bytes at least, and a decrypted block is 28 shorter than its header.
  Check(checker.calls <= static_cast<int>(size / 4) + 1);
  Check(msg.len >= 0 && msg.len <= max_message_size && msg.index >= 0 && msg.index <= msg.len);
  return 0;
}
