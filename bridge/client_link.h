#pragma once
// The outgoing link to another gateway: while a peer address is set, the link
// thread connects to it (gateway-link port) and serves the connection as a
// ZQ binary stream, retrying once a second.

#include <mutex>
#include <string>
#include <thread>

class tClient_N2K {
 public:
  // Set by the command port; empty stops new attempts (an open link stays until it ends).
  void SetServerIP(const std::string& ip);
  std::string ServerIP() const;
  // A gateway link (incoming or outgoing) is up.
  bool Ready() const;

 private:
  friend void Client_N2K_Run(tClient_N2K* client);
  mutable std::mutex mutex_;
  std::string _server_ip;
  std::string _current_server_ip;
};

extern tClient_N2K Client_N2K;

void Client_N2K_Run(tClient_N2K* client);
