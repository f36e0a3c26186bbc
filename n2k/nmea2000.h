#pragma once
// tNMEA2000: the frame layer of an NMEA 2000 node. It turns tN2kMsg records
// into CAN frames (single frame, fast packet, ISO transport in broadcast and
// connection mode) and received frames back into records, and runs the
// receive loop that hands complete messages to the node's handlers.
//
// The CAN port itself is reached only through the three pure virtual calls
// (CANOpen, CANGetFrame, CANSendFrame); tNMEA2000_SocketCAN binds them to a
// tCANPort.
//
// On top of the frame layer every logical device of the node does network
// management: ISO NAME and address claim with its defence, commanded
// address, ISO request answers, product and configuration information,
// heartbeat, and the entry into group-function handling.
//
// Single-threaded: ParseMessages and SendMsg must be called from one thread
// (the service loop). Nothing allocates per frame; a device's fast-packet
// sequence-counter table is allocated on its first fast-packet send.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/occasional_report.h"
#include "n2k/group_function.h"
#include "n2k/n2k_msg.h"
#include "n2k/n2k_stream.h"
#include "n2k/pgn_classes.h"
#include "n2k/pgn_network.h"

enum tN2kMode : uint8_t {
  N2km_ListenOnly = 0,
  N2km_NodeOnly = 1,
  N2km_ListenAndNode = 2,
  N2km_SendOnly = 3,
  N2km_ListenAndSend = 4
};

enum tForwardType : uint8_t { fwdt_Actisense = 0, fwdt_Text = 1 };

// Addresses above are reserved (252, 253), "cannot claim" (254) or global.
constexpr uint8_t N2kMaxClaimableAddress = 251;

constexpr unsigned FwdModeBit_EnableForward = 1;
constexpr unsigned FwdModeBit_SystemMessages = 2;
constexpr unsigned FwdModeBit_OnlyKnownMessages = 4;
constexpr unsigned FwdModeBit_OwnMessages = 8;
constexpr unsigned HandleModeBit_OnlyKnownMessages = 16;

constexpr uint16_t CANFRAMEBUFSIZE = 320;
constexpr uint16_t DefaultCANSendFrames = 40;
// Transfers assembling at once: every fast packet or transport session in
// flight holds one (a busy boat has AIS, two GNSS and a plotter answering).
constexpr uint8_t N2kReceiveSlots = 32;
constexpr int N2kMaxDevices = 9;
constexpr int MaxFramesPerParse = 20;

constexpr uint32_t N2kAddressClaimTimeout = 250;  // ms
constexpr uint32_t N2kOpenClaimDelay = 200;       // ms between opening the port and the first claims
constexpr uint32_t N2kInstanceClaimDelay = 2;     // ms from an instance change to its new claim
constexpr uint32_t Heartbeat_Interval_Milliseconds = 60000;
constexpr uint32_t Max_Heartbeat_Interval = N2kMaxHeartbeatInterval;
constexpr uint32_t Min_Heartbeat_Interval = 1000;  // shorter disables the heartbeat
constexpr int Max_N2kProductInfoStrLen = 32;
constexpr int Max_N2kConfigurationInfoFieldLen = 70;
constexpr uint32_t Max_N2kMsgBuf_Time = 100;  // ms before a stalled slot may be reclaimed
constexpr uint32_t TP_BAM_Interval = 50;      // ms between broadcast data frames
constexpr uint32_t TP_Session_Timeout = 100;  // ms without CTS or ack before a send is abandoned

constexpr uint32_t TP_DT = 60160;
constexpr uint32_t TP_CM = 60416;
constexpr uint8_t TP_CM_RTS = 16;
constexpr uint8_t TP_CM_CTS = 17;
constexpr uint8_t TP_CM_ACK = 19;
constexpr uint8_t TP_CM_BAM = 32;
constexpr uint8_t TP_CM_Abort = 255;
constexpr uint8_t TP_CM_AbortBusy = 1;
constexpr uint8_t TP_CM_AbortNoResources = 2;
constexpr uint8_t TP_CM_AbortTimeout = 3;
constexpr uint8_t TP_MAX_FRAMES = 5;  // most packets granted per CTS
// Transport messages a device holds while its session in progress is sent
// (a broadcast of 223 bytes takes 1.6 s); beyond, the oldest is dropped.
constexpr int TP_SendQueueLength = 8;
constexpr int TP_MaxReceiveSize = tN2kMsg::MaxDataLen;  // larger sessions are refused with a line

class tNMEA2000;

// PGN 126996 content. Texts keep at most 32 characters.
struct tProductInformation {
  uint16_t N2kVersion = 2101;
  uint16_t ProductCode = 0;
  char N2kModelID[Max_N2kProductInfoStrLen + 1] = {};
  char N2kSwCode[Max_N2kProductInfoStrLen + 1] = {};
  char N2kModelVersion[Max_N2kProductInfoStrLen + 1] = {};
  char N2kModelSerialCode[Max_N2kProductInfoStrLen + 1] = {};
  uint8_t CertificationLevel = 0;
  uint8_t LoadEquivalency = 1;
};

// PGN 126998 content, owned by the node. Each text keeps at most 70
// characters; an empty text counts as not set.
struct tConfigurationInformation {
  char ManufacturerInformation[Max_N2kConfigurationInfoFieldLen + 1] = {};
  char InstallationDescription1[Max_N2kConfigurationInfoFieldLen + 1] = {};
  char InstallationDescription2[Max_N2kConfigurationInfoFieldLen + 1] = {};
};

// A handler attached to a node for one PGN, or for every message (PGN 0).
// The node does not own it; it detaches itself when destroyed.
class tMsgHandler {
 public:
  explicit tMsgHandler(uint32_t PGN = 0, tNMEA2000* node = nullptr);
  virtual ~tMsgHandler();
  tMsgHandler(const tMsgHandler&) = delete;
  tMsgHandler& operator=(const tMsgHandler&) = delete;

  virtual void HandleMsg(const tN2kMsg& msg) = 0;
  uint32_t GetPGN() const { return PGN; }
  tNMEA2000* GetNMEA2000() const { return pNMEA2000; }

 private:
  friend class tNMEA2000;
  tMsgHandler* pNext = nullptr;
  uint32_t PGN;
  tNMEA2000* pNMEA2000 = nullptr;
};

class tNMEA2000 : public tN2kGroupFunctionNode {
 public:
  struct tCANSendFrame {
    uint32_t id;
    uint8_t len;  // at most 8
    uint8_t buf[8];
    bool wait_sent;
  };

  // One receive assembly slot.
  struct tN2kCANMsg {
    tN2kMsg N2kMsg;
    bool Ready = false;
    bool FreeMsg = true;
    bool SystemMessage = false;
    bool KnownMessage = false;
    uint8_t TPRequireCTS = 0;  // packets per CTS; 0 for broadcast or someone else's session
    uint8_t TPMaxPackets = 0;  // packets the session announced
    uint8_t LastFrame = 0;     // last fast-packet byte 0 or transport sequence number
    int CopiedLen = 0;
    void Free();
  };

  struct tInternalDevice {
    uint8_t N2kSource = 254;  // 254: no address
    tN2kDeviceInformation DeviceInformation = DefaultDeviceInformation();
    tProductInformation ProductInformation = DefaultProductInformation();
    bool LocalProductInformation = false;  // set by SetProductInformation
    // Due times in millis(); 0 = nothing pending.
    uint32_t PendingIsoAddressClaim = 0;
    uint32_t PendingProductInformation = 0;
    uint32_t PendingConfigurationInformation = 0;
    uint8_t AddressClaimEndSource = 251;         // where a full hunting cycle gives up
    const uint32_t* TransmitMessages = nullptr;  // zero-terminated, not owned
    const uint32_t* ReceiveMessages = nullptr;   // zero-terminated, not owned
    // Second lists from another owner (the gateway's own sensor devices).
    const uint32_t* ExtendedTransmitMessages = nullptr;
    const uint32_t* ExtendedReceiveMessages = nullptr;
    uint32_t HeartbeatInterval = Heartbeat_Interval_Milliseconds;  // 0: off
    uint32_t DefaultHeartbeatInterval = Heartbeat_Interval_Milliseconds;
    uint32_t NextHeartbeatSentTime = 0;
    // Fast-packet sequence counters, one per PGN the device has sent as fast
    // packets: PGN | counter << 24, sorted by PGN. Grows only on a PGN's first
    // send, so a bridging device sending any PGN never shares a counter.
    std::vector<uint32_t> PGNSequenceCounters;
    tN2kMsg PendingTPMsg;                             // PGN 0: nothing pending
    std::array<tN2kMsg, TP_SendQueueLength> TPQueue;  // waiting for the session to end, oldest first
    uint8_t TPQueueFirst = 0;
    uint8_t TPQueueCount = 0;
    uint32_t NextDTSendTime = 0;
    uint8_t NextDTSequence = 0;
    bool AddressClaimActive = false;
    uint32_t AddressClaimStarted = 0;
    bool Mirror = false;  // see SetMirrorDevice
  };

  // Answers an ISO request the node has no answer for; true when it did.
  using tISORequestHandler = std::function<bool(uint32_t RequestedPGN, uint8_t Requester, int iDev)>;

  static tN2kDeviceInformation DefaultDeviceInformation();
  static tProductInformation DefaultProductInformation();

  tNMEA2000();
  virtual ~tNMEA2000();
  tNMEA2000(const tNMEA2000&) = delete;
  tNMEA2000& operator=(const tNMEA2000&) = delete;

  // ---- CAN port, provided by the derived class ----
  virtual bool CANSendFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool wait_sent = true) = 0;
  virtual bool CANOpen() = 0;
  virtual bool CANGetFrame(uint32_t& id, uint8_t& len, uint8_t* buf) = 0;

  // Allocates the send ring and enables the receive slots; Open calls it.
  virtual void InitCANFrameBuffers();
  // Writes the message to the forward stream when one is attached.
  virtual void ForwardMessage(const tN2kMsg& msg);
  // Only effective before the buffers exist.
  virtual void SetN2kCANSendFrameBufSize(uint16_t frames);
  // No effect: the port holds received frames between reads.
  virtual void SetN2kCANReceiveFrameBufSize(uint16_t frames);
  // DeviceIndex < 0 keeps the message's own source (device 0's counters).
  bool SendMsg(const tN2kMsg& msg, int DeviceIndex = 0) override;
  // One receive-loop pass; at most MaxFramesPerParse frames are read.
  virtual void ParseMessages();

  // ---- node set-up ----
  // Device i gets source + i; a claim hunting from there gives up one below
  // (251 below 0).
  void SetMode(tN2kMode mode, uint8_t source = 15);
  tN2kMode GetMode() const { return N2kMode; }
  // 1..N2kMaxDevices, before Open only.
  bool SetDeviceCount(int count);
  int GetDeviceCount() const { return DeviceCount; }
  uint8_t GetN2kSource(int iDev = 0) const;
  void SetN2kSource(uint8_t source, int iDev = 0);
  // Lists announced in PGN 126464 after the node's own; the transmit list
  // also sizes the device's sequence-counter table. Not owned.
  void SetTransmitMessages(const uint32_t* list, int iDev = 0);
  void SetReceiveMessages(const uint32_t* list, int iDev = 0);
  // Lists announced beside the Set ones (zero-terminated, not owned).
  void ExtendTransmitMessages(const uint32_t* list, int iDev = 0);
  void ExtendReceiveMessages(const uint32_t* list, int iDev = 0);
  // True for the node's network PGNs and the device's transmit list.
  bool IsTxPGN(uint32_t pgn, int iDev = 0) const override;

  // Texts are cut to 32 characters. N2kVersion 0xFFFF means 2101,
  // CertificationLevel 255 means 0, LoadEquivalency 255 means 1.
  void SetProductInformation(const char* ModelSerialCode, uint16_t ProductCode, const char* ModelID, const char* SwCode,
                             const char* ModelVersion, uint8_t LoadEquivalency = 0xFF, uint16_t N2kVersion = 0xFFFF,
                             uint8_t CertificationLevel = 0xFF, int iDev = 0);
  const tProductInformation& GetProductInformation(int iDev = 0) const;
  // A value of all ones (of its parameter type) leaves that field as it is.
  void SetDeviceInformation(uint32_t UniqueNumber, uint8_t DeviceFunction = 0xFF, uint8_t DeviceClass = 0xFF,
                            uint16_t ManufacturerCode = 0xFFFF, uint8_t IndustryGroup = 0xFF, int iDev = 0);
  // 255 leaves a field as it is. A change sets the device-information flag
  // and, once the node is open, claims the address again 2 ms later.
  void SetDeviceInformationInstances(uint8_t DeviceInstanceLower = 0xFF, uint8_t DeviceInstanceUpper = 0xFF,
                                     uint8_t SystemInstance = 0xFF, int iDev = 0);
  const tN2kDeviceInformation& GetDeviceInformation(int iDev = 0) const;
  // Texts are cut to 70 characters; null is empty.
  void SetConfigurationInformation(const char* ManufacturerInformation, const char* InstallationDescription1 = nullptr,
                                   const char* InstallationDescription2 = nullptr);
  // These two also set the installation-description flag.
  void SetInstallationDescription1(const char* text);
  void SetInstallationDescription2(const char* text);
  const char* GetInstallationDescription1() const { return ConfigurationInformation.InstallationDescription1; }
  const char* GetInstallationDescription2() const { return ConfigurationInformation.InstallationDescription2; }
  const char* GetManufacturerInformation() const { return ConfigurationInformation.ManufacturerInformation; }
  bool HasConfigurationInformation() const;
  // A device standing in for one on another bus, which answers for itself:
  // of the requests addressed to the mirror it answers only those for its own
  // address claim, and it leaves group functions addressed to it alone.
  void SetMirrorDevice(int iDev, bool mirror);
  // iDev -1: every device. Clamped to Max_Heartbeat_Interval; below
  // Min_Heartbeat_Interval the heartbeat is off. The first one is due at the
  // next whole multiple of the interval on millis().
  void SetHeartbeatInterval(uint32_t interval_ms, bool SetAsDefault = true, int iDev = -1);
  uint32_t GetHeartbeatInterval(int iDev = 0) const;
  uint32_t GetDefaultHeartbeatInterval(int iDev = 0) const;

  // Read-and-reset change flags for the service loop and the command port.
  bool ReadResetAddressChanged();
  bool ReadResetDeviceInformationChanged();
  bool ReadResetInstallationDescriptionChanged();

  // Opens the port once; later calls answer at once. A failed open is retried
  // by the next call (every SendMsg and ParseMessages makes one). The first
  // address claims go out N2kOpenClaimDelay after the port opened, sent by
  // the first Open (so ParseMessages or SendMsg) that finds the time passed;
  // until then every device counts as claiming.
  bool Open();
  bool IsOpen() const { return opened_; }
  // True while the device's claim window runs (or its first claim waits).
  bool IsAddressClaimInProgress(int iDev);

  // ---- network-management sends ----
  // iDev -1: every device. With a delay, a whole new claim (window included)
  // starts when it is due.
  void SendIsoAddressClaim(uint8_t Destination = 0xFF, int iDev = -1, uint32_t delay_ms = 0);
  // Failed sends are retried after 187 + 10 x source ms.
  bool SendProductInformation(uint8_t Destination = 0xFF, int iDev = 0, bool UseTP = false);
  // A NAK for 126998 instead when no text is set.
  bool SendConfigurationInformation(uint8_t Destination = 0xFF, int iDev = 0, bool UseTP = false);
  bool SendTxPGNList(uint8_t Destination, int iDev = 0, bool UseTP = false);
  bool SendRxPGNList(uint8_t Destination, int iDev = 0, bool UseTP = false);
  // Every device whose heartbeat is due; with force, every device now.
  void SendHeartbeat(bool force = false);
  bool SendHeartbeat(int iDev, bool force);
  // ISO NAK (59392, control 1, group function 255) for pgn to Destination.
  bool SendIsoNak(uint8_t Destination, uint32_t pgn, int iDev = 0);

  // A message that reached the node other than through its own frames:
  // pending sends, system-message handling, the handlers, the heartbeat check.
  void ZEL_HandleParsedMessage(const tN2kMsg& msg);
  void SetISORequestHandler(tISORequestHandler handler) { ISORequestHandler = std::move(handler); }

  // ---- receive figures (STATUS) ----
  // Transfers (and messages) dropped because every receive slot was taken.
  uint32_t TransfersDropped() const { return slots_full_.Total(); }
  // Most receive slots ever in use at once.
  int ReceiveSlotsHighWater() const { return slots_high_water_; }

  // ---- group functions ----
  // Appends to the chain (not owned; must outlive the node or be removed).
  void AddGroupFunctionHandler(tN2kGroupFunctionHandler* handler);
  void RemoveGroupFunctionHandler(tN2kGroupFunctionHandler* handler);
  tN2kGroupFunctionHandler* GetGroupFunctionHandlers() const { return pGroupFunctionHandlers; }

  // ---- PGN classes ----
  void SetSingleFrameMessages(const uint32_t* list) { pgn_lists_.SetSingleFrameMessages(list); }
  void ExtendSingleFrameMessages(const uint32_t* list) { pgn_lists_.ExtendSingleFrameMessages(list); }
  void SetFastPacketMessages(const uint32_t* list) { pgn_lists_.SetFastPacketMessages(list); }
  void ExtendFastPacketMessages(const uint32_t* list) { pgn_lists_.ExtendFastPacketMessages(list); }
  bool IsFastPacketPGN(uint32_t pgn) const { return pgn_lists_.Classify(pgn).fast_packet; }
  bool CheckKnownMessage(uint32_t pgn, bool& SystemMessage, bool& FastPacket) const;

  // ---- forwarding and handlers ----
  void SetForwardStream(N2kStream* stream) { ForwardStream = stream; }  // not owned
  void SetForwardType(tForwardType type) { ForwardType = type; }
  void SetForwardMode(unsigned mode) { ForwardMode = mode; }
  unsigned GetForwardMode() const { return ForwardMode; }
  void SetMsgHandler(std::function<void(const tN2kMsg&)> handler) { MsgHandler = std::move(handler); }
  void AttachMsgHandler(tMsgHandler* handler);
  void DetachMsgHandler(tMsgHandler* handler);
  // Unlinks the handler but leaves its back-reference, so whoever holds it
  // can keep feeding it messages by hand.
  void ZEL_DetachMsgHandler(tMsgHandler* handler);
  // The plain handler, then attached PGN-0 handlers, then those of msg.PGN.
  void RunMessageHandlers(const tN2kMsg& msg);

  // Retries queued frames oldest first; a new frame goes behind any that
  // still fail. False only when the ring is full and the frame is lost.
  bool SendFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool wait_sent = true);
  int QueuedFrameCount() const;

 protected:
  // Starts a claim window and sends the device's claim.
  virtual void StartAddressClaim(int iDev);
  virtual void EndAddressClaim(int iDev);
  // A complete received message in slot MsgIndex, before the generic
  // forwarding and handlers.
  virtual void HandleReceivedSystemMessage(int MsgIndex);
  virtual void SendPendingInformation();
  // Runs after every receive pass in the node modes.
  virtual void HeartbeatCheck();
  // After the default group-function handlers at Open: the system's own.
  virtual void RegisterSystemGroupFunctionHandlers() {}
  // At the first Open, ahead of everything else: the handlers every node
  // answers with. The node on a CAN port adds the five defaults.
  virtual void AddDefaultGroupFunctionHandlers() {}
  // Adds a handler the node keeps for its lifetime.
  void AdoptGroupFunctionHandler(std::unique_ptr<tN2kGroupFunctionHandler> handler);

  bool IsNodeMode() const { return N2kMode == N2km_NodeOnly || N2kMode == N2km_ListenAndNode; }
  int FindSourceDeviceIndex(uint8_t source) const;
  bool ValidDevice(int iDev) const { return iDev >= 0 && iDev < DeviceCount; }

  // ---- system messages ----
  void HandleSystemMessage(const tN2kMsg& msg);
  void HandleISORequest(const tN2kMsg& msg);
  void HandleISOAddressClaim(const tN2kMsg& msg);
  void HandleCommandedAddress(const tN2kMsg& msg);
  void HandleGroupFunction(const tN2kMsg& msg);
  void RefuseGroupFunction(const tN2kMsg& msg, uint8_t code, uint32_t target);
  void RespondISORequest(const tN2kMsg& msg, uint32_t RequestedPGN, int iDev);
  // Next free address after the device's, or 254 when the cycle is done.
  uint8_t NextHuntAddress(int iDev) const;
  void StartPendingClaims();

  // ---- receive side ----
  // Feeds one frame; the index of a slot it completed, else MaxN2kCANMsgs.
  uint8_t SetN2kCANBufMsg(uint32_t canId, uint8_t len, const uint8_t* buf);
  bool FindFreeCANMsgIndex(uint32_t pgn, uint8_t source, uint8_t destination, bool tp, uint8_t& index);

  // ---- send side ----
  uint8_t GetSequenceCounter(uint32_t pgn, int iDev);
  // Starts the session, or queues the message behind the one in progress.
  bool StartSendTPMessage(const tN2kMsg& msg, int iDev);
  bool BeginTPSession(const tN2kMsg& msg, int iDev);
  void QueueTPMessage(const tN2kMsg& msg, int iDev);
  void TPMessageNotSent(const tN2kMsg& msg, const char* why);
  void SendPendingTPMessages();
  bool SendQueuedFrames();

  tN2kMode N2kMode = N2km_ListenOnly;
  unsigned ForwardMode = FwdModeBit_EnableForward | FwdModeBit_SystemMessages | FwdModeBit_OwnMessages;
  N2kStream* ForwardStream = nullptr;
  tForwardType ForwardType = fwdt_Actisense;
  std::function<void(const tN2kMsg&)> MsgHandler;
  tMsgHandler* MsgHandlers = nullptr;  // sorted by PGN, PGN 0 first

  std::array<tInternalDevice, N2kMaxDevices> Devices;
  int DeviceCount = 1;

  std::array<tN2kCANMsg, N2kReceiveSlots> N2kCANMsgBuf;
  uint8_t MaxN2kCANMsgs = 0;  // 0 until Open
  uint8_t slots_high_water_ = 0;
  tOccasionalReport slots_full_;
  tOccasionalReport oversized_transport_;
  tOccasionalReport transport_not_sent_;

  std::unique_ptr<tCANSendFrame[]> CANSendFrameBuf;
  uint16_t MaxCANSendFrames = DefaultCANSendFrames;
  uint16_t CANSendFrameBufferWrite = 0;  // last stored
  uint16_t CANSendFrameBufferRead = 0;   // last taken
  uint16_t MaxCANReceiveFrames = 0;

  bool DeviceReady = false;
  tConfigurationInformation ConfigurationInformation;
  // A new node has reported nothing yet: its first status report carries all.
  bool AddressChanged = true;
  bool DeviceInformationChanged = true;
  bool InstallationDescriptionChanged = true;
  tISORequestHandler ISORequestHandler;
  tN2kGroupFunctionHandler* pGroupFunctionHandlers = nullptr;

 private:
  struct tFrameHeader;
  void HandleTPCM(const tFrameHeader& h, uint8_t len, const uint8_t* buf);
  void AbortReceivedSession(const tFrameHeader& h, uint32_t pgn);
  uint8_t HandleTPDT(const tFrameHeader& h, uint8_t len, const uint8_t* buf);
  uint8_t HandleOtherFrame(const tFrameHeader& h, uint8_t len, const uint8_t* buf);
  void HandleCTS(int iDev, uint8_t from, const uint8_t* buf);
  bool SendTPCM(int iDev, uint8_t destination, const uint8_t* payload);
  bool SendTPCTS(int iDev, uint8_t destination, uint32_t pgn, uint8_t packets, uint8_t next);
  bool SendTPAbort(int iDev, uint8_t destination, uint32_t pgn, uint8_t reason);
  bool SendTPDT(int iDev);
  bool SendFastPacket(const tN2kMsg& msg, uint32_t id, int iDev);
  void DropPendingTP(int iDev);
  bool QueueFrame(uint32_t id, uint8_t len, const uint8_t* buf, bool wait_sent);
  void ReportSendFailure(uint32_t pgn, int frame, int frames);
  void Unlink(tMsgHandler* handler);

  void RegisterDefaultGroupFunctionHandlers();

  n2k::tPGNLists pgn_lists_;
  bool opened_ = false;
  bool claims_waiting_ = false;  // the first claims wait for N2kOpenClaimDelay
  uint32_t port_opened_at_ = 0;
  bool default_handlers_registered_ = false;
  std::vector<std::unique_ptr<tN2kGroupFunctionHandler>> owned_handlers_;
};
