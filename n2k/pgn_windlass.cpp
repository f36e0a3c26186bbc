/*
 * Encodes and decodes PGN 128777 between windlassData_t and a tN2kMsg. The setter starts the
 * message with N2kBeginPGN, which sets the PGN and its table priority, then appends the fields in
 * wire order. The parser reads them back in the same order through one running offset, and splits
 * the two packed status bytes with the same bit fields the setter packed them with.
 */
#include "n2k/pgn_windlass.h"

#include "n2k/n2k_bits.h"
#include "n2k/pgn_fields.h"
#include "n2k/pgn_table.h"

namespace {
constexpr tN2kBits kMotion{0, 2};
constexpr tN2kBits kRode{2, 2};
constexpr tN2kBits kDocking{0, 2};
constexpr tN2kBits kEvents{2, 6};
}  // namespace

// SID, windlass id, motion | rode << 2 | F0, rode x 0.1 m, speed x 0.01 m/s,
// docking | events << 2.
void ZEL_SetN2kPGN128777(tN2kMsg& msg, const windlassData_t& d) {
  N2kBeginPGN<128777>(msg);
  msg.AddByte(d.ui8_sid);
  msg.AddByte(d.ui8_windlassIdentifier);
  msg.AddByte(N2kPackByte({{kMotion, d.ui8_motionStatus}, {kRode, d.ui8_rodeStatus}}));
  msg.Add2ByteUDouble(d.f64_rodeCounter, 0.1);
  msg.Add2ByteUDouble(d.f64_lineSpeed, 0.01);
  msg.AddByte(N2kPackByte({{kDocking, d.ui8_anchorDockingStatus}, {kEvents, d.ui8_operatingEvents}}));
}

bool ZEL_ParseN2kPGN128777(const tN2kMsg& msg, windlassData_t& d) {
  // A message of any other PGN is rejected before d is touched.
  if (msg.PGN != 128777) return false;
  const tN2kFieldCursor rd(msg);
  int i = 0;
  d.ui8_sid = rd.GetByte(i);
  d.ui8_windlassIdentifier = rd.GetByte(i);
  const uint8_t status = rd.GetByte(i);
  d.ui8_motionStatus = kMotion.Get<uint8_t>(status);
  d.ui8_rodeStatus = kRode.Get<uint8_t>(status);
  d.f64_rodeCounter = rd.Get2ByteUDouble(0.1, i);
  d.f64_lineSpeed = rd.Get2ByteUDouble(0.01, i);
  const uint8_t events = rd.GetByte(i);
  d.ui8_anchorDockingStatus = kDocking.Get<uint8_t>(events);
  d.ui8_operatingEvents = kEvents.Get<uint8_t>(events);
  return true;
}
