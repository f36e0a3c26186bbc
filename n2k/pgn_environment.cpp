/*
 * Encodes and decodes the environment PGNs: wind 130306, environmental parameters 130310 and
 * 130311, and temperature, humidity, pressure and extended temperature 130312, 130313, 130314 and
 * 130316. The sensor PGNs share a three-byte head of SID, instance and source, written by
 * AddSensorHead and read by GetSensorHead. 130316 also uses AddExtendedTemperature and
 * GetExtendedTemperature, whose set_signed flag picks a signed or unsigned set temperature. The
 * paired ZEL_ and plain functions for 130306 and 130316 differ in how one field is read or
 * written. Every parser returns false before touching its outputs when the PGN does not match.
 */
#include "n2k/pgn_environment.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {

// Wind reference takes the low three bits; temperature source takes the low six bits and humidity
// source the top two bits of a shared byte.
constexpr tN2kBits kWindReference{0, 3};
constexpr tN2kBits kTempSource{0, 6};
constexpr tN2kBits kHumiditySource{6, 2};

// SID, instance, source: the head of 130312-130316.
void AddSensorHead(tN2kMsg& msg, uint8_t sid, uint8_t instance, uint8_t source) {
  msg.AddByte(sid);
  msg.AddByte(instance);
  msg.AddByte(source);
}

// Templated so that each source enum is cast from the full byte; no bits are masked.
template <typename Source>
void GetSensorHead(const tN2kFieldCursor& rd, int& i, uint8_t& sid, uint8_t& instance, Source& source) {
  sid = rd.GetByte(i);
  instance = rd.GetByte(i);
  source = static_cast<Source>(rd.GetByte(i));
}

// Actual temperature uses three bytes at 0.001 K, so 300 K is 300000 units; the set temperature
// uses two bytes at 0.1 K.
void AddExtendedTemperature(tN2kMsg& msg, uint8_t sid, uint8_t instance, tN2kTempSource source, double actual,
                            double set, bool set_signed) {
  AddSensorHead(msg, sid, instance, source);
  msg.Add3ByteDouble(actual, 0.001);
  if (set_signed) {
    msg.Add2ByteDouble(set, 0.1);
  } else {
    msg.Add2ByteUDouble(set, 0.1);
  }
}

// Builds its own cursor from offset 0 and does no PGN check; both callers check the PGN first.
void GetExtendedTemperature(const tN2kMsg& msg, uint8_t& sid, uint8_t& instance, tN2kTempSource& source,
                            double& actual, double& set, bool set_signed) {
  const tN2kFieldCursor rd(msg);
  int i = 0;
  GetSensorHead(msg, i, sid, instance, source);
  actual = rd.Get3ByteDouble(0.001, i);
  // The flag must match the one passed to the setter, or raw values with the top bit set are read
  // differently.
  set = set_signed ? rd.Get2ByteDouble(0.1, i) : rd.Get2ByteUDouble(0.1, i);
}

}  // namespace

// 130306: SID, speed x 0.01, angle x 1e-4, reference, FF FF.
void ZEL_SetN2kPGN130306(tN2kMsg& msg, uint8_t SID, double WindSpeed, double WindAngle,
                         tN2kWindReference WindReference) {
  N2kBeginPGN<130306>(msg);
  msg.AddByte(SID);
  msg.Add2ByteUDouble(WindSpeed, 0.01);
  msg.Add2ByteUDouble(WindAngle, 1e-4);
  // The reference is written as a full byte; ParseN2kPGN130306 masks it to three bits, while
  // ZEL_ParseN2kPGN130306 does not.
  msg.AddByte(WindReference);
  msg.AddByte(0xFF);
  msg.AddByte(0xFF);
}

namespace {
// Shared by both 130306 parsers; it returns the reference byte raw so that each caller decides how
// to read it.
bool GetWind(const tN2kMsg& msg, uint8_t& SID, double& WindSpeed, double& WindAngle, uint8_t& reference) {
  if (msg.PGN != 130306) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  WindSpeed = rd.Get2ByteUDouble(0.01, i);
  WindAngle = rd.Get2ByteUDouble(1e-4, i);
  reference = rd.GetByte(i);
  return true;
}
}  // namespace

bool ZEL_ParseN2kPGN130306(const tN2kMsg& msg, uint8_t& SID, double& WindSpeed, double& WindAngle,
                           tN2kWindReference& WindReference) {
  uint8_t reference = 0;
  if (!GetWind(msg, SID, WindSpeed, WindAngle, reference)) return false;
  // The whole byte is cast, so 0xFA stays 0xFA here.
  WindReference = static_cast<tN2kWindReference>(reference);
  return true;
}

bool ParseN2kPGN130306(const tN2kMsg& msg, uint8_t& SID, double& WindSpeed, double& WindAngle,
                       tN2kWindReference& WindReference) {
  uint8_t reference = 0;
  if (!GetWind(msg, SID, WindSpeed, WindAngle, reference)) return false;
  // Only bits 0 to 2 are kept, so 0xFA gives 2.
  WindReference = kWindReference.Get<tN2kWindReference>(reference);
  return true;
}

// 130310: SID, water x 0.01 K, air x 0.01 K, pressure x 100 Pa, FF.
void SetN2kPGN130310(tN2kMsg& msg, uint8_t SID, double WaterTemperature, double OutsideAmbientAirTemperature,
                     double AtmosphericPressure) {
  N2kBeginPGN<130310>(msg);
  msg.AddByte(SID);
  msg.Add2ByteUDouble(WaterTemperature, 0.01);
  msg.Add2ByteUDouble(OutsideAmbientAirTemperature, 0.01);
  // Pressure goes out at 100 Pa, so 101300 Pa is sent as 1013.
  msg.Add2ByteUDouble(AtmosphericPressure, 100);
  msg.AddByte(0xFF);
}

bool ParseN2kPGN130310(const tN2kMsg& msg, uint8_t& SID, double& WaterTemperature,
                       double& OutsideAmbientAirTemperature, double& AtmosphericPressure) {
  if (msg.PGN != 130310) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  WaterTemperature = rd.Get2ByteUDouble(0.01, i);
  OutsideAmbientAirTemperature = rd.Get2ByteUDouble(0.01, i);
  AtmosphericPressure = rd.Get2ByteUDouble(100, i);
  return true;
}

// 130311: SID, temp source | humidity source << 6, temperature, humidity
// x 0.004 %, pressure x 100 Pa.
void SetN2kPGN130311(tN2kMsg& msg, uint8_t SID, tN2kTempSource TempSource, double Temperature,
                     tN2kHumiditySource HumiditySource, double Humidity, double AtmosphericPressure) {
  N2kBeginPGN<130311>(msg);
  msg.AddByte(SID);
  msg.AddByte(N2kPackByte({{kTempSource, TempSource}, {kHumiditySource, HumiditySource}}));
  msg.Add2ByteUDouble(Temperature, 0.01);
  // Humidity is signed at 0.004 %, so 50 % becomes 12500.
  msg.Add2ByteDouble(Humidity, 0.004);
  msg.Add2ByteUDouble(AtmosphericPressure, 100);
}

bool ParseN2kPGN130311(const tN2kMsg& msg, uint8_t& SID, tN2kTempSource& TempSource, double& Temperature,
                       tN2kHumiditySource& HumiditySource, double& Humidity, double& AtmosphericPressure) {
  if (msg.PGN != 130311) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  const uint8_t sources = rd.GetByte(i);
  TempSource = kTempSource.Get<tN2kTempSource>(sources);
  HumiditySource = kHumiditySource.Get<tN2kHumiditySource>(sources);
  Temperature = rd.Get2ByteUDouble(0.01, i);
  Humidity = rd.Get2ByteDouble(0.004, i);
  AtmosphericPressure = rd.Get2ByteUDouble(100, i);
  return true;
}

void SetN2kPGN130312(tN2kMsg& msg, uint8_t SID, uint8_t TempInstance, tN2kTempSource TempSource,
                     double ActualTemperature, double SetTemperature) {
  N2kBeginPGN<130312>(msg);
  // The source enum is narrowed to one byte when it is passed to the head.
  AddSensorHead(msg, SID, TempInstance, TempSource);
  msg.Add2ByteUDouble(ActualTemperature, 0.01);
  msg.Add2ByteUDouble(SetTemperature, 0.01);
  msg.AddByte(0xFF);
}

bool ParseN2kPGN130312(const tN2kMsg& msg, uint8_t& SID, uint8_t& TempInstance, tN2kTempSource& TempSource,
                       double& ActualTemperature, double& SetTemperature) {
  if (msg.PGN != 130312) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  GetSensorHead(msg, i, SID, TempInstance, TempSource);
  ActualTemperature = rd.Get2ByteUDouble(0.01, i);
  SetTemperature = rd.Get2ByteUDouble(0.01, i);
  return true;
}

void SetN2kPGN130313(tN2kMsg& msg, uint8_t SID, uint8_t HumidityInstance, tN2kHumiditySource HumiditySource,
                     double ActualHumidity, double SetHumidity) {
  N2kBeginPGN<130313>(msg);
  AddSensorHead(msg, SID, HumidityInstance, HumiditySource);
  // Unlike the temperatures, both humidities are written signed.
  msg.Add2ByteDouble(ActualHumidity, 0.004);
  msg.Add2ByteDouble(SetHumidity, 0.004);
  msg.AddByte(0xFF);
}

bool ParseN2kPGN130313(const tN2kMsg& msg, uint8_t& SID, uint8_t& HumidityInstance,
                       tN2kHumiditySource& HumiditySource, double& ActualHumidity, double& SetHumidity) {
  if (msg.PGN != 130313) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  GetSensorHead(msg, i, SID, HumidityInstance, HumiditySource);
  ActualHumidity = rd.Get2ByteDouble(0.004, i);
  SetHumidity = rd.Get2ByteDouble(0.004, i);
  return true;
}

void SetN2kPGN130314(tN2kMsg& msg, uint8_t SID, uint8_t PressureInstance, tN2kPressureSource PressureSource,
                     double Pressure) {
  N2kBeginPGN<130314>(msg);
  AddSensorHead(msg, SID, PressureInstance, PressureSource);
  // Pressure uses four unsigned bytes at 0.1, so 200000 Pa becomes 2000000 units, more than two
  // bytes can hold.
  msg.Add4ByteUDouble(Pressure, 0.1);
  msg.AddByte(0xFF);
}

bool ParseN2kPGN130314(const tN2kMsg& msg, uint8_t& SID, uint8_t& PressureInstance,
                       tN2kPressureSource& PressureSource, double& Pressure) {
  if (msg.PGN != 130314) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  GetSensorHead(msg, i, SID, PressureInstance, PressureSource);
  Pressure = rd.Get4ByteUDouble(0.1, i);
  return true;
}

// This variant sends the set temperature unsigned, while SetN2kPGN130316 sends it signed. Pairing
// a ZEL_ setter with the plain parser, or the reverse, changes how raw values of 0x8000 and above
// read.
void ZEL_SetN2kPGN130316(tN2kMsg& msg, uint8_t SID, uint8_t TempInstance, tN2kTempSource TempSource,
                         double ActualTemperature, double SetTemperature) {
  N2kBeginPGN<130316>(msg);
  AddExtendedTemperature(msg, SID, TempInstance, TempSource, ActualTemperature, SetTemperature, false);
}

bool ZEL_ParseN2kPGN130316(const tN2kMsg& msg, uint8_t& SID, uint8_t& TempInstance, tN2kTempSource& TempSource,
                           double& ActualTemperature, double& SetTemperature) {
  if (msg.PGN != 130316) return false;
  GetExtendedTemperature(msg, SID, TempInstance, TempSource, ActualTemperature, SetTemperature, false);
  return true;
}

void SetN2kPGN130316(tN2kMsg& msg, uint8_t SID, uint8_t TempInstance, tN2kTempSource TempSource,
                     double ActualTemperature, double SetTemperature) {
  N2kBeginPGN<130316>(msg);
  // This is the signed variant, so negative set values can be sent.
  AddExtendedTemperature(msg, SID, TempInstance, TempSource, ActualTemperature, SetTemperature, true);
}

bool ParseN2kPGN130316(const tN2kMsg& msg, uint8_t& SID, uint8_t& TempInstance, tN2kTempSource& TempSource,
                       double& ActualTemperature, double& SetTemperature) {
  if (msg.PGN != 130316) return false;
  GetExtendedTemperature(msg, SID, TempInstance, TempSource, ActualTemperature, SetTemperature, true);
  return true;
}
