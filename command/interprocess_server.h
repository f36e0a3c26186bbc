#pragma once
// The command port: a TCP server on the loopback address only (the front end
// is a local process; nobody on the boat's network may stop or reboot the
// gateway). One connection thread per client; each reply goes back on the
// connection that asked.

#include <cstdint>
#include <memory>
#include <string>

namespace Poco::Net {
class TCPServer;
}

class tInterprocessServer {
 public:
  tInterprocessServer();
  ~tInterprocessServer();
  // Binds 127.0.0.1:port and starts accepting; false (with a console line) when the port cannot be had.
  bool Start(uint16_t port);
  void Stop();
  uint16_t Port() const { return port_; }

 private:
  std::unique_ptr<Poco::Net::TCPServer> server_;
  uint16_t port_ = 0;
};
