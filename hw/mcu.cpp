#include "hw/mcu.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "core/console.h"
#include "core/utils.h"
#include "hw/board_lines.h"
#include "hw/mcu_thread.h"
#include "platform/serial.h"
#include "platform/sysfs_gpio.h"

tMCU MCU;
int mcu_serial_trace_level = 0;

namespace {
constexpr uint8_t MCU_Cmd_ModelQuery = 0x00;
constexpr uint8_t MCU_Cmd_ConfigureTP = 0x01;
constexpr uint8_t MCU_Cmd_SetRelay = 0x02;
constexpr uint8_t MCU_Cmd_ReadTP = 0x03;
constexpr uint8_t MCU_Cmd_FirmwareQuery = 0x04;
constexpr uint8_t MCU_Cmd_TraceLevel = 0x05;
constexpr size_t TP_Reply_Length = 6;

bool IsSwitchType(uint16_t type) { return type == CT_Switch || type == CT_RunInd; }
}  // namespace

tMCU::tMCU() = default;
tMCU::~tMCU() = default;

void tMCU::SetBus(std::unique_ptr<tI2CBus> bus) { bus_ = std::move(bus); }

void tMCU::Reset() {
  mcu_serial_trace_level = 0;
  MCU_running = false;
  MCU_enabled = true;
  hw_model_number = 1;
  mcu_firmware_version = 100;
  i2c_address = MCU_I2CAddr;
  buffer_.fill(0);
  update_TP_configuration = false;
  for (tTP& tp : TP_Data) {
    tp.TP_type = 0;
    tp.TP_config_data = 0;
    tp.current_value = 0.0F;
    tp.OnOff = false;
    tp.last_OnOff = false;
    tp.skip_count = 0;
    tp.fault = 0;
  }
  bus_.reset();
  reset_hold = std::chrono::milliseconds(100);
  reset_settle = std::chrono::milliseconds(2000);
  read_pause = mcu_delay;
  relay_pause = mcu_relay_delay;
}

void tMCU::ConfigureTP(uint8_t TP, uint8_t CT, uint16_t configdata) {
  if (TP >= MAX_TP) return;
  TP_Data[TP].TP_type = CT;
  TP_Data[TP].TP_config_data = configdata;
}

float tMCU::ReadValue(uint8_t TP) const { return TP < MAX_TP ? TP_Data[TP].current_value.load() : 0.0F; }
bool tMCU::ReadSwitch(uint8_t TP) const { return TP < MAX_TP && TP_Data[TP].OnOff.load(); }
int tMCU::ReadFault(uint8_t TP) const { return TP < MAX_TP ? TP_Data[TP].fault.load() : TP_Fault_NoReading; }

void tMCU::SetSwitch(uint8_t TP, bool OnOff) {
  if (TP < MAX_TP) TP_Data[TP].OnOff = OnOff;
}

// The back end follows what the path is (the emulated MCU's socket or the
// board's device), decided when the bus is first opened.
bool tMCU::OpenBus() {
  const std::string path = I2CDevicePath();
  if (!bus_) bus_ = MakeI2CBus(path);
  return bus_->Open(path, i2c_address);
}

bool tMCU::WriteMessage(const uint8_t* data, size_t length) {
  if (!MCU_enabled || !bus_) return false;
  for (int attempt = 0; attempt < i2c_retry_count; ++attempt) {
    if (bus_->Write(data, length)) return true;
  }
  PrintLine("N2K:  Failed to write to the i2c bus");
  OpenBus();  // a failing re-open is silent; the next transfer reports
  return false;
}

bool tMCU::ReadMessage(uint8_t* data, size_t length) {
  if (!MCU_enabled || !bus_) return false;
  if (bus_->Read(data, length) != static_cast<int>(length)) {
    PrintLine("N2K:  Failed to read from the i2c bus");
    return false;
  }
  return true;
}

void tMCU::ResetPulse() const {
  if (!Board_Lines) return;  // no line to pull, no MCU to wait for
  Board_Lines->MCU_RSTN.Set(false);
  std::this_thread::sleep_for(reset_hold);
  Board_Lines->MCU_RSTN.Set(true);
  std::this_thread::sleep_for(reset_settle);
}

bool tMCU::Start() {
  ResetPulse();
  if (!OpenBus()) {
    PrintLine("N2K:  Unable to open I2C bus");
    return false;
  }
  return Identify();
}

bool tMCU::Identify() {
  buffer_[0] = MCU_Cmd_ModelQuery;
  if (!MCU_enabled || !WriteMessage(buffer_.data(), 1)) {
    PrintLine("N2K:  MCU not responding");
    return false;
  }
  ReadMessage(buffer_.data(), 1);  // a short read leaves the query byte
  uint8_t model = bad_hw_model_number;
  for (int index = 0; index < N_MODELS; ++index) {
    if (model_codes[static_cast<size_t>(index)] == buffer_[0]) {
      model = static_cast<uint8_t>(index);
      break;
    }
  }
  hw_model_number = model;
  if (model == bad_hw_model_number) PrintLine("N2K:  Invalid hardware model reported - set to test value");
  buffer_[0] = MCU_Cmd_FirmwareQuery;
  WriteMessage(buffer_.data(), 1);
  ReadMessage(buffer_.data(), 1);
  mcu_firmware_version = buffer_[0];
  if (mcu_firmware_version <= 99) {
    PrintLine("N2K:  Invalid MCU firmware version = " + std::to_string(mcu_firmware_version.load()));
    return false;
  }
  PrintLine("N2K:  MCU Hardware model number = " + std::to_string(hw_model_number.load()) +
            " Firmware Version = " + std::to_string(mcu_firmware_version.load()));
  MCU_running = true;
  return true;
}

void tMCU::BusyCycle() {
  if (!MCU_enabled) return;
  // Taken before the pass: a request made meanwhile gets a pass of its own.
  if (update_TP_configuration.exchange(false)) {
    ConfigurationPass();
  } else if (MCU_running) {
    ReadWriteAll();
  }
}

void tMCU::ConfigurationPass() {
  MCU_running = false;
  if (Board_Lines) Board_Lines->MCU_CFGN.Set(true);
  for (uint8_t tp = 0; tp < MAX_TP; ++tp) {
    const uint16_t type = TP_Data[tp].TP_type;
    if (type == CT_None) continue;
    const uint16_t config = TP_Data[tp].TP_config_data;
    const uint8_t message[5] = {MCU_Cmd_ConfigureTP, tp, static_cast<uint8_t>(type & 0xFF),
                                static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config & 0xFF)};
    WriteMessage(message, sizeof message);
  }
  if (Board_Lines) Board_Lines->MCU_CFGN.Set(false);
  const uint8_t trace[2] = {MCU_Cmd_TraceLevel, static_cast<uint8_t>(mcu_serial_trace_level & 0xFF)};
  WriteMessage(trace, sizeof trace);
  MCU_running = true;
}

// A reply that is short, or whose value is no number, is no reading: the TP
// says so and keeps its last good value.
void tMCU::ReadTP(uint8_t TP, bool is_switch) {
  tTP& tp = TP_Data[TP];
  const uint8_t request[2] = {MCU_Cmd_ReadTP, TP};
  const bool asked = WriteMessage(request, sizeof request);
  buffer_.fill(0);
  // Read even after a failed request, as the MCU expects; but what comes is not this TP's.
  if (!ReadMessage(buffer_.data(), TP_Reply_Length) || !asked) {
    tp.fault = TP_Fault_NoReading;
    return;
  }
  if (is_switch) {
    tp.OnOff = buffer_[2] != 0;
    tp.fault = buffer_[1] & 0x03;
    return;
  }
  const uint32_t bits =
      (uint32_t{buffer_[1]} << 24) | (uint32_t{buffer_[2]} << 16) | (uint32_t{buffer_[3]} << 8) | uint32_t{buffer_[4]};
  const float value = std::bit_cast<float>(bits);
  if (!std::isfinite(value)) {
    tp.fault = TP_Fault_NoReading;
    return;
  }
  tp.current_value = value;
  tp.fault = buffer_[5];
}

// A change is sent at once; an unchanged state is sent again on every pass
// once it has been skipped on the first ones, so an MCU that lost it (a
// reset) gets it back.
void tMCU::WriteRelay(uint8_t TP) {
  tTP& tp = TP_Data[TP];
  const bool state = tp.OnOff;
  if (state == tp.last_OnOff) {
    if (tp.skip_count < relay_resend_passes) {
      ++tp.skip_count;
      std::this_thread::sleep_for(relay_pause);
      return;
    }
  } else {
    tp.last_OnOff = state;
  }
  const uint8_t message[4] = {MCU_Cmd_SetRelay, TP, 0x00, static_cast<uint8_t>(state ? 1 : 0)};
  WriteMessage(message, sizeof message);
  std::this_thread::sleep_for(relay_pause);
}

void tMCU::ReadWriteAll() {
  for (uint8_t tp = 0; tp < MAX_TP; ++tp) {
    const uint16_t type = TP_Data[tp].TP_type;
    if (type == CT_None) continue;
    if (type == CT_Relay) {
      WriteRelay(tp);
      continue;
    }
    ReadTP(tp, IsSwitchType(type));
    std::this_thread::sleep_for(read_pause);
  }
}

void tMCU::BusyTimeout() {
  if (!MCU_enabled) return;
  PrintLine("N2K:  MCU BUSY timeout");
  // The line itself, not what was last written: the programmer drives it.
  if (Board_Lines && Board_Lines->MCU_BOOTLD.Get()) return;
  ResetPulse();
  if (!OpenBus()) {
    PrintLine("N2K:  Unable to open I2C bus");
    return;
  }
  Identify();
  // A reset MCU has forgotten its TPs.
  update_TP_configuration = true;
}

void SetupHW() {
  if (!GpioAvailable()) {
    PrintLine("N2K:  Unable to setup wiringPi");
  } else if (!StartBusyInterrupt()) {
    PrintLine("N2K:  Unable to set up ISR");
  }
  tSerial probe;
  if (!probe.Open(SerialDevicePath(), 4800)) PrintLine("N2K:  Unable to open serial port for N0183");
}

void ReadMcuTraceLevel(const std::string& path) {
  try {
    std::ifstream file(path);
    std::string token;
    file >> token;
    if (token.empty()) {
      PrintLine("N2K:  MCU trace level not set");
      return;
    }
    mcu_serial_trace_level = Safe_stoi(token);
    if (mcu_serial_trace_level > 3) mcu_serial_trace_level = 3;
    PrintLine("N2K:  MCU serial tracel level set to " + std::to_string(mcu_serial_trace_level));
  } catch (const std::exception&) {
    PrintLine("N2K:  MCU trace level file not found");
  }
}

bool McuAllowsReboot() { return MCU.MCU_running && MCU.MCU_enabled && MCU.OnBoardBus(); }
