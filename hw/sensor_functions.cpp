/*
 * Each single-value sensor function turns one reading and its status into its PGNs. The
 * constructor reads the slot's settings and sets up one tPGN schedule per PGN. SendPGNs hands each
 * schedule to SendWhenDue together with a lambda that fills the message. FieldValue fits the
 * reading and its status into each field's own range, so one reading can be encoded differently
 * per PGN. The DC voltage function reports its reading through three PGNs; the others use one
 * each.
 */
#include "hw/sensor_functions.h"

#include "hw/function_fields.h"
#include "hw/function_support.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_power.h"
#include "n2k/pgn_proprietary.h"
#include "n2k/pgn_steering.h"

tDC_Voltage_Function::tDC_Voltage_Function()
    : connection_number(ByteSetting("instance")),
      mfg_definercode(MfgDefinerCodeSetting()),
      PGN_127508(127508),
      PGN_127751(127751),
      PGN_130840(130840) {}

void tDC_Voltage_Function::SendPGNs(double value, uint8_t status) {
  // Battery status carries only the voltage; current and temperature are sent as unavailable.
  // Next_SID is called inside the builder, so a SID is drawn only when SendWhenDue runs it.
  SendWhenDue(PGN_127508, value, status, [&](tN2kMsg& msg) {
    SetN2kPGN127508(msg, connection_number, FieldValue(value, status, Battery_Voltage_S16), N2kDoubleNA, N2kDoubleNA,
                    PGN_127508.Next_SID());
  });
  SendWhenDue(PGN_127751, value, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN127751(msg, PGN_127751.Next_SID(), connection_number, FieldValue(value, status, DC_Voltage_U16),
                        N2kDoubleNA);
  });
  SendWhenDue(PGN_130840, value, status, [&](tN2kMsg& msg) {
    // The Maretron data PGN carries the same voltage under the DC voltage data format, scaled to
    // that format's range.
    ZEL_SetN2kPGN130840_Maretron(msg, mfg_definercode, connection_number, N2kDF_DCVoltage,
                                 FieldValue(value, status, N2kPGN130840ValueRange(N2kDF_DCVoltage)));
  });
}

tWind_Speed_Function::tWind_Speed_Function() : instance(ByteSetting("instance")), PGN_130306(130306) {}

void tWind_Speed_Function::SendPGNs(double value, uint8_t status) {
  SendWhenDue(PGN_130306, value, status, [&](tN2kMsg& msg) {
    // The single reading is a speed, so the angle goes out unavailable and the reference is
    // apparent.
    ZEL_SetN2kPGN130306(msg, PGN_130306.Next_SID(), FieldValue(value, status, Wind_Speed_U16), N2kDoubleNA,
                        N2kWind_Apparent);
  });
}

tRudder_Angle_Function::tRudder_Angle_Function() : instance(ByteSetting("instance")), PGN_127245(127245) {}

void tRudder_Angle_Function::SendPGNs(double value, uint8_t status) {
  SendWhenDue(PGN_127245, value, status, [&](tN2kMsg& msg) {
    // The reading is placed as the rudder position, with no direction order and no angle order.
    SetN2kPGN127245(msg, instance, N2kRDO_NoDirectionOrder, N2kDoubleNA,
                    FieldValue(value, status, Rudder_Position_S16));
  });
}

// The format chosen by the caller fixes both the 130840 data type and the range the reading is
// fitted into.
tGeneric_Sensor_Function::tGeneric_Sensor_Function(uint16_t format)
    : data_format(format),
      instance(ByteSetting("instance")),
      mfg_definercode(MfgDefinerCodeSetting()),
      PGN_130840(130840) {}

void tGeneric_Sensor_Function::SendPGNs(double value, uint8_t status) {
  SendWhenDue(PGN_130840, value, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN130840_Maretron(msg, mfg_definercode, instance, data_format,
                                 FieldValue(value, status, N2kPGN130840ValueRange(data_format)));
  });
}
