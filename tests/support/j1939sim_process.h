#pragma once
// Runs the simulated J1939 bus (j1939sim) beside a gateway under test, on the
// gateway's emulated bus directory.

#include <string>
#include <vector>

#include "tests/support/child_process.h"

class tJ1939SimProcess : public tChildProcess {
 public:
  // args as on j1939sim's command line; env the gateway's Environment(). True
  // once its nodes run; false when it did not start (its stderr tells).
  bool Start(const std::vector<std::string>& args, const std::vector<std::string>& env);
};
