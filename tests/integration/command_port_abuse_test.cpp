// Whatever arrives on the command port, the gateway keeps answering.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "command/interprocess_client.h"
#include "tests/support/gateway_process.h"
#include "tests/support/stream_client.h"

using namespace std::chrono_literals;

namespace {

int Acks(const std::string& bytes) {
  int n = 0;
  for (size_t at = 0; (at = bytes.find("!!!!!", at)) != std::string::npos; at += 5) {
    if (bytes.compare(at, 7, "!!!!!T\n") == 0 || bytes.compare(at, 7, "!!!!!F\n") == 0) ++n;
  }
  return n;
}

// What arrives until `count` acknowledgements are in, the peer closes, or 5 s pass.
std::string ReadAcks(tStreamClient& client, int count) {
  client.Received().clear();
  client.ReadUntil([count](const std::string& r) { return Acks(r) >= count; }, 5s);
  return client.Received();
}

void ExpectStillAnswering(tGatewayProcess& gateway) {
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
    std::vector<std::unique_ptr<tStreamClient>> clients;
    for (int i = 0; i < 10; ++i) clients.push_back(std::make_unique<tStreamClient>(gateway.Port()));
    for (auto& client : clients) {
      ASSERT_TRUE(client->Connected());
      client->Send("MODEL!");
    }
    for (auto& client : clients) {
      EXPECT_EQ(ReadAcks(*client, 1), "!!!!!1model!!!!!21!!!!!1version!!!!!2100!!!!!T\n");
    }
  }

  // Oversized requests are taken in 4,096-byte pieces; each piece is answered.
  {
    tStreamClient client(gateway.Port());
    client.Send("HEARTBEAT!" + std::string(9000, 'x'));
    const std::string replies = ReadAcks(client, 3);
    EXPECT_EQ(replies.substr(0, 7), "!!!!!T\n");
    EXPECT_GE(replies.size(), 14u);
  }

  // Binary noise, with and without the mark, and zero bytes.
  {
    std::mt19937 random(7);
    tStreamClient client(gateway.Port());
    for (int i = 0; i < 20; ++i) {
      std::string noise(1 + random() % 600, '\0');
      for (auto& byte : noise) byte = static_cast<char>(random());
      client.Send(noise);
      ReadAcks(client, 1);
    }
    client.Send(std::string("\0!\xff\x01", 4));
    ReadAcks(client, 1);
  }

  // Clients that vanish before or while the reply is written.
  for (int i = 0; i < 20; ++i) {
    tStreamClient client(gateway.Port());
    client.Send("PERSIST!0");
    client.Abort();
  }

  ExpectStillAnswering(gateway);
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
}

// More idle clients than the command port has places: the front end still
// gets in, on a new connection and on the one it keeps using.
TEST(CommandPortAbuse, IdleClientsCannotLockOutTheFrontEnd) {
  tGatewayProcess gateway;
  gateway.Start();
  tInterprocessClient front_end;
  ASSERT_TRUE(front_end.Connect(gateway.Port(), 5s));
  ASSERT_TRUE(front_end.Send("HEARTBEAT", "", 5s).has_value());

  std::vector<std::unique_ptr<tStreamClient>> idle;
  for (int i = 0; i < 48; ++i) {
    idle.push_back(std::make_unique<tStreamClient>(gateway.Port()));
    ASSERT_TRUE(idle.back()->Connected());
  }
  ExpectStillAnswering(gateway);
  const auto reply = front_end.Send("HEARTBEAT", "", 5s);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ack);
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Command port full - closed a connection idle for ", 5s));
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
}

TEST(CommandPortAbuse, IdleConnectionsTimeOut) {
  tGatewayProcess gateway;
  gateway.Start({"ZEL_INTERPROCESS_IDLE_S=1"});
  tStreamClient idle(gateway.Port());
  ASSERT_TRUE(idle.Connected());
  // A client that keeps talking, as the front end does, stays connected.
  tInterprocessClient talking;
  ASSERT_TRUE(talking.Connect(gateway.Port(), 5s));
  for (int i = 0; i < 6; ++i) {
    const auto reply = talking.Send("HEARTBEAT", "", 5s);
    ASSERT_TRUE(reply.has_value()) << "after " << i * 400 << " ms";
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_TRUE(idle.ClosedByPeer(5s));
  EXPECT_TRUE(gateway.WaitForOutput("N2K:  Command connection idle for 1 s - closed\n", 5s));
  gateway.Signal(SIGTERM);
  EXPECT_EQ(gateway.WaitForExit(10s), 0);
}
