#pragma once
// The byte pipe between one stream client's connection thread and the
// service loop. The loop reads what the client sent and writes what it
// publishes; the connection thread moves bytes to and from the socket. Each
// side has its own lock-free-for-the-other view; one mutex guards the queues.
//
// Output is kept as whole records (a line, a frame, a message), so when a
// client stops reading, its oldest records are dropped and the stream it
// finally receives stays aligned. Input is bounded too: when it is full the
// connection thread stops reading the socket and TCP slows the client down.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "n2k/n2k_stream.h"
#include "platform/wait.h"

class tServe_N2kStream : public N2kStream {
 public:
  static constexpr size_t Write_Q_Limit = 256 * 1024;
  static constexpr size_t Read_Q_Limit = 64 * 1024;

  tServe_N2kStream() = default;
  tServe_N2kStream(const tServe_N2kStream&) = delete;
  tServe_N2kStream& operator=(const tServe_N2kStream&) = delete;

  // Service-loop side.
  int read() override;
  // One record, kept whole; older records make room when the queue is full.
  size_t write(const uint8_t* bytes, size_t n) override;
  void clear();
  // Drops everything the client sent so far; true when there was something.
  bool DiscardInput();
  // Something the client sent is still waiting to be read.
  bool HasInput() const;
  // True once per overflow episode (the client stopped reading), for one console line.
  bool TakeOverflowNotice();
  // Records dropped to make room since the program started, across every client of this pipe.
  uint64_t DroppedRecords() const { return dropped_records_.load(std::memory_order_relaxed); }

  // Connection-thread side.
  size_t ReadRoom() const;
  // Also raises the input wake-up, when there is one.
  void PushReceived(const uint8_t* bytes, size_t n);
  // Whole records, oldest first, up to cap bytes; returns the bytes copied.
  size_t PopForSend(uint8_t* out, size_t cap);

  // Allocates the queues for a new client; Release frees them when it leaves.
  void Reserve();
  void Release();
  // Raised whenever the client's input arrives; not owned, set before use.
  void SetInputWakeup(tWakeup* wakeup) { input_wakeup_ = wakeup; }

 private:
  // Fixed-capacity byte ring.
  class tRing {
   public:
    void Allocate(size_t capacity);
    void Free();
    size_t Size() const { return size_; }
    size_t Room() const { return data_.size() - size_; }
    void Put(const uint8_t* bytes, size_t n);
    void Get(uint8_t* out, size_t n);
    void Skip(size_t n);
    uint8_t Peek(size_t offset) const { return data_[(head_ + offset) % data_.size()]; }
    void Clear() { head_ = size_ = 0; }

   private:
    std::vector<uint8_t> data_;
    size_t head_ = 0;
    size_t size_ = 0;
  };

  size_t FrontRecordLength() const;

  mutable std::mutex mutex_;
  tRing Read_Q;
  tRing Write_Q;  // records: 2-byte length (big-endian), then the bytes
  bool overflowing_ = false;
  // overflowing_ and not yet noticed; read without the lock on every write.
  std::atomic<bool> notice_due_{false};
  tWakeup* input_wakeup_ = nullptr;
  bool overflow_noticed_ = false;
  std::atomic<uint64_t> dropped_records_{0};

  // Loop-only copy of a batch of Read_Q, so read() rarely takes the lock.
  std::array<uint8_t, 4096> staged_{};
  size_t staged_pos_ = 0;
  size_t staged_len_ = 0;
};
