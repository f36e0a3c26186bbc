// Received lines into the sentence record: what is accepted, the header it
// gives, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "n0183/n0183_msg.h"
#include "sentence_text.h"

using n0183_test::WithChecksum;

namespace {

// One row of the table: the line handed to Set_Message, whether it must be accepted, and the
// header expected of an accepted line. Refused rows leave the header members at their defaults,
// which the loop never compares.
struct tParseCase {
  const char* name;
  std::string line;
  bool ok;
  // Checked only for accepted lines.
  char prefix = '$';
  const char* source = "";
  const char* id = "";
  // For GSV rows this is the first character of the second field ('2' in "$GPGSV,3,2,..."), or the
  // comma itself when that field is empty. It is a blank for every other type in the table.
  char sid = ' ';
  int fieldcount = 0;
  // Index of the '*': 14 in "$GPHDT,123.4,T*31", and 252 for the longest sentence, whose
  // 7-character head and 245 letters fill indexes 0 to 251.
  int cs_position = 0;
};

// A sentence of exactly `length` characters through its checksum digits.
std::string SentenceOfLength(size_t length) {
  // The head "$GPXXX," is 7 characters and "*hh" is 3, so letters fill the rest: for 255 that is
  // 245 of them. A length under 10 would wrap the unsigned subtraction.
  const std::string body = "$GPXXX," + std::string(length - 3 - 7, 'A');
  const std::string line = WithChecksum(body);
  return line.substr(0, line.size() - 2);  // without "\r\n"
}

}  // namespace

TEST(N0183Parse, AcceptsAndRefuses) {
  // Built to MaxSentenceLen, which the rows below call 255 characters. One more character, a
  // trailing blank or a second line end is refused, while a single CR, LF or CR LF after it is
  // allowed.
  const std::string longest = SentenceOfLength(tZEL_N0183msg::MaxSentenceLen);
  const std::vector<tParseCase> cases = {
      {"checksum 0x31", "$GPHDT,123.4,T*31", true, '$', "GP", "HDT", ' ', 2, 14},
      {"line end ignored", "$GPHDT,123.4,T*31\r\n", true, '$', "GP", "HDT", ' ', 2, 14},
      {"letter digit", "$GPHDT,123.9,T*3C\r\n", true, '$', "GP", "HDT", ' ', 2, 14},
      {"lower-case second digit", "$GPHDT,123.9,T*3c\r\n", false},
      {"non-hex digit worth the same", "$GPHDT,123.4,T*:1\r\n", false},  // ':' - 0x37 is 3
      {"non-hex digit wrapping to zero", "$GPHDT,10.4,T*G0\r\n", false},  // ('G' - 0x37) << 4 is 0x100
      {"wrong checksum", "$GPHDT,123.4,T*32\r\n", false},
      {"one digit", "$GPHDT,123.4,T*3", false},
      {"no digits", "$GPHDT,123.4,T*", false},
      {"no star", "$GPHDT,123.4,T\r\n", false},
      {"no comma", "$GPXXX*4F\r\n", false},
      {"too short", "$GPHD", false},
      {"six characters without star", "$GPHDT", false},
      {"star at 1", "$*GPHDT,1*00", false},
      {"bad start character", "#GPHDT,123.4,T*31", false},
      {"empty", "", false},
      {"encapsulation start", WithChecksum("!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0"), true, '!', "AI", "VDM", ' ',
       6, 44},
      {"GSV sentence number", "$GPGSV,3,2,09,06,39,195,46,09,40,115,46,14,48,286,47,25,09,307,36*71", true, '$', "GP",
       "GSV", '2', 19, 65},
      {"GSV empty sentence number", WithChecksum("$GPGSV,3,,11"), true, '$', "GP", "GSV", ',', 3, 12},
      {"GSV ending in field 2", WithChecksum("$GPGSV,3,3"), true, '$', "GP", "GSV", '3', 2, 10},
      {"empty fields", "$GPHDT,,T*1B", true, '$', "GP", "HDT", ' ', 2, 9},
      {"proprietary", "$PGRME,15.0,M,22.5,M,27.0,M*1A", true, '$', "PG", "RME", ' ', 6, 27},
      {"CRLF capture", "$GNRMC,003832.000,A,4404.1271062,N,12118.8438377,W,000.0,171.0,290322,,,F,V*10\r\n", true, '$',
       "GN", "RMC", ' ', 13, 75},
      {"255 characters", longest, true, '$', "GP", "XXX", ' ', 1, 252},
      {"255 characters and CR LF", longest + "\r\n", true, '$', "GP", "XXX", ' ', 1, 252},
      {"255 characters and LF", longest + "\n", true, '$', "GP", "XXX", ' ', 1, 252},
      {"255 characters and CR", longest + "\r", true, '$', "GP", "XXX", ' ', 1, 252},
      {"256 characters", SentenceOfLength(256), false},
      {"256 characters and CR LF", SentenceOfLength(256) + "\r\n", false},
      {"255 characters and a blank", longest + " ", false},
      {"two line ends", longest + "\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tZEL_N0183msg msg;
    const bool ok = msg.Set_Message(c.line);
    EXPECT_EQ(ok, c.ok);
    // A mismatch in acceptance has already failed above; comparing the header of a wrongly refused
    // line would only add noise.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(msg.prefix, c.prefix);
    EXPECT_EQ(msg.source.view(), c.source);
    EXPECT_EQ(msg.id.view(), c.id);
    EXPECT_EQ(msg.sid, c.sid);
    EXPECT_EQ(msg.fieldcount, c.fieldcount);
    EXPECT_EQ(msg.cs_position(), c.cs_position);
    // Parsing leaves the field cursor at the first field, and the stored sentence keeps the line
    // exactly as given, line end included.
    EXPECT_EQ(msg.next_char(), tZEL_N0183msg::FirstField);
    EXPECT_EQ(msg.sentence.view(), c.line);
  }
}

// A refused line must not leave the fields of the sentence parsed before it readable: every reader
// finds nothing and leaves its target as it was.
TEST(N0183Parse, RefusedLineHasNoFields) {
  tZEL_N0183msg msg;
  ASSERT_TRUE(msg.Set_Message("$GPHDT,123.4,T*31"));
  const std::string refused[] = {"$GPHDT,123.4,T*32", SentenceOfLength(300), "$GPHDT,123.4,T"};
  for (const std::string& line : refused) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(msg.Set_Message(line));
    EXPECT_EQ(msg.Next(), "");
    double v = 7;
    EXPECT_FALSE(msg.Next(v, 1.0));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(msg.NextChar(), ' ');
  }
}

// The GSV sentence sets sid to '2'. The HDT after it must have sid back at blank and only its own
// two fields, with the cursor ending at its '*'.
TEST(N0183Parse, RecordIsReusedWithoutLeftovers) {
  tZEL_N0183msg msg;
  ASSERT_TRUE(msg.Set_Message("$GPGSV,3,2,09,06,39,195,46,09,40,115,46,14,48,286,47,25,09,307,36*71"));
  ASSERT_TRUE(msg.Set_Message("$GPHDT,,T*1B"));
  EXPECT_EQ(msg.sid, ' ');
  EXPECT_EQ(msg.sentence.view(), "$GPHDT,,T*1B");
  EXPECT_EQ(msg.Next(), "");
  EXPECT_EQ(msg.Next(), "T");
  EXPECT_EQ(msg.next_char(), msg.cs_position());
}
