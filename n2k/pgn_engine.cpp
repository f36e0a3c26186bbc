/*
 * Encodes and decodes the engine and transmission PGNs 127488, 127489, 127493, 127497 and 127498.
 * Each setter starts the message with N2kBeginPGN and appends fields in wire order, scaling each
 * double by its resolution. Each parser returns false on a PGN mismatch and otherwise reads the
 * same fields in the same order with a cursor index, so any layout change must be made on both
 * sides. Trailing filler bytes written by setters are not read back.
 */
#include "n2k/pgn_engine.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {
constexpr tN2kBits kGear{0, 2};
}  // namespace

// 127488: instance, speed x 0.25, boost x 100 Pa, tilt/trim, FF FF.
void ZEL_SetN2kPGN127488(tN2kMsg& msg, uint8_t EngineInstance, double EngineSpeed, double EngineBoostPressure,
                         int8_t EngineTiltTrim) {
  N2kBeginPGN<127488>(msg);
  msg.AddByte(EngineInstance);
  // Speed goes out in units of 0.25 rev/min: 1500 rev/min becomes 6000.
  msg.Add2ByteDouble(EngineSpeed, 0.25);
  msg.Add2ByteUDouble(EngineBoostPressure, 100);
  // The signed value is sent as its raw byte, so -10 goes out as 0xF6.
  msg.AddByte(static_cast<uint8_t>(EngineTiltTrim));
  msg.AddByte(0xFF);
  msg.AddByte(0xFF);
}

bool ZEL_ParseN2kPGN127488(const tN2kMsg& msg, uint8_t& EngineInstance, double& EngineSpeed,
                           double& EngineBoostPressure, int8_t& EngineTiltTrim) {
  if (msg.PGN != 127488) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  EngineInstance = rd.GetByte(i);
  EngineSpeed = rd.Get2ByteDouble(0.25, i);
  // Boost is read at 100 Pa, so a raw 2000 gives 200000 Pa.
  EngineBoostPressure = rd.Get2ByteUDouble(100, i);
  EngineTiltTrim = N2kGetInt8(msg, i);
  return true;
}

void ZEL_SetN2kPGN127489(tN2kMsg& msg, uint8_t EngineInstance, double EngineOilPress, double EngineOilTemp,
                         double EngineCoolantTemp, double AlternatorVoltage, double FuelRate, double EngineHours,
                         double EngineCoolantPress, double EngineFuelPress, uint16_t Status1, int EngineLoad,
                         int EngineTorque) {
  N2kBeginPGN<127489>(msg);
  msg.AddByte(EngineInstance);
  // Oil and coolant pressures use 100 Pa units and fuel pressure uses 1000 Pa, so an oil pressure
  // of 350 kPa becomes 3500.
  msg.Add2ByteUDouble(EngineOilPress, 100);
  msg.Add2ByteUDouble(EngineOilTemp, 0.1);
  // Coolant temperature uses 0.01 K and oil temperature 0.1 K, so 350 K is 35000 units here and
  // 3500 units for oil.
  msg.Add2ByteUDouble(EngineCoolantTemp, 0.01);
  msg.Add2ByteDouble(AlternatorVoltage, 0.01);
  msg.Add2ByteDouble(FuelRate, 1e-4);
  // Engine hours go out in whole seconds as four unsigned bytes: 10 hours is 36000.
  msg.Add4ByteUDouble(EngineHours, 1);
  msg.Add2ByteUDouble(EngineCoolantPress, 100);
  msg.Add2ByteUDouble(EngineFuelPress, 1000);
  // The parser discards this byte, so its value never reaches callers.
  msg.AddByte(0x7F);
  msg.Add2ByteUInt(Status1);
  msg.Add2ByteUInt(0);  // discrete status 2
  // Only the low byte of each int is kept: 127 and -1 fit, while 300 would become 44.
  msg.AddByte(static_cast<uint8_t>(EngineLoad));
  msg.AddByte(static_cast<uint8_t>(EngineTorque));
}

bool ZEL_ParseN2kPGN127489(const tN2kMsg& msg, uint8_t& EngineInstance, double& EngineOilPress,
                           double& EngineOilTemp, double& EngineCoolantTemp, double& AlternatorVoltage,
                           double& FuelRate, double& EngineHours, double& EngineCoolantPress,
                           double& EngineFuelPress, uint16_t& Status1, uint16_t& Status2, int8_t& EngineLoad,
                           int8_t& EngineTorque) {
  if (msg.PGN != 127489) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  EngineInstance = rd.GetByte(i);
  EngineOilPress = rd.Get2ByteUDouble(100, i);
  EngineOilTemp = rd.Get2ByteUDouble(0.1, i);
  EngineCoolantTemp = rd.Get2ByteUDouble(0.01, i);
  AlternatorVoltage = rd.Get2ByteDouble(0.01, i);
  FuelRate = rd.Get2ByteDouble(1e-4, i);
  EngineHours = rd.Get4ByteUDouble(1, i);
  EngineCoolantPress = rd.Get2ByteUDouble(100, i);
  EngineFuelPress = rd.Get2ByteUDouble(1000, i);
  rd.GetByte(i);  // reserved
  Status1 = rd.Get2ByteUInt(i);
  // Status 2 is returned as received, even though this file's setter always sends 0.
  Status2 = rd.Get2ByteUInt(i);
  EngineLoad = N2kGetInt8(msg, i);
  EngineTorque = N2kGetInt8(msg, i);
  return true;
}

// 127493: instance, gear | FC, oil pressure, oil temperature, status, FF.
void ZEL_SetN2kPGN127493(tN2kMsg& msg, uint8_t EngineInstance, tN2kTransmissionGear TransmissionGear,
                         double OilPressure, double OilTemperature, uint8_t DiscreteStatus1) {
  N2kBeginPGN<127493>(msg);
  msg.AddByte(EngineInstance);
  msg.AddByte(N2kPackByte({{kGear, TransmissionGear}}));
  msg.Add2ByteUDouble(OilPressure, 100);
  msg.Add2ByteUDouble(OilTemperature, 0.1);
  msg.AddByte(DiscreteStatus1);
  msg.AddByte(0xFF);
}

bool ZEL_ParseN2kPGN127493(const tN2kMsg& msg, uint8_t& EngineInstance, tN2kTransmissionGear& TransmissionGear,
                           double& OilPressure, double& OilTemperature, uint8_t& DiscreteStatus1) {
  if (msg.PGN != 127493) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  EngineInstance = rd.GetByte(i);
  // The gear comes from the low two bits, and the rest of the byte is ignored.
  TransmissionGear = kGear.Get<tN2kTransmissionGear>(rd.GetByte(i));
  OilPressure = rd.Get2ByteUDouble(100, i);
  OilTemperature = rd.Get2ByteUDouble(0.1, i);
  DiscreteStatus1 = rd.GetByte(i);
  return true;
}

void ZEL_SetN2kPGN127497(tN2kMsg& msg, uint8_t EngineInstance, double TripFuelUsed, double FuelRateAverage,
                         double FuelRateEconomy, double InstantaneousFuelEconomy) {
  N2kBeginPGN<127497>(msg);
  msg.AddByte(EngineInstance);
  // Trip fuel is unsigned at 0.001, while the three rates are signed at 1e-4, so the rates may be
  // negative.
  msg.Add2ByteUDouble(TripFuelUsed, 0.001);
  msg.Add2ByteDouble(FuelRateAverage, 1e-4);
  msg.Add2ByteDouble(FuelRateEconomy, 1e-4);
  msg.Add2ByteDouble(InstantaneousFuelEconomy, 1e-4);
}

bool ZEL_ParseN2kPGN127497(const tN2kMsg& msg, uint8_t& EngineInstance, double& TripFuelUsed,
                           double& FuelRateAverage, double& FuelRateEconomy, double& InstantaneousFuelEconomy) {
  if (msg.PGN != 127497) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  EngineInstance = rd.GetByte(i);
  TripFuelUsed = rd.Get2ByteUDouble(0.001, i);
  FuelRateAverage = rd.Get2ByteDouble(1e-4, i);
  FuelRateEconomy = rd.Get2ByteDouble(1e-4, i);
  InstantaneousFuelEconomy = rd.Get2ByteDouble(1e-4, i);
  return true;
}

// 127498: instance, rated speed x 0.25, VIN and software id as variable text.
void ZEL_SetN2kPGN127498(tN2kMsg& msg, uint8_t EngineInstance, double RatedEngineSpeed, const char* VIN,
                         const char* SoftwareID) {
  N2kBeginPGN<127498>(msg);
  msg.AddByte(EngineInstance);
  msg.Add2ByteUDouble(RatedEngineSpeed, 0.25);
  msg.AddVarStr(VIN, tN2kMsg::MaxDataLen, 2);
  msg.AddVarStr(SoftwareID, tN2kMsg::MaxDataLen);
}

bool ZEL_ParseN2kPGN127498(const tN2kMsg& msg, uint8_t& EngineInstance, double& RatedEngineSpeed,
                           size_t& VINSize, char* VIN, size_t& SoftwareIDSize, char* SoftwareID) {
  if (msg.PGN != 127498) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  EngineInstance = rd.GetByte(i);
  RatedEngineSpeed = rd.Get2ByteUDouble(0.25, i);
  // Both texts are always read, VIN first; a failure in either makes the result false.
  const bool ok = rd.GetVarStr(VINSize, VIN, i);
  return rd.GetVarStr(SoftwareIDSize, SoftwareID, i) && ok;
}
