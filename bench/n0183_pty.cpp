// n0183_pty: a listener on the gateway's NMEA 0183 serial port without a
// serial line (scripts/n0183_out_load.sh runs it). It opens a
// pseudo-terminal, prints the path of its far end for ZEL_SERIAL, then every
// line the gateway writes there as "<seconds since 1970> <line>", until
// SECONDS have passed.
//   n0183_pty SECONDS
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc == 2 ? std::atof(argv[1]) : 0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: n0183_pty SECONDS\n");
    return 2;
  }
  int master = -1, slave = -1;
  char name[256];
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("n0183_pty: openpty");
    return 1;
  }
  // Our own hold on the far end keeps the near one readable while the gateway
  // has it closed; raw, so its lines arrive as written.
  termios settings{};
  ::tcgetattr(slave, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave, TCSANOW, &settings);
  std::printf("%s\n", name);
  std::fflush(stdout);

  const double end = Now() + seconds;
  std::string line;
  char bytes[4096];
  for (double now; (now = Now()) < end;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>((end - now) * 1000) + 1) <= 0) continue;
    const ssize_t n = ::read(master, bytes, sizeof bytes);
    if (n <= 0) break;
    const double stamp = Now();
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] != '\n') {
        if (bytes[i] != '\r') line += bytes[i];
        continue;
      }
      std::printf("%.6f %s\n", stamp, line.c_str());
      line.clear();
    }
  }
  std::fflush(stdout);
  ::close(slave);
  ::close(master);
  return 0;
}
