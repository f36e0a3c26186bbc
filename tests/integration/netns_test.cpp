// The namespace pair the OneNet tests run in: a datagram crosses the veth
// link between the fixed link-local addresses, sockets made inside a side
// stay there, and nothing of it is left on the machine afterwards.
#include "tests/support/netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/wait_until.h"

namespace {

// A UDP socket on [address%onenet0]:port, made in the calling thread's namespace.
int BoundSocket(const std::string& address, uint16_t port) {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 local{};
  local.sin6_family = AF_INET6;
  local.sin6_port = htons(port);
  local.sin6_scope_id = ::if_nametoindex(tNetnsPair::Interface());
  ::inet_pton(AF_INET6, address.c_str(), &local.sin6_addr);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

TEST(NetnsPair, DatagramCrossesBetweenTheLinkLocalAddresses) {
  std::string names[2];
  {
    tNetnsPair pair;
    if (!pair.Ready()) GTEST_SKIP() << pair.Reason();
    names[0] = pair.Name(0);
    names[1] = pair.Name(1);
    EXPECT_NE(names[0], names[1]);
    // The machine's own namespace holds no end of the pair.
    EXPECT_EQ(::if_nametoindex(tNetnsPair::Interface()), 0u);

    constexpr uint16_t Port = 47001;
    int receiver = -1, sender = -1;
    uint32_t receiver_scope = 0;
    pair.RunIn(1, [&] {
      receiver = BoundSocket(pair.LinkLocal(1), Port);
      receiver_scope = ::if_nametoindex(tNetnsPair::Interface());
    });
    pair.RunIn(0, [&] { sender = BoundSocket(pair.LinkLocal(0), 0); });
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);

    // Sent from this thread: the sockets stay in the namespaces they were made in.
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(Port);
    to.sin6_scope_id = receiver_scope;  // both ends are the second interface of their namespace
    ::inet_pton(AF_INET6, pair.LinkLocal(1).c_str(), &to.sin6_addr);
    const char text[] = "hello";
    EXPECT_EQ(::sendto(sender, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(sizeof text));

    pollfd waiting{receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
    char received[16] = {};
    sockaddr_in6 from{};
    socklen_t from_len = sizeof from;
    EXPECT_EQ(::recvfrom(receiver, received, sizeof received, 0, reinterpret_cast<sockaddr*>(&from), &from_len),
              static_cast<ssize_t>(sizeof text));
    EXPECT_STREQ(received, text);
    char from_text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &from.sin6_addr, from_text, sizeof from_text);
    EXPECT_EQ(std::string(from_text), pair.LinkLocal(0));

    // A side whose link is down receives nothing; up again, it has its address back.
    ASSERT_TRUE(pair.SetLinkUp(1, false));
    ::sendto(sender, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    EXPECT_EQ(::poll(&waiting, 1, 300), 0);
    ASSERT_TRUE(pair.SetLinkUp(1, true));
    int again = -1;
    pair.RunIn(1, [&] { again = BoundSocket(pair.LinkLocal(1), Port + 1); });  // needs the address
    ASSERT_GE(again, 0);
    to.sin6_port = htons(Port + 1);
    pollfd waiting_again{again, POLLIN, 0};
    const bool arrived = WaitUntil(
        [&] {
          ::sendto(sender, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
          return ::poll(&waiting_again, 1, 100) == 1;
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(arrived);
    ::close(again);
    ::close(sender);
    ::close(receiver);
  }
  for (const auto& name : names) EXPECT_FALSE(std::filesystem::exists("/var/run/netns/" + name)) << name;
}
