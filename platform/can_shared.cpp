/*
 * Shares one real CAN port among several member ports, each with a queue of its own. A member
 * reading from an empty queue makes the interface pump every waiting frame from the real port into
 * all members' queues. A member's send writes to the real port and then copies the frame into
 * every other member's queue. NewPort and each member's destructor keep members_ in step with the
 * live members.
 */
#include "platform/can_shared.h"

#include <algorithm>
#include <cstring>

class tSharedCANInterface::tMember : public tCANPort {
 public:
  explicit tMember(tSharedCANInterface& shared) : shared_(shared) {}
  // Leaving the list keeps Deliver from touching a destroyed member, which is why the interface
  // must outlive its members.
  ~tMember() override { shared_.Leave(this); }

  // All members open the one interface, which succeeds only under the name it was first opened
  // with.
  bool Open(const char* port) override { return open_ = shared_.Open(port); }
  bool GetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) override {
    if (!open_) return false;
    // Only an empty queue triggers a pump, so queued frames are read before newer ones from the
    // port.
    if (queue_.empty()) shared_.Pump();
    if (queue_.empty()) return false;
    const tFrame& f = queue_.front();
    id = f.id;
    len = f.len;
    // Always copies 8 bytes whatever len says, so buf must hold 8.
    std::memcpy(buf, f.data, 8);
    queue_.pop_front();
    return true;
  }
  bool SendFrame(uint32_t id, uint8_t len, const uint8_t* buf) override {
    return SendRawFrame(id | CAN_Extended_Frame_Flag, len, buf);
  }
  bool SendRawFrame(uint32_t can_id, uint8_t len, const uint8_t* buf) override {
    return open_ && shared_.Send(*this, can_id, len, buf);
  }
  void Close() override {
    // A closed member gets nothing more because Queue ignores it, but it stays in members_ until
    // it is destroyed.
    open_ = false;
    queue_.clear();
  }
  bool IsOpen() const override { return open_; }
  int Descriptor() const override { return open_ ? shared_.Descriptor() : -1; }
  bool HasBufferedFrames() const override { return !queue_.empty(); }

  // Time of this member's last accepted send; Send compares it with the frame gap.
  std::chrono::steady_clock::time_point last_sent{};

  void Queue(const tFrame& frame) {
    if (!open_) return;
    // At 1024 unread frames, the next frame drops the oldest one.
    if (queue_.size() >= Member_Queue_Frames) queue_.pop_front();
    queue_.push_back(frame);
  }

 private:
  tSharedCANInterface& shared_;
  std::deque<tFrame> queue_;
  bool open_ = false;
};

tSharedCANInterface::tSharedCANInterface(std::unique_ptr<tCANPort> port) : port_(std::move(port)) {}

tSharedCANInterface::~tSharedCANInterface() = default;

std::unique_ptr<tCANPort> tSharedCANInterface::NewPort() {
  auto member = std::make_unique<tMember>(*this);
  members_.push_back(member.get());
  return member;
}

// The interface opens once, under the first name asked for.
bool tSharedCANInterface::Open(const char* name) {
  // Once the port is open, a later Open succeeds only with the same name; a null name is refused
  // rather than compared.
  if (port_->IsOpen()) return name != nullptr && name_ == name;
  if (!port_->Open(name)) return false;
  name_ = name;
  return true;
}

// Frames read from the port also reach the member whose read caused the pump.
void tSharedCANInterface::Pump() {
  tFrame frame;
  while (port_->IsOpen() && port_->GetFrame(frame.id, frame.len, frame.data)) Deliver(frame, nullptr);
}

void tSharedCANInterface::Deliver(const tFrame& frame, const tMember* except) {
  for (tMember* member : members_) {
    if (member != except) member->Queue(frame);
  }
}

bool tSharedCANInterface::Send(tMember& from, uint32_t can_id, uint8_t len, const uint8_t* buf) {
  const auto now = std::chrono::steady_clock::now();
  // With a 1000 µs gap, a send 400 µs after this member's last one is refused, and the caller must
  // retry later.
  if (frame_gap_.count() > 0 && now - from.last_sent < frame_gap_) return false;
  // Checking len before sending keeps the memcpy below within data.
  if (len > 8 || !port_->SendRawFrame(can_id, len, buf)) return false;
  from.last_sent = now;
  tFrame frame{can_id, len, {}};
  std::memcpy(frame.data, buf, len);
  // The sender is skipped, as a controller does not receive its own frame from the bus.
  Deliver(frame, &from);
  return true;
}

void tSharedCANInterface::Leave(tMember* member) { std::erase(members_, member); }
