#pragma once
// The scaled fields the sensor functions fill, as the PGN layouts give them
// (the functions ask N2kFieldValue before they encode).

#include "n2k/n2k_field_range.h"

constexpr tN2kFieldRange Temperature_U16{16, false, 0.01};      // K: 130310, 130311, 130312
constexpr tN2kFieldRange Temperature_U24{24, false, 0.001};     // K: 130316
constexpr tN2kFieldRange Pressure_U16{16, false, 100};          // Pa: 130310, 130311
constexpr tN2kFieldRange Pressure_U32{32, false, 0.1};          // Pa: 130314
constexpr tN2kFieldRange Humidity_S16{16, true, 0.004};         // %: 130311, 130313
constexpr tN2kFieldRange Level_S16{16, true, 0.004};            // %: 127505
constexpr tN2kFieldRange Capacity_U32{32, false, 1e-4};         // m3: 127505
constexpr tN2kFieldRange Maretron_Flow_S24{24, true, 1e-4};     // 65286
constexpr tN2kFieldRange Maretron_Volume_S24{24, true, 0.001};  // 65287
constexpr tN2kFieldRange Fuel_Rate_S16{16, true, 1e-4};         // m3/h: 127489, 127497 economy
constexpr tN2kFieldRange Trip_Fuel_U16{16, false, 0.001};       // m3: 127497
constexpr tN2kFieldRange Battery_Voltage_S16{16, true, 0.01};   // V: 127508
constexpr tN2kFieldRange DC_Voltage_U16{16, false, 0.1};        // V: 127751
constexpr tN2kFieldRange Wind_Speed_U16{16, false, 0.01};       // m/s: 130306
constexpr tN2kFieldRange Rudder_Position_S16{16, true, 1e-4};   // rad: 127245
constexpr tN2kFieldRange Rode_Counter_U16{16, false, 0.1};      // m: 128777
