/*
 * Tests the IPv6 UDP layer in two parts: reading and writing address texts with an interface
 * scope, and a socket's open, send and receive over loopback. Receive does not block. It returns 0
 * when nothing is waiting and -1 on error or on a datagram too long for the buffer. So the tests
 * poll with ReceiveWithin from the support header, and Reader turns a socket into the callable
 * that ReceiveWithin expects.
 */
#include "platform/udp6.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/udp6_wait.h"

namespace {

using namespace std::chrono_literals;

// The lambda holds the socket by reference, so the socket must outlive the returned callable. Each
// use below stays inside one test body.
auto Reader(tUdp6Socket& socket) {
  return [&socket](uint8_t* buffer, size_t size, tUdp6Endpoint& from) { return socket.Receive(buffer, size, from); };
}

}  // namespace

TEST(Udp6AddressText, ReadsAndWritesTheTextsPeersAreKnownBy) {
  const uint32_t lo = InterfaceIndex("lo");
  ASSERT_NE(lo, 0u);
  // A case with written == nullptr must fail to parse. Otherwise written is the expected canonical
  // text (lower case, zeros compressed, the scope printed as an interface name) and scope is the
  // expected scope_id.
  const struct {
    const char* text;
    const char* written;  // nullptr: not an address text
    uint32_t scope;
  } cases[] = {
      {"fe80::1", "fe80::1", 0},
      {"FE80:0:0:0:0:0:0:A%lo", "fe80::a%lo", lo},
      {"fe80::b%1", "fe80::b%lo", 1},  // a numeric scope is an index (lo is 1)
      {"::1", "::1", 0},
      {"ff02::160%lo", "ff02::160%lo", lo},
      {"", nullptr, 0},
      {"fe80::1%", nullptr, 0},
      {"fe80::1%no_such_if", nullptr, 0},
      {"fe80::1%0", nullptr, 0},
      {"fe80::1%4294967296", nullptr, 0},
      {"fe80:::1", nullptr, 0},
      {"fe80::g", nullptr, 0},
      {"192.168.1.1", nullptr, 0},
      {"%lo", nullptr, 0},
  };
  for (const auto& c : cases) {
    // The port and scope are set beforehand so the test can see that parsing never touches the
    // port and leaves the scope alone when it fails.
    tUdp6Endpoint endpoint;
    endpoint.port = 57000;
    endpoint.scope_id = 77;
    const bool parsed = ParseAddressText(c.text, endpoint);
    ASSERT_EQ(parsed, c.written != nullptr) << c.text;
    EXPECT_EQ(endpoint.port, 57000) << c.text;
    if (!parsed) {
      EXPECT_EQ(endpoint.scope_id, 77u) << c.text << ": a bad text leaves the endpoint as it was";
      continue;
    }
    // A text without '%' must still overwrite the preset 77 with 0, so a successful parse always
    // sets the scope.
    EXPECT_EQ(endpoint.scope_id, c.scope) << c.text;
    EXPECT_EQ(AddressText(endpoint), c.written) << c.text;
    // Round trip: the written text must parse back to the same endpoint. The port is copied
    // because parsing never sets it.
    tUdp6Endpoint again;
    ASSERT_TRUE(ParseAddressText(AddressText(endpoint), again)) << c.text;
    again.port = endpoint.port;
    EXPECT_EQ(again, endpoint) << c.text;
  }
  // A text with a NUL inside is not cut short at it.
  tUdp6Endpoint endpoint;
  // The view's length of 9 covers the NUL and the trailing 'x'. A parser that stopped at the NUL
  // would see "fe80::1" and accept it.
  EXPECT_FALSE(ParseAddressText(std::string_view("fe80::1\0x", 9), endpoint));
}

TEST(Udp6Socket, UnicastOverLoopbackWithAFreePort) {
  // Port 0 asks for any free port, and LocalPort reports the one that was bound. One socket is
  // bound to no interface and the other to "lo", and both must work.
  tUdp6Socket a, b;
  ASSERT_TRUE(a.Open(0, ""));
  ASSERT_TRUE(b.Open(0, "lo"));
  ASSERT_NE(a.LocalPort(), 0);
  ASSERT_NE(b.LocalPort(), 0);
  ASSERT_NE(a.LocalPort(), b.LocalPort());

  std::vector<uint8_t> buffer(16);
  tUdp6Endpoint from;
  EXPECT_EQ(a.Receive(buffer.data(), buffer.size(), from), 0) << "nothing is waiting";

  const std::vector<uint8_t> sent = {1, 2, 3, 4, 5};
  // Loopback(port) is the ::1 endpoint with that port. Loopback(0).address is used below only for
  // its address.
  ASSERT_TRUE(b.Send(sent.data(), sent.size(), Loopback(a.LocalPort())));
  ASSERT_EQ(ReceiveWithin(Reader(a), buffer, from), 5);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5), sent);
  EXPECT_EQ(from.address, Loopback(0).address);
  EXPECT_EQ(from.port, b.LocalPort());
  EXPECT_EQ(a.Receive(buffer.data(), buffer.size(), from), 0) << "one datagram, read once";
}

// The buffer holds 16 bytes. The 17-byte datagram is read as -1, yet its sender is still filled
// in. Only that datagram is consumed, so the 16-byte one queued behind it arrives whole.
TEST(Udp6Socket, OverLongDatagramIsDroppedAndTheNextOneStillArrives) {
  tUdp6Socket a, b;
  ASSERT_TRUE(a.Open(0, ""));
  ASSERT_TRUE(b.Open(0, ""));
  const std::vector<uint8_t> too_long(17, 0xAA);
  const std::vector<uint8_t> just_fits(16, 0x55);
  ASSERT_TRUE(b.Send(too_long.data(), too_long.size(), Loopback(a.LocalPort())));
  ASSERT_TRUE(b.Send(just_fits.data(), just_fits.size(), Loopback(a.LocalPort())));

  std::vector<uint8_t> buffer(16);
  tUdp6Endpoint from;
  EXPECT_EQ(ReceiveWithin(Reader(a), buffer, from), -1);
  EXPECT_EQ(from.port, b.LocalPort()) << "the sender of the dropped datagram is known";
  ASSERT_EQ(ReceiveWithin(Reader(a), buffer, from), 16);
  EXPECT_EQ(buffer, just_fits);
}

// Receive on a socket that never opened returns -1 rather than 0, so an error can be told apart
// from "nothing waiting".
TEST(Udp6Socket, FailsCleanlyOnAnUnknownInterfaceOrAClosedSocket) {
  tUdp6Socket socket;
  EXPECT_FALSE(socket.Open(0, "no_such_if"));
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_EQ(InterfaceIndex("no_such_if"), 0u);
  EXPECT_FALSE(LinkLocalAddress("no_such_if"));
  uint8_t byte = 0;
  tUdp6Endpoint from;
  EXPECT_EQ(socket.Receive(&byte, 1, from), -1);
  EXPECT_FALSE(socket.Send(&byte, 1, Loopback(9)));
}
