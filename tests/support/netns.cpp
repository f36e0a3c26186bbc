/*
 * Sets up, and later removes, two network namespaces joined by a veth pair, by running the `ip`
 * tool as a child process. Each run is forked, execs with no shell and a fixed PATH, and has its
 * output collected. The constructor creates both namespaces and the pair, configures each end,
 * then polls until the addresses and carrier are ready; only then does Ready() become true. The
 * names stored in names_ are what the destructor, Launcher, RunIn and SetLinkUp use to reach each
 * side.
 */
#include "tests/support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>

namespace {

// Returns the first executable path among a fixed list, or an empty string when none is found.
std::string IpTool() {
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

struct tRunResult {
  bool ok = false;
  std::string output;  // standard output and error together
};

// Runs the program with fixed arguments (no shell) and collects what it prints.
tRunResult Run(const std::vector<std::string>& argv_text) {
  int pipe_fds[2];
  // Both ends close on exec, but the dup2 copies on stdout and stderr do not carry that flag. So
  // the child program keeps only those, while the child's original pipe descriptors close.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {false, "pipe failed"};
  std::vector<char*> argv;
  // A private copy, because execve needs non-const char pointers, and argv points into these
  // strings until the call.
  std::vector<std::string> args = argv_text;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The child's whole environment is this single PATH entry.
  char path_entry[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
  char* envp[] = {path_entry, nullptr};
  const pid_t pid = ::fork();
  // In the child: stdout and stderr both go into the pipe, and status 127 is left if execve
  // returns.
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  tRunResult result;
  char buffer[1024];
  // Reads until end of file, which arrives only after every write end is closed. This is why the
  // parent closes its own copy first.
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) result.output.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return {false, "could not run " + argv_text[0]};
  // Success means a normal exit with status 0; a signal or any other status counts as failure.
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

}  // namespace

tNetnsPair::tNetnsPair() {
  if (::geteuid() != 0) {
    reason_ = "network namespaces need root";
    return;
  }
  const std::string ip = IpTool();
  if (ip.empty()) {
    reason_ = "the ip tool is not installed";
    return;
  }
  // The process ID keeps names apart between processes, and the counter keeps them apart between
  // pairs in one process. Process 4321's third pair is "zel4321-2a" and "zel4321-2b".
  static std::atomic<int> counter{0};
  const std::string stem = "zel" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  names_[0] = stem + "a";
  names_[1] = stem + "b";
  const std::string device = Interface();

  // The pair is made inside side 0 with its other end put straight into side
  // 1, so the machine's own namespace never holds either end.
  std::vector<std::vector<std::string>> steps = {
      {ip, "netns", "add", names_[0]},
      {ip, "netns", "add", names_[1]},
      {ip, "-n", names_[0], "link", "add", device, "type", "veth", "peer", "name", device, "netns", names_[1]},
  };
  // The per-side steps go after the creation steps, because they configure namespaces and a device
  // that must already exist.
  for (int side : {0, 1}) {
    const std::vector<std::vector<std::string>> side_steps = {
        {ip, "-n", names_[side], "link", "set", "lo", "up"},
        // Only the fixed address: no second link-local one made from the MAC.
        {ip, "-n", names_[side], "link", "set", device, "addrgenmode", "none"},
        {ip, "netns", "exec", names_[side], "sysctl", "-q", "-w", "net.ipv6.conf." + device + ".accept_dad=0"},
        {ip, "-n", names_[side], "addr", "add", LinkLocal(side) + "/64", "dev", device, "nodad"},
        {ip, "-n", names_[side], "link", "set", device, "up"},
    };
    steps.insert(steps.end(), side_steps.begin(), side_steps.end());
  }
  // The steps run in order and stop at the first failure. The recorded command leaves out the ip
  // path. Namespaces already created stay in names_, so the destructor still removes them.
  for (const auto& step : steps) {
    const tRunResult result = Run(step);
    if (!result.ok) {
      std::string command;
      for (size_t i = 1; i < step.size(); ++i) command += (i > 1 ? " " : "") + step[i];
      reason_ = "\"ip " + command + "\" failed: " + result.output;
      return;
    }
  }

  // Ready once neither address is tentative and both ends have carrier.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // One 10 s deadline is shared by both sides, polled every 20 ms.
  for (int side : {0, 1}) {
    for (;;) {
      const tRunResult tentative = Run({ip, "-n", names_[side], "-6", "addr", "show", "dev", device, "tentative"});
      const tRunResult up = Run({ip, "-n", names_[side], "link", "show", "dev", device, "up"});
      // An empty list of tentative addresses and LOWER_UP in the link flags together mean the
      // address is usable and the carrier is present.
      if (tentative.ok && tentative.output.empty() && up.ok && up.output.find("LOWER_UP") != std::string::npos) break;
      if (std::chrono::steady_clock::now() > deadline) {
        reason_ = "the link in " + names_[side] + " did not come up";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ready_ = true;
}

// Names stay empty when the constructor gave up before naming, so nothing is deleted then.
// Failures of the delete command are ignored.
tNetnsPair::~tNetnsPair() {
  const std::string ip = IpTool();
  for (const auto& name : names_) {
    if (!name.empty() && !ip.empty()) Run({ip, "netns", "delete", name});
  }
}

std::string tNetnsPair::LinkLocal(int side) const { return side == 0 ? "fe80::a" : "fe80::b"; }

std::vector<std::string> tNetnsPair::Launcher(int side) const { return {IpTool(), "netns", "exec", names_[side]}; }

// setns changes only the calling thread's namespace, so fn runs on a fresh thread and the caller
// stays where it was. An exception from entering the namespace or from fn is carried out and
// rethrown here after the join.
void tNetnsPair::RunIn(int side, const std::function<void()>& fn) const {
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      // The file that `ip netns add` creates for a named namespace.
      const std::string path = "/var/run/netns/" + names_[side];
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw std::runtime_error("cannot open " + path);
      const int entered = ::setns(fd, CLONE_NEWNET);
      ::close(fd);
      if (entered != 0) throw std::runtime_error("cannot enter " + names_[side]);
      fn();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

// Returns false if the link change fails. When bringing the link up, the result also depends on
// restoring the address; "replace" succeeds whether or not the address is still there.
bool tNetnsPair::SetLinkUp(int side, bool up) const {
  const std::string ip = IpTool();
  if (!Run({ip, "-n", names_[side], "link", "set", Interface(), up ? "up" : "down"}).ok) return false;
  // Going down took the link-local address with it.
  return !up ||
         Run({ip, "-n", names_[side], "addr", "replace", LinkLocal(side) + "/64", "dev", Interface(), "nodad"}).ok;
}
