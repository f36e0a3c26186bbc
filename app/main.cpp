// zelgateway: the resident gateway program.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/modules.h"
#include "core/process_state.h"
#include "core/startup.h"
#include "platform/paths.h"

namespace {

// Same effect as the exit command, so a service manager or Ctrl-C stops the
// gateway cleanly. Only lock-free atomic stores here.
void HandleStopSignal(int) {
  PROGRAM_RESET = true;
  RUN_PROGRAM = false;
}

int Usage(const char* program) {
  std::cerr << "usage: " << program << " [--home DIR]\n"
            << "  --home DIR  directory of ZELConfig.xml and the state files (default: $ZEL_HOME or "
            << Default_ZEL_Home << ")\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc) {
      SetHomeDirectory(argv[++i]);
    } else {
      return Usage(argv[0]);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);  // a client gone mid-reply is an error on its own connection only
  std::signal(SIGINT, HandleStopSignal);
  std::signal(SIGTERM, HandleStopSignal);

  SetModules(GatewayModules());
  const int status = ZEL_Main();
  std::cout.flush();
  std::fflush(nullptr);
  // Connection and board threads are not waited for; the process ends them.
  std::_Exit(status);
}
