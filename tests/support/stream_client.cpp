/*
 * Connects a TCP socket to a loopback port through the platform socket helpers. Send keeps writing
 * until every byte is out. ReadSome appends whatever arrives to received_, and the header's
 * ReadUntil loops on it. Abort sets zero linger before closing, so the close sends a reset.
 */
#include "tests/support/stream_client.h"

#include <sys/socket.h>

#include "platform/sockets.h"

namespace {
constexpr std::chrono::seconds Connect_Patience{5};
constexpr std::chrono::seconds Send_Patience{10};
}  // namespace

// connected_ is fixed at construction from whether a descriptor came back.
tStreamClient::tStreamClient(uint16_t port)
    : fd_(ConnectLoopback(port, Connect_Patience)), connected_(fd_ >= 0) {}

void tStreamClient::Send(const std::string& bytes) const {
  size_t sent = 0;
  // Partial sends advance the offset. A full buffer waits up to 10 s for room, and any other error
  // or a timeout gives up silently.
  while (sent < bytes.size()) {
    const tIoResult result = SendSome(fd_, bytes.data() + sent, bytes.size() - sent);
    if (result.status == tIoStatus::ok) {
      sent += result.bytes;
    } else if (result.status != tIoStatus::would_block || !WaitWritable(fd_, Send_Patience)) {
      return;
    }
  }
}

void tStreamClient::ReadSome(std::chrono::milliseconds timeout) {
  if (!WaitReadable(fd_, timeout)) return;
  char buffer[4096];
  const tIoResult result = ReceiveSome(fd_, buffer, sizeof buffer);
  if (result.status == tIoStatus::ok) {
    received_.append(buffer, result.bytes);
  } else if (result.status != tIoStatus::would_block) {
    closed_ = true;
  }
}

void tStreamClient::Abort() {
  // Linger on with a zero timeout makes close discard unsent data and send a reset.
  const linger hard{1, 0};
  if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  Close();
}

void tStreamClient::Close() {
  CloseSocket(fd_);
  fd_ = -1;
}
