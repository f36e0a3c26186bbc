/*
 * Builds the tank-level and flow senders. Each reads its instance and fluid type from the slot
 * settings and sends its one PGN through SendWhenDue with the reading scaled by FieldValue.
 */
#include "hw/fluid_functions.h"

#include "hw/device_settings.h"
#include "hw/function_fields.h"
#include "hw/function_support.h"
#include "n2k/pgn_fluid.h"

tFluid_Level_Function::tFluid_Level_Function()
    : instance(ByteSetting("instance")),
      fluid_type(static_cast<tN2kFluidType>(ByteSetting("source"))),
      capacity(N2kFieldValue(SettingDouble("capacity_nmea"), Capacity_U32)),
      PGN_127505(127505) {}

void tFluid_Level_Function::SendPGNs(double value, uint8_t status) {
  SendWhenDue(PGN_127505, value, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN127505(msg, instance, fluid_type, FieldValue(value, status, Level_S16), capacity);
  });
}

tFlow_Rate_Function::tFlow_Rate_Function()
    : instance(ByteSetting("instance")),
      fluid_type(ByteSetting("source")),
      mfg_definercode(MfgDefinerCodeSetting()),
      PGN_65286(65286) {}

void tFlow_Rate_Function::SendPGNs(double value, uint8_t status) {
  SendWhenDue(PGN_65286, value, status, [&](tN2kMsg& msg) {
    ZEL_SetN2kPGN65286_Maretron(msg, mfg_definercode, No_SID, instance, static_cast<tN2kFluidType>(fluid_type),
                                FieldValue(value, status, Maretron_Flow_S24));
  });
}
