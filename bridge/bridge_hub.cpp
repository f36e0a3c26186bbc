/*
 * Routes traffic between network clients, each held in a slot of StreamList with a reader suited
 * to its format, and the bus, serial and UDP outputs. Outgoing CAN frames, NMEA 2000 messages and
 * NMEA 0183 sentences are encoded once per call and written to each slot whose format matches,
 * skipping the slot they came from. Incoming client data is decoded slot by slot under mutex_ into
 * the shared decoded_, sentences_ and decoded_frame_ buffers. It is then sent back through the
 * same distribution paths after the lock is released. Overflowing client pipes are marked in a bit
 * set under the lock and reported once it is released.
 */
#include "bridge/bridge_hub.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "bridge/dispatch.h"
#include "bridge/msglog_format.h"
#include "bridge/raw_format.h"
#include "bridge/side/nodes.h"
#include "bridge/udp_server.h"
#include "bridge/yd_format.h"
#include "bridge/zq_stream.h"
#include "core/console.h"
#include "n0183/n0183_module.h"
#include "n0183/n0183_to_n2k.h"
#include "n0183/n0183_tracker.h"
#include "n0183/n2k_to_n0183.h"

tBridge_Hub Bridge_Hub;

namespace {

// Indexed by the stream type. The null entry for closed is never printed, because AddStreamHandler
// rejects closed before the lookup.
constexpr const char* Opened_Messages[] = {
    nullptr,
    "N2K:  Client process opened",
    "N2K:  RAW server opened",
    "N2K:  Actisense server opened",
    "N2K:  N0813 server opened",
    "N2K:  ASCII RAW server opened",
    "N2K:  Message log server opened",
    "N2K:  Pelagon server opened",
};

constexpr uint8_t ZQ_Default_Source = 15;
constexpr char Pause_Text[] = "\r\nPaused - press return to continue\r\n";

// Every client write goes through here, so that character and byte buffers share one pipe call.
void Write(tServe_N2kStream& pipe, const void* bytes, size_t n) { pipe.write(static_cast<const uint8_t*>(bytes), n); }

}  // namespace

tstreamhandler::tstreamhandler() = default;
tstreamhandler::~tstreamhandler() = default;

tBridge_Hub::tBridge_Hub() {
  // Client pipes signal input_ when data arrives. ProcessIncomingMessages drains that wakeup
  // before reading any slot.
  for (tstreamhandler& h : StreamList) h.Serve_N2kStream.SetInputWakeup(&input_);
}
tBridge_Hub::~tBridge_Hub() = default;

unsigned tBridge_Hub::n_server_streams() const {
  const std::lock_guard lock(mutex_);
  return n_server_streams_;
}

// Returns the slot's pipe for the connection to feed, or nullptr on a bad type or when every slot
// is taken.
tServe_N2kStream* tBridge_Hub::AddStreamHandler(tStreamtype type, const void* socket) {
  if (type == closed || type > pelagon_stream) {
    PrintLine("Invalid server type");
    return nullptr;
  }
  PrintLine(Opened_Messages[type]);
  unsigned slot = 0;
  tServe_N2kStream* pipe = nullptr;
  {
    const std::lock_guard lock(mutex_);
    // A slot freed below the highest one is taken even when the count is at
    // its limit: otherwise one early disconnect would lock clients out.
    while (slot < n_server_streams_ && StreamList[slot].Streamtype != closed) ++slot;
    // Reached only when no slot below the count is closed and the count is already
    // max_server_streams. With a limit of 8, slots 0 to 7 open and slot 3 closed, slot 3 is reused
    // and the count stays 8.
    if (slot == max_server_streams) return nullptr;
    if (slot == n_server_streams_) ++n_server_streams_;

    tstreamhandler& h = StreamList[slot];
    h.ss = socket;
    h.pause = false;
    h.Serve_N2kStream.Reserve();
    // The stream type value is used directly as the message format. Only formats that decode
    // client input get a reader; the others fall through with none.
    switch (static_cast<tMsgFormat>(type)) {
      case actisense:
        h.pActisenseReader = std::make_unique<tActisenseReader>();
        h.pActisenseReader->SetReadStream(&h.Serve_N2kStream);
        break;
      case ZQ_binary:
        h.pZQstream = std::make_unique<tZQstream>(ZQ_Default_Source);
        h.pZQstream->SetReadStream(&h.Serve_N2kStream);
        break;
      case raw_can:
        h.pRAWReader = std::make_unique<tRAWFrameReader>();
        break;
      case YD_raw:
        h.pYDReader = std::make_unique<tYDLineReader>();
        break;
      case N0183:
        h.pNMEA0183 = std::make_unique<tN0183Reader>(&h.Serve_N2kStream);
        break;
      default:
        break;
    }
    h.Streamtype = type;
    h.msgformat = static_cast<tMsgFormat>(type);
    pipe = &h.Serve_N2kStream;
  }
  PrintLine("N2k:  Hub entry " + std::to_string(slot) + " added for " + std::to_string(type));
  return pipe;
}

void tBridge_Hub::RemoveStreamHandler(tServe_N2kStream* stream) {
  int removed = -1;
  {
    const std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < n_server_streams_; ++i) {
      tstreamhandler& h = StreamList[i];
      // A slot already closed is skipped, so a second removal of the same pipe changes nothing.
      if (&h.Serve_N2kStream != stream || h.Streamtype == closed) continue;
      h.Streamtype = closed;
      h.msgformat = badformat;
      h.ss = nullptr;
      h.pZQstream.reset();
      h.pActisenseReader.reset();
      h.pRAWReader.reset();
      h.pYDReader.reset();
      h.pNMEA0183.reset();
      h.Serve_N2kStream.Release();
      removed = static_cast<int>(i);
      break;
    }
    while (n_server_streams_ > 0 && StreamList[n_server_streams_ - 1].Streamtype == closed) --n_server_streams_;
  }
  if (removed >= 0) PrintLine("N2K:  Hub entry " + std::to_string(removed) + " removed");
}

bool tBridge_Hub::ClientIsActive(tStreamtype type) const {
  const std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < n_server_streams_; ++i) {
    if (StreamList[i].Streamtype == type) return true;
  }
  return false;
}

unsigned tBridge_Hub::ActiveClientCount() const {
  const std::lock_guard lock(mutex_);
  unsigned count = 0;
  for (unsigned i = 0; i < n_server_streams_; ++i) {
    // Counts only stream types ordered above ZQ_stream, so closed and ZQ_stream slots are not
    // included.
    if (StreamList[i].Streamtype > ZQ_stream) ++count;
  }
  return count;
}

uint64_t tBridge_Hub::DroppedRecords() const {
  uint64_t dropped = 0;
  // Sums over every slot in StreamList, including those at or above the count.
  for (const tstreamhandler& h : StreamList) dropped += h.Serve_N2kStream.DroppedRecords();
  return dropped;
}

// Called with mutex_ held. The notice is taken from the pipe, so each overflow sets the slot's bit
// once.
void tBridge_Hub::NoteOverflow(unsigned slot) {
  if (StreamList[slot].Serve_N2kStream.TakeOverflowNotice()) overflowing_slots_ |= 1U << slot;
}

void tBridge_Hub::ReportOverflows() {
  uint32_t slots;
  {
    const std::lock_guard lock(mutex_);
    slots = overflowing_slots_;
    overflowing_slots_ = 0;
  }
  // Each set bit names a slot. Slots 0b101 print lines for slots 0 and 2.
  for (unsigned slot = 0; slots != 0; ++slot, slots >>= 1) {
    if (slots & 1U) {
      PrintLine("N2K:  Hub entry " + std::to_string(slot) + " client is not reading - dropping its oldest output");
    }
  }
}

void tBridge_Hub::DistributeMessage(uint32_t id, uint8_t len, const uint8_t* data, unsigned from_slot) {
  // Longer payloads do not fit a single CAN frame and are ignored.
  if (len > 8) return;
  {
    const std::lock_guard lock(mutex_);
    uint8_t raw[MaxRAWFrameLen];
    size_t raw_len = 0;
    char line[MaxYDLineLen];
    size_t line_len = 0;
    for (unsigned i = 0; i < n_server_streams_; ++i) {
      if (i == from_slot) continue;
      tstreamhandler& h = StreamList[i];
      if (h.msgformat == raw_can) {
        // A length of zero means not yet encoded, so each format is encoded at most once per
        // frame, however many clients share it.
        if (raw_len == 0) raw_len = RAW_Encode(id, len, data, raw);
        Write(h.Serve_N2kStream, raw, raw_len);
      } else if (h.msgformat == YD_raw) {
        if (line_len == 0) line_len = RAW_to_YD(id, len, data, true, line);
        Write(h.Serve_N2kStream, line, line_len);
      } else {
        continue;
      }
      NoteOverflow(i);
    }
    // An ASCII RAW client sees its own frame come back as transmitted.
    if (from_slot < n_server_streams_ && StreamList[from_slot].msgformat == YD_raw) {
      // Re-encoded with the flag false, replacing the shared line, since no other client uses it
      // after the loop.
      line_len = RAW_to_YD(id, len, data, false, line);
      Write(StreamList[from_slot].Serve_N2kStream, line, line_len);
    }
  }
  if (overflowing_slots_ != 0) ReportOverflows();
  // The UDP servers always get the frame, whichever slot it came from.
  if (RAW_UDP_Server) RAW_UDP_Server->writeframe(id, len, data);
  if (YD_UDP_Server) YD_UDP_Server->writeYDframe(id, len, data, false);
}

// Passes No_Message_Source as the origin, which Publish compares with each slot index when
// skipping the sender.
void tBridge_Hub::DistributeMessage(const tN2kMsg& msg) { Publish(msg, No_Message_Source); }

void tBridge_Hub::Publish(const tN2kMsg& msg, unsigned from_slot) {
  {
    const std::lock_guard lock(mutex_);
    char line[MaxASCIILineLen];
    size_t line_len = 0;
    for (unsigned i = 0; i < n_server_streams_; ++i) {
      if (i == from_slot) continue;
      tstreamhandler& h = StreamList[i];
      switch (h.msgformat) {
        case actisense:
          msg.SendInActisenseFormat(&h.Serve_N2kStream);
          break;
        case msglog:
          // A paused message-log client gets nothing and has no overflow noted.
          if (h.pause) continue;
          if (line_len == 0) line_len = MakeASCIILine(msg, line);
          Write(h.Serve_N2kStream, line, line_len);
          break;
        case ZQ_binary:
          tZQstream::SendMessageToStream(msg, h.Serve_N2kStream);
          break;
        default:
          continue;
      }
      NoteOverflow(i);
    }
  }
  if (overflowing_slots_ != 0) ReportOverflows();
  // Work beyond the clients runs after mutex_ is released: the bus send, the NMEA 0183 conversion
  // and the log UDP server.
  if (NMEA2000_BR) NMEA2000_BR->SendMsg(msg, 0);
  Handle_PGN_for_NMEA0183_Gateway(msg);
  if (LOG_UDP_Server) LOG_UDP_Server->writeLogMsg(msg);
}

void tBridge_Hub::DistributeMessage(tZEL_N0183msg& msg, tN0183source source, unsigned from_slot) {
  switch (source) {
    case N0183_from_serial:
    case N0183_from_client:
      // With echo off, a sentence from serial or a client is only handled, not repeated to serial
      // or to other clients.
      if (!N0183_echo_active) {
        Handle_NMEA0183Msg(msg, source);
        return;
      }
      if (N0183_talker_active) N0183Serial.Write(msg.sentence.view());
      // With echo on, the sentence is recorded as output before it is handled and passed to the
      // other N0183 clients.
      N0183out_Tracker.Save(msg, false);
      Handle_NMEA0183Msg(msg, source);
      PublishN0183Sentence(msg.sentence.view(), from_slot);
      return;
    case N0183_from_n2k:
      if (N0183_talker_active) N0183Serial.Write(msg.sentence.view());
      PublishN0183Sentence(msg.sentence.view());
      return;
  }
}

void tBridge_Hub::PublishN0183Sentence(std::string_view sentence, unsigned from_slot) {
  {
    const std::lock_guard lock(mutex_);
    for (unsigned i = 0; i < n_server_streams_; ++i) {
      if (i == from_slot || StreamList[i].msgformat != N0183) continue;
      tServe_N2kStream& pipe = StreamList[i].Serve_N2kStream;
      char text[tZEL_N0183msg::MaxLineLen + 2];
      // Room is left for the two line-end bytes appended below.
      if (sentence.size() + 2 > sizeof text) continue;  // no NMEA 0183 sentence is this long
      std::memcpy(text, sentence.data(), sentence.size());
      std::memcpy(text + sentence.size(), "\r\n", 2);
      Write(pipe, text, sentence.size() + 2);
      NoteOverflow(i);
    }
  }
  if (overflowing_slots_ != 0) ReportOverflows();
  if (N0183_UDP_Server) N0183_UDP_Server->write(sentence);
}

void tBridge_Hub::InjectMessage(const tN2kMsg& msg, unsigned from_slot) {
  // Bridge handlers run before the message goes out to clients and the other outputs.
  if (NMEA2000_BR) Run_BR_Handlers_For_Published(msg);
  Publish(msg, from_slot);
}

// Must be called with mutex_ held. It fills the shared decode buffers, which
// ProcessIncomingMessages resets before each call. Message readers stop when decoded_ or
// sentences_ is full, leaving the rest in the pipe.
void tBridge_Hub::ReadClient(unsigned slot) {
  tstreamhandler& h = StreamList[slot];
  tServe_N2kStream& pipe = h.Serve_N2kStream;
  switch (h.msgformat) {
    case ZQ_binary:
      while (n_decoded_ < decoded_.size() && h.pZQstream && h.pZQstream->GetMessageFromStream()) {
        tN2kMsg& msg = decoded_[n_decoded_++];
        msg = h.pZQstream->N2kMsg;
        if (NMEA2000_BR) msg.Source = NMEA2000_BR->GetN2kSource(0);
      }
      break;
    case raw_can:
      has_decoded_frame_ = h.pRAWReader && h.pRAWReader->Read(pipe, decoded_frame_);
      break;
    case actisense:
      try {
        while (n_decoded_ < decoded_.size() && h.pActisenseReader &&
               h.pActisenseReader->GetMessageFromStream(decoded_[n_decoded_])) {
          ++n_decoded_;
        }
      } catch (const std::exception&) {
        PrintLine("Error in ActisenseReader ParseMessages");
      }
      break;
    case N0183:
      try {
        while (n_sentences_ < sentences_.size() && h.pNMEA0183 &&
               h.pNMEA0183->GetMessageFromStream(sentences_[n_sentences_])) {
          ++n_sentences_;
        }
      } catch (const std::exception&) {
        PrintLine("Error in N0183 ParseMessages");
      }
      break;
    case YD_raw:
      has_decoded_frame_ = h.pYDReader && h.pYDReader->GetYDFrame(pipe, decoded_frame_);
      break;
    case msglog:
      // Any input from a message-log client toggles the pause. The pause text is written only when
      // pausing, not when resuming.
      if (pipe.DiscardInput()) {
        h.pause = !h.pause;
        if (h.pause) Write(pipe, Pause_Text, sizeof Pause_Text - 1);
      }
      break;
    default:
      pipe.DiscardInput();  // no reader: left waiting, it would keep the loop awake
      break;
  }
}

// What a client sent is decoded under the lock and acted on after it: the
// secondary node's handlers take the device list's lock and send frames that
// come back to the hub, and connection threads must not wait on them.
void tBridge_Hub::ProcessIncomingMessages() {
  if (!input_.Drain()) return;
  if (ActivityLed) ActivityLed();
  bool input_left = false;  // a pass read only part of what a client sent
  for (unsigned i = 0;; ++i) {
    {
      const std::lock_guard lock(mutex_);
      // The count is read again under the lock on every pass, because clients may be added or
      // removed between slots.
      if (i >= n_server_streams_) break;
      n_decoded_ = 0;
      n_sentences_ = 0;
      has_decoded_frame_ = false;
      ReadClient(i);
      if (StreamList[i].Streamtype != closed && StreamList[i].Serve_N2kStream.HasInput()) input_left = true;
    }
    // Decoded data is distributed for slot i as its origin, so the sender does not get its own
    // data back, except the ASCII RAW frame echo.
    if (has_decoded_frame_) DistributeMessage(decoded_frame_.id, decoded_frame_.len, decoded_frame_.data, i);
    for (size_t m = 0; m < n_decoded_; ++m) InjectMessage(decoded_[m], i);
    for (size_t m = 0; m < n_sentences_; ++m) DistributeMessage(sentences_[m], N0183_from_client, i);
  }
  // The rest wakes the loop again, for the next pass after the least pause
  // between passes: left for the next tick, a busy client got 16 sentences
  // (64 messages) every 10 ms and no more.
  if (input_left) input_.Notify();
}
