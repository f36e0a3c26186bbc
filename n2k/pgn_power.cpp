/*
 * Builds and reads the DC and battery PGNs: DC detailed status, battery status, battery
 * configuration and DC voltage/current. Set functions append fields in wire order with fixed
 * scales, and the matching Parse functions check the PGN and undo the same scales in the same
 * order. Battery configuration packs two small codes into each of two bytes and stores the Peukert
 * exponent as its excess over 1.
 */
#include "n2k/pgn_power.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {
// These are {first bit, width} layouts: type and equalization support share one byte, and nominal
// voltage and chemistry share another.
constexpr tN2kBits kBatType{0, 4};
constexpr tN2kBits kSupportsEqual{4, 2};
constexpr tN2kBits kNominalVoltage{0, 4};
constexpr tN2kBits kChemistry{4, 4};
// The Peukert exponent minus 1 is sent in 0.002 steps; 0.504 is the largest excess accepted, which
// is 252 counts.
constexpr double kPeukertStep = 0.002;
constexpr double kPeukertMaxExcess = 0.504;
// Capacity is sent divided by 3600, so a value of 360000 goes out as 100.
constexpr double kCoulombPerAh = 3600;
}  // namespace

void ZEL_SetN2kPGN127506(tN2kMsg& msg, uint8_t SID, uint8_t DCInstance, tN2kDCType DCType, uint8_t StateOfCharge,
                         uint8_t StateOfHealth, double TimeRemaining, double RippleVoltage, double Capacity) {
  N2kBeginPGN<127506>(msg);
  msg.AddByte(SID);
  msg.AddByte(DCInstance);
  msg.AddByte(DCType);
  msg.AddByte(StateOfCharge);
  msg.AddByte(StateOfHealth);
  // TimeRemaining is sent in whole units, ripple in 0.001 steps (1.234 becomes 1234) and capacity
  // as a signed value in whole units.
  msg.Add2ByteUDouble(TimeRemaining, 1);
  msg.Add2ByteUDouble(RippleVoltage, 0.001);
  msg.Add2ByteDouble(Capacity, 1);
}

bool ZEL_ParseN2kPGN127506(const tN2kMsg& msg, uint8_t& SID, uint8_t& DCInstance, tN2kDCType& DCType,
                           uint8_t& StateOfCharge, uint8_t& StateOfHealth, double& TimeRemaining,
                           double& RippleVoltage, double& Capacity) {
  if (msg.PGN != 127506) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  DCInstance = rd.GetByte(i);
  // The type byte is cast whole, with no mask.
  DCType = static_cast<tN2kDCType>(rd.GetByte(i));
  StateOfCharge = rd.GetByte(i);
  StateOfHealth = rd.GetByte(i);
  TimeRemaining = rd.Get2ByteUDouble(1, i);
  RippleVoltage = rd.Get2ByteUDouble(0.001, i);
  Capacity = rd.Get2ByteDouble(1, i);
  return true;
}

// 127508: instance, voltage x 0.01, current x 0.1, temperature x 0.01, SID.
void SetN2kPGN127508(tN2kMsg& msg, uint8_t BatteryInstance, double BatteryVoltage, double BatteryCurrent,
                     double BatteryTemperature, uint8_t SID) {
  N2kBeginPGN<127508>(msg);
  msg.AddByte(BatteryInstance);
  // Voltage is signed at 0.01, so 12.65 becomes 1265. Current is signed at 0.1, so -3.2 becomes
  // -32. Temperature is unsigned at 0.01.
  msg.Add2ByteDouble(BatteryVoltage, 0.01);
  msg.Add2ByteDouble(BatteryCurrent, 0.1);
  msg.Add2ByteUDouble(BatteryTemperature, 0.01);
  msg.AddByte(SID);
}

bool ParseN2kPGN127508(const tN2kMsg& msg, uint8_t& BatteryInstance, double& BatteryVoltage, double& BatteryCurrent,
                       double& BatteryTemperature, uint8_t& SID) {
  if (msg.PGN != 127508) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  BatteryInstance = rd.GetByte(i);
  BatteryVoltage = rd.Get2ByteDouble(0.01, i);
  BatteryCurrent = rd.Get2ByteDouble(0.1, i);
  BatteryTemperature = rd.Get2ByteUDouble(0.01, i);
  SID = rd.GetByte(i);
  return true;
}

void SetN2kPGN127513(tN2kMsg& msg, uint8_t BatInstance, tN2kBatType BatType, tN2kBatEqSupport SupportsEqual,
                     tN2kBatNomVolt BatNominalVoltage, tN2kBatChem BatChemistry, double BatCapacity,
                     int8_t BatTemperatureCoefficient, double PeukertExponent, int8_t ChargeEfficiencyFactor) {
  N2kBeginPGN<127513>(msg);
  msg.AddByte(BatInstance);
  msg.AddByte(N2kPackByte({{kBatType, BatType}, {kSupportsEqual, SupportsEqual}}));
  msg.AddByte(N2kPackByte({{kNominalVoltage, BatNominalVoltage}, {kChemistry, BatChemistry}}));
  msg.Add2ByteUDouble(BatCapacity, kCoulombPerAh);
  // The int8 to uint8 cast keeps the two's complement bits, so -5 goes out as 0xFB; Parse reads it
  // back with N2kGetInt8.
  msg.AddByte(static_cast<uint8_t>(BatTemperatureCoefficient));
  const double excess = PeukertExponent - 1;
  // Exponents below 1 or above 1.504 go out as N2kUInt8NA. For example, 1.25 gives an excess of
  // 0.25, which is sent as 125.
  if (excess >= 0 && excess <= kPeukertMaxExcess) {
    msg.Add1ByteUDouble(excess, kPeukertStep);
  } else {
    msg.AddByte(N2kUInt8NA);
  }
  msg.AddByte(static_cast<uint8_t>(ChargeEfficiencyFactor));
}

bool ParseN2kPGN127513(const tN2kMsg& msg, uint8_t& BatInstance, tN2kBatType& BatType,
                       tN2kBatEqSupport& SupportsEqual, tN2kBatNomVolt& BatNominalVoltage,
                       tN2kBatChem& BatChemistry, double& BatCapacity, int8_t& BatTemperatureCoefficient,
                       double& PeukertExponent, int8_t& ChargeEfficiencyFactor) {
  if (msg.PGN != 127513) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  BatInstance = rd.GetByte(i);
  const uint8_t type = rd.GetByte(i);
  BatType = kBatType.Get<tN2kBatType>(type);
  SupportsEqual = kSupportsEqual.Get<tN2kBatEqSupport>(type);
  const uint8_t chemistry = rd.GetByte(i);
  BatNominalVoltage = kNominalVoltage.Get<tN2kBatNomVolt>(chemistry);
  BatChemistry = kChemistry.Get<tN2kBatChem>(chemistry);
  BatCapacity = rd.Get2ByteUDouble(kCoulombPerAh, i);
  BatTemperatureCoefficient = N2kGetInt8(msg, i);
  const double excess = rd.Get1ByteUDouble(kPeukertStep, i);
  // An NA excess stays N2kDoubleNA instead of having 1 added to it.
  PeukertExponent = N2kIsNA(excess) ? N2kDoubleNA : excess + 1;
  ChargeEfficiencyFactor = N2kGetInt8(msg, i);
  return true;
}

// 127751: SID, connection, voltage x 0.1, current x 0.01 (24 bits), FF.
void ZEL_SetN2kPGN127751(tN2kMsg& msg, uint8_t SID, uint8_t ConnectionNumber, double DCVoltage, double DCCurrent) {
  N2kBeginPGN<127751>(msg);
  msg.AddByte(SID);
  msg.AddByte(ConnectionNumber);
  msg.Add2ByteUDouble(DCVoltage, 0.1);
  // Current is signed over 24 bits at 0.01, so -12.34 goes out as -1234, and the range reaches
  // about plus or minus 83886.
  msg.Add3ByteDouble(DCCurrent, 0.01);
  msg.AddByte(0xFF);
}

bool ZEL_ParseN2kPGN127751(const tN2kMsg& msg, uint8_t& SID, uint8_t& ConnectionNumber, double& DCVoltage,
                           double& DCCurrent) {
  if (msg.PGN != 127751) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  ConnectionNumber = rd.GetByte(i);
  DCVoltage = rd.Get2ByteUDouble(0.1, i);
  // The signed 3-byte getter is used so that negative currents keep their sign.
  DCCurrent = rd.Get3ByteSignedDouble(0.01, i);
  return true;
}
