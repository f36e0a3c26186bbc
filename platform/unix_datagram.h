#pragma once
// A Unix datagram socket bound at a path: both ends of the emulated MCU link
// (the gateway's I2C back end and the simulator that answers it).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class tUnixDatagram {
 public:
  tUnixDatagram() = default;
  ~tUnixDatagram() { Close(); }
  tUnixDatagram(const tUnixDatagram&) = delete;
  tUnixDatagram& operator=(const tUnixDatagram&) = delete;

  // Binds at path; a file left there by an earlier run is replaced.
  bool Bind(const std::string& path);
  // Closes the socket and removes its file.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  bool SendTo(const std::string& path, const uint8_t* data, size_t length) const;
  // One datagram within timeout: its full length (bytes beyond size are
  // dropped), or -1 when none came (or a signal ended the wait). from gets
  // the sender's path.
  int Receive(uint8_t* data, size_t size, std::chrono::milliseconds timeout, std::string* from = nullptr) const;

 private:
  int fd_ = -1;
  std::string path_;
};

// The path names a Unix socket (an emulator's), not a device or nothing.
bool IsUnixSocket(const std::string& path);
