// The MCU's replies are untrusted: arbitrary model and firmware bytes, and
// TP replies of any length and content, for TPs of any type code. No TP may
// hold a value that is no number, a switch only its two fault bits or "no
// reading", and the model must index every model table safely.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "hw/mcu.h"
#include "hw/slot_map.h"

namespace {

// Reads answered from the fuzz input: a length byte (0-7), then the bytes.
class tFuzzBus : public tI2CBus {
 public:
  tFuzzBus(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Open(const std::string&, uint8_t) override { return true; }
  bool Write(const uint8_t*, size_t) override { return Take() % 8 != 7; }  // now and then refused
  int Read(uint8_t* out, size_t length) override {
    size_t n = std::min<size_t>(Take() % 8, length);
    for (size_t i = 0; i < n; ++i) out[i] = Take();
    return static_cast<int>(n);
  }
  void Close() override {}

 private:
  uint8_t Take() { return at_ < size_ ? data_[at_++] : 0; }
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void Check(const tMCU& mcu) {
  for (uint8_t tp = 0; tp < MAX_TP; ++tp) {
    if (!std::isfinite(mcu.ReadValue(tp))) std::abort();
    const int fault = mcu.ReadFault(tp);
    if (fault < 0 || fault > 255) std::abort();
    const uint16_t type = mcu.TP_Data[tp].TP_type;
    if ((type == CT_Switch || type == CT_RunInd) && fault > 3 && fault != TP_Fault_NoReading) std::abort();
  }
  const uint8_t model = mcu.hw_model_number;
  if (model >= N_MODELS && model != bad_hw_model_number) std::abort();
  if (SlotList(model).size() > 12) std::abort();
  if (ModelLoadEquivalency(model) != model_LENs[model < N_MODELS ? model : 0]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tMCU mcu;
  std::cout.setstate(std::ios::failbit);  // the transfer failure lines
  if (size < MAX_TP) return 0;
  mcu.Reset();
  mcu.read_pause = {};
  mcu.relay_pause = {};
  for (uint8_t tp = 0; tp < MAX_TP; ++tp) mcu.ConfigureTP(tp, data[tp], 0);
  mcu.SetBus(std::make_unique<tFuzzBus>(data + MAX_TP, size - MAX_TP));
  mcu.Identify();
  mcu.MCU_running = true;
  for (int pass = 0; pass < 3; ++pass) {
    mcu.ReadWriteAll();
    Check(mcu);
  }
  return 0;
}
