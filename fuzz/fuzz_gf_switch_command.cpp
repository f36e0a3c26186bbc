// 127501 commands of any shape: a relay is switched only by a command of
// exactly (bank instance, one switch 1-28) with state 0 or 1, and only such
// a command for a relay that is here is acknowledged without error.
#include <cstdlib>

#include "fuzz/fuzz_gf_command.h"
#include "hw/gf_handlers.h"

namespace {

int calls = 0;
// Relays in banks 0 and 1 only.
bool Setting(int instance, int position, int status) {
  ++calls;
  if (position < 1 || position > 28 || (status != 0 && status != 1)) std::abort();
  return instance < 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  calls = 0;
  const auto [msg, done, ack] = RunFuzzCommand<tZEL_N2kGroupFunctionHandlerForPGN127501>(127501, Setting, data, size);
  if (calls > 1 || (calls == 1 && ack.pairs != 2)) std::abort();
  const bool clean = ack.pgn_error == N2kgfPGNec_Acknowledge;
  for (const uint8_t code : ack.codes) {
    if ((code == N2kgfpec_Acknowledge) != clean && ack.pairs != 2) std::abort();
  }
  // Byte 7 is the bank instance of a command that got this far.
  if (clean != done || (done && (calls != 1 || msg.Data[7] >= 2))) std::abort();
  return 0;
}
