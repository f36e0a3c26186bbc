// UDP broadcast servers for real, inside a network namespace each test makes
// in a child process, so no datagram ever reaches this machine's network.
// The namespace holds lo, two up veth ends with broadcast addresses
// (10.77.0.1/24, 10.77.1.1/24) and a third end that is down (10.77.2.1/24).
#include "bridge/udp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"

namespace {

// Both servers and receivers use this port; each test runs in its own namespace, so tests never
// share it.
constexpr uint16_t Test_Port = 10120;

// One received datagram as the parent compares it. destination stays '?' if the kernel gave no
// packet info.
struct tDatagram {
  std::string destination;  // the address it was sent to, from IP_PKTINFO
  std::string bytes;
};
using tGroup = std::vector<tDatagram>;  // what arrived after one step of a scenario

// ---- child side: runs inside the namespace, never uses gtest ----

void Sh(const std::string& command) {
  // stderr is merged, so a failing command's message ends up in the thrown error. The output is
  // read to the end before pclose, whose nonzero status means the command failed.
  FILE* const out = ::popen((command + " 2>&1").c_str(), "r");
  if (out == nullptr) throw std::runtime_error("cannot run " + command);
  std::string text;
  char buffer[256];
  while (const size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  if (::pclose(out) != 0) throw std::runtime_error(command + ": " + text);
}

// v0 and v1 are a veth pair, both up, each with a /24 broadcast address. v2 has an address but
// stays down while its peer v3, which has none, is up. This gives the server one interface it must
// not use until a test brings v2 up.
void MakeInterfaces() {
  for (const char* command : {"ip link set lo up", "ip link add v0 type veth peer name v1",
                              "ip addr add 10.77.0.1/24 brd + dev v0", "ip addr add 10.77.1.1/24 brd + dev v1",
                              "ip link set v0 up", "ip link set v1 up", "ip link add v2 type veth peer name v3",
                              "ip addr add 10.77.2.1/24 brd + dev v2", "ip link set v3 up"}) {
    Sh(command);
  }
}

// Bound to 0.0.0.0:port; shares the port with the server unless told not to.
class tReceiver {
 public:
  // SO_REUSEADDR is set only when sharing, so with share_port false the receiver holds the port
  // alone. IP_PKTINFO makes the kernel report each datagram's destination address.
  explicit tReceiver(uint16_t port, bool share_port = true) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (fd_ < 0 || (share_port && ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error(std::string("receiver: ") + std::strerror(errno));
    }
  }
  ~tReceiver() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Not copyable, because two copies would close the same descriptor.
  tReceiver(const tReceiver&) = delete;
  tReceiver& operator=(const tReceiver&) = delete;

  // Every datagram until none has come for quiet_ms (loopback delivery is
  // immediate, the wait only has to outlast scheduling).
  tGroup Drain(int quiet_ms = 300) const {
    // Returns once poll times out with nothing waiting. recvmsg cuts any datagram longer than the
    // 2048-byte buffer.
    tGroup group;
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, quiet_ms) == 1) {
      char bytes[2048];
      char control[CMSG_SPACE(sizeof(in_pktinfo))];
      iovec io{bytes, sizeof bytes};
      msghdr header{};
      header.msg_iov = &io;
      header.msg_iovlen = 1;
      header.msg_control = control;
      header.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd_, &header, 0);
      if (n < 0) throw std::runtime_error(std::string("recvmsg: ") + std::strerror(errno));
      tDatagram datagram{"?", std::string(bytes, static_cast<size_t>(n))};
      // Only the IP_PKTINFO message is used. Its ipi_addr is the address the datagram was sent to,
      // which is a broadcast address for the server's output.
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        char text[INET_ADDRSTRLEN];
        datagram.destination = ::inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
      }
      group.push_back(std::move(datagram));
    }
    return group;
  }

 private:
  const int fd_;
};

// Writes a length-prefixed field: four bytes of length in host byte order, then the text. Parent
// and child are one program on one machine, so Take reads the length the same way.
void Put(std::string& wire, const std::string& text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  wire.append(reinterpret_cast<const char*>(&size), sizeof size).append(text);
}

// Gives up without a word on error; the parent then sees a short or empty report and fails the
// run.
void WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// ---- parent side ----

using tScenario = std::function<void(std::vector<tGroup>&)>;

struct tNamespaceRun {
  char outcome = 'E';  // 'K' ran, 'S' no namespaces allowed here, 'E' failed
  std::string reason;
  std::string console;  // what the child printed
  std::vector<tGroup> groups;
};

// Reads one field written by Put at `at` and moves `at` past it, throwing if the length or the
// text runs past the end. For example, in 'K' followed by an empty field, at goes from 1 to 5.
std::string Take(const std::string& wire, size_t& at) {
  uint32_t size = 0;
  if (at + sizeof size > wire.size()) throw std::runtime_error("short report");
  std::memcpy(&size, wire.data() + at, sizeof size);
  at += sizeof size;
  if (at + size > wire.size()) throw std::runtime_error("short report");
  at += size;
  return wire.substr(at - size, size);
}

// Runs in the forked child and never returns. The report is one outcome letter. After S or E comes
// a reason. After K comes the console text, then for each group its datagram count as decimal
// text, followed by the destination and bytes of each datagram.
[[noreturn]] void ChildMain(int fd, const tScenario& scenario) {
  std::string wire;
  // A new network namespace needs privileges; EPERM becomes 'S' so the test is skipped rather than
  // failed.
  if (::unshare(CLONE_NEWNET) != 0) {
    const int error = errno;
    wire = error == EPERM ? "S" : "E";
    wire += std::string("unshare(CLONE_NEWNET): ") + std::strerror(error);
  } else {
    try {
      MakeInterfaces();
      // The console goes to a file so the parent can check the server's lines.
      FILE* const console = std::tmpfile();
      // From here the child's stdout goes to a temporary file, so whatever the server prints
      // during the scenario can be sent back whole.
      if (console == nullptr || ::dup2(::fileno(console), STDOUT_FILENO) < 0) throw std::runtime_error("no console file");
      std::vector<tGroup> groups;
      scenario(groups);
      // Both the C++ and the C buffers are flushed before rewinding; otherwise text still buffered
      // would be missing from the report.
      std::cout.flush();
      std::fflush(stdout);
      std::string printed;
      std::rewind(console);
      char buffer[256];
      while (const size_t n = std::fread(buffer, 1, sizeof buffer, console)) printed.append(buffer, n);
      wire = "K";
      Put(wire, printed);
      for (const tGroup& group : groups) {
        Put(wire, std::to_string(group.size()));
        for (const tDatagram& d : group) {
          Put(wire, d.destination);
          Put(wire, d.bytes);
        }
      }
    } catch (const std::exception& e) {
      wire = std::string("E") + e.what();
    }
  }
  // The report goes through the pipe before exit. _exit then skips the atexit handlers and static
  // destructors of the copied test process.
  WriteAll(fd, wire);
  std::cout.flush();
  ::_exit(0);
}

tNamespaceRun RunInNamespace(const tScenario& scenario) {
  tNamespaceRun run;
  int fds[2];
  if (::pipe(fds) != 0) {
    run.reason = "pipe failed";
    return run;
  }
  // Flushed before fork so the child does not write buffered output a second time.
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t child = ::fork();
  // The child closes the read end and runs the scenario; ChildMain never returns.
  if (child == 0) {
    ::close(fds[0]);
    ChildMain(fds[1], scenario);
  }
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    run.reason = "fork failed";
    return run;
  }
  // The parent's write end was closed above, so read returns 0 once the child has written and
  // exited.
  std::string wire;
  // Reads until end of file, an error, or 30 seconds. Polling in 500 ms steps lets the deadline be
  // checked while the child is silent.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  pollfd p{fds[0], POLLIN, 0};
  while (std::chrono::steady_clock::now() < deadline && ::poll(&p, 1, 500) >= 0) {
    if (p.revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    wire.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // A child that outlives the deadline is stopped; only ever this child.
  if (std::chrono::steady_clock::now() >= deadline && child > 0) ::kill(child, SIGKILL);
  // The child is reaped in every case; its status goes into the reason when no report came.
  int status = 0;
  ::waitpid(child, &status, 0);
  if (wire.empty()) {
    run.reason = "child gave no report, status " + std::to_string(status);
    return run;
  }
  // The first byte is the outcome; for anything but K, the rest is the reason.
  run.outcome = wire[0];
  if (run.outcome != 'K') {
    run.reason = wire.substr(1);
    return run;
  }
  try {
    size_t at = 1;
    run.console = Take(wire, at);
    // Groups follow until the report ends, and each starts with its datagram count.
    while (at < wire.size()) {
      tGroup& group = run.groups.emplace_back();
      // stoul throws on a count that is not a number, which turns the run into an error.
      for (unsigned long n = std::stoul(Take(wire, at)); n > 0; --n) {
        tDatagram d;
        d.destination = Take(wire, at);
        d.bytes = Take(wire, at);
        group.push_back(std::move(d));
      }
    }
  } catch (const std::exception& e) {
    run.outcome = 'E';
    run.reason = e.what();
  }
  return run;
}

// Sorted, so the order in which the server walks its interfaces does not matter; Up_Broadcasts is
// already in sorted order.
std::vector<std::string> Destinations(const tGroup& group) {
  std::vector<std::string> out;
  for (const tDatagram& d : group) out.push_back(d.destination);
  std::sort(out.begin(), out.end());
  return out;
}

// The broadcast addresses of v0 and v1, the two up interfaces that have addresses.
const std::vector<std::string> Up_Broadcasts = {"10.77.0.255", "10.77.1.255"};

// Runs the scenario in a child. Skips the test where namespaces are not allowed, and otherwise
// stops it unless the child reported K.
#define RUN_IN_NAMESPACE(run, scenario)                 \
  const tNamespaceRun run = RunInNamespace(scenario);   \
  if (run.outcome == 'S') GTEST_SKIP() << run.reason;   \
  ASSERT_EQ(run.outcome, 'K') << run.reason

// ---- the tests ----

const uint8_t Frame_Data[] = {0x1A, 0x2B};

// For each datagram, either exact or pattern is checked, never both.
struct tFormatCase {
  const char* name;
  void (*send)(tServe_UDP&);
  std::string exact;    // checked when pattern is null
  const char* pattern;  // whole-datagram regular expression
};

// The four output formats. The patterns put digit classes where the text changes from run to run,
// and the other cases are compared byte for byte.
const tFormatCase Format_Cases[] = {
    {"RAW frame", [](tServe_UDP& s) { s.writeframe(0x09F80102, 2, Frame_Data); },
     std::string("\x02\x01\xF8\x09\x02\x1A\x2B", 7), nullptr},
    {"ASCII RAW line", [](tServe_UDP& s) { s.writeYDframe(0x09F80102, 2, Frame_Data, false); }, "",
     "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} T 09F80102 1A 2B\r\n"},
    {"message-log line",
     [](tServe_UDP& s) {
       tN2kMsg msg;
       msg.Init(2, 127250, 35, 255);
       msg.AddByte(0x0A);
       msg.AddByte(0xFF);
       s.writeLogMsg(msg);
     },
     "", "\\d{19,20} 127250  2  35 255 \\[  2\\] 0A FF\r\n"},
    {"text", [](tServe_UDP& s) { s.write(std::string_view("$ZQHDG,101.5,,,,*4A")); }, "$ZQHDG,101.5,,,,*4A",
     nullptr},
};

TEST(UDPServer, EachDatagramOncePerUpBroadcastInterfaceInItsFormat) {
  // The receiver is bound before the server starts, and each format is drained on its own, so
  // group i holds only format i's datagrams.
  RUN_IN_NAMESPACE(run, [](std::vector<tGroup>& groups) {
    const tReceiver receiver(Test_Port);
    tServe_UDP server(true, Test_Port);
    for (const tFormatCase& c : Format_Cases) {
      c.send(server);
      groups.push_back(receiver.Drain());
    }
  });
  ASSERT_EQ(run.groups.size(), std::size(Format_Cases));
  for (size_t i = 0; i < run.groups.size(); ++i) {
    const tFormatCase& c = Format_Cases[i];
    SCOPED_TRACE(c.name);
    // Not lo, not the down interface, and not the wildcard.
    EXPECT_EQ(Destinations(run.groups[i]), Up_Broadcasts);
    EXPECT_EQ(run.console, "");
    for (const tDatagram& d : run.groups[i]) {
      if (c.pattern == nullptr) {
        EXPECT_EQ(d.bytes, c.exact);
      } else {
        EXPECT_TRUE(std::regex_match(d.bytes, std::regex(c.pattern))) << d.bytes;
      }
    }
  }
}

struct tDisabledCase {
  const char* name;
  bool enable;
  int port;
  uint16_t listen_port;  // where a faulty server would send
  bool port_taken;       // the receiver holds the port without sharing it
};

// Each case keeps the server from sending: it is switched off, its port is unusable, or a receiver
// holds the port without sharing it.
const tDisabledCase Disabled_Cases[] = {
    {"switched off", false, Test_Port, Test_Port, false},
    {"port 0", true, 0, Test_Port, false},
    {"port beyond 65535", true, 65536 + Test_Port, Test_Port, false},
    {"port taken by another program", true, Test_Port, Test_Port, true},
};

TEST(UDPServer, DisabledServerSendsNothing) {
  RUN_IN_NAMESPACE(run, [](std::vector<tGroup>& groups) {
    for (const tDisabledCase& c : Disabled_Cases) {
      const tReceiver receiver(c.listen_port, !c.port_taken);
      // Every format is tried, so a leak from any one of them would show in the group.
      tServe_UDP server(c.enable, c.port);
      for (const tFormatCase& f : Format_Cases) f.send(server);
      groups.push_back(receiver.Drain());
      // The same port still works for a server that is on.
      if (!c.port_taken) {
        // A second, enabled server on the receiver's port shows that the receiver would have seen
        // datagrams. It is skipped when the port is taken.
        tServe_UDP(true, c.listen_port).write(std::string_view("on"));
        groups.push_back(receiver.Drain());
      }
    }
  });
  // Walks the groups in the order the child pushed them: one per case, plus one more when the port
  // was free.
  size_t g = 0;
  for (const tDisabledCase& c : Disabled_Cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(g, run.groups.size());
    EXPECT_EQ(Destinations(run.groups[g++]), std::vector<std::string>{});
    if (!c.port_taken) {
      ASSERT_LT(g, run.groups.size());
      EXPECT_EQ(Destinations(run.groups[g++]), Up_Broadcasts);
    }
  }
}

TEST(UDPServer, SendFailureIsReportedAndTheOtherInterfacesStillServed) {
  RUN_IN_NAMESPACE(run, [](std::vector<tGroup>& groups) {
    // Held still so the server keeps the list it made while v0 was up.
    const zel::tScopedManualClock clock;
    const tReceiver receiver(Test_Port);
    tServe_UDP server(true, Test_Port);
    // This first write is made while v0 is up, so v0 is on the server's list.
    server.write(std::string_view("listed"));
    groups.push_back(receiver.Drain());
    // With v0 down, the send to its broadcast address fails; the console check below expects the
    // server to report it and still send on v1.
    Sh("ip link set v0 down");
    server.write(std::string_view("v0 gone"));
    groups.push_back(receiver.Drain());
  });
  ASSERT_EQ(run.groups.size(), 2u);
  EXPECT_EQ(Destinations(run.groups[0]), Up_Broadcasts);
  EXPECT_EQ(Destinations(run.groups[1]), std::vector<std::string>{"10.77.1.255"});
  EXPECT_EQ(run.console, "N2K:  UDP broadcast server error on 10.77.0.255\n");
}

TEST(UDPServer, InterfaceBroughtUpLaterIsServed) {
  RUN_IN_NAMESPACE(run, [](std::vector<tGroup>& groups) {
    const tReceiver receiver(Test_Port);
    tServe_UDP server(true, Test_Port);
    server.write(std::string_view("before"));
    groups.push_back(receiver.Drain());
    // v2 comes up after the server's first write, so at first it is not on the server's list.
    Sh("ip link set v2 up");
    tGroup& later = groups.emplace_back();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto reached = [&later] {
      return std::any_of(later.begin(), later.end(), [](const tDatagram& d) { return d.destination == "10.77.2.255"; });
    };
    // Writes again and again for up to 5 seconds, with shorter drains, because the server may take
    // a while to include v2; every datagram is kept.
    while (!reached() && std::chrono::steady_clock::now() < give_up) {
      server.write(std::string_view("after"));
      for (tDatagram& d : receiver.Drain(100)) later.push_back(std::move(d));
    }
  });
  ASSERT_EQ(run.groups.size(), 2u);
  EXPECT_EQ(Destinations(run.groups[0]), Up_Broadcasts);
  const tGroup& later = run.groups[1];
  const auto on_new = std::find_if(later.begin(), later.end(),
                                   [](const tDatagram& d) { return d.destination == "10.77.2.255"; });
  // The first datagram on v2's broadcast address must carry a write made after v2 came up.
  ASSERT_NE(on_new, later.end()) << "never sent on the interface that came up";
  EXPECT_EQ(on_new->bytes, "after");
}

}  // namespace
