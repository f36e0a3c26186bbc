/*
 * Checks the configuration store that TryLoad points at an XML file: slash-path lookups, the
 * integer and comparison helpers, walks of a section into settings maps, the base path helpers and
 * the settings map itself. ConfigurationFileReads counts trips to disk, which shows when a parse
 * is shared: only once the manual clock is well past the file's last change, and never after its
 * size, times or inode have changed. Each fixture test gets its own temporary directory and a
 * store reset before and after.
 */
#include "core/config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"

namespace {

namespace fs = std::filesystem;
using Settings = std::map<std::string, std::string>;

class ConfigStore : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfigurationStore();
    // mkdtemp replaces the trailing XXXXXX in place, so it is handed the string's own buffer.
    std::string pattern = (fs::temp_directory_path() / "zel_config_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = (dir_ / "ZELConfig.xml").string();
  }
  void TearDown() override {
    ResetConfigurationStore();
    fs::remove_all(dir_);
  }

  // Rewrites in place, keeping the inode.
  void Write(std::string_view xml) const { std::ofstream(file_, std::ios::binary | std::ios::trunc) << xml; }
  // An ASSERT inside a helper returns only from the helper; the calling test goes on.
  void Use(std::string_view xml) const {
    Write(xml);
    ASSERT_TRUE(configuration.TryLoad(file_.c_str()));
  }
  struct stat Stat() const {
    struct stat info {};
    EXPECT_EQ(stat(file_.c_str(), &info), 0);
    return info;
  }

  // Every map handed to the callback, empty ones included.
  std::vector<Settings> Section(std::string_view path, std::string_view subpath) const {
    std::vector<Settings> maps;
    EXPECT_TRUE(LoadSectionConfiguration(path, subpath, 2, [&](tXML_settings* s) {
      maps.push_back(s->XML_settings_map);
      configuration.GetText("ZEL/other");  // callbacks may look up
    }));
    return maps;
  }

  fs::path dir_;
  std::string file_;
};

// A walk can hand over empty maps, one even for a missing section; tests on indented files compare
// only the filled ones.
std::vector<Settings> NonEmpty(std::vector<Settings> maps) {
  std::erase_if(maps, [](const Settings& m) { return m.empty(); });
  return maps;
}

TEST_F(ConfigStore, KeyLookup) {
  struct Case {
    const char* xml;
    const char* key;
    const char* expected;
  };
  const char* const bus = "<ZEL><bus><enabled>True</enabled></bus></ZEL>";
  // Paths are case-sensitive and must name an element exactly. An element holding children, a
  // self-closing one, CDATA or whitespace alone gives the default, and a self-closing match stops
  // the search. The first of duplicate elements wins, and text is cut at a comment unless none
  // came before it. Entities are decoded, surrounding spaces are kept, and attributes are not
  // paths.
  const Case cases[] = {
      {bus, "ZEL/bus/enabled", "True"},
      {bus, "ZEL/bus", "dflt"},
      {bus, "ZEL/Bus/enabled", "dflt"},
      {bus, "ZEL/bus/enabled/", "dflt"},
      {"<?xml version=\"1.0\"?>\n<ZEL>\n  <bus>\n    <enabled>True</enabled>\n  </bus>\n</ZEL>\n",
       "ZEL/bus/enabled", "True"},
      {"<ZEL><bus><enabled/></bus></ZEL>", "ZEL/bus/enabled", "dflt"},
      {"<ZEL><bus><enabled/><enabled>True</enabled></bus></ZEL>", "ZEL/bus/enabled", "dflt"},
      // An open/close pair is not an empty element: the search goes on.
      {"<ZEL><bus><enabled></enabled><enabled>True</enabled></bus></ZEL>", "ZEL/bus/enabled", "True"},
      {"<ZEL><bus><enabled>A</enabled><enabled>B</enabled></bus></ZEL>", "ZEL/bus/enabled", "A"},
      // Text after a closing tag counts as the closed child's.
      {"<ZEL><bus><a></a>tail</bus></ZEL>", "ZEL/bus/a", "tail"},
      {"<ZEL><bus><a>x</a>tail</bus></ZEL>", "ZEL/bus", "dflt"},
      {"<ZEL><v>ab<!-- c -->cd</v></ZEL>", "ZEL/v", "ab"},
      {"<ZEL><v><!-- c -->cd</v></ZEL>", "ZEL/v", "cd"},
      {"<ZEL><v><![CDATA[x]]></v></ZEL>", "ZEL/v", "dflt"},
      {"<ZEL><v>  </v></ZEL>", "ZEL/v", "dflt"},
      {"<ZEL><v> True </v></ZEL>", "ZEL/v", " True "},
      {"<ZEL><v>a&amp;b</v></ZEL>", "ZEL/v", "a&b"},
      {"<ZEL><v enabled=\"True\"/></ZEL>", "ZEL/v/enabled", "dflt"},
      {"<ZEL>top<bus/></ZEL>", "ZEL", "top"},
  };
  for (const Case& c : cases) {
    Use(c.xml);
    EXPECT_EQ(configuration.GetValue(c.key, "dflt"), c.expected) << c.xml << " " << c.key;
  }
}

// GetInt takes leading digits, so 12abc gives 12 and letters give 0, but an empty or absent
// element gives the default. CheckValue compares exactly, case included, and treats an absent
// element as an empty text.
TEST_F(ConfigStore, IntegersAndComparisons) {
  Use("<ZEL><n><mixed>12abc</mixed><letters>abc</letters><neg>-5</neg><empty/>"
      "<flag>True</flag><lower>true</lower></n></ZEL>");
  const std::pair<const char*, int> ints[] = {
      {"ZEL/n/mixed", 12}, {"ZEL/n/letters", 0}, {"ZEL/n/neg", -5}, {"ZEL/n/empty", 7}, {"ZEL/n/absent", 7}};
  for (const auto& [key, value] : ints) EXPECT_EQ(configuration.GetInt(key, 7), value) << key;
  EXPECT_TRUE(configuration.CheckValue("ZEL/n/flag", "True"));
  EXPECT_FALSE(configuration.CheckValue("ZEL/n/lower", "True"));
  EXPECT_FALSE(configuration.CheckValue("ZEL/n/absent", "True"));
  EXPECT_TRUE(configuration.CheckValue("ZEL/n/absent", ""));
}

// The text of a9, nine levels below ZEL, is returned; the deeper a11 text never is, and ZEL/b
// after the deep part is still read.
TEST_F(ConfigStore, NestingBelowTrackedDepthsIsNeverAValue) {
  std::string xml = "<ZEL>", close;
  for (int level = 1; level <= 9; ++level) {
    xml += "<a" + std::to_string(level) + ">";
    close = "</a" + std::to_string(level) + ">" + close;
  }
  xml += "nine<a10>ten<a11>eleven</a11><e/></a10>after" + close + "<b>ok</b></ZEL>";
  Use(xml);
  const std::string nine = "ZEL/a1/a2/a3/a4/a5/a6/a7/a8/a9";
  EXPECT_EQ(configuration.GetText(nine, "dflt"), "nine");
  EXPECT_EQ(configuration.GetText(nine + "/a10", "dflt"), "dflt");
  EXPECT_EQ(configuration.GetText(nine + "/a10/a11", "dflt"), "dflt");
  EXPECT_EQ(configuration.GetText("ZEL/b", "dflt"), "ok");
  // Walking from a1 with sub path a3 gives one empty map and one with a9's text; nothing from a10
  // or a11 gets in.
  EXPECT_EQ(Section("ZEL/a1", "a3"), (std::vector<Settings>{{}, {{"a9", "nine"}}}));
}

// Each child of the section becomes one map, with its element name under key and its leaf values
// under their own names.
TEST_F(ConfigStore, SectionItems) {
  Use("<ZEL><values><alpha><type>user</type></alpha><beta><type>counter</type></beta></values></ZEL>");
  EXPECT_EQ(Section("ZEL/values", "type"),
            (std::vector<Settings>{{}, {{"key", "alpha"}, {"type", "user"}}, {{"key", "beta"}, {"type", "counter"}}}));

  // Here a leaf nested under limits and a later direct leaf share the name low. The later one, 2,
  // is kept, while high comes up from the nested level. The actions section is not walked.
  Use("<ZEL>\n <actions><a1><name>skip</name></a1></actions>\n <values>\n"
      "  <alpha>\n   <type>user</type>\n   <limits><low>1</low><high>9</high></limits>\n   <low>2</low>\n  </alpha>\n"
      "  <beta><type>counter</type></beta>\n </values>\n</ZEL>\n");
  EXPECT_EQ(NonEmpty(Section("ZEL/values", "type")),
            (std::vector<Settings>{{{"key", "alpha"}, {"type", "user"}, {"low", "2"}, {"high", "9"}},
                                   {{"key", "beta"}, {"type", "counter"}}}));
  // Naming the full sub path limits/high finds alpha and gives it its key; the bare leaf name
  // gives a map without one.
  EXPECT_EQ(NonEmpty(Section("ZEL/values", "limits/high"))[0].at("key"), "alpha");
  EXPECT_EQ(NonEmpty(Section("ZEL/values", "high"))[0].count("key"), 0u);
  // A missing section still calls back once with an empty map, and the walk reports success.
  EXPECT_EQ(Section("ZEL/missing", "type"), std::vector<Settings>{{}});
}

// Before the clock moves, each lookup reads the file. A minute later, two lookups and a walk share
// a single read until the cache is dropped.
TEST_F(ConfigStore, SharedParseOnlyForSettledFile) {
  Use("<ZEL><v>1</v></ZEL>");
  // Just written: a same-size rewrite in this time stamp step would go unseen.
  const uint64_t reads = ConfigurationFileReads();
  configuration.GetText("ZEL/v");
  configuration.GetText("ZEL/v");
  EXPECT_EQ(ConfigurationFileReads(), reads + 2);

  zel::tScopedManualClock clock;
  clock.Advance(std::chrono::minutes(1));
  configuration.GetText("ZEL/v");
  configuration.GetText("ZEL/v");
  LoadSectionConfiguration("ZEL/x", "y", 2, [](tXML_settings*) {});
  EXPECT_EQ(ConfigurationFileReads(), reads + 3);
  DropConfigurationCache();
  configuration.GetText("ZEL/v");
  EXPECT_EQ(ConfigurationFileReads(), reads + 4);
}

// Rewrites until the kernel's time stamp has moved past the original change,
// so the stamp can differ at all.
void RewriteInLaterTick(const std::string& file, std::string_view xml, const struct stat& original) {
  struct stat now {};
  // The change time is compared because every write moves it and utimensat cannot set it, so it
  // still differs when the cases below put the modification time back.
  do {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << xml;
    ASSERT_EQ(stat(file.c_str(), &now), 0);
  } while (now.st_ctim.tv_sec == original.st_ctim.tv_sec && now.st_ctim.tv_nsec == original.st_ctim.tv_nsec);
}

// The access and modification times are both set to the given moment; flag 0 follows a symbolic
// link.
void SetTimes(const std::string& file, const timespec& modified) {
  const timespec times[2] = {modified, modified};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Same length as the AAAA version, so the size alone cannot show the change.
constexpr const char* same_size = "<ZEL><v>BBBB</v></ZEL>";

// Each case loads AAAA and proves the next lookup comes from the shared parse with no read. It
// then changes the file one way and expects the new value at once.
TEST_F(ConfigStore, ChangedFileIsSeenDespiteSharedParse) {
  zel::tScopedManualClock clock;
  clock.Advance(std::chrono::minutes(1));  // the file looks settled
  const char* const before = "<ZEL><v>AAAA</v></ZEL>";
  struct Case {
    const char* name;
    const char* expected;
    void (*change)(const std::string& file, const struct stat& original);
  };
  const Case cases[] = {
      {"same size, other mtime", "BBBB",
       [](const std::string& file, const struct stat& original) {
         RewriteInLaterTick(file, same_size, original);
         SetTimes(file, {original.st_mtim.tv_sec + 5, original.st_mtim.tv_nsec});
       }},
      {"same size, mtime put back", "BBBB",
       [](const std::string& file, const struct stat& original) {
         RewriteInLaterTick(file, same_size, original);
         SetTimes(file, original.st_mtim);
       }},
      {"other size", "CCCCCC",
       [](const std::string& file, const struct stat&) {
         std::ofstream(file, std::ios::trunc) << "<ZEL><v>CCCCCC</v></ZEL>";
       }},
      {"replaced", "BBBB",
       [](const std::string& file, const struct stat&) {
         // Renamed over the old file, the new one has another inode but the same size.
         std::ofstream(file + ".new") << same_size;
         fs::rename(file + ".new", file);
       }},
  };
  for (const Case& c : cases) {
    Use(before);
    ASSERT_EQ(configuration.GetText("ZEL/v"), "AAAA") << c.name;
    const uint64_t reads = ConfigurationFileReads();
    ASSERT_EQ(configuration.GetText("ZEL/v"), "AAAA") << c.name;
    ASSERT_EQ(ConfigurationFileReads(), reads) << c.name << ": shared parse not used";
    c.change(file_, Stat());
    EXPECT_EQ(configuration.GetText("ZEL/v"), c.expected) << c.name;
  }
}

// With the file gone, each of the four lookups and walks prints its own open error, even though
// the file had been read while settled. GetValue gives no value at all rather than the default,
// and the walk fails without calling back.
TEST_F(ConfigStore, VanishedFileGivesDefaults) {
  zel::tScopedManualClock clock;
  clock.Advance(std::chrono::minutes(1));
  Use("<ZEL><v>5</v><values><a><type>t</type></a></values></ZEL>");
  ASSERT_EQ(configuration.GetInt("ZEL/v", 3), 5);
  fs::remove(file_);

  testing::internal::CaptureStderr();
  EXPECT_EQ(configuration.GetValue("ZEL/v", "d"), std::nullopt);
  EXPECT_EQ(configuration.GetText("ZEL/v", "d"), "d");
  EXPECT_EQ(configuration.GetInt("ZEL/v", 3), 3);
  bool called = false;
  EXPECT_FALSE(LoadSectionConfiguration("ZEL/values", "type", 2, [&](tXML_settings*) { called = true; }));
  EXPECT_FALSE(called);
  const std::string line = "Unable to open " + file_ + "\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line + line + line);
}

// A failed TryLoad still records the name it was given, and an empty file opens but yields only
// defaults.
TEST_F(ConfigStore, LoadingNeedsAnOpenableFile) {
  const std::string absent = (dir_ / "absent.xml").string();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(configuration.TryLoad(absent.c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to open " + absent + "\n");
  EXPECT_EQ(xml_file_name, absent);

  Use("");  // opens, holds nothing
  EXPECT_EQ(configuration.GetText("ZEL", "dflt"), "dflt");
  Write("<ZEL><v>1</v></ZEL>");
  configuration.Load(file_.c_str());
  EXPECT_EQ(configuration.GetInt("ZEL/v", 0), 1);
}

// A file that breaks off or goes wrong still answers from what was read before the fault. In
// padded, the mismatched close after b ends reading, so a is found and d is not.
TEST_F(ConfigStore, MalformedFileAnswersWhatWasRead) {
  std::string padded = "<ZEL><a>1</a>";
  for (int i = 0; i < 400; ++i) padded += "<pad>xxxxxxxxxx</pad>";  // the reader hands nodes over in chunks
  padded += "<b>2</c><d>3</d></ZEL>";
  struct Case {
    std::string xml;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"<ZEL><bus><enabled>True</enabled><port>5", "ZEL/bus/enabled", "True"},
      {padded, "ZEL/a", "1"},
      {padded, "ZEL/d", "dflt"},
      {std::string("\0\xff<<</>&;", 9), "ZEL", "dflt"},
  };
  for (const Case& c : cases) {
    Use(c.xml);
    EXPECT_EQ(configuration.GetText(c.key, "dflt"), c.expected) << c.key;
    Section("ZEL/values", "type");  // must simply not fail
  }
}

// SetConfigBase stores the path with a trailing slash. The base helpers look names up below it and
// give an empty text or the default when a name is absent.
TEST_F(ConfigStore, BasePathLookups) {
  Use("<ZEL><slots><slot3><type>tank</type><interval>250</interval></slot3></slots></ZEL>");
  SetConfigBase("ZEL/slots/slot3");
  EXPECT_EQ(base_config_path, "ZEL/slots/slot3/");
  EXPECT_EQ(GetConfigValue_base("type"), "tank");
  EXPECT_EQ(GetConfigValue_base("absent"), "");
  EXPECT_EQ(GetInt_base("interval", 7), 250);
  EXPECT_EQ(GetInt_base("absent", 7), 7);
}

// Reset clears the file name, the base path and the read counter.
TEST_F(ConfigStore, ResetForgetsEverything) {
  Use("<ZEL/>");
  SetConfigBase("ZEL/x");
  ResetConfigurationStore();
  EXPECT_EQ(xml_file_name, "");
  EXPECT_EQ(base_config_path, "");
  EXPECT_EQ(ConfigurationFileReads(), 0u);
}

// Three readers look up while the file is replaced whole 99 times by rename, each copy a run of x
// one longer. Since rename swaps files at once, any empty or mixed value could only come from the
// store's sharing. The last lookup must see the final copy.
TEST_F(ConfigStore, ConcurrentLookupsDuringRewrites) {
  zel::tScopedManualClock clock;
  clock.Advance(std::chrono::minutes(1));  // share parses between rewrites
  const auto version = [](int length) { return "<ZEL><v>" + std::string(length, 'x') + "</v></ZEL>"; };
  Use(version(1));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!done) {
        const std::string value = configuration.GetText("ZEL/v");
        if (value.empty() || value.find_first_not_of('x') != std::string::npos) ++wrong;
      }
    });
  }
  for (int length = 2; length <= 100; ++length) {  // replaced whole, as an editor saves
    std::ofstream(file_ + ".new") << version(length);
    fs::rename(file_ + ".new", file_);
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(configuration.GetText("ZEL/v"), std::string(100, 'x'));
}

// Set ignores an empty name and replaces an existing one. Get with true records a missing name,
// the last one asked for winning, and OK then fails and prints it. A name asked for with false
// does not count.
TEST(XmlSettings, RequiredNamesAndReport) {
  tXML_settings settings;
  settings.Set("", "ignored");
  settings.Set("a", "1");
  settings.Set("a", "2");
  EXPECT_EQ(settings.XML_settings_map, (Settings{{"a", "2"}}));
  EXPECT_EQ(settings.Get("a", true), "2");
  EXPECT_EQ(settings.Get("b", false), "");
  EXPECT_TRUE(settings.OK());
  EXPECT_EQ(settings.Get("c", true), "");
  EXPECT_EQ(settings.Get("d", true), "");
  EXPECT_EQ(settings.missing_name, "d");

  testing::internal::CaptureStdout();
  EXPECT_FALSE(settings.OK());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "N2K:  Required configuration setting is missing:  d\n");

  settings.Clear();
  EXPECT_TRUE(settings.XML_settings_map.empty());
  EXPECT_TRUE(settings.missing_name.empty());
  EXPECT_TRUE(settings.OK());
}

}  // namespace
