// Every PGN decoder over arbitrary payloads, and the scaled writers over
// arbitrary values: nothing may read or write outside the message.
//
// Input: bytes 0-7 a double for the writers, then the payload (at most 223).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "n2k/pgns.h"

namespace {

// Pairs a char buffer with a size field that starts at the buffer's capacity N; string decoders
// take both, and may change the size.
template <size_t N>
struct tText {
  char buf[N];
  size_t size = N;
};

// Only the copy's PGN changes from call to call, so each decoder, if it checks the PGN, accepts
// the message and reads the same payload.
void DecodeAll(const tN2kMsg& m) {
  uint8_t u8a, u8b, u8c, u8d;
  uint16_t u16a, u16b;
  uint32_t u32a, u32b;
  int8_t s8a, s8b;
  int16_t s16;
  // Output slots shared by every decoder; each call overwrites them, and nothing reads them
  // afterwards.
  double d[16];
  bool ba, bb;
  tText<8> t1, t2, t3;  // small on purpose: the copies must be cut
  // Four fixed 5-byte text fields; for 126996 the sizes passed are 5, 5 and 1, and the fourth
  // field has size 0 with no buffer.
  char fixed[4][5];
  tN2kMsg copy = m;

  copy.PGN = 59392; ParseN2kPGN59392(copy, u8a, u8b, u32a);
  copy.PGN = 59904; ParseN2kPGN59904(copy, u32a);
  tN2kTimeSource ts;
  copy.PGN = 126992; ParseN2kPGN126992(copy, u8a, u16a, d[0], ts);
  copy.PGN = 126996;
  // The last text is given size 0 and a null buffer, so the decoder may store nothing there.
  ParseN2kPGN126996(copy, u16a, u16b, 5, fixed[0], 5, fixed[1], 1, fixed[2], 0, nullptr, u8a, u8b);
  copy.PGN = 126998; ParseN2kPGN126998(copy, t1.size, t1.buf, t2.size, t2.buf, t3.size, t3.buf);
  // The earlier 126998 call may have changed t1.size, so it is reset to the full 8 bytes before
  // the buffer is used again.
  t1.size = sizeof(t1.buf);
  copy.PGN = 130060; ZEL_ParseN2kPGN130060_device_label(copy, t1.size, t1.buf);
  tN2kAlert alert;
  copy.PGN = 126983; ZEL_ParseN2kPGN126983(copy, alert);
  t1.size = sizeof(t1.buf);
  // The second text of 126985 gets size 0 with a null buffer, as in 126996.
  t2.size = 0;
  copy.PGN = 126985; ZEL_ParseN2kPGN126985(copy, alert, u8a, t1.size, t1.buf, t2.size, nullptr);

  tN2kOnOff o1, o2, o3, o4;
  tN2kSteeringMode sm;
  tN2kTurnMode tm;
  tN2kHeadingReference hr;
  tN2kRudderDirectionOrder rdo;
  copy.PGN = 127237;
  // Nine number fields reuse d[0] to d[8], values from earlier decoders included.
  ZEL_ParseN2kPGN127237(copy, o1, o2, o3, o4, sm, tm, hr, rdo, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8]);
  copy.PGN = 127245; ParseN2kPGN127245(copy, u8a, rdo, d[0], d[1]);
  copy.PGN = 127250; ParseN2kPGN127250(copy, u8a, d[0], d[1], d[2], hr);
  copy.PGN = 127251; ParseN2kPGN127251(copy, u8a, d[0]);
  tN2kMagneticVariation mv;
  copy.PGN = 127258; ParseN2kPGN127258(copy, u8a, mv, u16a, d[0]);

  copy.PGN = 127488; ZEL_ParseN2kPGN127488(copy, u8a, d[0], d[1], s8a);
  copy.PGN = 127489;
  ZEL_ParseN2kPGN127489(copy, u8a, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], u16a, u16b, s8a, s8b);
  tN2kTransmissionGear gear;
  copy.PGN = 127493; ZEL_ParseN2kPGN127493(copy, u8a, gear, d[0], d[1], u8b);
  copy.PGN = 127497; ZEL_ParseN2kPGN127497(copy, u8a, d[0], d[1], d[2], d[3]);
  t1.size = sizeof(t1.buf);
  t2.size = sizeof(t2.buf);
  copy.PGN = 127498; ZEL_ParseN2kPGN127498(copy, u8a, d[0], t1.size, t1.buf, t2.size, t2.buf);

  tN2kBinaryStatus bank;
  copy.PGN = 127501; ZEL_ParseN2kPGN127501(copy, u8a, bank);
  copy.PGN = 127502; ZEL_ParseN2kPGN127502(copy, u8a, bank);
  copy.PGN = 126208; ZEL_ParseN2kPGN_Command127500(copy, u8a, u8b, u8c);
  tN2kFluidType ft;
  copy.PGN = 127505; ZEL_ParseN2kPGN127505(copy, u8a, ft, d[0], d[1]);
  tN2kDCType dct;
  copy.PGN = 127506; ZEL_ParseN2kPGN127506(copy, u8a, u8b, dct, u8c, u8d, d[0], d[1], d[2]);
  copy.PGN = 127508; ParseN2kPGN127508(copy, u8a, d[0], d[1], d[2], u8b);
  tN2kBatType bt;
  tN2kBatEqSupport be;
  tN2kBatNomVolt bv;
  tN2kBatChem bc;
  copy.PGN = 127513; ParseN2kPGN127513(copy, u8a, bt, be, bv, bc, d[0], s8a, d[1], s8b);
  copy.PGN = 127751; ZEL_ParseN2kPGN127751(copy, u8a, u8b, d[0], d[1]);
  windlassData_t wd;
  copy.PGN = 128777; ZEL_ParseN2kPGN128777(copy, wd);
  copy.PGN = 65286; ZEL_ParseN2kPGN65286_Maretron(copy, u16a, u8a, u8b, ft, d[0]);
  copy.PGN = 65287; ZEL_ParseN2kPGN65287_Maretron(copy, u16a, u8a, u8b, ft, d[0]);
  copy.PGN = 130840; ZEL_ParseN2kPGN130840_Maretron(copy, u16a, u8a, u16b, d[0]);

  copy.PGN = 129025; ParseN2kPGN129025(copy, d[0], d[1]);
  copy.PGN = 129026; ParseN2kPGN129026(copy, u8a, hr, d[0], d[1]);
  tN2kGNSStype gt;
  tN2kGNSSmethod gm;
  tN2kGNSSReferenceStation stations[3];
  copy.PGN = 129029;
  // Room for three reference stations; the payload may announce more.
  ZEL_ParseN2kPGN129029(copy, u8a, u16a, d[0], d[1], d[2], d[3], gt, gm, u8b, d[4], d[5], d[6], u8c, stations, 3);
  copy.PGN = 129033; ZEL_ParseN2kPGN129033(copy, u16a, d[0], d[1]);
  copy.PGN = 129044; ZEL_ParseN2kPGN129044(copy, fixed[0], d[0], d[1], d[2], fixed[1]);
  tN2kGNSSDOPmode dm1, dm2;
  copy.PGN = 129539; ZEL_ParseN2kPGN129539(copy, u8a, dm1, dm2, d[0], d[1], d[2]);
  tSatelliteInfo sats[4];
  // Room for four satellites, whatever count the payload gives.
  copy.PGN = 129540; ZEL_ParseN2kPGN129540(copy, u8a, u8b, u8c, sats, 4);
  tN2kSpeedWaterReferenceType swrt;
  copy.PGN = 128259; ParseN2kPGN128259(copy, u8a, d[0], d[1], swrt);
  copy.PGN = 128267; ParseN2kPGN128267(copy, u8a, d[0], d[1], d[2]);
  copy.PGN = 128275; ParseN2kPGN128275(copy, u16a, d[0], u32a, u32b);
  tN2kXTEMode xm;
  copy.PGN = 129283; ParseN2kPGN129283(copy, u8a, xm, ba, d[0]);
  tN2kDistanceCalculationType dc;
  copy.PGN = 129284;
  ZEL_ParseN2kPGN129284(copy, u8a, d[0], hr, ba, bb, dc, d[1], s16, d[2], d[3], d[4], d[5], d[6], d[7], d[8]);
  tN2kNavigationDirection nd;
  tN2kGenericStatusPair gsp;
  tN2kRouteWaypoint waypoints[3];
  t1.size = sizeof(t1.buf);
  copy.PGN = 129285;
  // u16a and u16b are each passed twice, so two outputs land in the same variable.
  ZEL_ParseN2kPGN129285(copy, u16a, u16b, u16a, u16b, nd, gsp, t1.size, t1.buf, waypoints, 3);
  copy.PGN = 129291; ZEL_ParseN2kPGN129291(copy, u8a, hr, d[0], d[1]);
  copy.PGN = 130578; ZEL_ParseN2kPGN130578(copy, d[0], d[1], d[2], d[3], d[4], d[5]);

  tN2kWindReference wr;
  copy.PGN = 130306; ParseN2kPGN130306(copy, u8a, d[0], d[1], wr);
  // The same 130306 payload also goes through the ZEL_ decoder, which takes the same outputs.
  ZEL_ParseN2kPGN130306(copy, u8a, d[0], d[1], wr);
  copy.PGN = 130310; ParseN2kPGN130310(copy, u8a, d[0], d[1], d[2]);
  tN2kTempSource tsrc;
  tN2kHumiditySource hs;
  tN2kPressureSource ps;
  copy.PGN = 130311; ParseN2kPGN130311(copy, u8a, tsrc, d[0], hs, d[1], d[2]);
  copy.PGN = 130312; ParseN2kPGN130312(copy, u8a, u8b, tsrc, d[0], d[1]);
  copy.PGN = 130313; ParseN2kPGN130313(copy, u8a, u8b, hs, d[0], d[1]);
  copy.PGN = 130314; ParseN2kPGN130314(copy, u8a, u8b, ps, d[0]);
  copy.PGN = 130316; ParseN2kPGN130316(copy, u8a, u8b, tsrc, d[0], d[1]);
  // As with 130306, the 130316 payload goes through both decoders.
  ZEL_ParseN2kPGN130316(copy, u8a, u8b, tsrc, d[0], d[1]);
}

// Writers with whatever value the input holds, appended until the payload
// is full: DataLen must never pass 223.
void EncodeAll(double v, const uint8_t* text, size_t text_len) {
  // At most 299 input bytes are copied, which leaves room for the terminator: for text_len 500, n
  // is 299 and str[299] is 0.
  char str[300];
  const size_t n = text_len < sizeof(str) - 1 ? text_len : sizeof(str) - 1;
  std::memcpy(str, text, n);
  str[n] = '\0';
  tN2kMsg m;
  // A round adds 1+1+2+2+3+4+4+8 = 25 bytes of numbers before the strings, so 12 rounds would ask
  // for at least 300 bytes, well past 223; the writers must stop adding once the payload is full.
  for (int round = 0; round < 12; ++round) {
    m.Add1ByteUDouble(v, 0.5);
    m.Add1ByteDouble(v, 3);
    m.Add2ByteUDouble(v, 1e-4);
    m.Add2ByteDouble(v, 0.004);
    m.Add3ByteDouble(v, 1e-3);
    m.Add4ByteUDouble(v, 1e-7);
    m.Add4ByteDouble(v, 3.125e-9);
    m.Add8ByteDouble(v, 1e-16);
    m.AddVarStr(str, 250);
    m.AddStr(str, 32);
  }
  // The first bound check covers the scaled writers and both string writers together.
  if (m.DataLen > tN2kMsg::MaxDataLen) std::abort();

  tN2kGNSSReferenceStation stations[15];
  tSatelliteInfo sats[15];
  // Every number field gets v, and the string length n, cast to a byte, is passed as a count.
  ZEL_SetN2kPGN129029(m, 1, 2, v, v, v, v, N2kGNSSt_GPS, N2kGNSSm_DGNSS, 3, v, v, v, static_cast<uint8_t>(n),
                      stations);
  ZEL_SetN2kPGN129540(m, 1, 0, static_cast<uint8_t>(n), sats);
  // The count taken modulo 120 stays in 0-119 whatever the input's length.
  ZEL_SetN2kPGN130840_Maretron(m, 1, 2, static_cast<uint16_t>(n % 120), v);
  ZEL_SetN2kPGN65286_Maretron(m, 1, 2, 3, N2kft_Fuel, v);
  SetN2kPGN127513(m, 0, N2kDCbt_AGM, N2kDCES_No, N2kDCbnv_12v, N2kDCbc_LiIon, v, 0, v, 0);
  // Any byte value becomes the command code, named members or not.
  ZEL_SetN2kPGN_Command127500(m, 1, 2, static_cast<tN2kLoadControllerCommand>(n & 0xFF), v);
  ZEL_SetN2kPGN127498(m, 0, v, str, str);
  ZEL_SetN2kPGN126985(m, tN2kAlert{}, 0, str, str);
  ZEL_SetN2kPGN129044(m, str, v, v, v, str);
  ZEL_SetN2kPGN129285(m, 1, 2, 3, N2kdir_Forward, N2kgsp_No, str);
  // Waypoints are appended until the call returns false, so the message is driven to its limit
  // before the final bound check.
  while (ZEL_AppendN2kPGN129285(m, 1, str, v, v)) {
  }
  if (m.DataLen > tN2kMsg::MaxDataLen) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input shorter than a double has no value for the writers and is skipped.
  if (size < sizeof(double)) return 0;
  double v;
  // memcpy reads the double from a possibly misaligned address; it may be NaN, infinite or
  // subnormal.
  std::memcpy(&v, data, sizeof(v));
  data += sizeof(v);
  size -= sizeof(v);

  tN2kMsg msg;
  // PGN 1 is only a start value; DecodeAll gives its copy a decoder's PGN before each call.
  msg.SetPGN(1);
  // The payload stops at MaxDataLen; bytes past it reach only EncodeAll, as string text.
  for (size_t n = 0; n < size && n < static_cast<size_t>(tN2kMsg::MaxDataLen); ++n) msg.AddByte(data[n]);
  DecodeAll(msg);
  EncodeAll(v, data, size);
  return 0;
}
