#include "command/interprocess_client.h"

#include <algorithm>
#include <thread>

#include "platform/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct tMarker {
  size_t at;      // first "!"
  size_t length;  // 6, or 7 for an acknowledgement
  char kind;
};

// The next marker at or after `from`; nullopt when the bytes end first, which
// always means "incomplete" since every reply ends in a marker.
std::optional<tMarker> NextMarker(std::string_view bytes, size_t from) {
  constexpr std::string_view bang = "!!!!!";
  for (size_t i = bytes.find(bang, from); i != std::string_view::npos; i = bytes.find(bang, i)) {
    size_t kind_at = i + bang.size();
    while (kind_at < bytes.size() && bytes[kind_at] == '!') ++kind_at;
    if (kind_at >= bytes.size()) return std::nullopt;
    const size_t at = kind_at - bang.size();
    switch (bytes[kind_at]) {
      case '1':
      case '2':
      case 'J':
      case 'D':
        return tMarker{at, bang.size() + 1, bytes[kind_at]};
      case 'T':
      case 'F':
        if (kind_at + 1 >= bytes.size()) return std::nullopt;
        if (bytes[kind_at + 1] == '\n') return tMarker{at, bang.size() + 2, bytes[kind_at]};
        break;
      default:
        break;
    }
    i = kind_at;
  }
  return std::nullopt;
}

milliseconds Remaining(Clock::time_point deadline) {
  return std::max(milliseconds(0), std::chrono::ceil<milliseconds>(deadline - Clock::now()));
}

}  // namespace

std::optional<tInterprocessReply> ParseInterprocessReply(std::string_view bytes, size_t* consumed) {
  if (consumed) *consumed = 0;
  tInterprocessReply reply;
  size_t pos = 0;
  // Text from `pos` to the next marker, leaving `pos` on that marker.
  auto text_to_marker = [&](std::string& text) -> std::optional<tMarker> {
    const auto end = NextMarker(bytes, pos);
    if (end) {
      text.assign(bytes.substr(pos, end->at - pos));
      pos = end->at;
    }
    return end;
  };
  for (;;) {
    const auto marker = NextMarker(bytes, pos);
    if (!marker) return std::nullopt;
    pos = marker->at + marker->length;
    switch (marker->kind) {
      case 'T':
      case 'F':
        reply.ack = marker->kind == 'T';
        if (consumed) *consumed = pos;
        return reply;
      case 'J': {
        const size_t end = bytes.find('\n', pos);
        if (end == std::string_view::npos) return std::nullopt;
        reply.items.push_back({tReplyItem::tKind::Json, {}, std::string(bytes.substr(pos, end - pos))});
        pos = end + 1;
        break;
      }
      case '1': {
        tReplyItem pair{tReplyItem::tKind::Pair, {}, {}};
        const auto next = text_to_marker(pair.key);
        if (!next) return std::nullopt;
        if (next->kind == '2') {
          pos += next->length;
          if (!text_to_marker(pair.value)) return std::nullopt;
        }
        reply.items.push_back(std::move(pair));
        break;
      }
      case '2': {
        tReplyItem pair{tReplyItem::tKind::Pair, {}, {}};
        if (!text_to_marker(pair.value)) return std::nullopt;
        reply.items.push_back(std::move(pair));
        break;
      }
      default:  // 'D': no command sends it; what follows is skipped up to the next marker
        break;
    }
  }
}

bool tInterprocessClient::Connect(uint16_t port, std::chrono::milliseconds timeout) {
  // Connection attempts on the loopback settle at once; the floor only matters for a full backlog.
  constexpr milliseconds retry_interval(50), attempt_floor(100);
  Close();
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    fd_ = ConnectLoopback(port, std::max(attempt_floor, Remaining(deadline)));
    if (fd_ >= 0) return true;
    const milliseconds left = Remaining(deadline);
    if (left.count() == 0) return false;
    std::this_thread::sleep_for(std::min(retry_interval, left));
  }
}

std::optional<tInterprocessReply> tInterprocessClient::Send(std::string_view word, std::string_view parameter,
                                                            std::chrono::milliseconds timeout) {
  // Far above any status document; only a runaway peer gets here.
  constexpr size_t max_reply_size = 64 << 20;
  if (fd_ < 0 || word.size() + 1 + parameter.size() > Max_Request_Size) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  std::string request;
  request.reserve(word.size() + 1 + parameter.size());
  request.append(word).append("!").append(parameter);

  size_t sent = 0;
  while (sent < request.size()) {
    const tIoResult r = SendSome(fd_, request.data() + sent, request.size() - sent);
    if (r.status == tIoStatus::ok) {
      sent += r.bytes;
    } else if (r.status != tIoStatus::would_block || !WaitWritable(fd_, Remaining(deadline))) {
      Close();
      return std::nullopt;
    }
  }

  std::string received;
  char buffer[16384];
  while (WaitReadable(fd_, Remaining(deadline))) {
    const tIoResult r = ReceiveSome(fd_, buffer, sizeof buffer);
    if (r.status == tIoStatus::would_block) continue;
    if (r.status != tIoStatus::ok) break;
    const std::string_view chunk(buffer, r.bytes);
    received.append(chunk);
    if (received.size() > max_reply_size) break;
    // Every reply ends in a line end, so only a chunk with one can complete it.
    if (chunk.find('\n') == std::string_view::npos) continue;
    // Bytes after the reply answer nothing that was asked; they are dropped.
    if (auto reply = ParseInterprocessReply(received, nullptr)) return reply;
  }
  Close();
  return std::nullopt;
}

void tInterprocessClient::Close() {
  CloseSocket(fd_);
  fd_ = -1;
}
