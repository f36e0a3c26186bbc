/*
 * Keeps one record per sentence key and labels each saved sentence new, changed, repeat or
 * duplicate, by its text and the time since the key was last marked. msglog, when set, sees every
 * saved text first. CleanList forgets keys not marked for more than Sentence_life_secs.
 */
#include "n0183/n0183_tracker.h"

#include <array>

#include "core/console.h"

tN0183_Tracker N0183in_Tracker;
tN0183_Tracker N0183out_Tracker;

tN0183SaveResult tN0183_Tracker::Save(const tZEL_N0183msg& msg, bool handled) {
  if (msglog) msglog(msg.sentence.view());
  // Start character, three formatter characters and the GSV number: never
  // longer than five, so the key stays in place.
  std::array<char, 5> key_text{msg.prefix, ' ', ' ', ' ', msg.sid};
  const std::string_view id = msg.id.view();
  // A formatter shorter than three characters leaves blanks in the key.
  for (size_t i = 0; i < 3 && i < id.size(); ++i) key_text[1 + i] = id[i];
  const std::string_view key(key_text.data(), key_text.size());
  const std::string_view text = msg.sentence.view();

  if (const auto found = list_.find(key); found != list_.end()) {
    tN0183Record& record = found->second;
    if (record.N0183sentence != text) {
      record.TimeKeeper.Mark();
      record.N0183sentence.assign(text);
      return N0183_changed;
    }
    // LastSeen_ms is the time since the last Mark. A duplicate is not marked, so the same text
    // arriving every 500 ms is a duplicate at 500 ms and a repeat at 1000 ms.
    if (record.TimeKeeper.LastSeen_ms() > msg_old_ms) {
      record.TimeKeeper.Mark();
      return N0183_repeat;
    }
    return N0183_duplicate;
  }
  // handled is set only when a key is first saved; later saves leave it as it was.
  tN0183Record& record = list_[std::string(key)];
  record.TimeKeeper.Clear();
  record.TimeKeeper.Mark();
  record.N0183sentence.assign(text);
  record.handled = handled;
  PrintLine("N2K:  Saving new N0183 message " + std::string(key));
  return N0183_new;
}

void tN0183_Tracker::CleanList() {
  std::erase_if(list_, [](const auto& entry) {
    return entry.second.TimeKeeper.LastSeen_ms() > int64_t{Sentence_life_secs} * 1000;
  });
}

void tN0183_Tracker::ClearList() { list_.clear(); }
