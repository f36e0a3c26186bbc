#pragma once
// Engine and transmission PGNs built by the engine gateways and the fuel
// functions: 127488, 127489, 127493, 127497, 127498. Pressures in Pa,
// temperatures in K, speeds in rev/min, engine hours in seconds.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// 127488 engine parameters, rapid. Tilt/trim is a signed percentage, 127
// when unknown.
void ZEL_SetN2kPGN127488(tN2kMsg& msg, uint8_t EngineInstance, double EngineSpeed, double EngineBoostPressure,
                         int8_t EngineTiltTrim = N2kInt8NA);
bool ZEL_ParseN2kPGN127488(const tN2kMsg& msg, uint8_t& EngineInstance, double& EngineSpeed,
                           double& EngineBoostPressure, int8_t& EngineTiltTrim);

// 127489 engine parameters, dynamic. Load and torque are percentages; only
// their low byte is sent, so 127 and 255 both pass as "unknown".
void ZEL_SetN2kPGN127489(tN2kMsg& msg, uint8_t EngineInstance, double EngineOilPress, double EngineOilTemp,
                         double EngineCoolantTemp, double AlternatorVoltage, double FuelRate, double EngineHours,
                         double EngineCoolantPress, double EngineFuelPress, uint16_t Status1, int EngineLoad,
                         int EngineTorque);
bool ZEL_ParseN2kPGN127489(const tN2kMsg& msg, uint8_t& EngineInstance, double& EngineOilPress,
                           double& EngineOilTemp, double& EngineCoolantTemp, double& AlternatorVoltage,
                           double& FuelRate, double& EngineHours, double& EngineCoolantPress,
                           double& EngineFuelPress, uint16_t& Status1, uint16_t& Status2, int8_t& EngineLoad,
                           int8_t& EngineTorque);

// 127493 transmission parameters. Only the gear's low two bits are sent.
void ZEL_SetN2kPGN127493(tN2kMsg& msg, uint8_t EngineInstance, tN2kTransmissionGear TransmissionGear,
                         double OilPressure, double OilTemperature, uint8_t DiscreteStatus1);
bool ZEL_ParseN2kPGN127493(const tN2kMsg& msg, uint8_t& EngineInstance, tN2kTransmissionGear& TransmissionGear,
                           double& OilPressure, double& OilTemperature, uint8_t& DiscreteStatus1);

// 127497 trip fuel parameters.
void ZEL_SetN2kPGN127497(tN2kMsg& msg, uint8_t EngineInstance, double TripFuelUsed, double FuelRateAverage,
                         double FuelRateEconomy, double InstantaneousFuelEconomy);
bool ZEL_ParseN2kPGN127497(const tN2kMsg& msg, uint8_t& EngineInstance, double& TripFuelUsed,
                           double& FuelRateAverage, double& FuelRateEconomy, double& InstantaneousFuelEconomy);

// 127498 engine static parameters. The VIN keeps room for the software
// identification's header; both are cut to what the payload holds.
void ZEL_SetN2kPGN127498(tN2kMsg& msg, uint8_t EngineInstance, double RatedEngineSpeed, const char* VIN,
                         const char* SoftwareID);
bool ZEL_ParseN2kPGN127498(const tN2kMsg& msg, uint8_t& EngineInstance, double& RatedEngineSpeed,
                           size_t& VINSize, char* VIN, size_t& SoftwareIDSize, char* SoftwareID);
