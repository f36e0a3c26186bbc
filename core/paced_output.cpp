/*
 * Waiting texts sit back to back in a buffer twice the backlog size. begin_ and end_ bound the
 * live bytes, and a ring of lengths marks where each text ends. Add makes room by removing the
 * oldest texts. Due offers the oldest once the modelled line is within Lead of free. Pop removes
 * that text and moves the free time forward. Start must run before any other call.
 */
#include "core/paced_output.h"

#include <algorithm>
#include <cstring>

void tPacedOutput::Start(uint32_t chars_per_second, size_t longest) {
  rate_ = std::max<uint32_t>(chars_per_second, 1);
  // At 480 characters a second with longest 82, capacity is 480; with longest 600, it is 600.
  capacity_ = std::max<size_t>(rate_, longest);
  text_.assign(2 * capacity_, '\0');
  // Each text holds at least one character, so capacity_ lengths are always enough.
  lengths_.assign(capacity_, 0);  // every text has a character at least
  begin_ = end_ = first_ = count_ = 0;
  dropped_ = 0;
  line_free_ = {};
}

bool tPacedOutput::Add(std::string_view text) {
  if (text.size() > capacity_) {
    ++dropped_;
    return false;
  }
  if (text.empty()) return true;
  // This loop ends because the text is known to be no longer than the capacity. Each text pushed
  // out counts as a drop.
  while (end_ - begin_ + text.size() > capacity_) {
    RemoveOldest();
    ++dropped_;
  }
  // The live bytes, at most capacity_, move to the front, leaving room for the text.
  if (end_ + text.size() > text_.size()) {
    // What waits is at most the capacity: the other half is free after this.
    std::memmove(text_.data(), text_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  std::memcpy(text_.data() + end_, text.data(), text.size());
  end_ += text.size();
  lengths_[(first_ + count_) % lengths_.size()] = static_cast<uint32_t>(text.size());
  ++count_;
  return true;
}

std::string_view tPacedOutput::Due() const {
  if (count_ == 0 || line_free_ > zel::SteadyNow() + Lead) return {};
  return {text_.data() + begin_, lengths_[first_]};
}

void tPacedOutput::Pop() {
  if (count_ == 0) return;
  // For example, 48 characters at 480 a second occupy the line for 100 ms.
  const std::chrono::nanoseconds on_line(uint64_t{RemoveOldest()} * 1'000'000'000 / rate_);
  // The max with now keeps an idle line from banking past time as credit.
  line_free_ = std::max(line_free_, zel::SteadyNow()) + on_line;
}

uint32_t tPacedOutput::RemoveOldest() {
  const uint32_t length = lengths_[first_];
  first_ = (first_ + 1) % lengths_.size();
  begin_ += length;
  if (--count_ == 0) begin_ = end_ = 0;  // empty: the next text starts at the front
  return length;
}
