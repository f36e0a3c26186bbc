#pragma once
// The front end's side of the command port: reading replies and sending
// requests. Used by zelctl and by the tests that drive a running gateway.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct tReplyItem {
  enum class tKind { Pair, Json } kind;
  std::string key;    // empty for Json
  std::string value;  // Json: the document text as received
};

struct tInterprocessReply {
  std::vector<tReplyItem> items;
  bool ack = false;  // "!!!!!T\n" true, "!!!!!F\n" false
};

// Parses the reply at the front of `bytes`; nullopt while it is incomplete.
// On success *consumed (if given) is the length of the reply, acknowledgement
// included; the bytes after it belong to whatever comes next.
//
// A marker is five "!" and one of 1, 2, J, D, or T/F with the line end.
// Unexpected input is read, not rejected:
// - in a longer run of "!" the marker is the last five, so text may end in "!";
// - "!!!!!" followed by anything else is ordinary text;
// - bytes outside any pair or document (and after "!!!!!D") are skipped;
// - a key without "!!!!!2" gets an empty value, a value without a key an empty key;
// - a document runs to the first line end, whatever it contains.
std::optional<tInterprocessReply> ParseInterprocessReply(std::string_view bytes, size_t* consumed);

// One connection to the command port on 127.0.0.1. Not thread-safe; requests
// go one at a time, each waiting for its reply, as the gateway expects.
class tInterprocessClient {
 public:
  static constexpr size_t Max_Request_Size = 4095;  // the gateway receives at most this in one piece

  tInterprocessClient() = default;
  ~tInterprocessClient() { Close(); }
  tInterprocessClient(const tInterprocessClient&) = delete;
  tInterprocessClient& operator=(const tInterprocessClient&) = delete;

  // Connects, retrying while nothing listens yet; at least one attempt is
  // made, so a zero timeout means "try once". Closes any earlier connection.
  bool Connect(uint16_t port, std::chrono::milliseconds timeout);
  bool Connected() const { return fd_ >= 0; }

  // Sends word "!" parameter in one write and waits for the whole reply.
  // nullopt when not connected, when the request is longer than
  // Max_Request_Size (nothing is sent, the connection stays), or on timeout or
  // a lost connection. Timeout and loss close the connection: a late reply
  // would otherwise be read as the answer to the next request.
  std::optional<tInterprocessReply> Send(std::string_view word, std::string_view parameter,
                                         std::chrono::milliseconds timeout);

  void Close();

 private:
  int fd_ = -1;
};
