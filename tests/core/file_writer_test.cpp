/*
 * Checks tFileWriter: appends to several files land in call order, and Sync returns with
 * everything queued before it written. An unopenable path is reported on stdout behind the prefix
 * given to the constructor, and destroying the writer still writes what is queued.
 */
#include "core/file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TEST(FileWriter, AppendsInOrderAndSyncWaitsForTheDrive) {
  // The process id keeps parallel runs out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("zel-writer-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path a = dir / "a.log", b = dir / "b.log";
  {
    tFileWriter writer("cannot open ");
    for (int i = 0; i < 100; ++i) writer.Append(a.string(), std::to_string(i) + ",");
    writer.Append(b.string(), "b");
    writer.Sync();
    std::ifstream in(a);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string expected;
    for (int i = 0; i < 100; ++i) expected += std::to_string(i) + ",";
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(fs::exists(b));

    testing::internal::CaptureStdout();
    // The parent directory does not exist, so the open fails.
    writer.Append((dir / "missing" / "c.log").string(), "c");
    writer.Sync();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cannot open " + (dir / "missing" / "c.log").string() + "\n");
    writer.Append(a.string(), "last");
  }  // what is queued is written before the writer goes
  std::ifstream in(a);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(text.ends_with("99,last"));
  fs::remove_all(dir);
}
