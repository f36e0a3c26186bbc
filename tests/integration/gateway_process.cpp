/*
 * Test support that runs the gateway and its helper programs as child processes and watches what
 * they print. Each child's stdout and stderr go through pipes to two reader threads, which append
 * them to strings under one mutex; the Wait methods poll those strings, or the child's exit, every
 * 10 ms until a deadline. tGatewayProcess gives each instance its own loopback ports, a temporary
 * home holding the sample configuration rewritten to those ports, and an environment that points
 * hardware at paths that do not exist. Start must come before any Wait, and WaitForExit joins the
 * readers.
 */
#include "gateway_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

// Binding to port 0 lets the kernel choose a free port; getsockname reads the number back, and the
// socket is closed so the gateway can bind that port itself.
uint16_t FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Returns a connected descriptor that the caller must close, or -1 if nothing accepts on the port.
int ConnectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

tTempDir::tTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zeltest-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer itself, which is why it is given pattern.data() and
  // the result is read back from pattern.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

tTempDir::~tTempDir() {
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

void tTempDir::Write(const std::string& name, const std::string& text) const {
  std::ofstream(path_ / name) << text;
}

std::string tTempDir::Read(const std::string& name) const {
  std::ifstream in(path_ / name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

tChildProcess::~tChildProcess() {
  // A child that has not been reaped is killed first, because each reader only ends at end of
  // file, and that needs the child's copy of the pipe closed.
  if (pid_ > 0 && !exit_status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (auto& reader : readers_) reader.join();
}

void tChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text = env;
  // execve passes only env_text to the child, so PATH has to be added here.
  env_text.push_back("PATH=/usr/bin:/bin");

  pid_ = ::fork();
  // In the child, the write ends become stdout and stderr. If execve fails, _exit(127) ends the
  // forked copy at once, without running the test's destructors.
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    std::vector<char*> argv, envp;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed just above, so each reader sees end of file once the
  // child's ends close.
  readers_.emplace_back([this, fd = out[0]] { Collect(fd, stdout_); });
  readers_.emplace_back([this, fd = err[0]] { Collect(fd, stderr_); });
}

void tChildProcess::Collect(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    // A read of 0 (end of file) or -1 (error) ends collection.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    into.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
}

// Returns the offset of the first match at or after `from`, so callers can search only past an
// earlier match. The text is checked before the deadline, so a zero timeout still looks once.
std::optional<size_t> tChildProcess::WaitFor(const std::string& in, const std::string& text,
                                             std::chrono::milliseconds timeout, size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      const size_t at = in.find(text, from);
      if (at != std::string::npos) return at;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<size_t> tChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout,
                                                   size_t from) {
  return WaitFor(stdout_, text, timeout, from);
}

std::optional<size_t> tChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor(stderr_, text, timeout, 0);
}

std::optional<int> tChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // A normal exit gives its code; death by signal gives 128 plus the signal number, e.g. 143
      // for SIGTERM. The cached value makes later calls return at once.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Clearing the threads after the join keeps the destructor and later calls from joining them
  // again.
  for (auto& reader : readers_) reader.join();
  readers_.clear();
  return exit_status_;
}

std::string tChildProcess::Stdout() {
  std::lock_guard lock(mutex_);
  return stdout_;
}

std::string tChildProcess::Stderr() {
  std::lock_guard lock(mutex_);
  return stderr_;
}

void tChildProcess::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

tGatewayProcess::tGatewayProcess(bool with_config)
    : port_(FreeLoopbackPort()),
      log_port_(FreeLoopbackPort()),
      n0183_port_(FreeLoopbackPort()),
      raw_port_(FreeLoopbackPort()),
      ascii_raw_port_(FreeLoopbackPort()),
      link_port_(FreeLoopbackPort()) {
  // Without a configuration the home stays empty, which the gateway treats as a fatal start.
  if (!with_config) return;
  // Gateways of tests running side by side must not share stream ports.
  std::ifstream sample(ZEL_EXAMPLES_DIR "/ZELConfig.xml");
  std::string config((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
  // Each entry is an exact default port in the sample. With log_port_ 40001, "<LOG_TCP>10130<"
  // becomes "<LOG_TCP>40001<"; a pattern that is not found stays as it is.
  const std::pair<const char*, uint16_t> ports[] = {{"<LOG_TCP>10130<", log_port_},
                                                    {"<N0183_TCP>10110<", n0183_port_},
                                                    {"<RAW_TCP>10120<", raw_port_},
                                                    {"<ASCIIRAW_TCP>10121<", ascii_raw_port_}};
  for (const auto& [text, port] : ports) {
    const size_t at = config.find(text);
    if (at == std::string::npos) continue;
    const std::string key = std::string(text).substr(0, std::string(text).find('>') + 1);
    config.replace(at, std::strlen(text), key + std::to_string(port) + "<");
  }
  home_.Write("ZELConfig.xml", config);
}

std::vector<std::string> tGatewayProcess::Environment() const {
  return {
      "ZEL_INTERPROCESS_PORT=" + std::to_string(port_),
      "ZEL_LINK_PORT=" + std::to_string(link_port_),
      "ZEL_VCAN_DIR=" + vcan_.Path().string(),
      // No board here, and the tests must not find a real one either.
      "ZEL_GPIO_SYSFS=" + (home_.Path() / "no-gpio").string(),
      "ZEL_I2C=" + (home_.Path() / "no-i2c").string(),
      "ZEL_SERIAL=" + (home_.Path() / "no-serial").string(),
  };
}

void tGatewayProcess::Start(const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = Environment();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  tChildProcess::Start(ZEL_GATEWAY_BIN, {"--home", home_.Path().string()}, env);
}

// The reply to START is ignored, since the gateway may refuse it while not yet operating; success
// means the service-loop line was seen within 10 s.
bool ConnectAndStart(tGatewayProcess& gateway, tInterprocessClient& client) {
  using namespace std::chrono_literals;
  if (!client.Connect(gateway.Port(), 10s)) return false;
  client.Send("START", "", 5s);
  return gateway.WaitForOutput("N2K:  Starting service loop\n", 10s).has_value();
}
