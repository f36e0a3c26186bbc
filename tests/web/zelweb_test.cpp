/*
 * Checks the dashboard's rules and live feed without a running gateway: which binds may go without
 * a password, reading and checking the password, the allow-list of reports, gateway replies as
 * JSON, and message-log lines as frame JSON from a splitter fed arbitrary reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/msglog_format.h"
#include "n2k/pgn_steering.h"
#include "tests/support/temp_dir.h"
#include "tools/zelweb/live_feed.h"
#include "tools/zelweb/web_rules.h"

TEST(ZelwebRules, OnlyLoopbackListensWithoutAPassword) {
  const struct {
    const char* bind;
    bool loopback;
  } cases[] = {{"127.0.0.1", true}, {"127.8.9.10", true}, {"::1", true},          {"localhost", true},
               {"0.0.0.0", false},  {"::", false},        {"192.168.1.5", false}, {"boat.local", false},
               {"", false},         {"127.0.0.1 ", false}};
  // Any 127.x.x.x address and localhost count as loopback; a trailing space, an empty bind or any
  // other name does not.
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackBind(c.bind), c.loopback) << "'" << c.bind << "'";
}

TEST(ZelwebRules, PasswordComesFromTheConfigurationAndIsChecked) {
  tTempDir dir;
  // The value is trimmed at both ends but keeps its inner space, and the lines around it are
  // ignored.
  dir.Write("good", "# dashboard\n  password =  s3cret word \nport = 1\n");
  dir.Write("empty", "password =\n");
  dir.Write("none", "# password = commented\n");
  std::string error;
  EXPECT_EQ(ReadPassword(dir.File("good"), error), "s3cret word");
  // An empty value, a commented-out key and a missing file each give no password and a non-empty
  // error.
  for (const char* bad : {"empty", "none", "missing"}) {
    error.clear();
    EXPECT_FALSE(ReadPassword(dir.File(bad), error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
  // With an empty first argument, a request that gives nothing passes; otherwise only an exact,
  // case-sensitive match passes, and giving nothing fails.
  EXPECT_TRUE(Authorised("", std::nullopt));
  EXPECT_TRUE(Authorised("s3cret", std::string("s3cret")));
  for (const char* wrong : {"", "s3cre", "s3cret!", "S3cret"}) EXPECT_FALSE(Authorised("s3cret", std::string(wrong)));
  EXPECT_FALSE(Authorised("s3cret", std::nullopt));
}

TEST(ZelwebRules, OnlyReportsCanBeAskedFor) {
  for (const char* name : {"devices/0", "devices/1", "pgns/0", "pgns/1", "stats", "n0183/in", "n0183/out", "slots",
                           "onenet", "j1939", "j1939/1", "j1939/2"}) {
    const auto request = ReportFor(name);
    ASSERT_TRUE(request) << name;
    EXPECT_NE(request->word, "EXIT");
    EXPECT_NE(request->word, "RESET");
  }
  // Command words in either case, an index out of range, a trailing slash, the empty name and a
  // query suffix are refused.
  for (const char* name : {"exit", "EXIT", "reset", "devices/2", "devices", "pgns/0/", "", "stats?x"}) {
    EXPECT_FALSE(ReportFor(name)) << name;
  }
  EXPECT_EQ(ReportFor("n0183/out")->parameter, "OS");
}

TEST(ZelwebRules, RepliesBecomeJsonAndRefusalsSaySo) {
  // No reply at all and a reply without acknowledgement give different reasons, and a refused
  // reply's items are not read.
  EXPECT_EQ(ReportJson(std::nullopt), (nlohmann::json{{"available", false}, {"reason", "the gateway did not answer"}}));
  tInterprocessReply refused;
  refused.items.push_back({tReplyItem::tKind::Json, "", "[1]"});
  EXPECT_EQ(ReportJson(refused), (nlohmann::json{{"available", false}, {"reason", "not available"}}));

  tInterprocessReply reply;
  reply.ack = true;
  reply.items = {{tReplyItem::tKind::Pair, "engine1", "active"},
                 {tReplyItem::tKind::Json, "", R"([{"pgn":"127250"}])"},
                 {tReplyItem::tKind::Json, "", "null"},
                 {tReplyItem::tKind::Json, "", "{broken"}};
  // Pair items become two-element arrays and JSON items are parsed, so null stays null, while text
  // that does not parse is kept as a string.
  const nlohmann::json json = ReportJson(reply);
  EXPECT_EQ(json["available"], true);
  EXPECT_EQ(json["pairs"], nlohmann::json::parse(R"([["engine1","active"]])"));
  EXPECT_EQ(json["documents"], nlohmann::json::parse(R"([[{"pgn":"127250"}], null, "{broken"])"));
}

TEST(ZelwebLiveFeed, DecodesWhatTheProjectCanAndShowsHexOtherwise) {
  tN2kMsg heading;
  SetN2kPGN127250(heading, 1, 1.0, N2kDoubleNA, N2kDoubleNA, N2khr_true);
  heading.Source = 35;
  tN2kMsg unknown;
  unknown.Init(6, 65300, 40, 255);
  unknown.AddByte(0x0A);
  unknown.AddByte(0xFF);
  char text[MaxASCIIMsgLen];

  MakeASCII(heading, text, sizeof text);
  const nlohmann::json decoded = FrameJson(text);
  EXPECT_EQ(decoded["pgn"], 127250);
  EXPECT_EQ(decoded["src"], 35);
  EXPECT_EQ(decoded["dst"], 255);
  EXPECT_EQ(decoded["fields"].get<std::string>().rfind("sid=1 heading=1.0000", 0), 0u) << decoded.dump();
  EXPECT_GT(decoded["t"].get<double>(), 1.6e12);  // milliseconds since 1970

  MakeASCII(unknown, text, sizeof text);
  // PGN 65300 is not decoded, so fields is empty and the two bytes show as upper-case hex with
  // their count.
  const nlohmann::json raw = FrameJson(text);
  EXPECT_EQ(raw["fields"], "");
  EXPECT_EQ(raw["hex"], "0A FF");
  EXPECT_EQ(raw["len"], 2);

  EXPECT_EQ(FrameJson("not a message line"), (nlohmann::json{{"raw", "not a message line"}}));
}

TEST(ZelwebLiveFeed, LinesSplitAcrossReadsComeOutWhole) {
  tLineSplitter splitter;
  std::vector<std::string> lines;
  auto take = [&](std::string_view line) { lines.emplace_back(line); };
  splitter.Take("first li", take);
  EXPECT_TRUE(lines.empty());
  // CRLF and LF both end a line, and the empty line between them yields nothing.
  splitter.Take("ne\r\n\r\nsecond\nthi", take);
  splitter.Take("rd\r\n", take);
  EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second", "third"}));
  // A stream that never ends its line is dropped rather than held for ever.
  splitter.Take(std::string(5000, 'x'), take);
  // The 5000 characters were dropped, so this line comes out alone instead of behind them.
  splitter.Take("tail\n", take);
  EXPECT_EQ(lines.back(), "tail");
}
