#include "bridge/stream_servers.h"

#include <poll.h>
#include <sys/socket.h>

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/ThreadPool.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/client_link.h"
#include "bridge/udp_server.h"
#include "core/console.h"
#include "core/config.h"
#include "platform/paths.h"
#include "core/process_state.h"

namespace {

constexpr auto Stream_Pass = std::chrono::milliseconds(50);
// Bytes taken from the pipe per send attempt; a pass sends all the socket accepts.
constexpr size_t Send_Batch = 16 * TCP_Buffer_Size;
constexpr int Socket_Send_Buffer = 128 * 1024;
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
    socket.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), static_cast<uint16_t>(port)), true);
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

// Moves what the socket has into the pipe while the pipe has room; false when the peer closed.
bool ReceiveAll(int fd, tServe_N2kStream& pipe) {
  uint8_t buffer[TCP_Buffer_Size];
  for (;;) {
    const size_t room = std::min(pipe.ReadRoom(), sizeof buffer);
    if (room == 0) return true;  // TCP holds the rest until the loop catches up
    const ssize_t n = ::recv(fd, buffer, room, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
      throw Poco::IOException("receive failed");
    }
    pipe.PushReceived(buffer, static_cast<size_t>(n));
  }
}

// Bytes taken from the pipe but not yet accepted by the socket.
struct tPendingSend {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(Send_Batch);
  size_t begin = 0;
  size_t end = 0;
};

void SendAll(int fd, tServe_N2kStream& pipe, tPendingSend& pending) {
  for (;;) {
    if (pending.begin == pending.end) {
      pending.begin = 0;
      pending.end = pipe.PopForSend(pending.bytes.data(), pending.bytes.size());
      if (pending.end == 0) return;
    }
    const ssize_t n = ::send(fd, pending.bytes.data() + pending.begin, pending.end - pending.begin,
                             MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      throw Poco::IOException("send failed");
    }
    pending.begin += static_cast<size_t>(n);
  }
}

}  // namespace

uint16_t LinkPort() { return EnvPort("ZEL_LINK_PORT", Client_Port); }

void TCPStreamHandler(Poco::Net::StreamSocket& socket, tStreamtype type) {
  PrintLine("Adding TCPStreamHandler");
  tServe_N2kStream* const pipe = Bridge_Hub.AddStreamHandler(type, &socket);
  if (pipe == nullptr) {
    std::cerr << "Serve_N2K: Unable to add server stream" << std::endl;
    return;
  }
  const int fd = socket.impl()->sockfd();
  // A fixed kernel send buffer: the hub's bounded queue, not an autotuned
  // socket of several megabytes, decides how far a slow client may lag.
  const int send_buffer = Socket_Send_Buffer;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  tPendingSend pending;
  try {
    while (RUN_PROGRAM) {
      std::this_thread::sleep_for(Stream_Pass);
      if (!ReceiveAll(fd, *pipe)) break;
      SendAll(fd, *pipe, pending);
    }
  } catch (const Poco::Exception&) {
    PrintLine("TCPStreamHandler:  pipe error");
  }
  Bridge_Hub.RemoveStreamHandler(pipe);
}

void StartNetworkServers(bool server_functions_enabled) {
  Servers.pool = std::make_unique<Poco::ThreadPool>(2, Stream_Threads);
  // Not even created while serving is off: a created server already listens,
  // and the kernel would accept connections for it.
  if (server_functions_enabled) {
    for (size_t i = 0; i < Stream_Servers.size(); ++i) Servers.tcp[i] = CreateServer(Stream_Servers[i]);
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
