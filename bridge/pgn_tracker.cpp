/*
 * Tracks each distinct message seen on one bus in a fixed table: the key is PGN, source,
 * destination, original source and a masked fingerprint of the first data bytes, found through a
 * hash index. SavePGN refreshes an existing record or fills a new one, asking the owner for its
 * filter setting, linked variables and log timing, and keeps a most-recent-first history list;
 * GetBridging then reads the filter of the record SavePGN returned. Clean_PGNList marks stale
 * records free in a bitmap, and later new records reuse those slots before the table grows.
 * tSent_PGN_Tracker keeps a sequence counter per PGN and destination.
 */
#include "bridge/pgn_tracker.h"

#include <bit>
#include <iostream>

#include "core/process_state.h"
#include "core/utils.h"

// Selects which of the first data bytes, byte i being bits 8i to 8i+7, tell records of the same
// PGN, source and destination apart: 0xFF00 keeps byte 1, 0xFFFF bytes 0 and 1; 0 gives one record
// per key.
uint64_t PGN_fingerprint_mask(uint32_t PGN) {
  switch (PGN) {
    case 127245:
    case 127488:
    case 127489:
    case 127493:
    case 127497:
    case 127498:
    case 127501:
    case 127502:
    case 127503:
    case 127504:
    case 127505:
    case 127508:
    case 127512:
    case 127513:
      return 0xFF;
    case 127506:
    case 127744:
    case 127745:
    case 127746:
    case 127747:
    case 127748:
    case 127749:
    case 127750:
    case 127751:
    case 128776:
    case 128777:
    case 128778:
      return 0xFF00;
    case 127507:
    case 127510:
    case 127514:
      return 0xFFFF;
    case 127509:
    case 127511:
      return 0xFFFFFF;
    case 130312:
    case 130313:
    case 130314:
    case 130315:
    case 130316:
      return 0xFFFF00;
    case 126983:
    case 126984:
    case 126985:
      return 0xFFFFFF00;
    case 65286:
    case 65287:
    case 130840:
      return 0xFF00FFFF;
    case 130311:
      return 0x3F00;
    case 130306:
      return 0x30000000000;
    default:
      return 0;
  }
}

namespace {

uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDULL;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ULL;
  x ^= x >> 33;
  return x;
}

uint64_t Fingerprint(const tN2kMsg& msg, uint64_t mask) {
  if (mask == 0) return 0;
  uint64_t value = 0;
  const int n = msg.DataLen < n_fingerprint_fields ? msg.DataLen : n_fingerprint_fields;
  // Bytes pack little-endian; a message shorter than the mask leaves the missing bytes zero.
  for (int i = 0; i < n; ++i) value |= uint64_t{msg.Data[i]} << (8 * i);
  return value & mask;
}

void CopyPayload(tPGNRecord& r, const tN2kMsg& msg) {
  // Clamped to 0..MaxDataLen so a bad DataLen cannot overrun r.Data.
  r.DataLen = msg.DataLen < 0 ? 0 : (msg.DataLen > tN2kMsg::MaxDataLen ? tN2kMsg::MaxDataLen : msg.DataLen);
  std::copy(msg.Data, msg.Data + r.DataLen, r.Data);
}

}  // namespace

uint64_t tPGNRecord::MakeFingerprint(const tN2kMsg& msg) const { return Fingerprint(msg, fingerprint_mask); }

std::string tPGNRecord::PrintFingerprint() const {
  std::string out;
  for (int i = 0; i < n_fingerprint_fields; ++i) {
    if (((fingerprint_mask >> (8 * i)) & 0xFF) == 0) continue;
    if (!out.empty()) out += ',';
    // One decimal per masked byte, lowest byte first: mask 0xFF00FFFF prints bytes 0, 1 and 3.
    out += std::to_string((fingerprint >> (8 * i)) & 0xFF);
  }
  return out;
}

// A null owner falls back to no_owner_, so parent_ is never null.
tPGN_Tracker::tPGN_Tracker(tPGN_TrackerOwner* owner) : parent_(owner ? owner : &no_owner_) {}

uint64_t tPGN_Tracker::KeyHash(uint32_t PGN, uint8_t Source, uint8_t Destination, uint8_t OriginalSource,
                               uint64_t fingerprint) {
  const uint64_t keys =
      uint64_t{PGN} | uint64_t{Source} << 32 | uint64_t{Destination} << 40 | uint64_t{OriginalSource} << 48;
  // The hash only narrows the search; Find's predicate compares the full key, so colliding keys
  // stay separate records.
  return Mix(keys ^ Mix(fingerprint + 0x9E3779B97F4A7C15ULL));
}

uint64_t tPGN_Tracker::RecordHash(const tPGNRecord& r) const {
  return KeyHash(r.PGN, r.Source, r.Destination, r.Original_Source, r.fingerprint);
}

uint32_t tPGN_Tracker::LookUpSourceDevice(uint8_t source) const {
  // The tracker's own address maps to its own unique number rather than the device list.
  if (source == parent_->OwnAddress()) return parent_->OwnUniqueNumber();
  return parent_->DeviceUniqueNumber(source);
}

// History is a doubly linked list over table indices with -1 as the end; a freed slot stays
// linked, so MoveToFront can relink it when reused.
void tPGN_Tracker::Unlink(int index) {
  const int16_t p = prev_[index], n = next_[index];
  if (p >= 0)
    next_[p] = n;
  else
    head_ = n;
  if (n >= 0) prev_[n] = p;
}

void tPGN_Tracker::MoveToFront(int index) {
  if (head_ == index) return;
  Unlink(index);
  PushFront(index);
}

void tPGN_Tracker::PushFront(int index) {
  prev_[index] = -1;
  next_[index] = head_;
  if (head_ >= 0) prev_[head_] = static_cast<int16_t>(index);
  head_ = static_cast<int16_t>(index);
}

void tPGN_Tracker::SetFree(int index, bool free) {
  // Index 70, for example, is bit 6 of word 1.
  const uint64_t bit = uint64_t{1} << (index % 64);
  if (free)
    free_bits_[index / 64] |= bit;
  else
    free_bits_[index / 64] &= ~bit;
}

int tPGN_Tracker::LastFree() const {
  for (int w = static_cast<int>(free_bits_.size()) - 1; w >= 0; --w) {
    // Highest set bit of the last nonzero word: free_bits_[1] = 0b101 gives 64 + 63 - 61 = 66, so
    // the highest free slot is reused first.
    if (free_bits_[w] != 0) return w * 64 + 63 - std::countl_zero(free_bits_[w]);
  }
  return -1;
}

// Only a new record needs the count, so a scan here costs nothing per message.
int tPGN_Tracker::VersionCount(const tN2kMsg& msg, uint8_t OriginalSource) const {
  int versions = 0;
  for (int i = 0; i < count_; ++i) {
    const tPGNRecord& r = list_[i];
    if (r.PGN == msg.PGN && r.Source == msg.Source && r.Destination == msg.Destination &&
        r.Original_Source == OriginalSource)
      ++versions;
  }
  return versions;
}

int tPGN_Tracker::SavePGN(const tN2kMsg& msg, uint8_t OriginalSource) {
  // PGN 0 is no message, and would look like a free record.
  if (!SERVICE_LOOP_RUNNING || msg.PGN == 0) return -1;
  const uint64_t fingerprint = Fingerprint(msg, PGN_fingerprint_mask(msg.PGN));
  const uint64_t hash = KeyHash(msg.PGN, msg.Source, msg.Destination, OriginalSource, fingerprint);
  const int found = index_.Find(hash, [&](int i) {
    const tPGNRecord& r = list_[i];
    return r.PGN == msg.PGN && r.Source == msg.Source && r.Destination == msg.Destination &&
           r.Original_Source == OriginalSource && r.fingerprint == fingerprint;
  });

  if (found >= 0) {
    tPGNRecord& r = list_[found];
    // A source whose device was unknown at creation (0) is looked up again on each later message
    // until found; the filter and variable attachment depend on it.
    if (r.Source_device == 0) r.Source_device = LookUpSourceDevice(msg.Source);
    if (r.FilterSetting == unknown_filter)
      r.FilterSetting = parent_->GetFilterSetting(r.Source_device, r.PGN, r.fingerprint);
    if (r.VariableSetting == variable_not_checked && r.Source_device != 0)
      r.VariableSetting = parent_->AttachVariable(r);
    r.TimeTracker.Mark();
    CopyPayload(r, msg);
    // After the copy: the bus values take this message, not the one before.
    if (r.VariableSetting == has_variable) parent_->UpdateVariables(r);
    r.TimeStamp = TimeStamp_Now_ms();
    if (r.LogTimer.ReadyReset()) parent_->LogPGN(bus_log, msg);
    if (r.CloudTimer.ReadyReset()) parent_->LogPGN(cloud_log, msg);
    MoveToFront(found);
    return found;
  }

  // Freed slots are reused before count_ grows; only when none is free and the table is full is
  // the message left untracked.
  int index = LastFree();
  const bool reused = index >= 0;
  if (!reused) {
    if (count_ >= maxPGNs) {
      std::cout << "N2K:  PGN count exceeds storage - CHECK FINGERPRINT FOR " << msg.PGN << std::endl;
      return -1;
    }
    index = count_;
  }
  // Counted before the new record is filled: an unused or freed slot has PGN 0 or lies past
  // count_, so it does not count itself.
  const int versions = VersionCount(msg, OriginalSource);
  if (reused) {
    SetFree(index, false);
  } else {
    ++count_;
    PushFront(index);
  }

  tPGNRecord& r = list_[index];
  r.PGN = msg.PGN;
  r.Source = msg.Source;
  r.Destination = msg.Destination;
  r.Original_Source = OriginalSource;
  CopyPayload(r, msg);
  r.TimeTracker.Clear();
  r.TimeStamp = TimeStamp_Now_ms();
  r.Source_device = LookUpSourceDevice(msg.Source);
  r.VariableSetting = variable_not_checked;
  r.linked_variables.clear();
  r.fingerprint_mask = PGN_fingerprint_mask(msg.PGN);
  r.fingerprint = fingerprint;
  r.hexfingerprint = Make6ByteHex(r.fingerprint);
  r.hexfingerprint_mask = Make6ByteHex(r.fingerprint_mask);
  r.FilterSetting = parent_->GetFilterSetting(r.Source_device, r.PGN, r.fingerprint);
  // Indexed only after every field is set, including the fingerprint the predicate compares.
  index_.Insert(hash, index);

  std::cout << "N2K:  " << parent_->OwnUniqueNumber() << " ** NEW PGN ** " << index << " : " << r.PGN
            << " Source: " << unsigned{r.Source} << " Original Source: " << unsigned{r.Original_Source}
            << " FP: " << r.hexfingerprint << " mask " << r.hexfingerprint_mask << " Version Count " << versions
            << std::endl;

  r.LogTimer.Set(std::chrono::seconds(parent_->LogResolution_s(bus_log)));
  r.CloudTimer.Set(std::chrono::seconds(parent_->LogResolution_s(cloud_log)));
  parent_->LogPGN(bus_log, msg);
  parent_->LogPGN(cloud_log, msg);
  MoveToFront(index);
  return index;
}

tFilterSetting tPGN_Tracker::GetBridging(const tN2kMsg& msg, int index) {
  // The PGN check refuses -1 and a slot since reused for another PGN; then the filter is asked
  // directly.
  if (index >= 0 && index < count_ && list_[index].PGN == msg.PGN) return list_[index].FilterSetting;
  return parent_->GetFilterSetting(LookUpSourceDevice(msg.Source), msg.PGN,
                                   Fingerprint(msg, PGN_fingerprint_mask(msg.PGN)));
}

void tPGN_Tracker::Clean_PGNList() {
  // Records not seen for longer than PGN_life_secs are freed; PGN 0 marks them, which SavePGN
  // never stores.
  constexpr int64_t life_ms = int64_t{PGN_life_secs} * 1000;
  for (int i = 0; i < count_; ++i) {
    tPGNRecord& r = list_[i];
    if (r.PGN == 0 || r.TimeTracker.LastSeen_ms() <= life_ms) continue;
    index_.Erase(RecordHash(r), i);
    r.PGN = 0;
    SetFree(i, true);
  }
}

void tPGN_Tracker::Clear_PGNList() {
  // Entries are not erased; count_ 0 and the empty index make them unreachable, and new records
  // overwrite them.
  count_ = 0;
  index_.Clear();
  head_ = -1;
  free_bits_.fill(0);
}

void tPGN_Tracker::Clear_PGNAlerts_and_variables() {
  for (int i = 0; i < count_; ++i) {
    if (list_[i].PGN == 0) continue;
    list_[i].VariableSetting = variable_not_checked;
    list_[i].linked_variables.clear();
  }
}

std::vector<int> tPGN_Tracker::History() const {
  std::vector<int> out;
  out.reserve(static_cast<size_t>(count_));
  // Walks from the most recently saved record; freed slots still linked appear too.
  for (int i = head_; i >= 0; i = next_[i]) out.push_back(i);
  return out;
}

uint64_t tSent_PGN_Tracker::KeyHash(uint32_t PGN, uint8_t Destination) {
  return Mix(uint64_t{PGN} | uint64_t{Destination} << 32);
}

uint16_t tSent_PGN_Tracker::SavePGN(const tN2kMsg& msg) {
  const uint64_t hash = KeyHash(msg.PGN, msg.Destination);
  const int found =
      index_.Find(hash, [&](int i) { return list_[i].PGN == msg.PGN && list_[i].Destination == msg.Destination; });
  if (found >= 0) {
    tSentPGNRecord& r = list_[found];
    // The counter runs 0, 1, 2 ... per PGN and destination; at 65535 it restarts and returns 0.
    if (r.sequence_number == 65535) {
      r.sequence_number = 0;
      return 0;
    }
    return r.sequence_number++;
  }
  // Nothing frees a sent record, so the table only grows.
  if (count_ >= maxPGNs) {
    std::cout << "N2K:  Sent PGN count exceeds storage" << std::endl;
    // When full, new keys all get sequence 0 and are not stored.
    return 0;
  }
  list_[count_] = tSentPGNRecord{msg.PGN, msg.Destination, 0};
  index_.Insert(hash, count_);
  ++count_;
  return 0;
}
