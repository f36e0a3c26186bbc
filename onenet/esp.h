#pragma once
// Multicast protection on OneNet: AES-256-GCM blocks under a group key, the
// gateway's own group security associations (SAs) with their re-key rule, and
// the SA messages sent to peers. No sockets here: the functions take and
// return bytes, the gateway sends them.
//
// Re-key announcement: one Data_Security_SA_Parameters header of length 28
// holding the group address, the NEW SA's SPI, an SQN of 0 and the NEW key,
// multicast while the old SA is still in use. Receivers that parse the 24/28
// layouts learn the new SA before the switch; tESP_PeerSA keeps the SA it
// replaces beside it and picks the key by the SPI of each block, so the
// datagrams still sealed with the old SA open during the overlap.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/timer.h"
#include "onenet/header_walk.h"
#include "onenet/onenet_message.h"

using tIPv6Address = std::array<uint8_t, OneNet_IPv6_Address_Size>;
using tGroupKey = std::array<uint8_t, OneNet_Group_Key_Size>;

// An IPv6 address and UDP port (host order), as they enter the AAD.
struct tIPv6Endpoint {
  tIPv6Address address{};
  uint16_t port = 0;
};

// ff02::160, the OneNet multicast group.
constexpr uint8_t OneNet_Group_Address[OneNet_IPv6_Address_Size] = {0xff, 0x02, 0, 0, 0, 0, 0,    0,
                                                                    0,    0,    0, 0, 0, 0, 0x01, 0x60};

constexpr size_t ESP_IV_Size = 8;
constexpr size_t ESP_AAD_Size = 44;
// Fixed header and ESP header ahead of the ciphertext.
constexpr int ESP_Datagram_Overhead = OneNet_Fixed_Header_Size + OneNet_ESP_Header_Size;

constexpr uint32_t ReKey_SQN_Threshold = 0xFFFFF000;
constexpr int ReKey_Resend_Time_ms = 1200;

struct tESP_IV {
  std::array<uint8_t, ESP_IV_Size> bytes{};
  void set_IV(uint32_t SPI, uint32_t SQN);
};

// Source, destination, both ports, then the fixed header with the datagram's sequence number.
struct tESP_AAD {
  std::array<uint8_t, ESP_AAD_Size> bytes{};
  void set_AAD(const tIPv6Endpoint& source, const tIPv6Endpoint& destination, uint16_t sequence);
};

// AES-256-GCM with an 8-byte IV and a 16-byte tag. The two OpenSSL contexts
// are made once and re-keyed per call, so sealing and opening do not allocate.
class tAES256GCM {
 public:
  tAES256GCM();
  ~tAES256GCM();
  tAES256GCM(const tAES256GCM&) = delete;
  tAES256GCM& operator=(const tAES256GCM&) = delete;

  // Both return the output length (= input length), or -1 on failure; a
  // wrong tag is a failure. `out` holds at least in.size() bytes and may be
  // the same memory as `in`; the tag is OneNet_ESP_Tag_Size bytes.
  int Encrypt(std::span<const uint8_t> in, std::span<const uint8_t> aad, const tGroupKey& key, const tESP_IV& iv,
              uint8_t* out, uint8_t (&tag)[OneNet_ESP_Tag_Size]);
  int Decrypt(std::span<const uint8_t> in, std::span<const uint8_t> aad, const uint8_t* tag, const tGroupKey& key,
              const tESP_IV& iv, uint8_t* out);

 private:
  struct tContexts;
  std::unique_ptr<tContexts> contexts_;
};

// One group SA. Each construction advances the SPI kept in
// "<home>/gsa_sa_spi", so SPIs differ across restarts.
struct tGSA_Data_Security_SA {
  tGSA_Data_Security_SA();
  tGroupKey group_key{};
  uint32_t SPI = 0;
  uint32_t next_SQN = 0;
};

// The gateway's SA in use and, during a re-key, the one being introduced.
class tGSA_Data_Security_SA_Manager {
 public:
  // first_SQN: where the first SA starts counting (0; tests start near the threshold).
  explicit tGSA_Data_Security_SA_Manager(uint32_t first_SQN = 0);

  uint32_t get_SPI() const { return current_.SPI; }
  const tGroupKey& CurrentKey() const { return current_.group_key; }
  const tGSA_Data_Security_SA& Current() const { return current_; }
  // The next SQN of the SA in use, applying the re-key rule first: from the
  // threshold on, a new SA is made and announced; it is announced again each
  // time the 1200 ms timer runs out, and the fourth run-out switches to it.
  // Call it before get_SPI and CurrentKey for one datagram: it may switch.
  uint32_t get_SQN();

  // True once per due announcement; the caller then multicasts
  // AddNewSAAnnouncement's message after the datagram it was sealing.
  bool TakeAnnouncementDue();
  const tGSA_Data_Security_SA* NewSA() const { return new_ ? &*new_ : nullptr; }
  bool last_SQN_valid() const { return last_SQN_valid_; }
  uint32_t last_SQN() const { return last_SQN_; }
  bool ReKeyStarted() const { return new_.has_value(); }

 private:
  void SwitchToNew();

  tGSA_Data_Security_SA current_;
  std::optional<tGSA_Data_Security_SA> new_;
  bool last_SQN_valid_ = false;
  uint32_t last_SQN_ = 0;
  tTimer rekey_timer_{std::chrono::milliseconds(ReKey_Resend_Time_ms)};
  int rekey_count_ = 0;
  bool announcement_due_ = false;
};

// Made when OneNet starts (it reads the SPI file under the home directory).
extern std::optional<tGSA_Data_Security_SA_Manager> GSA_SA_Manager;

// Seals the OneNet message `message` (its extension headers) into the ESP
// datagram `out`: fixed header with `sequence`, ESP header (SPI, SQN, tag),
// ciphertext. False, with the console line, when it cannot be built.
// `message` must not lie in out's buffer.
bool SealESP(tAES256GCM& gcm, tGSA_Data_Security_SA_Manager& manager, std::span<const uint8_t> message,
             const tIPv6Endpoint& source, const tIPv6Endpoint& group, uint16_t sequence, tOneNet_Message& out);

// What the gateway knows of one peer's group SA, fed by its SA parameters.
constexpr uint32_t ESP_Replay_Window = 64;
struct tESP_PeerKey {
  uint32_t SPI = 0;
  tGroupKey key{};
  uint32_t last_SQN = 0;  // highest SQN opened under this SA
  // Bit n: last_SQN - n was opened. A block that was, or is older than the
  // window, is a replay; a late one inside the window is still taken.
  uint64_t seen = 0;
  bool Accept(uint32_t SQN);
};
struct tESP_PeerSA {
  bool valid = false;
  tIPv6Address group_address{};
  uint32_t SQN = 0;  // the SQN the peer last announced
  tESP_PeerKey current;
  std::optional<tESP_PeerKey> previous;  // the SA a re-key replaces, while blocks under it may still come

  // From a received Data_Security_SA_Parameters header: the address and key
  // come together, the SQN with length 28, else the SPI alone. Another SA
  // (SPI or key) moves the current one to `previous`; its SQN mark starts at
  // the announced SQN.
  void Store(const tOneNet_SA_Parameters& sa);
};

// Opens an ESP block from `sender` in place with the key whose SPI it names
// (the current or the replaced SA): the header walk's OnESP. The walk prints
// the failure lines; an SQN below the highest opened under that SA prints
// the SQN error line here, and is delivered unless it is a replay.
tOneNet_ESP_Result OpenESP(tAES256GCM& gcm, tESP_PeerSA& peer, tOneNet_ESP_Block& block, const tIPv6Endpoint& sender,
                           const tIPv6Endpoint& group);

// The answer to an SA request: length 24 while no SQN was handed out, else 28
// with an SQN from get_SQN. Prints "OneNet: Sending GSA SA:  " and whether
// an SQN is held. False when it does not fit in `out`.
bool AddSAResponse(tGSA_Data_Security_SA_Manager& manager, tOneNet_Message& out);
// What the SA parameters header carries for one of the gateway's SAs.
tOneNet_SA_Parameters SAParameters(const tGSA_Data_Security_SA& sa, std::optional<uint32_t> SQN);
// The re-key announcement (see the top of this file); false outside a re-key.
bool AddNewSAAnnouncement(const tGSA_Data_Security_SA_Manager& manager, tOneNet_Message& out);
