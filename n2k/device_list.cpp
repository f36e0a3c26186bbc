/*
 * Keeps one record per source address for the other devices on a bus side, filled from what
 * HandleMsg hears. A message from an unknown source sends an ISO request for its address claim and
 * creates a record with NAME 0. The claim later sets that NAME, or moves a record already known by
 * the same NAME to the new address. Product, configuration and PGN-list replies fill the record,
 * and any other message from a known device lets RequestMissing ask for what is still missing, at
 * most one request per kind per pass.
 */
#include "n2k/device_list.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "n2k/pgn_network.h"
#include "n2k/pgn_system.h"

// Shared by every list instance, so a reader holding it for one list also blocks work on any other
// list.
std::mutex DeviceListSem;

namespace {

constexpr uint32_t kAddressClaimPGN = 60928;
constexpr uint32_t kPGNListPGN = 126464;
constexpr uint32_t kProductInformationPGN = 126996;
constexpr uint32_t kConfigurationInformationPGN = 126998;
// Caps the NAME retries in RequestMissing; spaced by N2kDL_TimeBetweenNameRequest, a silent device
// is asked for about 20 s after the first request.
constexpr int kMaxNameRequests = 20;
// Stored when a 126996 reply gives its version as not available.
constexpr uint16_t kDefaultN2kVersion = 2101;

using tRecord = tN2kDeviceList::tInternalDevice;

// The three kinds of information the request pass asks for, in the order it
// asks: a kind is only asked for when nobody still waits for an earlier one.
struct tInfoRequest {
  uint32_t pgn;
  uint64_t interval_ms;
  bool (*missing)(const tRecord&);
  // Member pointers let one loop in RequestMissing read and update the counter and timestamp of
  // whichever kind it handles, for example nProdIRequested and ProdIRequested for 126996.
  int tRecord::*count;
  uint64_t tRecord::*last_ms;
};

// Each kind stops being asked for a device once its counter reaches
// times_to_request_product_information.
constexpr tInfoRequest kInfoRequests[] = {
    {kProductInformationPGN, N2kDL_TimeBetweenPIRequest, [](const tRecord& d) { return !d.ProdILoaded; },
     &tRecord::nProdIRequested, &tRecord::ProdIRequested},
    {kConfigurationInformationPGN, N2kDL_TimeBetweenCIRequest, [](const tRecord& d) { return !d.ConfILoaded; },
     &tRecord::nConfIRequested, &tRecord::ConfIRequested},
    // A device may have nothing to receive, so only the transmit list counts.
    {kPGNListPGN, N2kDL_TimeBetweenCIRequest, [](const tRecord& d) { return d.TransmitPGNs == nullptr; },
     &tRecord::nPGNsRequested, &tRecord::PGNsRequested},
};

// Texts are compared by content, so a repeated identical reply does not raise ListUpdated.
bool SameProduct(const ::tProductInformation& a, const ::tProductInformation& b) {
  const auto same = [](const char* x, const char* y) { return std::strcmp(x, y) == 0; };
  return a.N2kVersion == b.N2kVersion && a.ProductCode == b.ProductCode && same(a.N2kModelID, b.N2kModelID) &&
         same(a.N2kSwCode, b.N2kSwCode) && same(a.N2kModelVersion, b.N2kModelVersion) &&
         same(a.N2kModelSerialCode, b.N2kModelSerialCode) && a.CertificationLevel == b.CertificationLevel &&
         a.LoadEquivalency == b.LoadEquivalency;
}

}  // namespace

// A NAME of 0 marks the device as unidentified; CreateTime holds back info requests for
// N2kDL_TimeForFirstRequest.
tN2kDeviceList::tInternalDevice::tInternalDevice(uint8_t source, uint64_t name) {
  Source = source;
  CreateTime = millis();
  DevI = name;
}

tN2kDeviceList::tN2kDeviceList(tNMEA2000* node) : tMsgHandler(0, node) {}

// Taking the lock keeps a ForEachDevice caller from seeing records freed under it.
tN2kDeviceList::~tN2kDeviceList() {
  const std::lock_guard lock(DeviceListSem);
  for (auto& entry : Sources) entry.reset();
}

// Returns false when there is no node or the send fails; callers then create nothing or count
// nothing.
bool tN2kDeviceList::SendIsoRequest(uint8_t destination, uint32_t pgn) {
  tNMEA2000* node = GetNMEA2000();
  if (node == nullptr) return false;
  tN2kMsg msg;
  SetN2kPGN59904(msg, destination, pgn);
  return node->SendMsg(msg, 0);
}

tN2kDeviceList::tInternalDevice* tN2kDeviceList::FindBySource(uint8_t source) const {
  // Sources 254 and 255 have no slot and give nullptr.
  return source < N2kMaxBusDevices ? Sources[source].get() : nullptr;
}

// 0 is the NAME of a device not yet heard from, so it never identifies one.
int tN2kDeviceList::FindSourceByName(uint64_t name, int except) const {
  if (name == 0) return -1;
  // except skips the claimant's own slot, so only another address holding this NAME is found.
  for (int s = 0; s < N2kMaxBusDevices; ++s) {
    if (s != except && Sources[s] && Sources[s]->DevI == name) return s;
  }
  return -1;
}

// Replaces and destroys any record already in the slot. MaxDevices only grows: storing source 10
// while it is 4 makes it 11.
void tN2kDeviceList::Store(std::unique_ptr<tInternalDevice> device) {
  const uint8_t source = device->Source;
  Sources[source] = std::move(device);
  MaxDevices = std::max(MaxDevices, source + 1);
  ListUpdated = true;
}

// The record keeps its information and request counters; the old slot is left empty.
void tN2kDeviceList::MoveDevice(int from, uint8_t to) {
  std::unique_ptr<tInternalDevice> device = std::move(Sources[from]);
  device->Source = to;
  Store(std::move(device));
}

void tN2kDeviceList::HandleMsg(const tN2kMsg& msg) {
  if (msg.Source >= N2kMaxBusDevices) return;
  const uint8_t source = msg.Source;
  bool known;
  {
    const std::lock_guard lock(DeviceListSem);
    known = Sources[source] != nullptr;
  }
  // A claim brings its own NAME; anything else from a stranger asks for it.
  // The request goes out before the lock is taken.
  if (!known && msg.PGN != kAddressClaimPGN) {
    // When the request cannot go out, no record is made and the next message from this source
    // tries again.
    if (!SendIsoRequest(source, kAddressClaimPGN)) return;
    const std::lock_guard lock(DeviceListSem);
    // Checked again because the lock was released in between.
    if (!Sources[source]) {
      Store(std::make_unique<tInternalDevice>(source, 0));
      // Stamped so RequestMissing waits a full retry interval before asking again.
      Sources[source]->NameRequested = millis();
    }
    HasPendingRequests = true;
  }

  const std::lock_guard lock(DeviceListSem);
  tInternalDevice* device = FindBySource(source);
  switch (msg.PGN) {
    case kAddressClaimPGN:
      HandleAddressClaim(msg);
      break;
    case kPGNListPGN:
      if (device) HandlePGNList(msg, *device);
      break;
    case kProductInformationPGN:
      if (device) HandleProductInformation(msg, *device);
      break;
    case kConfigurationInformationPGN:
      if (device) HandleConfigurationInformation(msg, *device);
      break;
    default:
      // Only a device recorded before this message starts a request pass.
      if (known && HasPendingRequests) RequestMissing(source);
      break;
  }
  // Looked up again because HandleAddressClaim may have replaced the record the earlier pointer
  // named.
  if ((device = FindBySource(source)) != nullptr) device->LastMessageTime = millis();
}

// 60928: the 8-byte NAME.
void tN2kDeviceList::HandleAddressClaim(const tN2kMsg& msg) {
  uint64_t name = 0;
  if (!ParseN2kPGN60928(msg, name)) return;
  const uint8_t source = msg.Source;
  tInternalDevice* device = FindBySource(source);
  // A repeated claim with the same NAME changes nothing.
  if (device && device->DevI == name) return;

  const int known_at = FindSourceByName(name, source);
  // This is the record the stranger path created with NAME 0, and no other slot holds this NAME.
  if (device && device->DevI == 0 && known_at < 0) {
    // What was learnt before the NAME arrived still belongs to this device.
    device->DevI = name;
    ListUpdated = true;
    return;
  }
  // Whoever was recorded here is replaced by the claimant's own record, or
  // by a fresh one.
  if (known_at >= 0) {
    // For example, the device known at 20 claims 35: its record moves to 35, slot 20 empties and
    // whatever stood at 35 is destroyed.
    MoveDevice(known_at, source);
  } else {
    Store(std::make_unique<tInternalDevice>(source, name));
    // A new device starts with nothing known, so requests are due.
    HasPendingRequests = true;
  }
}

void tN2kDeviceList::HandleProductInformation(const tN2kMsg& msg, tInternalDevice& device) {
  ::tProductInformation info;
  // The 33-byte buffers cut each text to 32 characters.
  ParseN2kPGN126996(msg, info.N2kVersion, info.ProductCode, sizeof info.N2kModelID, info.N2kModelID,
                    sizeof info.N2kSwCode, info.N2kSwCode, sizeof info.N2kModelVersion, info.N2kModelVersion,
                    sizeof info.N2kModelSerialCode, info.N2kModelSerialCode, info.CertificationLevel,
                    info.LoadEquivalency);
  // Values given as not available are replaced with defaults, so the record always holds concrete
  // numbers.
  if (info.N2kVersion == N2kUInt16NA) info.N2kVersion = kDefaultN2kVersion;
  if (info.CertificationLevel == N2kUInt8NA) info.CertificationLevel = 0;
  if (info.LoadEquivalency == N2kUInt8NA) info.LoadEquivalency = 1;
  if (!SameProduct(info, device.ProdI)) {
    device.ProdI = info;
    ListUpdated = true;
  }
  // Set on every reply, even an unchanged one, so requests for it stop.
  device.ProdILoaded = true;
}

// 126998: three variable texts. Measured first, so the one buffer can be
// sized for them; a message whose texts do not parse is ignored whole.
void tN2kDeviceList::HandleConfigurationInformation(const tN2kMsg& msg, tInternalDevice& device) {
  size_t desc1 = 0;
  size_t desc2 = 0;
  size_t manufacturer = 0;
  if (!ParseN2kPGN126998(msg, desc1, nullptr, desc2, nullptr, manufacturer, nullptr)) return;
  // Text lengths 10, 0 and 5 give sizes 11, 0 and 6, and a buffer of 17.
  const auto field = [](size_t length) { return length > 0 ? length + 1 : 0; };
  device.ManISize = field(manufacturer);
  device.InstDesc1Size = field(desc1);
  device.InstDesc2Size = field(desc2);
  const size_t needed = device.ManISize + device.InstDesc1Size + device.InstDesc2Size;
  // The buffer only grows. When it is reused, the three pointers are set again below, because the
  // layout may have changed.
  if (needed > device.ConfISize) {
    device.ConfI = std::make_unique<char[]>(needed);
    device.ConfISize = needed;
  }
  char* at = device.ConfI.get();
  const auto place = [&at](size_t size) -> char* {
    if (size == 0) return nullptr;
    char* text = at;
    at += size;
    return text;
  };
  char* man = place(device.ManISize);
  char* id1 = place(device.InstDesc1Size);
  char* id2 = place(device.InstDesc2Size);
  size_t id1_size = device.InstDesc1Size;
  size_t id2_size = device.InstDesc2Size;
  size_t man_size = device.ManISize;
  ParseN2kPGN126998(msg, id1_size, id1, id2_size, id2, man_size, man);
  device.ManufacturerInformation = man;
  device.InstallationDescription1 = id1;
  device.InstallationDescription2 = id2;
  device.ConfILoaded = true;
  ListUpdated = true;
}

// 126464: 0 transmit / 1 receive, then 3-byte PGNs; a partial PGN at the end
// is dropped. Counted first, so a list is only reallocated when it grows.
void tN2kDeviceList::HandlePGNList(const tN2kMsg& msg, tInternalDevice& device) {
  tN2kPGNListType type;
  size_t count = 0;
  if (!ParseN2kPGN126464(msg, type, count, nullptr, 0)) return;
  if (type != N2kpgnl_transmit && type != N2kpgnl_receive) return;
  const bool transmit = type == N2kpgnl_transmit;
  std::unique_ptr<uint32_t[]>& list = transmit ? device.TransmitPGNs : device.ReceivePGNs;
  size_t& size = transmit ? device.TransmitPGNsSize : device.ReceivePGNsSize;
  // One extra entry holds the 0 terminator: 7 PGNs need 8 entries.
  if (count + 1 > size) {
    list = std::make_unique<uint32_t[]>(count + 1);
    size = count + 1;
  }
  ParseN2kPGN126464(msg, type, count, list.get(), size - 1);
  list[count] = 0;
  ListUpdated = true;
}

// One pass asks at most one device for one kind of information, so a busy
// list never floods the bus.
void tN2kDeviceList::RequestMissing(uint8_t source) {
  // Cleared first; each branch that still has a device waiting sets it again.
  HasPendingRequests = false;
  const uint64_t now = millis();
  tInternalDevice* device = FindBySource(source);
  // Only this sender's NAME is retried, and only until kMaxNameRequests retries have been made.
  if (device && device->DevI == 0 && device->nNameRequested < kMaxNameRequests) {
    if (now - device->NameRequested >= N2kDL_TimeBetweenNameRequest && SendIsoRequest(source, kAddressClaimPGN)) {
      ++device->nNameRequested;
      device->NameRequested = now;
    }
    HasPendingRequests = true;
  }

  for (const tInfoRequest& kind : kInfoRequests) {
    bool waiting = false;
    for (auto& entry : Sources) {
      // Skips empty slots, devices that already have this kind, and devices whose counter has
      // reached the cap.
      if (!entry || !kind.missing(*entry) || (*entry).*kind.count >= times_to_request_product_information) continue;
      waiting = true;
      tRecord& d = *entry;
      // Both the interval since the last request and the delay since creation must have passed.
      if (now - d.*kind.last_ms > kind.interval_ms && now - d.CreateTime > N2kDL_TimeForFirstRequest) {
        // A request the node could not send did not ask anybody: not counted.
        if (SendIsoRequest(d.Source, kind.pgn)) ++(d.*kind.count);
        // Stamped even when the send failed, so the next try waits a full interval.
        d.*kind.last_ms = now;
        // One device per kind per pass.
        break;
      }
    }
    // A later kind is not asked for while any device still waits for this one.
    if (waiting) {
      HasPendingRequests = true;
      return;
    }
  }
}

tN2kDeviceList::tInternalDevice* tN2kDeviceList::LocalFindDeviceBySource(uint8_t source) const {
  const std::lock_guard lock(DeviceListSem);
  return FindBySource(source);
}

tN2kDeviceList::tInternalDevice* tN2kDeviceList::LocalFindDeviceByIDs(uint16_t ManufacturerCode,
                                                                       uint32_t UniqueNumber) const {
  const bool any_manufacturer = ManufacturerCode == 0xFFFF;
  const bool any_unique = UniqueNumber == 0xFFFFFFFF;
  // Two wildcards would match the first device found, so this gives nothing instead.
  if (any_manufacturer && any_unique) return nullptr;
  const std::lock_guard lock(DeviceListSem);
  for (const auto& entry : Sources) {
    // Records still without a NAME have no manufacturer code or unique number to compare.
    if (!entry || entry->DevI == 0) continue;
    if ((any_manufacturer || entry->GetManufacturerCode() == ManufacturerCode) &&
        (any_unique || entry->GetUniqueNumber() == UniqueNumber)) {
      return entry.get();
    }
  }
  return nullptr;
}

void tN2kDeviceList::ClearDeviceList() {
  const std::lock_guard lock(DeviceListSem);
  // MaxDevices keeps its value.
  for (auto& entry : Sources) entry.reset();
  ListUpdated = true;
}

void tN2kDeviceList::ForEachDevice(const std::function<void(const tInternalDevice&)>& fn) const {
  const std::lock_guard lock(DeviceListSem);
  for (const auto& entry : Sources) {
    if (entry) fn(*entry);
  }
}

int tN2kDeviceList::GetMaxDevices() const {
  const std::lock_guard lock(DeviceListSem);
  return MaxDevices;
}
