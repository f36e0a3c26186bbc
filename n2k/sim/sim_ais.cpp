#include "n2k/sim/sim_ais.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "n2k/sim/sim_common.h"

namespace zel::sim {
namespace {

// What stays the same about one vessel, all drawn from its MMSI.
struct tVessel {
  uint32_t mmsi;
  uint32_t hash;
  double centre_lat, centre_lon;  // of the circle it sails
  double radius_m;
  double speed_mps;
  double turn;  // +1 clockwise, -1 anticlockwise
  double length_m;
  uint8_t ship_type;
  const char* destination;
};

tVessel Vessel(uint32_t mmsi) {
  static constexpr uint8_t ShipTypes[] = {70, 60, 36, 37, 52, 30};  // cargo, passenger, sailing, pleasure, tug, fishing
  static constexpr const char* Destinations[] = {"HELSINKI", "TALLINN", "STOCKHOLM", "TURKU", "MARIEHAMN"};
  const uint32_t h = Mix(mmsi * 0x9E3779B9U);
  tVessel v{};
  v.mmsi = mmsi;
  v.hash = h;
  v.centre_lat = HarbourLat + 0.03 * (static_cast<double>(h % 2001) / 1000.0 - 1);
  v.centre_lon = HarbourLon + 0.06 * (static_cast<double>((h >> 11) % 2001) / 1000.0 - 1);
  v.radius_m = 300 + (h >> 3) % 1200;
  v.speed_mps = 1.5 + 0.5 * ((h >> 7) % 14);
  v.turn = (h & 1) != 0 ? 1 : -1;
  v.length_m = 10 + (h >> 13) % 190;
  v.ship_type = ShipTypes[(h >> 17) % std::size(ShipTypes)];
  v.destination = Destinations[(h >> 21) % std::size(Destinations)];
  return v;
}

struct tFix {
  double lat, lon;
  double cog, sog_mps, heading;  // rad, m/s, rad
  double rate_of_turn;           // rad/s
};

tFix FixAt(const tVessel& v, double phase, double t_s) {
  const double omega = v.turn * v.speed_mps / v.radius_m;
  const double a = omega * t_s + phase + static_cast<double>(v.hash % 6283) / 1000.0;
  const double north_m = v.radius_m * std::sin(a);
  const double east_m = v.radius_m * std::cos(a);
  tFix f{};
  f.lat = v.centre_lat + north_m / MetresPerDegree;
  f.lon = v.centre_lon + east_m / (MetresPerDegree * std::cos(v.centre_lat * Pi / 180));
  f.cog = Bearing(std::atan2(-v.turn * std::sin(a), v.turn * std::cos(a)));
  f.sog_mps = v.speed_mps;
  f.heading = Bearing(f.cog + 0.03);  // a little leeway
  f.rate_of_turn = omega;
  return f;
}

uint8_t MessageIdByte(uint8_t message_id) { return message_id & 0x3F; }  // repeat indicator 0

void AddPosition(tN2kMsg& msg, const tFix& f, double t_s) {
  msg.Add4ByteDouble(f.lon, 1e-7);
  msg.Add4ByteDouble(f.lat, 1e-7);
  // Accuracy high, no RAIM, UTC second of the report.
  msg.AddByte(static_cast<uint8_t>(1 | ((static_cast<int>(t_s) % 60) << 2)));
  msg.Add2ByteUDouble(f.cog, 1e-4);
  msg.Add2ByteUDouble(f.sog_mps, 0.01);
  msg.Add3ByteInt(0);  // communication state; transceiver: channel A reception
}

// 28 bytes.
void ClassAPosition(const tVessel& v, const tFix& f, double t_s, tN2kMsg& msg) {
  msg.SetPGN(129038);
  msg.AddByte(MessageIdByte(1));
  msg.Add4ByteUInt(v.mmsi);
  AddPosition(msg, f, t_s);
  msg.Add2ByteUDouble(f.heading, 1e-4);
  msg.Add2ByteDouble(f.rate_of_turn, 3.125e-5);
  msg.AddByte(0xC0);  // under way using engine, no special manoeuvre
  msg.AddByte(0xFF);  // spare
  msg.AddByte(0xFF);  // sequence ID
}

// 27 bytes.
void ClassBPosition(const tVessel& v, const tFix& f, double t_s, tN2kMsg& msg) {
  msg.SetPGN(129039);
  msg.AddByte(MessageIdByte(18));
  msg.Add4ByteUInt(v.mmsi);
  AddPosition(msg, f, t_s);
  msg.Add2ByteUDouble(f.heading, 1e-4);
  msg.AddByte(0xFF);  // regional application
  msg.AddByte(0x74);  // CS unit, DSC, whole band, message 22, autonomous
  msg.AddByte(0xFF);  // communication state selector
  msg.AddByte(0xFF);  // sequence ID
}

void Name(const tVessel& v, char (&name)[21]) {
  std::snprintf(name, sizeof name, "SIM VESSEL %03u", static_cast<unsigned>(v.mmsi % SimMaxTargetsPerInstance));
}

// 75 bytes.
void ClassAStatic(const tVessel& v, tN2kMsg& msg) {
  char name[21];
  Name(v, name);
  char callsign[8];
  std::snprintf(callsign, sizeof callsign, "OH%04u", static_cast<unsigned>(v.mmsi % 10000));
  msg.SetPGN(129794);
  msg.AddByte(MessageIdByte(5));
  msg.Add4ByteUInt(v.mmsi);
  msg.Add4ByteUInt(9100000 + v.mmsi % SimMaxTargetsPerInstance);  // IMO number
  msg.AddStr(callsign, 7);
  msg.AddStr(name, 20);
  msg.AddByte(v.ship_type);
  msg.Add2ByteUDouble(v.length_m, 0.1);
  msg.Add2ByteUDouble(v.length_m / 5, 0.1);  // beam
  msg.Add2ByteUDouble(v.length_m / 10, 0.1);  // antenna from starboard
  msg.Add2ByteUDouble(v.length_m / 3, 0.1);   // antenna from bow
  msg.Add2ByteUInt(N2kUInt16NA);              // ETA date
  msg.Add4ByteUDouble(N2kDoubleNA, 1e-4);     // ETA time
  msg.Add2ByteUDouble(1 + v.length_m / 25, 0.01);  // draught
  msg.AddStr(v.destination, 20);
  msg.AddByte(0x84);  // AIS version 0, GPS, DTE available
  msg.AddByte(0xE0);  // transceiver: channel A reception
}

// 27 bytes.
void ClassBStatic(const tVessel& v, tN2kMsg& msg) {
  char name[21];
  Name(v, name);
  msg.SetPGN(129809);
  msg.AddByte(MessageIdByte(24));
  msg.Add4ByteUInt(v.mmsi);
  msg.AddStr(name, 20);
  msg.AddByte(0xE0);  // transceiver: channel A reception
  msg.AddByte(0xFF);  // sequence ID
}

}  // namespace

bool BuildSimAisMessage(uint32_t pgn, uint32_t mmsi, double phase, double t_s, tN2kMsg& msg) {
  const tVessel v = Vessel(mmsi);
  switch (pgn) {
    case 129038:
      ClassAPosition(v, FixAt(v, phase, t_s), t_s, msg);
      return true;
    case 129039:
      ClassBPosition(v, FixAt(v, phase, t_s), t_s, msg);
      return true;
    case 129794:
      ClassAStatic(v, msg);
      return true;
    case 129809:
      ClassBStatic(v, msg);
      return true;
    default:
      msg.Clear();
      return false;
  }
}

}  // namespace zel::sim
