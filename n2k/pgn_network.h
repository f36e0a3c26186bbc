#pragma once
// Network-management PGNs the node itself speaks: the ISO NAME and address
// claim, commanded address, PGN lists and heartbeat.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"

// The 64-bit ISO NAME, sent little-endian as the payload of PGN 60928.
//
//   bits 0-20 unique number | 21-31 manufacturer | 32-34 instance lower |
//   35-39 instance upper | 40-47 function | 49-55 class | 56-59 system
//   instance | 60-62 industry group | 63 arbitrary address capable
class tN2kDeviceInformation {
 public:
  constexpr tN2kDeviceInformation() = default;
  constexpr explicit tN2kDeviceInformation(uint64_t name) : name_(name) {}

  constexpr uint64_t GetName() const { return name_; }
  constexpr void SetName(uint64_t name) { name_ = name; }

  constexpr uint32_t GetUniqueNumber() const { return static_cast<uint32_t>(Get(kUnique)); }
  constexpr uint16_t GetManufacturerCode() const { return static_cast<uint16_t>(Get(kManufacturer)); }
  constexpr uint8_t GetDeviceInstanceLower() const { return static_cast<uint8_t>(Get(kInstanceLower)); }
  constexpr uint8_t GetDeviceInstanceUpper() const { return static_cast<uint8_t>(Get(kInstanceUpper)); }
  // Lower in bits 0-2, upper in bits 3-7.
  constexpr uint8_t DeviceInstance() const { return static_cast<uint8_t>(Get(kInstance)); }
  constexpr uint8_t GetDeviceFunction() const { return static_cast<uint8_t>(Get(kFunction)); }
  constexpr uint8_t GetDeviceClass() const { return static_cast<uint8_t>(Get(kClass)); }
  constexpr uint8_t SystemInstance() const { return static_cast<uint8_t>(Get(kSystem)); }
  constexpr uint8_t GetIndustryGroup() const { return static_cast<uint8_t>(Get(kIndustry)); }
  constexpr bool IsArbitraryAddressCapable() const { return Get(kArbitrary) != 0; }

  // Values wider than their field keep their low bits.
  constexpr void SetUniqueNumber(uint32_t v) { Put(kUnique, v); }
  constexpr void SetManufacturerCode(uint16_t v) { Put(kManufacturer, v); }
  constexpr void SetDeviceInstanceLower(uint8_t v) { Put(kInstanceLower, v); }
  constexpr void SetDeviceInstanceUpper(uint8_t v) { Put(kInstanceUpper, v); }
  constexpr void SetDeviceInstance(uint8_t v) { Put(kInstance, v); }
  constexpr void SetDeviceFunction(uint8_t v) { Put(kFunction, v); }
  constexpr void SetDeviceClass(uint8_t v) { Put(kClass, v); }
  constexpr void SetSystemInstance(uint8_t v) { Put(kSystem, v); }
  constexpr void SetIndustryGroup(uint8_t v) { Put(kIndustry, v); }
  constexpr void SetArbitraryAddressCapable(bool v) { Put(kArbitrary, v ? 1 : 0); }

  constexpr bool operator==(const tN2kDeviceInformation&) const = default;

 private:
  struct tField {
    uint8_t shift;
    uint8_t width;
    constexpr uint64_t Mask() const { return ((uint64_t{1} << width) - 1) << shift; }
  };
  static constexpr tField kUnique{0, 21}, kManufacturer{21, 11}, kInstanceLower{32, 3}, kInstanceUpper{35, 5},
      kInstance{32, 8}, kFunction{40, 8}, kClass{49, 7}, kSystem{56, 4}, kIndustry{60, 3}, kArbitrary{63, 1};

  constexpr uint64_t Get(tField f) const { return (name_ & f.Mask()) >> f.shift; }
  constexpr void Put(tField f, uint64_t v) { name_ = (name_ & ~f.Mask()) | ((v << f.shift) & f.Mask()); }

  uint64_t name_ = 0;
};

// 60928 ISO address claim, to Destination (255 for everybody), priority 6.
void SetN2kPGN60928(tN2kMsg& msg, uint8_t Destination, uint64_t Name);
// False unless the payload is at least the 8 NAME bytes.
bool ParseN2kPGN60928(const tN2kMsg& msg, uint64_t& Name);

// 65240 commanded address: NAME of the device to move, then its new address.
void SetN2kPGN65240(tN2kMsg& msg, uint8_t Destination, uint64_t Name, uint8_t NewSource);
// False unless the payload is exactly 9 bytes.
bool ParseN2kPGN65240(const tN2kMsg& msg, uint64_t& Name, uint8_t& NewSource);

// 126464 PGN list: 0 transmit, 1 receive; then 3-byte PGNs.
enum tN2kPGNListType : uint8_t { N2kpgnl_transmit = 0, N2kpgnl_receive = 1 };
constexpr int N2kMaxPGNListEntries = (tN2kMsg::MaxDataLen - 1) / 3;
// Takes the zero-terminated lists in order (nulls skipped) until the payload
// is full.
void SetN2kPGN126464(tN2kMsg& msg, uint8_t Destination, tN2kPGNListType Type, const uint32_t* const* Lists,
                     size_t ListCount);
// PGNs beyond PGNsSize are counted but not stored.
bool ParseN2kPGN126464(const tN2kMsg& msg, tN2kPGNListType& Type, size_t& PGNCount, uint32_t* PGNs,
                       size_t PGNsSize);

// 126993 heartbeat, broadcast, priority 7. The interval goes out in 10 ms
// steps; longer than 655320 ms is sent as 0xFFFC.
constexpr uint32_t N2kMaxHeartbeatInterval = 655320;
void SetN2kPGN126993(tN2kMsg& msg, uint32_t Interval_ms, uint8_t SequenceCounter);
bool ParseN2kPGN126993(const tN2kMsg& msg, uint32_t& Interval_ms, uint8_t& SequenceCounter);
