#include "bridge/msglog_format.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/clock.h"

TEST(MakeASCII, FieldsAlignedAndDataInUpperHex) {
  const zel::tScopedManualClock clock;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.SystemNow().time_since_epoch());
  tN2kMsg msg;
  msg.Init(2, 127250, 35, 255);
  msg.AddByte(0x0A);
  msg.AddByte(0xFF);
  char text[MaxASCIIMsgLen];
  const size_t len = MakeASCII(msg, text, sizeof text);
  EXPECT_EQ(std::string(text, len), std::to_string(ns.count()) + " 127250  2  35 255 [  2] 0A FF");
}

TEST(MakeASCII, FullPayloadFitsAndSmallBufferIsCut) {
  tN2kMsg msg;
  msg.Init(7, 126996, 1, 255);
  for (int i = 0; i < tN2kMsg::MaxDataLen; ++i) msg.AddByte(static_cast<uint8_t>(i));
  char text[MaxASCIIMsgLen];
  const size_t len = MakeASCII(msg, text, sizeof text);
  EXPECT_EQ(std::string(text + len - 3), " DE");
  char small[40];
  const size_t cut = MakeASCII(msg, small, sizeof small);
  EXPECT_LT(cut, sizeof small);
  EXPECT_EQ(small[cut], '\0');
}
