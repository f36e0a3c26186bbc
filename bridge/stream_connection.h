#pragma once
// One stream client's connection: the loop that moves the client's bytes
// between its socket and its hub pipe, on the connection's own thread. The
// stream servers run it for accepted clients, the gateway link for its
// outgoing connection.

#include <chrono>

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include "bridge/bridge_hub.h"

constexpr int Client_Port = 2046;
constexpr int TCP_Buffer_Size = 4096;
constexpr auto Stream_Pass = std::chrono::milliseconds(50);

// The gateway-link port (ZEL_LINK_PORT overrides it; 0: any free port).
uint16_t LinkPort();

// Serves one connection until the peer closes, the socket fails, no hub slot
// is free, or the program stops. What the client sends reaches the hub as
// soon as it arrives; what the hub queued for it goes out at least every
// Stream_Pass.
void TCPStreamHandler(Poco::Net::StreamSocket& socket, tStreamtype type);

class tServe_N2K : public Poco::Net::TCPServerConnection {
 public:
  tServe_N2K(const Poco::Net::StreamSocket& socket, tStreamtype type)
      : TCPServerConnection(socket), Streamtype(type) {}
  void run() override { TCPStreamHandler(socket(), Streamtype); }

 private:
  tStreamtype Streamtype;
};

template <class S>
class N2kTCPServerConnectionFactoryImpl : public Poco::Net::TCPServerConnectionFactory {
 public:
  explicit N2kTCPServerConnectionFactoryImpl(tStreamtype type) : Streamtype(type) {}
  // The server owns what it is given.
  Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override {
    return new S(socket, Streamtype);
  }

 private:
  tStreamtype Streamtype;
};
