/*
 * Finds a node executable on PATH and runs the given script once with no arguments. A non-zero
 * result becomes a skip reason carrying the script's standard error; otherwise the script's
 * standard output is kept as its versions.
 */
#include "tests/support/node_script.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

#include "tests/support/child_process.h"

namespace {

// An executable `name` on this process's PATH, or "".
std::string FindOnPath(const std::string& name) {
  // An unset PATH searches nothing and gives "".
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

tNodeScript FindNodeScript(const std::string& script) {
  tNodeScript found{FindOnPath("node"), script, "", ""};
  if (found.node.empty()) {
    found.skip_reason = "no node on PATH: scripts/setup.sh installs Node.js";
    return found;
  }
  tChildProcess version;
  // Waits up to 60 s; the script lists what it loaded, or fails when a package is missing.
  version.Start(found.node, {script}, {});
  if (version.WaitForExit(std::chrono::seconds(60)) != 0) {
    found.skip_reason =
        "the npm packages are not installed (scripts/setup.sh installs them when the npm registry can be reached): " +
        version.Stderr();
    return found;
  }
  found.versions = version.Stdout();
  return found;
}
