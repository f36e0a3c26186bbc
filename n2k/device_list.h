#pragma once
// The list of the other devices on one bus side, indexed by source address.
// It fills itself from what it hears and by ISO requests for what it has not
// heard: NAME (60928), product information (126996), configuration
// information (126998) and PGN lists (126464).
//
// Threads: the main thread feeds HandleMsg; the command-port threads read.
// Every operation that touches Sources or a record holds DeviceListSem, one
// mutex for both sides. The mutex is not recursive: callbacks of
// ForEachDevice must not call back into any list. Pointers returned by the
// LocalFind functions stay valid only until the list changes, so outside the
// main thread use ForEachDevice instead.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "n2k/n2k_msg.h"
#include "n2k/nmea2000.h"

constexpr int N2kMaxBusDevices = 254;
constexpr int times_to_request_product_information = 100;
constexpr uint64_t N2kDL_TimeForFirstRequest = 1000;   // ms after creation
constexpr uint64_t N2kDL_TimeBetweenPIRequest = 1000;  // ms
constexpr uint64_t N2kDL_TimeBetweenCIRequest = 1000;  // ms, also for PGN lists
// A device busy booting may miss a few requests for its NAME; spaced out, the
// retries cover its whole start.
constexpr uint64_t N2kDL_TimeBetweenNameRequest = 1000;  // ms

extern std::mutex DeviceListSem;

// What any device on the bus is known by: its address, when it was first
// heard, its 64-bit ISO NAME (0 until known) and the fields packed into it.
class tN2kDevice {
 public:
  virtual ~tN2kDevice() = default;

  uint8_t Source = 0;
  uint64_t CreateTime = 0;  // millis()
  uint64_t DevI = 0;        // NAME

  tN2kDeviceInformation Name() const { return tN2kDeviceInformation(DevI); }
  uint32_t GetUniqueNumber() const { return Name().GetUniqueNumber(); }
  uint16_t GetManufacturerCode() const { return Name().GetManufacturerCode(); }
  uint8_t GetDeviceInstanceLower() const { return Name().GetDeviceInstanceLower(); }
  uint8_t GetDeviceInstanceUpper() const { return Name().GetDeviceInstanceUpper(); }
  uint8_t GetDeviceInstance() const { return Name().DeviceInstance(); }
  uint8_t GetDeviceFunction() const { return Name().GetDeviceFunction(); }
  uint8_t GetDeviceClass() const { return Name().GetDeviceClass(); }
  uint8_t GetSystemInstance() const { return Name().SystemInstance(); }
  uint8_t GetIndustryGroup() const { return Name().GetIndustryGroup(); }

  virtual uint16_t GetN2kVersion() const = 0;
  virtual uint16_t GetProductCode() const = 0;
  virtual const char* GetModelID() const = 0;
  virtual const char* GetSwCode() const = 0;
  virtual const char* GetModelVersion() const = 0;
  virtual const char* GetModelSerialCode() const = 0;
  virtual uint8_t GetCertificationLevel() const = 0;
  virtual uint8_t GetLoadEquivalency() const = 0;
  // nullptr when the device has not sent the text (or sent it empty).
  virtual const char* GetManufacturerInformation() const = 0;
  virtual const char* GetInstallationDescription1() const = 0;
  virtual const char* GetInstallationDescription2() const = 0;
  // Zero-terminated; nullptr until the list has arrived.
  virtual const uint32_t* GetTransmitPGNs() const = 0;
  virtual const uint32_t* GetReceivePGNs() const = 0;
};

class tN2kDeviceList : public tMsgHandler {
 public:
  class tInternalDevice : public tN2kDevice {
   public:
    tInternalDevice(uint8_t source, uint64_t name);

    bool ProdILoaded = false;
    ::tProductInformation ProdI;  // meaningful once ProdILoaded
    bool ConfILoaded = false;
    // Sizes are bytes in ConfI: text length + 1, or 0 for an empty field.
    size_t ConfISize = 0;
    size_t ManISize = 0;
    size_t InstDesc1Size = 0;
    size_t InstDesc2Size = 0;
    std::unique_ptr<char[]> ConfI;  // manufacturer info, then descriptions 1 and 2
    const char* ManufacturerInformation = nullptr;  // into ConfI
    const char* InstallationDescription1 = nullptr;
    const char* InstallationDescription2 = nullptr;
    // Sizes are allocated entries, terminator included.
    size_t TransmitPGNsSize = 0;
    std::unique_ptr<uint32_t[]> TransmitPGNs;
    size_t ReceivePGNsSize = 0;
    std::unique_ptr<uint32_t[]> ReceivePGNs;
    int nNameRequested = 0;  // retries beyond the first request
    uint64_t NameRequested = 0;  // millis() of the last request
    uint64_t ProdIRequested = 0;  // millis() of the last request
    int nProdIRequested = 0;
    uint64_t ConfIRequested = 0;
    int nConfIRequested = 0;
    uint64_t PGNsRequested = 0;
    int nPGNsRequested = 0;
    uint64_t LastMessageTime = 0;

    uint16_t GetN2kVersion() const override { return ProdI.N2kVersion; }
    uint16_t GetProductCode() const override { return ProdI.ProductCode; }
    const char* GetModelID() const override { return ProdI.N2kModelID; }
    const char* GetSwCode() const override { return ProdI.N2kSwCode; }
    const char* GetModelVersion() const override { return ProdI.N2kModelVersion; }
    const char* GetModelSerialCode() const override { return ProdI.N2kModelSerialCode; }
    uint8_t GetCertificationLevel() const override { return ProdI.CertificationLevel; }
    uint8_t GetLoadEquivalency() const override { return ProdI.LoadEquivalency; }
    const char* GetManufacturerInformation() const override { return ManufacturerInformation; }
    const char* GetInstallationDescription1() const override { return InstallationDescription1; }
    const char* GetInstallationDescription2() const override { return InstallationDescription2; }
    const uint32_t* GetTransmitPGNs() const override { return TransmitPGNs.get(); }
    const uint32_t* GetReceivePGNs() const override { return ReceivePGNs.get(); }
  };

  // Attaches itself to node (when given) for every PGN; the node is not
  // owned and must outlive the list. ISO requests go out as device 0.
  explicit tN2kDeviceList(tNMEA2000* node);
  ~tN2kDeviceList() override;

  void HandleMsg(const tN2kMsg& msg) override;

  // Lock held while called; see the threading note at the top.
  tInternalDevice* LocalFindDeviceBySource(uint8_t source) const;
  // 0xFFFF and 0xFFFFFFFF mean "any"; both "any" finds nothing. Records
  // without a NAME never match.
  tInternalDevice* LocalFindDeviceByIDs(uint16_t ManufacturerCode, uint32_t UniqueNumber) const;
  void ClearDeviceList();

  // Calls fn for each record in source order with DeviceListSem held.
  void ForEachDevice(const std::function<void(const tInternalDevice&)>& fn) const;
  int GetMaxDevices() const;
  bool ReadResetListUpdated() { return ListUpdated.exchange(false); }

  // Guarded by DeviceListSem.
  std::array<std::unique_ptr<tInternalDevice>, N2kMaxBusDevices> Sources;
  int MaxDevices = 0;  // one above the highest source ever filled
  std::atomic<bool> ListUpdated{false};
  std::atomic<bool> HasPendingRequests{true};

 private:
  // All below expect DeviceListSem held, except SendIsoRequest.
  bool SendIsoRequest(uint8_t destination, uint32_t pgn);
  tInternalDevice* FindBySource(uint8_t source) const;
  int FindSourceByName(uint64_t name, int except) const;
  void Store(std::unique_ptr<tInternalDevice> device);
  void MoveDevice(int from, uint8_t to);
  void HandleAddressClaim(const tN2kMsg& msg);
  void HandleProductInformation(const tN2kMsg& msg, tInternalDevice& device);
  void HandleConfigurationInformation(const tN2kMsg& msg, tInternalDevice& device);
  void HandlePGNList(const tN2kMsg& msg, tInternalDevice& device);
  void RequestMissing(uint8_t source);
};
