#include "hw/mcu.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include "core/utils.h"
#include "platform/serial.h"
#include "platform/sysfs_gpio.h"

tMCU MCU;
int mcu_serial_trace_level = 0;

namespace {
constexpr uint8_t MCU_Cmd_ModelQuery = 0x00;
constexpr uint8_t MCU_Cmd_FirmwareQuery = 0x04;
}  // namespace

tMCU::tMCU() : bus_(MakeLinuxI2CBus()) {}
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
  bus_ = MakeLinuxI2CBus();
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

bool tMCU::OpenBus() { return bus_->Open(I2CDevicePath(), i2c_address); }

bool tMCU::WriteMessage(const uint8_t* data, size_t length) {
  if (!MCU_enabled) return false;
  for (int attempt = 0; attempt < i2c_retry_count; ++attempt) {
    if (bus_->Write(data, length)) return true;
  }
  std::cout << "N2K:  Failed to write to the i2c bus" << std::endl;
  OpenBus();  // a failing re-open is silent; the next transfer reports
  return false;
}

bool tMCU::ReadMessage(uint8_t* data, size_t length) {
  if (!MCU_enabled) return false;
  if (bus_->Read(data, length) != static_cast<int>(length)) {
    std::cout << "N2K:  Failed to read from the i2c bus" << std::endl;
    return false;
  }
  return true;
}

bool tMCU::Start() {
  // Without board lines there is no MCU to hold in reset or to wait for.
  if (GpioAvailable()) {
    tSysfsGpio reset_line(MCU_RSTN_PIN, "out", false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    reset_line.Set(true);
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  if (!OpenBus()) {
    std::cout << "N2K:  Unable to open I2C bus" << std::endl;
    return false;
  }
  return Identify();
}

bool tMCU::Identify() {
  buffer_[0] = MCU_Cmd_ModelQuery;
  if (!MCU_enabled || !WriteMessage(buffer_.data(), 1)) {
    std::cout << "N2K:  MCU not responding" << std::endl;
    return false;
  }
  ReadMessage(buffer_.data(), 1);  // a short read leaves the query byte
  hw_model_number = bad_hw_model_number;
  for (int index = 0; index < N_MODELS; ++index) {
    if (model_codes[static_cast<size_t>(index)] == buffer_[0]) {
      hw_model_number = static_cast<uint8_t>(index);
      break;
    }
  }
  if (hw_model_number == bad_hw_model_number) {
    std::cout << "N2K:  Invalid hardware model reported - set to test value" << std::endl;
  }
  buffer_[0] = MCU_Cmd_FirmwareQuery;
  WriteMessage(buffer_.data(), 1);
  ReadMessage(buffer_.data(), 1);
  mcu_firmware_version = buffer_[0];
  if (mcu_firmware_version <= 99) {
    std::cout << "N2K:  Invalid MCU firmware version = " << static_cast<unsigned>(mcu_firmware_version) << std::endl;
    return false;
  }
  std::cout << "N2K:  MCU Hardware model number = " << static_cast<unsigned>(hw_model_number)
            << " Firmware Version = " << static_cast<unsigned>(mcu_firmware_version) << std::endl;
  MCU_running = true;
  return true;
}

void SetupHW() {
  // The busy-line interrupt needs the GPIO interface; the MCU thread that uses
  // it arrives with the rest of the board I/O.
  if (!GpioAvailable()) std::cout << "N2K:  Unable to setup wiringPi" << std::endl;
  tSerial probe;
  if (!probe.Open(SerialDevicePath(), 4800)) std::cout << "N2K:  Unable to open serial port for N0183" << std::endl;
}

void ReadMcuTraceLevel(const std::string& path) {
  try {
    std::ifstream file(path);
    std::string token;
    file >> token;
    if (token.empty()) {
      std::cout << "N2K:  MCU trace level not set" << std::endl;
      return;
    }
    mcu_serial_trace_level = Safe_stoi(token);
    if (mcu_serial_trace_level > 3) mcu_serial_trace_level = 3;
    std::cout << "N2K:  MCU serial tracel level set to " << mcu_serial_trace_level << std::endl;
  } catch (const std::exception&) {
    std::cout << "N2K:  MCU trace level file not found" << std::endl;
  }
}

bool McuAllowsReboot() { return MCU.MCU_running && MCU.MCU_enabled; }
