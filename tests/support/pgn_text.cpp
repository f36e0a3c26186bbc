/*
 * Renders an NMEA 2000 message as one stable line of text. PgnText writes a header with the PGN,
 * priority and source, then Decode picks a parser by PGN and, only after it succeeds, appends
 * name=value fields through tFields. If there is no parser, or the parse fails, the header is cut
 * back to its original length and the raw data bytes follow as hex.
 */
#include "tests/support/pgn_text.h"

#include <array>
#include <cstdio>

#include "n2k/pgn_engine.h"
#include "n2k/pgn_environment.h"
#include "n2k/pgn_gnss.h"
#include "n2k/pgn_navigation.h"
#include "n2k/pgn_steering.h"
#include "n2k/pgn_system.h"

namespace {

// Formats that match each field's resolution, so a value prints the same
// however its fixed-point code was rounded back into a double.
constexpr const char* Deg7 = "%.7f";   // latitude, longitude
constexpr const char* Rad4 = "%.4f";   // angles
constexpr const char* Cent = "%.2f";   // m, m/s, K, DOP
constexpr const char* Time4 = "%.4f";  // seconds since midnight
// Eight decimals, because turn rates in rad/s are small numbers.
constexpr const char* Rate = "%.8f";   // rad/s

// Appends " name=value" pairs to a caller's string. Each call returns the same object, so fields
// chain in the order they are written.
class tFields {
 public:
  explicit tFields(std::string& out) : out_(out) {}
  tFields& Num(const char* name, double v, const char* format) {
    // Stays "NA" when the value equals the library's not-available marker; otherwise Num("lat",
    // 48.1173, Deg7) appends " lat=48.1173000".
    char text[64] = "NA";
    if (v != N2kDoubleNA) std::snprintf(text, sizeof text, format, v);
    return Put(name, text);
  }
  // Enum and bool values convert to long, so they print as their numbers.
  tFields& Int(const char* name, long v) { return Put(name, std::to_string(v).c_str()); }

 private:
  tFields& Put(const char* name, const char* text) {
    out_ += ' ';
    out_ += name;
    out_ += '=';
    out_ += text;
    return *this;
  }
  std::string& out_;
};

// tFields is copied by value but holds a reference, so its writes land in the caller's string.
// Every case writes only after its parser succeeds. False means either an unknown PGN or a refused
// message.
bool Decode(const tN2kMsg& msg, tFields f) {
  uint8_t sid, instance;
  // Scratch values reused by the cases; their meaning differs per PGN.
  double a, b, c, d, e, g;
  switch (msg.PGN) {
    case 126992: {
      uint16_t date;
      tN2kTimeSource source;
      if (!ParseN2kPGN126992(msg, sid, date, a, source)) return false;
      f.Int("sid", sid).Int("date", date).Num("time", a, Time4).Int("source", source);
      return true;
    }
    case 127237: {
      tN2kOnOff rudder_limit, off_heading, off_track, override_on;
      tN2kSteeringMode steering;
      tN2kTurnMode turn;
      tN2kHeadingReference reference;
      tN2kRudderDirectionOrder direction;
      double rudder, course, track, radius, rate, off_track_limit, heading;
      // a and b are parsed but not printed, as are the on/off flags, radius and off-track limit.
      if (!ZEL_ParseN2kPGN127237(msg, rudder_limit, off_heading, off_track, override_on, steering, turn, reference,
                                 direction, rudder, course, track, a, b, radius, rate, off_track_limit, heading)) {
        return false;
      }
      f.Int("steering", steering).Int("turn", turn).Int("ref", reference).Int("direction", direction);
      f.Num("rudder", rudder, Rad4).Num("course", course, Rad4).Num("track", track, Rad4);
      f.Num("rate", rate, Rate).Num("heading", heading, Rad4);
      return true;
    }
    case 127245: {
      tN2kRudderDirectionOrder direction;
      if (!ParseN2kPGN127245(msg, instance, direction, a, b)) return false;
      f.Int("instance", instance).Int("direction", direction).Num("order", a, Rad4).Num("position", b, Rad4);
      return true;
    }
    case 127250: {
      tN2kHeadingReference reference;
      if (!ParseN2kPGN127250(msg, sid, a, b, c, reference)) return false;
      f.Int("sid", sid).Num("heading", a, Rad4).Num("deviation", b, Rad4).Num("variation", c, Rad4);
      f.Int("ref", reference);
      return true;
    }
    case 127251:
      if (!ParseN2kPGN127251(msg, sid, a)) return false;
      f.Int("sid", sid).Num("rate", a, Rate);
      return true;
    case 127258: {
      tN2kMagneticVariation source;
      uint16_t date;
      if (!ZEL_ParseN2kPGN127258(msg, sid, source, date, a)) return false;
      f.Int("sid", sid).Int("source", source).Int("date", date).Num("variation", a, Rad4);
      return true;
    }
    case 127488: {
      int8_t trim;
      if (!ZEL_ParseN2kPGN127488(msg, instance, a, b, trim)) return false;
      // Boost is printed without decimals.
      f.Int("instance", instance).Num("rpm", a, Cent).Num("boost", b, "%.0f").Int("trim", trim);
      return true;
    }
    case 128259: {
      tN2kSpeedWaterReferenceType type;
      if (!ParseN2kPGN128259(msg, sid, a, b, type)) return false;
      f.Int("sid", sid).Num("water", a, Cent).Num("ground", b, Cent).Int("type", type);
      return true;
    }
    case 128267:
      if (!ParseN2kPGN128267(msg, sid, a, b, c)) return false;
      f.Int("sid", sid).Num("depth", a, Cent).Num("offset", b, "%.3f").Num("range", c, "%.0f");
      return true;
    case 128275: {
      uint16_t date;
      uint32_t log, trip;
      if (!ParseN2kPGN128275(msg, date, a, log, trip)) return false;
      f.Int("date", date).Num("time", a, Time4).Int("log", log).Int("trip", trip);
      return true;
    }
    case 129025:
      if (!ZEL_ParseN2kPGN129025(msg, a, b)) return false;
      f.Num("lat", a, Deg7).Num("lon", b, Deg7);
      return true;
    case 129026: {
      tN2kHeadingReference reference;
      if (!ZEL_ParseN2kPGN129026(msg, sid, reference, a, b)) return false;
      f.Int("sid", sid).Int("ref", reference).Num("cog", a, Rad4).Num("sog", b, Cent);
      return true;
    }
    case 129029: {
      uint16_t date;
      tN2kGNSStype type;
      tN2kGNSSmethod method;
      uint8_t satellites, stations;
      double geoid;
      // The parser is given the array size, so it can fill at most this many stations.
      std::array<tN2kGNSSReferenceStation, N2kMaxReferenceStations> station;
      if (!ZEL_ParseN2kPGN129029(msg, sid, date, a, b, c, d, type, method, satellites, e, g, geoid, stations,
                                 station.data(), station.size())) {
        return false;
      }
      f.Int("sid", sid).Int("date", date).Num("time", a, Time4).Num("lat", b, Deg7).Num("lon", c, Deg7);
      f.Num("alt", d, "%.6f").Int("type", type).Int("method", method).Int("sats", satellites);
      f.Num("hdop", e, Cent).Num("pdop", g, Cent).Num("geoid", geoid, Cent).Int("stations", stations);
      return true;
    }
    case 129033:
      // date is scoped to this if statement.
      if (uint16_t date; ZEL_ParseN2kPGN129033(msg, date, a, b)) {
        f.Int("date", date).Num("time", a, Time4).Num("offset_min", b, "%.0f");
        return true;
      }
      return false;
    case 129044: {
      tN2kDatumCode local, reference;
      if (!ZEL_ParseN2kPGN129044(msg, local, a, b, c, reference)) return false;
      // The datum codes are parsed but not printed; only the offsets appear.
      f.Num("dlat", a, Deg7).Num("dlon", b, Deg7).Num("dalt", c, Cent);
      return true;
    }
    case 129283: {
      tN2kXTEMode mode;
      bool terminated;
      if (!ZEL_ParseN2kPGN129283(msg, sid, mode, terminated, a)) return false;
      f.Int("sid", sid).Int("mode", mode).Int("terminated", terminated).Num("xte", a, Cent);
      return true;
    }
    case 129284: {
      tN2kHeadingReference reference;
      bool perpendicular, arrived;
      tN2kDistanceCalculationType calculation;
      int16_t eta_date;
      double eta_time, origin_id, destination_id, closing;
      // eta_time comes before eta_date in this parser's argument order.
      if (!ZEL_ParseN2kPGN129284(msg, sid, a, reference, perpendicular, arrived, calculation, eta_time, eta_date, b,
                                 c, origin_id, destination_id, d, e, closing)) {
        return false;
      }
      f.Int("sid", sid).Num("distance", a, Cent).Int("ref", reference).Int("perpendicular", perpendicular);
      f.Int("arrived", arrived).Num("origin_bearing", b, Rad4).Num("bearing", c, Rad4);
      f.Num("origin", origin_id, "%.0f").Num("destination", destination_id, "%.0f");
      f.Num("dest_lat", d, Deg7).Num("dest_lon", e, Deg7).Num("closing", closing, Cent);
      return true;
    }
    case 129291: {
      tN2kHeadingReference reference;
      if (!ZEL_ParseN2kPGN129291(msg, sid, reference, a, b)) return false;
      f.Int("sid", sid).Int("ref", reference).Num("set", a, Rad4).Num("drift", b, Cent);
      return true;
    }
    case 129539: {
      tN2kGNSSDOPmode desired, actual;
      if (!ZEL_ParseN2kPGN129539(msg, sid, desired, actual, a, b, c)) return false;
      f.Int("sid", sid).Int("desired", desired).Int("actual", actual).Num("hdop", a, Cent).Num("vdop", b, Cent);
      f.Num("tdop", c, Cent);
      return true;
    }
    case 129540: {
      uint8_t mode, count;
      std::array<tSatelliteInfo, N2kMaxSatellitesInView> satellites;
      if (!ZEL_ParseN2kPGN129540(msg, sid, mode, count, satellites.data(), satellites.size())) return false;
      f.Int("sid", sid).Int("mode", mode).Int("count", count);
      // One prn/el/az/snr group per satellite follows count, so a ten-satellite message adds ten
      // groups in order.
      for (uint8_t i = 0; i < count; ++i) {
        const tSatelliteInfo& s = satellites[i];
        f.Int("prn", s.PRN).Num("el", s.Elevation, Rad4).Num("az", s.Azimuth, Rad4).Num("snr", s.SNR, Cent);
      }
      return true;
    }
    case 130306: {
      tN2kWindReference reference;
      if (!ZEL_ParseN2kPGN130306(msg, sid, a, b, reference)) return false;
      f.Int("sid", sid).Num("speed", a, Cent).Num("angle", b, Rad4).Int("ref", reference);
      return true;
    }
    case 130310:
      if (!ParseN2kPGN130310(msg, sid, a, b, c)) return false;
      f.Int("sid", sid).Num("water", a, Cent).Num("air", b, Cent).Num("pressure", c, "%.0f");
      return true;
    case 130311: {
      tN2kTempSource temperature_source;
      tN2kHumiditySource humidity_source;
      if (!ParseN2kPGN130311(msg, sid, temperature_source, a, humidity_source, b, c)) return false;
      f.Int("sid", sid).Int("temp_source", temperature_source).Num("temp", a, Cent);
      f.Int("humidity_source", humidity_source).Num("humidity", b, "%.3f").Num("pressure", c, "%.0f");
      return true;
    }
    case 130312:
    case 130316: {
      tN2kTempSource source;
      // Both temperature PGNs share one field layout and differ only in the parser used.
      const bool parsed = msg.PGN == 130312 ? ParseN2kPGN130312(msg, sid, instance, source, a, b)
                                            : ZEL_ParseN2kPGN130316(msg, sid, instance, source, a, b);
      if (!parsed) return false;
      f.Int("sid", sid).Int("instance", instance).Int("source", source).Num("temp", a, Cent).Num("set", b, Cent);
      return true;
    }
    case 130578:
      if (!ZEL_ParseN2kPGN130578(msg, a, b, c, d, e, g)) return false;
      f.Num("long_water", a, "%.3f").Num("trans_water", b, "%.3f").Num("long_ground", c, "%.3f");
      f.Num("trans_ground", d, "%.3f").Num("stern_water", e, "%.3f").Num("stern_ground", g, "%.3f");
      return true;
    default:
      return false;
  }
}

}  // namespace

// The header is "PGN pPriority sSource", for example "129025 p2 s15".
std::string PgnText(const tN2kMsg& msg) {
  std::string text = std::to_string(msg.PGN) + " p" + std::to_string(msg.Priority) + " s" +
                     std::to_string(msg.Source);
  // Remembers where the header ends, so a failed decode can drop anything past it.
  const size_t header = text.size();
  if (Decode(msg, tFields(text))) return text;
  text.resize(header);
  text += " data";
  for (int i = 0; i < msg.DataLen; ++i) {
    char byte[4];
    // Four bytes hold a space, two hex digits and the terminator; data 0A FF becomes " data 0A
    // FF".
    std::snprintf(byte, sizeof byte, " %02X", msg.Data[i]);
    text += byte;
  }
  return text;
}
