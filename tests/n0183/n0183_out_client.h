#pragma once
// A client of the hub's NMEA 0183 stream, as a TCP client of the gateway's
// NMEA 0183 port is one: what the outbound converter distributes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge_hub.h"

namespace n0183_test {

class tN0183OutClient {
 public:
  tN0183OutClient() : client_(Bridge_Hub.AddStreamHandler(N0183_stream, nullptr)) {
    EXPECT_NE(client_, nullptr) << "every hub slot taken";
  }
  ~tN0183OutClient() {
    if (client_ != nullptr) Bridge_Hub.RemoveStreamHandler(client_);
  }
  tN0183OutClient(const tN0183OutClient&) = delete;
  tN0183OutClient& operator=(const tN0183OutClient&) = delete;

  // The lines received since the last call, without their line ends; the
  // empty line that follows every sentence is left out.
  std::vector<std::string> Lines() {
    if (client_ == nullptr) return {};
    uint8_t out[4096];
    for (size_t n; (n = client_->PopForSend(out, sizeof out)) > 0;) bytes_.append(reinterpret_cast<char*>(out), n);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes_.find("\r\n", start)) != std::string::npos; start = end + 2) {
      if (end > start) lines.push_back(bytes_.substr(start, end - start));
    }
    bytes_.erase(0, start);
    return lines;
  }

 private:
  tServe_N2kStream* client_;
  std::string bytes_;  // a line not yet whole
};

}  // namespace n0183_test
