// j1939sim: simulated engines, DFM fuel-flow meters and KBM battery monitors
// on the J1939 bus of the gateway's secondary CAN controller (the emulated
// bus "can1" on a machine without CAN sockets), and a J1587 engine on a
// pseudo-terminal.

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../stop_signal.h"
#include "bus.h"
#include "j1587.h"
#include "nodes.h"
#include "platform/can_backends.h"

namespace {

using namespace j1939sim;

// Printed to stdout with --help, and to stderr after each error message by UsageError.
constexpr const char* Usage =
    "usage: j1939sim [--bus IFNAME] [--engines 0|1|2] [--fault SPN:FMI]...\n"
    "                [--dfm SERIAL[@ADDR]]... [--kbm SERIAL@ADDR[:configured]]...\n"
    "                [--j1587 PATH] [--rate N] [--steady] [--duration SECONDS] [--quiet]\n"
    "       j1939sim --help\n";
// Shown only for --help, after Usage.
constexpr const char* Details =
    "\n"
    "Simulated J1939 nodes on one bus (default can1; the emulated bus in\n"
    "ZEL_VCAN_DIR when it is set or the kernel has no CAN sockets: make the\n"
    "directory $ZEL_VCAN_DIR/can1 first, as for a fitted controller).\n"
    "\n"
    "--engines   engines (default 1; 0 for none): engine 1 at address 0, engine\n"
    "            2 at 1. Each claims its address (PGN 60928) and then sends EEC1\n"
    "            61444 (20 ms), EEC2 61443 (50 ms), LFE 65266 and ETC2 61445\n"
    "            (100 ms), EFL/P1 65263 and IC1 65270 (500 ms), ET1 65262, VEP\n"
    "            65271 and TRF1 65272 (1 s), and DM1 65226 (1 s). It answers\n"
    "            requests (59904, to its address or global) for VIN 65260,\n"
    "            software id 65242 (transfers: BAM to a global request, RTS/CTS\n"
    "            to the requester), hours 65253, rated speed 65214, DM1 and its\n"
    "            address claim; a request for 65235 (DM11) clears its codes.\n"
    "--fault     an active trouble code of every engine, e.g. 100:1 (low oil\n"
    "            pressure); repeat for more. One code goes in one frame, two or\n"
    "            more by BAM.\n"
    "--dfm       a DFM fuel-flow meter with that serial number, at ADDR (default\n"
    "            111). Sends 65266 fuel rate (100 ms) and 63236 operating time and\n"
    "            total fuel (1 s); its 77-byte passport 62995 by BAM when asked\n"
    "            and every 3 s when nobody asked. The 63080 command for its\n"
    "            serial number moves it. Meters 1, 3, ... measure 40 L/h, 2, 4,\n"
    "            ... 25 L/h (supply and return lines).\n"
    "--kbm       a KBM battery monitor with that serial number at ADDR; with\n"
    "            :configured it reports itself configured. Sends 64003 status\n"
    "            and 64112 parameters 6-11 (1 s); the 64002 command for its\n"
    "            serial number moves it.\n"
    "--j1587     a J1587 engine: a pseudo-terminal whose slave name is linked\n"
    "            at PATH (removed at exit); give the gateway ZEL_SERIAL=PATH.\n"
    "            J1708 messages of MID 128 (and 175 with --engines 2) with PIDs\n"
    "            190, 92 (100 ms), 110, 100, 102, 183, 168, 247, 189 (1 s), and\n"
    "            MID 130 with PIDs 127, 177 (1 s), paced as on a 9600-baud line.\n"
    "--rate      frames a second in all (for a load test, e.g. 1800): every\n"
    "            periodic single frame goes out that much more often.\n"
    "--steady    values stay put (otherwise they drift slowly around them).\n"
    "--duration  stops after SECONDS; otherwise runs until SIGINT or SIGTERM.\n"
    "--quiet     does not report moves, claims and cleared codes.\n"
    "\n"
    "With --j1587 the engines speak J1587 only. Prints \"j1939sim: running\"\n"
    "(\" on IFNAME\" with nodes on the bus) once they are up and\n"
    "\"j1939sim: N frames sent\" at the end. Exit status 0 when stopped, 2 on\n"
    "bad usage, a bus that cannot be opened or a pseudo-terminal that cannot\n"
    "be made.\n";

// Used when a --dfm value has no @ADDR part.
constexpr uint8_t DFM_Default_Address = 111;

// Returns 2 so that ParseOptions can return it directly and main turns it into exit status 2.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "j1939sim: %s\n%s", message.c_str(), Usage);
  return 2;
}

// The whole text must parse. "12x" stops at 'x' and "" is rejected, as is a value out of range for
// T. For unsigned types a leading '-' also fails.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// 254 and 255 are refused: J1939 keeps them as the null and global addresses.
std::optional<uint8_t> ParseAddress(std::string_view text) {
  const auto address = ParseNumber<unsigned>(text);
  if (!address || *address > 253) return std::nullopt;
  return static_cast<uint8_t>(*address);
}

struct tDfmOption {
  uint64_t serial;
  uint8_t address;
};
struct tKbmOption {
  uint32_t serial;
  uint8_t address;
  bool configured;
};

// Defaults: bus can1, one engine, natural rates, drifting values, no time limit.
struct tOptions {
  std::string bus = "can1";
  int engines = 1;
  std::vector<tFault> faults;
  std::vector<tDfmOption> dfms;
  std::vector<tKbmOption> kbms;
  std::string j1587;
  double rate = 0;  // 0: natural
  bool steady = false;
  // 0 means run until SIGINT or SIGTERM.
  double duration_s = 0;
  bool quiet = false;
};

// 0: parsed; 1: --help shown; 2: usage error reported.
int ParseOptions(int argc, char** argv, tOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      std::fputs(Details, stdout);
      return 1;
    }
    // These two flags take no value; the conditional picks which member to set.
    if (arg == "--steady" || arg == "--quiet") {
      (arg == "--steady" ? options.steady : options.quiet) = true;
      continue;
    }
    // Every other argument takes the next one as its value, even an unknown one. So an unknown
    // argument given last reports that it needs a value.
    if (i + 1 >= argc) return UsageError(std::string(arg) + " needs a value");
    const std::string_view value = argv[++i];
    const std::string bad = "bad value for " + std::string(arg) + ": " + std::string(value);
    if (arg == "--bus") {
      if (value.empty()) return UsageError(bad);
      // A repeated --bus, --engines, --j1587, --rate or --duration keeps the last value; --fault,
      // --dfm and --kbm accumulate.
      options.bus = value;
    } else if (arg == "--engines") {
      const auto engines = ParseNumber<int>(value);
      if (!engines || *engines < 0 || *engines > 2) return UsageError(bad + " (0, 1 or 2)");
      options.engines = *engines;
    } else if (arg == "--fault") {
      // Without a colon the FMI text is empty and fails. SPN fits 19 bits and FMI 5, as DM1 packs
      // them; e.g. "100:1" gives SPN 100, FMI 1.
      const size_t colon = value.find(':');
      const auto spn = ParseNumber<uint32_t>(value.substr(0, colon));
      const auto fmi = ParseNumber<unsigned>(colon == std::string_view::npos ? "" : value.substr(colon + 1));
      if (!spn || *spn >= 1U << 19 || !fmi || *fmi > 31) return UsageError(bad + " (SPN below 524288 : FMI 0-31)");
      options.faults.push_back({*spn, static_cast<uint8_t>(*fmi)});
    } else if (arg == "--dfm") {
      // E.g. "123@112" gives serial 123 at 112 and "123" gives it at 111. The serial must fit 40
      // bits, the five bytes of the move command.
      const size_t at = value.find('@');
      const auto serial = ParseNumber<uint64_t>(value.substr(0, at));
      const auto address = at == std::string_view::npos ? DFM_Default_Address : ParseAddress(value.substr(at + 1));
      if (!serial || *serial >= 1ULL << 40 || !address) return UsageError(bad + " (SERIAL[@0-253])");
      options.dfms.push_back({*serial, *address});
    } else if (arg == "--kbm") {
      // The ":configured" suffix is checked and stripped first, so "5@9:x" fails.
      std::string_view rest = value;
      bool configured = false;
      if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
        if (rest.substr(colon + 1) != "configured") return UsageError(bad + " (SERIAL@ADDR[:configured])");
        configured = true;
        rest = rest.substr(0, colon);
      }
      const size_t at = rest.find('@');
      const auto serial = ParseNumber<uint32_t>(rest.substr(0, at));
      // A KBM has no default address; without '@' the option fails.
      const auto address = at == std::string_view::npos ? std::nullopt : ParseAddress(rest.substr(at + 1));
      if (!serial || !address) return UsageError(bad + " (SERIAL@ADDR[:configured])");
      options.kbms.push_back({*serial, *address, configured});
    } else if (arg == "--j1587") {
      if (value.empty()) return UsageError(bad);
      options.j1587 = value;
    } else if (arg == "--rate") {
      const auto rate = ParseNumber<double>(value);
      // Written as !(x > 0) so that NaN fails too; infinity fails the upper bound.
      if (!rate || !(*rate > 0) || *rate > 20000) return UsageError(bad + " (above 0, at most 20000)");
      options.rate = *rate;
    } else if (arg == "--duration") {
      const auto duration = ParseNumber<double>(value);
      if (!duration || !(*duration > 0) || *duration > 1e7) return UsageError(bad + " (positive seconds)");
      options.duration_s = *duration;
    } else {
      return UsageError("unknown argument " + std::string(arg));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tOptions options;
  // --help exits with 0, a usage error with 2.
  if (const int parsed = ParseOptions(argc, argv, options); parsed != 0) return parsed == 1 ? 0 : 2;

  // Every node and the J1587 engine keep a reference to waves, which lives until main returns.
  tWaves waves;
  waves.steady = options.steady;
  std::vector<std::unique_ptr<tSimNode>> nodes;
  // With a J1587 engine the engines speak J1587 only.
  const int j1939_engines = options.j1587.empty() ? options.engines : 0;
  for (int n = 1; n <= j1939_engines; ++n) {
    // Engine n sits at address n - 1.
    nodes.push_back(std::make_unique<tSimEngine>(n, static_cast<uint8_t>(n - 1), options.faults, waves, options.quiet));
  }
  // The command-line index alternates meters between 40 and 25 L/h.
  for (size_t i = 0; i < options.dfms.size(); ++i) {
    nodes.push_back(std::make_unique<tSimDFM>(options.dfms[i].serial, options.dfms[i].address, static_cast<int>(i),
                                              waves, options.quiet));
  }
  for (const tKbmOption& kbm : options.kbms) {
    nodes.push_back(std::make_unique<tSimKBM>(kbm.serial, kbm.address, kbm.configured, waves, options.quiet));
  }
  // Every node's periodic timers are scaled by one shared pace: the requested total over the
  // natural one. E.g. one engine (97) plus one DFM (11) is 108 frames a second, so --rate 1800
  // gives pace 16.7. If no node sends periodic frames, the pace stays 1.
  if (options.rate > 0) {
    double natural = 0;
    for (const auto& node : nodes) natural += node->FrameRate();
    if (natural > 0) {
      for (const auto& node : nodes) node->SetPace(options.rate / natural);
    }
  }

  // The bus is opened only when some node needs it.
  tSimBus bus(MakeCANPort());
  if (!nodes.empty() && !bus.Open(options.bus.c_str())) {
    std::fprintf(stderr, "j1939sim: cannot open %s\n", options.bus.c_str());
    return 2;
  }
  std::unique_ptr<tSimJ1587> j1587;
  if (!options.j1587.empty()) {
    // Gets the requested engine count, although those engines run no J1939 nodes.
    j1587 = std::make_unique<tSimJ1587>(options.engines, waves);
    std::string error;
    if (!j1587->Open(options.j1587, error)) {
      std::fprintf(stderr, "j1939sim: %s\n", error.c_str());
      return 2;
    }
    // Shows both the link path and the pseudo-terminal's own slave path.
    std::printf("j1939sim: J1587 on %s (%s)\n", options.j1587.c_str(), j1587->SlavePath().c_str());
  }
  InstallStopHandlers();
  std::printf("j1939sim: running%s%s\n", nodes.empty() ? "" : " on ", nodes.empty() ? "" : options.bus.c_str());
  std::fflush(stdout);

  // Tells Poll whether a simulated node holds an address; an engine counts only while its claim
  // stands.
  const auto holds = [&](uint8_t address) {
    for (const auto& node : nodes) {
      if (node->Holds(address)) return true;
    }
    return false;
  };
  // Each message goes to every node, and each node filters it by destination or serial.
  const auto deliver = [&](const tMessage& message) {
    for (const auto& node : nodes) node->Receive(message, bus);
  };
  const auto start = Clock::now();
  const auto duration = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.duration_s));
  // Loops about every 500 µs. A tEvery fires at most once a pass, so this bounds the reachable
  // rate per timer.
  while (stop_requested == 0) {
    const auto now = Clock::now();
    // A duration of 0 disables the limit.
    if (options.duration_s > 0 && now - start >= duration) break;
    if (!nodes.empty()) {
      bus.Poll(now, holds, deliver);
      for (const auto& node : nodes) node->Tick(now, bus);
    }
    if (j1587) j1587->Tick(now);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // The totals are printed after the bus is closed; failures and J1587 counts appear only when
  // present.
  bus.Close();
  std::printf("j1939sim: %llu frames sent", static_cast<unsigned long long>(bus.FramesSent()));
  if (bus.SendFailures() > 0) std::printf(", %llu failed", static_cast<unsigned long long>(bus.SendFailures()));
  if (j1587) std::printf(", %llu J1587 messages", static_cast<unsigned long long>(j1587->MessagesWritten()));
  std::printf("\n");
  return 0;
}
