#pragma once
// Bus-health figures of one side: frames read and written, the bits they
// took on the wire, failed writes, and per source address the frames it sent
// and which PGNs. Counting is a few additions into fixed tables (no
// allocation); the one-second buckets move on in Roll, which the node calls
// once per receive pass and the report just before it reads, so no timer is
// needed. Loop thread only.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "core/clock.h"
#include "n2k/can_id.h"

class tBusStats {
 public:
  static constexpr unsigned Window_s = 60;
  static constexpr unsigned Max_Source_PGNs = 64;
  static constexpr double Bus_Bits_Per_Second = 250000.0;

  // A 29-bit identifier frame without stuff bits: a lower bound of its time on the wire.
  static constexpr uint32_t FrameBits(uint8_t len) { return 67U + 8U * (len > 8 ? 8U : len); }

  struct tRates {
    double rx_fps = 0;
    double tx_fps = 0;
    double load_percent = 0;  // rx + tx bits, of 250 kbit/s
  };

  tBusStats();
  ~tBusStats();
  tBusStats(const tBusStats&) = delete;
  tBusStats& operator=(const tBusStats&) = delete;

  // id without flags.
  void CountReceived(uint32_t id, uint8_t len) {
    tBucket& bucket = tables_->buckets[current_];
    const uint8_t source = static_cast<uint8_t>(id);
    ++bucket.rx;
    bucket.bits += FrameBits(len);
    ++bucket.source_rx[source];
    ++rx_total_;
    CountSource(tables_->sources[source], id);
  }
  void CountSent(uint8_t len) {
    tBucket& bucket = tables_->buckets[current_];
    ++bucket.tx;
    bucket.bits += FrameBits(len);
    ++tx_total_;
  }
  void CountSendError() { ++send_errors_; }

  // Closes the seconds that ended before now. The first call starts the clock.
  void Roll(zel::SteadyTime now);

  uint64_t RxFrames() const { return rx_total_; }
  uint64_t TxFrames() const { return tx_total_; }
  uint64_t SendErrors() const { return send_errors_; }
  // Over the last `seconds` completed seconds (fewer while there are fewer; zero before the first).
  tRates Rates(unsigned seconds) const;
  uint64_t SourceFrames(uint8_t source) const { return tables_->sources[source].rx_total; }
  double SourceFps(uint8_t source, unsigned seconds) const;
  // In the order first heard.
  std::span<const uint32_t> SourcePGNs(uint8_t source) const {
    const tSource& heard = tables_->sources[source];
    return {heard.pgns.data(), heard.n_pgns};
  }

 private:
  struct tBucket {
    uint32_t rx = 0;
    uint32_t tx = 0;
    uint32_t bits = 0;
    std::array<uint32_t, 256> source_rx{};
  };
  // What one frame read touches of its source shares a cache line or two.
  struct alignas(64) tSource {
    uint64_t rx_total = 0;
    uint32_t n_pgns = 0;
    std::array<uint32_t, Max_Source_PGNs> pgns{};
  };
  // Big enough to live apart from the node.
  struct tTables {
    std::array<tBucket, Window_s + 1> buckets{};  // the current second and the completed ones
    std::array<tSource, 256> sources{};
  };

  static void CountSource(tSource& source, uint32_t id) {
    ++source.rx_total;
    const uint32_t pgn = n2k::DecodeCANId(id).pgn;
    for (unsigned i = 0; i < source.n_pgns; ++i) {
      if (source.pgns[i] == pgn) return;
    }
    if (source.n_pgns < Max_Source_PGNs) source.pgns[source.n_pgns++] = pgn;
  }
  // The completed bucket `back` seconds before the current one (1: the last).
  const tBucket& Completed(unsigned back) const;

  std::unique_ptr<tTables> tables_;
  unsigned current_ = 0;
  unsigned completed_ = 0;  // completed seconds kept, at most Window_s
  bool started_ = false;
  zel::SteadyTime origin_{};
  int64_t second_ = 0;  // the current bucket's second since origin_
  uint64_t rx_total_ = 0;
  uint64_t tx_total_ = 0;
  uint64_t send_errors_ = 0;
};
