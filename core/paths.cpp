/*
 * Resolves the home directory and the command port from the environment, using defaults when a
 * variable is unset or empty. The home path is read once, on first use, unless SetHomeDirectory
 * replaces it. HomeFile joins it to a name with a slash.
 */
#include "core/paths.h"

#include <cstdlib>
#include <iostream>

#include "core/utils.h"

namespace {
std::string& Home() {
  // The static is set once, at the first call.
  static std::string home = EnvPath("ZEL_HOME", Default_ZEL_Home);
  return home;
}
}  // namespace

void SetHomeDirectory(const std::string& dir) { Home() = dir; }
const std::string& HomeDirectory() { return Home(); }
std::string HomeFile(const std::string& name) { return Home() + "/" + name; }

uint16_t CommandPort() { return EnvPort("ZEL_INTERPROCESS_PORT", Interprocess_Port); }

std::string EnvPath(const char* variable, const char* default_path) {
  const char* value = std::getenv(variable);
  return (value && *value) ? value : default_path;
}

uint16_t EnvPort(const char* variable, uint16_t default_port) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return default_port;
  const int port = Safe_stoi(value);
  // Values such as "0" or "70000" are reported on standard error, and the default port is used
  // instead.
  if (port <= 0 || port > 65535) {
    std::cerr << variable << "=" << value << " is not a port; using " << default_port << std::endl;
    return default_port;
  }
  return static_cast<uint16_t>(port);
}
