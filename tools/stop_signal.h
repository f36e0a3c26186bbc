#pragma once
// Ctrl-C and SIGTERM end a tool's loop rather than the process, so it can
// finish cleanly (save, close its endpoint). Installed without SA_RESTART, so
// blocking waits return at once.

#include <csignal>

inline volatile std::sig_atomic_t stop_requested = 0;

inline void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = [](int) { stop_requested = 1; };
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
