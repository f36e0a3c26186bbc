// Whatever arrives on the command port, the gateway keeps answering.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "command/interprocess_client.h"
#include "gateway_process.h"

using namespace std::chrono_literals;

namespace {

// A raw connection for sending what no well-behaved client would.
class tRawConnection {
 public:
  explicit tRawConnection(uint16_t port) : fd_(ConnectLoopback(port)), connected_(fd_ >= 0) {
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~tRawConnection() { Close(); }
  bool Connected() const { return connected_; }
  void Write(const std::string& bytes) const {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  // Reads until `count` acknowledgements arrived or nothing more comes.
  std::string ReadAcks(int count) const {
    std::string bytes;
    char buffer[1024];
    auto acks = [&] {
      int n = 0;
      for (size_t at = 0; (at = bytes.find("!!!!!", at)) != std::string::npos; at += 5) {
        if (at + 6 < bytes.size() + 1 && (bytes.compare(at, 7, "!!!!!T\n") == 0 || bytes.compare(at, 7, "!!!!!F\n") == 0))
          ++n;
      }
      return n;
    };
    while (acks() < count) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
  // Closes with a reset, as a client that vanishes does.
  void Abort() {
    linger hard{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    Close();
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool connected_ = false;
};

void ExpectStillAnswering(const tGatewayProcess& gateway) {
  tInterprocessClient client;
  ASSERT_TRUE(client.Connect(gateway.Port(), 5s));
  const auto reply = client.Send("HEARTBEAT", "", 5s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ack);
}

}  // namespace

TEST(CommandPortAbuse, SurvivesHostileClients) {
  tGatewayProcess gateway;
  gateway.Start();
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Waiting for START command\n", 10s));
  {
    tInterprocessClient starter;
    ASSERT_TRUE(starter.Connect(gateway.Port(), 5s));
    starter.Send("START", "", 5s);
  }
  ASSERT_TRUE(gateway.WaitForOutput("N2K:  Starting service loop\n", 10s));

  // Ten clients at once, each with its own replies.
  {
    std::vector<std::unique_ptr<tRawConnection>> clients;
    for (int i = 0; i < 10; ++i) clients.push_back(std::make_unique<tRawConnection>(gateway.Port()));
    for (auto& client : clients) {
      ASSERT_TRUE(client->Connected());
      client->Write("MODEL!");
    }
    for (auto& client : clients) {
      EXPECT_EQ(client->ReadAcks(1), "!!!!!1model!!!!!21!!!!!1version!!!!!2100!!!!!T\n");
    }
  }

  // Oversized requests are taken in 4,096-byte pieces; each piece is answered.
  {
    tRawConnection client(gateway.Port());
    client.Write("HEARTBEAT!" + std::string(9000, 'x'));
    const std::string replies = client.ReadAcks(3);
    EXPECT_EQ(replies.substr(0, 7), "!!!!!T\n");
    EXPECT_GE(replies.size(), 14u);
  }

  // Binary noise, with and without the mark, and zero bytes.
  {
    std::mt19937 random(7);
    tRawConnection client(gateway.Port());
    for (int i = 0; i < 20; ++i) {
      std::string noise(1 + random() % 600, '\0');
      for (auto& byte : noise) byte = static_cast<char>(random());
      client.Write(noise);
      client.ReadAcks(1);
    }
    client.Write(std::string("\0!\xff\x01", 4));
    client.ReadAcks(1);
  }

  // Clients that vanish before or while the reply is written.
  for (int i = 0; i < 20; ++i) {
    tRawConnection client(gateway.Port());
    client.Write("PERSIST!0");
    client.Abort();
  }

  ExpectStillAnswering(gateway);
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
}
