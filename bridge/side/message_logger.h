#pragma once
// A bus or cloud log: text lines kept in a ring of ten buffers. Bus logs
// append a full buffer to the file the front end named; cloud logs stay in
// memory and the front end fetches them buffer by buffer.
//
// Lines end in CR LF:
//   message  MakeASCII text of the message
//   device   <ns since epoch> {"source":"35","unique":"1234","modelid":..,"sw":..,"mv":..}
//   values   <ns since epoch> {"<variable name>":<its own form>,...}
//
// Threads: the service loop logs messages and devices, the command port
// reads, clears, flushes and writes the buffers; one mutex inside covers
// every field. No file is written under it: a full buffer is handed to the
// log files' writer thread, and WriteAll copies the buffers out first.

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/config.h"
#include "core/timer.h"
#include "n2k/n2k_msg.h"

class tN2kDevice;

// Returns once every full buffer handed over so far is in its file (shutdown).
void SyncLogFiles();

class tMessageLogger {
 public:
  static constexpr int n_buffers = 10;
  static constexpr size_t max_buffer_size = 1024000;
  static constexpr int max_values_per_line = 100;

  // Resolution below 1 s paces value lines at 1 s; the tracker still gets
  // the resolution as given.
  void Configure(int log_resolution, bool log_devices, bool log_values);
  // Log level "all": devices and values; "devs": devices; else messages only.
  void Configure(std::string_view resolution_key, std::string_view loglevel_key,
                 const tZEL_config& config = configuration);

  int LogResolution() const;
  void LogPGN(const tN2kMsg& msg);
  void LogDevice(uint8_t source, uint32_t unique_number, std::string_view model_id, std::string_view sw_code,
                 std::string_view model_version);
  // Source, NAME & 0x1FFFFF and product texts of a device-list entry.
  void LogDevice(const tN2kDevice& device);

  // Adds one variable or condition to the value line being built, in the
  // form it gives itself; a line is written every max_values_per_line items.
  void LogValue(const std::string& name, nlohmann::json value);
  void ValueLoggingFlush();  // writes the line being built, if any
  bool CheckValueLogging();  // time for a value line (restarts the pacing)

  // Every buffer, oldest first, into a new file; the buffers stay as they are.
  void WriteAll(const std::string& filename);
  // The oldest non-empty buffer as "buffer" and "number" (1-10); the log goes
  // on in another buffer so that what was handed out is not added to before
  // the front end clears it. Leaves json empty when there is nothing.
  void GetEntries(nlohmann::json& json);
  // The current buffer to the file (if named), then the next buffer; returns
  // once the file has it.
  void Flush();
  void Clear();
  void ClearEntries(int number);  // 1-10 as GetEntries reports; others are ignored
  int LogSize();                  // kilobytes in all buffers
  void SetFileName(std::string name);

 private:
  using tLock = std::lock_guard<std::mutex>;
  void AppendLocked(std::string_view text);
  void AppendJSONLocked(const nlohmann::json& document);
  void WriteValueLineLocked();
  void FlushLocked();
  static int Next(int index) { return (index + 1) % n_buffers; }

  mutable std::mutex mutex_;
  std::atomic<bool> enabled{false};  // read unlocked on the message path
  bool log_devices = false;
  bool log_values = false;
  int log_resolution = 0;
  nlohmann::json value_log_entry = nlohmann::json::object();
  int value_log_count = 0;
  tTimer logging_timer{std::chrono::seconds(1)};
  std::string LogFileName;
  std::array<std::string, n_buffers> Buffers;
  int CurrentBuffer = 0;
};
