/*
 * Runs the simulator's J1939 link over one CAN port: frames of up to 8 bytes go at once, longer
 * messages queue per source address, and received transport frames are gathered per sender and
 * receiving address into whole messages. Poll drains the port, routes connection-management and
 * data frames to OnConnect and OnData, delivers all else directly, then calls Advance. Both tables
 * persist across Poll calls, and only the front transfer of each source moves.
 */
#include "bus.h"

#include <algorithm>
#include <cmath>

namespace j1939sim {

uint32_t Raw(double value, double resolution, double offset, uint32_t max) {
  // Negative, zero or NaN gives 0, and anything at or above max gives max; Raw(1500, 0.25, 0,
  // 0xFFFE) is 6000.
  const double raw = std::round((value - offset) / resolution);
  if (!(raw > 0)) return 0;
  return raw >= max ? max : static_cast<uint32_t>(raw);
}

void tSimBus::Frame(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination, const uint8_t* data,
                    uint8_t len) {
  if (port_->SendFrame(MakeId(priority, pgn, destination, source), len, data)) {
    ++frames_sent_;
  } else {
    ++send_failures_;
  }
}

void tSimBus::Send(uint8_t priority, uint32_t pgn, uint8_t source, uint8_t destination, const uint8_t* data,
                   size_t len) {
  if (len <= 8) {
    Frame(priority, pgn, source, destination, data, static_cast<uint8_t>(len));
    return;
  }
  // 1785 bytes is 255 packets of seven; longer data is cut.
  len = std::min<size_t>(len, 1785);
  outgoing_[source].push_back({priority, pgn, source, destination, std::vector<uint8_t>(data, data + len)});
}

void tSimBus::Packet(const tOutgoing& transfer, int sequence) {
  uint8_t packet[8];
  std::fill(packet, packet + 8, 0xFF);
  packet[0] = static_cast<uint8_t>(sequence);
  // Packet n carries bytes from (n-1)*7: for 20 bytes, packet 3 takes 6 bytes from 14 and its last
  // byte stays 0xFF.
  const size_t from = static_cast<size_t>(sequence - 1) * 7;
  std::copy_n(transfer.data.begin() + static_cast<long>(from), std::min<size_t>(7, transfer.data.size() - from),
              packet + 1);
  Frame(transfer.priority, PGN_TP_Data, transfer.source, transfer.destination, packet, 8);
}

void tSimBus::Advance(Clock::time_point now) {
  for (auto& [source, queue] : outgoing_) {
    if (queue.empty()) continue;
    tOutgoing& transfer = queue.front();
    const int packets = Packets(transfer.data.size());
    // The first Advance only announces, then waits 50 ms before the first broadcast packet, or up
    // to the timeout for a clear-to-send.
    if (!transfer.announced) {
      uint8_t connect[8] = {transfer.destination == Global ? TP_BAM : TP_RTS, 0, 0, static_cast<uint8_t>(packets), 255};
      Put16(connect + 1, static_cast<uint32_t>(transfer.data.size()));
      Put24(connect + 5, transfer.pgn);
      Frame(transfer.priority, PGN_TP_Connect, source, transfer.destination, connect, 8);
      transfer.announced = true;
      transfer.due = now + (transfer.destination == Global ? std::chrono::milliseconds(BAM_Packet_Gap)
                                                           : std::chrono::milliseconds(Transfer_Timeout));
      continue;
    }
    if (transfer.destination != Global) {
      // Packets go as the receiver allows them; silence ends the transfer.
      while (transfer.next_packet <= transfer.last_packet) Packet(transfer, transfer.next_packet++);
      if (now >= transfer.due) queue.pop_front();
      continue;
    }
    if (now < transfer.due) continue;
    // A broadcast sends one packet per Advance, only once the gap has passed.
    Packet(transfer, transfer.next_packet++);
    transfer.due = now + BAM_Packet_Gap;
    if (transfer.next_packet > packets) queue.pop_front();
  }
}

void tSimBus::OnConnect(const tFrame& frame, Clock::time_point now, const std::function<bool(uint8_t)>& holds) {
  const uint8_t control = frame.data[0];
  const uint32_t pgn = Get24(frame.data + 5);
  if (control == TP_CTS || control == TP_EOM || control == TP_Abort) {
    // About a transfer of ours to the frame's sender.
    auto found = outgoing_.find(frame.destination);
    if (found == outgoing_.end() || found->second.empty()) return;
    tOutgoing& transfer = found->second.front();
    if (!transfer.announced || transfer.destination != frame.source || transfer.pgn != pgn) return;
    if (control == TP_CTS) {
      const int packets = Packets(transfer.data.size());
      // Byte 1 is how many packets may go and byte 2 the first: for 3 packets, 2 and 1 allow
      // packets 1 and 2.
      transfer.next_packet = std::clamp<int>(frame.data[2], 1, packets);
      transfer.last_packet = std::min(packets, transfer.next_packet + frame.data[1] - 1);
      transfer.due = now + Transfer_Timeout;
    } else {
      found->second.pop_front();
    }
    return;
  }
  if (control != TP_BAM && control != TP_RTS) return;
  // Broadcasts are taken for everyone, a directed transfer only for an address holds accepts.
  if (frame.destination != Global && !holds(frame.destination)) return;
  tIncoming& session = incoming_[{frame.source, frame.destination}];
  // A new announcement from the same sender to the same address replaces any unfinished session.
  session = {};
  session.pgn = pgn;
  session.size = std::min<size_t>(frame.data[1] | frame.data[2] << 8, 1785);
  session.packets = frame.data[3];
  session.answer = control == TP_RTS && frame.destination != Global;
  session.data.assign(static_cast<size_t>(session.packets) * 7, 0xFF);
  session.deadline = now + Transfer_Timeout;
  if (session.answer) {
    // The reply clears every packet from the first, sent from the addressed node back to the
    // sender.
    uint8_t clear[8] = {TP_CTS, static_cast<uint8_t>(session.packets), 1, 255, 255};
    Put24(clear + 5, pgn);
    Frame(7, PGN_TP_Connect, frame.destination, frame.source, clear, 8);
  }
}

void tSimBus::OnData(const tFrame& frame, Clock::time_point now, const std::function<void(const tMessage&)>& deliver) {
  auto found = incoming_.find({frame.source, frame.destination});
  if (found == incoming_.end() || now > found->second.deadline) return;
  tIncoming& session = found->second;
  const int sequence = frame.data[0];
  if (sequence < 1 || sequence > session.packets) return;
  std::copy_n(frame.data + 1, 7, session.data.begin() + (sequence - 1) * 7);
  session.deadline = now + Transfer_Timeout;
  // The message is complete only once received reaches the announced count.
  if (++session.received < session.packets) return;
  if (session.answer) {
    uint8_t done[8] = {TP_EOM, 0, 0, static_cast<uint8_t>(session.packets), 255};
    Put16(done + 1, static_cast<uint32_t>(session.size));
    Put24(done + 5, session.pgn);
    Frame(7, PGN_TP_Connect, frame.destination, frame.source, done, 8);
  }
  // Out of the table first: what the message sets off may start a new session.
  const tIncoming finished = std::move(session);
  incoming_.erase(found);
  // The buffer holds whole packets, so delivery is cut to the announced size: 20 of 21 bytes.
  deliver({frame.priority, finished.pgn, frame.source, frame.destination, finished.data.data(),
           std::min(finished.size, finished.data.size())});
}

void tSimBus::Poll(Clock::time_point now, const std::function<bool(uint8_t)>& holds,
                   const std::function<void(const tMessage&)>& deliver) {
  uint32_t id = 0;
  uint8_t len = 0;
  uint8_t data[8];
  while (port_->GetFrame(id, len, data)) {
    if ((id & CAN_Extended_Frame_Flag) == 0) continue;  // a standard frame: not J1939
    tFrame frame = ReadId(id & CAN_Id_Mask);
    frame.len = std::min<uint8_t>(len, 8);
    std::copy_n(data, 8, frame.data);
    // Transport frames shorter than 8 bytes go to deliver as they are.
    if (frame.pgn == PGN_TP_Connect && frame.len == 8) {
      OnConnect(frame, now, holds);
    } else if (frame.pgn == PGN_TP_Data && frame.len == 8) {
      OnData(frame, now, deliver);
    } else {
      deliver({frame.priority, frame.pgn, frame.source, frame.destination, frame.data, frame.len});
    }
  }
  // Transfers move on once per Poll, after this round's clear-to-sends have been applied.
  Advance(now);
}

}  // namespace j1939sim
