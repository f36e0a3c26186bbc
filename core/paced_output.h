#pragma once
// Text for a line slower than the gateway can produce it (a serial port at
// 4,800 baud takes 480 characters a second). Texts wait in a backlog of one
// second of the line's characters and are handed out whole, as fast as the
// line carries them; a text that finds the backlog full pushes out the
// oldest waiting texts, whole, so what reaches the line is at most about a
// second old and never cut.
//
// The line is modelled by the time it will have sent what it was given: a
// text is due once that time is less than Lead ahead, so the port never runs
// dry between two loop passes and holds no more than Lead and one text.
// Memory is taken by Start only.
//
// One thread.

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/clock.h"

class tPacedOutput {
 public:
  static constexpr std::chrono::milliseconds Lead{20};

  // A line of chars_per_second (at least 1); the backlog holds a second of
  // it, and never less than `longest`, so that a text that long always fits.
  // What waited is dropped, and the count of drops starts again.
  void Start(uint32_t chars_per_second, size_t longest);
  // Queues the text, dropping the oldest texts it needs room for. False,
  // counted as dropped, for a text longer than the backlog; an empty text
  // is taken and never handed out.
  bool Add(std::string_view text);
  // The oldest text when the line is ready for it, else empty. Valid until
  // the next Add, Pop or Start.
  std::string_view Due() const;
  // The text Due gave went to the line: it is busy for that many characters.
  void Pop();

  size_t Waiting() const { return count_; }      // texts
  uint64_t Dropped() const { return dropped_; }  // texts, since Start

 private:
  uint32_t RemoveOldest();  // its length

  uint32_t rate_ = 0;
  size_t capacity_ = 0;            // characters
  std::vector<char> text_;         // twice the capacity: compacted only when the end is reached
  size_t begin_ = 0;               // the oldest text's first character
  size_t end_ = 0;                 // past the newest text's last one
  std::vector<uint32_t> lengths_;  // a ring, one per waiting text
  size_t first_ = 0;
  size_t count_ = 0;
  uint64_t dropped_ = 0;
  zel::SteadyTime line_free_{};  // when the line has sent all it was given
};
