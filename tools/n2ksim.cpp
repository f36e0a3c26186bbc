// n2ksim: simulated NMEA 2000 devices on one CAN bus (the emulated bus on a
// machine without CAN sockets). Each device is a node of the gateway's own
// stack with its own NAME: it claims an address, answers ISO requests and
// sends its messages at their usual rates.

#include <signal.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stop_signal.h"
#include "core/clock.h"
#include "n2k/socketcan_node.h"
#include "n2k/sim/sim_device.h"
#include "platform/can_backends.h"
#include "platform/can_shared.h"

namespace {

using zel::sim::tSimDevice;
using zel::sim::tSimKind;

// Printed after every usage error and before Details with --help.
constexpr const char* Usage =
    "usage: n2ksim [--bus IFNAME] [--device KIND[:INSTANCE][@SOURCE]]... [--all]\n"
    "              [--rate X] [--targets N] [--seed N] [--duration SECONDS] [--paced] [--quiet]\n"
    "       n2ksim --help\n";
constexpr const char* Details =
    "\n"
    "Runs simulated NMEA 2000 devices on one bus (default vcan0; the emulated\n"
    "bus in ZEL_VCAN_DIR, default /tmp/zel-vcan, when ZEL_VCAN_DIR is set or\n"
    "the kernel has no CAN sockets). Each claims an address with its own NAME,\n"
    "answers ISO requests and sends its messages:\n"
    "\n"
    "  gnss         129025, 129026 (250 ms), 129029, 126992 (1 s)\n"
    "  compass      127250 (100 ms)\n"
    "  wind         130306 (100 ms)\n"
    "  depth        128267 (1 s)\n"
    "  engine       127488 (100 ms), 127489 (500 ms)\n"
    "  tank         127505 (2.5 s)\n"
    "  temperature  130312 (2 s)\n"
    "  battery      127508 (1.5 s)\n"
    "  ais          per relayed vessel, even ones class A: 129038 (3 s),\n"
    "               129794 (60 s); odd ones class B: 129039 (10 s), 129809 (60 s)\n"
    "  plotter      129283, 129284, 127237 (1 s), 129285 (5 s)\n"
    "\n"
    "--device     adds a device; repeat for more. Devices of one kind without an\n"
    "             INSTANCE get the next free one from 0. SOURCE (0-251) is the\n"
    "             preferred address; others start at 30 and go up.\n"
    "--all        adds one device of each kind from gnss to battery (the default\n"
    "             without --device); ais and plotter only come with --device.\n"
    "--rate       multiplies every transmit rate (10: ten times as often).\n"
    "--targets    vessels each ais device relays, 1-200 (default 30), each with\n"
    "             its own MMSI, 230000000 + 1000 x INSTANCE + vessel.\n"
    "--seed       varies the NAMEs' unique numbers and the values (default 1).\n"
    "--duration   stops after SECONDS; otherwise runs until SIGINT or SIGTERM.\n"
    "--paced      each device sends at most one frame a millisecond, as a\n"
    "             controller on a real bus does, so the frames of different\n"
    "             devices' multi-frame messages interleave (without it a\n"
    "             message's frames leave back to back).\n"
    "--quiet      does not report address changes.\n"
    "\n"
    "Prints one line per device at start. Exit status 0 when stopped, 2 on bad\n"
    "usage or a bus that cannot be opened.\n";

// Sources given to devices without @SOURCE start here and skip any requested source.
constexpr uint8_t FirstAutoSource = 30;
// Highest accepted source; also sizes the table of used sources.
constexpr uint8_t MaxSource = 251;
constexpr double MaxRate = 1000;

int UsageError(const std::string& message) {
  std::fprintf(stderr, "n2ksim: %s\n%s", message.c_str(), Usage);
  return 2;
}

// from_chars takes no leading whitespace or '+', for unsigned types no '-', and must consume the
// whole text; out-of-range values also give nullopt.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// instance and source stay empty until AssignIdentities fills them.
struct tDeviceRequest {
  tSimKind kind;
  std::optional<uint8_t> instance;
  std::optional<uint8_t> source;
};

struct tOptions {
  std::string bus = "vcan0";
  std::vector<tDeviceRequest> devices;
  bool all = false;
  double rate = 1;
  int targets = 0;  // 0: the kind's default
  uint32_t seed = 1;
  double duration_s = 0;  // 0: until a signal
  bool quiet = false;
  bool paced = false;
};

// KIND[:INSTANCE][@SOURCE]
std::optional<tDeviceRequest> ParseDevice(std::string_view text, std::string& error) {
  tDeviceRequest request{};
  const size_t at = text.find('@');
  if (at != std::string_view::npos) {
    const auto source = ParseNumber<unsigned>(text.substr(at + 1));
    if (!source || *source > MaxSource) {
      error = "bad source in --device " + std::string(text) + " (0-251)";
      return std::nullopt;
    }
    request.source = static_cast<uint8_t>(*source);
    text = text.substr(0, at);
  }
  const size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    const auto instance = ParseNumber<unsigned>(text.substr(colon + 1));
    if (!instance || *instance > 255) {
      error = "bad instance in --device " + std::string(text) + " (0-255)";
      return std::nullopt;
    }
    request.instance = static_cast<uint8_t>(*instance);
    text = text.substr(0, colon);
  }
  // On an unknown kind the error lists every known kind name in order.
  const auto kind = zel::sim::SimKindFromName(text);
  if (!kind) {
    std::string kinds;
    for (int k = 0; k < zel::sim::SimKindCount; ++k) {
      kinds += std::string(k == 0 ? "" : ", ") + zel::sim::SimKindInfo(static_cast<tSimKind>(k)).name;
    }
    error = "unknown device kind '" + std::string(text) + "' (" + kinds + ")";
    return std::nullopt;
  }
  request.kind = *kind;
  return request;
}

// 0: parsed; 1: --help shown; 2: usage error reported.
int ParseOptions(int argc, char** argv, tOptions& options) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool has_value = false;
    // Only arguments starting with "--" are split at '=', so "--rate=2" gives arg "--rate", value
    // "2".
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_value = true;
    }
    // Without '=' the next argument is consumed as the value, even one that starts with "--".
    const auto take_value = [&]() -> bool {
      if (has_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    // Returns before later arguments are read, so bad options after --help go unreported.
    if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      std::fputs(Details, stdout);
      return 1;
    }
    if (arg == "--all" || arg == "--quiet" || arg == "--paced") {
      if (has_value) return UsageError(std::string(arg) + " takes no value");
      (arg == "--all" ? options.all : arg == "--quiet" ? options.quiet : options.paced) = true;
      continue;
    }
    if (arg != "--bus" && arg != "--device" && arg != "--rate" && arg != "--targets" && arg != "--seed" &&
        arg != "--duration") {
      return UsageError("unknown argument " + std::string(arg));
    }
    if (!take_value()) return UsageError(std::string(arg) + " needs a value");
    if (arg == "--bus") {
      // Only reachable through "--bus=", since a separate empty argument is also empty.
      if (value.empty()) return UsageError("empty --bus");
      options.bus = value;
    } else if (arg == "--device") {
      std::string error;
      const auto request = ParseDevice(value, error);
      if (!request) return UsageError(error);
      // Devices keep their command-line order, which decides automatic sources and instances.
      options.devices.push_back(*request);
    } else if (arg == "--rate") {
      const auto rate = ParseNumber<double>(value);
      // The !(rate > 0) form also rejects a NaN that from_chars accepts.
      if (!rate || !(*rate > 0) || *rate > MaxRate) return UsageError("--rate must be above 0 and at most 1000");
      options.rate = *rate;
    } else if (arg == "--targets") {
      const auto targets = ParseNumber<int>(value);
      if (!targets || *targets < 1 || *targets > zel::sim::MaxSimTargets) {
        return UsageError("--targets must be 1-" + std::to_string(zel::sim::MaxSimTargets));
      }
      options.targets = *targets;
    } else if (arg == "--seed") {
      const auto seed = ParseNumber<uint32_t>(value);
      if (!seed) return UsageError("--seed must be a whole number below 2^32");
      options.seed = *seed;
    } else {
      const auto duration = ParseNumber<double>(value);
      if (!duration || !(*duration > 0) || *duration > 1e7) return UsageError("--duration must be positive seconds");
      options.duration_s = *duration;
    }
  }
  // --all appends its kinds after any --device ones; with no --device the same default set is
  // used.
  if (options.all || options.devices.empty()) {
    for (int k = 0; k < zel::sim::SimKindCount; ++k) {
      const auto kind = static_cast<tSimKind>(k);
      if (zel::sim::SimKindInfo(kind).in_all) options.devices.push_back({kind, {}, {}});
    }
  }
  return 0;
}

// Model and node live behind unique_ptr so their addresses stay fixed when the struct moves into
// the vector; send captures the raw node pointer.
struct tRunningDevice {
  std::unique_ptr<tSimDevice> model;
  std::unique_ptr<tNMEA2000_SocketCAN> node;
  zel::sim::tSimSend send;
  uint8_t source;
};

// Fills in instances and sources; false with a message on a clash.
bool AssignIdentities(std::vector<tDeviceRequest>& requests, std::string& error) {
  // Instances are tracked per kind, so an engine and a tank may both have instance 0.
  bool instance_used[zel::sim::SimKindCount][256] = {};
  bool source_used[MaxSource + 1] = {};
  for (const tDeviceRequest& r : requests) {
    if (r.instance) {
      bool& used = instance_used[static_cast<int>(r.kind)][*r.instance];
      if (used) {
        error = std::string("two ") + zel::sim::SimKindInfo(r.kind).name + " devices with instance " +
                std::to_string(*r.instance);
        return false;
      }
      used = true;
    }
    if (r.source) {
      if (source_used[*r.source]) {
        error = "two devices with source " + std::to_string(*r.source);
        return false;
      }
      source_used[*r.source] = true;
    }
  }
  unsigned next_source = FirstAutoSource;
  for (tDeviceRequest& r : requests) {
    if (!r.instance) {
      bool* used = instance_used[static_cast<int>(r.kind)];
      unsigned instance = 0;
      while (instance < 256 && used[instance]) ++instance;
      if (instance == 256) {
        error = std::string("no free instance for ") + zel::sim::SimKindInfo(r.kind).name;
        return false;
      }
      used[instance] = true;
      r.instance = static_cast<uint8_t>(instance);
    }
    if (!r.source) {
      // Past the top the hunting of the claim finds a free address anyway.
      while (next_source <= MaxSource && source_used[next_source]) ++next_source;
      // next_source only moves up, so sources below 30 are never given out; once 30-251 are used
      // up, every further device starts at 251.
      r.source = static_cast<uint8_t>(next_source <= MaxSource ? next_source++ : MaxSource);
    }
  }
  return true;
}

// A signal can end the sleep early, which lets the loop see a stop request sooner.
void SleepOneMillisecond() {
  const timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  tOptions options;
  // ParseOptions returns 1 after --help, mapped to exit 0; 2 stays 2.
  if (const int parsed = ParseOptions(argc, argv, options); parsed != 0) return parsed == 1 ? 0 : 2;
  std::string error;
  if (!AssignIdentities(options.devices, error)) return UsageError(error);

  InstallStopHandlers();
  // All devices share one endpoint of the bus, as the devices behind one
  // gateway box share its connection; they still hear each other.
  tSharedCANInterface bus(MakeCANPort());
  // Sets a 500 µs gap between frames from one member when --paced is given.
  if (options.paced) bus.SetMemberFrameGap(std::chrono::microseconds(500));
  std::vector<tRunningDevice> running;
  // Reserving keeps the vector from reallocating while devices are added.
  running.reserve(options.devices.size());
  for (const tDeviceRequest& r : options.devices) {
    tRunningDevice d;
    d.model = std::make_unique<tSimDevice>(r.kind, *r.instance, options.seed, options.rate, options.targets);
    d.node = std::make_unique<tNMEA2000_SocketCAN>();
    // Each node gets its own port on the shared interface, so it hears the other devices' frames.
    d.node->SocketCAN.SetPort(bus.NewPort());
    d.node->SetCANPort(options.bus.c_str());
    // The node starts out claiming the assigned source and can be moved by claim contention.
    zel::sim::ConfigureSimNode(*d.node, *d.model, *r.source);
    // Paced, whole messages wait in the send buffer for their turn on the bus.
    if (options.paced) d.node->SetN2kCANSendFrameBufSize(CANFRAMEBUFSIZE);
    // Failing to open any node ends the program with 2; nodes already opened are destroyed on
    // return.
    if (!d.node->Open()) {
      std::fprintf(stderr, "n2ksim: cannot open %s\n", options.bus.c_str());
      return 2;
    }
    tNMEA2000_SocketCAN* node = d.node.get();
    d.send = [node](const tN2kMsg& msg) { return node->SendMsg(msg, 0); };
    // The address after Open, compared later to detect claim changes.
    d.source = node->GetN2kSource();
    // The relaying note appears only for devices relaying more than one vessel.
    const std::string relaying =
        d.model->Targets() > 1 ? ", relaying " + std::to_string(d.model->Targets()) + " vessels" : "";
    std::printf("n2ksim: %s instance %u at source %u on %s%s\n", d.model->Info().name,
                static_cast<unsigned>(d.model->Instance()), static_cast<unsigned>(d.source), options.bus.c_str(),
                relaying.c_str());
    running.push_back(std::move(d));
  }
  std::fflush(stdout);

  const uint64_t start_ms = millis();
  // 0 means no time limit; --duration 2.5 gives 2500 ms.
  const auto duration_ms = static_cast<uint64_t>(options.duration_s * 1000);
  while (stop_requested == 0) {
    const uint64_t now = millis();
    // Unsigned subtraction of two millis() readings from the same run, so elapsed time is never
    // negative.
    if (duration_ms != 0 && now - start_ms >= duration_ms) break;
    for (tRunningDevice& d : running) {
      // Processes received frames, address claims and ISO requests included, before this device
      // transmits.
      d.node->ParseMessages();
      // A change flag that ends at the same address is not reported.
      if (d.node->ReadResetAddressChanged() && d.node->GetN2kSource() != d.source) {
        d.source = d.node->GetN2kSource();
        if (!options.quiet) {
          std::printf("n2ksim: %s instance %u now at source %u\n", d.model->Info().name,
                      static_cast<unsigned>(d.model->Instance()), static_cast<unsigned>(d.source));
          std::fflush(stdout);
        }
      }
      // Messages that fall due while claiming are skipped, not queued.
      if (!d.node->IsAddressClaimInProgress(0)) d.model->Tick(millis(), d.send);
    }
    // One millisecond per pass sets the resolution of every transmit schedule.
    SleepOneMillisecond();
  }
  return 0;
}
