#pragma once
// Golden files of the conversion tests: the inputs of a folder, one test per
// input named after it, and the comparison of a converted text with its
// golden, or the golden written anew when the regeneration variable is "1".

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace golden {

namespace fs = std::filesystem;

// The files of `dir` with `extension`, sorted; none when there is no such folder.
inline std::vector<fs::path> Files(const fs::path& dir, std::string_view extension) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string CaseName(const testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// With the variable `regen` set to "1" writes `got` to `file`; otherwise
// `got` must read as the file, and the first line that differs is told.
inline void Check(const fs::path& file, const std::string& got, const char* regen, const char* script) {
  if (const char* value = std::getenv(regen); value && std::string(value) == "1") {
    std::ofstream(file, std::ios::binary) << got;
    std::cout << "wrote " << file.string() << "\n";
    return;
  }
  ASSERT_TRUE(fs::exists(file)) << file << " is missing: " << script << " writes it";
  const std::vector<std::string> want = Lines(Slurp(file)), have = Lines(got);
  const size_t common = std::min(want.size(), have.size());
  for (size_t i = 0; i < common; ++i) {
    ASSERT_EQ(have[i], want[i]) << file.filename().string() << " line " << i + 1;
  }
  EXPECT_EQ(have.size(), want.size()) << file.filename().string();
}

}  // namespace golden
