#pragma once
// A pseudo-terminal pair for programs that stand in for a serial device: this
// process writes the master end, a serial reader opens the slave end by its
// path as it would open the board's port.

#include <cstddef>
#include <cstdint>
#include <string>

class tPseudoTerminal {
 public:
  tPseudoTerminal() = default;
  ~tPseudoTerminal() { Close(); }
  tPseudoTerminal(const tPseudoTerminal&) = delete;
  tPseudoTerminal& operator=(const tPseudoTerminal&) = delete;

  // Raw, 9600 baud, the master never blocking. The slave stays open here too,
  // so writes are kept for a reader that opens it later (up to the kernel's
  // buffer) and a reader that closes does not end the pair.
  bool Open();
  void Close();
  bool IsOpen() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slave_path_; }
  // The bytes the master end took (fewer when the reader lags), or -1.
  long Write(const uint8_t* bytes, size_t length);
  // Drops whatever the reader wrote back.
  void DrainInput();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};
