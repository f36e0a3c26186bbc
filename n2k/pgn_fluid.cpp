/*
 * Encodes and decodes fluid level (127505) and the two Maretron flow PGNs (65286 flow rate, 65287
 * trip volume). The two Maretron PGNs share one layout, so their public functions only start the
 * message or check the PGN and hand off to AddMaretronFlow and GetMaretronFlow, which differ only
 * in the resolution passed in. Decoders read through a tN2kFieldCursor, so a payload cut short
 * yields the readers' not-available defaults, and the Parse functions still return true once the
 * PGN matches.
 */
#include "n2k/pgn_fluid.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {

// 127505 packs instance into the low nibble and fluid type into the high nibble of its first byte;
// the Maretron PGNs carry the type alone in the low nibble.
constexpr tN2kBits kInstance{0, 4};
constexpr tN2kBits kFluidType{4, 4};
constexpr tN2kBits kMaretronFluidType{0, 4};

// Not-available passes through untouched; anything else is clamped, so 900 goes out as 838.86 and
// -900 as -838.86.
double CapFlow(double v) {
  if (N2kIsNA(v)) return v;
  if (v > N2kMaretronFlowLimit) return N2kMaretronFlowLimit;
  if (v < -N2kMaretronFlowLimit) return -N2kMaretronFlowLimit;
  return v;
}

// definer, SID, instance, type | F0, value (24 bits signed)
void AddMaretronFlow(tN2kMsg& msg, uint16_t definer, uint8_t sid, uint8_t instance, tN2kFluidType type,
                     double value, double resolution) {
  msg.Add2ByteUInt(definer);
  msg.AddByte(sid);
  msg.AddByte(instance);
  msg.AddByte(N2kPackByte({{kMaretronFluidType, type}}));
  // At 1e-4 per bit the cap of 838.86 is a raw 8388600, inside the signed 24-bit maximum of
  // 8388607.
  msg.Add3ByteDouble(CapFlow(value), resolution);
}

// Reads the same field order AddMaretronFlow writes; it does not check the PGN, so each caller
// does that first.
void GetMaretronFlow(const tN2kMsg& msg, uint16_t& definer, uint8_t& sid, uint8_t& instance, tN2kFluidType& type,
                     double& value, double resolution) {
  const tN2kFieldCursor rd(msg);
  int i = 0;
  definer = rd.Get2ByteUInt(i);
  sid = rd.GetByte(i);
  instance = rd.GetByte(i);
  type = kMaretronFluidType.Get<tN2kFluidType>(rd.GetByte(i));
  value = rd.Get3ByteSignedDouble(resolution, i);
}

}  // namespace

// 127505: instance | type << 4, level x 0.004 %, capacity x 1e-4, FF.
void ZEL_SetN2kPGN127505(tN2kMsg& msg, uint8_t Instance, tN2kFluidType FluidType, double Level, double Capacity) {
  N2kBeginPGN<127505>(msg);
  // For example, instance 1 with fluid type 2 packs to 0x21.
  msg.AddByte(N2kPackByte({{kInstance, Instance}, {kFluidType, FluidType}}));
  // Signed, 0.004 % per bit: 50 % is sent as 12500.
  msg.Add2ByteDouble(Level, 0.004);
  // Unsigned, 1e-4 cubic metres per bit: 0.2 m3 is sent as 2000.
  msg.Add4ByteUDouble(Capacity, 1e-4);
  // The trailing 0xFF byte is written but the parser never reads it.
  msg.AddByte(0xFF);
}

bool ZEL_ParseN2kPGN127505(const tN2kMsg& msg, uint8_t& Instance, tN2kFluidType& FluidType, double& Level,
                           double& Capacity) {
  if (msg.PGN != 127505) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  const uint8_t head = rd.GetByte(i);
  Instance = kInstance.Get<uint8_t>(head);
  FluidType = kFluidType.Get<tN2kFluidType>(head);
  Level = rd.Get2ByteDouble(0.004, i);
  Capacity = rd.Get4ByteUDouble(1e-4, i);
  return true;
}

void ZEL_SetN2kPGN65286_Maretron(tN2kMsg& msg, uint16_t MfgDefinerCode, uint8_t SID, uint8_t Instance,
                                 tN2kFluidType FluidType, double FlowRate) {
  N2kBeginPGN<65286>(msg);
  AddMaretronFlow(msg, MfgDefinerCode, SID, Instance, FluidType, FlowRate, 1e-4);
}

bool ZEL_ParseN2kPGN65286_Maretron(const tN2kMsg& msg, uint16_t& MfgDefinerCode, uint8_t& SID, uint8_t& Instance,
                                   tN2kFluidType& FluidType, double& FlowRate) {
  if (msg.PGN != 65286) return false;
  GetMaretronFlow(msg, MfgDefinerCode, SID, Instance, FluidType, FlowRate, 1e-4);
  return true;
}

void ZEL_SetN2kPGN65287_Maretron(tN2kMsg& msg, uint16_t MfgDefinerCode, uint8_t SID, uint8_t Instance,
                                 tN2kFluidType FluidType, double TripVolume) {
  N2kBeginPGN<65287>(msg);
  // Trip volume uses 0.001 per bit, but CapFlow still applies the same 838.86 limit.
  AddMaretronFlow(msg, MfgDefinerCode, SID, Instance, FluidType, TripVolume, 0.001);
}

bool ZEL_ParseN2kPGN65287_Maretron(const tN2kMsg& msg, uint16_t& MfgDefinerCode, uint8_t& SID, uint8_t& Instance,
                                   tN2kFluidType& FluidType, double& TripVolume) {
  if (msg.PGN != 65287) return false;
  GetMaretronFlow(msg, MfgDefinerCode, SID, Instance, FluidType, TripVolume, 0.001);
  return true;
}
