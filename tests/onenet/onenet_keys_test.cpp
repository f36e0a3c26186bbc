// The master key file and the OneNet state flags.
#include "onenet/onenet_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

// One row of the key-file table: the text written to the home key file before loading, the
// expected result of load() and of valid_key, the exact console output, and the key bytes expected
// afterwards.
struct tKeyCase {
  const char* name;
  const char* file;  // nullptr: no file
  bool loaded;
  const char* line;           // console line, "" for none
  std::vector<uint8_t> head;  // first key bytes after loading
};

TEST(OneNetKeys, LoadsTheBase64KeyFromHome) {
  // "AAECAwQF...Hh8=" is Base64 of the bytes 0..31.
  const std::string too_long(400, 'B');
  // The "key" row puts a blank line and spaces before the token and a word after it, so load()
  // must skip leading whitespace and stop at the end of the token. The "short token" row shows the
  // printed length is that of the token, four characters here.
  const tKeyCase cases[] = {
      {"no file", nullptr, false, "OneNet: Error reading OneNet master key - OneNet not active\n", {0, 0}},
      {"empty file", "  \n", false, "OneNet: Error reading OneNet master key - OneNet not active\n", {0, 0}},
      {"short token", "QUJD\n", false, "OneNet: B64 Master Key not loaded - len = 4\n", {0, 0}},
      {"key", "\n  AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=  trailing\n", true, "", {0, 1, 2, 30, 31}},
      {"not Base64",
       "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!",
       true,
       "OneNet: Error decoding master key\n",
       {0, 0}},
      {"too long for the key", too_long.c_str(), true, "OneNet: Error decoding master key\n", {0, 0}},
  };
  for (const tKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first means a file written for the previous row cannot leak into the "no
    // file" row.
    std::remove(HomeFile("onenetkey").c_str());
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // load() runs.
    if (c.file) std::ofstream(HomeFile("onenetkey")) << c.file;
    // A fresh object for each row, so nothing a previous load set can carry over into the flags or
    // key bytes checked below.
    tOneNet_Keys keys;
    testing::internal::CaptureStdout();
    EXPECT_EQ(keys.load(), c.loaded);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    EXPECT_EQ(keys.valid_key, c.loaded);
    // Five expected bytes mean a decoded key, sampled at bytes 0, 1, 2, 30 and 31. Two expected
    // bytes mean the key must still be zero at both ends.
    if (c.head.size() == 5) {
      EXPECT_EQ(std::vector<uint8_t>({keys.private_key[0], keys.private_key[1], keys.private_key[2],
                                      keys.private_key[30], keys.private_key[31]}),
                c.head);
      EXPECT_EQ(keys.private_key[32], 0);  // the padding decodes to nothing that is used
    } else {
      EXPECT_EQ(std::vector<uint8_t>({keys.private_key[0], keys.private_key[31]}), c.head);
    }
  }
}

// Only the exact lowercase texts "open" and "unpaired" set their own flag. Any other text,
// including the empty one and "Open", falls through to paired, and each row expects exactly one
// flag set.
TEST(OneNetKeys, StateFlagsFollowTheConfiguredState) {
  struct {
    const char* state;
    bool open, unpaired, paired;
  } const cases[] = {{"open", true, false, false},
                     {"unpaired", false, true, false},
                     {"paired", false, false, true},
                     {"", false, false, true},
                     {"Open", false, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    tOneNet_Keys keys;
    keys.SetState(c.state);
    EXPECT_EQ(keys.is_open, c.open);
    EXPECT_EQ(keys.is_unpaired, c.unpaired);
    EXPECT_EQ(keys.is_paired, c.paired);
  }
}

}  // namespace
