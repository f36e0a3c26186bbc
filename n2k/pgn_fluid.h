#pragma once
// Fluid level (127505) and the Maretron fluid flow (65286) and trip volume
// (65287) PGNs of the fuel and flow functions.

#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// Level in percent, capacity in cubic metres.
void ZEL_SetN2kPGN127505(tN2kMsg& msg, uint8_t Instance, tN2kFluidType FluidType, double Level, double Capacity);
bool ZEL_ParseN2kPGN127505(const tN2kMsg& msg, uint8_t& Instance, tN2kFluidType& FluidType, double& Level,
                           double& Capacity);

// The value must fit 24 signed bits; it is capped to +-838.86 (both PGNs).
constexpr double N2kMaretronFlowLimit = 838.86;

// MfgDefinerCode: the 16-bit proprietary header word (manufacturer code 137
// and industry group) exactly as the caller has it.
void ZEL_SetN2kPGN65286_Maretron(tN2kMsg& msg, uint16_t MfgDefinerCode, uint8_t SID, uint8_t Instance,
                                 tN2kFluidType FluidType, double FlowRate);
bool ZEL_ParseN2kPGN65286_Maretron(const tN2kMsg& msg, uint16_t& MfgDefinerCode, uint8_t& SID, uint8_t& Instance,
                                   tN2kFluidType& FluidType, double& FlowRate);
void ZEL_SetN2kPGN65287_Maretron(tN2kMsg& msg, uint16_t MfgDefinerCode, uint8_t SID, uint8_t Instance,
                                 tN2kFluidType FluidType, double TripVolume);
bool ZEL_ParseN2kPGN65287_Maretron(const tN2kMsg& msg, uint16_t& MfgDefinerCode, uint8_t& SID, uint8_t& Instance,
                                   tN2kFluidType& FluidType, double& TripVolume);
