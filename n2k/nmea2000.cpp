/*
 * Implements an NMEA 2000 node on a CAN bus. Outgoing messages become single frames, fast-packet
 * frame series or ISO transport sessions (broadcast or CTS-paced), and go through a ring that
 * holds frames the driver refuses; incoming frames are reassembled in a fixed set of receive
 * slots. ParseMessages drives it all: it flushes queued frames, paces transport sessions and sends
 * rescheduled information, then feeds up to MaxFramesPerParse received frames through
 * SetN2kCANBufMsg. Each completed message goes to system handling, forwarding and the PGN-sorted
 * handler list before its slot is freed. Each device claims its address some time after Open and
 * defends it by NAME comparison; while a claim runs, only address claims may be sent.
 */
#include "n2k/nmea2000.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <utility>

#include "core/clock.h"
#include "n2k/can_id.h"
#include "n2k/fast_packet.h"
#include "n2k/group_function.h"
#include "n2k/pgn_system.h"

namespace {

// Truncates millis() to 32 bits, so every time test here uses unsigned differences: in Due, with
// now 0x10 and when 0xFFFFFFF0 the difference is 0x20, positive, so the time counts as come across
// the wrap.
uint32_t Now() { return static_cast<uint32_t>(millis()); }
// Wrap-safe "the time has come".
bool Due(uint32_t when) { return static_cast<int32_t>(Now() - when) >= 0; }

using n2k::FastPacketFirstBytes;
using n2k::FastPacketFrames;
using n2k::FastPacketNextBytes;

constexpr uint8_t TPPriority = 6;
// Each transport data frame carries one sequence byte and this many payload bytes.
constexpr int TPBytesPerPacket = 7;

// Ceiling division: a 20-byte message needs (20 + 6) / 7 = 3 packets.
constexpr int TPPackets(int size) { return (size + TPBytesPerPacket - 1) / TPBytesPerPacket; }

// The PGN goes in as three little-endian bytes, the layout used at offset 5 of transport control
// frames.
void PutPGN(uint8_t* at, uint32_t pgn) {
  at[0] = static_cast<uint8_t>(pgn);
  at[1] = static_cast<uint8_t>(pgn >> 8);
  at[2] = static_cast<uint8_t>(pgn >> 16);
}

uint32_t GetPGN(const uint8_t* at) { return at[0] | (at[1] << 8) | (static_cast<uint32_t>(at[2]) << 16); }

// Copies payload bytes into the slot, never past the message buffer.
void Append(tNMEA2000::tN2kCANMsg& slot, const uint8_t* from, int count) {
  // CopiedLen only grows up to MaxDataLen, so surplus frame bytes are dropped while completion is
  // still judged by CopiedLen against DataLen.
  for (int i = 0; i < count && slot.CopiedLen < tN2kMsg::MaxDataLen; ++i) slot.N2kMsg.Data[slot.CopiedLen++] = from[i];
}

// Takes a slot for a new message; the payload follows.
void StartSlot(tNMEA2000::tN2kCANMsg& slot, uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination,
               const n2k::tPGNClass& cls, bool tp) {
  // Free comes first so flags, counters and reassembly state of whatever message the slot held are
  // reset before Init.
  slot.Free();
  slot.N2kMsg.Init(priority, pgn, source, destination);
  slot.N2kMsg.TPMessage = tp;
  slot.FreeMsg = false;
  // These classification flags later decide forwarding and system handling in ParseMessages.
  slot.KnownMessage = cls.known;
  slot.SystemMessage = cls.system;
}

}  // namespace

// Decoded CAN id of one received frame, handed to the transport and other-frame handlers; iDev is
// set only for PDU1 frames whose destination is one of our device addresses.
struct tNMEA2000::tFrameHeader {
  uint8_t priority;
  uint32_t pgn;
  uint8_t source;
  uint8_t destination;
  int iDev;  // own device the frame is addressed to, -1 when none
};

// ---------------------------------------------------------------- handlers

tMsgHandler::tMsgHandler(uint32_t pgn, tNMEA2000* node) : PGN(pgn) {
  // A null node leaves the handler detached until AttachMsgHandler is called.
  if (node) node->AttachMsgHandler(this);
}

tMsgHandler::~tMsgHandler() {
  // Unlinks so the list never points at a destroyed handler; when the node dies first, its
  // destructor has already cleared this pointer.
  if (pNMEA2000) pNMEA2000->DetachMsgHandler(this);
}

// Returns the slot to the pool with all reassembly state reset; LastFrame 0 makes the next
// transport session expect data packet 1.
void tNMEA2000::tN2kCANMsg::Free() {
  FreeMsg = true;
  Ready = false;
  SystemMessage = false;
  KnownMessage = false;
  TPRequireCTS = 0;
  TPMaxPackets = 0;
  LastFrame = 0;
  CopiedLen = 0;
  N2kMsg.Clear();
  N2kMsg.Source = 0;
}

tNMEA2000::tNMEA2000() {
  for (auto& slot : N2kCANMsgBuf) slot.Free();
  for (auto& dev : Devices) dev.PendingTPMsg.Clear();
}

tNMEA2000::~tNMEA2000() {
  // Only the back-pointers are cleared, so handler destructors that run later do not call into
  // this node.
  for (tMsgHandler* h = MsgHandlers; h != nullptr; h = h->pNext) h->pNMEA2000 = nullptr;
}

void tNMEA2000::Unlink(tMsgHandler* handler) {
  // Walking the links rather than the nodes makes removing the head and removing a later entry the
  // same assignment.
  for (tMsgHandler** link = &MsgHandlers; *link != nullptr; link = &(*link)->pNext) {
    if (*link == handler) {
      *link = handler->pNext;
      handler->pNext = nullptr;
      return;
    }
  }
}

void tNMEA2000::AttachMsgHandler(tMsgHandler* handler) {
  if (handler == nullptr) return;
  // A handler belongs to at most one node, so it is first taken off any other node's list.
  if (handler->pNMEA2000 != nullptr && handler->pNMEA2000 != this) handler->pNMEA2000->DetachMsgHandler(handler);
  // Unlinking from this list first makes re-attaching move the handler instead of inserting it
  // twice.
  Unlink(handler);
  handler->pNMEA2000 = this;
  // Behind handlers of the same PGN, so they run in attach order.
  tMsgHandler** link = &MsgHandlers;
  while (*link != nullptr && (*link)->PGN <= handler->PGN) link = &(*link)->pNext;
  // The list stays in ascending PGN order with catch-all PGN 0 at the front: attaching a 129025
  // handler to [0, 127250, 129025, 130306] places it after the existing 129025.
  handler->pNext = *link;
  *link = handler;
}

void tNMEA2000::DetachMsgHandler(tMsgHandler* handler) {
  if (handler == nullptr) return;
  Unlink(handler);
  // The back-pointer is cleared only if it points here, so detaching from the wrong node leaves
  // another node's link alone.
  if (handler->pNMEA2000 == this) handler->pNMEA2000 = nullptr;
}

void tNMEA2000::ZEL_DetachMsgHandler(tMsgHandler* handler) {
  // Only unlinks; unlike DetachMsgHandler, the handler's node pointer stays set.
  if (handler != nullptr) Unlink(handler);
}

void tNMEA2000::RunMessageHandlers(const tN2kMsg& msg) {
  // The single callback sees every message before any list handler.
  if (MsgHandler) MsgHandler(msg);
  // A handler may detach itself while it runs.
  for (tMsgHandler *h = MsgHandlers, *next = nullptr; h != nullptr; h = next) {
    // next is read before the call because a handler that detaches itself has its pNext cleared,
    // which would otherwise end the walk.
    next = h->pNext;
    // PGN 0 handlers sit at the head and get every message; as the list is sorted, the walk stops
    // at the first handler whose PGN is above the message's.
    if (h->PGN == 0 || h->PGN == msg.PGN) {
      h->HandleMsg(msg);
    } else if (h->PGN > msg.PGN) {
      break;
    }
  }
}

void tNMEA2000::ForwardMessage(const tN2kMsg& msg) {
  // Forwarding needs both a stream and the enable bit; ForwardType picks text or the binary
  // format.
  if (ForwardStream == nullptr || (ForwardMode & FwdModeBit_EnableForward) == 0) return;
  if (ForwardType == fwdt_Text) {
    msg.Print(ForwardStream);
  } else {
    msg.SendInActisenseFormat(ForwardStream);
  }
}

// Failures are reported only on a text forward stream; the zero-based frame position appears only
// for multi-frame sends, as in "frame:3/5".
void tNMEA2000::ReportSendFailure(uint32_t pgn, int frame, int frames) {
  if (ForwardStream == nullptr || ForwardType != fwdt_Text) return;
  ForwardStream->print("PGN ");
  ForwardStream->print(static_cast<unsigned long>(pgn));
  ForwardStream->print(" send failed");
  if (frames > 1) {
    ForwardStream->print(", frame:");
    ForwardStream->print(frame);
    ForwardStream->print("/");
    ForwardStream->print(frames);
  }
  ForwardStream->println();
}

bool tNMEA2000::CheckKnownMessage(uint32_t pgn, bool& SystemMessage, bool& FastPacket) const {
  const n2k::tPGNClass cls = pgn_lists_.Classify(pgn);
  SystemMessage = cls.system;
  FastPacket = cls.fast_packet;
  return cls.known;
}

// ---------------------------------------------------------------- set-up

namespace {
// The address just below source, with 0 wrapping to N2kMaxClaimableAddress; an address hunt stops
// on reaching it, so it makes exactly one lap from its start.
uint8_t EndSourceBelow(uint8_t source) {
  return source == 0 ? N2kMaxClaimableAddress : static_cast<uint8_t>(source - 1);
}
}  // namespace

void tNMEA2000::SetMode(tN2kMode mode, uint8_t source) {
  N2kMode = mode;
  for (int i = 0; i < N2kMaxDevices; ++i) {
    // Devices get consecutive addresses: source 30 with three devices gives 30, 31 and 32; the
    // uint8_t sum wraps past 255.
    Devices[i].N2kSource = static_cast<uint8_t>(source + i);
    Devices[i].AddressClaimEndSource = EndSourceBelow(Devices[i].N2kSource);
  }
}

bool tNMEA2000::SetDeviceCount(int count) {
  // The count stays within 1..N2kMaxDevices and cannot change once the port is open.
  if (opened_ || count < 1 || count > N2kMaxDevices) return false;
  DeviceCount = count;
  return true;
}

uint8_t tNMEA2000::GetN2kSource(int iDev) const {
  // 254 is returned for an index outside the active devices.
  return iDev >= 0 && iDev < DeviceCount ? Devices[iDev].N2kSource : 254;
}

void tNMEA2000::SetN2kSource(uint8_t source, int iDev) {
  if (iDev < 0 || iDev >= DeviceCount) return;
  Devices[iDev].N2kSource = source;
  // Moving the hunt's end along makes a later hunt lap once from the new address.
  Devices[iDev].AddressClaimEndSource = EndSourceBelow(source);
}

void tNMEA2000::SetTransmitMessages(const uint32_t* list, int iDev) {
  // Bounded by N2kMaxDevices rather than DeviceCount, so lists can be set before SetDeviceCount;
  // only the pointer is kept, so the list must outlive its use and end with 0.
  if (iDev < 0 || iDev >= N2kMaxDevices) return;
  Devices[iDev].TransmitMessages = list;
}

int tNMEA2000::FindSourceDeviceIndex(uint8_t source) const {
  for (int i = 0; i < DeviceCount; ++i) {
    // The first device with the address wins; -1 means the address is none of ours.
    if (Devices[i].N2kSource == source) return i;
  }
  return -1;
}

void tNMEA2000::SetN2kCANSendFrameBufSize(uint16_t frames) {
  // Ignored once the ring exists; the ring keeps one entry empty to tell full from empty, so N
  // entries hold N-1 frames, hence at least two.
  if (!CANSendFrameBuf) MaxCANSendFrames = std::max<uint16_t>(frames, 2);
}

void tNMEA2000::SetN2kCANReceiveFrameBufSize(uint16_t) {}

void tNMEA2000::InitCANFrameBuffers() {
  // Allocated once; a retry after a failed CANOpen keeps the existing ring and its contents.
  if (!CANSendFrameBuf) {
    CANSendFrameBuf = std::make_unique<tCANSendFrame[]>(MaxCANSendFrames);
    CANSendFrameBufferWrite = CANSendFrameBufferRead = 0;
  }
  MaxN2kCANMsgs = N2kReceiveSlots;
}

bool tNMEA2000::Open() {
  if (opened_) {
    // SendMsg and ParseMessages call Open again; on an open port each call only checks whether the
    // delayed address claims are due, which is how they start N2kOpenClaimDelay after opening.
    StartPendingClaims();
    return true;
  }
  InitCANFrameBuffers();
  RegisterDefaultGroupFunctionHandlers();
  // On a CANOpen failure opened_ stays false and the next call retries; buffer set-up and handler
  // registration are not repeated thanks to their own guards.
  DeviceReady = CANOpen();
  if (!DeviceReady) return false;
  opened_ = true;
  port_opened_at_ = Now();
  // In node mode the claims wait for StartPendingClaims; until then every device counts as
  // claiming and ordinary sends are refused.
  claims_waiting_ = IsNodeMode();
  for (int i = 0; i < DeviceCount; ++i) {
    tInternalDevice& dev = Devices[i];
    // Heartbeats configured before Open but never scheduled get their first, aligned due time now.
    if (dev.HeartbeatInterval != 0 && dev.NextHeartbeatSentTime == 0)
      SetHeartbeatInterval(dev.HeartbeatInterval, false, i);
  }
  return true;
}

void tNMEA2000::RegisterDefaultGroupFunctionHandlers() {
  if (default_handlers_registered_) return;
  default_handlers_registered_ = true;
  // Ahead of anything added before Open, so the defaults are found first.
  tN2kGroupFunctionHandler* earlier = pGroupFunctionHandlers;
  // The list is emptied so the defaults go in first; HandleGroupFunction takes the first match, so
  // a default wins over an earlier handler for the same PGN.
  pGroupFunctionHandlers = nullptr;
  AddDefaultGroupFunctionHandlers();
  RegisterSystemGroupFunctionHandlers();
  while (earlier != nullptr) {
    tN2kGroupFunctionHandler* next = earlier->pNext;
    earlier->pNext = nullptr;
    AddGroupFunctionHandler(earlier);
    earlier = next;
  }
}

void tNMEA2000::AdoptGroupFunctionHandler(std::unique_ptr<tN2kGroupFunctionHandler> handler) {
  AddGroupFunctionHandler(handler.get());
  // The list holds only a raw pointer; keeping the unique_ptr here keeps the handler alive as long
  // as the node.
  owned_handlers_.push_back(std::move(handler));
}

void tNMEA2000::StartPendingClaims() {
  // Waits until N2kOpenClaimDelay has passed since Open; the flag is cleared before the loop so
  // any re-entry through Open while claims go out returns at once.
  if (!claims_waiting_ || Now() - port_opened_at_ < N2kOpenClaimDelay) return;
  claims_waiting_ = false;
  for (int i = 0; i < DeviceCount; ++i) {
    tInternalDevice& dev = Devices[i];
    // 254 means no address yet: such a device starts at 14 and hunts one lap, ending at 13.
    if (dev.N2kSource == 254) {
      dev.N2kSource = 14;
      dev.AddressClaimEndSource = 13;
    }
    // An earlier device keeps its address; this one hunts for a free one.
    for (int guard = 0; guard < 253; ++guard) {
      int user = -1;
      // Finds an earlier device already on this address; later devices are left to their own turn,
      // which comes after this one.
      for (int j = 0; j < i; ++j) user = Devices[j].N2kSource == dev.N2kSource ? j : user;
      if (user < 0 || dev.N2kSource == 254) break;
      // Steps up, wrapping past N2kMaxClaimableAddress to 0, and gives 254 after a full lap:
      // devices 0 and 1 both at 20 leave device 1 at 21 if no earlier device holds it; the guard
      // bounds the loop.
      const uint8_t next = dev.N2kSource >= N2kMaxClaimableAddress ? 0 : static_cast<uint8_t>(dev.N2kSource + 1);
      dev.N2kSource = next == dev.AddressClaimEndSource ? 254 : next;
    }
    StartAddressClaim(i);
  }
}

void tNMEA2000::StartAddressClaim(int iDev) {
  // The claim counts as running for N2kAddressClaimTimeout from now, and ordinary sends are
  // refused meanwhile.
  Devices[iDev].AddressClaimActive = true;
  Devices[iDev].AddressClaimStarted = Now();
  SendIsoAddressClaim(0xFF, iDev);
}

void tNMEA2000::EndAddressClaim(int iDev) {
  tInternalDevice& dev = Devices[iDev];
  dev.AddressClaimActive = false;
  dev.AddressClaimStarted = 0;
  // A later hunt would lap once from the address just won.
  dev.AddressClaimEndSource = EndSourceBelow(dev.N2kSource);
}

bool tNMEA2000::IsAddressClaimInProgress(int iDev) {
  if (!ValidDevice(iDev)) return false;
  // Before the delayed claims start, every device counts as claiming.
  if (claims_waiting_) return true;
  tInternalDevice& dev = Devices[iDev];
  if (!dev.AddressClaimActive) return false;
  // Unsigned subtraction keeps the timeout right across a millis wrap.
  if (Now() - dev.AddressClaimStarted < N2kAddressClaimTimeout) return true;
  // Once the timeout is over the claim ends here and the call reports false; the device keeps its
  // address.
  EndAddressClaim(iDev);
  return dev.AddressClaimActive;
}

// ---------------------------------------------------------------- send ring

int tNMEA2000::QueuedFrameCount() const {
  if (!CANSendFrameBuf) return 0;
  // Read points at the last frame sent and Write at the last queued: with 4 entries, Write 1 and
  // Read 3 give (1 + 4 - 3) % 4 = 2 queued frames.
  return (CANSendFrameBufferWrite + MaxCANSendFrames - CANSendFrameBufferRead) % MaxCANSendFrames;
}

bool tNMEA2000::SendQueuedFrames() {
  if (!CANSendFrameBuf) return true;
  while (CANSendFrameBufferRead != CANSendFrameBufferWrite) {
    const uint16_t next = (CANSendFrameBufferRead + 1) % MaxCANSendFrames;
    const tCANSendFrame& f = CANSendFrameBuf[next];
    // Frames leave in queue order; the first one the driver refuses stops the flush and stays
    // queued, so a later call retries it before anything newer.
    if (!CANSendFrame(f.id, f.len, f.buf, f.wait_sent)) return false;
    CANSendFrameBufferRead = next;
  }
  return true;
}

bool tNMEA2000::QueueFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool wait_sent) {
  if (!CANSendFrameBuf) return false;
  const uint16_t next = (CANSendFrameBufferWrite + 1) % MaxCANSendFrames;
  // next equal to Read means full, and the frame is refused.
  if (next == CANSendFrameBufferRead) return false;
  tCANSendFrame& f = CANSendFrameBuf[next];
  f.id = id;
  f.len = std::min<uint8_t>(len, 8);
  std::memcpy(f.buf, buf, f.len);
  // Short frames are padded with 0xFF up to 8 bytes in the ring copy.
  std::memset(f.buf + f.len, 0xFF, 8 - f.len);
  f.wait_sent = wait_sent;
  CANSendFrameBufferWrite = next;
  return true;
}

bool tNMEA2000::SendFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool wait_sent) {
  len = std::min<uint8_t>(len, 8);
  // A new frame goes straight out only when the queue has drained and the driver takes it;
  // otherwise it queues behind, keeping frame order, and false means the ring is full too.
  if (SendQueuedFrames() && CANSendFrame(id, len, buf, wait_sent)) return true;
  return QueueFrame(id, len, buf, wait_sent);
}

// ---------------------------------------------------------------- send

uint8_t tNMEA2000::GetSequenceCounter(uint32_t pgn, int iDev) {
  // Each entry packs the PGN in the low 24 bits and a 3-bit counter above, and the table stays
  // sorted by PGN for lower_bound.
  std::vector<uint32_t>& table = Devices[iDev].PGNSequenceCounters;
  const auto at = std::lower_bound(table.begin(), table.end(), pgn,
                                   [](uint32_t entry, uint32_t key) { return (entry & 0xFFFFFF) < key; });
  // The first send of a PGN inserts it with counter 0 and uses 0.
  if (at == table.end() || (*at & 0xFFFFFF) != pgn) {
    table.insert(at, pgn);
    return 0;
  }
  // Later sends count modulo 8: a stored 7 gives 0.
  const uint32_t counter = ((*at >> 24) + 1) & 7;
  *at = pgn | counter << 24;
  return static_cast<uint8_t>(counter);
}

bool tNMEA2000::SendMsg(const tN2kMsg& msg, int DeviceIndex) {
  // An index of DeviceCount or more is refused; a negative one sends with msg.Source under device
  // 0's claim and transport state.
  if (!Open() || DeviceIndex >= DeviceCount) return false;
  if (msg.DataLen < 0 || msg.DataLen > tN2kMsg::MaxDataLen) return false;
  const int iDev = DeviceIndex < 0 ? 0 : DeviceIndex;
  const uint8_t source = DeviceIndex < 0 ? msg.Source : Devices[iDev].N2kSource;
  // PGNs with a nonzero low byte have no destination field in the CAN id, so they always go to
  // everybody.
  const uint8_t destination = (msg.PGN & 0xFF) != 0 ? 0xFF : msg.Destination;
  // Only an address claim may leave from a source above N2kMaxClaimableAddress, so a device that
  // found no address can still claim from 254.
  if (source > N2kMaxClaimableAddress && msg.PGN != 60928) return false;
  const uint32_t id = n2k::EncodeCANId(msg.Priority & 7, msg.PGN, source, destination);
  if (id == 0 || msg.PGN == 0 || N2kMode == N2km_ListenOnly) return false;
  // Address claims pass during a claim; everything else waits until it has ended or timed out.
  if (msg.PGN != 60928 && IsAddressClaimInProgress(iDev)) return false;

  bool sent;
  // Up to 8 bytes go in one frame unless the PGN is fast-packet; priority bit 0x80 forces a single
  // frame even then.
  if (msg.DataLen <= 8 && (!IsFastPacketPGN(msg.PGN) || (msg.Priority & 0x80) != 0)) {
    sent = SendFrame(id, static_cast<uint8_t>(msg.DataLen), msg.Data, false);
    if (!sent) ReportSendFailure(msg.PGN, 0, 1);
  } else if (msg.TPMessage) {
    tN2kMsg out = msg;
    // The session builds its own CAN ids, so it needs the resolved source and destination in the
    // message.
    out.Source = source;
    out.Destination = destination;
    sent = StartSendTPMessage(out, iDev);
    if (!sent) ReportSendFailure(msg.PGN, 0, 1);
  } else {
    sent = SendFastPacket(msg, id, iDev);
  }
  // Own messages are forwarded only once sent, which for transport means started or queued.
  if (sent && (ForwardMode & FwdModeBit_OwnMessages) != 0) ForwardMessage(msg);
  return sent;
}

bool tNMEA2000::SendFastPacket(const tN2kMsg& msg, uint32_t id, int iDev) {
  const int len = msg.DataLen;
  const int frames = FastPacketFrames(len);
  // The counter fills the top three bits of every frame's first byte and the frame index the low
  // five, so a receiver can tell a new series from a continuation.
  const uint8_t sequence = static_cast<uint8_t>(GetSequenceCounter(msg.PGN, iDev) << 5);
  uint8_t frame[8];
  int offset = 0;
  for (int n = 0; n < frames; ++n) {
    frame[0] = static_cast<uint8_t>(sequence | n);
    int at = 1;
    // Only the first frame carries the total length, so it holds FastPacketFirstBytes of payload
    // and the others FastPacketNextBytes; bytes past the end are 0xFF.
    if (n == 0) frame[at++] = static_cast<uint8_t>(len);
    const int count = n == 0 ? FastPacketFirstBytes : FastPacketNextBytes;
    for (int i = 0; i < count; ++i, ++offset) frame[at++] = offset < len ? msg.Data[offset] : 0xFF;
    // Stops at the first frame that neither goes out nor fits in the ring, reporting its
    // zero-based position.
    if (!SendFrame(id, 8, frame, true)) {
      ReportSendFailure(msg.PGN, n, frames);
      return false;
    }
  }
  return true;
}

bool tNMEA2000::SendTPCM(int iDev, uint8_t destination, const uint8_t* payload) {
  // Connection control frames need an address of our own, so they go out only in node mode.
  if (!IsNodeMode()) return false;
  const uint32_t id = n2k::EncodeCANId(TPPriority, TP_CM, Devices[iDev].N2kSource, destination);
  return SendFrame(id, 8, payload, true);
}

bool tNMEA2000::SendTPCTS(int iDev, uint8_t destination, uint32_t pgn, uint8_t packets, uint8_t next) {
  // Byte 0 is the control code, byte 1 the packets granted and byte 2 the next sequence number
  // expected; the PGN fills bytes 5-7.
  uint8_t payload[8] = {TP_CM_CTS, packets, next, 0xFF, 0xFF};
  PutPGN(payload + 5, pgn);
  return SendTPCM(iDev, destination, payload);
}

bool tNMEA2000::SendTPAbort(int iDev, uint8_t destination, uint32_t pgn, uint8_t reason) {
  uint8_t payload[8] = {TP_CM_Abort, reason, 0xFF, 0xFF, 0xFF};
  PutPGN(payload + 5, pgn);
  return SendTPCM(iDev, destination, payload);
}

bool tNMEA2000::StartSendTPMessage(const tN2kMsg& msg, int iDev) {
  const tInternalDevice& dev = Devices[iDev];
  // An addressed session needs CTS and ACK frames addressed back to us, so only node mode may
  // start one; broadcast sessions work in any mode.
  if (msg.Destination != 0xFF && !IsNodeMode()) return false;
  // Sessions run one at a time per device; a message arriving meanwhile is queued and still
  // reported as sent.
  if (dev.PendingTPMsg.PGN == 0 && dev.TPQueueCount == 0) return BeginTPSession(msg, iDev);
  QueueTPMessage(msg, iDev);
  return true;
}

void tNMEA2000::QueueTPMessage(const tN2kMsg& msg, int iDev) {
  tInternalDevice& dev = Devices[iDev];
  // A full queue drops its oldest message, with a report, to make room.
  if (dev.TPQueueCount == TP_SendQueueLength) {
    TPMessageNotSent(dev.TPQueue[dev.TPQueueFirst], "transport queue full");
    dev.TPQueueFirst = static_cast<uint8_t>((dev.TPQueueFirst + 1) % TP_SendQueueLength);
    --dev.TPQueueCount;
  }
  // The queue is a ring: first 3 and count 2 with a queue length of 4 put the new message in entry
  // 1.
  dev.TPQueue[(dev.TPQueueFirst + dev.TPQueueCount) % TP_SendQueueLength] = msg;
  ++dev.TPQueueCount;
}

void tNMEA2000::TPMessageNotSent(const tN2kMsg& msg, const char* why) {
  uint32_t since;
  // A report is printed only when transport_not_sent_.Count allows it, together with the number it
  // hands back.
  if (transport_not_sent_.Count(since)) {
    std::cout << "N2K:  Transport message PGN " << msg.PGN << " to " << unsigned{msg.Destination} << " not sent ("
              << why << "); " << since << " since last told" << std::endl;
  }
}

bool tNMEA2000::BeginTPSession(const tN2kMsg& msg, int iDev) {
  tInternalDevice& dev = Devices[iDev];
  const bool broadcast = msg.Destination == 0xFF;
  dev.PendingTPMsg = msg;
  // NextDTSequence counts packets already sent; the sequence number on the wire is one more.
  dev.NextDTSequence = 0;
  // A connection waits for its first CTS as long as for any later one.
  dev.NextDTSendTime = Now() + (broadcast ? TP_BAM_Interval : TP_Session_Timeout);
  // Announcement: control code, 16-bit size low byte first, packet count, 0xFF, then the PGN; 20
  // bytes gives 20, 0 and 3 packets.
  uint8_t payload[8] = {broadcast ? TP_CM_BAM : TP_CM_RTS, static_cast<uint8_t>(msg.DataLen),
                        static_cast<uint8_t>(msg.DataLen >> 8), static_cast<uint8_t>(TPPackets(msg.DataLen)), 0xFF};
  PutPGN(payload + 5, msg.PGN);
  const uint32_t id = n2k::EncodeCANId(TPPriority, TP_CM, msg.Source, msg.Destination);
  // If the announcement can be neither sent nor queued, the session is dropped at once.
  if (!SendFrame(id, 8, payload, true)) {
    DropPendingTP(iDev);
    return false;
  }
  return true;
}

void tNMEA2000::DropPendingTP(int iDev) {
  Devices[iDev].PendingTPMsg.Clear();
  Devices[iDev].NextDTSendTime = 0;
}

bool tNMEA2000::SendTPDT(int iDev) {
  tInternalDevice& dev = Devices[iDev];
  const tN2kMsg& msg = dev.PendingTPMsg;
  uint8_t frame[8];
  // Sequence numbers start at 1: the first packet carries 1 and payload bytes 0-6.
  frame[0] = static_cast<uint8_t>(dev.NextDTSequence + 1);
  // Packet n carries bytes 7n to 7n+6, padded with 0xFF after the end; in a 20-byte message the
  // third packet holds bytes 14-19 and one pad byte.
  const int offset = dev.NextDTSequence * TPBytesPerPacket;
  for (int i = 0; i < TPBytesPerPacket; ++i) frame[1 + i] = offset + i < msg.DataLen ? msg.Data[offset + i] : 0xFF;
  const uint32_t id = n2k::EncodeCANId(TPPriority, TP_DT, msg.Source, msg.Destination);
  // On failure NextDTSequence stays put, so the same packet is tried again later.
  if (!SendFrame(id, 8, frame, true)) return false;
  ++dev.NextDTSequence;
  return true;
}

void tNMEA2000::SendPendingTPMessages() {
  for (int i = 0; i < DeviceCount; ++i) {
    tInternalDevice& dev = Devices[i];
    if (dev.PendingTPMsg.PGN != 0 && Due(dev.NextDTSendTime)) {
      // An addressed session is only driven by CTS; silence ends it.
      if (dev.PendingTPMsg.Destination != 0xFF || !SendTPDT(i) ||
          dev.NextDTSequence * TPBytesPerPacket >= dev.PendingTPMsg.DataLen) {
        // A broadcast ends after its last packet or on a failed send; an addressed session that
        // reaches its deadline has gone TP_Session_Timeout without CTS or ACK and is dropped.
        DropPendingTP(i);
      } else {
        // Broadcast packets are spaced TP_BAM_Interval apart.
        dev.NextDTSendTime = Now() + TP_BAM_Interval;
      }
    }
    // A device that became free starts its next queued message in the same pass; if its
    // announcement cannot go out, the message is lost and reported.
    if (dev.PendingTPMsg.PGN == 0 && dev.TPQueueCount > 0) {
      const tN2kMsg& next = dev.TPQueue[dev.TPQueueFirst];
      dev.TPQueueFirst = static_cast<uint8_t>((dev.TPQueueFirst + 1) % TP_SendQueueLength);
      --dev.TPQueueCount;
      if (!BeginTPSession(next, i)) TPMessageNotSent(next, "send buffer full");
    }
  }
}

void tNMEA2000::HandleCTS(int iDev, uint8_t from, const uint8_t* buf) {
  tInternalDevice& dev = Devices[iDev];
  // Only the receiver of our session may pace it.
  if (dev.PendingTPMsg.PGN == 0 || dev.PendingTPMsg.Destination != from) return;
  const uint8_t packets = buf[1];
  const uint8_t next = buf[2];
  // A CTS naming another PGN ends our session.
  if (GetPGN(buf + 5) != dev.PendingTPMsg.PGN) {
    DropPendingTP(iDev);
    return;
  }
  // A CTS granting zero packets asks us to hold; the session stays alive for another
  // TP_Session_Timeout.
  if (packets == 0) {
    dev.NextDTSendTime = Now() + TP_Session_Timeout;
    return;
  }
  // The receiver must ask for exactly the next packet: after 4 sent only next = 5 is accepted, and
  // a repeat or a skip ends the session.
  if (next != dev.NextDTSequence + 1) {
    DropPendingTP(iDev);
    return;
  }
  // Sends the granted window but never past the last packet of the message.
  for (int k = 0; k < packets && dev.NextDTSequence * TPBytesPerPacket < dev.PendingTPMsg.DataLen; ++k) {
    if (!SendTPDT(iDev)) {
      DropPendingTP(iDev);
      return;
    }
  }
  // The deadline restarts; the session then ends on the receiver's ACK or on timing out.
  dev.NextDTSendTime = Now() + TP_Session_Timeout;
}

// ---------------------------------------------------------------- receive

bool tNMEA2000::FindFreeCANMsgIndex(uint32_t pgn, uint8_t source, uint8_t destination, bool tp, uint8_t& index) {
  int free_index = -1;
  int busy = 0;
  // First pass: remember the first free slot, count the busy ones and return at once on a slot
  // already assembling this same message.
  for (int i = 0; i < MaxN2kCANMsgs; ++i) {
    const tN2kCANMsg& slot = N2kCANMsgBuf[i];
    if (slot.FreeMsg) {
      if (free_index < 0) free_index = i;
      continue;
    }
    ++busy;
    // A restarted message takes its old slot, even behind a free one, so one
    // sender never holds two slots for the same message.
    if (slot.N2kMsg.PGN == pgn && slot.N2kMsg.Source == source && slot.N2kMsg.Destination == destination &&
        slot.N2kMsg.TPMessage == tp) {
      index = static_cast<uint8_t>(i);
      return true;
    }
  }
  if (free_index >= 0) {
    index = static_cast<uint8_t>(free_index);
    // The high-water mark counts the slot about to be taken: 3 busy slots and a free one record 4.
    slots_high_water_ = std::max(slots_high_water_, static_cast<uint8_t>(busy + 1));
    return true;
  }
  const uint32_t now = Now();
  int oldest = -1;
  uint32_t oldest_age = 0;
  for (int i = 0; i < MaxN2kCANMsgs; ++i) {
    // With no slot free, the oldest by MsgTime is picked, using unsigned age so a millis wrap does
    // not confuse it.
    const uint32_t age = now - N2kCANMsgBuf[i].N2kMsg.MsgTime;
    if (oldest < 0 || age > oldest_age) {
      oldest = i;
      oldest_age = age;
    }
  }
  // Nothing is evicted while even the oldest slot is at most Max_N2kMsgBuf_Time old; the frame is
  // then dropped and, when slots_full_.Count allows, reported.
  if (oldest < 0 || oldest_age <= Max_N2kMsgBuf_Time) {
    uint32_t since;
    if (slots_full_.Count(since)) {
      std::cout << "N2K:  Every receive slot in use: " << since << " transfer(s) dropped (PGN " << pgn << " from "
                << unsigned{source} << "), " << slots_full_.Total() << " in all" << std::endl;
    }
    return false;
  }
  // The stale partial message is thrown away to make room.
  N2kCANMsgBuf[oldest].Free();
  index = static_cast<uint8_t>(oldest);
  return true;
}

uint8_t tNMEA2000::SetN2kCANBufMsg(uint32_t canId, uint8_t len, const uint8_t* buf) {
  // MaxN2kCANMsgs doubles as the "no message ready" result for every caller; frames over 8 bytes
  // and a node without slots yield it at once.
  if (len > 8 || MaxN2kCANMsgs == 0) return MaxN2kCANMsgs;
  const n2k::tCANIdFields f = n2k::DecodeCANId(canId);
  tFrameHeader h{f.priority, f.pgn, f.source, f.destination, -1};
  // iDev is looked up only for PDU1 frames with a real destination, so broadcast and global frames
  // never count as addressed to us.
  if (n2k::IsPDU1(f.pgn) && f.destination <= 253) h.iDev = FindSourceDeviceIndex(f.destination);
  switch (f.pgn) {
    case TP_CM:
      HandleTPCM(h, len, buf);
      // Control frames never complete a message themselves.
      return MaxN2kCANMsgs;
    case TP_DT:
      return HandleTPDT(h, len, buf);
    default:
      return HandleOtherFrame(h, len, buf);
  }
}

void tNMEA2000::HandleTPCM(const tFrameHeader& h, uint8_t len, const uint8_t* buf) {
  // Control frames are always 8 bytes; shorter ones are ignored.
  if (len < 8) return;
  const uint8_t control = buf[0];
  const uint32_t pgn = GetPGN(buf + 5);
  const bool for_us = h.iDev >= 0;
  switch (control) {
    case TP_CM_RTS:
    case TP_CM_BAM: {
      const int size = buf[1] | (buf[2] << 8);
      const uint8_t packets = buf[3];
      const n2k::tPGNClass cls = pgn_lists_.Classify(pgn);
      // The report only logs; the refusal itself comes from acceptable below.
      if (size > TP_MaxReceiveSize) {
        uint32_t since;
        if (oversized_transport_.Count(since)) {
          std::cout << "N2K:  Transport message of " << size << " bytes (PGN " << pgn << " from " << unsigned{h.source}
                    << ") is larger than " << TP_MaxReceiveSize << " - ignored (" << since << " since last told)"
                    << std::endl;
        }
      }
      // A packet count that disagrees with the size is refused like an
      // oversized session: it could never end where the size says.
      const bool acceptable = size >= 1 && size <= TP_MaxReceiveSize && packets == TPPackets(size) &&
                              (cls.known || (ForwardMode & HandleModeBit_OnlyKnownMessages) == 0);
      uint8_t index;
      // A refused RTS addressed to one of our devices gets a busy abort so the sender does not
      // wait; refused broadcasts are ignored silently.
      if (!acceptable || !FindFreeCANMsgIndex(pgn, h.source, h.destination, true, index)) {
        if (control == TP_CM_RTS && for_us) SendTPAbort(h.iDev, h.source, pgn, TP_CM_AbortBusy);
        return;
      }
      tN2kCANMsg& slot = N2kCANMsgBuf[index];
      // The session keeps the priority it was announced with.
      StartSlot(slot, h.priority, pgn, h.source, h.destination, cls, true);
      // DataLen is the announced size; the message is complete once CopiedLen reaches it.
      slot.N2kMsg.DataLen = size;
      slot.TPMaxPackets = packets;
      // Each CTS grants one window of at most TP_MAX_FRAMES packets, never the
      // whole message, so the sender stays in step with the receiver's CTS.
      if (control == TP_CM_RTS && for_us) {
        slot.TPRequireCTS = std::clamp<uint8_t>(packets, 1, TP_MAX_FRAMES);
        // The first CTS asks for packets from sequence 1; a broadcast leaves TPRequireCTS at 0,
        // which HandleTPDT reads as no connection.
        SendTPCTS(h.iDev, h.source, pgn, slot.TPRequireCTS, 1);
      }
      return;
    }
    case TP_CM_CTS:
      // A CTS only matters for a session one of our devices is sending.
      if (for_us) HandleCTS(h.iDev, h.source, buf);
      return;
    case TP_CM_Abort:
      // An abort also ends any outgoing session of ours to the same peer through the fall-through;
      // an ACK alone ends the outgoing session the receiver confirmed complete.
      AbortReceivedSession(h, pgn);
      [[fallthrough]];
    case TP_CM_ACK:
      if (for_us && Devices[h.iDev].PendingTPMsg.PGN != 0 && Devices[h.iDev].PendingTPMsg.Destination == h.source) {
        DropPendingTP(h.iDev);
      }
      return;
    default:
      return;
  }
}

// Either end may abort a session: whatever arrived of it is never delivered.
void tNMEA2000::AbortReceivedSession(const tFrameHeader& h, uint32_t pgn) {
  for (int i = 0; i < MaxN2kCANMsgs; ++i) {
    tN2kCANMsg& s = N2kCANMsgBuf[i];
    // Completed slots are left alone; only sessions still assembling are cut.
    if (s.FreeMsg || s.Ready || !s.N2kMsg.TPMessage || s.N2kMsg.PGN != pgn) continue;
    // The abort may come from the session's sender (source and destination as stored) or from its
    // receiver (the two swapped).
    const bool from_sender = s.N2kMsg.Source == h.source && s.N2kMsg.Destination == h.destination;
    const bool from_receiver = s.N2kMsg.Source == h.destination && s.N2kMsg.Destination == h.source;
    if (from_sender || from_receiver) s.Free();
  }
}

uint8_t tNMEA2000::HandleTPDT(const tFrameHeader& h, uint8_t len, const uint8_t* buf) {
  if (len < 1) return MaxN2kCANMsgs;
  int index = -1;
  // Data frames carry no PGN, so the session is found by source and destination alone; one pair
  // can run only one session at a time.
  for (int i = 0; i < MaxN2kCANMsgs; ++i) {
    const tN2kCANMsg& s = N2kCANMsgBuf[i];
    if (!s.FreeMsg && !s.Ready && s.N2kMsg.TPMessage && s.N2kMsg.Source == h.source &&
        s.N2kMsg.Destination == h.destination) {
      index = i;
      break;
    }
  }
  if (index < 0) return MaxN2kCANMsgs;
  tN2kCANMsg& slot = N2kCANMsgBuf[index];
  // CTS pacing and the final ACK happen only for RTS sessions addressed to one of our devices.
  const bool connection = h.iDev >= 0 && slot.TPRequireCTS != 0;
  // The first packet must be 1 and each next one exactly one more, never past the announced count;
  // any gap, repeat or excess discards the session, and an addressed one gets an abort.
  if (buf[0] != slot.LastFrame + 1 || buf[0] > slot.TPMaxPackets) {
    if (connection) SendTPAbort(h.iDev, h.source, slot.N2kMsg.PGN, TP_CM_AbortTimeout);
    slot.Free();
    return MaxN2kCANMsgs;
  }
  Append(slot, buf + 1, len - 1);
  slot.LastFrame = buf[0];
  // MsgTime is refreshed on every packet so an active session never looks stale to the eviction in
  // FindFreeCANMsgIndex.
  slot.N2kMsg.MsgTime = Now();
  // CopiedLen can pass DataLen by the last packet's padding, which lies beyond DataLen.
  if (slot.CopiedLen >= slot.N2kMsg.DataLen) {
    slot.Ready = true;
    if (connection) {
      // The ACK repeats the size, the packets received and the PGN.
      uint8_t payload[8] = {TP_CM_ACK, static_cast<uint8_t>(slot.N2kMsg.DataLen),
                            static_cast<uint8_t>(slot.N2kMsg.DataLen >> 8), slot.LastFrame, 0xFF};
      PutPGN(payload + 5, slot.N2kMsg.PGN);
      SendTPCM(h.iDev, h.source, payload);
    }
    return static_cast<uint8_t>(index);
  }
  // At the end of each window a new CTS grants the next, cut to what is left: 10 packets with a
  // window of 4 give CTS(4, next 5) after packet 4 and CTS(2, next 9) after packet 8, and packet
  // 10 completes and is acknowledged.
  if (connection && slot.LastFrame % slot.TPRequireCTS == 0) {
    const uint8_t left = static_cast<uint8_t>(slot.TPMaxPackets - slot.LastFrame);
    SendTPCTS(h.iDev, h.source, slot.N2kMsg.PGN, std::min(slot.TPRequireCTS, left), slot.LastFrame + 1);
  }
  return MaxN2kCANMsgs;
}

uint8_t tNMEA2000::HandleOtherFrame(const tFrameHeader& h, uint8_t len, const uint8_t* buf) {
  const n2k::tPGNClass cls = pgn_lists_.Classify(h.pgn);
  // With only-known handling on, unknown PGNs are dropped before they take a slot.
  if (!cls.known && (ForwardMode & HandleModeBit_OnlyKnownMessages) != 0) return MaxN2kCANMsgs;
  uint8_t index;
  // A fast-packet frame with a nonzero frame index continues a series; frame index 0 starts one.
  if (cls.fast_packet && len >= 1 && (buf[0] & 0x1F) != 0) {
    int found = -1;
    for (int i = 0; i < MaxN2kCANMsgs; ++i) {
      const tN2kCANMsg& s = N2kCANMsgBuf[i];
      // Matched by PGN and source only; a continuation with no series started, as after a lost
      // first frame, is dropped.
      if (!s.FreeMsg && !s.Ready && !s.N2kMsg.TPMessage && s.N2kMsg.PGN == h.pgn && s.N2kMsg.Source == h.source) {
        found = i;
        break;
      }
    }
    if (found < 0) return MaxN2kCANMsgs;
    index = static_cast<uint8_t>(found);
    tN2kCANMsg& slot = N2kCANMsgBuf[index];
    // Any lost, repeated or reordered frame, or a new sequence counter.
    if (buf[0] != slot.LastFrame + 1) {
      // LastFrame holds the whole first byte, sequence counter included, so 0x40 must be followed
      // by 0x41, and a series restarted under another counter no longer matches.
      slot.Free();
      return MaxN2kCANMsgs;
    }
    slot.LastFrame = buf[0];
    Append(slot, buf + 1, len - 1);
  } else {
    // A first frame needs its length byte and a length the message buffer can hold.
    if (cls.fast_packet && (len < 2 || buf[1] > tN2kMsg::MaxDataLen)) return MaxN2kCANMsgs;
    if (!FindFreeCANMsgIndex(h.pgn, h.source, h.destination, false, index)) return MaxN2kCANMsgs;
    tN2kCANMsg& slot = N2kCANMsgBuf[index];
    StartSlot(slot, h.priority, h.pgn, h.source, h.destination, cls, false);
    if (cls.fast_packet) {
      // Byte 1 is the total length and the first frame's payload starts at byte 2; a short message
      // completes in this frame.
      slot.N2kMsg.DataLen = buf[1];
      slot.LastFrame = buf[0];
      Append(slot, buf + 2, len - 2);
    } else {
      // A single frame is a whole message with the bytes it brought, even zero of them.
      slot.N2kMsg.DataLen = len;
      Append(slot, buf, len);
    }
  }
  tN2kCANMsg& slot = N2kCANMsgBuf[index];
  if (slot.CopiedLen < slot.N2kMsg.DataLen) return MaxN2kCANMsgs;
  slot.Ready = true;
  return index;
}

// ---------------------------------------------------------------- receive loop

void tNMEA2000::HandleReceivedSystemMessage(int MsgIndex) {
  const tN2kCANMsg& slot = N2kCANMsgBuf[MsgIndex];
  // System messages are skipped in send-only and listen-and-send modes; in listen-only they may
  // still be forwarded but are not acted on.
  if (!slot.SystemMessage || N2kMode == N2km_SendOnly || N2kMode == N2km_ListenAndSend) return;
  if ((ForwardMode & FwdModeBit_SystemMessages) != 0) ForwardMessage(slot.N2kMsg);
  if (N2kMode != N2km_ListenOnly) HandleSystemMessage(slot.N2kMsg);
}

void tNMEA2000::ParseMessages() {
  // Open also starts the delayed address claims once they are due.
  if (!Open()) return;
  // Outgoing work runs first, so queued frames keep their place ahead of new transport packets and
  // rescheduled information.
  SendQueuedFrames();
  SendPendingTPMessages();
  SendPendingInformation();
  uint32_t id;
  uint8_t len;
  uint8_t buf[8];
  // At most MaxFramesPerParse frames per call keep one call bounded under heavy traffic.
  for (int n = 0; n < MaxFramesPerParse && CANGetFrame(id, len, buf); ++n) {
    const uint8_t index = SetN2kCANBufMsg(id, len, buf);
    if (index >= MaxN2kCANMsgs) continue;
    tN2kCANMsg& slot = N2kCANMsgBuf[index];
    HandleReceivedSystemMessage(index);
    // Non-system messages are forwarded here unless only known ones are wanted; system messages
    // were forwarded above under their own mode bit.
    if (!slot.SystemMessage && (slot.KnownMessage || (ForwardMode & FwdModeBit_OnlyKnownMessages) == 0)) {
      ForwardMessage(slot.N2kMsg);
    }
    RunMessageHandlers(slot.N2kMsg);
    // The slot is freed right after the handlers, so a handler must copy whatever it keeps from
    // the message.
    slot.Free();
  }
  if (IsNodeMode()) HeartbeatCheck();
}

// ---------------------------------------------------------------- identity

namespace {

// Network-management PGNs every device sends and receives, ahead of its own.
constexpr uint32_t NodeTransmitMessages[] = {59392, 59904, 60928, 126208, 126464, 126993, 126996, 126998, 0};
// Both lists end in 0, which Listed treats as the end.
constexpr uint32_t NodeReceiveMessages[] = {59392, 59904, 60928, 65240, 126208, 0};

constexpr uint32_t PendingInformationBase_ms = 187;
// A rescheduled send waits the base plus the per-source delay times the device's address: address
// 20 waits 187 + 200 = 387 ms, so devices on different addresses retry at different times.
constexpr uint32_t PendingInformationPerSource_ms = 10;

void CopyText(char* to, size_t size, const char* from) {
  size_t n = 0;
  // At most size-1 characters are copied and the rest zero-filled, so the field always ends in a
  // NUL; a null source gives an empty field.
  if (from != nullptr) n = strnlen(from, size - 1);
  if (n > 0) std::memcpy(to, from, n);
  std::memset(to + n, 0, size - n);
}

bool Listed(const uint32_t* list, uint32_t pgn) {
  // A null list counts as empty.
  for (const uint32_t* p = list; p != nullptr && *p != 0; ++p) {
    if (*p == pgn) return true;
  }
  return false;
}

// 0 means "nothing pending", so a due time never takes that value.
uint32_t DueTime(uint32_t delay_ms) {
  const uint32_t t = Now() + delay_ms;
  return t == 0 ? 1 : t;
}

bool PendingDue(uint32_t& when) {
  // Fires once: a due time is reset to 0 when taken.
  if (when == 0 || !Due(when)) return false;
  when = 0;
  return true;
}

uint32_t NextMultiple(uint32_t interval_ms) {
  const uint64_t now = millis();
  // Rounds up to the next whole multiple of the interval on the millis clock: at 12345 ms with
  // 1000 ms the first beat is due at 13000; the division is done on 64 bits before the result is
  // cut to 32.
  return static_cast<uint32_t>((now / interval_ms + 1) * interval_ms);
}

}  // namespace

tN2kDeviceInformation tNMEA2000::DefaultDeviceInformation() {
  tN2kDeviceInformation info;
  info.SetDeviceFunction(130);
  info.SetDeviceClass(25);
  info.SetIndustryGroup(4);
  info.SetArbitraryAddressCapable(true);
  return info;
}

tProductInformation tNMEA2000::DefaultProductInformation() {
  tProductInformation info;
  CopyText(info.N2kModelID, sizeof info.N2kModelID, "ZEL NMEA 2000 node");
  CopyText(info.N2kSwCode, sizeof info.N2kSwCode, "1.0");
  CopyText(info.N2kModelVersion, sizeof info.N2kModelVersion, "1.0");
  CopyText(info.N2kModelSerialCode, sizeof info.N2kModelSerialCode, "00000000");
  return info;
}

void tNMEA2000::SetReceiveMessages(const uint32_t* list, int iDev) {
  if (iDev >= 0 && iDev < N2kMaxDevices) Devices[iDev].ReceiveMessages = list;
}

void tNMEA2000::ExtendTransmitMessages(const uint32_t* list, int iDev) {
  if (iDev >= 0 && iDev < N2kMaxDevices) Devices[iDev].ExtendedTransmitMessages = list;
}

void tNMEA2000::ExtendReceiveMessages(const uint32_t* list, int iDev) {
  if (iDev >= 0 && iDev < N2kMaxDevices) Devices[iDev].ExtendedReceiveMessages = list;
}

bool tNMEA2000::IsTxPGN(uint32_t pgn, int iDev) const {
  // The node's own network-management PGNs count for every device, even for an out-of-range index.
  if (Listed(NodeTransmitMessages, pgn)) return true;
  return iDev >= 0 && iDev < N2kMaxDevices &&
         (Listed(Devices[iDev].TransmitMessages, pgn) || Listed(Devices[iDev].ExtendedTransmitMessages, pgn));
}

void tNMEA2000::SetProductInformation(const char* ModelSerialCode, uint16_t ProductCode, const char* ModelID,
                                      const char* SwCode, const char* ModelVersion, uint8_t LoadEquivalency,
                                      uint16_t N2kVersion, uint8_t CertificationLevel, int iDev) {
  if (iDev < 0 || iDev >= N2kMaxDevices) return;
  tInternalDevice& dev = Devices[iDev];
  tProductInformation& p = dev.ProductInformation;
  // Sentinel values pick defaults: 0xFFFF gives version 2101, and 0xFF gives certification level 0
  // and load equivalency 1.
  p.N2kVersion = N2kVersion == 0xFFFF ? 2101 : N2kVersion;
  p.ProductCode = ProductCode;
  CopyText(p.N2kModelID, sizeof p.N2kModelID, ModelID);
  CopyText(p.N2kSwCode, sizeof p.N2kSwCode, SwCode);
  CopyText(p.N2kModelVersion, sizeof p.N2kModelVersion, ModelVersion);
  CopyText(p.N2kModelSerialCode, sizeof p.N2kModelSerialCode, ModelSerialCode);
  p.CertificationLevel = CertificationLevel == 0xFF ? 0 : CertificationLevel;
  p.LoadEquivalency = LoadEquivalency == 0xFF ? 1 : LoadEquivalency;
  dev.LocalProductInformation = true;
}

const tProductInformation& tNMEA2000::GetProductInformation(int iDev) const {
  // An out-of-range index reads device 0.
  return Devices[iDev >= 0 && iDev < N2kMaxDevices ? iDev : 0].ProductInformation;
}

void tNMEA2000::SetDeviceInformation(uint32_t UniqueNumber, uint8_t DeviceFunction, uint8_t DeviceClass,
                                     uint16_t ManufacturerCode, uint8_t IndustryGroup, int iDev) {
  if (iDev < 0 || iDev >= N2kMaxDevices) return;
  tN2kDeviceInformation& info = Devices[iDev].DeviceInformation;
  // All-ones values leave the field unchanged.
  if (UniqueNumber != 0xFFFFFFFF) info.SetUniqueNumber(UniqueNumber);
  if (DeviceFunction != 0xFF) info.SetDeviceFunction(DeviceFunction);
  if (DeviceClass != 0xFF) info.SetDeviceClass(DeviceClass);
  if (ManufacturerCode != 0xFFFF) info.SetManufacturerCode(ManufacturerCode);
  if (IndustryGroup != 0xFF) info.SetIndustryGroup(IndustryGroup);
}

void tNMEA2000::SetDeviceInformationInstances(uint8_t DeviceInstanceLower, uint8_t DeviceInstanceUpper,
                                              uint8_t SystemInstance, int iDev) {
  if (iDev < 0 || iDev >= N2kMaxDevices) return;
  tInternalDevice& dev = Devices[iDev];
  const tN2kDeviceInformation before = dev.DeviceInformation;
  if (DeviceInstanceLower != 0xFF) dev.DeviceInformation.SetDeviceInstanceLower(DeviceInstanceLower);
  if (DeviceInstanceUpper != 0xFF) dev.DeviceInformation.SetDeviceInstanceUpper(DeviceInstanceUpper);
  if (SystemInstance != 0xFF) dev.DeviceInformation.SetSystemInstance(SystemInstance);
  // Only a real change marks the information changed and, on an open port, schedules a fresh
  // address claim N2kInstanceClaimDelay later.
  if (dev.DeviceInformation == before) return;
  DeviceInformationChanged = true;
  if (opened_) dev.PendingIsoAddressClaim = DueTime(N2kInstanceClaimDelay);
}

const tN2kDeviceInformation& tNMEA2000::GetDeviceInformation(int iDev) const {
  return Devices[iDev >= 0 && iDev < N2kMaxDevices ? iDev : 0].DeviceInformation;
}

void tNMEA2000::SetConfigurationInformation(const char* ManufacturerInformation, const char* InstallationDescription1,
                                            const char* InstallationDescription2) {
  tConfigurationInformation& c = ConfigurationInformation;
  CopyText(c.ManufacturerInformation, sizeof c.ManufacturerInformation, ManufacturerInformation);
  CopyText(c.InstallationDescription1, sizeof c.InstallationDescription1, InstallationDescription1);
  CopyText(c.InstallationDescription2, sizeof c.InstallationDescription2, InstallationDescription2);
}

void tNMEA2000::SetInstallationDescription1(const char* text) {
  CopyText(ConfigurationInformation.InstallationDescription1, sizeof ConfigurationInformation.InstallationDescription1,
           text);
  // Only these two setters raise the changed flag; SetConfigurationInformation does not.
  InstallationDescriptionChanged = true;
}

void tNMEA2000::SetInstallationDescription2(const char* text) {
  CopyText(ConfigurationInformation.InstallationDescription2, sizeof ConfigurationInformation.InstallationDescription2,
           text);
  InstallationDescriptionChanged = true;
}

void tNMEA2000::SetMirrorDevice(int iDev, bool mirror) {
  if (ValidDevice(iDev)) Devices[iDev].Mirror = mirror;
}

bool tNMEA2000::HasConfigurationInformation() const {
  const tConfigurationInformation& c = ConfigurationInformation;
  // Any non-empty field counts; with all three empty, configuration requests are refused instead
  // of answered.
  return c.ManufacturerInformation[0] != '\0' || c.InstallationDescription1[0] != '\0' ||
         c.InstallationDescription2[0] != '\0';
}

void tNMEA2000::SetHeartbeatInterval(uint32_t interval_ms, bool SetAsDefault, int iDev) {
  if (iDev >= N2kMaxDevices) return;
  // Capped at Max_Heartbeat_Interval; anything under Min_Heartbeat_Interval turns heartbeats off.
  interval_ms = std::min(interval_ms, Max_Heartbeat_Interval);
  if (interval_ms < Min_Heartbeat_Interval) interval_ms = 0;
  // A negative index sets every device entry, active or not.
  const int first = iDev < 0 ? 0 : iDev;
  const int last = iDev < 0 ? N2kMaxDevices - 1 : iDev;
  for (int i = first; i <= last; ++i) {
    tInternalDevice& dev = Devices[i];
    dev.HeartbeatInterval = interval_ms;
    if (SetAsDefault) dev.DefaultHeartbeatInterval = interval_ms;
    dev.NextHeartbeatSentTime = interval_ms == 0 ? 0 : NextMultiple(interval_ms);
  }
}

uint32_t tNMEA2000::GetHeartbeatInterval(int iDev) const {
  return iDev >= 0 && iDev < N2kMaxDevices ? Devices[iDev].HeartbeatInterval : 0;
}

uint32_t tNMEA2000::GetDefaultHeartbeatInterval(int iDev) const {
  return iDev >= 0 && iDev < N2kMaxDevices ? Devices[iDev].DefaultHeartbeatInterval : 0;
}

// Each ReadReset call returns the flag and clears it, so a change is reported once.
bool tNMEA2000::ReadResetAddressChanged() { return std::exchange(AddressChanged, false); }
bool tNMEA2000::ReadResetDeviceInformationChanged() { return std::exchange(DeviceInformationChanged, false); }
bool tNMEA2000::ReadResetInstallationDescriptionChanged() {
  return std::exchange(InstallationDescriptionChanged, false);
}

// ---------------------------------------------------------------- network sends

void tNMEA2000::SendIsoAddressClaim(uint8_t Destination, int iDev, uint32_t delay_ms) {
  if (iDev < 0) {
    // A negative index claims for every active device.
    for (int i = 0; i < DeviceCount; ++i) SendIsoAddressClaim(Destination, i, delay_ms);
    return;
  }
  if (!ValidDevice(iDev)) return;
  // A delay only schedules the claim; SendPendingInformation starts it through StartAddressClaim
  // when due.
  if (delay_ms > 0) {
    Devices[iDev].PendingIsoAddressClaim = DueTime(delay_ms);
    return;
  }
  tN2kMsg msg;
  SetN2kPGN60928(msg, Destination, Devices[iDev].DeviceInformation.GetName());
  SendMsg(msg, iDev);
}

bool tNMEA2000::SendProductInformation(uint8_t Destination, int iDev, bool UseTP) {
  if (!ValidDevice(iDev)) return false;
  tInternalDevice& dev = Devices[iDev];
  const tProductInformation& p = dev.ProductInformation;
  tN2kMsg msg;
  SetN2kPGN126996(msg, p.N2kVersion, p.ProductCode, p.N2kModelID, p.N2kSwCode, p.N2kModelVersion, p.N2kModelSerialCode,
                  p.CertificationLevel, p.LoadEquivalency);
  msg.Destination = Destination;
  msg.SetIsTPMessage(UseTP);
  if (SendMsg(msg, iDev)) {
    // Success cancels any retry still scheduled.
    dev.PendingProductInformation = 0;
    return true;
  }
  // A failed send is retried later by SendPendingInformation, after the per-address delay.
  dev.PendingProductInformation = DueTime(PendingInformationBase_ms + PendingInformationPerSource_ms * dev.N2kSource);
  return false;
}

bool tNMEA2000::SendConfigurationInformation(uint8_t Destination, int iDev, bool UseTP) {
  if (!ValidDevice(iDev)) return false;
  // Nobody in particular asked: nobody is told no.
  if (!HasConfigurationInformation()) return Destination != 0xFF && SendIsoNak(Destination, 126998, iDev);
  tInternalDevice& dev = Devices[iDev];
  const tConfigurationInformation& c = ConfigurationInformation;
  tN2kMsg msg;
  SetN2kPGN126998(msg, c.InstallationDescription1, c.InstallationDescription2, c.ManufacturerInformation);
  msg.Destination = Destination;
  msg.SetIsTPMessage(UseTP);
  if (SendMsg(msg, iDev)) {
    dev.PendingConfigurationInformation = 0;
    return true;
  }
  dev.PendingConfigurationInformation =
      DueTime(PendingInformationBase_ms + PendingInformationPerSource_ms * dev.N2kSource);
  return false;
}

bool tNMEA2000::SendTxPGNList(uint8_t Destination, int iDev, bool UseTP) {
  if (!ValidDevice(iDev)) return false;
  // The node's own list goes first, then the device's list and its extension.
  const uint32_t* lists[] = {NodeTransmitMessages, Devices[iDev].TransmitMessages,
                             Devices[iDev].ExtendedTransmitMessages};
  tN2kMsg msg;
  SetN2kPGN126464(msg, Destination, N2kpgnl_transmit, lists, 3);
  msg.SetIsTPMessage(UseTP);
  return SendMsg(msg, iDev);
}

bool tNMEA2000::SendRxPGNList(uint8_t Destination, int iDev, bool UseTP) {
  if (!ValidDevice(iDev)) return false;
  const uint32_t* lists[] = {NodeReceiveMessages, Devices[iDev].ReceiveMessages, Devices[iDev].ExtendedReceiveMessages};
  tN2kMsg msg;
  SetN2kPGN126464(msg, Destination, N2kpgnl_receive, lists, 3);
  msg.SetIsTPMessage(UseTP);
  return SendMsg(msg, iDev);
}

bool tNMEA2000::SendIsoNak(uint8_t Destination, uint32_t pgn, int iDev) {
  tN2kMsg msg;
  SetN2kPGN59392(msg, Destination, 1, 0xFF, pgn);
  return SendMsg(msg, iDev);
}

void tNMEA2000::SendHeartbeat(bool force) {
  for (int i = 0; i < DeviceCount; ++i) SendHeartbeat(i, force);
}

bool tNMEA2000::SendHeartbeat(int iDev, bool force) {
  if (!ValidDevice(iDev)) return false;
  tInternalDevice& dev = Devices[iDev];
  // Unforced beats need a nonzero interval and a due time; even a forced one waits out an address
  // claim.
  if (!force && (dev.HeartbeatInterval == 0 || !Due(dev.NextHeartbeatSentTime))) return false;
  if (IsAddressClaimInProgress(iDev)) return false;
  // With interval 1000, next due 5000 and now 7300, the loop steps to 6000, 7000 and then 8000,
  // and one beat goes out.
  if (!force) {
    // Keeps the phase; a long stall skips the missed beats rather than bursting.
    while (Due(dev.NextHeartbeatSentTime)) dev.NextHeartbeatSentTime += dev.HeartbeatInterval;
  }
  tN2kMsg msg;
  SetN2kPGN126993(msg, dev.HeartbeatInterval, 0);
  return SendMsg(msg, iDev);
}

void tNMEA2000::HeartbeatCheck() { SendHeartbeat(false); }

void tNMEA2000::SendPendingInformation() {
  for (int i = 0; i < DeviceCount; ++i) {
    tInternalDevice& dev = Devices[i];
    // Each pending action is taken at most once per pass, only when due; a failed information send
    // reschedules itself.
    if (PendingDue(dev.PendingIsoAddressClaim)) StartAddressClaim(i);
    if (PendingDue(dev.PendingProductInformation)) SendProductInformation(0xFF, i);
    if (PendingDue(dev.PendingConfigurationInformation)) SendConfigurationInformation(0xFF, i);
  }
}

// ---------------------------------------------------------------- system messages

void tNMEA2000::ZEL_HandleParsedMessage(const tN2kMsg& msg) {
  // Messages parsed outside ParseMessages get the same outgoing work, system handling and
  // handlers, but are not forwarded and use no receive slot.
  SendPendingTPMessages();
  SendPendingInformation();
  if (N2kMode != N2km_ListenOnly && N2kMode != N2km_SendOnly && N2kMode != N2km_ListenAndSend) {
    HandleSystemMessage(msg);
  }
  RunMessageHandlers(msg);
  if (IsNodeMode()) HeartbeatCheck();
}

void tNMEA2000::HandleSystemMessage(const tN2kMsg& msg) {
  if (msg.DataLen < 0 || msg.DataLen > tN2kMsg::MaxDataLen) return;
  switch (msg.PGN) {
    case 59904:
      HandleISORequest(msg);
      return;
    case 60928:
      HandleISOAddressClaim(msg);
      return;
    case 65240:
      HandleCommandedAddress(msg);
      return;
    case 126208:
      HandleGroupFunction(msg);
      return;
    default:
      return;
  }
}

void tNMEA2000::HandleISORequest(const tN2kMsg& msg) {
  uint32_t requested;
  ParseN2kPGN59904(msg, requested);  // a bad length asks for PGN 0
  // A broadcast request is answered by each device not busy claiming.
  if (msg.Destination == 0xFF) {
    for (int i = 0; i < DeviceCount; ++i) {
      if (!IsAddressClaimInProgress(i)) RespondISORequest(msg, requested, i);
    }
    return;
  }
  const int iDev = FindSourceDeviceIndex(msg.Destination);
  if (iDev < 0 || IsAddressClaimInProgress(iDev)) return;
  // A mirror device answers only requests for the address claim.
  if (Devices[iDev].Mirror && requested != 60928) return;
  RespondISORequest(msg, requested, iDev);
}

namespace {

// Maps a requested PGN to the function that answers it.
struct tIsoResponse {
  uint32_t pgn;
  void (*respond)(tNMEA2000& node, const tN2kMsg& request, int iDev);
};

// A request to everybody is never refused: only the one asked may say no.
void RefuseRequest(tNMEA2000& node, const tN2kMsg& request, uint32_t pgn, int iDev) {
  if (request.Destination != 0xFF) node.SendIsoNak(request.Source, pgn, iDev);
}

// Requests for these PGNs are answered here; product and configuration information go to everybody
// whoever asked, while the PGN lists go to the requester.
constexpr tIsoResponse IsoResponses[] = {
    {60928, [](tNMEA2000& node, const tN2kMsg&, int iDev) { node.SendIsoAddressClaim(0xFF, iDev); }},
    {126208,
     [](tNMEA2000& node, const tN2kMsg& request, int iDev) {
       tN2kMsg msg;
       // A request for the group-function PGN itself is met with a start acknowledgement to the
       // requester.
       tN2kGroupFunctionHandler::SetStartAcknowledge(msg, request.Source, 126208, 0, 0, 0);
       node.SendMsg(msg, iDev);
     }},
    {126464,
     [](tNMEA2000& node, const tN2kMsg& request, int iDev) {
       node.SendTxPGNList(request.Source, iDev);
       node.SendRxPGNList(request.Source, iDev);
     }},
    {126996, [](tNMEA2000& node, const tN2kMsg&, int iDev) { node.SendProductInformation(0xFF, iDev); }},
    {126998,
     [](tNMEA2000& node, const tN2kMsg& request, int iDev) {
       // Without configuration information, only an addressed request is refused.
       if (node.HasConfigurationInformation()) {
         node.SendConfigurationInformation(0xFF, iDev);
       } else {
         RefuseRequest(node, request, 126998, iDev);
       }
     }},
};

}  // namespace

void tNMEA2000::RespondISORequest(const tN2kMsg& msg, uint32_t RequestedPGN, int iDev) {
  for (const tIsoResponse& r : IsoResponses) {
    if (r.pgn == RequestedPGN) {
      r.respond(*this, msg, iDev);
      return;
    }
  }
  // Other PGNs go to ISORequestHandler; if it is absent or returns false the request is refused.
  if (ISORequestHandler && ISORequestHandler(RequestedPGN, msg.Source, iDev)) return;
  RefuseRequest(*this, msg, RequestedPGN, iDev);
}

uint8_t tNMEA2000::NextHuntAddress(int iDev) const {
  const tInternalDevice& dev = Devices[iDev];
  uint8_t address = dev.N2kSource;
  for (int guard = 0; guard < 253; ++guard) {
    // Wraps from N2kMaxClaimableAddress to 0; reaching AddressClaimEndSource means a full lap
    // without a free address, giving 254.
    address = address >= N2kMaxClaimableAddress ? 0 : static_cast<uint8_t>(address + 1);
    if (address == dev.AddressClaimEndSource) return 254;
    const int user = FindSourceDeviceIndex(address);
    // Addresses held by our other devices are skipped; the device's own address counts as free.
    if (user < 0 || user == iDev) return address;
  }
  return 254;
}

void tNMEA2000::HandleISOAddressClaim(const tN2kMsg& msg) {
  uint64_t theirs;
  // Claims from source addresses above 253 and claims that do not parse are ignored.
  if (msg.Source > 253 || !ParseN2kPGN60928(msg, theirs)) return;
  const int iDev = FindSourceDeviceIndex(msg.Source);
  // Only a claim on an address one of our devices uses matters.
  if (iDev < 0) return;
  tInternalDevice& dev = Devices[iDev];
  const uint64_t ours = dev.DeviceInformation.GetName();
  // The lower NAME wins; ours is lower, so our claim is repeated to keep the address.
  if (ours < theirs) {
    SendIsoAddressClaim(0xFF, iDev);
    return;
  }
  // An identical NAME during our own claim raises our device instance by one, marks the
  // information changed and starts the claim again.
  if (ours == theirs && IsAddressClaimInProgress(iDev)) {
    dev.DeviceInformation.SetDeviceInstance(static_cast<uint8_t>(dev.DeviceInformation.DeviceInstance() + 1));
    DeviceInformationChanged = true;
    StartAddressClaim(iDev);
    return;
  }
  // Otherwise we lost: the device moves to the next free address, or to 254 when a lap finds none,
  // and claims it.
  dev.N2kSource = NextHuntAddress(iDev);
  AddressChanged = true;
  StartAddressClaim(iDev);
}

void tNMEA2000::HandleCommandedAddress(const tN2kMsg& msg) {
  uint64_t name;
  uint8_t address;
  if (!ParseN2kPGN65240(msg, name, address)) return;
  // 252-253 are reserved and 254 is "cannot claim": a device there could
  // send nothing but claims.
  if (address > N2kMaxClaimableAddress) {
    // 0xFF is refused silently; other out-of-range addresses are logged.
    if (address != 0xFF) std::cout << "N2K:  Commanded address " << unsigned{address} << " refused" << std::endl;
    return;
  }
  for (int i = 0; i < DeviceCount; ++i) {
    tInternalDevice& dev = Devices[i];
    // An addressed command applies only to the device at that address, and the NAME must match as
    // well.
    if (msg.Destination != 0xFF && msg.Destination != dev.N2kSource) continue;
    if (dev.DeviceInformation.GetName() != name || dev.N2kSource == address) continue;
    dev.N2kSource = address;
    dev.AddressClaimEndSource = EndSourceBelow(address);
    StartAddressClaim(i);
    AddressChanged = true;
    // Only the first matching device changes.
    return;
  }
}

// ---------------------------------------------------------------- group functions

// Whoever addressed a request, command, read or write to one of our devices
// for a PGN nobody here handles is told so, or it would wait for its time-out.
void tNMEA2000::RefuseGroupFunction(const tN2kMsg& msg, uint8_t code, uint32_t target) {
  // Broadcasts and other function codes never get a refusal.
  if (msg.Destination == 0xFF) return;
  if (code != N2kgfc_Request && code != N2kgfc_Command && code != N2kgfc_Read && code != N2kgfc_Write) return;
  const int iDev = FindSourceDeviceIndex(msg.Destination);
  if (iDev < 0 || Devices[iDev].Mirror) return;
  tN2kGroupFunctionHandler::SendAcknowledge(this, msg.Source, iDev, target, N2kgfPGNec_PGNNotSupported,
                                            N2kgfTPec_Acknowledge, 0xFF, N2kgfpec_Acknowledge);
}

void tNMEA2000::AddGroupFunctionHandler(tN2kGroupFunctionHandler* handler) {
  if (handler == nullptr) return;
  tN2kGroupFunctionHandler** link = &pGroupFunctionHandlers;
  // A handler already listed is ignored; new ones go at the end, so earlier ones match first.
  for (; *link != nullptr; link = &(*link)->pNext) {
    if (*link == handler) return;
  }
  handler->pNext = nullptr;
  *link = handler;
}

void tNMEA2000::RemoveGroupFunctionHandler(tN2kGroupFunctionHandler* handler) {
  for (tN2kGroupFunctionHandler** link = &pGroupFunctionHandlers; *link != nullptr; link = &(*link)->pNext) {
    if (*link == handler) {
      *link = handler->pNext;
      handler->pNext = nullptr;
      return;
    }
  }
}

void tNMEA2000::HandleGroupFunction(const tN2kMsg& msg) {
  uint8_t code;
  uint32_t target;
  if (!tN2kGroupFunctionHandler::Parse(msg, code, target)) return;
  tN2kGroupFunctionHandler* handler = pGroupFunctionHandlers;
  while (handler != nullptr && handler->PGN != 0 && handler->PGN != target) handler = handler->pNext;
  if (handler == nullptr) {
    RefuseGroupFunction(msg, code, target);
    return;
  }
  if (msg.Destination == 0xFF) {
    // A broadcast group function is handled once per active device.
    for (int i = 0; i < DeviceCount; ++i) handler->Handle(msg, code, target, i);
    return;
  }
  const int iDev = FindSourceDeviceIndex(msg.Destination);
  // An addressed one reaches only a non-mirror device at that address; otherwise no handler runs.
  if (iDev >= 0 && !Devices[iDev].Mirror) handler->Handle(msg, code, target, iDev);
}
