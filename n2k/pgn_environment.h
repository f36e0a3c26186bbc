#pragma once
// Wind and environment PGNs: 130306, 130310-130314, 130316. Temperatures in
// kelvin, pressures in pascal, humidity in percent.

#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// 130306 wind data. The own encoder sends the reference as a whole byte; the
// standard decoder reads its low three bits, the own one the whole byte.
void ZEL_SetN2kPGN130306(tN2kMsg& msg, uint8_t SID, double WindSpeed, double WindAngle,
                         tN2kWindReference WindReference);
bool ZEL_ParseN2kPGN130306(const tN2kMsg& msg, uint8_t& SID, double& WindSpeed, double& WindAngle,
                           tN2kWindReference& WindReference);
bool ParseN2kPGN130306(const tN2kMsg& msg, uint8_t& SID, double& WindSpeed, double& WindAngle,
                       tN2kWindReference& WindReference);

// 130310 environmental parameters (water and air temperature, pressure).
void SetN2kPGN130310(tN2kMsg& msg, uint8_t SID, double WaterTemperature, double OutsideAmbientAirTemperature,
                     double AtmosphericPressure = N2kDoubleNA);
bool ParseN2kPGN130310(const tN2kMsg& msg, uint8_t& SID, double& WaterTemperature,
                       double& OutsideAmbientAirTemperature, double& AtmosphericPressure);

// 130311 environmental parameters with sources. The temperature source has
// six bits and the humidity source two, so "undefined" (255) reads back as
// 63 and 3.
void SetN2kPGN130311(tN2kMsg& msg, uint8_t SID, tN2kTempSource TempSource, double Temperature,
                     tN2kHumiditySource HumiditySource = N2khs_Undef, double Humidity = N2kDoubleNA,
                     double AtmosphericPressure = N2kDoubleNA);
bool ParseN2kPGN130311(const tN2kMsg& msg, uint8_t& SID, tN2kTempSource& TempSource, double& Temperature,
                       tN2kHumiditySource& HumiditySource, double& Humidity, double& AtmosphericPressure);

// 130312 temperature.
void SetN2kPGN130312(tN2kMsg& msg, uint8_t SID, uint8_t TempInstance, tN2kTempSource TempSource,
                     double ActualTemperature, double SetTemperature = N2kDoubleNA);
bool ParseN2kPGN130312(const tN2kMsg& msg, uint8_t& SID, uint8_t& TempInstance, tN2kTempSource& TempSource,
                       double& ActualTemperature, double& SetTemperature);

// 130313 humidity.
void SetN2kPGN130313(tN2kMsg& msg, uint8_t SID, uint8_t HumidityInstance, tN2kHumiditySource HumiditySource,
                     double ActualHumidity, double SetHumidity = N2kDoubleNA);
bool ParseN2kPGN130313(const tN2kMsg& msg, uint8_t& SID, uint8_t& HumidityInstance,
                       tN2kHumiditySource& HumiditySource, double& ActualHumidity, double& SetHumidity);

// 130314 actual pressure.
void SetN2kPGN130314(tN2kMsg& msg, uint8_t SID, uint8_t PressureInstance, tN2kPressureSource PressureSource,
                     double Pressure);
bool ParseN2kPGN130314(const tN2kMsg& msg, uint8_t& SID, uint8_t& PressureInstance,
                       tN2kPressureSource& PressureSource, double& Pressure);

// 130316 temperature, extended range. The own codec carries the set
// temperature unsigned, the standard one signed.
void ZEL_SetN2kPGN130316(tN2kMsg& msg, uint8_t SID, uint8_t TempInstance, tN2kTempSource TempSource,
                         double ActualTemperature, double SetTemperature = N2kDoubleNA);
bool ZEL_ParseN2kPGN130316(const tN2kMsg& msg, uint8_t& SID, uint8_t& TempInstance, tN2kTempSource& TempSource,
                           double& ActualTemperature, double& SetTemperature);
void SetN2kPGN130316(tN2kMsg& msg, uint8_t SID, uint8_t TempInstance, tN2kTempSource TempSource,
                     double ActualTemperature, double SetTemperature = N2kDoubleNA);
bool ParseN2kPGN130316(const tN2kMsg& msg, uint8_t& SID, uint8_t& TempInstance, tN2kTempSource& TempSource,
                       double& ActualTemperature, double& SetTemperature);
