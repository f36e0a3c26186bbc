#include "core/paced_output.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;

namespace {

std::string DueText(const tPacedOutput& output) { return std::string(output.Due()); }

}  // namespace

// A line of 10 characters a second: its backlog holds 10, and a newcomer
// pushes out whole texts, oldest first. A text is handed out once the line
// is within the lead of having sent the one before.
TEST(PacedOutput, KeepsASecondOfWholeTextsAtTheLinesPace) {
  zel::tScopedManualClock clock;
  tPacedOutput output;
  output.Start(10, 4);
  EXPECT_FALSE(output.Add("abcdefghijk")) << "longer than the backlog";
  EXPECT_TRUE(output.Add(""));
  EXPECT_EQ(output.Waiting(), 0u);
  EXPECT_EQ(DueText(output), "");

  for (const char* text : {"aaaa", "bbbb", "cc", "dddddd"}) EXPECT_TRUE(output.Add(text));
  EXPECT_EQ(output.Waiting(), 2u) << "aaaa and bbbb made room for dddddd";
  EXPECT_EQ(output.Dropped(), 3u);
  EXPECT_EQ(DueText(output), "cc");
  output.Pop();  // 200 ms on the line
  EXPECT_EQ(DueText(output), "");
  clock.Advance(200ms - tPacedOutput::Lead - 1ms);
  EXPECT_EQ(DueText(output), "");
  clock.Advance(1ms);
  EXPECT_EQ(DueText(output), "dddddd");
  output.Pop();
  EXPECT_EQ(output.Waiting(), 0u);

  output.Start(10, 20);  // a longer text than a second's worth still fits
  EXPECT_EQ(output.Dropped(), 0u);
  EXPECT_TRUE(output.Add(std::string(20, 'x')));
  EXPECT_EQ(DueText(output), std::string(20, 'x'));
}
