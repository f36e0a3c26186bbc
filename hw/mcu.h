#pragma once
// The companion microcontroller on I2C: board identification and the state
// the rest of the gateway reads (running, enabled, model, firmware). Without
// a board the gateway runs in test mode: MCU_enabled false, MCU_running true,
// and no transfer is ever attempted.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/i2c.h"

constexpr uint8_t MCU_I2CAddr = 0x29;
constexpr uint8_t bad_hw_model_number = 0xFF;
constexpr int N_MODELS = 7;
constexpr int i2c_retry_count = 3;
constexpr int MAX_TP = 16;
// Pauses after each TP of a read/write pass: the MCU needs them between requests.
constexpr auto mcu_delay = std::chrono::microseconds(1000);
constexpr auto mcu_relay_delay = std::chrono::microseconds(1500);
// An unchanged relay state is sent again once this many passes have skipped it.
constexpr int relay_resend_passes = 20;

// Terminal-point type codes the MCU understands.
enum Config_Type : uint8_t {
  CT_None = 0,
  CT_Thermistor = 1,
  CT_Thermocouple = 2,
  CT_CurrLoop = 3,
  CT_Resistive = 4,
  CT_Switch = 5,
  CT_Relay = 6,
  CT_Voltage = 7,
  CT_RunInd = 8,
};

// The fault a TP carries when the MCU gave no usable reading for it (a short
// read, or a value that is no number); the MCU's own codes pass through.
constexpr int TP_Fault_NoReading = 0xFE;

// One terminal point. Each field has one writer: type, configuration word and
// a relay's commanded OnOff the service side; readings, faults, a switch's
// OnOff and the relay bookkeeping the MCU thread. Readers may see a value one
// pass old.
struct tTP {
  std::atomic<uint16_t> TP_type{0};
  std::atomic<uint16_t> TP_config_data{0};
  std::atomic<float> current_value{0.0F};
  std::atomic<bool> OnOff{false};
  std::atomic<bool> last_OnOff{false};
  int skip_count = 0;  // MCU thread only
  std::atomic<int> fault{0};
};

// Model code reported by the MCU, and the board's NMEA 2000 load equivalency, by model index.
constexpr std::array<uint8_t, N_MODELS> model_codes = {0x10, 0x11, 0x12, 0x21, 0x22, 0x20, 0xFF};
constexpr std::array<uint8_t, N_MODELS> model_LENs = {8, 10, 10, 10, 10, 8, 10};

// An unidentified board (0xFF, no slots) counts as the first model.
constexpr uint8_t ModelLoadEquivalency(uint8_t model) { return model_LENs[model < N_MODELS ? model : 0]; }

class tMCU {
 public:
  tMCU();
  ~tMCU();

  // Resets the MCU, opens the bus and identifies the board.
  bool Start();
  bool Identify();
  bool InTestMode() const { return MCU_running && !MCU_enabled; }

  // ---- the terminal-point table (service side) ----
  // TP indexes at or above MAX_TP are ignored (reads give 0 / false / no reading).
  void ConfigureTP(uint8_t TP, uint8_t CT, uint16_t configdata);
  void UpdateConfiguration() { update_TP_configuration = true; }
  float ReadValue(uint8_t TP) const;
  bool ReadSwitch(uint8_t TP) const;
  int ReadFault(uint8_t TP) const;
  void SetSwitch(uint8_t TP, bool OnOff);

  std::array<tTP, MAX_TP> TP_Data;
  std::atomic<bool> update_TP_configuration{false};

  // ---- the MCU thread, once per busy cycle ----
  // Woken by the busy edge: the pending configuration pass, else a
  // read/write pass. Nothing at all in test mode.
  void BusyCycle();
  // No busy edge in time: reset the MCU (unless it is being reprogrammed),
  // identify it again and configure it again.
  void BusyTimeout();
  void ConfigurationPass();
  void ReadWriteAll();

  // At shutdown, once the MCU thread has stopped: an emulated bus's socket file goes.
  void CloseBus() {
    if (bus_) bus_->Close();
  }

  // Tests put a fake bus in place before Start.
  void SetBus(std::unique_ptr<tI2CBus> bus);
  void Reset();  // initial values again (tests)
  // A real board's bus is open (the emulated MCU's never is).
  bool OnBoardBus() const { return bus_ && bus_->IsBoardBus(); }

  // The reset pulse: held low, then time for the MCU to boot; the pauses of
  // a read/write pass (tests and fuzzing shorten them).
  std::chrono::milliseconds reset_hold{100};
  std::chrono::milliseconds reset_settle{2000};
  std::chrono::microseconds read_pause = mcu_delay;
  std::chrono::microseconds relay_pause = mcu_relay_delay;

  std::atomic<bool> MCU_running{false};
  std::atomic<bool> MCU_enabled{true};
  std::atomic<uint8_t> hw_model_number{1};
  std::atomic<uint8_t> mcu_firmware_version{100};
  uint8_t i2c_address = MCU_I2CAddr;

 private:
  void ResetPulse() const;
  bool OpenBus();
  bool WriteMessage(const uint8_t* data, size_t length);
  bool ReadMessage(uint8_t* data, size_t length);
  void ReadTP(uint8_t TP, bool is_switch);
  void WriteRelay(uint8_t TP);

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

// Only a running board with its MCU on a real bus may be rebooted by the
// watchdog; never in test mode, never with the emulated MCU.
bool McuAllowsReboot();
