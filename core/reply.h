#pragma once
// The reply to one command-port request, as its handler builds it: pairs and
// JSON documents, then the acknowledgement. The reply is built on whichever
// thread runs the command and written to the requesting connection by that
// connection's thread, so a command that runs on the service loop never
// blocks on a slow socket.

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

class tReply {
 public:
  void pair_SendSocket(std::string_view key, std::string_view value);
  // Compact ASCII; invalid UTF-8 from the bus is replaced, never thrown on.
  void SendJSON(const nlohmann::json& document);
  void Acknowledge(bool success);
  const std::string& Bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};
