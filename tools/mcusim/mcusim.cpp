// mcusim: a simulated MCU for the gateway on a machine without the board. It
// answers the gateway's I2C messages on a Unix datagram socket (the emulated
// I2C bus), prepares an emulated GPIO root with the board's lines, ends a
// conversion cycle every --cycle-ms by toggling the busy line, and gives each
// terminal point a value from a scenario file.

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "../stop_signal.h"
#include "hw/board_lines.h"
#include "platform/sysfs_gpio.h"
#include "platform/unix_datagram.h"
#include "scenario.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Printed after every usage error as well as with --help, so a bad option always ends with the
// accepted forms.
constexpr const char* Usage =
    "usage: mcusim --socket PATH --gpio DIR [--model CODE] [--firmware N]\n"
    "              [--scenario FILE] [--cycle-ms N]\n"
    "       mcusim --help\n";
constexpr const char* Details =
    "\n"
    "Stands in for the board's MCU. Start it first, then the gateway with\n"
    "ZEL_I2C=PATH and ZEL_GPIO_SYSFS=DIR.\n"
    "\n"
    "--socket    the emulated I2C bus: a Unix datagram socket made at PATH\n"
    "            (removed at exit). Each request is one datagram: 'A' addr\n"
    "            selects the address, 'W' bytes writes (both answered 'K' or\n"
    "            'N'), 'R' n reads n bytes (answered by the bytes).\n"
    "--gpio      DIR becomes an emulated GPIO root: export and gpioN/{direction,\n"
    "            value,edge} for each board line. The MCU answers only while\n"
    "            the reset line (gpio6) is high, and forgets its terminal points\n"
    "            when it is pulled low.\n"
    "--model     the model code reported (default 0x12: twelve slots).\n"
    "--firmware  the firmware version reported (default 120).\n"
    "--scenario  the values of the terminal points (below); without it every\n"
    "            input reads 0.\n"
    "--cycle-ms  the conversion cycle (default 100): at its end the busy line\n"
    "            gpio4 goes to 1 and back to 0, the falling edge the gateway\n"
    "            waits for.\n"
    "\n"
    "Prints what the gateway configures and every relay change:\n"
    "  config TP 0 type 1 data 0x0000       (a configuration message)\n"
    "  trace level 0                        (the end of a configuration)\n"
    "  relay TP 9 ON                        (a relay state that changed)\n"
    "  MCU reset                            (the reset line came back high)\n"
    "Stops on SIGINT or SIGTERM. Exit status 0, 2 on bad usage, a bad\n"
    "scenario or a socket that cannot be made.\n"
    "\n";

// An 'A' request selects the MCU only when it names exactly this address; any other address
// deselects it, so later 'W' requests answer 'N' and 'R' requests answer nothing.
constexpr uint8_t Own_Address = 0x29;
// Bounds both the request buffer in main and the answer and pending buffers here; the longest
// prepared reply is the six-byte reading.
constexpr size_t Max_Datagram = 64;

// The defaults match the Details text; ParseOptions keeps cycle_ms within 10-60000 and model and
// firmware within 0-255.
struct tOptions {
  std::string socket_path;
  std::string gpio_root;
  uint8_t model = 0x12;
  uint8_t firmware = 120;
  std::string scenario_path;
  int cycle_ms = 100;
};

// Base 0 lets stoul take hex, decimal or octal ("0x12" gives 18, with used 4); text left unread, a
// value above max, or the exception stoul throws on no digits or overflow all give nullopt.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max) {
  try {
    size_t used = 0;
    const unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > max) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Returns the exit status 2 so callers can return its result directly.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "mcusim: %s\n%s", message.c_str(), Usage);
  return 2;
}

// Flushed at once so the lines reach a pipe or log while the simulator keeps running.
void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Truncates the file and writes the digit and a newline; false when the stream failed, so the
// caller can retry.
bool WriteValue(const std::string& path, char value) {
  std::ofstream out(path);
  out << value << '\n';
  return static_cast<bool>(out);
}

// Only the first character counts; a missing or empty file leaves the default '0', which main
// treats as the reset line being low.
char ReadValue(const std::string& path) {
  std::ifstream in(path);
  char value = '0';
  in.get(value);
  return value;
}

// What the gateway set up on each TP, and what it reads.
struct tSimTP {
  uint8_t type = 0;
  uint16_t config = 0;
  bool relay_on = false;
  bool relay_known = false;
};

// Holds the bus-side state of one MCU: whether it is addressed, each TP's configuration and relay,
// and the reply waiting for the next 'R' request.
class tSimulatedMcu {
 public:
  // Keeps references to options and scenario, which main owns for the whole run; start_ is time
  // zero for every scenario curve.
  tSimulatedMcu(const tOptions& options, const mcusim::tScenario& scenario)
      : options_(options), scenario_(scenario), start_(Clock::now()) {}

  // One request from the gateway; the answer goes back to it.
  void Serve(const uint8_t* request, size_t length, const tUnixDatagram& socket, const std::string& from) {
    // An empty datagram is dropped without an answer.
    if (length == 0) return;
    uint8_t answer[Max_Datagram];
    size_t answer_length = 1;
    switch (request[0]) {
      case 'A':
        // Selection needs exactly one address byte; 'A' with no byte or extra bytes deselects.
        selected_ = length == 2 && request[1] == Own_Address;
        answer[0] = selected_ ? 'K' : 'N';
        break;
      case 'W':
        // Write runs only when selected, so an unaddressed write leaves the pending reply
        // untouched.
        answer[0] = selected_ && Write(request + 1, length - 1) ? 'K' : 'N';
        break;
      case 'R': {
        // A malformed 'R' asks for 0 bytes; the answer is capped by what is pending, so 'R' 10
        // after a model query returns 1 byte.
        const size_t wanted = length == 2 ? request[1] : 0;
        answer_length = selected_ ? std::min(wanted, pending_length_) : 0;
        std::copy(pending_, pending_ + answer_length, answer);
        // A reply is read once: a second 'R' gets an empty datagram until another write prepares
        // one.
        pending_length_ = 0;
        break;
      }
      default:
        return;  // not a request: no answer
    }
    // A zero answer_length still sends a datagram, so the gateway's read gets an empty reply
    // instead of waiting.
    socket.SendTo(from, answer, answer_length);
  }

  // The reset line low: everything configured is forgotten.
  void Reset() {
    for (tSimTP& tp : tps_) tp = {};
    pending_length_ = 0;
  }

 private:
  // Seconds since construction, the time base passed to the scenario.
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  bool Write(const uint8_t* message, size_t length) {
    if (length == 0) return false;
    const uint8_t command = message[0];
    // Cleared before any command, so a rejected write leaves nothing to read.
    pending_length_ = 0;
    switch (command) {
      case 0x00:
        return Reply({options_.model}, length == 1);
      case 0x04:
        return Reply({options_.firmware}, length == 1);
      case 0x01:
        // Five bytes: command, TP index, type, configuration high and low bytes; the index is
        // checked before Configure indexes tps_.
        return length == 5 && message[1] < mcusim::Max_TP && Configure(message[1], message[2], message[3], message[4]);
      case 0x02:
        // Four bytes; byte 2 is not looked at, and any nonzero byte 3 means ON.
        return length == 4 && message[1] < mcusim::Max_TP && SetRelay(message[1], message[3] != 0);
      case 0x03:
        return length == 2 && message[1] < mcusim::Max_TP && PrepareReading(message[1]);
      case 0x05:
        if (length != 2) return false;
        Say("trace level " + std::to_string(message[1]));
        return true;
      default:
        return false;
    }
  }

  // With ok false the pending reply stays empty and the write answers 'N'.
  bool Reply(std::initializer_list<uint8_t> bytes, bool ok) {
    if (!ok) return false;
    pending_length_ = 0;
    for (const uint8_t byte : bytes) pending_[pending_length_++] = byte;
    return true;
  }

  bool Configure(uint8_t index, uint8_t type, uint8_t high, uint8_t low) {
    tSimTP& tp = tps_[index];
    tp.type = type;
    // High 0x01 and low 0x2C give 0x012C.
    tp.config = static_cast<uint16_t>(high << 8 | low);
    char data[8];
    std::snprintf(data, sizeof data, "0x%04X", tp.config);
    std::string line = "config TP " + std::to_string(index) + " type " + std::to_string(type) + " data " + data;
    // The gateway holds the configuration line high while it configures.
    if (!options_.gpio_root.empty() && ReadValue(GpioValuePath(options_.gpio_root, MCU_CFGN_PIN)) != '1') {
      line += " (configuration line low)";
    }
    Say(line);
    return true;
  }

  // The first command for a TP is always printed, even OFF, because relay_known starts false;
  // after that only changes are.
  bool SetRelay(uint8_t index, bool on) {
    tSimTP& tp = tps_[index];
    if (!tp.relay_known || tp.relay_on != on) {
      Say("relay TP " + std::to_string(index) + (on ? " ON" : " OFF"));
    }
    tp.relay_on = on;
    tp.relay_known = true;
    return true;
  }

  // Six bytes: analog values as a big-endian float in bytes 1-4 and the
  // fault in byte 5; switches with the fault in byte 1 and the state in byte 2.
  bool PrepareReading(uint8_t index) {
    const tSimTP& tp = tps_[index];
    const mcusim::tTPScript& script = scenario_.tp[index];
    // A TP the gateway never configured falls back to the scenario's kind; with neither, type 0
    // takes the analog branch and reads 0 from an empty script.
    const uint8_t type = tp.type != 0 ? tp.type : script.type;
    const double t = Seconds();
    pending_length_ = 6;
    std::fill(pending_, pending_ + 6, 0);
    // Switch-like types answer a state: type 6 reports the relay the gateway last set, the others
    // follow the scenario.
    if (type == 5 || type == 8 || type == 6) {
      const bool state = type == 6 ? tp.relay_on : scenario_.State(index, t);
      pending_[1] = script.fault;
      pending_[2] = state ? 1 : 0;
    } else {
      // The float's bits go out most significant first: 1.0f is 0x3F800000, giving bytes 1-4 of 3F
      // 80 00 00; byte 0 stays 0.
      const uint32_t bits = std::bit_cast<uint32_t>(static_cast<float>(scenario_.Value(index, t)));
      for (int i = 0; i < 4; ++i) pending_[1 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
      pending_[5] = script.fault;
    }
    return true;
  }

  const tOptions& options_;
  const mcusim::tScenario& scenario_;
  const Clock::time_point start_;
  std::array<tSimTP, mcusim::Max_TP> tps_{};
  // Kept across requests and across Reset, until the next 'A'.
  bool selected_ = false;
  uint8_t pending_[Max_Datagram]{};
  size_t pending_length_ = 0;
};

// status starts at 2 so every early return other than --help reports bad usage.
std::optional<tOptions> ParseOptions(int argc, char** argv, int& status) {
  tOptions options;
  status = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      std::printf("%s%s%s", Usage, Details, mcusim::Scenario_Help);
      status = 0;
      return std::nullopt;
    }
    // Every option takes a value, so a trailing option alone is an error.
    if (i + 1 >= argc) {
      UsageError(std::string(arg) + " needs a value");
      return std::nullopt;
    }
    const std::string value = argv[++i];
    std::optional<unsigned long> number;
    if (arg == "--socket") {
      options.socket_path = value;
    } else if (arg == "--gpio") {
      options.gpio_root = value;
    } else if (arg == "--scenario") {
      options.scenario_path = value;
    } else if (arg == "--model" && (number = ParseNumber(value, 255))) {
      options.model = static_cast<uint8_t>(*number);
    } else if (arg == "--firmware" && (number = ParseNumber(value, 255))) {
      options.firmware = static_cast<uint8_t>(*number);
    } else if (arg == "--cycle-ms" && (number = ParseNumber(value, 60000)) && *number >= 10) {
      options.cycle_ms = static_cast<int>(*number);
    } else {
      UsageError("bad option or value: " + std::string(arg) + " " + value);
      return std::nullopt;
    }
  }
  if (options.socket_path.empty() || options.gpio_root.empty()) {
    UsageError("--socket and --gpio are needed");
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::optional<tOptions> options = ParseOptions(argc, argv, status);
  // status is 0 after --help, 2 otherwise.
  if (!options) return status;

  mcusim::tScenario scenario;
  // Without a scenario every script keeps shape none, so every value reads 0 and every state off.
  if (!options->scenario_path.empty()) {
    std::ifstream file(options->scenario_path);
    if (!file) return UsageError("cannot read " + options->scenario_path);
    std::string error;
    std::optional<mcusim::tScenario> parsed = mcusim::ParseScenario(file, error);
    if (!parsed) return UsageError(options->scenario_path + " " + error);
    scenario = *parsed;
  }
  if (!MakeEmulatedGpioRoot(options->gpio_root, Board_Pins)) {
    return UsageError("cannot prepare the GPIO root " + options->gpio_root);
  }
  tUnixDatagram socket;
  if (!socket.Bind(options->socket_path)) return UsageError("cannot make the socket " + options->socket_path);
  // Installed only after setup succeeds; earlier failures simply return.
  InstallStopHandlers();

  char model_text[8];
  std::snprintf(model_text, sizeof model_text, "0x%02X", options->model);
  Say("mcusim: model " + std::string(model_text) + " firmware " + std::to_string(options->firmware) + " on " +
      options->socket_path + ", GPIO " + options->gpio_root);

  tSimulatedMcu mcu(*options, scenario);
  const std::string reset_path = GpioValuePath(options->gpio_root, MCU_RSTN_PIN);
  const std::string busy_path = GpioValuePath(options->gpio_root, MCU_BUSY_PIN);
  const auto cycle = std::chrono::milliseconds(options->cycle_ms);
  // The busy line stays high a fifth of the cycle: long enough for the
  // gateway's watch to see both levels.
  const auto busy_length = cycle / 5;
  // Starting as in reset means a reset line already high at start counts as a transition: the TPs
  // are cleared and "MCU reset" is printed.
  bool in_reset = true;
  bool busy = false;
  auto next_edge = Clock::now() + cycle;
  uint8_t request[Max_Datagram];
  std::string from;
  while (!stop_requested) {
    const bool reset_low = ReadValue(reset_path) != '1';
    if (reset_low != in_reset) {
      in_reset = reset_low;
      // Called on both edges, so configuration is cleared when reset is pulled low and again when
      // it is released.
      mcu.Reset();
      if (!in_reset) Say("MCU reset");
    }
    const auto now = Clock::now();
    // Raised only outside reset; a failed write leaves busy false, so the next pass tries again.
    if (!in_reset && now >= next_edge - busy_length && !busy) {
      busy = WriteValue(busy_path, '1');
    }
    // Edges are counted even in reset, so the cycle keeps its phase; the line is lowered only if
    // it was raised.
    if (now >= next_edge) {
      if (busy) WriteValue(busy_path, '0');
      busy = false;
      next_edge += cycle;
      if (next_edge < now) next_edge = now + cycle;  // a stall does not make a burst of cycles
    }
    // The 5 ms receive timeout bounds each pass, and with it how precisely reset and busy edges
    // are timed.
    const int got = socket.Receive(request, sizeof request, 5ms, &from);
    // Requests arriving while reset is low get no answer at all.
    if (got > 0 && !in_reset)
      mcu.Serve(request, std::min<size_t>(static_cast<size_t>(got), sizeof request), socket, from);
  }
  socket.Close();
  Say("mcusim: stopped");
  return 0;
}
