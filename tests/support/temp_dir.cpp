/*
 * Creates a uniquely named directory under the system temporary path and removes it with
 * everything inside when destroyed. File builds paths inside it, and Write, Read, Touch and Files
 * work on those paths.
 */
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

tTempDir::tTempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "zeltest-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

tTempDir::~tTempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path_, ignored);
}

std::string tTempDir::File(const std::string& name) const { return path_ + "/" + name; }

// The default open mode truncates, so Write replaces earlier contents.
void tTempDir::Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }

std::string tTempDir::Read(const std::string& name) const {
  std::ifstream in(File(name));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the file if it is missing; an existing file keeps its contents, since there is no
// truncation.
void tTempDir::Touch(const std::string& name) const {
  const int fd = ::open(File(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

std::vector<std::string> tTempDir::Files(const std::string& subdirectory) const {
  std::vector<std::string> names;
  std::error_code ignored;
  // A missing subdirectory sets the error code and gives an empty list. Names come back in the
  // directory's own unspecified order.
  for (const auto& entry : std::filesystem::directory_iterator(File(subdirectory), ignored)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}
