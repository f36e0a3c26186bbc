#pragma once
// Network-management PGNs: ISO acknowledgement and request, system time,
// product and configuration information.

#include <cstddef>
#include <cstdint>

#include "n2k/n2k_msg.h"
#include "n2k/n2k_types.h"

// 59392 ISO acknowledgement, addressed to Destination.
void SetN2kPGN59392(tN2kMsg& msg, uint8_t Destination, uint8_t Control, uint8_t GroupFunction, uint32_t PGN);
bool ParseN2kPGN59392(const tN2kMsg& msg, uint8_t& Control, uint8_t& GroupFunction, uint32_t& PGN);

// 59904 ISO request, addressed to Destination (255: everybody). The decoder
// accepts 3-8 byte payloads; any other length reads as a request for PGN 0
// and gives false.
void SetN2kPGN59904(tN2kMsg& msg, uint8_t Destination, uint32_t RequestedPGN);
bool ParseN2kPGN59904(const tN2kMsg& msg, uint32_t& RequestedPGN);

// 126992 system time.
void SetN2kPGN126992(tN2kMsg& msg, uint8_t SID, uint16_t SystemDate, double SystemTime,
                     tN2kTimeSource TimeSource = N2ktimes_GPS);
bool ParseN2kPGN126992(const tN2kMsg& msg, uint8_t& SID, uint16_t& SystemDate, double& SystemTime,
                       tN2kTimeSource& TimeSource);

// 126996 product information; texts are 32-byte fields padded with 0xFF.
void SetN2kPGN126996(tN2kMsg& msg, uint16_t N2kVersion, uint16_t ProductCode, const char* ModelID,
                     const char* SwCode, const char* ModelVersion, const char* ModelSerialCode,
                     uint8_t CertificationLevel, uint8_t LoadEquivalency);
// Each text buffer gets at most its size - 1 characters.
bool ParseN2kPGN126996(const tN2kMsg& msg, uint16_t& N2kVersion, uint16_t& ProductCode, size_t ModelIDSize,
                       char* ModelID, size_t SwCodeSize, char* SwCode, size_t ModelVersionSize, char* ModelVersion,
                       size_t ModelSerialCodeSize, char* ModelSerialCode, uint8_t& CertificationLevel,
                       uint8_t& LoadEquivalency);

// 126998 configuration information; each text is kept to 70 characters.
constexpr int N2kMaxConfigurationTextLen = 70;
void SetN2kPGN126998(tN2kMsg& msg, const char* InstallationDescription1, const char* InstallationDescription2,
                     const char* ManufacturerInformation);
// Sizes in: buffer sizes (0 with a null buffer just measures); out: text
// lengths on the wire. False when a field is not ASCII or does not fit.
bool ParseN2kPGN126998(const tN2kMsg& msg, size_t& InstallationDescription1Size, char* InstallationDescription1,
                       size_t& InstallationDescription2Size, char* InstallationDescription2,
                       size_t& ManufacturerInformationSize, char* ManufacturerInformation);

// 130060 label of this device: 252, eight FF, then the label as variable
// text, cut to 250 characters and to what the payload holds (212).
constexpr int N2kMaxLabelLen = 250;
void ZEL_SetN2kPGN130060_device_label(tN2kMsg& msg, const char* Label);
bool ZEL_ParseN2kPGN130060_device_label(const tN2kMsg& msg, size_t& LabelSize, char* Label);
