/*
 * Decodes J1587 engine data from the serial port into two engine records and sends their PGNs.
 * tJ1587Serial keeps a byte buffer that Refill or Feed fills. FindMessage finds a message whose
 * bytes, from the MID through a checksum byte, sum to zero, and Get walks its PIDs one value at a
 * time into MID, PID, DATA and DATA_len. ParseMessages drains Get into Decode, which routes each
 * value by MID and PID through the row tables. Each new MID/PID pair is remembered and printed in
 * a catalog a limited number of times.
 */
#include "engines/j1587.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "core/config.h"
#include "core/console.h"
#include "core/occasional_report.h"

std::unique_ptr<tEngines_J1587> Engines_J1587;

namespace {

// DATA for a length-prefixed PID whose width is not 1, 2 or 4; Decode then drops it by its width.
constexpr uint32_t No_Value = 0xFFFFFFFF;
constexpr double Five_Ninths = 0.5555555555555556;
constexpr double Seconds_Per_Hour = 3600;
// 16.428e-6 L/s per bit, kept in litres per hour.
constexpr double Fuel_Rate_Lph_Per_Bit = 16.428e-6 * Seconds_Per_Hour;

double FahrenheitToKelvin(double fahrenheit) { return 273.15 + (fahrenheit - 32) * Five_Ninths; }
// Signed quarter degrees Fahrenheit.
double QuarterFahrenheitToKelvin(uint32_t raw) {
  // The low 16 bits are signed: 0xFF9C is -100, so -25 °F, or about 241.48 K.
  return FahrenheitToKelvin(static_cast<int16_t>(static_cast<uint16_t>(raw)) * 0.25);
}

// For example, 212 gives 373.15 K.
double WholeFahrenheitToKelvin(uint32_t raw) { return FahrenheitToKelvin(raw); }

// How a PID's value becomes a model value: times the scale, or through its conversion.
struct tPIDRow {
  uint8_t pid;
  tBoatDataItem<double> tEngineData::*item;
  double scale;
  double (*convert)(uint32_t raw) = nullptr;
};

constexpr uint8_t PID_Percent_Load = 92;  // the one PID of a whole-percent item
constexpr tPIDRow Engine_PIDs[] = {
    {94, &tEngineData::SPN94_Fuel_Pressure, 3450},
    {100, &tEngineData::SPN100_Oil_Pressure, 3450},
    {102, &tEngineData::SPN102_Turbo_Boost, 862},
    {109, &tEngineData::SPN109_Coolant_Pressure, 862},
    {110, &tEngineData::SPN110_Coolant_Temperature, 0, WholeFahrenheitToKelvin},
    {158, &tEngineData::SPN158_Battery_Voltage, 0.05},
    {168, &tEngineData::SPN168_Electrical_Voltage, 0.05},
    {175, &tEngineData::SPN175_Oil_Temperature, 0, QuarterFahrenheitToKelvin},
    {183, &tEngineData::SPN183_Fuel_Rate, Fuel_Rate_Lph_Per_Bit},
    {189, &tEngineData::SPN189_Rated_Speed, 0.25},
    {190, &tEngineData::SPN190_Engine_Speed, 0.25},
    {247, &tEngineData::SPN247_Total_Hours, 0.05 * Seconds_Per_Hour},
};
constexpr tPIDRow Transmission_PIDs[] = {
    {127, &tEngineData::SPN127_Transmission_Oil_Pressure, 13800},
    {177, &tEngineData::SPN177_Transmission_Oil_Temperature, 0, QuarterFahrenheitToKelvin},
};

// PIDs without a row are skipped.
void Store(tEngineData& data, std::span<const tPIDRow> rows, uint8_t pid, uint32_t value) {
  // The first row with that PID wins; each table lists a PID once.
  const auto row = std::ranges::find(rows, pid, &tPIDRow::pid);
  if (row == rows.end()) return;
  (data.*row->item).Set(row->convert != nullptr ? row->convert(value) : value * row->scale);
}

// The PID's own data width: one byte, two bytes, or a length byte first (0).
int PidWidth(uint8_t pid) { return pid < 128 ? 1 : pid < 192 ? 2 : 0; }

}  // namespace

// ---- the byte stream ----

bool tJ1587Serial::Get() {
  // Gives the next value of the current message; once the message is used up it finds the next one
  // or reads more bytes, and returns false only when neither gives anything.
  for (;;) {
    while (DATA_index < current_checksum_index) {
      PID = buffer[DATA_index++];
      int width = PidWidth(PID);
      bool value_given = true;
      if (width == 0) {
        // A length byte that would be the checksum ends the message.
        if (DATA_index >= current_checksum_index) break;
        width = buffer[DATA_index++];
        // Other widths are still stepped over, so the PIDs after them stay aligned.
        value_given = width == 1 || width == 2 || width == 4;
      }
      // Data that would run into the checksum ends the message.
      if (width > current_checksum_index - DATA_index) break;
      DATA = 0;
      // Little-endian: the bytes 0x10 0x27 give 10000.
      for (int i = 0; i < width && value_given; ++i) DATA |= static_cast<uint32_t>(buffer[DATA_index + i]) << (8 * i);
      if (!value_given) DATA = No_Value;
      DATA_len = width;
      DATA_index += width;
      // The MID is the high byte of the pair and the PID the low byte.
      Remember(static_cast<uint16_t>(MID << 8 | PID));
      return true;
    }
    // Whatever is left of the message, a cut-off PID included, is skipped up to its checksum.
    DATA_index = current_checksum_index;
    if (!FindMessage() && !Refill()) return false;
  }
}

// Example: MID 128, PID 190 and data 0x10 0x27 sum to 117 modulo 256, so a checksum byte of 139
// brings the running sum to zero and ends the message there.
bool tJ1587Serial::FindMessage() {
  while (buffer_index < buffer_len) {
    const uint8_t mid = buffer[buffer_index];
    if (mid != 0) {
      uint8_t sum = mid;
      for (int k = 1; k <= J1587_max_message_tail; ++k) {
        const int at = buffer_index + k;
        if (at >= buffer_len) {
          // While the line is not quiet, buffer_index stays on this MID so the message can be
          // completed by later bytes; once quiet, the candidate is given up.
          if (!quiet_) return false;  // may still become a message
          break;
        }
        sum = static_cast<uint8_t>(sum + buffer[at]);
        if (sum != 0) continue;
        MID = mid;
        DATA_index = buffer_index + 1;
        current_checksum_index = at;
        buffer_index = at + 1;
        return true;
      }
    }
    // No zero sum within the tail, so this byte is no MID; the next one is tried.
    ++buffer_index;
  }
  return false;
}

bool tJ1587Serial::Refill() {
  // Only between messages: what is left from buffer_index on moves to the front.
  const int keep = buffer_len - buffer_index;
  std::memmove(buffer.data(), buffer.data() + buffer_index, static_cast<size_t>(keep));
  buffer_len = keep;
  buffer_index = DATA_index = current_checksum_index = 0;
  const int before = buffer_len;
  // Reads until the buffer is full or GetChar returns a negative value.
  for (int c; buffer_len < J1587_buffer_size && (c = GetChar()) >= 0;) buffer[buffer_len++] = static_cast<uint8_t>(c);
  // With no new byte, quiet_ is left as it is, so a pass that marked the line quiet stays quiet.
  if (buffer_len == before) return false;
  bytes_taken_ += static_cast<uint64_t>(buffer_len - before);
  // New bytes mean the line is active again, so a message cut off at the buffer's end waits for
  // its rest.
  quiet_ = false;
  return true;
}

size_t tJ1587Serial::Feed(const uint8_t* bytes, size_t count) {
  // The message being walked keeps its place relative to the bytes.
  const int shift = DATA_index < current_checksum_index ? DATA_index : buffer_index;
  std::memmove(buffer.data(), buffer.data() + shift, static_cast<size_t>(buffer_len - shift));
  buffer_len -= shift;
  buffer_index -= shift;
  DATA_index = std::max(0, DATA_index - shift);
  current_checksum_index = std::max(0, current_checksum_index - shift);
  // Bytes beyond the free space are not taken; the return value tells the caller how many were.
  const size_t taken = std::min(count, static_cast<size_t>(J1587_buffer_size - buffer_len));
  std::memcpy(buffer.data() + buffer_len, bytes, taken);
  buffer_len += static_cast<int>(taken);
  bytes_taken_ += taken;
  if (taken > 0) quiet_ = false;
  return taken;
}

void tJ1587Serial::Remember(uint16_t pair) {
  const auto end = saved_messages.begin() + n_saved_messages;
  // Duplicates and pairs beyond the saved capacity are ignored; new_pairs_ is set only when a pair
  // is actually added.
  if (n_saved_messages >= J1587_max_saved_messages || std::find(saved_messages.begin(), end, pair) != end) return;
  saved_messages[n_saved_messages++] = pair;
  new_pairs_ = true;
}

bool tJ1587Serial::TakeNewPairs() { return std::exchange(new_pairs_, false); }

void tJ1587Serial::PrintCatalog() {
  // The pairs are sorted even when the print limit has been reached.
  std::sort(saved_messages.begin(), saved_messages.begin() + n_saved_messages);
  if (catalog_prints_ >= Catalog_Prints) return;
  ++catalog_prints_;
  PrintLine("N2K: Observed J1587 Messages");
  for (int i = 0; i < n_saved_messages; ++i) {
    PrintLine(" MID = " + std::to_string(saved_messages[i] >> 8) +
              "  PID = " + std::to_string(saved_messages[i] & 0xFF));
  }
}

// ---- the engines ----

tEngines_J1587::tEngines_J1587(const std::string& device_path) {
  // When the port fails to open, the engine records are never initialized.
  if (!J1587Serial.Open(device_path, J1587_baud)) {
    PrintLine("N2K:  Unable to open J1587 serial port");
    return;
  }
  PrintLine("N2K:  Initializing J1587 Engine Gateway");
  // Engine #1 keeps the single-engine key of its instance; each engine sends
  // under its own settings, and an instance not set is the engine's index.
  const auto instance = [](const char* key, int fallback) {
    // An out-of-range setting is clamped, so 300 becomes 255.
    return static_cast<uint8_t>(std::clamp(configuration.GetInt(key, fallback), 0, 255));
  };
  Engine[0].Initialize("ZEL/j1939/Engine1");
  Engine[0].instance = instance("ZEL/j1939/instance", 0);
  Engine[1].Initialize("ZEL/j1939/Engine2");
  Engine[1].instance = instance("ZEL/j1939/Engine2/instance", 1);
}

void tEngines_J1587::ParseMessages() {
  if (!IsOpen()) {
    // One report for every call, so the message repeats only as often as Count allows.
    static tOccasionalReport not_open;
    uint32_t since = 0;
    if (not_open.Count(since)) PrintLine("N2K:  Serial port is not opened for J1587 Engine Gateway");
    return;
  }
  const uint64_t before = J1587Serial.BytesTaken();
  DecodeWaiting();
  // When this pass took no new byte, the line is marked quiet and decoded again, so a message that
  // ends exactly at the buffer's end is accepted.
  if (J1587Serial.BytesTaken() == before) {
    J1587Serial.LineQuiet();
    DecodeWaiting();
  }
  if (J1587Serial.TakeNewPairs()) J1587Serial.PrintCatalog();
}

void tEngines_J1587::DecodeWaiting() {
  while (J1587Serial.Get()) Decode(J1587Serial.MID, J1587Serial.PID, J1587Serial.DATA, J1587Serial.DATA_len);
}

void tEngines_J1587::CheckAll() {
  if (!IsOpen()) return;
  for (tEngine& engine : Engine) engine.CheckAll();
}

void tEngines_J1587::Decode(uint8_t mid, uint8_t pid, uint32_t value, int value_len) {
  if (value_len != 1 && value_len != 2 && value_len != 4) return;
  if (mid == J1587_MID_Transmission) {
    // Transmission values always go to the first engine.
    Store(Engine[0].EngineData, Transmission_PIDs, pid, value);
    return;
  }
  if (mid != J1587_MID_Engine1 && mid != J1587_MID_Engine2) return;
  tEngineData& data = Engine[mid == J1587_MID_Engine1 ? 0 : 1].EngineData;
  if (pid == PID_Percent_Load) {
    // The raw byte is halved and kept to 7 bits: 200 gives 100.
    data.SPN92_Percent_Load.Set(static_cast<int8_t>((value >> 1) & 0x7F));
    return;
  }
  Store(data, Engine_PIDs, pid, value);
}
