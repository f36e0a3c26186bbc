/*
 * Opens a pseudo-terminal pair with openpty, sets the slave end raw at 9600 baud and makes the
 * master non-blocking; Write and DrainInput then work on the master alone, and Close releases both
 * descriptors and forgets the slave's path.
 */
#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

bool tPseudoTerminal::Open() {
  Close();
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return false;
  }
  termios settings{};
  if (::tcgetattr(slave_, &settings) == 0) {
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    ::tcsetattr(slave_, TCSANOW, &settings);
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  slave_path_ = name;
  return true;
}

void tPseudoTerminal::Close() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
  slave_path_.clear();
}

long tPseudoTerminal::Write(const uint8_t* bytes, size_t length) {
  if (master_ < 0) return -1;
  const ssize_t written = ::write(master_, bytes, length);
  // A full master buffer (a reader that lags) is reported as 0 bytes taken rather than an error,
  // so the caller can retry later.
  if (written < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  return static_cast<long>(written);
}

void tPseudoTerminal::DrainInput() {
  if (master_ < 0) return;
  uint8_t scrap[256];
  // Reads until the non-blocking master has nothing left (or fails), throwing every byte away.
  while (::read(master_, scrap, sizeof scrap) > 0) {
  }
}
