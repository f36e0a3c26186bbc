#pragma once
// The board's serial number: the Pi firmware mailbox where there is one,
// otherwise a stable identifier of this machine.

#include <cstdint>
#include <string>

uint32_t ReadBoardSerialNumber();

// Read once at start-up; the nodes' unique numbers come from it.
extern uint32_t RPi_Serial_Number;
extern std::string RPi_Serial_Text;  // "%08X"
