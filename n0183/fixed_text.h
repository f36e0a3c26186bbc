#pragma once
// Text of bounded length kept in place. The sentence record holds its text
// and header in these, so receiving a sentence never allocates and copying a
// record copies its text. A change that does not fit is refused whole.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

template <size_t Capacity>
class tFixedText {
 public:
  static constexpr size_t capacity() { return Capacity; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }
  std::string str() const { return std::string(view()); }
  char operator[](size_t i) const { return text_[i]; }
  bool operator==(std::string_view other) const { return view() == other; }

  void clear() { resize(0); }
  // Keeps the first n characters; n beyond the text is ignored.
  void resize(size_t n) {
    if (n > size_) return;
    size_ = n;
    text_[n] = '\0';
  }
  // False, with the text left empty, when it is longer than the capacity.
  bool assign(std::string_view text) {
    clear();
    return append(text);
  }
  bool append(std::string_view text) {
    if (text.size() > Capacity - size_) return false;
    text.copy(text_ + size_, text.size());
    resize_up(size_ + text.size());
    return true;
  }
  bool push_back(char c) { return append(std::string_view(&c, 1)); }
  // One value through a printf format the program owns (never a received text).
  template <typename T>
  bool append_format(const char* format, T value) {
    const size_t room = Capacity - size_;
    const int n = std::snprintf(text_ + size_, room + 1, format, value);
    if (n < 0 || static_cast<size_t>(n) > room) {
      text_[size_] = '\0';
      return false;
    }
    resize_up(size_ + static_cast<size_t>(n));
    return true;
  }

 private:
  void resize_up(size_t n) {
    size_ = n;
    text_[n] = '\0';
  }

  char text_[Capacity + 1] = {};
  size_t size_ = 0;
};
