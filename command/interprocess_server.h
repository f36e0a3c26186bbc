#pragma once
// The command port: a TCP server on the loopback address only (the front end
// is a local process; nobody on the boat's network may stop or reboot the
// gateway). One connection thread per client; each reply goes back on the
// connection that asked. A connection that sends nothing for the idle
// time-out is closed; when all Max_Connections places are taken, a new
// connection takes the place of the one idle longest (command_places.h).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Poco {
class ThreadPool;
namespace Net {
class TCPServer;
}
}  // namespace Poco

class tCommandPlaces;

class tInterprocessServer {
 public:
  static constexpr size_t Max_Connections = 32;

  tInterprocessServer();
  ~tInterprocessServer();
  // Binds 127.0.0.1:port and starts accepting; false (with a console line)
  // when the port cannot be had. An idle time-out of 0 never closes.
  bool Start(uint16_t port, std::chrono::seconds idle_timeout);
  void Stop();
  uint16_t Port() const { return port_; }

 private:
  // Declared first, gone last: connection threads may still use them when the server stops.
  std::unique_ptr<tCommandPlaces> places_;
  std::unique_ptr<Poco::ThreadPool> pool_;
  std::unique_ptr<Poco::Net::TCPServer> server_;
  uint16_t port_ = 0;
};
