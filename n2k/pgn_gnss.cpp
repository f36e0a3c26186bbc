/*
 * Encodes and decodes the GNSS position, time, datum, DOP and satellite PGNs. Each Set function
 * starts the message with N2kBeginPGN and appends fields in wire order; the matching Parse checks
 * the PGN, then reads the same order through a tN2kFieldCursor, returning true whenever the PGN
 * matches, whatever the payload length. AddDatum and GetDatum carry the four-byte datum codes of
 * 129044, and Smaller caps the repeated station and satellite lists to both the wire limit and the
 * caller's array size.
 */
#include "n2k/pgn_gnss.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {

constexpr tN2kBits kReference{0, 2};
constexpr tN2kBits kGNSStype{0, 4};
constexpr tN2kBits kGNSSmethod{4, 4};
constexpr tN2kBits kActualMode{0, 3};
constexpr tN2kBits kDesiredMode{3, 3};
constexpr tN2kBits kUsageStatus{0, 4};
// Sent as the integrity byte of every 129029; the parser reads and discards that byte.
constexpr uint8_t kIntegrity = 1;
constexpr uint8_t kUnknownCount = 255;
constexpr int kDatumLen = 4;

// Both arguments must be the same type, which is why the decoders instantiate it explicitly as
// size_t.
template <typename T>
T Smaller(T a, T b) {
  return a < b ? a : b;
}

// Right-aligned in four bytes, FF before it and in place of spaces.
void AddDatum(tN2kMsg& msg, const char* code) {
  // Counts at most four characters and stops at the terminator; a null code has length 0 and sends
  // four 0xFF bytes.
  int len = 0;
  while (code != nullptr && len < kDatumLen && code[len] != '\0') ++len;
  for (int n = len; n < kDatumLen; ++n) msg.AddByte(0xFF);
  // For example "AB C" goes out as 'A' 'B' FF 'C' and "W84" as FF 'W' '8' '4'.
  for (int n = 0; n < len; ++n) msg.AddByte(code[n] == ' ' ? 0xFF : static_cast<uint8_t>(code[n]));
}

// FF bytes are dropped and 0 ends the code; for the reference datum a final
// FF stands for a trailing space.
void GetDatum(const tN2kFieldCursor& rd, int& i, tN2kDatumCode& code, bool final_ff_is_space) {
  // Every pass consumes one byte position, even past a 0 terminator or the payload end, so the
  // fields after the datum stay aligned.
  int out = 0;
  bool ended = false;
  for (int n = 0; n < kDatumLen; ++n) {
    // Checked before the read because a missing byte gives no reliable value to tell apart from a
    // real one.
    const bool present = i < rd.DataLen();
    const uint8_t c = rd.GetByte(i);
    if (!present || ended) continue;
    if (c == 0) {
      ended = true;
    } else if (c != 0xFF) {
      code[out++] = static_cast<char>(c);
    } else if (final_ff_is_space && n == kDatumLen - 1) {
      code[out++] = ' ';
    }
  }
  // out never exceeds four, so this writes at least the terminator at index 4 and clears any
  // leftover bytes of the five-byte code.
  for (; out <= kDatumLen; ++out) code[out] = '\0';
}

}  // namespace

void ZEL_SetN2kPGN129025(tN2kMsg& msg, double Latitude, double Longitude) {
  N2kBeginPGN<129025>(msg);
  // 1e-7 degrees per bit, signed: 59.5 degrees is sent as 595000000.
  msg.Add4ByteDouble(Latitude, 1e-7);
  msg.Add4ByteDouble(Longitude, 1e-7);
}

bool ZEL_ParseN2kPGN129025(const tN2kMsg& msg, double& Latitude, double& Longitude) {
  if (msg.PGN != 129025) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  Latitude = rd.Get4ByteDouble(1e-7, i);
  Longitude = rd.Get4ByteDouble(1e-7, i);
  return true;
}

bool ParseN2kPGN129025(const tN2kMsg& msg, double& Latitude, double& Longitude) {
  return ZEL_ParseN2kPGN129025(msg, Latitude, Longitude);
}

// 129026: SID, reference | FC, COG x 1e-4, SOG x 0.01, FF FF.
void ZEL_SetN2kPGN129026(tN2kMsg& msg, uint8_t SID, tN2kHeadingReference ref, double COG, double SOG) {
  N2kBeginPGN<129026>(msg);
  msg.AddByte(SID);
  msg.AddByte(N2kPackByte({{kReference, ref}}));
  // Unsigned 1e-4 rad per bit, so a full circle of 2*pi fits as 62832.
  msg.Add2ByteUDouble(COG, 1e-4);
  msg.Add2ByteUDouble(SOG, 0.01);
  msg.AddByte(0xFF);
  msg.AddByte(0xFF);
}

bool ZEL_ParseN2kPGN129026(const tN2kMsg& msg, uint8_t& SID, tN2kHeadingReference& ref, double& COG, double& SOG) {
  if (msg.PGN != 129026) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  ref = kReference.Get<tN2kHeadingReference>(rd.GetByte(i));
  COG = rd.Get2ByteUDouble(1e-4, i);
  SOG = rd.Get2ByteUDouble(0.01, i);
  return true;
}

bool ParseN2kPGN129026(const tN2kMsg& msg, uint8_t& SID, tN2kHeadingReference& ref, double& COG, double& SOG) {
  return ZEL_ParseN2kPGN129026(msg, SID, ref, COG, SOG);
}

void ZEL_SetN2kPGN129029(tN2kMsg& msg, uint8_t SID, uint16_t DaysSince1970, double SecondsSinceMidnight,
                         double Latitude, double Longitude, double Altitude, tN2kGNSStype GNSStype,
                         tN2kGNSSmethod GNSSmethod, uint8_t nSatellites, double HDOP, double PDOP,
                         double GeoidalSeparation, uint8_t nReferenceStations,
                         const tN2kGNSSReferenceStation* ReferenceStations) {
  N2kBeginPGN<129029>(msg);
  msg.AddByte(SID);
  msg.Add2ByteUInt(DaysSince1970);
  // 1e-4 s per bit: 86399.5 s is 863995000, within four unsigned bytes.
  msg.Add4ByteUDouble(SecondsSinceMidnight, 1e-4);
  // 1e-16 degrees per bit in eight bytes: 45 degrees is 4.5e17.
  msg.Add8ByteDouble(Latitude, 1e-16);
  msg.Add8ByteDouble(Longitude, 1e-16);
  msg.Add8ByteDouble(Altitude, 1e-6);
  msg.AddByte(N2kPackByte({{kGNSStype, GNSStype}, {kGNSSmethod, GNSSmethod}}));
  msg.AddByte(kIntegrity);
  msg.AddByte(nSatellites);
  msg.Add2ByteDouble(HDOP, 0.01);
  msg.Add2ByteDouble(PDOP, 0.01);
  msg.Add4ByteDouble(GeoidalSeparation, 0.01);
  // An unknown count or a null array ends the message with a count of 0 and no station entries.
  if (nReferenceStations == kUnknownCount || ReferenceStations == nullptr) {
    msg.AddByte(0);
    return;
  }
  const uint8_t count = Smaller(nReferenceStations, N2kMaxReferenceStations);
  msg.AddByte(count);
  for (uint8_t n = 0; n < count; ++n) {
    const auto& s = ReferenceStations[n];
    // Type in bits 0-3, ID in bits 4-15: type 2 with ID 100 packs to 0x0642.
    msg.Add2ByteUInt(static_cast<uint16_t>((s.ReferenceStationType & 0x0F) | (s.ReferenceStationID << 4)));
    msg.Add2ByteUDouble(s.AgeOfCorrection, 0.01);
  }
}

bool ZEL_ParseN2kPGN129029(const tN2kMsg& msg, uint8_t& SID, uint16_t& DaysSince1970, double& SecondsSinceMidnight,
                           double& Latitude, double& Longitude, double& Altitude, tN2kGNSStype& GNSStype,
                           tN2kGNSSmethod& GNSSmethod, uint8_t& nSatellites, double& HDOP, double& PDOP,
                           double& GeoidalSeparation, uint8_t& nReferenceStations,
                           tN2kGNSSReferenceStation* ReferenceStations, size_t MaxStations) {
  if (msg.PGN != 129029) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  DaysSince1970 = rd.Get2ByteUInt(i);
  SecondsSinceMidnight = rd.Get4ByteUDouble(1e-4, i);
  Latitude = rd.Get8ByteDouble(1e-16, i);
  Longitude = rd.Get8ByteDouble(1e-16, i);
  Altitude = rd.Get8ByteDouble(1e-6, i);
  const uint8_t kind = rd.GetByte(i);
  GNSStype = kGNSStype.Get<tN2kGNSStype>(kind);
  GNSSmethod = kGNSSmethod.Get<tN2kGNSSmethod>(kind);
  // Read only to move past the integrity byte to the satellite count.
  rd.GetByte(i);  // integrity
  nSatellites = rd.GetByte(i);
  HDOP = rd.Get2ByteDouble(0.01, i);
  PDOP = rd.Get2ByteDouble(0.01, i);
  GeoidalSeparation = rd.Get4ByteDouble(0.01, i);
  nReferenceStations = rd.GetByte(i);
  // A count of 0 or 255 is left as read and no station bytes are consumed.
  if (nReferenceStations == 0 || nReferenceStations == kUnknownCount) return true;
  // With no array the capacity is forced to zero, so the loop writes nothing.
  if (ReferenceStations == nullptr) MaxStations = 0;
  // The filled count is the smaller of wire count and capacity: a wire count of 5 with room for 3
  // reads 3 entries and ignores the rest.
  nReferenceStations = static_cast<uint8_t>(Smaller<size_t>(nReferenceStations, MaxStations));
  for (uint8_t n = 0; n < nReferenceStations; ++n) {
    const uint16_t id = rd.Get2ByteUInt(i);
    // Inverse of the packing in the encoder: low nibble type, upper twelve bits ID.
    ReferenceStations[n].ReferenceStationType = id & 0x0F;
    ReferenceStations[n].ReferenceStationID = id >> 4;
    ReferenceStations[n].AgeOfCorrection = rd.Get2ByteUDouble(0.01, i);
  }
  return true;
}

void ZEL_SetN2kPGN129033(tN2kMsg& msg, uint16_t DaysSince1970, double SecondsSinceMidnight, double LocalOffset) {
  N2kBeginPGN<129033>(msg);
  msg.Add2ByteUInt(DaysSince1970);
  msg.Add4ByteDouble(SecondsSinceMidnight, 1e-4);
  // Whole minutes, signed, one per bit.
  msg.Add2ByteDouble(LocalOffset, 1);
}

bool ZEL_ParseN2kPGN129033(const tN2kMsg& msg, uint16_t& DaysSince1970, double& SecondsSinceMidnight,
                           double& LocalOffset) {
  if (msg.PGN != 129033) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  DaysSince1970 = rd.Get2ByteUInt(i);
  SecondsSinceMidnight = rd.Get4ByteDouble(1e-4, i);
  LocalOffset = rd.Get2ByteDouble(1, i);
  return true;
}

// "W84" -> FF 'W' '8' '4'; deltas in degrees x 1e-7 and metres x 0.01.
void ZEL_SetN2kPGN129044(tN2kMsg& msg, const char* LocalDatum, double DeltaLatitude, double DeltaLongitude,
                         double DeltaAltitude, const char* ReferenceDatum) {
  N2kBeginPGN<129044>(msg);
  AddDatum(msg, LocalDatum);
  msg.Add4ByteDouble(DeltaLatitude, 1e-7);
  msg.Add4ByteDouble(DeltaLongitude, 1e-7);
  msg.Add4ByteDouble(DeltaAltitude, 0.01);
  AddDatum(msg, ReferenceDatum);
}

bool ZEL_ParseN2kPGN129044(const tN2kMsg& msg, tN2kDatumCode& LocalDatum, double& DeltaLatitude,
                           double& DeltaLongitude, double& DeltaAltitude, tN2kDatumCode& ReferenceDatum) {
  if (msg.PGN != 129044) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  // Passing msg builds a fresh cursor; the position lives only in i, so later reads continue after
  // the four datum bytes.
  GetDatum(msg, i, LocalDatum, false);
  DeltaLatitude = rd.Get4ByteDouble(1e-7, i);
  DeltaLongitude = rd.Get4ByteDouble(1e-7, i);
  DeltaAltitude = rd.Get4ByteDouble(0.01, i);
  // Only the reference datum turns a last 0xFF into a trailing space.
  GetDatum(msg, i, ReferenceDatum, true);
  return true;
}

// 129539: SID, actual | desired << 3 | C0, HDOP, VDOP, TDOP x 0.01.
void ZEL_SetN2kPGN129539(tN2kMsg& msg, uint8_t SID, tN2kGNSSDOPmode DesiredMode, tN2kGNSSDOPmode ActualMode,
                         double HDOP, double VDOP, double TDOP) {
  N2kBeginPGN<129539>(msg);
  msg.AddByte(SID);
  // Actual mode in bits 0-2, desired in bits 3-5: actual 2 with desired 3 gives 0x1A in the low
  // six bits.
  msg.AddByte(N2kPackByte({{kActualMode, ActualMode}, {kDesiredMode, DesiredMode}}));
  msg.Add2ByteDouble(HDOP, 0.01);
  msg.Add2ByteDouble(VDOP, 0.01);
  msg.Add2ByteDouble(TDOP, 0.01);
}

bool ZEL_ParseN2kPGN129539(const tN2kMsg& msg, uint8_t& SID, tN2kGNSSDOPmode& DesiredMode,
                           tN2kGNSSDOPmode& ActualMode, double& HDOP, double& VDOP, double& TDOP) {
  if (msg.PGN != 129539) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  const uint8_t modes = rd.GetByte(i);
  ActualMode = kActualMode.Get<tN2kGNSSDOPmode>(modes);
  DesiredMode = kDesiredMode.Get<tN2kGNSSDOPmode>(modes);
  HDOP = rd.Get2ByteDouble(0.01, i);
  VDOP = rd.Get2ByteDouble(0.01, i);
  TDOP = rd.Get2ByteDouble(0.01, i);
  return true;
}

// SID, mode, count, then per satellite: PRN, elevation, azimuth, SNR,
// range residual, status | F0 (12 bytes each).
void ZEL_SetN2kPGN129540(tN2kMsg& msg, uint8_t SID, uint8_t RangeResidualMode, uint8_t nSatellites,
                         const tSatelliteInfo* Satellites) {
  N2kBeginPGN<129540>(msg);
  // A null array sends a count of 0; more than N2kMaxSatellitesInView are cut to that number.
  const uint8_t count = Satellites == nullptr ? 0 : Smaller(nSatellites, N2kMaxSatellitesInView);
  msg.AddByte(SID);
  msg.AddByte(RangeResidualMode);
  msg.AddByte(count);
  for (uint8_t n = 0; n < count; ++n) {
    const auto& s = Satellites[n];
    msg.AddByte(s.PRN);
    msg.Add2ByteDouble(s.Elevation, 1e-4);
    // Written through the signed writer; the decoder reads it back unsigned with N2kGetBearing16,
    // so pi sent as 31416 returns unchanged.
    msg.Add2ByteDouble(s.Azimuth, 1e-4);
    msg.Add2ByteDouble(s.SNR, 0.01);
    msg.Add4ByteDouble(s.RangeResiduals, 1e-5);
    msg.AddByte(N2kPackByte({{kUsageStatus, s.UsageStatus}}));
  }
}

bool ZEL_ParseN2kPGN129540(const tN2kMsg& msg, uint8_t& SID, uint8_t& RangeResidualMode, uint8_t& nSatellites,
                           tSatelliteInfo* Satellites, size_t MaxSatellites) {
  if (msg.PGN != 129540) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  SID = rd.GetByte(i);
  RangeResidualMode = rd.GetByte(i);
  nSatellites = rd.GetByte(i);
  if (Satellites == nullptr) MaxSatellites = 0;
  // A count of 0xFF is treated as no satellites, and the result is capped by MaxSatellites.
  nSatellites = static_cast<uint8_t>(Smaller<size_t>(nSatellites == 0xFF ? 0 : nSatellites, MaxSatellites));
  for (uint8_t n = 0; n < nSatellites; ++n) {
    auto& s = Satellites[n];
    s.PRN = rd.GetByte(i);
    s.Elevation = rd.Get2ByteDouble(1e-4, i);
    s.Azimuth = N2kGetBearing16(msg, 1e-4, i);
    s.SNR = rd.Get2ByteDouble(0.01, i);
    s.RangeResiduals = rd.Get4ByteDouble(1e-5, i);
    const uint8_t status = kUsageStatus.Get<uint8_t>(rd.GetByte(i));
    // 15, the all-ones value of the four-bit status field, is returned as 255.
    s.UsageStatus = static_cast<tN2kPRNUsageStatus>(status == 15 ? 255 : status);
  }
  return true;
}
