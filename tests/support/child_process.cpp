/*
 * Runs a program in a child process whose stdout and stderr go through pipes to two reader
 * threads. The threads append into strings guarded by one mutex, so a test can poll for printed
 * text while the child runs. Start must come first: it forks, execs the program with the given
 * environment plus a fixed PATH, and starts the readers. WaitForOutput and WaitForError poll those
 * strings, and WaitForExit reaps the child and joins the readers. The destructor kills and reaps a
 * child not yet reaped before joining whatever readers remain.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

tChildProcess::~tChildProcess() {
  // A child already reaped by WaitForExit is not signalled again. The joins below end once the
  // dead child's pipe write ends close and each reader reads end of file.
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
  // PATH is appended last, after the caller's entries.
  env_text.push_back("PATH=/usr/bin:/bin");

  pid_ = ::fork();
  // In the child the pipes' write ends become stdout and stderr. If execve returns, the child
  // exits with 127.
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
  // The parent closes its copies of the write ends first. Otherwise the readers would never see
  // end of file.
  readers_.emplace_back([this, fd = out[0]] { Collect(fd, stdout_); });
  readers_.emplace_back([this, fd = err[0]] { Collect(fd, stderr_); });
}

void tChildProcess::Collect(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // Both end of file (0) and a read error (-1) end the loop and close the descriptor.
    if (n <= 0) break;
    // The lock is held only for the append, so WaitFor can search between reads.
    std::lock_guard lock(mutex_);
    into.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
}

std::optional<size_t> tChildProcess::WaitFor(const std::string& in, const std::string& text,
                                             std::chrono::milliseconds timeout, size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // The search comes before the deadline check, so text already present is found even with a
      // zero timeout. The result is an offset into the whole string, which a caller can pass back
      // as `from` to find a later copy.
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
      // A child killed by a signal reports 128 plus the signal number; SIGKILL (9) gives 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The readers are joined and cleared here, so the destructor has none left to join.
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

std::vector<uint16_t> tChildProcess::ListeningPorts() const {
  // A process not started or already reaped has no ports to read.
  if (pid_ <= 0 || exit_status_) return {};
  const std::string proc = "/proc/" + std::to_string(pid_);
  // The process's sockets by inode, then the listening ones among them.
  std::set<std::string> inodes;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ignored)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    // A link like "socket:[12345]" keeps only the inode: substr(8, 14 - 9) gives "12345".
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  constexpr const char* Listen_State = "0A";
  std::set<uint16_t> ports;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    std::ifstream in(proc + table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      // Listen_State is the listening state as /proc/net/tcp writes it. Only rows in that state
      // whose inode belongs to this process count.
      if (state != Listen_State || !inodes.contains(inode)) continue;
      // The local field is hex address, colon, hex port; "0100007F:1F90" gives port 0x1F90 = 8080.
      ports.insert(static_cast<uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
    }
  }
  // The set drops a port found in both tables and returns the ports in ascending order.
  return {ports.begin(), ports.end()};
}
