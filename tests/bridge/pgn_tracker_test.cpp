/*
 * Exercises the received-stream tracker and the sent-message counter through their public calls,
 * using a fake owner that supplies fixed addresses, device numbers, filter answers and log paces.
 * Each fixture test builds messages with Msg and stores them through SavePGN while capturing the
 * console. It then checks the returned record index, the printed new-record line, the history
 * order, expiry under a manual clock, and how often the owner was asked. The fixture sets the
 * service-loop flag before each test and resets process state after it, because saving does
 * nothing while that flag is false. The sent tracker is tested without the fixture.
 */
#include "bridge/pgn_tracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "core/process_state.h"

namespace {

using namespace std::chrono_literals;

// Initialises the header with the PGN, source and destination (255 unless given), then sets
// DataLen and copies the payload into msg.Data, so the payload must fit that buffer.
tN2kMsg Msg(uint32_t pgn, uint8_t source, std::vector<uint8_t> data, uint8_t destination = 255) {
  tN2kMsg msg;
  msg.Init(2, pgn, source, destination);
  msg.DataLen = static_cast<int>(data.size());
  std::copy(data.begin(), data.end(), msg.Data);
  return msg;
}

// The owner's own address is 10, with unique number 4242; source 30 maps to device 777, source 32
// to 888, and every other source to 0. The filter answers allow only for device 777 with PGN
// 127250 and otherwise returns the settable filter field. Each callback counts its calls so tests
// can check what the tracker asked and how often.
class tFakeOwner : public tPGN_TrackerOwner {
 public:
  uint8_t OwnAddress() const override { return 10; }
  uint32_t OwnUniqueNumber() const override { return 4242; }
  uint32_t DeviceUniqueNumber(uint8_t source) const override {
    return source == 30 ? 777 : source == 32 ? 888 : 0;
  }
  tFilterSetting GetFilterSetting(uint32_t device, uint32_t pgn, uint64_t) override {
    ++filter_calls;
    return device == 777 && pgn == 127250 ? allow_filter : filter;
  }
  tVariableSetting AttachVariable(tPGNRecord&) override {
    ++attach_calls;
    return has_variable;
  }
  void UpdateVariables(tPGNRecord&) override { ++variable_updates; }
  void LogPGN(tTrackerLog log, const tN2kMsg&) override { ++logged[log]; }
  // The bus log repeats after 5 s and the other log after 3600 s, so within one test only the bus
  // log can fire again.
  int64_t LogResolution_s(tTrackerLog log) const override { return log == bus_log ? 5 : 3600; }

  tFilterSetting filter = unknown_filter;
  int filter_calls = 0, attach_calls = 0, variable_updates = 0;
  // Indexed by the log kind; the tests read only bus_log and cloud_log.
  int logged[2] = {0, 0};
};

class PGNTracker : public testing::Test {
 protected:
  // SavePGN records nothing while this flag is false; InertUntilTheServiceLoopRuns clears it to
  // show that.
  void SetUp() override { SERVICE_LOOP_RUNNING = true; }
  void TearDown() override { ResetProcessState(); }

  // Console output of the save, with the record index it gave.
  std::string Save(const tN2kMsg& msg, int* index = nullptr, uint8_t osource = NO_OSOURCE) {
    testing::internal::CaptureStdout();
    // With the default NO_OSOURCE, the new-record line prints Original Source 255.
    const int i = tracker->SavePGN(msg, osource);
    if (index) *index = i;
    return testing::internal::GetCapturedStdout();
  }
  // Discards the console text and returns only the index, which is -1 when the tracker has no free
  // record.
  int SaveQuiet(const tN2kMsg& msg, uint8_t osource = NO_OSOURCE) {
    int i;
    Save(msg, &i, osource);
    return i;
  }

  // Time moves only when a test calls Advance, so expiry and log pacing can be checked to the
  // millisecond.
  zel::tScopedManualClock clock;
  tFakeOwner owner;
  // Declared after owner, so the owner is built before the tracker that keeps its address and is
  // destroyed after it.
  std::unique_ptr<tPGN_Tracker> tracker = std::make_unique<tPGN_Tracker>(&owner);
};

// The payload is read as a little-endian integer and masked. 0xFF keeps byte 0, 0xFF00 keeps byte
// 1, and 0x3F00 keeps the low six bits of byte 1. PGNs outside the table, including 0, get mask 0.
TEST(PGNFingerprintMask, FollowsTheTable) {
  const struct {
    uint32_t pgn;
    uint64_t mask;
  } cases[] = {{127505, 0xFF},           {127513, 0xFF},        {127506, 0xFF00},      {128778, 0xFF00},
               {127507, 0xFFFF},         {127511, 0xFFFFFF},    {130316, 0xFFFF00},    {126985, 0xFFFFFF00},
               {65287, 0xFF00FFFF},      {130840, 0xFF00FFFF},  {130311, 0x3F00},      {130306, 0x30000000000},
               {127250, 0},              {129025, 0},           {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(PGN_fingerprint_mask(c.pgn), c.mask) << c.pgn;
}

// Two payloads share a record when their masked fingerprints are equal. For 130311, 0xC5 & 0x3F =
// 0x05 matches 0x05, but 0x05 and 0x06 differ.
TEST_F(PGNTracker, FingerprintDecidesWhetherTwoPayloadsShareARecord) {
  const struct {
    uint32_t pgn;
    std::vector<uint8_t> a, b;
    bool same;
  } cases[] = {
      {127505, {0x00, 1, 2}, {0x01, 1, 2}, false},                   // fluid instance
      {127505, {0x10, 1, 2}, {0x10, 9, 9}, true},                    // level changes only
      {127250, {1, 0x10, 0x20}, {1, 0x99, 0x77}, true},              // heading has no fingerprint
      {127507, {1, 2, 3}, {1, 3, 3}, false},                         // byte 1 counts
      {130311, {0, 0xC5, 0}, {0, 0x05, 0}, true},                    // only the low 6 bits of byte 1
      {130311, {0, 0x05, 0}, {0, 0x06, 0}, false},
      {130306, {0, 0, 0, 0, 0, 0xFD}, {0, 0, 0, 0, 0, 0x01}, true},  // low 2 bits of byte 5
      {130306, {0, 0, 0, 0, 0, 0x01}, {0, 0, 0, 0, 0, 0x02}, false},
      {65287, {1, 2, 3, 4}, {1, 2, 9, 4}, true},                     // byte 2 is outside the mask
      {65287, {1, 2, 3, 4}, {1, 2, 3, 5}, false},
  };
  for (const auto& c : cases) {
    // Clearing before each case restarts indices at 0, so the record count is 1 for a shared
    // record and 2 otherwise.
    tracker->Clear_PGNList();
    const int a = SaveQuiet(Msg(c.pgn, 20, c.a));
    const int b = SaveQuiet(Msg(c.pgn, 20, c.b));
    EXPECT_EQ(a == b, c.same) << c.pgn;
    EXPECT_EQ(tracker->PGNCount(), c.same ? 1 : 2) << c.pgn;
  }
}

// Source, destination, original source and PGN each open a new record, numbered in order of first
// appearance; repeating an earlier key finds its old index.
TEST_F(PGNTracker, EachKeySeparatesStreams) {
  const tN2kMsg base = Msg(127250, 20, {1, 2, 3});
  EXPECT_EQ(SaveQuiet(base), 0);
  EXPECT_EQ(SaveQuiet(Msg(127250, 21, {1, 2, 3})), 1);
  EXPECT_EQ(SaveQuiet(Msg(127250, 20, {1, 2, 3}, 40)), 2);
  EXPECT_EQ(SaveQuiet(base, 7), 3);
  EXPECT_EQ(SaveQuiet(Msg(127251, 20, {1, 2, 3})), 4);
  EXPECT_EQ(SaveQuiet(base), 0);
  EXPECT_EQ(SaveQuiet(base, 7), 3);
}

// Version Count counts the records already held with the same PGN, source and original source. The
// second line is 0 because its original source is 7, and the third is 1 because of record 0. FP
// and mask print as 12 hex digits.
TEST_F(PGNTracker, NewRecordLineCountsVersionsAndShowsTheFingerprint) {
  EXPECT_EQ(Save(Msg(127505, 20, {0x00, 5})),
            "N2K:  4242 ** NEW PGN ** 0 : 127505 Source: 20 Original Source: 255 FP: 000000000000 mask "
            "0000000000FF Version Count 0\n");
  EXPECT_EQ(Save(Msg(127505, 20, {0x01, 5}), nullptr, 7),
            "N2K:  4242 ** NEW PGN ** 1 : 127505 Source: 20 Original Source: 7 FP: 000000000001 mask "
            "0000000000FF Version Count 0\n");
  EXPECT_EQ(Save(Msg(127505, 20, {0x02, 5})),
            "N2K:  4242 ** NEW PGN ** 2 : 127505 Source: 20 Original Source: 255 FP: 000000000002 mask "
            "0000000000FF Version Count 1\n");
  // Byte 1 lies outside mask 0xFF, so this payload updates record 2 and prints nothing.
  EXPECT_EQ(Save(Msg(127505, 20, {0x02, 9})), "");
}

// 127507 uses mask 0xFFFF, so {1, 16} gives fingerprint 0x1001. PrintFingerprint lists the covered
// bytes in decimal, and mask 0 gives an empty text. The record also keeps the latest payload.
TEST_F(PGNTracker, RecordKeepsTextsAndPrintsItsFingerprintBytes) {
  const int i = SaveQuiet(Msg(127507, 20, {1, 16, 99, 4}));
  const tPGNRecord& r = tracker->Record(i);
  EXPECT_EQ(r.hexfingerprint, "000000001001");
  EXPECT_EQ(r.hexfingerprint_mask, "00000000FFFF");
  EXPECT_EQ(r.PrintFingerprint(), "1,16");
  EXPECT_EQ(tracker->Record(SaveQuiet(Msg(65287, 20, {1, 2, 3, 4}))).PrintFingerprint(), "1,2,4");
  EXPECT_EQ(tracker->Record(SaveQuiet(Msg(127250, 20, {1, 2}))).PrintFingerprint(), "");
  EXPECT_EQ(r.DataLen, 4);
  EXPECT_EQ(r.Data[2], 99);
}

// Each save moves its record to the front. Saving source 21 turns {3,2,1,0} into {1,3,2,0}, then
// source 23 gives {3,1,2,0}, and a second save of source 23 changes nothing.
TEST_F(PGNTracker, HistoryListsMostRecentlySeenFirst) {
  for (uint8_t s : {20, 21, 22, 23}) SaveQuiet(Msg(127250, s, {1}));
  EXPECT_EQ(tracker->History(), (std::vector<int>{3, 2, 1, 0}));
  SaveQuiet(Msg(127250, 21, {1}));
  SaveQuiet(Msg(127250, 23, {1}));
  SaveQuiet(Msg(127250, 23, {1}));
  EXPECT_EQ(tracker->History(), (std::vector<int>{3, 1, 2, 0}));
  SaveQuiet(Msg(127250, 20, {1}));
  EXPECT_EQ(tracker->History(), (std::vector<int>{0, 3, 1, 2}));
}

// Clean_PGNList frees records unseen for more than 600 s. A freed record reads PGN 0, still counts
// in PGNCount and keeps its history slot.
TEST_F(PGNTracker, SilentStreamIsFreedAfterTenMinutesAndComesBackAsNew) {
  const tN2kMsg quiet = Msg(127505, 20, {0x00});
  const tN2kMsg busy = Msg(127505, 20, {0x01});
  SaveQuiet(quiet);
  SaveQuiet(busy);
  clock.Advance(300s);
  SaveQuiet(busy);
  clock.Advance(300s);
  tracker->Clean_PGNList();  // exactly 600 s: still alive
  EXPECT_EQ(tracker->Record(0).PGN, 127505u);
  clock.Advance(1ms);
  tracker->Clean_PGNList();
  EXPECT_EQ(tracker->Record(0).PGN, 0u);
  EXPECT_EQ(tracker->Record(1).PGN, 127505u);
  EXPECT_EQ(tracker->PGNCount(), 2);
  EXPECT_EQ(tracker->History(), (std::vector<int>{1, 0}));  // the freed record keeps its place

  // The returning stream reuses the freed record 0 and counts busy's record as an earlier version,
  // so its Version Count is 1.
  EXPECT_EQ(Save(quiet),
            "N2K:  4242 ** NEW PGN ** 0 : 127505 Source: 20 Original Source: 255 FP: 000000000000 mask "
            "0000000000FF Version Count 1\n");
  EXPECT_EQ(tracker->PGNCount(), 2);
  EXPECT_EQ(tracker->History(), (std::vector<int>{0, 1}));
  EXPECT_EQ(Save(busy), "");
}

// Sources 21, 23 and 24 are not refreshed, so cleaning frees records 1, 3 and 4. New streams take
// them in the order 4, 3, 1, and then the next unused index, 6.
TEST_F(PGNTracker, NewStreamTakesTheLastFreedRecord) {
  for (uint8_t s = 20; s < 26; ++s) SaveQuiet(Msg(127250, s, {1}));
  clock.Advance(601s);
  for (uint8_t s : {20, 22, 25}) SaveQuiet(Msg(127250, s, {1}));
  tracker->Clean_PGNList();  // frees 1, 3, 4
  EXPECT_EQ(SaveQuiet(Msg(127250, 40, {1})), 4);
  EXPECT_EQ(SaveQuiet(Msg(127250, 41, {1})), 3);
  EXPECT_EQ(SaveQuiet(Msg(127250, 42, {1})), 1);
  EXPECT_EQ(SaveQuiet(Msg(127250, 43, {1})), 6);
  // Both reused and new records stay findable: no repeat prints a new-record line.
  for (uint8_t s : {20, 22, 25, 40, 41, 42, 43}) EXPECT_EQ(Save(Msg(127250, s, {1})), "") << int{s};
}

TEST_F(PGNTracker, FullTrackerRecordsNothingNewButKeepsUpdating) {
  // Source i/256 together with first byte i%256 makes every key distinct under mask 0xFF, so
  // indices run 0 to maxPGNs-1.
  for (int i = 0; i < maxPGNs; ++i) {
    ASSERT_EQ(SaveQuiet(Msg(127505, static_cast<uint8_t>(i / 256), {static_cast<uint8_t>(i % 256)})), i);
  }
  int index = 0;
  EXPECT_EQ(Save(Msg(127505, 200, {0}), &index),
            "N2K:  PGN count exceeds storage - CHECK FINGERPRINT FOR 127505\n");
  EXPECT_EQ(index, -1);
  EXPECT_EQ(tracker->PGNCount(), maxPGNs);
  EXPECT_EQ(tracker->History().front(), maxPGNs - 1);
  // A known stream still updates when the tracker is full and moves to the front of the history:
  // source 3 with byte 7 is index 775.
  EXPECT_EQ(SaveQuiet(Msg(127505, 3, {7})), 3 * 256 + 7);
  EXPECT_EQ(tracker->History().front(), 3 * 256 + 7);
  // Without room for a record the filter is asked for this message alone.
  owner.filter = block_filter;
  const int calls = owner.filter_calls;
  // With index -1, GetBridging asks the owner each time; source 30 is device 777, which the fake
  // allows for PGN 127250.
  EXPECT_EQ(tracker->GetBridging(Msg(127250, 30, {0}), -1), allow_filter);
  EXPECT_EQ(tracker->GetBridging(Msg(127505, 200, {0}), -1), block_filter);
  EXPECT_EQ(owner.filter_calls, calls + 2);

  // Room again only after cleaning; every surviving record is still found.
  clock.Advance(601s);
  // Refreshing every third record lets cleaning free the rest. The new stream then gets index
  // maxPGNs - 1 and the refreshed records keep their indices.
  for (int i = 0; i < maxPGNs; i += 3) SaveQuiet(Msg(127505, static_cast<uint8_t>(i / 256), {static_cast<uint8_t>(i % 256)}));
  tracker->Clean_PGNList();
  EXPECT_EQ(SaveQuiet(Msg(127505, 200, {0})), maxPGNs - 1);
  for (int i = 0; i < maxPGNs; i += 3) {
    EXPECT_EQ(SaveQuiet(Msg(127505, static_cast<uint8_t>(i / 256), {static_cast<uint8_t>(i % 256)})), i);
  }
}

// After Clear_PGNList the count and history are empty and the next stream takes index 0.
TEST_F(PGNTracker, ClearForgetsEverything) {
  SaveQuiet(Msg(127250, 20, {1}));
  SaveQuiet(Msg(127250, 21, {1}));
  tracker->Clear_PGNList();
  EXPECT_EQ(tracker->PGNCount(), 0);
  EXPECT_TRUE(tracker->History().empty());
  EXPECT_NE(Save(Msg(127250, 21, {1})).find("** NEW PGN ** 0 : 127250 Source: 21"), std::string::npos);
}

// Source 10 is the owner's address, so its record carries the owner's unique number 4242. Each new
// record asks the filter once and logs once to each log. The device-777 rule overrides the block
// default.
TEST_F(PGNTracker, AsksTheOwnerOnceAndCachesTheAnswers) {
  owner.filter = block_filter;
  const int own = SaveQuiet(Msg(127250, 10, {1}));
  EXPECT_EQ(tracker->Record(own).Source_device, 4242u);
  const int dev = SaveQuiet(Msg(127250, 30, {1}));
  EXPECT_EQ(tracker->Record(dev).Source_device, 777u);
  EXPECT_EQ(tracker->Record(dev).FilterSetting, allow_filter);
  const int unknown = SaveQuiet(Msg(127251, 31, {1}));
  EXPECT_EQ(tracker->Record(unknown).Source_device, 0u);
  EXPECT_EQ(owner.logged[bus_log], 3);
  EXPECT_EQ(owner.logged[cloud_log], 3);
  EXPECT_EQ(owner.filter_calls, 3);

  // Repeats use the cached filter answer. Attaching happens only for a known device.
  SaveQuiet(Msg(127250, 30, {1}));
  SaveQuiet(Msg(127250, 30, {1}));
  SaveQuiet(Msg(127251, 31, {1}));
  EXPECT_EQ(owner.filter_calls, 3);
  EXPECT_EQ(owner.attach_calls, 1);  // not for the unknown device
  EXPECT_EQ(owner.variable_updates, 2);  // attached at the first update, then fed every time
  EXPECT_EQ(owner.logged[bus_log], 3);  // the 5 s log pace has not passed
  // After 6 s, the 5 s bus pace has passed and the bus log fires again, while the hourly log stays
  // at 3.
  clock.Advance(6s);
  SaveQuiet(Msg(127250, 30, {1}));
  EXPECT_EQ(owner.logged[bus_log], 4);
  EXPECT_EQ(owner.logged[cloud_log], 3);

  // Clearing alerts and variables makes the next save of device 777 attach again.
  tracker->Clear_PGNAlerts_and_variables();
  SaveQuiet(Msg(127250, 30, {1}));
  EXPECT_EQ(owner.attach_calls, 2);
}

// Two compasses on one bus: device 777 may cross with its heading, device
// 888, the gateway's own address and an unidentified sender may not. Whoever speaks first, each message is judged by its own stream.
TEST_F(PGNTracker, EachStreamIsBridgedByItsOwnRecord) {
  // With a default of block, only device 777's rule allows.
  owner.filter = block_filter;
  const tN2kMsg allowed = Msg(127250, 30, {1});
  const tN2kMsg blocked = Msg(127250, 32, {1});
  const tN2kMsg unidentified = Msg(127250, 31, {1});
  const tN2kMsg bridged_in = Msg(127250, 10, {1});
  // The four orders show that the answer does not depend on which stream was saved first.
  const std::vector<const tN2kMsg*> orders[] = {{&blocked, &allowed, &unidentified, &bridged_in},
                                                {&allowed, &blocked, &unidentified, &bridged_in},
                                                {&unidentified, &bridged_in, &allowed, &blocked},
                                                {&bridged_in, &unidentified, &blocked, &allowed}};
  for (const auto& order : orders) {
    tracker->Clear_PGNList();
    for (const tN2kMsg* msg : order) {
      // The message from the owner's own address carries original source 5, so it gets a record
      // apart from the others.
      const int index = SaveQuiet(*msg, msg == &bridged_in ? 5 : NO_OSOURCE);
      EXPECT_EQ(tracker->GetBridging(*msg, index), msg == &allowed ? allow_filter : block_filter)
          << "source " << int{msg->Source};
    }
    // Later messages of each stream keep their own decision.
    EXPECT_EQ(tracker->GetBridging(allowed, SaveQuiet(allowed)), allow_filter);
    EXPECT_EQ(tracker->GetBridging(blocked, SaveQuiet(blocked)), block_filter);
  }
}

TEST_F(PGNTracker, InertUntilTheServiceLoopRuns) {
  SERVICE_LOOP_RUNNING = false;
  // With the flag false, nothing is printed and nothing is stored.
  EXPECT_EQ(Save(Msg(127250, 20, {1})), "");
  EXPECT_EQ(tracker->PGNCount(), 0);
}

TEST_F(PGNTracker, IntervalsAreMarkedOnEveryUpdate) {
  const tN2kMsg msg = Msg(127250, 20, {1});
  SaveQuiet(msg);
  for (int i = 0; i < 3; ++i) {
    clock.Advance(100ms);
    SaveQuiet(msg);
  }
  // Three gaps of 100 ms average to 100. LastSeen_ms measures the time since the last save, so 250
  // ms pass without any update.
  EXPECT_EQ(tracker->Record(0).TimeTracker.AverageInterval_ms(), 100);
  clock.Advance(250ms);
  EXPECT_EQ(tracker->Record(0).TimeTracker.LastSeen_ms(), 250);
}

// Each PGN and destination pair keeps its own counter. A new counter answers 0 twice, then 1, 2
// and so on. After 65534 it starts over the same way, 0, 0, 1. PGNCount is 2 for the two pairs.
TEST(SentPGNTracker, NumbersRunPerPGNAndDestinationAndWrap) {
  auto sent = std::make_unique<tSent_PGN_Tracker>();
  const tN2kMsg a = Msg(129025, 0, {1});
  const tN2kMsg b = Msg(129025, 0, {1}, 7);
  EXPECT_EQ(sent->SavePGN(a), 0);
  EXPECT_EQ(sent->SavePGN(a), 0);
  EXPECT_EQ(sent->SavePGN(b), 0);
  EXPECT_EQ(sent->SavePGN(a), 1);
  EXPECT_EQ(sent->SavePGN(a), 2);
  for (int n = 3; n <= 65534; ++n) ASSERT_EQ(sent->SavePGN(a), n);
  EXPECT_EQ(sent->SavePGN(a), 0);
  EXPECT_EQ(sent->SavePGN(a), 0);
  EXPECT_EQ(sent->SavePGN(a), 1);
  EXPECT_EQ(sent->SavePGN(b), 0);
  EXPECT_EQ(sent->SavePGN(b), 1);
  EXPECT_EQ(sent->PGNCount(), 2);
}

TEST(SentPGNTracker, FullTableGivesZeroAndALine) {
  auto sent = std::make_unique<tSent_PGN_Tracker>();
  // maxPGNs distinct PGNs fill the table.
  for (int i = 0; i < maxPGNs; ++i) sent->SavePGN(Msg(static_cast<uint32_t>(60000 + i), 0, {1}));
  testing::internal::CaptureStdout();
  // Each save of an unstored PGN returns 0 and prints one line.
  EXPECT_EQ(sent->SavePGN(Msg(200000, 0, {1})), 0);
  EXPECT_EQ(sent->SavePGN(Msg(200000, 0, {1})), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "N2K:  Sent PGN count exceeds storage\nN2K:  Sent PGN count exceeds storage\n");
  // 60005 already holds one save from the fill, so it continues 0 then 1 while the table is full.
  EXPECT_EQ(sent->SavePGN(Msg(60005, 0, {1})), 0);
  EXPECT_EQ(sent->SavePGN(Msg(60005, 0, {1})), 1);
}

}  // namespace
