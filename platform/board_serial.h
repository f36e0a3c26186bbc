#pragma once
// The board's serial number: the Pi firmware mailbox where there is one,
// otherwise a stable identifier of this machine.

#include <cstdint>

uint32_t ReadBoardSerialNumber();
