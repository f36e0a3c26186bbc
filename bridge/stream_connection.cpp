#include "bridge/stream_connection.h"

#include <Poco/Exception.h>
#include <iostream>
#include <thread>
#include <vector>

#include "core/console.h"
#include "core/process_state.h"
#include "platform/paths.h"
#include "platform/sockets.h"

namespace {

// Bytes taken from the pipe per send attempt; a pass sends all the socket accepts.
constexpr size_t Send_Batch = 16 * TCP_Buffer_Size;
constexpr int Socket_Send_Buffer = 128 * 1024;

// Moves what the socket has into the pipe while the pipe has room; false when the peer closed.
bool ReceiveAll(int fd, tServe_N2kStream& pipe) {
  uint8_t buffer[TCP_Buffer_Size];
  for (;;) {
    const size_t room = std::min(pipe.ReadRoom(), sizeof buffer);
    if (room == 0) break;  // TCP holds the rest until the loop catches up
    const tIoResult r = ReceiveSome(fd, buffer, room);
    if (r.status == tIoStatus::closed) return false;
    if (r.status == tIoStatus::failed) throw Poco::IOException("receive failed");
    if (r.status == tIoStatus::would_block) break;
    pipe.PushReceived(buffer, r.bytes);
  }
  return true;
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
    const tIoResult r = SendSome(fd, pending.bytes.data() + pending.begin, pending.end - pending.begin);
    if (r.status == tIoStatus::failed) throw Poco::IOException("send failed");
    if (r.status != tIoStatus::ok) return;
    pending.begin += r.bytes;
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
  SetSendBuffer(fd, Socket_Send_Buffer);
  tPendingSend pending;
  try {
    while (RUN_PROGRAM) {
      // With a full input queue the socket stays readable: wait out the pass instead.
      if (pipe->ReadRoom() == 0) {
        std::this_thread::sleep_for(Stream_Pass);
      } else {
        WaitReadable(fd, Stream_Pass);
      }
      if (!ReceiveAll(fd, *pipe)) break;
      SendAll(fd, *pipe, pending);
    }
  } catch (const Poco::Exception&) {
    PrintLine("TCPStreamHandler:  pipe error");
  }
  Bridge_Hub.RemoveStreamHandler(pipe);
}
