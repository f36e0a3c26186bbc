/*
 * Flushes file system buffers with sync, then restarts the machine at once.
 */
#include "platform/system.h"

#include <sys/reboot.h>
#include <unistd.h>

void RebootComputer() {
  ::sync();
  ::reboot(RB_AUTOBOOT);
}
