/*
 * Received frames come from the CAN port in ParseMessages, keep only 29-bit data frames, and are
 * routed by HandleFrame: group PGNs and frames addressed to other nodes go straight to the
 * registered handler, while requests, transport-protocol frames and address claims addressed to us
 * or to all are handled here. Transport transfers are rebuilt in one session per source and reach
 * the handler whole. An address claim starts at 128, skips every source already heard, and counts
 * as held after Claim_Wait_ms with no lower NAME contesting it. Every send except the claim waits
 * for that address, and broadcast packets leave a ring queue one per pass, BAM_Packet_Gap_ms
 * apart.
 */
#include "engines/j1939_link.h"

#include <algorithm>
#include <cstring>

#include "bridge/side/identity.h"
#include "engines/j1939_raw.h"
#include "platform/board_serial.h"
#include "platform/can_backends.h"

std::unique_ptr<tJ1939_CAN> J1939;

namespace {

constexpr uint8_t PF_Acknowledgement = 232;
constexpr uint8_t PF_Request = 234;
constexpr uint8_t PF_Transport_Data = 235;
constexpr uint8_t PF_Connection = 236;
constexpr uint8_t PF_Address_Claim = 238;
constexpr uint8_t PF_First_Group = 240;  // from here on PS is a group extension, not a destination

constexpr uint8_t TP_Request_To_Send = 16;
constexpr uint8_t TP_Clear_To_Send = 17;
constexpr uint8_t TP_End_Of_Message = 19;
constexpr uint8_t TP_Broadcast = 32;
constexpr uint8_t TP_Abort = 255;
constexpr uint8_t Abort_No_Resources = 2;
constexpr uint8_t Abort_Bad_Sequence = 7;
constexpr uint8_t Abort_Duplicate_Sequence = 8;
constexpr int TP_Bytes_Per_Packet = 7;

// Besides the extended-frame flag, the identifier word can carry these two flags; ParseMessages
// drops any frame that has either one.
constexpr uint32_t CAN_RTR_Flag = 0x40000000U;
constexpr uint32_t CAN_Error_Flag = 0x20000000U;

// Priority 6, PF 238, destination global; SendOwnClaim ORs in our source address.
constexpr uint32_t Address_Claim_Id = 0x18EEFF00U;
// Priority 6, PF 234; the destination goes into bits 8-15 and our source address into the low
// byte.
constexpr uint32_t Request_Id = 0x18EA0000U;
constexpr uint32_t Connection_Reply_Id = 0x1CEC0000U;  // priority 7

// The fixed upper half of the NAME: arbitrary-address capable, industry
// group 4 (marine), vehicle system 80, function 170, instances 0.
constexpr uint64_t Name_Fixed = uint64_t{1} << 63 | uint64_t{4} << 60 | uint64_t{80} << 49 | uint64_t{170} << 40;
// The low 21 bits of the NAME hold the unique number, and bits 21-31 hold the manufacturer code
// (see BuildName).
constexpr uint32_t Unique_Number_Mask = 0x1FFFFF;

// Example: priority 7, PF 236, destination 0x20, source 0x80 gives 0x1CEC2080; the priority is
// masked to 3 bits.
uint32_t ConnectionId(uint8_t priority, uint8_t pf, uint8_t destination, uint8_t source) {
  return static_cast<uint32_t>(priority & 7) << 26 | static_cast<uint32_t>(pf) << 16 |
         static_cast<uint32_t>(destination) << 8 | source;
}

// Rounds up: 8 bytes need 2 packets, and 1785 bytes need 255, so the count fits the byte it is
// written into.
int PacketCount(int length) { return (length + TP_Bytes_Per_Packet - 1) / TP_Bytes_Per_Packet; }

// Announcement of a transfer: control, size, packets, 255, PGN.
void FillAnnouncement(uint8_t* out, uint8_t control, int length, long pgn) {
  // Callers check the length with ValidTransferLength first, so the size and packet count fit
  // their fields.
  out[0] = control;
  out[1] = static_cast<uint8_t>(length);
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(PacketCount(length));
  out[4] = 0xFF;
  out[5] = static_cast<uint8_t>(pgn);
  out[6] = static_cast<uint8_t>(pgn >> 8);
  out[7] = static_cast<uint8_t>(pgn >> 16);
}

// Packet `index` (from 0) of a transfer, the tail padded with 255.
void FillPacket(uint8_t* out, int index, int length, const unsigned char* data) {
  out[0] = static_cast<uint8_t>(index + 1);
  const int at = index * TP_Bytes_Per_Packet;
  // Example: with length 10, packet 1 starts at byte 7 and takes 3 bytes, and the last four bytes
  // stay 255 from the memset.
  const int take = std::min(TP_Bytes_Per_Packet, length - at);
  std::memset(out + 1, 0xFF, TP_Bytes_Per_Packet);
  std::memcpy(out + 1, data + at, static_cast<size_t>(take));
}

bool ValidTransferLength(int length, const unsigned char* data) {
  return data != nullptr && length >= 1 && length <= J1939_maximum_message_size;
}

}  // namespace

// The PGN is the 18 bits above the source byte (EDP, DP, PF and PS), so 0x18EAFF80 gives PGN
// 0xEAFF and source 0x80.
tJ1939msg DecodeJ1939Id(uint32_t can_id) {
  tJ1939msg msg;
  msg.can_id = can_id;
  msg.priority = static_cast<uint8_t>(can_id >> 26 & 7);
  msg.edp = static_cast<uint8_t>(can_id >> 25 & 1);
  msg.dp = static_cast<uint8_t>(can_id >> 24 & 1);
  msg.pdu_format = static_cast<uint8_t>(can_id >> 16);
  msg.pdu_specific = static_cast<uint8_t>(can_id >> 8);
  msg.source_address = static_cast<uint8_t>(can_id);
  msg.pgn = static_cast<long>(can_id >> 8 & 0x3FFFF);
  return msg;
}

// A null port means this machine's own back end from MakeCANPort.
tJ1939_CAN::tJ1939_CAN(std::unique_ptr<tCANPort> port) : J1939_SocketCAN(port ? std::move(port) : MakeCANPort()) {}

tJ1939_CAN::~tJ1939_CAN() {
  if (_open) J1939_SocketCAN->Close();
}

// Each open clears the handlers, sessions, queue and claim, so handlers must be registered after
// Open and the next pass starts a fresh claim.
bool tJ1939_CAN::Open(const char* port) {
  my_source_address = J1939_NULL_Address;
  my_name = 0;
  handler_list.clear();
  address_claimed = address_claiming_in_process = address_claiming_failed = false;
  std::fill(std::begin(all_sources), std::end(all_sources), false);
  for (auto& session : transport_list) session.reset();
  bam_count_ = 0;
  _open = J1939_SocketCAN->Open(port);
  return _open;
}

void tJ1939_CAN::RegisterHandler(long pgn, tJ1939Handler handler) {
  // Registering the same PGN again is ignored, not replaced.
  const bool known = std::any_of(handler_list.begin(), handler_list.end(),
                                 [pgn](const tHandlerEntry& entry) { return entry.pgn == pgn; });
  if (!known) handler_list.push_back({pgn, handler});
}

// Only the first matching entry runs; a PGN with no handler is dropped silently.
void tJ1939_CAN::CallHandler(long pgn, uint8_t source, int len, const uint8_t* data) const {
  for (const tHandlerEntry& entry : handler_list) {
    if (entry.pgn == pgn) {
      entry.handler(source, len, data);
      return;
    }
  }
}

void tJ1939_CAN::ParseMessages() {
  if (!_open) return;
  uint32_t id = 0;
  uint8_t len = 0;
  uint8_t data[8] = {};
  // The frame limit keeps a busy bus from holding up the service loop; frames left over wait in
  // the port for the next pass.
  for (int taken = 0; taken < Frames_Per_Call && J1939_SocketCAN->GetFrame(id, len, data); ++taken) {
    // Only 29-bit data frames carry J1939.
    if ((id & CAN_Extended_Frame_Flag) == 0 || (id & (CAN_RTR_Flag | CAN_Error_Flag)) != 0) continue;
    // The length is clipped to 8 because the buffer and every handler assume at most 8 data bytes.
    HandleFrame(id & CAN_Id_Mask, std::min<uint8_t>(len, 8), data);
  }
  // The claim and the broadcast queue advance on every pass, even when no frame arrived.
  AdvanceAddressClaim();
  SendQueuedBAMFrame();
}

void tJ1939_CAN::HandleFrame(uint32_t id, uint8_t len, const uint8_t* data) {
  const tJ1939msg msg = DecodeJ1939Id(id);
  // Every sender is recorded, even when the frame is for someone else; ChooseNextAddress skips
  // these addresses.
  all_sources[msg.source_address] = true;
  const bool to_us = msg.pdu_specific == J1939_Global_Address ||
                     (my_source_address != J1939_NULL_Address && msg.pdu_specific == my_source_address);
  // Group PGNs and destination-specific frames meant for another node skip the link's own
  // handling; their PGN still includes the PS byte.
  if (msg.pdu_format >= PF_First_Group || !to_us) {
    CallHandler(msg.pgn, msg.source_address, len, data);
    return;
  }
  // The link's own groups have fixed lengths; shorter frames are not theirs.
  switch (msg.pdu_format) {
    case PF_Acknowledgement:
      return;
    case PF_Request:
      if (len >= 3) HandleRequest();
      return;
    case PF_Connection:
      if (len == 8) HandleConnection(msg, data);
      return;
    case PF_Transport_Data:
      if (len == 8) HandleTransportData(msg, data);
      return;
    case PF_Address_Claim:
      if (len == 8) HandleAddressClaim(msg.source_address, data);
      return;
    default:
      CallHandler(msg.pgn, msg.source_address, len, data);
  }
}

// Whatever is asked for, the answer is who we are.
void tJ1939_CAN::HandleRequest() {
  if (address_claimed || address_claiming_in_process) SendOwnClaim();
}

void tJ1939_CAN::HandleConnection(const tJ1939msg& msg, const uint8_t* data) {
  const uint8_t source = msg.source_address;
  const uint8_t control = data[0];
  const uint8_t* pgn_bytes = data + 5;
  // A reference to the slot, so a session created below is stored in transport_list.
  std::unique_ptr<tJ1939_Transport>& slot = transport_list[source];
  if (control == TP_Abort) {
    // An abort ends only a connection-mode session for the same PGN; broadcasts cannot be aborted.
    if (slot && slot->active && !slot->BAM && slot->pgn0 == pgn_bytes[0] && slot->pgn1 == pgn_bytes[1] &&
        slot->pgn2 == pgn_bytes[2]) {
      slot->active = false;
    }
    return;
  }
  // Clear-to-send and acknowledgements answer connection transfers of ours,
  // and the link sends none that waits for them.
  const bool broadcast = control == TP_Broadcast;
  if (!broadcast && control != TP_Request_To_Send) return;
  // A request to send must name us, and we must be able to answer it, to a
  // node's own address (254 and 255 are none: the answer would go to all).
  if (!broadcast && (msg.pdu_specific != my_source_address || !address_claimed || source >= J1939_NULL_Address)) {
    return;
  }

  // A new announcement ends whatever this source was sending before.
  if (slot) slot->active = false;
  const int size = j1939::Get16(data + 1);
  const uint8_t packets = data[3];
  // The announced packets must be able to carry the size: 20 bytes in 2 packets (14 bytes) is
  // refused. At most 255 packets of 7 bytes, 1785, is allowed.
  if (size < 1 || size > J1939_maximum_message_size || packets * TP_Bytes_Per_Packet < size) {
    if (!broadcast) AbortTransfer(source, Abort_No_Resources, pgn_bytes);
    return;
  }
  if (!slot) slot = std::make_unique<tJ1939_Transport>();
  tJ1939_Transport& session = *slot;
  session.source_address = source;
  session.pgn0 = pgn_bytes[0];
  session.pgn1 = pgn_bytes[1];
  session.pgn2 = pgn_bytes[2];
  session.message_size = size;
  session.n_packets = packets;
  session.BAM = broadcast;
  session.active = true;
  // The clear-to-send below asks for one packet numbered 1, so a connection-mode sender is paced
  // one packet per answer.
  session.seq = 1;
  session.transmit_count = 0;
  session.data_length = 0;
  if (!broadcast) {
    const uint8_t cts[8] = {TP_Clear_To_Send, 1, 1, 0xFF, 0xFF, session.pgn0, session.pgn1, session.pgn2};
    SendConnectionFrame(source, cts);
  }
}

// Packets are taken in order only: a lost or repeated one spoils the message,
// and bytes must never land in the wrong place, so the transfer ends there
// (a connection-mode sender is told why).
void tJ1939_CAN::HandleTransportData(const tJ1939msg& msg, const uint8_t* data) {
  tJ1939_Transport* session = transport_list[msg.source_address].get();
  if (!session || !session->active) return;
  if (data[0] != session->seq) {
    session->active = false;
    if (!session->BAM) {
      const uint8_t pgn_bytes[3] = {session->pgn0, session->pgn1, session->pgn2};
      // One below the expected number counts as a repeat: expecting 4 and receiving 3 gives the
      // duplicate reason, and any other number gives the bad-sequence reason.
      const bool repeated = data[0] + 1 == session->seq;
      AbortTransfer(msg.source_address, repeated ? Abort_Duplicate_Sequence : Abort_Bad_Sequence, pgn_bytes);
    }
    return;
  }
  // Every byte counts, 0xFF too; the padding after the announced size does not.
  const int take = std::min(TP_Bytes_Per_Packet, session->message_size - session->data_length);
  std::memcpy(session->data + session->data_length, data + 1, static_cast<size_t>(take));
  session->data_length += take;
  ++session->transmit_count;
  ++session->seq;
  // The transfer ends on the announced packet count, not on the byte count.
  if (session->transmit_count >= session->n_packets) {
    CompleteTransfer(*session);
  } else if (!session->BAM) {
    // Each clear-to-send asks for exactly the next packet.
    const uint8_t cts[8] = {TP_Clear_To_Send, 1, session->seq, 0xFF, 0xFF, session->pgn0, session->pgn1, session->pgn2};
    SendConnectionFrame(msg.source_address, cts);
  }
}

void tJ1939_CAN::CompleteTransfer(tJ1939_Transport& session) {
  session.active = false;
  session.seq = 1;
  if (!session.BAM) {
    const uint8_t ack[8] = {TP_End_Of_Message,
                            static_cast<uint8_t>(session.message_size),
                            static_cast<uint8_t>(session.message_size >> 8),
                            static_cast<uint8_t>(session.transmit_count),
                            0xFF,
                            session.pgn0,
                            session.pgn1,
                            session.pgn2};
    SendConnectionFrame(session.source_address, ack);
  }
  // The PGN bytes arrived least significant first; the handler gets the bytes actually stored.
  const long pgn = session.pgn0 | session.pgn1 << 8 | session.pgn2 << 16;
  CallHandler(pgn, session.source_address, session.data_length, session.data);
}

// Only a claim for our own address is a contest; the lower NAME keeps it.
void tJ1939_CAN::HandleAddressClaim(uint8_t source, const uint8_t* data) {
  // Claims from others matter only while we hold an address or are claiming one.
  if (!address_claimed && !address_claiming_in_process) return;
  if (source != my_source_address) return;
  uint64_t theirs = 0;
  // The NAME arrives least significant byte first, the same order SendOwnClaim writes.
  for (int i = 7; i >= 0; --i) theirs = theirs << 8 | data[i];
  // A NAME equal to ours or higher loses, so we announce our claim again and keep the address.
  if (theirs >= my_name) {
    SendOwnClaim();
    return;
  }
  address_claimed = false;
  address_claiming_in_process = true;
  bam_count_ = 0;  // queued broadcasts carry the address we lost
  // If no address is left, the link gives up for good: address_claiming_failed stays set until the
  // next Open.
  if (!ChooseNextAddress()) return;
  BuildName();
  address_claiming_timeout = zel::SteadyNow() + std::chrono::milliseconds(Claim_Wait_ms);
  SendOwnClaim();
}

void tJ1939_CAN::AdvanceAddressClaim() {
  if (address_claimed || address_claiming_failed) return;
  if (!address_claiming_in_process) {
    StartClaim();
  } else if (zel::SteadyNow() >= address_claiming_timeout) {
    address_claiming_in_process = false;
    address_claimed = true;
  }
}

void tJ1939_CAN::StartClaim() {
  if (!ChooseNextAddress()) return;
  address_claiming_in_process = true;
  BuildName();
  address_claiming_timeout = zel::SteadyNow() + std::chrono::milliseconds(Claim_Wait_ms);
  SendOwnClaim();
}

bool tJ1939_CAN::ChooseNextAddress() {
  // The first try is 128, and later tries go upward from the lost address. Example: if 128 and 129
  // have been heard, 130 is tried. Addresses below 128 are never used, and reaching 254 means
  // failure.
  int address = my_source_address == J1939_NULL_Address ? 128 : my_source_address + 1;
  while (address < J1939_NULL_Address && all_sources[address]) ++address;
  if (address >= J1939_NULL_Address) {
    my_source_address = J1939_NULL_Address;
    address_claimed = address_claiming_in_process = false;
    address_claiming_failed = true;
    return false;
  }
  my_source_address = static_cast<uint8_t>(address);
  return true;
}

void tJ1939_CAN::BuildName() {
  // The fixed upper part, then the manufacturer code in bits 21-31, then the low 21 bits of the
  // serial number. A lower NAME wins a contest.
  my_name =
      Name_Fixed | static_cast<uint64_t>(OwnManufacturerCode & 0x7FF) << 21 | (RPi_Serial_Number & Unique_Number_Mask);
}

bool tJ1939_CAN::SendOwnClaim() {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(my_name >> (8 * i));
  // The claim is sent during claiming too, so it uses Send directly and is not held back by
  // address_claimed.
  return Send(Address_Claim_Id | my_source_address, 8, bytes);
}

bool tJ1939_CAN::SendConnectionFrame(uint8_t destination, const uint8_t* bytes) {
  if (!address_claimed) return false;
  // Priority 7, PF 236, sent to one destination and carrying our source address.
  return Send(Connection_Reply_Id | static_cast<uint32_t>(destination) << 8 | my_source_address, 8, bytes);
}

void tJ1939_CAN::AbortTransfer(uint8_t destination, uint8_t reason, const uint8_t* pgn_bytes) {
  const uint8_t abort[8] = {TP_Abort, reason, 0xFF, 0xFF, 0xFF, pgn_bytes[0], pgn_bytes[1], pgn_bytes[2]};
  SendConnectionFrame(destination, abort);
}

bool tJ1939_CAN::Send(uint32_t id, uint8_t len, const uint8_t* data) {
  return _open && J1939_SocketCAN->SendFrame(id, len, data);
}

bool tJ1939_CAN::SendMessage(tJ1939msg& msg) {
  if (!address_claimed) return false;
  // The PGN and identifier are rebuilt from the fields, so any values the caller put there are
  // overwritten and the source is always our address.
  msg.source_address = my_source_address;
  msg.pgn = static_cast<long>(msg.edp & 1) << 17 | static_cast<long>(msg.dp & 1) << 16 | msg.pdu_format << 8 |
            msg.pdu_specific;
  msg.can_id = static_cast<uint32_t>(msg.priority & 7) << 26 | static_cast<uint32_t>(msg.edp & 1) << 25 |
               static_cast<uint32_t>(msg.dp & 1) << 24 | static_cast<uint32_t>(msg.pdu_format) << 16 |
               static_cast<uint32_t>(msg.pdu_specific) << 8 | my_source_address;
  msg.len = std::min<uint8_t>(msg.len, 8);
  return Send(msg.can_id, msg.len, msg.data);
}

bool tJ1939_CAN::Request_Data_Transfer(unsigned char destination, long pgn) {
  if (!address_claimed) return false;
  // The requested PGN is sent least significant byte first.
  const uint8_t bytes[3] = {static_cast<uint8_t>(pgn), static_cast<uint8_t>(pgn >> 8), static_cast<uint8_t>(pgn >> 16)};
  return Send(Request_Id | static_cast<uint32_t>(destination) << 8 | my_source_address, 3, bytes);
}

bool tJ1939_CAN::SendBAM(long pgn, int length, const unsigned char* data, unsigned char priority) {
  if (!address_claimed || !ValidTransferLength(length, data)) return false;
  const int packets = PacketCount(length);
  // One broadcast at a time: a later one is announced after the packets before it.
  const bool now = bam_count_ == 0;
  // Counts the packets, plus the announcement when it must also be queued. Example: a 255-packet
  // transfer queues 255 frames, and a second one adds 256, giving 511 of the 512 slots.
  if (bam_count_ + static_cast<size_t>(packets) + (now ? 0 : 1) > BAM_Queue_Frames) return false;
  uint8_t frame[8];
  FillAnnouncement(frame, TP_Broadcast, length, pgn);
  const uint32_t announce_id = ConnectionId(priority, PF_Connection, J1939_Global_Address, my_source_address);
  if (now) {
    // When the queue is empty the announcement goes out now, and the first packet waits one gap;
    // if that send fails, nothing is queued.
    if (!Send(announce_id, 8, frame)) return false;
    bam_next_send_ = zel::SteadyNow() + std::chrono::milliseconds(BAM_Packet_Gap_ms);
  } else {
    // Queued behind the earlier transfer's packets, so it goes out one gap after that transfer's
    // last packet.
    QueueBAMFrame(announce_id, frame);
  }
  const uint32_t packet_id = ConnectionId(priority, PF_Transport_Data, J1939_Global_Address, my_source_address);
  for (int i = 0; i < packets; ++i) {
    FillPacket(frame, i, length, data);
    QueueBAMFrame(packet_id, frame);
  }
  return true;
}

bool tJ1939_CAN::SendToAddress(long pgn, int length, const unsigned char* data, unsigned char priority,
                               unsigned char destination, unsigned char control) {
  if (!address_claimed || !ValidTransferLength(length, data)) return false;
  uint8_t frame[8];
  FillAnnouncement(frame, control, length, pgn);
  // The frames go out back to back with no clear-to-send awaited. A failed frame makes the result
  // false, but the remaining frames are still sent.
  bool sent = Send(ConnectionId(priority, PF_Connection, destination, my_source_address), 8, frame);
  const uint32_t packet_id = ConnectionId(priority, PF_Transport_Data, destination, my_source_address);
  for (int i = 0; i < PacketCount(length); ++i) {
    FillPacket(frame, i, length, data);
    sent = Send(packet_id, 8, frame) && sent;
  }
  return sent;
}

void tJ1939_CAN::QueueBAMFrame(uint32_t id, const uint8_t* data) {
  // The ring index wraps; SendBAM checked the room first, so a queued frame never overwrites one
  // still waiting.
  tQueuedFrame& slot = bam_queue_[(bam_head_ + bam_count_) % BAM_Queue_Frames];
  slot.id = id;
  std::memcpy(slot.data, data, 8);
  ++bam_count_;
}

void tJ1939_CAN::SendQueuedBAMFrame() {
  if (bam_count_ == 0) return;
  const zel::SteadyTime now = zel::SteadyNow();
  // At most one frame leaves per pass, and never sooner than the gap after the previous one.
  if (now < bam_next_send_) return;
  const tQueuedFrame& frame = bam_queue_[bam_head_];
  if (!Send(frame.id, 8, frame.data)) return;  // tried again at the next pass
  bam_head_ = (bam_head_ + 1) % BAM_Queue_Frames;
  --bam_count_;
  bam_next_send_ = now + std::chrono::milliseconds(BAM_Packet_Gap_ms);
}
