#pragma once
// Engines that speak J1708/J1587 on the serial port instead of J1939: the
// byte stream is split into messages by their checksum, each message into
// parameters (PIDs), and the parameters the gateway knows fill the engine
// model that goes out as the engine PGNs. Service-loop thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engines/engine_model.h"
#include "platform/serial.h"

constexpr int J1587_buffer_size = 2048;
constexpr int J1587_max_saved_messages = 200;
// A message is its MID and at most this many bytes, the checksum included.
constexpr int J1587_max_message_tail = 21;
constexpr int J1587_baud = 9600;

constexpr uint8_t J1587_MID_Engine1 = 128;
constexpr uint8_t J1587_MID_Transmission = 130;  // reports for engine #1
constexpr uint8_t J1587_MID_Engine2 = 175;

class tJ1587Serial : public tSerial {
 public:
  // The next parameter of the stream into MID, PID, DATA and DATA_len; reads
  // what the port has waiting when the buffered bytes run out. False when
  // every complete message has been walked.
  bool Get();
  // Bytes as if the port had received them (tests, fuzzing): as many as the
  // buffer has room for; how many were taken.
  size_t Feed(const uint8_t* bytes, size_t count);
  // The line has been quiet since the last read: bytes held back because more
  // could still make them a message are given up one at a time, so the
  // messages behind them are read without waiting for the next bytes.
  void LineQuiet() { quiet_ = true; }
  // Bytes taken from the port or fed, ever.
  uint64_t BytesTaken() const { return bytes_taken_; }
  // True once after a Get that met a (MID, PID) pair for the first time.
  bool TakeNewPairs();
  // The pairs seen, ascending; the first 21 calls print, later ones are quiet.
  void PrintCatalog();

  uint8_t MID = 0;
  uint8_t PID = 0;
  uint32_t DATA = 0;  // 0xFFFFFFFF when the length byte gave no 1, 2 or 4
  int DATA_len = 0;

  std::array<uint8_t, J1587_buffer_size> buffer{};
  int DATA_index = 0;              // next PID inside the current message
  int buffer_len = 0;              // bytes held
  int buffer_index = 0;            // where the next message search starts
  int current_checksum_index = 0;  // the current message's checksum; DATA_index == it: none current
  int n_saved_messages = 0;
  std::array<uint16_t, J1587_max_saved_messages> saved_messages{};  // MID * 256 + PID

  static constexpr int Catalog_Prints = 21;

 private:
  // The next message from buffer_index on; false when the bytes left could
  // still be the start of one (they wait for more) or there are none.
  bool FindMessage();
  // Keeps the unwalked tail at the front and reads what the port has waiting;
  // true when bytes came.
  bool Refill();
  void Remember(uint16_t pair);

  bool quiet_ = false;
  uint64_t bytes_taken_ = 0;
  bool new_pairs_ = false;
  int catalog_prints_ = 0;
};

class tEngines_J1587 {
 public:
  // Opens the port at 9600 baud; the engines get their schedules and
  // instances only when it opened.
  explicit tEngines_J1587(const std::string& device_path = SerialDevicePath());

  // Every 203 ms: every parameter waiting, decoded into the engines. A read
  // that finds nothing new means the line was quiet since the last one.
  void ParseMessages();
  // Every pass: each engine that has been heard sends what is due.
  void CheckAll();
  // One parameter into the engine its MID belongs to; unknown MIDs and PIDs,
  // and values without a width, are skipped.
  void Decode(uint8_t mid, uint8_t pid, uint32_t value, int value_len);
  bool IsOpen() const { return J1587Serial.is_open(); }

  static constexpr int Engine_Count = 2;
  tJ1587Serial J1587Serial;
  std::array<tEngine, Engine_Count> Engine;  // [0] MID 128 (and 130), [1] MID 175

 private:
  void DecodeWaiting();
};

// Created at start-up when the engine source is J1587; nullptr otherwise.
extern std::unique_ptr<tEngines_J1587> Engines_J1587;
