#pragma once
// The emulated CAN bus, for machines whose kernel has no CAN sockets (and for
// tests). Any program that follows this protocol can join a bus:
//   - a bus is the directory <root>/<ifname>/; `vcan*` buses are created on
//     first use, any other name (can0, can1) only exists when a person or a
//     test has created its directory;
//   - an endpoint binds a UDP socket on 127.0.0.1 (port chosen by the kernel)
//     and announces itself by an empty file "<pid>-<port>" in the bus
//     directory, removed when it closes;
//   - a frame is one 16-byte datagram laid out as Linux `struct can_frame`:
//     can_id in host byte order (bit 31 = extended frame), length byte, three
//     padding bytes, eight data bytes;
//   - a sender writes the datagram to every other endpoint of the directory,
//     never to itself; files whose process is gone or whose port refuses are
//     stale and removed by whoever notices;
//   - datagrams of another size, or not from 127.0.0.1, are ignored.
//
// Peer discovery: each endpoint caches the directory listing and re-reads it
// when it is 50 ms old, so an endpoint of another process hears every frame
// sent more than about 100 ms after it opened. Endpoints in the same process
// see each other at once (opening or closing one refreshes every cache).
//
// A frame goes to every peer in one system call, and reading takes every
// waiting datagram (up to a batch) in one.
//
// SendFrame counts a frame as sent when the kernel accepted it for at least
// one peer, or when there is no peer (a SocketCAN write also succeeds on a
// quiet bus). It fails, so the frame layer keeps and retries it, only when
// every peer's datagram was refused for lack of local buffer space; a peer
// whose own receive buffer is full simply misses the frame, as an overrun
// controller would. Sends never block.
//
// One instance may be read by one thread and written by others at the same
// time (the command threads send through the node too).

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/can_port.h"

constexpr const char* Default_VCAN_Dir = "/tmp/zel-vcan";
constexpr std::size_t Emulated_Frame_Size = 16;
constexpr int Emulated_Receive_Buffer_bytes = 1 << 20;
constexpr std::chrono::milliseconds Emulated_Peer_Refresh{50};

// ZEL_VCAN_DIR, or the default.
std::string EmulatedBusRoot();

// Whether Open(port) can succeed under root: always for `vcan*` names (the
// directory is made on first use), otherwise when the directory exists.
bool EmulatedBusAvailable(const std::string& root, const char* port);

// The 16-byte datagram of one frame, and back; len above 8 is carried as is,
// but only 8 data bytes ever exist.
void EncodeEmulatedFrame(uint32_t can_id, uint8_t len, const uint8_t* data, uint8_t* datagram);
void DecodeEmulatedFrame(const uint8_t* datagram, uint32_t& can_id, uint8_t& len, uint8_t* data);

class tEmulatedCANPort : public tCANPort {
 public:
  explicit tEmulatedCANPort(std::string root);
  ~tEmulatedCANPort() override;
  tEmulatedCANPort(const tEmulatedCANPort&) = delete;
  tEmulatedCANPort& operator=(const tEmulatedCANPort&) = delete;

  // Failures write the SocketCAN lines: "Failed CAN socket" (no UDP socket),
  // "Failed CAN ioctl <port>" (no such bus), "Failed CAN bind" (cannot bind
  // or announce), "Failed CAN flag fetch" / "Failed CAN flag set".
  bool Open(const char* port) override;
  bool GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override;
  bool SendFrame(uint32_t id, uint8_t len, const uint8_t* buf) override;
  bool SendRawFrame(uint32_t can_id, uint8_t len, const uint8_t* buf) override;
  void Close() override;
  bool IsOpen() const override { return skt_ >= 0; }
  int Descriptor() const override { return skt_; }
  bool HasBufferedFrames() const override { return received_next_ < received_count_; }

  uint16_t LocalPort() const { return local_port_; }
  // The announcement file, empty while closed.
  const std::string& EndpointPath() const { return endpoint_path_; }

 private:
  struct tPeer {
    pid_t pid;
    uint16_t port;
    sockaddr_in address;
    bool stale;  // refused; dropped after the current pass
  };

  void RefreshPeersLocked();
  void DrainErrorsLocked();
  void DropStalePeersLocked();
  void RebuildSendsLocked();
  bool Fail(const char* line);

  std::string root_;
  std::string bus_dir_;
  std::string endpoint_path_;
  int skt_ = -1;
  uint16_t local_port_ = 0;
  pid_t owner_pid_ = 0;

  // Datagrams come in batches, one system call for up to a batch.
  static constexpr int Receive_Batch = 32;
  bool FillReceived();
  std::array<std::array<uint8_t, Emulated_Frame_Size * 2>, Receive_Batch> received_{};
  std::array<sockaddr_in, Receive_Batch> received_from_{};
  int received_count_ = 0;
  int received_next_ = 0;

  std::mutex peers_mutex_;
  std::vector<tPeer> peers_;
  std::vector<mmsghdr> sends_;  // one per peer, rebuilt with the peer list
  std::chrono::steady_clock::time_point peers_read_at_{};
  uint64_t peers_generation_ = 0;
};
