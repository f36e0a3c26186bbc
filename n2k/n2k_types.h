/*
 * Gives each coded field of the PGN codecs a named type whose members are the wire codes
 * themselves, so a decoded byte or sub-field casts straight to the enum. Every enum here has
 * uint8_t as its underlying type, so any byte value converts, whether a member names it or not.
 * Many end with error and unavailable members on the top codes of their width: 2/3 for two bits,
 * 6/7 for three, 14/15 for four and 254/255 for a full byte. Several have neither, and a decoded
 * value may then be one no member names.
 */
#pragma once
// The enumerations the PGN codecs take. Each is a byte on its own or a
// sub-field of a packed byte; values wider than their field are cut to it.

#include <cstdint>

// This is the two-bit field of N2kPackByte's example. Packed at bit 0 with every other bit set to
// 1, N2khr_magnetic becomes 0xFD.
enum tN2kHeadingReference : uint8_t { N2khr_true = 0, N2khr_magnetic = 1, N2khr_error = 2, N2khr_Unavailable = 3 };

enum tN2kOnOff : uint8_t { N2kOnOff_Off = 0, N2kOnOff_On = 1, N2kOnOff_Error = 2, N2kOnOff_Unavailable = 3 };

enum tN2kSteeringMode : uint8_t {
  N2kSM_MainSteering = 0,
  N2kSM_NonFollowUpDevice = 1,
  N2kSM_FollowUpDevice = 2,
  N2kSM_HeadingControlStandalone = 3,
  N2kSM_HeadingControl = 4,
  N2kSM_TrackControl = 5,
  N2kSM_Unavailable = 7
};

// The top named value, 7, is the all-ones pattern of three bits and marks unavailable.
enum tN2kTurnMode : uint8_t {
  N2kTM_RudderLimitControlled = 0,
  N2kTM_TurnRateControlled = 1,
  N2kTM_RadiusControlled = 2,
  N2kTM_Unavailable = 7
};

enum tN2kRudderDirectionOrder : uint8_t {
  N2kRDO_NoDirectionOrder = 0,
  N2kRDO_MoveToStarboard = 1,
  N2kRDO_MoveToPort = 2,
  N2kRDO_Unavailable = 7
};

// There is no error or unavailable member, so values 9 and above, or all-ones patterns, decode to
// unnamed codes.
enum tN2kMagneticVariation : uint8_t {
  N2kmagvar_Manual = 0,
  N2kmagvar_Chart = 1,
  N2kmagvar_Table = 2,
  N2kmagvar_Calc = 3,
  N2kmagvar_WMM2000 = 4,
  N2kmagvar_WMM2005 = 5,
  N2kmagvar_WMM2010 = 6,
  N2kmagvar_WMM2015 = 7,
  N2kmagvar_WMM2020 = 8
};

enum tN2kTransmissionGear : uint8_t { N2kTG_Forward = 0, N2kTG_Neutral = 1, N2kTG_Reverse = 2, N2kTG_Unknown = 3 };

// Error and unavailable are 14 and 15, the top codes of four bits; 7 through 13 are unnamed.
enum tN2kFluidType : uint8_t {
  N2kft_Fuel = 0,
  N2kft_Water = 1,
  N2kft_GrayWater = 2,
  N2kft_LiveWell = 3,
  N2kft_Oil = 4,
  N2kft_BlackWater = 5,
  N2kft_FuelGasoline = 6,
  N2kft_Error = 14,
  N2kft_Unavailable = 15
};

// There is no unavailable member, so a field's all-ones pattern is never a named value here.
enum tN2kDCType : uint8_t {
  N2kDCt_Battery = 0,
  N2kDCt_Alternator = 1,
  N2kDCt_Converter = 2,
  N2kDCt_SolarCell = 3,
  N2kDCt_WindGenerator = 4
};

enum tN2kBatType : uint8_t { N2kDCbt_Flooded = 0, N2kDCbt_Gel = 1, N2kDCbt_AGM = 2 };
enum tN2kBatEqSupport : uint8_t { N2kDCES_No = 0, N2kDCES_Yes = 1, N2kDCES_Error = 2, N2kDCES_Unavailable = 3 };
// The members are wire codes, not volts: N2kDCbnv_24v is 2 and N2kDCbnv_48v is 6.
enum tN2kBatNomVolt : uint8_t {
  N2kDCbnv_6v = 0,
  N2kDCbnv_12v = 1,
  N2kDCbnv_24v = 2,
  N2kDCbnv_32v = 3,
  N2kDCbnv_62v = 4,
  N2kDCbnv_42v = 5,
  N2kDCbnv_48v = 6
};
enum tN2kBatChem : uint8_t { N2kDCbc_LeadAcid = 0, N2kDCbc_LiIon = 1, N2kDCbc_NiCad = 2, N2kDCbc_ZnO = 3, N2kDCbc_NiMh = 4 };

// The values run 0..8 with no error or unavailable member.
enum tN2kGNSStype : uint8_t {
  N2kGNSSt_GPS = 0,
  N2kGNSSt_GLONASS = 1,
  N2kGNSSt_GPSGLONASS = 2,
  N2kGNSSt_GPSSBASWAAS = 3,
  N2kGNSSt_GPSSBASWAASGLONASS = 4,
  N2kGNSSt_Chayka = 5,
  N2kGNSSt_integrated = 6,
  N2kGNSSt_surveyed = 7,
  N2kGNSSt_Galileo = 8
};

enum tN2kGNSSmethod : uint8_t {
  N2kGNSSm_noGNSS = 0,
  N2kGNSSm_GNSSfix = 1,
  N2kGNSSm_DGNSS = 2,
  N2kGNSSm_PreciseGNSS = 3,
  N2kGNSSm_RTKFixed = 4,
  N2kGNSSm_RTKFloat = 5,
  N2kGNSSm_Estimated = 6,
  N2kGNSSm_Manual = 7,
  N2kGNSSm_Simulator = 8,
  N2kGNSSm_Error = 14,
  N2kGNSSm_Unavailable = 15
};

// Error and unavailable take 6 and 7; code 4 and 5 have no name.
enum tN2kGNSSDOPmode : uint8_t {
  N2kGNSSdm_1D = 0,
  N2kGNSSdm_2D = 1,
  N2kGNSSdm_3D = 2,
  N2kGNSSdm_Auto = 3,
  N2kGNSSdm_Error = 6,
  N2kGNSSdm_Unavailable = 7
};

// There is no unavailable member; higher codes decode as unnamed values.
enum tN2kXTEMode : uint8_t {
  N2kxtem_Autonomous = 0,
  N2kxtem_Differential = 1,
  N2kxtem_Estimated = 2,
  N2kxtem_Simulator = 3,
  N2kxtem_Manual = 4
};

enum tN2kDistanceCalculationType : uint8_t { N2kdct_GreatCircle = 0, N2kdct_RhumbLine = 1 };

// Direction a route is followed in (3 bits in PGN 129285).
enum tN2kNavigationDirection : uint8_t { N2kdir_Forward = 0, N2kdir_Reverse = 1, N2kdir_Unknown = 7 };

// A two-bit yes/no field with its error and "not available" patterns.
enum tN2kGenericStatusPair : uint8_t { N2kgsp_No = 0, N2kgsp_Yes = 1, N2kgsp_Error = 2, N2kgsp_Unavailable = 3 };

// Satellite usage in PGN 129540; 4 bits on the wire, 15 read back as 255.
enum tN2kPRNUsageStatus : uint8_t {
  N2kDD124_NotTracked = 0,
  N2kDD124_TrackedButNotUsedInSolution = 1,
  N2kDD124_UsedInSolutionWithoutDifferentialCorrections = 2,
  N2kDD124_DifferentialCorrectionsAvailable = 3,
  N2kDD124_TrackedWithDifferentialCorrections = 4,
  N2kDD124_UsedWithDifferentialCorrections = 5,
  N2kDD124_Error = 14,
  // Error keeps its four-bit code 14, while unavailable alone is lifted to 255.
  N2kDD124_Unavailable = 255
};

enum tN2kTimeSource : uint8_t {
  N2ktimes_GPS = 0,
  N2ktimes_GLONASS = 1,
  N2ktimes_RadioStation = 2,
  N2ktimes_LocalCesiumClock = 3,
  N2ktimes_LocalRubidiumClock = 4,
  N2ktimes_LocalCrystalClock = 5
};

// This is a whole-byte field, so error and unavailable are 254 and 255.
enum tN2kSpeedWaterReferenceType : uint8_t {
  N2kSWRT_Paddle_wheel = 0,
  N2kSWRT_Pitot_tube = 1,
  N2kSWRT_Doppler_log = 2,
  N2kSWRT_Ultra_Sound = 3,
  N2kSWRT_Electro_magnetic = 4,
  N2kSWRT_Error = 254,
  N2kSWRT_Unavailable = 255
};

// Error and unavailable are 6 and 7, leaving 5 unnamed.
enum tN2kWindReference : uint8_t {
  N2kWind_True_North = 0,
  N2kWind_Magnetic = 1,
  N2kWind_Apparent = 2,
  N2kWind_True_boat = 3,
  N2kWind_True_water = 4,
  N2kWind_Error = 6,
  N2kWind_Unavailable = 7
};

// 255 is the only non-value member; there is no separate error code.
enum tN2kTempSource : uint8_t {
  N2kts_SeaTemperature = 0,
  N2kts_OutsideTemperature = 1,
  N2kts_InsideTemperature = 2,
  N2kts_EngineRoomTemperature = 3,
  N2kts_MainCabinTemperature = 4,
  N2kts_LiveWellTemperature = 5,
  N2kts_BaitWellTemperature = 6,
  N2kts_RefridgerationTemperature = 7,
  N2kts_HeatingSystemTemperature = 8,
  N2kts_DewPointTemperature = 9,
  N2kts_ApparentWindChillTemperature = 10,
  N2kts_TheoreticalWindChillTemperature = 11,
  N2kts_HeatIndexTemperature = 12,
  N2kts_FreezerTemperature = 13,
  N2kts_ExhaustGasTemperature = 14,
  N2kts_Undef = 255
};

enum tN2kHumiditySource : uint8_t { N2khs_InsideHumidity = 0, N2khs_OutsideHumidity = 1, N2khs_Undef = 255 };

// As with the speed reference, 254 and 255 are error and unavailable.
enum tN2kPressureSource : uint8_t {
  N2kps_Atmospheric = 0,
  N2kps_Water = 1,
  N2kps_Steam = 2,
  N2kps_CompressedAir = 3,
  N2kps_Hydraulic = 4,
  N2kps_Filter = 5,
  N2kps_AltimeterSetting = 6,
  N2kps_Oil = 7,
  N2kps_Fuel = 8,
  N2kps_Error = 254,
  N2kps_Undef = 255
};

// The codes are not contiguous: 3 and 9..191 have no name, RESET sits at 192 and None at 255.
enum tN2kLoadControllerCommand : uint8_t {
  N2kLC_OFF = 0,
  N2kLC_LOW = 1,
  N2kLC_HIGH = 2,
  N2kLC_PWM = 4,
  N2kLC_Timed_OFF = 5,
  N2kLC_Timed_ON = 6,
  N2kLC_Cycle_OFF = 7,
  N2kLC_Cycle_ON = 8,
  N2kLC_RESET = 192,
  N2kLC_None = 255
};

// Only 1, 2, 5 and 8 are named; other decoded codes stay unnamed.
enum tN2kAlertType : uint8_t { N2kat_EmergencyAlarm = 1, N2kat_Alarm = 2, N2kat_Warning = 5, N2kat_Caution = 8 };
enum tN2kAlertCategory : uint8_t { N2kac_Navigational = 0, N2kac_Technical = 1 };
enum tN2kAlertTriggerCondition : uint8_t { N2kATC_Manual = 0, N2kATC_Auto = 1, N2kATC_Test = 2, N2kATC_Disabled = 3 };
// The values 4 and 5 carry the same acknowledge names as in tN2kAlertState, but the two enums
// number their other states differently.
enum tN2kAlertThresholdStatus : uint8_t {
  N2kATS_Normal = 0,
  N2kATS_ThresholdExceeded = 1,
  N2kATS_ExtremeThresholdExceeded = 2,
  N2kATS_LowThresholdExceeded = 3,
  N2kATS_Acknowledged = 4,
  N2kATS_AwaitingAcknowledge = 5
};
enum tN2kAlertState : uint8_t {
  N2kAS_Disabled = 0,
  N2kAS_Normal = 1,
  N2kAS_Active = 2,
  N2kAS_Silenced = 3,
  N2kAS_Acknowledged = 4,
  N2kAS_AwaitingAcknowledge = 5
};
