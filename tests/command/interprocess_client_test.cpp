/*
 * Tests the client side of the interprocess protocol. ParseInterprocessReply turns received bytes
 * into key/value pairs and JSON documents closed by an acknowledgement. tInterprocessClient
 * connects, sends "command!parameter" requests and waits for such replies. The Replies table
 * drives three parser checks: whole replies followed by more data, every cut-off prefix, and every
 * pair of replies back to back. tScriptedServer plays a local server on its own thread, so the
 * client meets real sockets and replies split across reads.
 */
#include "command/interprocess_client.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

using Kind = tReplyItem::tKind;
using Item = std::tuple<Kind, std::string, std::string>;

// Flattens the reply's items into comparable tuples and keeps their order.
std::vector<Item> Items(const tInterprocessReply& reply) {
  std::vector<Item> items;
  for (const auto& item : reply.items) items.emplace_back(item.kind, item.key, item.value);
  return items;
}

Item Pair(std::string key, std::string value) { return {Kind::Pair, std::move(key), std::move(value)}; }
// JSON items carry no key.
Item Json(std::string document) { return {Kind::Json, "", std::move(document)}; }

struct tReplyCase {
  const char* name;
  std::string bytes;  // one whole reply
  std::vector<Item> items;
  bool ack;
};

// Markers are five bangs and a letter: 1 starts a key, 2 a value, J a document that runs to the
// line end, and D something skipped. T or F followed by a line end closes the reply with ack true
// or false.
const std::vector<tReplyCase> Replies = {
    {"status",
     "!!!!!1client!!!!!2True!!!!!1server!!!!!23!!!!!T\n",
     {Pair("client", "True"), Pair("server", "3")},
     true},
    {"json then refusal",
     "!!!!!J{\"buffer\":[1,2],\"number\":3}\n!!!!!F\n",
     {Json("{\"buffer\":[1,2],\"number\":3}")},
     false},
    {"bare ack", "!!!!!T\n", {}, true},
    {"pairs around a document",
     "!!!!!1P_LOGSIZE!!!!!20!!!!!J[]\n!!!!!1B_LOGSIZE!!!!!2512!!!!!T\n",
     {Pair("P_LOGSIZE", "0"), Json("[]"), Pair("B_LOGSIZE", "512")},
     true},
    {"empty key and value", "!!!!!1!!!!!2!!!!!T\n", {Pair("", "")}, true},
    {"value ending in bangs", "!!!!!1k!!!!!2wow!!!!!!!T\n", {Pair("k", "wow!!")}, true},
    {"bangs that are no marker", "!!!!!1k!!!!!2a!!!!!b!!!!!Tc!!!!!T\n", {Pair("k", "a!!!!!b!!!!!Tc")}, true},
    {"document runs to its line end", "!!!!!J{\"x\":\"!!!!!T\"}\n!!!!!F\n", {Json("{\"x\":\"!!!!!T\"}")}, false},
    {"key without value", "!!!!!1lonely!!!!!1k!!!!!2v!!!!!T\n", {Pair("lonely", ""), Pair("k", "v")}, true},
    {"value without key", "!!!!!2orphan!!!!!F\n", {Pair("", "orphan")}, false},
    {"stray bytes and D skipped", "noise\x01!!!!!Dignored!!!!!1k!!!!!2v!!!!!T\n", {Pair("k", "v")}, true},
    {"binary kept", "!!!!!1a\0b!!!!!2\xff\n!!!!!T\n"s, {Pair("a\0b"s, "\xff\n")}, true},
};

TEST(InterprocessReply, ParsesWholeReplies) {
  for (const auto& c : Replies) {
    size_t consumed = 0;
    // Another reply and loose bytes are appended, so consumed must stop exactly at the end of the
    // first ack.
    const auto reply = ParseInterprocessReply(c.bytes + "!!!!!T\ntrailing", &consumed);
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(Items(*reply), c.items) << c.name;
    EXPECT_EQ(reply->ack, c.ack) << c.name;
    EXPECT_EQ(consumed, c.bytes.size()) << c.name;
  }
}

TEST(InterprocessReply, EveryShorterPrefixIsIncomplete) {
  for (const auto& c : Replies) {
    for (size_t length = 0; length < c.bytes.size(); ++length) {
      // Seeded with 99 to show that a failed parse writes zero to consumed.
      size_t consumed = 99;
      EXPECT_FALSE(ParseInterprocessReply(std::string_view(c.bytes).substr(0, length), &consumed))
          << c.name << " cut at " << length;
      EXPECT_EQ(consumed, 0u);
    }
  }
}

TEST(InterprocessReply, BackToBackRepliesSplitWhereTheFirstEnds) {
  for (const auto& first : Replies) {
    for (const auto& second : Replies) {
      const std::string bytes = first.bytes + second.bytes;
      size_t consumed = 0;
      const auto a = ParseInterprocessReply(bytes, &consumed);
      ASSERT_TRUE(a) << first.name << " + " << second.name;
      EXPECT_EQ(Items(*a), first.items);
      ASSERT_EQ(consumed, first.bytes.size()) << first.name << " + " << second.name;
      // A null consumed pointer is accepted.
      const auto b = ParseInterprocessReply(std::string_view(bytes).substr(consumed), nullptr);
      ASSERT_TRUE(b) << first.name << " + " << second.name;
      EXPECT_EQ(Items(*b), second.items);
      EXPECT_EQ(b->ack, second.ack);
    }
  }
}

TEST(InterprocessReply, WaitsWhileNoAcknowledgementHasArrived) {
  // None of these has a T or F marker directly followed by a line end outside a document, so each
  // stays incomplete. In "!!!!!Jdoc!!!!!T\n" the T belongs to the document.
  for (const std::string bytes :
       {"plain text\n", "!!!!!Tx!!!!!Fy", "!!!!!X!!!!!!!!!!", "!!!!!Jdoc!!!!!T\n", "!!!!!1key!!!!!2value\n"}) {
    EXPECT_FALSE(ParseInterprocessReply(bytes, nullptr)) << bytes;
  }
}

// Accepts one connection and answers each received piece with the next reply
// of its script, sent in two writes; then closes.
class tScriptedServer {
 public:
  // Binding port 0 lets the system pick a free port, which Port reads back. The thread waits up to
  // 10 s for a client and 10 s for each receive, and any socket error simply ends the script.
  explicit tScriptedServer(std::vector<std::string> script)
      : socket_(Poco::Net::SocketAddress("127.0.0.1", 0)), thread_([this, script = std::move(script)] {
          try {
            if (!socket_.poll(Poco::Timespan(10, 0), Poco::Net::Socket::SELECT_READ)) return;
            Poco::Net::StreamSocket connection = socket_.acceptConnection();
            connection.setReceiveTimeout(Poco::Timespan(10, 0));
            for (const std::string& reply : script) {
              char buffer[8192];
              const int n = connection.receiveBytes(buffer, sizeof buffer);
              if (n <= 0) return;
              // Each receive is stored as one request, so a request split over two writes would
              // show up as two entries.
              requests_.emplace_back(buffer, static_cast<size_t>(n));
              // Sending each reply in two halves with a pause makes the client handle a reply that
              // arrives over more than one read.
              const size_t half = reply.size() / 2;
              connection.sendBytes(reply.data(), static_cast<int>(half));
              std::this_thread::sleep_for(5ms);  // lets the client see a partial reply
              connection.sendBytes(reply.data() + half, static_cast<int>(reply.size() - half));
            }
          } catch (...) {
          }
        }) {}
  uint16_t Port() const { return socket_.address().port(); }
  // Each receive, once the script has ended.
  const std::vector<std::string>& Requests() {
    // Blocks until the script ends or the thread gives up. A second call would throw, since the
    // thread is then no longer joinable.
    thread_.join();
    return requests_;
  }

 private:
  Poco::Net::ServerSocket socket_;
  std::vector<std::string> requests_;
  // Declared after socket_ and requests_, so both exist before the thread uses them. It is
  // destroyed first, so the jthread joins before they go.
  std::jthread thread_;
};

TEST(InterprocessClient, SendsOneRequestPerWriteAndReadsItsReply) {
  tScriptedServer server({"!!!!!1client!!!!!2True!!!!!1server!!!!!23!!!!!T\n", "!!!!!J[1]\n!!!!!F\n"});
  tInterprocessClient client;
  ASSERT_TRUE(client.Connect(server.Port(), 5s));

  const auto status = client.Send("STATUS", "2", 10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(Items(*status), (std::vector<Item>{Pair("client", "True"), Pair("server", "3")}));
  EXPECT_TRUE(status->ack);

  // "PERSIST", the mark and this parameter come to 7 + 1 + (Max_Request_Size - 7), one byte over
  // the limit.
  EXPECT_FALSE(client.Send("PERSIST", std::string(tInterprocessClient::Max_Request_Size - 7, 'x'), 10s));
  EXPECT_TRUE(client.Connected()) << "an oversized request is refused before anything is sent";

  const auto persist = client.Send("PERSIST", "{\"a\":1}", 10s);
  ASSERT_TRUE(persist);
  EXPECT_EQ(Items(*persist), std::vector<Item>{Json("[1]")});
  EXPECT_FALSE(persist->ack);

  // The script held two replies, so the server closes after the second and this send finds the
  // connection gone.
  EXPECT_FALSE(client.Send("HEARTBEAT", "", 10s)) << "the server has closed";
  EXPECT_FALSE(client.Connected());
  // One entry per request shows each went out in a single write, and the refused request never
  // reached the server.
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"STATUS!2", "PERSIST!{\"a\":1}"}));
}

TEST(InterprocessClient, ConnectKeepsTryingUntilTheServerListens) {
  uint16_t port = 0;
  {
    // Binds and then releases a port, so nothing listens on it at first.
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    port = probe.address().port();
  }
  tInterprocessClient client;
  // A zero timeout allows a single failed attempt.
  EXPECT_FALSE(client.Connect(port, 0ms));
  std::jthread late([port] {
    std::this_thread::sleep_for(200ms);
    try {
      Poco::Net::ServerSocket server(Poco::Net::SocketAddress("127.0.0.1", port));
      // Accepts one connection so the client's connect can complete.
      if (server.poll(Poco::Timespan(10, 0), Poco::Net::Socket::SELECT_READ)) server.acceptConnection();
    } catch (...) {
    }
  });
  // This can only succeed if Connect retries within its 10 s window, since the listener appears
  // about 200 ms later.
  EXPECT_TRUE(client.Connect(port, 10s));
}

}  // namespace
