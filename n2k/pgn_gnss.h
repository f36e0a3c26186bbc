#pragma once
// Position and satellite PGNs: 129025, 129026, 129029, 129033, 129044,
// 129539, 129540. Latitude/longitude in degrees, angles in radians, days
// since 1970-01-01 and seconds since midnight UTC.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// 129025 position, rapid update. ParseN2kPGN129025 is the same decoder.
void ZEL_SetN2kPGN129025(tN2kMsg& msg, double Latitude, double Longitude);
bool ZEL_ParseN2kPGN129025(const tN2kMsg& msg, double& Latitude, double& Longitude);
bool ParseN2kPGN129025(const tN2kMsg& msg, double& Latitude, double& Longitude);

// 129026 COG and SOG, rapid update.
void ZEL_SetN2kPGN129026(tN2kMsg& msg, uint8_t SID, tN2kHeadingReference ref, double COG, double SOG);
bool ZEL_ParseN2kPGN129026(const tN2kMsg& msg, uint8_t& SID, tN2kHeadingReference& ref, double& COG, double& SOG);
bool ParseN2kPGN129026(const tN2kMsg& msg, uint8_t& SID, tN2kHeadingReference& ref, double& COG, double& SOG);

// 129029 GNSS position data.
struct tN2kGNSSReferenceStation {
  uint8_t ReferenceStationType = 15;  // 4 bits, a tN2kGNSStype
  uint16_t ReferenceStationID = 0xFFF;  // 12 bits
  double AgeOfCorrection = N2kDoubleNA;  // s
};
constexpr uint8_t N2kMaxReferenceStations = 12;

// nReferenceStations 255 (unknown) sends a count of 0 and no stations;
// above 12 only the first 12 go out. A null station array sends none.
void ZEL_SetN2kPGN129029(tN2kMsg& msg, uint8_t SID, uint16_t DaysSince1970, double SecondsSinceMidnight,
                         double Latitude, double Longitude, double Altitude, tN2kGNSStype GNSStype,
                         tN2kGNSSmethod GNSSmethod, uint8_t nSatellites, double HDOP, double PDOP,
                         double GeoidalSeparation, uint8_t nReferenceStations,
                         const tN2kGNSSReferenceStation* ReferenceStations);
// Stations are read only for a count of 1-254, into at most MaxStations
// entries; nReferenceStations is then the number filled (absent stations read
// as unknown). A count of 0 or 255 is passed on as it is.
bool ZEL_ParseN2kPGN129029(const tN2kMsg& msg, uint8_t& SID, uint16_t& DaysSince1970, double& SecondsSinceMidnight,
                           double& Latitude, double& Longitude, double& Altitude, tN2kGNSStype& GNSStype,
                           tN2kGNSSmethod& GNSSmethod, uint8_t& nSatellites, double& HDOP, double& PDOP,
                           double& GeoidalSeparation, uint8_t& nReferenceStations,
                           tN2kGNSSReferenceStation* ReferenceStations, size_t MaxStations);

// 129033 time and date; local offset in minutes.
void ZEL_SetN2kPGN129033(tN2kMsg& msg, uint16_t DaysSince1970, double SecondsSinceMidnight, double LocalOffset);
bool ZEL_ParseN2kPGN129033(const tN2kMsg& msg, uint16_t& DaysSince1970, double& SecondsSinceMidnight,
                           double& LocalOffset);

// 129044 datum. Codes are up to four characters (longer text is cut).
using tN2kDatumCode = char[5];
void ZEL_SetN2kPGN129044(tN2kMsg& msg, const char* LocalDatum, double DeltaLatitude, double DeltaLongitude,
                         double DeltaAltitude, const char* ReferenceDatum);
bool ZEL_ParseN2kPGN129044(const tN2kMsg& msg, tN2kDatumCode& LocalDatum, double& DeltaLatitude,
                           double& DeltaLongitude, double& DeltaAltitude, tN2kDatumCode& ReferenceDatum);

// 129539 GNSS DOPs.
void ZEL_SetN2kPGN129539(tN2kMsg& msg, uint8_t SID, tN2kGNSSDOPmode DesiredMode, tN2kGNSSDOPmode ActualMode,
                         double HDOP, double VDOP, double TDOP);
bool ZEL_ParseN2kPGN129539(const tN2kMsg& msg, uint8_t& SID, tN2kGNSSDOPmode& DesiredMode,
                           tN2kGNSSDOPmode& ActualMode, double& HDOP, double& VDOP, double& TDOP);

// 129540 satellites in view.
struct tSatelliteInfo {
  uint8_t PRN = 0xFF;
  double Elevation = N2kDoubleNA;  // rad
  double Azimuth = N2kDoubleNA;    // rad, 0..2*pi
  double SNR = N2kDoubleNA;        // dB
  double RangeResiduals = N2kDoubleNA;  // m
  tN2kPRNUsageStatus UsageStatus = N2kDD124_Unavailable;
};
constexpr uint8_t N2kMaxSatellitesInView = 12;

// More than 12 satellites are cut to 12; a null array sends none.
void ZEL_SetN2kPGN129540(tN2kMsg& msg, uint8_t SID, uint8_t RangeResidualMode, uint8_t nSatellites,
                         const tSatelliteInfo* Satellites);
// Fills at most MaxSatellites entries; nSatellites is the number filled.
bool ZEL_ParseN2kPGN129540(const tN2kMsg& msg, uint8_t& SID, uint8_t& RangeResidualMode, uint8_t& nSatellites,
                           tSatelliteInfo* Satellites, size_t MaxSatellites);
