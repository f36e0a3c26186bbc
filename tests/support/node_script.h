#pragma once
// A Node.js script of tests/interop, which runs parsers or decoders written by
// others (installed by scripts/setup.sh). Run without arguments, such a script
// prints the versions of what it loads, or fails when something is missing.

#include <string>

struct tNodeScript {
  std::string node;         // the node executable
  std::string script;       // its path
  std::string versions;     // what it printed when asked
  std::string skip_reason;  // empty: ready to run
};

// Node from this process's PATH and the script, asked for its versions.
tNodeScript FindNodeScript(const std::string& script);
