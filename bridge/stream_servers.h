#pragma once
// The TCP stream servers, one per stream type, and the connection loop that
// moves each client's bytes between its socket and its hub pipe.

#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>

#include "bridge/bridge_hub.h"

constexpr int Client_Port = 2046;
constexpr int Default_Serve_Log_Port = 10130;
constexpr int Default_Serve_N0183_Port = 10110;
constexpr int Default_Serve_RAW_Port = 10120;
constexpr int Default_Serve_YD_Port = 10121;
constexpr int Default_Serve_Pelagon_Port = 7606;  // reserved: no Pelagon server is opened
constexpr int TCP_Buffer_Size = 4096;

// The gateway-link port (ZEL_LINK_PORT overrides it).
uint16_t LinkPort();

// Serves one connection until the peer closes, the socket fails, no hub slot
// is free, or the program stops.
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

// Creates the five stream servers and the four UDP servers from the
// configuration and starts what is enabled, with the start-up console lines;
// then starts the gateway-link thread.
void StartNetworkServers(bool server_functions_enabled);
// Stops the stream servers, closes the UDP servers and joins the link thread.
void StopNetworkServers();
