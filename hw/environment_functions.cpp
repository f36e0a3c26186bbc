/*
 * Builds the temperature, pressure and humidity senders. Each constructor reads its source and
 * instance from the slot's settings and marks as unwanted the PGNs its source cannot fill. Each
 * SendPGNs call offers the same reading to every PGN. SendWhenDue sends a PGN only when it is due,
 * or, on demand, when the value or status has changed. FieldValue turns a faulted status, or a
 * reading the field cannot hold, into not available before the message is encoded.
 */
#include "hw/environment_functions.h"

#include "hw/function_fields.h"
#include "hw/function_support.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_proprietary.h"

// The PGN_130310 initialiser reads source, which works because source is declared before the tPGN
// members. 130310 has fields only for sea and outside air temperature, so any other source leaves
// it inactive.
tTemperature_Function::tTemperature_Function()
    : source(static_cast<tN2kTempSource>(ByteSetting("source"))),
      instance(ByteSetting("instance")),
      PGN_130310(130310, source == N2kts_SeaTemperature || source == N2kts_OutsideTemperature),
      PGN_130311(130311),
      PGN_130312(130312),
      PGN_130316(130316) {}

void tTemperature_Function::SendPGNs(double value, uint8_t status) {
  SendWhenDue(PGN_130310, value, status, [&](tN2kMsg& msg) {
    const double t = FieldValue(value, status, Temperature_U16);
    // Only the field that matches the source carries the reading; the other temperature field and
    // the pressure field are not available.
    SetN2kPGN130310(msg, No_SID, source == N2kts_SeaTemperature ? t : N2kDoubleNA,
                    source == N2kts_OutsideTemperature ? t : N2kDoubleNA, N2kDoubleNA);
  });
  SendWhenDue(PGN_130311, value, status, [&](tN2kMsg& msg) {
    // Humidity fields are undefined or not available here, so 130311 carries only the temperature
    // and its source.
    SetN2kPGN130311(msg, No_SID, source, FieldValue(value, status, Temperature_U16), N2khs_Undef, N2kDoubleNA,
                    N2kDoubleNA);
  });
  SendWhenDue(PGN_130312, value, status, [&](tN2kMsg& msg) {
    SetN2kPGN130312(msg, No_SID, instance, source, FieldValue(value, status, Temperature_U16), N2kDoubleNA);
  });
  SendWhenDue(PGN_130316, value, status, [&](tN2kMsg& msg) {
    // 130316 uses the 24-bit field at 0.001 K, finer than the 0.01 K that the other three PGNs
    // carry.
    ZEL_SetN2kPGN130316(msg, No_SID, instance, source, FieldValue(value, status, Temperature_U24), N2kDoubleNA);
  });
}

// The pressure source is read from "psource", not "source". 130310 and 130311 hold only
// atmospheric pressure, so for other sources those two stay inactive.
tPressure_Function::tPressure_Function()
    : source(static_cast<tN2kPressureSource>(ByteSetting("psource"))),
      instance(ByteSetting("instance")),
      PGN_130310(130310, source == N2kps_Atmospheric),
      PGN_130311(130311, source == N2kps_Atmospheric),
      PGN_130314(130314) {}

void tPressure_Function::SendPGNs(double value, uint8_t status) {
  SendWhenDue(PGN_130310, value, status, [&](tN2kMsg& msg) {
    // The 130310 pressure field steps in 100 Pa, so fine pressure detail goes out only in 130314
    // at 0.1 Pa.
    SetN2kPGN130310(msg, No_SID, N2kDoubleNA, N2kDoubleNA, FieldValue(value, status, Pressure_U16));
  });
  SendWhenDue(PGN_130311, value, status, [&](tN2kMsg& msg) {
    SetN2kPGN130311(msg, No_SID, N2kts_Undef, N2kDoubleNA, N2khs_Undef, N2kDoubleNA,
                    FieldValue(value, status, Pressure_U16));
  });
  SendWhenDue(PGN_130314, value, status, [&](tN2kMsg& msg) {
    SetN2kPGN130314(msg, No_SID, instance, source, FieldValue(value, status, Pressure_U32));
  });
}

// The manufacturer and industry word is built once here for the proprietary 130840 header.
tHumidity_Function::tHumidity_Function()
    : source(static_cast<tN2kHumiditySource>(ByteSetting("source"))),
      instance(ByteSetting("instance")),
      mfg_definercode(MfgDefinerCodeSetting()),
      PGN_130311(130311),
      PGN_130313(130313),
      PGN_130840(130840) {}

void tHumidity_Function::SendPGNs(double value, uint8_t status) {
  SendWhenDue(PGN_130311, value, status, [&](tN2kMsg& msg) {
    SetN2kPGN130311(msg, No_SID, N2kts_Undef, N2kDoubleNA, source, FieldValue(value, status, Humidity_S16),
                    N2kDoubleNA);
  });
  SendWhenDue(PGN_130313, value, status, [&](tN2kMsg& msg) {
    SetN2kPGN130313(msg, No_SID, instance, source, FieldValue(value, status, Humidity_S16), N2kDoubleNA);
  });
  SendWhenDue(PGN_130840, value, status, [&](tN2kMsg& msg) {
    // The field range comes from the humidity data type of 130840, not from a fixed constant like
    // the standard PGNs use.
    ZEL_SetN2kPGN130840_Maretron(msg, mfg_definercode, instance, N2kDF_Humidity,
                                 FieldValue(value, status, N2kPGN130840ValueRange(N2kDF_Humidity)));
  });
}
