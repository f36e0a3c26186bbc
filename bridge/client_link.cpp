/*
 * Keeps the outgoing gateway link alive: a thread loop waits about a second, reads the peer
 * address that the command port may change under the shared mutex, connects and hands the socket
 * to TCPStreamHandler as a ZQ stream until that connection ends, then starts over. Ready asks the
 * hub whether any ZQ client slot is open.
 */
#include "bridge/client_link.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <chrono>
#include <iostream>

#include "bridge/bridge_hub.h"
#include "bridge/stream_connection.h"
#include "core/console.h"
#include "core/process_state.h"
#include "core/utils.h"

tClient_N2K Client_N2K;

namespace {

// One second between attempts, in steps so that exit is not held up.
void PauseBetweenAttempts() {
  // Ten 100 ms steps, each checking RUN_PROGRAM, so exit waits at most one step.
  for (int i = 0; i < 10 && RUN_PROGRAM; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// "address" or "address:port"; the port form lets two gateways on one
// machine link to each other.
Poco::Net::SocketAddress PeerAddress(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return Poco::Net::SocketAddress(text, LinkPort());
  // A port outside 1 to 65535, e.g. "host:0", throws a Poco exception that the thread loop
  // catches, prints and retries.
  const int port = Safe_stoi(text.substr(colon + 1));
  if (port <= 0 || port > 65535) throw Poco::InvalidArgumentException("bad port");
  return Poco::Net::SocketAddress(text.substr(0, colon), static_cast<uint16_t>(port));
}

}  // namespace

void tClient_N2K::SetServerIP(const std::string& ip) {
  const std::lock_guard lock(mutex_);
  _server_ip = ip;
}

std::string tClient_N2K::ServerIP() const {
  const std::lock_guard lock(mutex_);
  return _server_ip;
}

bool tClient_N2K::Ready() const { return Bridge_Hub.ClientIsActive(ZQ_stream); }

void Client_N2K_Run(tClient_N2K* client) {
  PrintLine("N2K:  Starting Client Thread");
  while (RUN_PROGRAM) {
    PauseBetweenAttempts();
    if (!RUN_PROGRAM) break;
    const std::string ip = client->ServerIP();
    // No address set: back to the pause, so the loop polls once a second.
    if (ip.empty()) continue;
    {
      const std::lock_guard lock(client->mutex_);
      client->_current_server_ip = ip;
    }
    try {
      const Poco::Net::SocketAddress address = PeerAddress(ip);
      Poco::Net::StreamSocket socket;
      // Poco::Timespan counts microseconds, so the connect attempt gives up after 0.6 s.
      socket.connect(address, Poco::Timespan(600000));
      socket.setKeepAlive(true);
      PrintLine("N2K:  Connected as client to " + address.toString());
      // Blocks for the whole life of the connection.
      TCPStreamHandler(socket, ZQ_stream);
      PrintLine("N2K:  Client connection lost");
    } catch (const Poco::Exception&) {
      PrintLine("N2K:  Client connection exception");
    }
  }
  PrintLine("Exiting Client Thread");
}
