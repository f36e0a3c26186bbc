/*
 * Keeps each log's text lines in a ring of ten string buffers, with every append going to the
 * buffer at CurrentBuffer. The public methods take the logger's mutex around every field access,
 * apart from the atomic enabled flag; the private *Locked helpers expect it to be held already.
 * When the current buffer reaches max_buffer_size, FlushLocked hands it to the shared file writer
 * (when a file is named), moves to the next slot and empties it, so the ring drops its oldest
 * buffer. Value lines are built up in value_log_entry by LogValue and written when full or on
 * ValueLoggingFlush.
 */
#include "bridge/side/message_logger.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "bridge/msglog_format.h"
#include "core/console.h"
#include "core/file_writer.h"
#include "core/utils.h"
#include "n2k/device_list.h"

namespace {

// Ends each device and value line.
constexpr std::string_view line_end = "\r\n";

// One writer for every log file: appends keep their order.
tFileWriter& LogFiles() {
  // A function-local static, built on first use and given its open-error message; both sides' logs
  // share this one writer.
  static tFileWriter writer("N2K:  Error opening log file ");
  return writer;
}

// Device-list texts may be null; a null becomes an empty view, so the JSON gets an empty string.
std::string_view TextOrEmpty(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

void tMessageLogger::Configure(int resolution, bool devices, bool values) {
  {
    const tLock lock(mutex_);
    log_resolution = resolution;
    log_devices = devices;
    log_values = values;
    // std::max keeps the pacing at 1 s or more: a resolution of 0 or -5 paces at 1 s, while
    // log_resolution keeps the raw value for LogResolution.
    logging_timer.Set(std::chrono::seconds(std::max(resolution, 1)));
    // Only Configure sets enabled; until a Configure call, LogPGN, LogDevice and LogValue return
    // at once and CheckValueLogging answers false.
    enabled = true;
  }
  PrintLine("N2K:  Value logging to bus logs configured to " + std::to_string(resolution) + " seconds");
}

void tMessageLogger::Configure(std::string_view resolution_key, std::string_view loglevel_key,
                               const tZEL_config& config) {
  const int resolution = Safe_stoi(config.GetText(resolution_key));
  const std::string level = config.GetText(loglevel_key);
  // The level is matched exactly, so "All" or an empty level logs messages only.
  const bool devices = level == "all" || level == "devs";
  const bool values = level == "all";
  PrintLine("N2K:  Configuring bus logging " + std::to_string(resolution) + " : " + std::to_string(devices) +
            " : " + std::to_string(values));
  Configure(resolution, devices, values);
}

int tMessageLogger::LogResolution() const {
  const tLock lock(mutex_);
  return log_resolution;
}

void tMessageLogger::LogPGN(const tN2kMsg& msg) {
  // Messages are logged at every level once enabled; the line is built before locking, so the
  // mutex is held only for the append.
  if (!enabled) return;
  char text[MaxASCIILineLen];
  const size_t len = MakeASCIILine(msg, text);
  const tLock lock(mutex_);
  AppendLocked(std::string_view(text, len));
}

void tMessageLogger::LogDevice(uint8_t source, uint32_t unique_number, std::string_view model_id,
                               std::string_view sw_code, std::string_view model_version) {
  if (!enabled) return;
  // Built before the lock and then dropped when log_devices is off; the numbers go in as strings,
  // so source 35 becomes "35".
  const nlohmann::json line = {{"source", std::to_string(source)},
                               {"unique", std::to_string(unique_number)},
                               {"modelid", model_id},
                               {"sw", sw_code},
                               {"mv", model_version}};
  const tLock lock(mutex_);
  if (log_devices) AppendJSONLocked(line);
}

void tMessageLogger::LogDevice(const tN2kDevice& device) {
  LogDevice(device.Source, device.GetUniqueNumber(), TextOrEmpty(device.GetModelID()),
            TextOrEmpty(device.GetSwCode()), TextOrEmpty(device.GetModelVersion()));
}

void tMessageLogger::LogValue(const std::string& name, nlohmann::json value) {
  if (!enabled) return;
  const tLock lock(mutex_);
  value_log_entry[name] = std::move(value);
  // Logging a name twice before the line is written keeps only the latest value, but both calls
  // count toward max_values_per_line.
  if (++value_log_count >= max_values_per_line) WriteValueLineLocked();
}

void tMessageLogger::ValueLoggingFlush() {
  const tLock lock(mutex_);
  if (value_log_count > 0) WriteValueLineLocked();
}

bool tMessageLogger::CheckValueLogging() {
  const tLock lock(mutex_);
  // Short-circuit: ReadyReset runs, and so restarts the pacing, only for an enabled log that
  // writes values.
  return enabled && log_values && logging_timer.ReadyReset();
}

void SyncLogFiles() { LogFiles().Sync(); }

void tMessageLogger::WriteAll(const std::string& filename) {
  PrintLine(std::string("N2K:  Attempt writing all N2K buffers to file ") + filename);
  // trunc replaces any existing file with that name.
  std::ofstream file(filename, std::ios::binary | std::ios::trunc);
  if (!file) {
    PrintLine("N2K:  Unable to open temporary log file");
    return;
  }
  std::string all;
  {
    const tLock lock(mutex_);
    size_t total = 0;
    for (const std::string& buffer : Buffers) total += buffer.size();
    all.reserve(total);
    // The sizes are summed first so the string is allocated once. Starting at Next(CurrentBuffer)
    // and taking n_buffers steps visits every slot once and ends at the current one: with
    // CurrentBuffer 3 the order is 4 to 9, then 0 to 3.
    for (int i = Next(CurrentBuffer), n = 0; n < n_buffers; i = Next(i), ++n) all += Buffers[i];
  }
  file << all;
}

void tMessageLogger::GetEntries(nlohmann::json& json) {
  json = nlohmann::json::object();
  const tLock lock(mutex_);
  for (int i = Next(CurrentBuffer), n = 0; n < n_buffers; i = Next(i), ++n) {
    if (Buffers[i].empty()) continue;
    json["buffer"] = Buffers[i];
    // One-based, the same numbering ClearEntries takes back.
    json["number"] = i + 1;
    CurrentBuffer = Next(CurrentBuffer);
    // Once the ring has come round, the next buffer may be the one handed
    // out: lines added to it now would go with its clearing.
    if (CurrentBuffer == i) CurrentBuffer = Next(CurrentBuffer);
    return;
  }
}

void tMessageLogger::Flush() {
  {
    const tLock lock(mutex_);
    FlushLocked();
  }
  // The sync runs outside the lock, so other threads can keep logging while this one waits for the
  // file.
  LogFiles().Sync();
}

void tMessageLogger::Clear() {
  const tLock lock(mutex_);
  // CurrentBuffer and the value line being built are left as they are.
  for (std::string& buffer : Buffers) buffer.clear();
}

void tMessageLogger::ClearEntries(int number) {
  // The range check needs no lock; number 0 or 11 does nothing.
  if (number < 1 || number > n_buffers) return;
  const tLock lock(mutex_);
  Buffers[number - 1].clear();
}

int tMessageLogger::LogSize() {
  const tLock lock(mutex_);
  size_t total = 0;
  for (const std::string& buffer : Buffers) total += buffer.size();
  // Integer division rounds down: 1500 bytes reports 1.
  return static_cast<int>(total / 1024);
}

void tMessageLogger::SetFileName(std::string name) {
  const tLock lock(mutex_);
  LogFileName = std::move(name);
}

void tMessageLogger::AppendLocked(std::string_view text) {
  std::string& buffer = Buffers[CurrentBuffer];
  buffer += text;
  // The size is checked after the append, so a buffer may pass max_buffer_size by up to one line
  // before it is flushed.
  if (buffer.size() >= max_buffer_size) FlushLocked();
}

void tMessageLogger::AppendJSONLocked(const nlohmann::json& document) {
  // Device texts come from the bus: bad UTF-8 is replaced, never thrown on.
  std::string line = TimeStamp_Now();
  line += ' ';
  // Indent -1 keeps the document on a single line, so each entry stays one log line.
  line += document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += line_end;
  AppendLocked(line);
}

void tMessageLogger::WriteValueLineLocked() {
  AppendJSONLocked(value_log_entry);
  value_log_entry = nlohmann::json::object();
  value_log_count = 0;
}

// The buffer goes to the writer as a copy: it stays in the ring for the front end.
void tMessageLogger::FlushLocked() {
  // With no file name, as for a cloud log, the text stays only in the ring.
  if (!LogFileName.empty()) LogFiles().Append(LogFileName, Buffers[CurrentBuffer]);
  CurrentBuffer = Next(CurrentBuffer);
  // The slot after it is emptied before use, dropping the oldest buffer's text.
  Buffers[CurrentBuffer].clear();
}
