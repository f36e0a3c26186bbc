/*
 * Drives a termios serial port without ever blocking: Open configures raw 8N1 at one of six rates,
 * GetChar hands out bytes from a 256-byte buffer refilled by one read at a time, and Write appends
 * whole texts to a fixed output buffer that SendPending drains as far as the port allows. GetChar
 * and Write both call SendPending, so held-back output leaves whenever the port is polled.
 */
#include "platform/serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/paths.h"

namespace {

// False leaves speed unset and makes Open fail before the device is touched.
bool BaudConstant(int baud, speed_t& speed) {
  switch (baud) {
    case 4800:
      speed = B4800;
      return true;
    case 9600:
      speed = B9600;
      return true;
    case 19200:
      speed = B19200;
      return true;
    case 38400:
      speed = B38400;
      return true;
    case 57600:
      speed = B57600;
      return true;
    case 115200:
      speed = B115200;
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string SerialDevicePath() { return EnvPath("ZEL_SERIAL", "/dev/serial0"); }

tSerial::~tSerial() { Close(); }

bool tSerial::Open(const std::string& devicepath, int baud) {
  Close();
  buffer.clear();
  in_pos_ = in_len_ = out_len_ = 0;
  speed_t speed;
  if (!BaudConstant(baud, speed)) return false;
  const int fd = ::open(devicepath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    ::close(fd);
    return false;
  }
  ::cfmakeraw(&settings);
  // CLOCAL ignores modem control lines and CREAD enables the receiver; clearing CSTOPB, PARENB and
  // all flow control leaves one stop bit, no parity and no handshaking, which with cfmakeraw's 8
  // data bits gives 8N1.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~(CSTOPB | CRTSCTS | PARENB);
  settings.c_iflag &= ~(IXON | IXOFF | IXANY);
  // VMIN and VTIME of zero make read return at once with whatever has arrived, possibly nothing.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
      ::tcsetattr(fd, TCSANOW, &settings) != 0) {
    ::close(fd);
    return false;
  }
  ::tcflush(fd, TCIOFLUSH);
  handle = fd;
  return true;
}

int tSerial::GetChar() {
  if (handle < 0) return -1;
  if (in_pos_ == in_len_) {
    if (out_len_ > 0) SendPending();
    const ssize_t n = ::read(handle, in_.data(), in_.size());
    if (n <= 0) return -1;
    in_pos_ = 0;
    in_len_ = static_cast<size_t>(n);
  }
  return in_[in_pos_++];
}

bool tSerial::Write(std::string_view text) {
  if (handle < 0) return false;
  SendPending();
  // With 4000 bytes still held, only 96 are free, so a 200-byte text is dropped whole.
  if (text.size() > out_.size() - out_len_) {
    ++dropped_writes_;
    return false;
  }
  std::memcpy(out_.data() + out_len_, text.data(), text.size());
  out_len_ += text.size();
  SendPending();
  return true;
}

bool tSerial::SendPending() {
  if (handle < 0) return false;
  size_t sent = 0;
  while (sent < out_len_) {
    const ssize_t n = ::write(handle, out_.data() + sent, out_len_ - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the port is full (or gone): the rest waits for the next call
    }
  }
  // Moves the unsent tail to the front so out_len_ keeps counting from the start of out_.
  std::memmove(out_.data(), out_.data() + sent, out_len_ - sent);
  out_len_ -= sent;
  return out_len_ == 0;
}

void tSerial::FlushInput() {
  in_pos_ = in_len_ = 0;
  if (handle < 0) return;
  ::tcflush(handle, TCIFLUSH);
  uint8_t discard[256];
  while (::read(handle, discard, sizeof discard) > 0) {
  }
}

bool tSerial::Close() {
  if (handle < 0) return false;
  ::close(handle);
  handle = -1;
  in_pos_ = in_len_ = out_len_ = 0;
  return true;
}
