#pragma once
// The per-side table of message streams seen on a bus, and the running
// numbers of messages the system sends.
//
// A stream is (PGN, source, destination, original source, fingerprint of the
// first payload bytes). Records live in a fixed table whose indices are
// visible to reports; an open-addressing index beside the table finds a
// record in constant time on average, and a linked most-recently-seen list
// replaces the shifting history array, so a message costs the same with 10
// or 2,000 streams. Nothing allocates per message once the tracker exists;
// only a new record builds its two hex texts and prints its console line.
//
// Not thread-safe: the main thread saves, the command port reads reports
// without a lock (as the rest of the gateway does).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/filter_setting.h"
#include "core/timer.h"
#include "n2k/n2k_msg.h"

class tPGNVariable;  // rule-engine bus value; owned by the rule engine

enum tVariableSetting : uint8_t { variable_not_checked = 0, has_variable = 1, no_variable = 2 };

constexpr int maxPGNs = 2000;
constexpr int PGN_life_secs = tIntervalTracker::life_secs;
constexpr int n_fingerprint_fields = 6;
constexpr uint8_t NO_OSOURCE = 255;

// 0 for a PGN without a fingerprint: all its messages from one source share
// one record.
uint64_t PGN_fingerprint_mask(uint32_t PGN);

struct tPGNRecord {
  uint32_t PGN = 0;  // 0: free
  uint64_t fingerprint_mask = 0;
  uint64_t fingerprint = 0;
  std::string hexfingerprint;
  std::string hexfingerprint_mask;
  uint8_t Source = 0;
  uint8_t Destination = 0;
  uint8_t Original_Source = NO_OSOURCE;
  int DataLen = 0;
  uint8_t Data[tN2kMsg::MaxDataLen] = {};
  uint32_t Source_device = 0;                     // low 21 bits of the sender's NAME; 0 while unknown
  tFilterSetting FilterSetting = unknown_filter;  // cached SmartFilter decision
  tVariableSetting VariableSetting = variable_not_checked;
  // The rule engine's bus values fed by this record (not owned). A list per
  // record, not a chain through the variables: one variable may be fed by
  // several records (any device), and a shared chain would mix their data.
  // Filled when the record is first matched, so messages allocate nothing.
  std::vector<tPGNVariable*> linked_variables;
  tIntervalTracker TimeTracker;
  uint32_t TimeStamp = 0;  // TimeStamp_Now_ms() of the last message
  tTimer LogTimer{int64_t{0}};
  tTimer CloudTimer{int64_t{0}};

  // Payload bytes 0-5 little-endian (missing bytes are 0), masked.
  uint64_t MakeFingerprint(const tN2kMsg& msg) const;
  bool CheckFingerprint(const tN2kMsg& msg) const { return MakeFingerprint(msg) == fingerprint; }
  // Decimal fingerprint bytes under a non-zero mask byte, lowest first: "1,16".
  std::string PrintFingerprint() const;
};

enum tTrackerLog : uint8_t { bus_log = 0, cloud_log = 1 };

// What a tracker asks of the node that owns it. The defaults describe a node
// with no devices, no filter, no variables and no loggers.
class tPGN_TrackerOwner {
 public:
  virtual ~tPGN_TrackerOwner() = default;
  virtual uint8_t OwnAddress() const { return 255; }
  virtual uint32_t OwnUniqueNumber() const { return 0; }
  // NAME & 0x1FFFFF of the device list's device at this address, 0 if none.
  virtual uint32_t DeviceUniqueNumber(uint8_t /*source*/) const { return 0; }
  virtual tFilterSetting GetFilterSetting(uint32_t /*source_device*/, uint32_t /*PGN*/, uint64_t /*fingerprint*/) {
    return unknown_filter;
  }
  virtual tVariableSetting AttachVariable(tPGNRecord& /*record*/) { return no_variable; }
  // Feeds the record's linked_variables with its payload.
  virtual void UpdateVariables(tPGNRecord& /*record*/) {}
  virtual int64_t LogResolution_s(tTrackerLog /*log*/) const { return 0; }
  virtual void LogPGN(tTrackerLog /*log*/, const tN2kMsg& /*msg*/) {}
};

// Fixed-size linear-probing table from a 64-bit hash to a record index. The
// caller confirms each candidate against the record itself.
template <int Slots>
class tRecordIndex {
  static_assert((Slots & (Slots - 1)) == 0 && Slots >= 2 * maxPGNs);

 public:
  tRecordIndex() { Clear(); }
  void Clear() { slots_.fill(tSlot{}); }

  template <typename Match>
  int Find(uint64_t hash, Match&& match) const {
    for (uint32_t i = Home(hash);; i = (i + 1) & (Slots - 1)) {
      const tSlot& s = slots_[i];
      if (s.index < 0) return -1;
      if (s.hash == static_cast<uint32_t>(hash) && match(s.index)) return s.index;
    }
  }
  void Insert(uint64_t hash, int index) {
    uint32_t i = Home(hash);
    while (slots_[i].index >= 0) i = (i + 1) & (Slots - 1);
    slots_[i] = tSlot{static_cast<uint32_t>(hash), static_cast<int16_t>(index), static_cast<uint16_t>(Home(hash))};
  }
  // Backward-shift deletion keeps probes short without tombstones.
  void Erase(uint64_t hash, int index) {
    uint32_t i = Home(hash);
    while (slots_[i].index != index) {
      if (slots_[i].index < 0) return;
      i = (i + 1) & (Slots - 1);
    }
    for (uint32_t j = (i + 1) & (Slots - 1);; j = (j + 1) & (Slots - 1)) {
      if (slots_[j].index < 0) break;
      const uint32_t home = slots_[j].home;
      // Move j back to the hole at i when its home is not in (i, j].
      if (((j - home) & (Slots - 1)) >= ((j - i) & (Slots - 1))) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = tSlot{};
  }

 private:
  struct tSlot {
    uint32_t hash = 0;
    int16_t index = -1;
    uint16_t home = 0;  // cached so erasing need not rehash
  };
  static uint32_t Home(uint64_t hash) { return static_cast<uint32_t>(hash >> 32) & (Slots - 1); }
  std::array<tSlot, Slots> slots_{};
};

class tPGN_Tracker {
 public:
  explicit tPGN_Tracker(tPGN_TrackerOwner* owner = nullptr);
  tPGN_Tracker(const tPGN_Tracker&) = delete;
  tPGN_Tracker& operator=(const tPGN_Tracker&) = delete;

  void SetOwner(tPGN_TrackerOwner* owner) { parent_ = owner ? owner : &no_owner_; }

  // Records a message; a no-op while the service loop is not running. Returns
  // the record's index, or -1 when nothing was recorded.
  int SavePGN(const tN2kMsg& msg, uint8_t OriginalSource);
  // Whether msg may cross the bridge, decided by its own stream's record
  // (the index SavePGN gave), so one device's rule never decides for another.
  // Without a record (a full table) the filter is asked afresh.
  tFilterSetting GetBridging(const tN2kMsg& msg, int index);
  void Clean_PGNList();  // frees records silent for more than PGN_life_secs
  void Clear_PGNList();  // forgets every record
  void Clear_PGNAlerts_and_variables();

  // Records in use or freed; reports walk 0..PGNCount()-1 and skip PGN 0.
  int PGNCount() const { return count_; }
  const tPGNRecord& Record(int index) const { return list_[index]; }
  tPGNRecord& Record(int index) { return list_[index]; }
  // Record indices, most recently seen first (freed records keep their place).
  std::vector<int> History() const;

 private:
  static constexpr int IndexSlots = 4096;
  static uint64_t KeyHash(uint32_t PGN, uint8_t Source, uint8_t Destination, uint8_t OriginalSource,
                          uint64_t fingerprint);
  uint64_t RecordHash(const tPGNRecord& r) const;
  uint32_t LookUpSourceDevice(uint8_t source) const;
  void MoveToFront(int index);
  void PushFront(int index);
  void Unlink(int index);
  void SetFree(int index, bool free);
  int LastFree() const;
  int VersionCount(const tN2kMsg& msg, uint8_t OriginalSource) const;

  tPGN_TrackerOwner no_owner_;
  tPGN_TrackerOwner* parent_;
  int count_ = 0;
  std::array<tPGNRecord, maxPGNs> list_;
  tRecordIndex<IndexSlots> index_;
  // Most-recently-seen list through record indices; -1 ends it.
  int16_t head_ = -1;
  std::array<int16_t, maxPGNs> prev_{};
  std::array<int16_t, maxPGNs> next_{};
  std::array<uint64_t, (maxPGNs + 63) / 64> free_bits_{};
};

struct tSentPGNRecord {
  uint32_t PGN = 0;
  uint8_t Destination = 0;
  uint16_t sequence_number = 0;
};

class tSent_PGN_Tracker {
 public:
  tSent_PGN_Tracker() = default;
  tSent_PGN_Tracker(const tSent_PGN_Tracker&) = delete;
  tSent_PGN_Tracker& operator=(const tSent_PGN_Tracker&) = delete;

  // Next running number for the message's PGN and destination: 0 for a new
  // pair, then 0, 1, 2, ...; a pair holding 65535 gives 0 and starts again.
  uint16_t SavePGN(const tN2kMsg& msg);
  int PGNCount() const { return count_; }
  const tSentPGNRecord& Record(int index) const { return list_[index]; }

 private:
  static constexpr int IndexSlots = 4096;
  static uint64_t KeyHash(uint32_t PGN, uint8_t Destination);
  int count_ = 0;
  std::array<tSentPGNRecord, maxPGNs> list_{};
  tRecordIndex<IndexSlots> index_;
};
