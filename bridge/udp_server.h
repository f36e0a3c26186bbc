#pragma once
// One UDP broadcast server: every datagram goes to the broadcast address of
// each up IPv4 interface, on the server's port. Called from the service loop
// only, through the hub.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <Poco/Net/SocketAddress.h>

#include "core/timer.h"
#include "n2k/n2k_msg.h"

namespace Poco::Net {
class DatagramSocket;
}

class tServe_UDP {
 public:
  // Enabled only when enable is true and port > 0.
  tServe_UDP(bool enable, int port);
  ~tServe_UDP();
  tServe_UDP(const tServe_UDP&) = delete;
  tServe_UDP& operator=(const tServe_UDP&) = delete;

  bool enabled() const { return enabled_; }
  int port() const { return port_number; }

  void write(const uint8_t* bytes, size_t length);
  void write(std::string_view text);
  void writeframe(uint32_t id, uint8_t len, const uint8_t* data);
  void writeYDframe(uint32_t id, uint8_t len, const uint8_t* data, bool is_received);
  void writeLogMsg(const tN2kMsg& msg);
  void close();

 private:
  void RefreshBroadcastAddresses();

  bool enabled_ = false;
  int port_number = 0;
  std::unique_ptr<Poco::Net::DatagramSocket> ds;
  // Broadcast destinations, re-read at most once a second so a busy bus does
  // not list the interfaces (nor build addresses) for every datagram.
  std::vector<Poco::Net::SocketAddress> destinations_;
  tTimer refresh_timer_;
  bool listed_ = false;
};

// The four servers the hub writes to; never null once servers are set up.
extern std::unique_ptr<tServe_UDP> LOG_UDP_Server;
extern std::unique_ptr<tServe_UDP> N0183_UDP_Server;
extern std::unique_ptr<tServe_UDP> RAW_UDP_Server;
extern std::unique_ptr<tServe_UDP> YD_UDP_Server;
