#pragma once
// DC and battery PGNs: 127506, 127508, 127513, 127751. Volts, amperes,
// kelvin; battery capacity in coulomb.

#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// 127506 DC detailed status. The time remaining is in minutes: the field
// counts minutes.
void ZEL_SetN2kPGN127506(tN2kMsg& msg, uint8_t SID, uint8_t DCInstance, tN2kDCType DCType, uint8_t StateOfCharge,
                         uint8_t StateOfHealth, double TimeRemaining, double RippleVoltage, double Capacity);
bool ZEL_ParseN2kPGN127506(const tN2kMsg& msg, uint8_t& SID, uint8_t& DCInstance, tN2kDCType& DCType,
                           uint8_t& StateOfCharge, uint8_t& StateOfHealth, double& TimeRemaining,
                           double& RippleVoltage, double& Capacity);

// 127508 battery status.
void SetN2kPGN127508(tN2kMsg& msg, uint8_t BatteryInstance, double BatteryVoltage, double BatteryCurrent = N2kDoubleNA,
                     double BatteryTemperature = N2kDoubleNA, uint8_t SID = 0xFF);
bool ParseN2kPGN127508(const tN2kMsg& msg, uint8_t& BatteryInstance, double& BatteryVoltage, double& BatteryCurrent,
                       double& BatteryTemperature, uint8_t& SID);

// 127513 battery configuration. The Peukert exponent travels as
// (exponent - 1) in steps of 0.002, unknown outside 1.000-1.504.
void SetN2kPGN127513(tN2kMsg& msg, uint8_t BatInstance, tN2kBatType BatType, tN2kBatEqSupport SupportsEqual,
                     tN2kBatNomVolt BatNominalVoltage, tN2kBatChem BatChemistry, double BatCapacity,
                     int8_t BatTemperatureCoefficient, double PeukertExponent, int8_t ChargeEfficiencyFactor);
bool ParseN2kPGN127513(const tN2kMsg& msg, uint8_t& BatInstance, tN2kBatType& BatType,
                       tN2kBatEqSupport& SupportsEqual, tN2kBatNomVolt& BatNominalVoltage,
                       tN2kBatChem& BatChemistry, double& BatCapacity, int8_t& BatTemperatureCoefficient,
                       double& PeukertExponent, int8_t& ChargeEfficiencyFactor);

// 127751 DC voltage/current.
void ZEL_SetN2kPGN127751(tN2kMsg& msg, uint8_t SID, uint8_t ConnectionNumber, double DCVoltage, double DCCurrent);
bool ZEL_ParseN2kPGN127751(const tN2kMsg& msg, uint8_t& SID, uint8_t& ConnectionNumber, double& DCVoltage,
                           double& DCCurrent);
