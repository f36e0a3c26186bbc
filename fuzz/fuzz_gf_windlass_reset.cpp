// 128777 commands of any shape: a rode count is cleared only by a command of
// at most 20 readable pairs, each acknowledged, that name a windlass and set
// its rode counter to 0 at a priority setting the gateway takes.
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_gf_command.h"
#include "hw/gf_handlers.h"

namespace {

int calls = 0;
// Windlasses 0 and 1 only.
int Reset(uint8_t identifier) {
  ++calls;
  return identifier < 2 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  calls = 0;
  const auto [msg, done, ack] = RunFuzzCommand<tZEL_N2kGroupFunctionHandlerForPGN128777>(128777, Reset, data, size);
  const bool all_acknowledged =
      std::ranges::all_of(ack.codes, [](uint8_t code) { return code == N2kgfpec_Acknowledge; });
  if (calls > 1 || (calls == 1 && (ack.pairs > MAXNUM_PGN_PARAMS || ack.tp_error != N2kgfTPec_Acknowledge))) {
    std::abort();
  }
  if (done != (calls == 1 && ack.pgn_error == N2kgfPGNec_Acknowledge && ack.tp_error == N2kgfTPec_Acknowledge)) {
    std::abort();
  }
  // A reset needs two pairs at least: the identifier and the rode counter.
  if (ack.pgn_error == N2kgfPGNec_Acknowledge && (!all_acknowledged || ack.pairs < 2)) std::abort();
  if (ack.pairs > MAXNUM_PGN_PARAMS && ack.pgn_error == N2kgfPGNec_Acknowledge) std::abort();
  return 0;
}
