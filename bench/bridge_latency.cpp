// bridge_latency: how long single-frame messages take to cross the gateway
// from one emulated bus to the other. It joins both buses as a listener only,
// takes the kernel's receive time of every datagram (so its own scheduling
// does not count), pairs each frame on the input bus with the frame carrying
// the same PGN and data that appears on the output bus, and prints the
// percentiles of the delays. A frame of a stream that has crossed before and
// does not cross within a second counts as missed.
//   bridge_latency IN_BUS OUT_BUS SECONDS

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "n2k/can_id.h"
#include "n2k/pgn_classes.h"
#include "platform/can_emulated.h"

namespace {

// A listening endpoint of the emulated bus with kernel receive stamps.
class tListener {
 public:
  explicit tListener(const std::string& bus) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    const int buffer = Emulated_Receive_Buffer_bytes;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string dir = EmulatedBusRoot() + "/" + bus;
    std::filesystem::create_directories(dir);
    path_ = dir + "/" + std::to_string(::getpid()) + "-" + std::to_string(ntohs(address.sin_port));
    ::close(::open(path_.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  ~tListener() {
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  tListener(const tListener&) = delete;
  tListener& operator=(const tListener&) = delete;

  int Descriptor() const { return fd_; }

  // One frame and its receive time in ns, or false when none waits.
  bool Read(uint32_t& id, uint8_t& len, uint8_t* data, int64_t& stamp_ns) const {
    uint8_t datagram[64];
    iovec io{datagram, sizeof datagram};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    for (;;) {
      const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
      if (n < 0) return false;
      if (static_cast<size_t>(n) != Emulated_Frame_Size) continue;
      DecodeEmulatedFrame(datagram, id, len, data);
      stamp_ns = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          stamp_ns = int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
        }
      }
      return true;
    }
  }

 private:
  int fd_ = -1;
  std::string path_;
};

struct tKey {
  uint32_t pgn;
  uint8_t len;
  uint8_t data[8];
  bool operator==(const tKey& other) const {
    return pgn == other.pgn && len == other.len && std::memcmp(data, other.data, len) == 0;
  }
};

struct tKeyHash {
  size_t operator()(const tKey& k) const {
    uint64_t h = k.pgn * 0x9E3779B97F4A7C15ULL ^ k.len;
    for (int i = 0; i < k.len; ++i) h = (h ^ k.data[i]) * 0x100000001B3ULL;
    return static_cast<size_t>(h);
  }
};

int64_t NowNs() {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);  // the clock SO_TIMESTAMPNS uses
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

double Percentile(const std::vector<int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(sorted.size())));
  return static_cast<double>(sorted[i]) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bridge_latency IN_BUS OUT_BUS SECONDS\n");
    return 2;
  }
  const tListener in(argv[1]);
  const tListener out(argv[2]);
  const int64_t end = NowNs() + static_cast<int64_t>(std::stod(argv[3]) * 1e9);
  const n2k::tPGNLists classes;  // the built-in lists: only single frames pair up

  // Frames seen on the input bus, by content, with their time and sender; a
  // copy that never shows up on the output bus ages out after a second.
  struct tSeen {
    int64_t stamp;
    uint8_t source;
  };
  std::unordered_map<tKey, tSeen, tKeyHash> pending;
  // Streams (PGN and sender) that have crossed at least once.
  std::unordered_map<uint32_t, bool> crossed;
  uint64_t missed = 0;
  std::vector<int64_t> delays;
  int64_t last_sweep = NowNs();
  pollfd fds[2] = {{in.Descriptor(), POLLIN, 0}, {out.Descriptor(), POLLIN, 0}};
  while (NowNs() < end) {
    if (::poll(fds, 2, 100) <= 0) continue;
    uint32_t id;
    tKey key{};
    int64_t stamp;
    while (in.Read(id, key.len, key.data, stamp)) {
      const n2k::tCANIdFields f = n2k::DecodeCANId(id);
      if (key.len > 8 || f.destination != 0xFF || classes.Classify(f.pgn).fast_packet) continue;
      key.pgn = f.pgn;
      pending[key] = {stamp, f.source};
    }
    while (out.Read(id, key.len, key.data, stamp)) {
      if (key.len > 8) continue;
      key.pgn = n2k::DecodeCANId(id).pgn;
      const auto it = pending.find(key);
      if (it == pending.end()) continue;
      if (stamp >= it->second.stamp) delays.push_back(stamp - it->second.stamp);
      crossed[key.pgn << 8 | it->second.source] = true;
      pending.erase(it);
    }
    const int64_t now = NowNs();
    if (now - last_sweep > 1'000'000'000) {
      std::erase_if(pending, [&](const auto& entry) {
        if (now - entry.second.stamp <= 1'000'000'000) return false;
        if (crossed.contains(entry.first.pgn << 8 | entry.second.source)) ++missed;
        return true;
      });
      last_sweep = now;
    }
  }
  std::sort(delays.begin(), delays.end());
  std::printf("bridged frames timed  %zu, missed %llu\n", delays.size(), static_cast<unsigned long long>(missed));
  std::printf("latency ms            p50 %.3f  p90 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", Percentile(delays, 50),
              Percentile(delays, 90), Percentile(delays, 99), Percentile(delays, 99.9),
              delays.empty() ? 0.0 : static_cast<double>(delays.back()) / 1e6);
  return delays.empty() ? 1 : 0;
}
