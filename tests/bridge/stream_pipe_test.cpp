/*
 * Tests the per-client queues of the stream server pipe. write queues whole records, and
 * PopForSend hands them out oldest first without splitting one to fit its byte cap. PushReceived
 * and read carry client bytes in order through a bounded input queue. Reserve opens the pipe for a
 * client and Release closes it, and a released pipe takes nothing in or out. When a client stops
 * reading, each new record pushes out the oldest one, with one overflow notice per episode and a
 * drop count that survives Release. A threaded test checks that one producer and one consumer
 * together lose and reorder nothing.
 */
#include "bridge/stream_pipe.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string Record(char fill, size_t n) { return std::string(n, fill); }

void Write(tServe_N2kStream& pipe, const std::string& record) {
  pipe.write(reinterpret_cast<const uint8_t*>(record.data()), record.size());
}

// Returns the bytes of every whole record that fits within cap, which defaults to 1 MiB.
std::string PopAll(tServe_N2kStream& pipe, size_t cap = 1 << 20) {
  std::vector<uint8_t> out(cap);
  const size_t n = pipe.PopForSend(out.data(), out.size());
  return std::string(out.begin(), out.begin() + static_cast<long>(n));
}

}  // namespace

TEST(StreamPipe, SendsWholeRecordsOldestFirst) {
  tServe_N2kStream pipe;
  pipe.Reserve();
  Write(pipe, "first\r\n");
  Write(pipe, "second\r\n");
  // A batch never splits a record: 10 bytes only fit the first.
  EXPECT_EQ(PopAll(pipe, 10), "first\r\n");
  EXPECT_EQ(PopAll(pipe), "second\r\n");
  EXPECT_EQ(PopAll(pipe), "");
}

TEST(StreamPipe, ClientThatStopsReadingLosesOldestRecordsWithOneNotice) {
  tServe_N2kStream pipe;
  pipe.Reserve();
  const size_t record = 1000;
  // Counts how many 1000-byte records fit under the write limit, allowing two bytes of queue space
  // per record beyond its data.
  const size_t fits = tServe_N2kStream::Write_Q_Limit / (record + 2);
  for (size_t i = 0; i < fits; ++i) Write(pipe, Record('a', record));
  EXPECT_FALSE(pipe.TakeOverflowNotice());
  // Ten more records, each pushing out one 'a' record.
  for (char c = 'b'; c <= 'k'; ++c) Write(pipe, Record(c, record));
  EXPECT_TRUE(pipe.TakeOverflowNotice());
  EXPECT_FALSE(pipe.TakeOverflowNotice());  // one line per episode
  EXPECT_EQ(pipe.DroppedRecords(), 10u);

  // Each new record pushed out exactly one old one; the stream stays aligned.
  const std::string sent = PopAll(pipe, 2 * tServe_N2kStream::Write_Q_Limit);
  // Only record data is sent, fits times 1000 bytes, so the oldest ten 'a' records are gone and
  // the ten newest follow the rest.
  ASSERT_EQ(sent.size(), fits * record);
  EXPECT_EQ(sent.find_first_not_of('a'), (fits - 10) * record);
  std::string newest;
  for (char c = 'b'; c <= 'k'; ++c) newest += Record(c, record);
  EXPECT_EQ(sent.substr(sent.size() - newest.size()), newest);

  // Caught up: a new episode gets a new notice.
  for (size_t i = 0; i < fits + 5; ++i) Write(pipe, Record('z', record));
  EXPECT_TRUE(pipe.TakeOverflowNotice());
  // Counted since start, whichever client the pipe served.
  pipe.Release();
  pipe.Reserve();
  EXPECT_EQ(pipe.DroppedRecords(), 15u);
}

TEST(StreamPipe, InputIsBoundedAndReadInOrder) {
  tServe_N2kStream pipe;
  pipe.Reserve();
  std::vector<uint8_t> bytes(tServe_N2kStream::Read_Q_Limit + 100);
  // A repeating i*7 pattern, so any reordering or loss shows at its index.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(pipe.ReadRoom(), tServe_N2kStream::Read_Q_Limit);
  pipe.PushReceived(bytes.data(), pipe.ReadRoom());
  EXPECT_EQ(pipe.ReadRoom(), 0u);
  for (size_t i = 0; i < tServe_N2kStream::Read_Q_Limit; ++i) ASSERT_EQ(pipe.read(), bytes[i]) << i;
  // An empty queue reads -1, and its room returns to the full limit.
  EXPECT_EQ(pipe.read(), -1);
  EXPECT_EQ(pipe.ReadRoom(), tServe_N2kStream::Read_Q_Limit);
}

TEST(StreamPipe, ReleasedPipeTakesNothing) {
  tServe_N2kStream pipe;
  const uint8_t byte = 1;
  // Released from the start, so write accepts 0 bytes and the received byte is not queued.
  EXPECT_EQ(pipe.write(&byte, 1), 0u);
  pipe.PushReceived(&byte, 1);
  EXPECT_EQ(pipe.read(), -1);
  EXPECT_EQ(PopAll(pipe), "");
}

TEST(StreamPipe, ConcurrentProducerAndConsumerKeepEveryByteInOrder) {
  tServe_N2kStream pipe;
  pipe.Reserve();
  constexpr int Records = 20000;
  std::thread loop([&] {
    for (int i = 0; i < Records; ++i) {
      const std::string r = std::to_string(i) + "\n";
      // All of it fits in the queue, so nothing may be dropped whatever the timing.
      pipe.write(reinterpret_cast<const uint8_t*>(r.data()), r.size());
      if (i % 1000 == 0) std::this_thread::yield();
    }
  });
  std::string received;
  // The 200000-byte bound stops the loop even if the last record never arrives. The remainder is
  // drained after the join.
  while (received.size() < 200000) {
    received += PopAll(pipe, 4096);
    if (received.find(std::to_string(Records - 1) + "\n") != std::string::npos) break;
  }
  loop.join();
  received += PopAll(pipe);
  std::string expected;
  for (int i = 0; i < Records; ++i) expected += std::to_string(i) + "\n";
  EXPECT_FALSE(pipe.TakeOverflowNotice());
  EXPECT_EQ(received, expected);
}
