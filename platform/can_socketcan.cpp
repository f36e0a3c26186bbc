// Linux SocketCAN raw sockets: the back end on the board.

#include <fcntl.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/can_backends.h"

// GetFrame and SendRawFrame read and write whole can_frame structs, so their size is pinned here.
static_assert(sizeof(can_frame) == 16);
// Ids and flags pass between tCANPort and the kernel untranslated, which holds only while these
// constants match.
static_assert(CAN_EFF_FLAG == CAN_Extended_Frame_Flag && CAN_ERR_MASK == CAN_Id_Mask);

namespace {

// The kernel copies the name into a fixed ifreq field: longer names cannot
// resolve, and copying them would cut them to some other interface's name.
bool ResolveIndex(int skt, const char* port, int& index) {
  // A name of IFNAMSIZ-1 characters still fits with its terminator; a null name is refused.
  if (port == nullptr || std::strlen(port) >= IFNAMSIZ) return false;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, port, IFNAMSIZ - 1);
  if (::ioctl(skt, SIOCGIFINDEX, &ifr) < 0) return false;
  index = ifr.ifr_ifindex;
  return true;
}

class tSocketCANPort : public tCANPort {
 public:
  ~tSocketCANPort() override { Close(); }

  bool Open(const char* port) override {
    // Closing first keeps any earlier socket from leaking when a port is reopened.
    Close();
    skt_ = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
    if (skt_ < 0) return Fail("Failed CAN socket\n");
    int index = 0;
    if (!ResolveIndex(skt_, port, index)) {
      std::fprintf(stderr, "Failed CAN ioctl %s\n", port ? port : "");
      Close();
      return false;
    }
    sockaddr_can address{};
    address.can_family = AF_CAN;
    address.can_ifindex = index;
    // Binding to one interface index limits the socket to that interface's frames.
    if (::bind(skt_, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
      return Fail("Failed CAN bind\n");
    }
    // The existing flags are fetched so that adding O_NONBLOCK keeps them.
    const int flags = ::fcntl(skt_, F_GETFL, 0);
    if (flags < 0) return Fail("Failed CAN flag fetch\n");
    if (::fcntl(skt_, F_SETFL, flags | O_NONBLOCK) < 0) return Fail("Failed CAN flag set\n");
    return true;
  }

  bool GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override {
    if (skt_ < 0) return false;
    pollfd ready{skt_, POLLIN, 0};
    // A zero-timeout poll answers false at once when nothing is waiting.
    if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return false;
    can_frame frame{};
    // A short or failed read counts as no frame.
    if (::read(skt_, &frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) return false;
    id = frame.can_id;
    len = frame.len;
    std::memcpy(buf, frame.data, sizeof frame.data);
    return true;
  }

  bool SendFrame(uint32_t id, uint8_t len, const uint8_t* buf) override {
    return SendRawFrame(id | CAN_EFF_FLAG, len, buf);
  }

  bool SendRawFrame(uint32_t can_id, uint8_t len, const uint8_t* buf) override {
    // CAN_MAX_DLEN is the classic 8-byte limit; unused data bytes stay zero from the brace
    // initialisation.
    if (skt_ < 0 || len > CAN_MAX_DLEN) return false;
    can_frame frame{};
    frame.can_id = can_id;
    frame.len = len;
    if (len > 0) std::memcpy(frame.data, buf, len);
    // Only a complete frame counts. A full send buffer on this non-blocking socket makes write
    // fail, and the frame is then not sent.
    return ::write(skt_, &frame, sizeof frame) == static_cast<ssize_t>(sizeof frame);
  }

  void Close() override {
    if (skt_ >= 0) ::close(skt_);
    // Resetting to -1 lets Close run twice, from Fail and from the destructor.
    skt_ = -1;
  }

  bool IsOpen() const override { return skt_ >= 0; }
  int Descriptor() const override { return skt_; }

 private:
  // Prints one line, closes the socket and answers false, so Open's failure paths stay one line
  // each.
  bool Fail(const char* line) {
    std::fputs(line, stderr);
    Close();
    return false;
  }

  int skt_ = -1;
};

}  // namespace

std::unique_ptr<tCANPort> MakeSocketCANPort() { return std::make_unique<tSocketCANPort>(); }

// Probes only whether raw CAN sockets can be created; the socket is closed at once.
bool KernelHasCANSockets() {
  const int skt = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
  if (skt < 0) return false;
  ::close(skt);
  return true;
}

// Checks that the named interface resolves, without binding to it.
bool SocketCANAvailable(const char* port) {
  const int skt = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
  if (skt < 0) return false;
  int index = 0;
  const bool resolved = ResolveIndex(skt, port, index);
  ::close(skt);
  return resolved;
}
