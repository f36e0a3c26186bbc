#include "bridge/stream_servers.h"

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/ThreadPool.h>
#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "bridge/client_link.h"
#include "bridge/stream_connection.h"
#include "bridge/udp_server.h"
#include "core/config.h"
#include "core/console.h"

namespace {

// Sixteen long-lived clients plus room for refusals and the command side.
constexpr int Stream_Threads = 40;

struct tStreamServerEntry {
  const char* port_key;  // nullptr: the gateway-link port
  int default_port;
  tStreamtype type;
};

// Creation order; start order differs (below).
constexpr std::array<tStreamServerEntry, 5> Stream_Servers = {{
    {nullptr, Client_Port, ZQ_stream},
    {"ZEL/servers/LOG_TCP", Default_Serve_Log_Port, msglog_stream},
    {"ZEL/servers/N0183_TCP", Default_Serve_N0183_Port, N0183_stream},
    {"ZEL/servers/RAW_TCP", Default_Serve_RAW_Port, raw_can_stream},
    {"ZEL/servers/ASCIIRAW_TCP", Default_Serve_YD_Port, YD_stream},
}};
constexpr std::array<int, 5> Start_Order = {0, 1, 3, 2, 4};

struct tUDPServerEntry {
  const char* port_key;
  int default_port;
  std::unique_ptr<tServe_UDP>* server;
};

const std::array<tUDPServerEntry, 4> UDP_Servers = {{
    {"ZEL/servers/LOG_UDP", Default_Serve_Log_Port, &LOG_UDP_Server},
    {"ZEL/servers/N0183_UDP", Default_Serve_N0183_Port, &N0183_UDP_Server},
    {"ZEL/servers/RAW_UDP", Default_Serve_RAW_Port, &RAW_UDP_Server},
    {"ZEL/servers/ASCIIRAW_UDP", Default_Serve_YD_Port, &YD_UDP_Server},
}};

struct tRunningServers {
  std::unique_ptr<Poco::ThreadPool> pool;
  std::array<std::unique_ptr<Poco::Net::TCPServer>, 5> tcp;
  bool started = false;
  std::thread link;
};
tRunningServers Servers;

std::unique_ptr<Poco::Net::TCPServer> CreateServer(const tStreamServerEntry& entry) {
  const int port = entry.port_key ? configuration.GetInt(entry.port_key, entry.default_port) : LinkPort();
  try {
    Poco::Net::ServerSocket socket;
    // Reusable after a restart, but never shared (no SO_REUSEPORT): a second
    // gateway on the port would otherwise take half of the clients.
    socket.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), static_cast<uint16_t>(port)), true, false);
    socket.listen();
    Poco::Net::TCPServerParams::Ptr params(new Poco::Net::TCPServerParams);
    params->setMaxThreads(Stream_Threads);
    Poco::Net::TCPServerConnectionFactory::Ptr factory(new N2kTCPServerConnectionFactoryImpl<tServe_N2K>(entry.type));
    return std::make_unique<Poco::Net::TCPServer>(factory, *Servers.pool, socket, params);
  } catch (const Poco::Exception& e) {
    PrintLine("N2K:  Unable to open stream server port " + std::to_string(port) + ": " + e.displayText());
    return nullptr;
  }
}

}  // namespace

void StartNetworkServers(bool server_functions_enabled) {
  Servers.pool = std::make_unique<Poco::ThreadPool>(2, Stream_Threads);
  // Not even created while serving is off: a created server already listens,
  // and the kernel would accept connections for it.
  if (server_functions_enabled) {
    std::string ports;
    for (size_t i = 0; i < Stream_Servers.size(); ++i) {
      Servers.tcp[i] = CreateServer(Stream_Servers[i]);
      const int port = Servers.tcp[i] ? Servers.tcp[i]->port() : 0;
      ports += (ports.empty() ? "" : " / ") + std::to_string(port);
    }
    // The ports as bound: a configured 0 gets whatever the kernel gave.
    PrintLine("N2K:  TCP Server ports = " + ports);
    for (const int i : Start_Order) {
      if (Servers.tcp[i]) Servers.tcp[i]->start();
    }
    Servers.started = true;
  }
  std::string ports;
  for (const tUDPServerEntry& entry : UDP_Servers) {
    const std::string enabled_key = std::string(entry.port_key) + "_enabled";
    const int port = configuration.CheckValue(enabled_key.c_str(), "True")
                         ? configuration.GetInt(entry.port_key, entry.default_port)
                         : 0;
    *entry.server = std::make_unique<tServe_UDP>(server_functions_enabled, port);
    ports += (ports.empty() ? "" : " / ") + std::to_string((*entry.server)->port());
  }
  PrintLine("N2K:  UDP Server ports = " + ports);
  Servers.link = std::thread(Client_N2K_Run, &Client_N2K);
}

void StopNetworkServers() {
  if (Servers.started) {
    for (auto& server : Servers.tcp) {
      if (server) server->stop();
    }
  }
  for (const tUDPServerEntry& entry : UDP_Servers) {
    if (*entry.server) (*entry.server)->close();
  }
  if (Servers.link.joinable()) Servers.link.join();
  // Connection threads end within one pass once the program stops running.
  if (Servers.pool) Servers.pool->joinAll();
  for (auto& server : Servers.tcp) server.reset();
}
