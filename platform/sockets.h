#pragma once
// Small socket helpers: code outside platform/ reaches plain sockets through
// these (POCO serves the servers themselves). Every call is non-blocking
// unless it takes a timeout, restarts after signals, and never raises SIGPIPE.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class tIoStatus : uint8_t {
  ok,           // bytes moved (at least one)
  would_block,  // nothing to read, or no room to send, right now
  closed,       // the peer closed the connection (receive only)
  failed,       // the connection is broken
};

struct tIoResult {
  tIoStatus status;
  size_t bytes;  // moved, when ok
};

tIoResult ReceiveSome(int fd, void* buffer, size_t size);
tIoResult SendSome(int fd, const void* bytes, size_t size);

// Until fd has input (or its peer closed) / has room to send, or timeout.
bool WaitReadable(int fd, std::chrono::milliseconds timeout);
bool WaitWritable(int fd, std::chrono::milliseconds timeout);

// One TCP connection attempt to 127.0.0.1:port, given up after timeout: a
// non-blocking descriptor the caller closes, or -1.
int ConnectLoopback(uint16_t port, std::chrono::milliseconds timeout);
void CloseSocket(int fd);

// A fixed kernel send buffer instead of an autotuned one.
void SetSendBuffer(int fd, int bytes);

// The IPv4 broadcast address (network byte order) of every interface that is
// up and can broadcast; the wildcard address never.
std::vector<uint32_t> BroadcastAddresses();
