#pragma once
// The J1939 link on the secondary CAN controller, when that controller
// carries engines or digital sensors instead of a bridged NMEA 2000 bus: it
// decodes identifiers, reassembles transport-protocol transfers (broadcast and
// connection mode), hands each parameter group to the handler registered for
// it, claims an address of its own and sends single frames, requests and
// broadcast transfers. Service-loop thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "platform/can_port.h"

constexpr uint8_t J1939_NULL_Address = 254;
constexpr uint8_t J1939_Global_Address = 255;
constexpr int J1939_maximum_message_size = 1785;  // 255 packets of 7 bytes

// One frame as received or sent.
struct tJ1939msg {
  uint8_t priority = 6;  // 0-7
  long pgn = 0;          // identifier bits 8-25: a destination-specific PGN keeps its PS byte
  uint8_t edp = 0;
  uint8_t dp = 0;
  uint8_t pdu_format = 0;    // PF
  uint8_t pdu_specific = 0;  // PS: destination (PF < 240) or group extension
  uint8_t source_address = 0;
  uint8_t data[8] = {};
  uint8_t len = 0;
  uint32_t can_id = 0;
};

// The fields of a 29-bit identifier.
tJ1939msg DecodeJ1939Id(uint32_t can_id);

// A handler gets the sender, the length (the frame's own length, or the size
// the transfer announced) and the bytes; its answer is not used by the link.
using tJ1939Handler = bool (*)(unsigned char source, int len, const unsigned char* data);

// One reassembly session of one remote source.
struct tJ1939_Transport {
  uint8_t data[J1939_maximum_message_size + 1] = {};
  int data_length = 0;  // bytes stored
  bool active = false;
  uint8_t source_address = 0;
  uint8_t pgn0 = 0, pgn1 = 0, pgn2 = 0;  // the PGN being transferred, least significant byte first
  bool BAM = false;
  uint8_t n_packets = 0;
  int message_size = 0;
  uint8_t seq = 1;  // next packet expected
  int transmit_count = 0;
};

class tJ1939_CAN {
 public:
  // The port is this machine's CAN back end unless a test hands in its own.
  explicit tJ1939_CAN(std::unique_ptr<tCANPort> port = nullptr);
  ~tJ1939_CAN();
  tJ1939_CAN(const tJ1939_CAN&) = delete;
  tJ1939_CAN& operator=(const tJ1939_CAN&) = delete;

  // Opens the port; no address, no handlers, nothing seen yet.
  bool Open(const char* port);
  bool IsOpen() const { return _open; }
  // A PGN already registered keeps its first handler.
  void RegisterHandler(long pgn, tJ1939Handler handler);
  // Once per service-loop pass: at most Frames_Per_Call frames, the address
  // claim's progress, and paced broadcast packets waiting to go out.
  void ParseMessages();

  // Each only while an address is claimed; otherwise silently skipped (false).
  bool SendMessage(tJ1939msg& msg);
  bool Request_Data_Transfer(unsigned char destination, long pgn);
  // Queues a broadcast transfer: the announcement now, the packets 50 ms
  // apart from later passes.
  bool SendBAM(long pgn, int length, const unsigned char* data, unsigned char priority);
  // A connection-mode announcement and its packets to one destination,
  // written at once (the address-change command of the fuel meters).
  bool SendToAddress(long pgn, int length, const unsigned char* data, unsigned char priority, unsigned char destination,
                     unsigned char control);

  bool AddressClaimed() const { return address_claimed; }
  uint8_t SourceAddress() const { return my_source_address; }
  uint64_t Name() const { return my_name; }
  bool Seen(uint8_t address) const { return all_sources[address]; }
  void MarkSeen(uint8_t address) { all_sources[address] = true; }

  static constexpr int Frames_Per_Call = 20;
  static constexpr uint32_t Claim_Wait_ms = 250;
  static constexpr uint32_t BAM_Packet_Gap_ms = 50;

  // The members below are the link's state; tests read them.
  std::unique_ptr<tCANPort> J1939_SocketCAN;
  bool _open = false;
  bool _request_active = false;
  struct tHandlerEntry {
    long pgn;
    tJ1939Handler handler;
  };
  std::vector<tHandlerEntry> handler_list;
  // One session per remote source address, created on first contact.
  std::array<std::unique_ptr<tJ1939_Transport>, 256> transport_list;
  uint8_t my_source_address = J1939_NULL_Address;
  uint64_t my_name = 0;
  bool address_claimed = false;
  bool address_claiming_in_process = false;
  bool address_claiming_failed = false;
  zel::SteadyTime address_claiming_timeout{};
  bool all_sources[256] = {};

  // Broadcast frames waiting for their turn: two transfers of the largest
  // size fit.
  static constexpr size_t BAM_Queue_Frames = 2 * 256;
  size_t BAMQueued() const { return bam_count_; }

 private:
  struct tQueuedFrame {
    uint32_t id;
    uint8_t data[8];
  };

  void HandleFrame(uint32_t id, uint8_t len, const uint8_t* data);
  void HandleRequest();
  void HandleConnection(const tJ1939msg& msg, const uint8_t* data);
  void HandleTransportData(const tJ1939msg& msg, const uint8_t* data);
  void HandleAddressClaim(uint8_t source, const uint8_t* data);
  void CompleteTransfer(tJ1939_Transport& session);
  void CallHandler(long pgn, uint8_t source, int len, const uint8_t* data) const;
  void AdvanceAddressClaim();
  void StartClaim();
  bool ChooseNextAddress();
  void BuildName();
  bool SendOwnClaim();
  // A connection-management frame to one remote node (priority 7).
  bool SendConnectionFrame(uint8_t destination, const uint8_t* bytes);
  void AbortTransfer(uint8_t destination, uint8_t reason, const uint8_t* pgn_bytes);
  bool Send(uint32_t id, uint8_t len, const uint8_t* data);
  void QueueBAMFrame(uint32_t id, const uint8_t* data);
  void SendQueuedBAMFrame();

  std::array<tQueuedFrame, BAM_Queue_Frames> bam_queue_{};
  size_t bam_head_ = 0;
  size_t bam_count_ = 0;
  zel::SteadyTime bam_next_send_{};
};

// The link of the process, created at start-up when the secondary controller
// carries J1939 (it stays even when opening failed); nullptr otherwise.
extern std::unique_ptr<tJ1939_CAN> J1939;
