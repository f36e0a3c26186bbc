#pragma once
// The command port's request handling: framing of one request, the reply
// markers, and the dispatcher with its command table.
//
// A reply is built in a tReply on whichever thread runs the command and is
// written to the requesting connection by that connection's thread, so a
// command that runs on the service loop never blocks on a slow socket.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

constexpr std::string_view interprocess_ACK = "!!!!!T\n";
constexpr std::string_view interprocess_NACK = "!!!!!F\n";
constexpr std::string_view interprocess_PAIR1 = "!!!!!1";
constexpr std::string_view interprocess_PAIR2 = "!!!!!2";
constexpr std::string_view interprocess_JSON = "!!!!!J";
constexpr std::string_view interprocess_DICT = "!!!!!D";
constexpr std::string_view interprocess_END = "\n";

constexpr size_t Webcomm_Buffer_Size = 4096;
constexpr uint16_t Interprocess_Port = 2047;

// ZEL_INTERPROCESS_PORT or Interprocess_Port; 0 lets the kernel choose.
uint16_t CommandPort();

class tReply {
 public:
  void pair_SendSocket(std::string_view key, std::string_view value);
  void SendJSON(const nlohmann::json& document);
  void Acknowledge(bool success);
  const std::string& Bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};

// Command words are compared by this hash (and then exactly).
constexpr uint64_t constant_hash(std::string_view text) {
  uint64_t hash = 0;
  for (size_t i = text.size(); i-- > 0;) {
    hash = (hash << 7) - (hash >> 3) - static_cast<uint8_t>(text[i]) - 2;
  }
  return hash;
}

struct tInterprocessRequest {
  std::string_view command;
  std::string_view parameter;
};

// Splits one received request at its first "!"; the parameter ends at the
// first zero byte. Without "!" both parts are empty.
tInterprocessRequest ParseInterprocessRequest(std::string_view received);

// Runs one request and appends its whole reply, acknowledgement included.
void Handle_Interprocess_Command(std::string_view command, std::string_view parameter, tReply& reply);
