#pragma once
// The fan-out point between the NMEA 2000 side and the network clients. Each
// connected client (and the outgoing gateway link) owns one slot with a byte
// pipe; the hub writes every published frame, message and sentence into the
// pipes in each client's format, and once per loop pass decodes what the
// clients sent.
//
// Threads: connection threads add and remove slots and move bytes through
// the pipes (which raise the hub's input wake-up); the service loop publishes and reads.
// One lock guards the slot table, and only the table: writing into the pipes
// happens under it (each pipe has its own lock, taken after the hub's), every
// other effect of publishing (CAN sends, UDP datagrams, the NMEA 0183 output)
// and every console line comes after it is released, so nothing that runs
// from there may find it held.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "bridge/can_frame.h"
#include "bridge/stream_pipe.h"
#include "n0183/n0183_msg.h"
#include "n0183/n0183_sources.h"
#include "n2k/actisense.h"
#include "n2k/n2k_msg.h"
#include "platform/wait.h"

class tZQstream;
class tRAWFrameReader;
class tYDLineReader;

enum tStreamtype : uint8_t {
  closed = 0,
  ZQ_stream = 1,
  raw_can_stream = 2,
  actisense_stream = 3,
  N0183_stream = 4,
  YD_stream = 5,
  msglog_stream = 6,
  pelagon_stream = 7,
};

enum tMsgFormat : uint8_t {
  badformat = 0,
  ZQ_binary = 1,
  raw_can = 2,
  actisense = 3,
  N0183 = 4,
  YD_raw = 5,
  msglog = 6,
  pelagon = 7,
};

constexpr unsigned max_server_streams = 16;
constexpr unsigned No_Message_Source = max_server_streams + 1;

struct tstreamhandler {
  tstreamhandler();
  ~tstreamhandler();
  tServe_N2kStream Serve_N2kStream;
  tStreamtype Streamtype = closed;
  tMsgFormat msgformat = badformat;
  const void* ss = nullptr;  // the client's socket, owned by its connection
  std::unique_ptr<tZQstream> pZQstream;
  std::unique_ptr<tActisenseReader> pActisenseReader;
  std::unique_ptr<tRAWFrameReader> pRAWReader;
  std::unique_ptr<tYDLineReader> pYDReader;
  std::unique_ptr<tN0183Reader> pNMEA0183;
  bool pause = false;
};

class tBridge_Hub {
 public:
  tBridge_Hub();
  ~tBridge_Hub();

  // A slot's pipe for a new client, or nullptr when the type is invalid or all slots are taken.
  tServe_N2kStream* AddStreamHandler(tStreamtype type, const void* socket);
  void RemoveStreamHandler(tServe_N2kStream* stream);
  bool ClientIsActive(tStreamtype type) const;
  unsigned ActiveClientCount() const;
  // Records dropped for clients that stopped reading, since the program started.
  uint64_t DroppedRecords() const;

  // A CAN frame of the primary bus, or one a RAW / ASCII RAW client sent
  // (from_slot: not written back to it; an ASCII RAW sender sees it echoed).
  void DistributeMessage(uint32_t id, uint8_t len, const uint8_t* data, unsigned from_slot = No_Message_Source);
  // A message published on the secondary side.
  void DistributeMessage(const tN2kMsg& msg);
  // An NMEA 0183 sentence. From the serial port or a client it is converted,
  // and with echo on also written to the serial port (talker on), saved in
  // the output tracker and passed to the other NMEA 0183 clients and UDP;
  // one the gateway made goes to the serial port (talker on), every NMEA
  // 0183 client and UDP.
  void DistributeMessage(tZEL_N0183msg& msg, tN0183source source, unsigned from_slot = No_Message_Source);
  // A finished NMEA 0183 sentence text (line end included) to the NMEA 0183
  // clients but from_slot, each followed by "\r\n", and to the UDP server.
  void PublishN0183Sentence(std::string_view sentence, unsigned from_slot = No_Message_Source);

  // Once per loop pass: what each client sent. Message clients (ZQ,
  // Actisense) give at most Max_Decoded_Per_Pass messages a pass, NMEA 0183
  // clients Max_Sentences_Per_Pass sentences; the rest waits in their queue
  // for the next pass, which the input wake-up brings at once.
  void ProcessIncomingMessages();
  // A message from a client (or none): run on the secondary side and published to all but that client.
  void InjectMessage(const tN2kMsg& msg, unsigned from_slot);

  unsigned n_server_streams() const;

  // Flashed on the loop thread by each pass that finds client input; empty means off.
  void (*ActivityLed)() = nullptr;

  // Readable while client input waits for ProcessIncomingMessages (the
  // pipes raise it, and a pass that left some).
  int InputDescriptor() const { return input_.Descriptor(); }

 private:
  void Publish(const tN2kMsg& msg, unsigned from_slot);
  void ReadClient(unsigned slot);
  // Under the lock: remembers a slot whose client stopped reading, for one line after it.
  void NoteOverflow(unsigned slot);
  void ReportOverflows();

  static constexpr size_t Max_Decoded_Per_Pass = 64;
  // Decoded under the lock, acted on after it. Loop thread only.
  std::array<tN2kMsg, Max_Decoded_Per_Pass> decoded_;
  size_t n_decoded_ = 0;
  static constexpr size_t Max_Sentences_Per_Pass = 16;
  std::array<tZEL_N0183msg, Max_Sentences_Per_Pass> sentences_;
  size_t n_sentences_ = 0;
  tCAN_Frame decoded_frame_;
  bool has_decoded_frame_ = false;

  mutable std::mutex mutex_;
  unsigned n_server_streams_ = 0;
  std::array<tstreamhandler, max_server_streams> StreamList;
  uint32_t overflowing_slots_ = 0;  // bits, under the lock
  tWakeup input_;
};

extern tBridge_Hub Bridge_Hub;
