/*
 * Two fixed-capacity byte rings behind one mutex connect a client's connection thread to the
 * service loop. The thread fills Read_Q through PushReceived and drains Write_Q through
 * PopForSend; the loop takes input through read(), which works from a staged batch, and queues
 * output through write() as length-prefixed records. Reserve must run before any bytes pass,
 * because the ring positions are taken modulo the allocated capacity. When write() has to drop old
 * records it starts an overflow episode, which raises one notice and ends once PopForSend has
 * drained the queue below half.
 */
#include "bridge/stream_pipe.h"

#include <algorithm>
#include <cstring>

void tServe_N2kStream::tRing::Allocate(size_t capacity) {
  data_.assign(capacity, 0);
  Clear();
}

void tServe_N2kStream::tRing::Free() {
  std::vector<uint8_t>().swap(data_);
  Clear();
}

// n must not exceed Room(); the copy wraps in at most two pieces: with capacity 8, head 6 and size
// 1, the tail is 7, so 3 bytes go 1 to index 7 and 2 to indexes 0 and 1.
void tServe_N2kStream::tRing::Put(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  const size_t cap = data_.size();
  size_t tail = (head_ + size_) % cap;
  const size_t first = std::min(n, cap - tail);
  std::memcpy(&data_[tail], bytes, first);
  std::memcpy(&data_[0], bytes + first, n - first);
  size_ += n;
}

// n must not exceed Size(); the read wraps the same way as Put, then Skip advances head_.
void tServe_N2kStream::tRing::Get(uint8_t* out, size_t n) {
  if (n == 0) return;
  const size_t cap = data_.size();
  const size_t first = std::min(n, cap - head_);
  std::memcpy(out, &data_[head_], first);
  std::memcpy(out + first, &data_[0], n - first);
  Skip(n);
}

void tServe_N2kStream::tRing::Skip(size_t n) {
  if (n == 0) return;
  head_ = (head_ + n) % data_.size();
  size_ -= n;
}

void tServe_N2kStream::Reserve() {
  const std::lock_guard lock(mutex_);
  Read_Q.Allocate(Read_Q_Limit);
  Write_Q.Allocate(Write_Q_Limit);
  overflowing_ = overflow_noticed_ = false;
  notice_due_ = false;
  staged_pos_ = staged_len_ = 0;
}

void tServe_N2kStream::Release() {
  const std::lock_guard lock(mutex_);
  Read_Q.Free();
  Write_Q.Free();
  staged_pos_ = staged_len_ = 0;
}

// Only the loop touches staged_, so the lock is taken just to refill up to 4096 bytes at once; -1
// means nothing is waiting.
int tServe_N2kStream::read() {
  if (staged_pos_ == staged_len_) {
    const std::lock_guard lock(mutex_);
    staged_len_ = std::min(Read_Q.Size(), staged_.size());
    staged_pos_ = 0;
    if (staged_len_ == 0) return -1;
    Read_Q.Get(staged_.data(), staged_len_);
  }
  return staged_[staged_pos_++];
}

size_t tServe_N2kStream::FrontRecordLength() const {
  return (static_cast<size_t>(Write_Q.Peek(0)) << 8) | Write_Q.Peek(1);
}

size_t tServe_N2kStream::write(const uint8_t* bytes, size_t n) {
  const std::lock_guard lock(mutex_);
  const size_t need = n + 2;
  // The 2-byte prefix limits records to 0xFFFF bytes, and a record larger than the whole ring
  // could never fit; both return 0 and change nothing.
  if (n == 0 || n > 0xFFFF || need > Write_Q.Room() + Write_Q.Size()) return 0;
  // Whole oldest records go, so the queue always starts at a prefix: for n = 100, need = 102, and
  // records are dropped until 102 bytes are free.
  while (Write_Q.Room() < need) {
    Write_Q.Skip(FrontRecordLength() + 2);
    dropped_records_.fetch_add(1, std::memory_order_relaxed);
    if (!overflowing_) notice_due_ = true;
    overflowing_ = true;
  }
  const uint8_t prefix[2] = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  Write_Q.Put(prefix, 2);
  Write_Q.Put(bytes, n);
  return n;
}

bool tServe_N2kStream::TakeOverflowNotice() {
  if (!notice_due_.load(std::memory_order_relaxed)) return false;
  const std::lock_guard lock(mutex_);
  notice_due_ = false;
  // After the first true, overflow_noticed_ blocks further notices until PopForSend ends the
  // episode.
  if (!overflowing_ || overflow_noticed_) return false;
  overflow_noticed_ = true;
  return true;
}

void tServe_N2kStream::clear() {
  const std::lock_guard lock(mutex_);
  Read_Q.Clear();
  Write_Q.Clear();
  staged_pos_ = staged_len_ = 0;
}

bool tServe_N2kStream::DiscardInput() {
  const std::lock_guard lock(mutex_);
  const bool any = Read_Q.Size() > 0 || staged_pos_ < staged_len_;
  Read_Q.Clear();
  staged_pos_ = staged_len_ = 0;
  return any;
}

bool tServe_N2kStream::HasInput() const {
  const std::lock_guard lock(mutex_);
  return staged_pos_ < staged_len_ || Read_Q.Size() > 0;
}

size_t tServe_N2kStream::ReadRoom() const {
  const std::lock_guard lock(mutex_);
  return Read_Q.Room();
}

void tServe_N2kStream::PushReceived(const uint8_t* bytes, size_t n) {
  {
    const std::lock_guard lock(mutex_);
    // Bytes beyond the free room are discarded; ReceiveAll asks the socket only for ReadRoom
    // bytes.
    Read_Q.Put(bytes, std::min(n, Read_Q.Room()));
  }
  if (input_wakeup_ && n > 0) input_wakeup_->Notify();
}

size_t tServe_N2kStream::PopForSend(uint8_t* out, size_t cap) {
  const std::lock_guard lock(mutex_);
  size_t copied = 0;
  while (Write_Q.Size() > 0) {
    const size_t len = FrontRecordLength();
    // Records are never split; one that does not fit waits for the next call.
    if (copied + len > cap) break;
    Write_Q.Skip(2);
    Write_Q.Get(out + copied, len);
    copied += len;
  }
  // An overflow episode ends once the client has caught up to half the queue.
  if (Write_Q.Size() < Write_Q_Limit / 2) {
    // With Write_Q_Limit at 256 KiB, the episode ends below 128 KiB queued.
    overflowing_ = overflow_noticed_ = false;
    notice_due_ = false;
  }
  return copied;
}
