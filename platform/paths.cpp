/*
 * Reads paths and numbers from environment variables with fallbacks, and holds the home directory.
 * Home reads ZEL_HOME on its first call; SetHomeDirectory replaces the value for every later
 * HomeFile call.
 */
#include "platform/paths.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {
std::string& Home() {
  // The static is set up on the first call, so ZEL_HOME is read only once.
  static std::string home = EnvPath("ZEL_HOME", Default_ZEL_Home);
  return home;
}
}  // namespace

void SetHomeDirectory(const std::string& dir) { Home() = dir; }
const std::string& HomeDirectory() { return Home(); }
std::string HomeFile(const std::string& name) { return Home() + "/" + name; }

std::string EnvPath(const char* variable, const char* default_path) {
  const char* value = std::getenv(variable);
  // An empty variable counts as unset and gives the default.
  return (value && *value) ? value : default_path;
}

unsigned EnvNumber(const char* variable, unsigned default_value, unsigned max, const char* what) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return default_value;
  const char* end = value + std::strlen(value);
  unsigned number = 0;
  const auto [stop, error] = std::from_chars(value, end, number);
  // Trailing text, a sign, overflow or a value above max gives the default with a warning: "80x",
  // "-1" or, for a port, "70000".
  if (error != std::errc() || stop != end || number > max) {
    std::cerr << variable << "=" << value << " is not " << what << "; using " << default_value << std::endl;
    return default_value;
  }
  return number;
}

uint16_t EnvPort(const char* variable, uint16_t default_port) {
  return static_cast<uint16_t>(EnvNumber(variable, default_port, 65535, "a port"));
}

bool HasDotDotComponent(std::string_view path) {
  // The loop runs up to from == size so the last component is checked too: "a/../b" and ".." are
  // caught, while "a..b" and "..." are not.
  for (size_t from = 0; from <= path.size();) {
    const size_t end = std::min(path.find('/', from), path.size());
    if (path.substr(from, end - from) == "..") return true;
    from = end + 1;
  }
  return false;
}
