/*
 * Reads a 32-bit board serial number, first through a property ioctl on /dev/vcio. When that
 * device is missing or the call fails, it falls back to an FNV-1a hash of the first word in the
 * machine-id file, and to zero when neither machine-id file yields a word.
 */
#include "platform/board_serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

uint32_t RPi_Serial_Number = 0;
std::string RPi_Serial_Text = "00000000";

namespace {

constexpr uint32_t Mailbox_Tag_BoardSerial = 0x00010004;
#define IOCTL_MBOX_PROPERTY _IOWR(100, 0, char*)

// Returns false when there is no mailbox device at all.
bool ReadFromMailbox(uint32_t& serial) {
  const int fd = ::open("/dev/vcio", O_RDONLY);
  if (fd < 0) return false;
  uint32_t message[10] = {sizeof message, 0, Mailbox_Tag_BoardSerial, 8, 0, 0, 0, 0, 0, 0};
  const int result = ::ioctl(fd, IOCTL_MBOX_PROPERTY, message);
  ::close(fd);
  if (result < 0) {
    // Keep running on a machine-derived number rather than stopping the gateway.
    std::perror("ioctl");
    return false;
  }
  // The ioctl writes its reply into the same buffer, so the serial is read back from it in place.
  serial = message[5];
  return true;
}

uint32_t MachineIdHash() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(path);
    std::string id;
    if (in >> id && !id.empty()) {
      uint32_t hash = 2166136261u;  // FNV-1a
      for (const unsigned char c : id) hash = (hash ^ c) * 16777619u;
      return hash;
    }
  }
  // Zero when neither file gives a non-empty word; the caller cannot tell this apart from a real
  // zero serial.
  return 0;
}

}  // namespace

uint32_t ReadBoardSerialNumber() {
  uint32_t serial = 0;
  if (ReadFromMailbox(serial)) return serial;
  return MachineIdHash();
}
