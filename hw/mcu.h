#pragma once
// The companion microcontroller on I2C: board identification and the state
// the rest of the gateway reads (running, enabled, model, firmware). Without
// a board the gateway runs in test mode: MCU_enabled false, MCU_running true,
// and no transfer is ever attempted.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/i2c.h"

constexpr uint8_t MCU_I2CAddr = 0x29;
constexpr uint8_t bad_hw_model_number = 0xFF;
constexpr int N_MODELS = 7;
constexpr int i2c_retry_count = 3;
constexpr int MCU_RSTN_PIN = 6;

// Model code reported by the MCU, and the board's NMEA 2000 load equivalency, by model index.
constexpr std::array<uint8_t, N_MODELS> model_codes = {0x10, 0x11, 0x12, 0x21, 0x22, 0x20, 0xFF};
constexpr std::array<uint8_t, N_MODELS> model_LENs = {8, 10, 10, 10, 10, 8, 10};

// An unidentified board counts as the test model (the last entry).
constexpr uint8_t ModelLoadEquivalency(uint8_t model) {
  return model_LENs[model < N_MODELS ? model : N_MODELS - 1];
}

class tMCU {
 public:
  tMCU();
  ~tMCU();

  // Resets the MCU, opens the bus and identifies the board.
  bool Start();
  bool Identify();
  bool InTestMode() const { return MCU_running && !MCU_enabled; }

  // Tests put a fake bus in place before Start.
  void SetBus(std::unique_ptr<tI2CBus> bus);
  void Reset();  // initial values again (tests)

  std::atomic<bool> MCU_running{false};
  std::atomic<bool> MCU_enabled{true};
  std::atomic<uint8_t> hw_model_number{1};
  std::atomic<uint8_t> mcu_firmware_version{100};
  uint8_t i2c_address = MCU_I2CAddr;

 private:
  bool OpenBus();
  bool WriteMessage(const uint8_t* data, size_t length);
  bool ReadMessage(uint8_t* data, size_t length);

  std::unique_ptr<tI2CBus> bus_;
  std::array<uint8_t, 40> buffer_{};
};

extern tMCU MCU;

// Board start-up before the MCU: GPIO, the busy-line interrupt and a check
// that the serial port exists.
void SetupHW();

// The MCU's own serial trace verbosity (0-3), from the trace-level file.
extern int mcu_serial_trace_level;
// Reads the level from the file's first word, with its console line.
void ReadMcuTraceLevel(const std::string& path);

// Only a running board with its MCU may be rebooted by the watchdog.
bool McuAllowsReboot();
