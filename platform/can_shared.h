#pragma once
// One CAN interface shared by several nodes of one process (the simulated
// devices of n2ksim): each node gets a port of its own, as if it had its own
// controller. A frame one node sends goes out once on the interface and
// reaches the process's other nodes at once, as on a bus; every frame read
// from the interface reaches all of them. So a bus sees one endpoint per
// process, not one per simulated device.
//
// One thread. Each member keeps at most Member_Queue_Frames unread frames; a
// member that stops reading loses the oldest, as an overrun controller would.
//
// Paced (SetMemberFrameGap), a member's frame is refused until the gap since
// its last one has passed, as a controller waits for the bus: a node then
// holds the rest of a multi-frame message in its send buffer, and the frames
// of different devices' messages interleave on the bus as on a real one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/can_port.h"

class tSharedCANInterface {
 public:
  static constexpr size_t Member_Queue_Frames = 1024;

  explicit tSharedCANInterface(std::unique_ptr<tCANPort> port);
  ~tSharedCANInterface();
  tSharedCANInterface(const tSharedCANInterface&) = delete;
  tSharedCANInterface& operator=(const tSharedCANInterface&) = delete;

  // A new member port; the interface must outlive it.
  std::unique_ptr<tCANPort> NewPort();
  int Descriptor() const { return port_->Descriptor(); }
  // 0 (the default): every frame goes out at once.
  void SetMemberFrameGap(std::chrono::microseconds gap) { frame_gap_ = gap; }

 private:
  class tMember;
  struct tFrame {
    uint32_t id;
    uint8_t len;
    uint8_t data[8];
  };

  bool Open(const char* name);
  void Pump();  // every waiting frame of the interface to every member
  void Deliver(const tFrame& frame, const tMember* except);
  bool Send(tMember& from, uint32_t can_id, uint8_t len, const uint8_t* buf);
  void Leave(tMember* member);

  std::unique_ptr<tCANPort> port_;
  std::string name_;
  std::vector<tMember*> members_;
  std::chrono::microseconds frame_gap_{0};
};
