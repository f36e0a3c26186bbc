// The Actisense reader over arbitrary byte streams. Every message it accepts
// must survive being sent again and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "n2k/actisense.h"
#include "tests/support/fake_stream.h"

namespace {

// Every byte escaped at worst, plus DLE STX and DLE ETX.
constexpr size_t Max_Frame_Len = 2 * (2 + 11 + tN2kMsg::MaxDataLen + 1) + 4;

void CheckRoundTrip(const tN2kMsg& msg) {
  if (msg.DataLen < 0 || msg.DataLen > tN2kMsg::MaxDataLen || msg.Priority > 7) std::abort();
  if (!msg.IsValid()) return;  // the sender skips PGN 0 and empty messages
  tFakeStream echo(tFakeStream::tMode::echo);
  msg.SendInActisenseFormat(&echo);
  if (echo.BytesWritten() > Max_Frame_Len) std::abort();
  tActisenseReader again;
  again.SetReadStream(&echo);
  tN2kMsg back;
  if (!again.GetMessageFromStream(back)) std::abort();
  if (back.PGN != msg.PGN || back.Source != msg.Source || back.Destination != msg.Destination ||
      back.Priority != msg.Priority || back.MsgTime != msg.MsgTime || back.DataLen != msg.DataLen ||
      std::memcmp(back.Data, msg.Data, static_cast<size_t>(msg.DataLen)) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tFakeStream in;
  in.Feed(data, size);
  tActisenseReader reader;
  reader.SetReadStream(&in);
  reader.SetMsgHandler(CheckRoundTrip);
  reader.ParseMessages();
  return 0;
}
