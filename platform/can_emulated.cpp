#include "platform/can_emulated.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <net/if.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/paths.h"

namespace {

// Bumped whenever an endpoint of this process opens or closes, so the other
// endpoints of the process re-read the directory before their next send.
std::atomic<uint64_t> endpoint_generation{1};

bool IsVcanName(std::string_view name) { return name.starts_with("vcan"); }

// The name becomes one path component, and must fit an interface name.
bool IsBusName(const char* port) {
  if (port == nullptr) return false;
  const std::string_view name(port);
  return !name.empty() && name.size() < IFNAMSIZ && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos;
}

bool ParseUnsigned(std::string_view text, unsigned long& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// "<pid>-<port>"; anything else in the directory is not ours to judge.
bool ParseEndpointName(std::string_view name, pid_t& pid, uint16_t& port) {
  const auto dash = name.find('-');
  if (dash == std::string_view::npos) return false;
  unsigned long pid_value = 0;
  unsigned long port_value = 0;
  if (!ParseUnsigned(name.substr(0, dash), pid_value) || !ParseUnsigned(name.substr(dash + 1), port_value)) {
    return false;
  }
  if (pid_value == 0 || pid_value > 0x7FFFFFFFUL || port_value == 0 || port_value > 65535) return false;
  pid = static_cast<pid_t>(pid_value);
  port = static_cast<uint16_t>(port_value);
  return true;
}

std::string EndpointName(pid_t pid, uint16_t port) { return std::to_string(pid) + "-" + std::to_string(port); }

bool ProcessGone(pid_t pid) { return ::kill(pid, 0) < 0 && errno == ESRCH; }

}  // namespace

std::string EmulatedBusRoot() { return EnvPath("ZEL_VCAN_DIR", Default_VCAN_Dir); }

bool EmulatedBusAvailable(const std::string& root, const char* port) {
  if (!IsBusName(port)) return false;
  if (IsVcanName(port)) return true;
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(root) / port, error);
}

void EncodeEmulatedFrame(uint32_t can_id, uint8_t len, const uint8_t* data, uint8_t* datagram) {
  std::memset(datagram, 0, Emulated_Frame_Size);
  std::memcpy(datagram, &can_id, sizeof can_id);
  datagram[4] = len;
  const uint8_t copied = std::min<uint8_t>(len, 8);
  if (copied > 0) std::memcpy(datagram + 8, data, copied);
}

void DecodeEmulatedFrame(const uint8_t* datagram, uint32_t& can_id, uint8_t& len, uint8_t* data) {
  std::memcpy(&can_id, datagram, sizeof can_id);
  len = datagram[4];
  std::memcpy(data, datagram + 8, 8);
}

tEmulatedCANPort::tEmulatedCANPort(std::string root) : root_(std::move(root)) { peers_.reserve(16); }

tEmulatedCANPort::~tEmulatedCANPort() { Close(); }

bool tEmulatedCANPort::Fail(const char* line) {
  std::fputs(line, stderr);
  Close();
  return false;
}

bool tEmulatedCANPort::Open(const char* port) {
  Close();
  std::error_code error;
  if (IsBusName(port)) {
    bus_dir_ = (std::filesystem::path(root_) / port).string();
    if (IsVcanName(port)) std::filesystem::create_directories(bus_dir_, error);
  }
  if (!IsBusName(port) || !std::filesystem::is_directory(bus_dir_, error)) {
    std::fprintf(stderr, "Failed CAN ioctl %s\n", port ? port : "");
    return false;
  }

  skt_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (skt_ < 0) return Fail("Failed CAN socket\n");
  // FORCE passes the rmem_max cap when privileged; the plain request is the
  // best an ordinary user gets.
  const int receive_buffer = Emulated_Receive_Buffer_bytes;
  if (::setsockopt(skt_, SOL_SOCKET, SO_RCVBUFFORCE, &receive_buffer, sizeof receive_buffer) < 0) {
    ::setsockopt(skt_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  // Without it an unconnected UDP socket never learns that a peer's port
  // refuses, and stale endpoints would be written to for ever.
  const int on = 1;
  ::setsockopt(skt_, SOL_IP, IP_RECVERR, &on, sizeof on);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(skt_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      ::getsockname(skt_, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
    return Fail("Failed CAN bind\n");
  }
  local_port_ = ntohs(address.sin_port);

  const int flags = ::fcntl(skt_, F_GETFL, 0);
  if (flags < 0) return Fail("Failed CAN flag fetch\n");
  if (::fcntl(skt_, F_SETFL, flags | O_NONBLOCK) < 0) return Fail("Failed CAN flag set\n");

  owner_pid_ = ::getpid();
  endpoint_path_ = bus_dir_ + "/" + EndpointName(owner_pid_, local_port_);
  const int file = ::open(endpoint_path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (file < 0) {
    endpoint_path_.clear();
    return Fail("Failed CAN bind\n");
  }
  ::close(file);
  endpoint_generation.fetch_add(1);

  std::lock_guard lock(peers_mutex_);
  RefreshPeersLocked();
  return true;
}

void tEmulatedCANPort::Close() {
  if (skt_ < 0) return;
  // A forked child holds a copy of the socket but not the announcement.
  if (!endpoint_path_.empty() && ::getpid() == owner_pid_) ::unlink(endpoint_path_.c_str());
  ::close(skt_);
  skt_ = -1;
  local_port_ = 0;
  endpoint_path_.clear();
  endpoint_generation.fetch_add(1);
  std::lock_guard lock(peers_mutex_);
  peers_.clear();
  sends_.clear();
  received_next_ = received_count_ = 0;
}

void tEmulatedCANPort::RefreshPeersLocked() {
  peers_.clear();
  peers_generation_ = endpoint_generation.load();
  peers_read_at_ = std::chrono::steady_clock::now();
  DIR* dir = ::opendir(bus_dir_.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t pid = 0;
    uint16_t port = 0;
    if (!ParseEndpointName(entry->d_name, pid, port)) continue;
    if (port == local_port_) {
      // Our port under another pid can only be a leftover; writing to it
      // would echo our own frames.
      if (pid != owner_pid_) ::unlinkat(::dirfd(dir), entry->d_name, 0);
      continue;
    }
    if (ProcessGone(pid)) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
      continue;
    }
    const bool known =
        std::any_of(peers_.begin(), peers_.end(), [port](const tPeer& peer) { return peer.port == port; });
    if (known) continue;
    tPeer peer{pid, port, {}, false};
    peer.address.sin_family = AF_INET;
    peer.address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.address.sin_port = htons(port);
    peers_.push_back(peer);
  }
  ::closedir(dir);
  RebuildSendsLocked();
}

void tEmulatedCANPort::DropStalePeersLocked() {
  if (std::erase_if(peers_, [](const tPeer& peer) { return peer.stale; }) > 0) RebuildSendsLocked();
}

// One message per peer, pointing at the peer's address.
void tEmulatedCANPort::RebuildSendsLocked() {
  sends_.assign(peers_.size(), mmsghdr{});
  for (size_t i = 0; i < peers_.size(); ++i) {
    sends_[i].msg_hdr.msg_name = &peers_[i].address;
    sends_[i].msg_hdr.msg_namelen = sizeof peers_[i].address;
    sends_[i].msg_hdr.msg_iovlen = 1;
  }
}

// Each refused datagram leaves one entry naming the port it was sent to.
void tEmulatedCANPort::DrainErrorsLocked() {
  for (;;) {
    uint8_t payload[Emulated_Frame_Size * 2];
    alignas(cmsghdr) uint8_t control[256];
    sockaddr_in destination{};
    iovec io{payload, sizeof payload};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(skt_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_IP || header->cmsg_type != IP_RECVERR) continue;
      sock_extended_err report;
      std::memcpy(&report, CMSG_DATA(header), sizeof report);
      if (report.ee_errno != ECONNREFUSED) continue;
      const uint16_t port = ntohs(destination.sin_port);
      for (tPeer& peer : peers_) {
        if (peer.port != port || peer.stale) continue;
        peer.stale = true;
        ::unlink((bus_dir_ + "/" + EndpointName(peer.pid, peer.port)).c_str());
      }
    }
  }
}

// Takes what waits (up to a batch) in one call; false when nothing did.
// Bounded, so a flood of foreign datagrams cannot hold the caller here.
bool tEmulatedCANPort::FillReceived() {
  received_next_ = received_count_ = 0;
  std::array<mmsghdr, Receive_Batch> headers{};
  std::array<iovec, Receive_Batch> buffers{};
  for (int i = 0; i < Receive_Batch; ++i) {
    buffers[i] = {received_[i].data(), received_[i].size()};
    headers[i].msg_hdr.msg_iov = &buffers[i];
    headers[i].msg_hdr.msg_iovlen = 1;
    headers[i].msg_hdr.msg_name = &received_from_[i];
    headers[i].msg_hdr.msg_namelen = sizeof received_from_[i];
  }
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int got = ::recvmmsg(skt_, headers.data(), Receive_Batch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != ECONNREFUSED) return false;
      std::lock_guard lock(peers_mutex_);
      DrainErrorsLocked();
      DropStalePeersLocked();
      continue;
    }
    for (int i = 0; i < got; ++i) {
      const sockaddr_in& source = received_from_[i];
      if (headers[i].msg_len != Emulated_Frame_Size || source.sin_family != AF_INET ||
          source.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        continue;
      }
      // Kept in arrival order at the front of the batch.
      if (i != received_count_) received_[received_count_] = received_[i];
      ++received_count_;
    }
    if (received_count_ > 0) return true;
    if (got < Receive_Batch) return false;
  }
  return false;
}

bool tEmulatedCANPort::GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) {
  if (skt_ < 0) return false;
  if (received_next_ == received_count_ && !FillReceived()) return false;
  DecodeEmulatedFrame(received_[received_next_++].data(), id, len, buf);
  return true;
}

bool tEmulatedCANPort::SendFrame(uint32_t id, uint8_t len, const uint8_t* buf) {
  return SendRawFrame(id | CAN_Extended_Frame_Flag, len, buf);
}

bool tEmulatedCANPort::SendRawFrame(uint32_t can_id, uint8_t len, const uint8_t* buf) {
  if (skt_ < 0 || len > 8) return false;
  uint8_t datagram[Emulated_Frame_Size];
  EncodeEmulatedFrame(can_id, len, buf, datagram);

  std::lock_guard lock(peers_mutex_);
  if (peers_generation_ != endpoint_generation.load() ||
      std::chrono::steady_clock::now() - peers_read_at_ >= Emulated_Peer_Refresh) {
    RefreshPeersLocked();
  }
  iovec io{datagram, sizeof datagram};
  for (mmsghdr& message : sends_) message.msg_hdr.msg_iov = &io;
  bool accepted = false;
  bool failed = false;
  const size_t count = peers_.size();
  size_t next = 0;
  int refusals = 0;  // of the datagram to peers_[next]
  while (next < count) {
    if (peers_[next].stale) {
      ++next;
      continue;
    }
    const int sent =
        ::sendmmsg(skt_, &sends_[next], static_cast<unsigned>(count - next), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      // Stopped short: the error that stopped it is not reported (a refusal
      // of an earlier datagram, often), but the error queue has it.
      if (static_cast<size_t>(sent) < count - next) DrainErrorsLocked();
      next += static_cast<size_t>(sent);
      accepted = true;
      refusals = 0;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == ECONNREFUSED && ++refusals < 3) {
      // A refusal reported now belongs to an earlier datagram: note who
      // refused, then write this one again.
      DrainErrorsLocked();
    } else {
      failed = failed || !peers_[next].stale;  // no room for it now
      ++next;
      refusals = 0;
    }
  }
  DropStalePeersLocked();
  return accepted || !failed;
}
