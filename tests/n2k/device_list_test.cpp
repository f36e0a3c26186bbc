/*
 * Drives a tN2kDeviceList directly through HandleMsg with hand-built messages, then inspects the
 * per-source records it keeps and the ISO requests (PGN 59904) the test node sends back on the
 * fake port. The fixture starts the node on a manual clock and detaches the list from the node, so
 * only the tests' own calls feed it. Advance moves time so that the list's timed request passes
 * fall due. Requests drains the sent frames after each step, so each check sees only what the last
 * message caused. Builders make claims, product, configuration and PGN list messages from chosen
 * sources.
 */
#include "n2k/device_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "n2k/pgn_system.h"
#include "node_fake_bus.h"

using namespace node_test;

namespace {

// Source address the test node is started at; passed to tTestNode in the fixture.
constexpr uint8_t own = 0x20;

// One decoded ISO request: where it went and which PGN it asks for; the defaulted == lets
// EXPECT_EQ compare whole vectors of them.
struct tRequest {
  uint8_t destination;
  uint32_t pgn;
  bool operator==(const tRequest&) const = default;
};

// Lets gtest print a failing tRequest as {destination, pgn} instead of raw bytes.
void PrintTo(const tRequest& r, std::ostream* os) { *os << "{" << int(r.destination) << ", " << r.pgn << "}"; }

// Builds a 64-bit NAME with fixed upper fields (bit 63, industry group 4 at bit 60, class 25 at
// bit 49, function 130 at bit 40), the manufacturer masked to 11 bits at bit 21 and the unique
// number masked to 21 bits. Name(1, 100) differs from Name(2, 100) only in the low bits, so the
// two NAMEs share a manufacturer.
uint64_t Name(uint32_t unique, uint16_t manufacturer) {
  return (uint64_t{1} << 63) | (uint64_t{4} << 60) | (uint64_t{25} << 49) | (uint64_t{130} << 40) |
         (uint64_t{manufacturer & 0x7FFu} << 21) | (unique & 0x1FFFFFu);
}

// Raw message at priority 6 with exactly the given payload, used for short or malformed payloads
// the library setters would not produce.
tN2kMsg Msg(uint32_t pgn, uint8_t source, const std::vector<uint8_t>& bytes) {
  tN2kMsg msg;
  msg.Init(6, pgn, source);
  for (uint8_t b : bytes) msg.AddByte(b);
  return msg;
}

// Address claim: PGN 60928 carrying the 8-byte NAME, so the list learns the NAME without having to
// ask for it.
tN2kMsg Claim(uint8_t source, uint64_t name) {
  tN2kMsg msg;
  msg.Init(6, 60928, source);
  msg.AddUInt64(name);
  return msg;
}

// Defaults describe one device; tests override single fields with designated initializers, so each
// case states only what differs.
struct tProduct {
  const char* model = "Depth";
  uint16_t version = 2100;
  uint16_t code = 1234;
  const char* sw = "sw 1.0";
  const char* model_version = "rev A";
  const char* serial = "SN42";
  uint8_t certification = 1;
  uint8_t load = 2;
};

// The library setter takes no source, so it is set afterwards; the list files the message under
// msg.Source.
tN2kMsg Product(uint8_t source, const tProduct& p = {}) {
  tN2kMsg msg;
  SetN2kPGN126996(msg, p.version, p.code, p.model, p.sw, p.model_version, p.serial, p.certification, p.load);
  msg.Source = source;
  return msg;
}

// Same pattern as Product, for configuration information (126998).
tN2kMsg Config(uint8_t source, const char* desc1, const char* desc2, const char* manufacturer) {
  tN2kMsg msg;
  SetN2kPGN126998(msg, desc1, desc2, manufacturer);
  msg.Source = source;
  return msg;
}

// PGN list message: first byte is the kind (the tests use 0 for the transmit list and 1 for the
// receive list), then each PGN as three little-endian bytes.
tN2kMsg PGNList(uint8_t source, uint8_t kind, const std::vector<uint32_t>& pgns) {
  tN2kMsg msg;
  msg.Init(6, 126464, source);
  msg.AddByte(kind);
  for (uint32_t pgn : pgns) msg.Add3ByteInt(static_cast<int32_t>(pgn));
  return msg;
}

// Ordinary traffic from a source: it makes the list notice the source and, with the clock
// advanced, run a request pass.
tN2kMsg Wind(uint8_t source) { return Msg(130306, source, {0, 1, 2, 3, 4, 5, 6, 7}); }

// Copies a zero-terminated PGN array into a vector; a null pointer gives an empty vector, so "no
// list" and "empty list" compare equal.
std::vector<uint32_t> List(const uint32_t* pgns) {
  std::vector<uint32_t> out;
  for (; pgns != nullptr && *pgns != 0; ++pgns) out.push_back(*pgns);
  return out;
}

struct DeviceList : ::testing::Test {
  void SetUp() override {
    // Start runs on the manual clock, so millis() moves only when Advance is called.
    t.Start(clock);
    // As at start-up: the dispatch feeds the list, the node does not.
    t.node.ZEL_DetachMsgHandler(&list);
    // Discards the node's own start-up frames so Requests reports only what the list triggered.
    t.port->ClearSent();
  }

  // ISO requests the node has sent since the last call.
  std::vector<tRequest> Requests() {
    std::vector<tRequest> out;
    for (const tFrame& f : t.port->Sent()) {
      // Only ISO requests count; claims and other frames the node sends are skipped.
      if (f.Pgn() != 59904) continue;
      // The requested PGN is the first three payload bytes, little-endian: 60928 (0xEE00) arrives
      // as 00 EE 00.
      out.push_back({f.Fields().destination, uint32_t(f.data[0] | f.data[1] << 8 | f.data[2] << 16)});
    }
    // Clearing here means each call reports only requests sent since the previous call.
    t.port->ClearSent();
    return out;
  }

  void Advance(uint64_t ms) { clock.Advance(std::chrono::milliseconds(ms)); }
  // nullptr when the list holds no record for that source.
  const tN2kDeviceList::tInternalDevice* At(uint8_t source) { return list.LocalFindDeviceBySource(source); }

  zel::tScopedManualClock clock;
  tTestNode t{own};
  tN2kDeviceList list{&t.node};
};

TEST_F(DeviceList, MessageFromNewSourceCreatesEmptyRecordAndAsksForName) {
  // Cleared first, so the check below proves this message set the flag.
  list.HasPendingRequests = false;
  list.HandleMsg(Wind(0x30));

  const auto* d = At(0x30);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Source, 0x30);
  EXPECT_EQ(d->DevI, 0u);
  EXPECT_FALSE(d->ProdILoaded);
  EXPECT_FALSE(d->ConfILoaded);
  EXPECT_EQ(d->GetTransmitPGNs(), nullptr);
  EXPECT_EQ(d->CreateTime, millis());
  EXPECT_EQ(d->LastMessageTime, millis());
  // One past the highest source seen so far: 0x30 gives 0x31.
  EXPECT_EQ(list.GetMaxDevices(), 0x31);
  EXPECT_TRUE(list.HasPendingRequests);
  EXPECT_TRUE(list.ReadResetListUpdated());
  // A record with no NAME (DevI 0) makes the list ask that source for its address claim.
  EXPECT_EQ(Requests(), (std::vector<tRequest>{{0x30, 60928}}));
}

TEST_F(DeviceList, NothingIsAddedWhenTheRequestCannotBeSent) {
  // In listen-only mode the node cannot send requests, so sources that would need one are not
  // recorded.
  t.node.SetMode(N2km_ListenOnly, own);
  list.HandleMsg(Wind(0x30));
  list.HandleMsg(Product(0x31));
  EXPECT_EQ(At(0x30), nullptr);
  EXPECT_EQ(At(0x31), nullptr);
  // A claim brings its NAME, so it needs no request.
  list.HandleMsg(Claim(0x32, Name(7, 99)));
  ASSERT_NE(At(0x32), nullptr);
  EXPECT_EQ(At(0x32)->DevI, Name(7, 99));
}

TEST_F(DeviceList, SourcesAbove253AreIgnored) {
  // 254 and 255 are the null and global addresses in J1939, so neither may own a record.
  for (uint8_t source : {uint8_t{254}, uint8_t{255}}) {
    list.HandleMsg(Wind(source));
    list.HandleMsg(Claim(source, Name(1, 2)));
    EXPECT_EQ(list.LocalFindDeviceBySource(source), nullptr);
  }
  EXPECT_TRUE(Requests().empty());
  // Ignored sources do not raise the high-water mark either.
  EXPECT_EQ(list.GetMaxDevices(), 0);
}

TEST_F(DeviceList, AddressClaims) {
  const uint64_t a = Name(1, 100);
  const uint64_t b = Name(2, 100);
  struct tCase {
    const char* name;
    std::vector<tN2kMsg> feed;
    uint8_t source;        // where the record is looked at afterwards
    uint64_t expect_name;  // its NAME
    bool keeps_product;    // with the product information it learnt at 0x30
    std::vector<uint8_t> empty;
  };
  const tCase cases[] = {
      {"claim names a nameless record, keeping what it learnt",
       {Wind(0x30), Product(0x30), Claim(0x30, a)}, 0x30, a, true, {}},
      {"same claim again changes nothing", {Claim(0x30, a), Product(0x30), Claim(0x30, a)}, 0x30, a, true, {}},
      {"device changing address takes its record along",
       {Claim(0x30, a), Product(0x30), Claim(0x31, a)}, 0x31, a, true, {0x30}},
      {"known record replaces a nameless one at the new address",
       {Claim(0x30, a), Product(0x30), Wind(0x31), Claim(0x31, a)}, 0x31, a, true, {0x30}},
      {"another NAME at a known address starts afresh",
       {Claim(0x30, a), Product(0x30), Claim(0x30, b)}, 0x30, b, false, {}},
      {"a zero NAME is nobody's", {Wind(0x30), Product(0x30), Claim(0x31, b), Claim(0x31, 0)}, 0x30, 0,
       true, {}},
      {"a short claim is ignored", {Claim(0x30, a), Product(0x30), Msg(60928, 0x30, {1, 2, 3, 4, 5, 6, 7})},
       0x30, a, true, {}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty list so records from earlier cases cannot interfere.
    list.ClearDeviceList();
    for (const tN2kMsg& msg : c.feed) list.HandleMsg(msg);
    const auto* d = At(c.source);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Source, c.source);
    EXPECT_EQ(d->DevI, c.expect_name);
    EXPECT_EQ(d->ProdILoaded, c.keeps_product);
    EXPECT_EQ(std::string(d->GetModelID()), c.keeps_product ? "Depth" : "");
    // A source listed in empty must have lost its record, either moved away or replaced.
    for (uint8_t s : c.empty) EXPECT_EQ(At(s), nullptr) << int(s);
  }
}

TEST_F(DeviceList, TwoDevicesSwappingAddresses) {
  const uint64_t a = Name(1, 100);
  const uint64_t b = Name(2, 100);
  for (const tN2kMsg& msg : {Claim(0x30, a), Product(0x30, {.model = "Wind"}), Claim(0x31, b), Product(0x31)})
    list.HandleMsg(msg);
  // Kept to prove the record itself moves with the device rather than being rebuilt.
  const auto* moved_first = At(0x31);

  list.HandleMsg(Claim(0x30, b));  // b moves first, into a's address
  list.HandleMsg(Claim(0x31, a));

  ASSERT_NE(At(0x30), nullptr);
  ASSERT_NE(At(0x31), nullptr);
  EXPECT_EQ(At(0x30)->DevI, b);
  EXPECT_EQ(At(0x31)->DevI, a);
  // b's record moved with what it knew; a's was dropped when b took its address.
  EXPECT_EQ(At(0x30), moved_first);
  EXPECT_STREQ(At(0x30)->GetModelID(), "Depth");
  // a arrives at 0x31 after b has already taken its record's place at 0x30, so a starts with a
  // fresh record without product information.
  EXPECT_FALSE(At(0x31)->ProdILoaded);
  int records = 0;
  // Exactly two records remain: nothing is left behind at an old address.
  list.ForEachDevice([&](const tN2kDeviceList::tInternalDevice&) { ++records; });
  EXPECT_EQ(records, 2);
}

TEST_F(DeviceList, SilentDeviceIsAskedAtMost100TimesAtLeast1000msApart) {
  list.HandleMsg(Claim(0x30, Name(1, 100)));
  const uint64_t created = millis();
  std::vector<uint64_t> asked;
  // One Wind every 250 ms; only product information requests (126996) are recorded, because the
  // device never answers them.
  for (int pass = 0; pass < 1000; ++pass) {  // 250 s of traffic
    Advance(250);
    list.HandleMsg(Wind(0x30));
    for (const tRequest& r : Requests()) {
      if (r.pgn == 126996) asked.push_back(millis());
    }
  }
  // The list stops asking after its retry limit, which the last check ties to nProdIRequested.
  ASSERT_EQ(asked.size(), 100u);
  // The first ask waits at least N2kDL_TimeForFirstRequest after the record is created.
  EXPECT_GE(asked[0] - created, N2kDL_TimeForFirstRequest);
  for (size_t i = 1; i < asked.size(); ++i) EXPECT_GE(asked[i] - asked[i - 1], N2kDL_TimeBetweenPIRequest) << i;
  EXPECT_EQ(At(0x30)->nProdIRequested, times_to_request_product_information);
}

// A sender that talks ten times a second but never claims: its NAME is asked
// for again once a second, 20 times after the first, not 20 times at once.
TEST_F(DeviceList, NameIsRequestedAgainOnceASecondAtMost20Times) {
  std::vector<uint64_t> asked;
  // 300 passes 100 ms apart, 30 s in all; Advance comes after HandleMsg, so the first ask happens
  // at time zero.
  for (int pass = 0; pass < 300; ++pass) {
    list.HandleMsg(Wind(0x30));
    for (const tRequest& r : Requests()) {
      if (r.pgn == 60928) asked.push_back(millis());
    }
    Advance(100);
  }
  // One immediate ask plus 20 timed retries.
  ASSERT_EQ(asked.size(), 1u + 20u);
  for (size_t i = 1; i < asked.size(); ++i) EXPECT_GE(asked[i] - asked[i - 1], N2kDL_TimeBetweenNameRequest) << i;
  EXPECT_EQ(At(0x30)->nNameRequested, 20);
}

// Each step advances the clock, feeds one message and names the requests
// that must follow: one per pass, product information before configuration
// information before PGN lists.
TEST_F(DeviceList, RequestPassOrder) {
  struct tStep {
    const char* what;
    uint64_t advance_ms;
    tN2kMsg msg;
    std::vector<tRequest> expect;
  };
  const std::vector<tStep> steps = {
      {"two devices claim", 0, Claim(0x30, Name(1, 100)), {}},
      {"", 0, Claim(0x31, Name(2, 100)), {}},
      {"too young to ask", 1000, Wind(0x30), {}},
      {"oldest source first", 1, Wind(0x30), {{0x30, 126996}}},
      {"one per pass", 0, Wind(0x30), {{0x31, 126996}}},
      {"both asked recently", 1000, Wind(0x31), {}},
      {"0x30 answers", 0, Product(0x30, {.model = "Wind"}), {}},
      {"0x31 still owes product information", 1, Wind(0x31), {{0x31, 126996}}},
      {"0x31 answers", 0, Product(0x31), {}},
      {"then configuration information", 0, Wind(0x31), {{0x30, 126998}}},
      {"", 0, Wind(0x31), {{0x31, 126998}}},
      {"", 0, Config(0x30, "mast", "", "maker"), {}},
      {"", 0, Config(0x31, "", "", ""), {}},
      {"then PGN lists", 0, Wind(0x31), {{0x30, 126464}}},
      {"", 0, Wind(0x31), {{0x31, 126464}}},
      {"a transmit list completes a device", 0, PGNList(0x30, 0, {130306}), {}},
      {"a receive list does not", 0, PGNList(0x31, 1, {59904}), {}},
      {"", 1001, Wind(0x30), {{0x31, 126464}}},
      {"", 0, PGNList(0x31, 0, {128267}), {}},
      {"nothing left to ask", 5000, Wind(0x30), {}},
  };
  for (const tStep& s : steps) {
    // Names the failing step by its label, PGN and source, since many steps share empty labels.
    SCOPED_TRACE(std::string(s.what) + " PGN " + std::to_string(s.msg.PGN) + " from " + std::to_string(s.msg.Source));
    // Time moves before the message, so a step's delay decides whether that message's pass may
    // send a request.
    Advance(s.advance_ms);
    list.HandleMsg(s.msg);
    EXPECT_EQ(Requests(), s.expect);
  }
  // Every device has sent product, configuration and transmit lists, so nothing is left pending.
  EXPECT_FALSE(list.HasPendingRequests);
}

TEST_F(DeviceList, ProductInformation) {
  list.HandleMsg(Claim(0x30, Name(1, 100)));
  const std::string model32(32, 'M');
  // Every numeric field at its top value and the model at 32 characters; the checks below show the
  // values the list keeps for these: 2101, 0 and 1.
  const tProduct all_na{.model = model32.c_str(), .version = 0xFFFF, .certification = 255, .load = 255};
  list.HandleMsg(Product(0x30, all_na));
  const auto* d = At(0x30);
  EXPECT_TRUE(d->ProdILoaded);
  EXPECT_EQ(d->GetN2kVersion(), 2101);
  EXPECT_EQ(d->GetProductCode(), 1234);
  EXPECT_EQ(d->GetModelID(), model32);
  EXPECT_STREQ(d->GetSwCode(), "sw 1.0");
  EXPECT_STREQ(d->GetModelVersion(), "rev A");
  EXPECT_STREQ(d->GetModelSerialCode(), "SN42");
  EXPECT_EQ(d->GetCertificationLevel(), 0);
  EXPECT_EQ(d->GetLoadEquivalency(), 1);
  EXPECT_TRUE(list.ReadResetListUpdated());

  Advance(5);
  // An identical repeat only refreshes LastMessageTime; it must not report the list as updated.
  list.HandleMsg(Product(0x30, all_na));
  EXPECT_FALSE(list.ReadResetListUpdated());
  EXPECT_EQ(d->LastMessageTime, millis());

  // Each differs from the one before in one field.
  const tProduct changes[] = {
      {},
      {.model = "Other"},
      {.model = "Other", .version = 2000},
      {.model = "Other", .version = 2000, .code = 1},
      {.model = "Other", .version = 2000, .code = 1, .sw = "sw 2"},
      {.model = "Other", .version = 2000, .code = 1, .sw = "sw 2", .model_version = "B"},
      {.model = "Other", .version = 2000, .code = 1, .sw = "sw 2", .model_version = "B", .serial = "SN43"},
      {.model = "Other", .version = 2000, .code = 1, .sw = "sw 2", .model_version = "B", .serial = "SN43",
       .certification = 2},
      {.model = "Other", .version = 2000, .code = 1, .sw = "sw 2", .model_version = "B", .serial = "SN43",
       .certification = 2, .load = 3},
  };
  // Each entry changes one more field than the one before, and each must flag an update.
  for (const tProduct& p : changes) {
    list.HandleMsg(Product(0x30, p));
    EXPECT_TRUE(list.ReadResetListUpdated()) << p.model << " " << p.serial << " " << int(p.load);
  }
  EXPECT_STREQ(d->GetModelID(), "Other");
  EXPECT_EQ(d->GetN2kVersion(), 2000);
  EXPECT_STREQ(d->GetModelSerialCode(), "SN43");
  EXPECT_EQ(d->GetLoadEquivalency(), 3);
}

TEST_F(DeviceList, ConfigurationInformationSharesOneBuffer) {
  list.HandleMsg(Claim(0x30, Name(1, 100)));
  const auto* d = At(0x30);
  list.HandleMsg(Config(0x30, "port side", "", "maker"));
  EXPECT_TRUE(d->ConfILoaded);
  EXPECT_STREQ(d->GetInstallationDescription1(), "port side");
  EXPECT_EQ(d->GetInstallationDescription2(), nullptr);
  EXPECT_STREQ(d->GetManufacturerInformation(), "maker");
  // Manufacturer first, then description 1: "maker" plus its nul is 6 bytes and "port side" plus
  // its nul is 10, 16 in all; the empty second description takes no space and reads back as
  // nullptr.
  EXPECT_EQ(d->ConfISize, 6u + 10u);
  EXPECT_EQ(d->GetManufacturerInformation(), d->ConfI.get());
  EXPECT_EQ(d->GetInstallationDescription1(), d->ConfI.get() + 6);

  const char* buffer = d->ConfI.get();
  // "m", "aft" and "b" with their nuls need 2 + 4 + 2 = 8 bytes, which fit in the 16 held, so the
  // same buffer is kept.
  list.HandleMsg(Config(0x30, "aft", "b", "m"));  // fits: reused
  EXPECT_EQ(d->ConfI.get(), buffer);
  EXPECT_STREQ(d->GetInstallationDescription2(), "b");
  EXPECT_STREQ(d->GetManufacturerInformation(), "m");

  const std::string long70(70, 'x');
  list.HandleMsg(Config(0x30, long70.c_str(), "", ""));
  // 70 characters plus one nul; the empty manufacturer text takes no space and reads back as
  // nullptr.
  EXPECT_EQ(d->ConfISize, 71u);
  EXPECT_EQ(d->GetInstallationDescription1(), long70);
  EXPECT_EQ(d->GetManufacturerInformation(), nullptr);
}

TEST_F(DeviceList, PGNListsReplaceAndTerminate) {
  list.HandleMsg(Claim(0x30, Name(1, 100)));
  const auto* d = At(0x30);
  list.HandleMsg(PGNList(0x30, 0, {130306, 128267, 127250}));
  list.HandleMsg(PGNList(0x30, 1, {59904}));
  EXPECT_EQ(List(d->GetTransmitPGNs()), (std::vector<uint32_t>{130306, 128267, 127250}));
  EXPECT_EQ(List(d->GetReceivePGNs()), (std::vector<uint32_t>{59904}));

  const uint32_t* transmit = d->GetTransmitPGNs();
  // A shorter transmit list is written into the same array, so pointers taken earlier stay valid
  // and the list ends at the new terminator.
  list.HandleMsg(PGNList(0x30, 0, {129025}));
  EXPECT_EQ(d->GetTransmitPGNs(), transmit);
  EXPECT_EQ(List(d->GetTransmitPGNs()), (std::vector<uint32_t>{129025}));
  // Kind 2 is neither list and leaves both unchanged.
  list.HandleMsg(PGNList(0x30, 2, {1, 2}));
  EXPECT_EQ(List(d->GetTransmitPGNs()), (std::vector<uint32_t>{129025}));
  EXPECT_EQ(List(d->GetReceivePGNs()), (std::vector<uint32_t>{59904}));
}

TEST_F(DeviceList, FindDeviceByIDs) {
  // This record has DevI 0, so it must not match the {0, 0} case.
  list.HandleMsg(Wind(0x10));  // no NAME yet
  list.HandleMsg(Claim(0x20, Name(5, 100)));
  list.HandleMsg(Claim(0x30, Name(6, 100)));
  list.HandleMsg(Claim(0x40, Name(5, 200)));
  struct tCase {
    uint16_t manufacturer;
    uint32_t unique;
    int expect_source;  // -1: none
  } const cases[] = {
      {100, 5, 0x20},       {200, 5, 0x40},        {100, 6, 0x30},       {200, 6, -1},
      {0xFFFF, 5, 0x20},    {0xFFFF, 6, 0x30},     {0xFFFF, 7, -1},      {200, 0xFFFFFFFF, 0x40},
      {100, 0xFFFFFFFF, 0x20}, {300, 0xFFFFFFFF, -1}, {0xFFFF, 0xFFFFFFFF, -1}, {0, 0, -1},
  };
  for (const tCase& c : cases) {
    const auto* d = list.LocalFindDeviceByIDs(c.manufacturer, c.unique);
    EXPECT_EQ(d ? d->Source : -1, c.expect_source) << c.manufacturer << "/" << c.unique;
  }
}

TEST_F(DeviceList, NameFields) {
  // A bare record with DevI set by hand, so the getters are checked against known bit positions.
  tN2kDeviceList::tInternalDevice d(1, 0);
  d.DevI = uint64_t{1} << 63 | uint64_t{4} << 60 | uint64_t{3} << 56 | uint64_t{25} << 49 | uint64_t{137} << 40 |
           uint64_t{0xAB} << 32 | uint64_t{0x7FE} << 21 | 0x1ABCDE;
  EXPECT_EQ(d.GetUniqueNumber(), 0x1ABCDEu);
  EXPECT_EQ(d.GetManufacturerCode(), 0x7FE);
  EXPECT_EQ(d.GetDeviceInstance(), 0xAB);
  // The instance byte 0xAB splits into lower three bits, 3, and upper five bits, 21.
  EXPECT_EQ(d.GetDeviceInstanceLower(), 0xAB & 7);
  EXPECT_EQ(d.GetDeviceInstanceUpper(), 0xAB >> 3);
  EXPECT_EQ(d.GetDeviceFunction(), 137);
  EXPECT_EQ(d.GetDeviceClass(), 25);
  EXPECT_EQ(d.GetSystemInstance(), 3);
  EXPECT_EQ(d.GetIndustryGroup(), 4);
}

TEST_F(DeviceList, ClearEmptiesEveryEntry) {
  list.HandleMsg(Claim(0x05, Name(1, 100)));
  list.HandleMsg(Claim(0x50, Name(2, 100)));
  list.ReadResetListUpdated();
  list.ClearDeviceList();
  EXPECT_TRUE(list.ReadResetListUpdated());
  EXPECT_EQ(At(0x05), nullptr);
  EXPECT_EQ(At(0x50), nullptr);
  // Clearing empties the records but keeps the high-water mark at 0x51.
  EXPECT_EQ(list.GetMaxDevices(), 0x51);
}

// The command port walks the list while the main thread moves records
// about; under the lock every record sits at its own source.
TEST_F(DeviceList, ReaderSeesEveryRecordAtItsSource) {
  std::atomic<bool> done{false};
  int misplaced = 0;
  // Walks the list until the main thread is done, counting records seen out of ascending source
  // order or not the one held in Sources at their own source.
  std::thread reader([&] {
    while (!done) {
      uint8_t expected = 0;
      list.ForEachDevice([&](const tN2kDeviceList::tInternalDevice& d) {
        if (d.Source < expected) ++misplaced;
        expected = static_cast<uint8_t>(d.Source + 1);
        if (list.Sources[d.Source].get() != &d) ++misplaced;
      });
    }
  });
  for (int round = 0; round < 200; ++round) {
    // Eight NAMEs claim addresses that rotate through 0..15 each round, so every round moves
    // records to new sources.
    for (uint8_t s = 0; s < 8; ++s) list.HandleMsg(Claim(static_cast<uint8_t>((s + round) % 16), Name(s, 100)));
    // Clears every 50 rounds so the reader also runs against emptied lists.
    if (round % 50 == 0) list.ClearDeviceList();
  }
  done = true;
  reader.join();
  EXPECT_EQ(misplaced, 0);
}

// Every payload is untrusted: each case must leave the record in a sane
// state and never read past the message.
TEST_F(DeviceList, BadPayloads) {
  // Builds a configuration information message from 0x30 with an exact payload.
  auto config_with = [](std::vector<uint8_t> bytes) { return Msg(126998, 0x30, bytes); };
  struct tCase {
    const char* name;
    tN2kMsg msg;
    bool conf_loaded;
    std::vector<uint32_t> transmit;
    bool prod_loaded;
    bool record = true;
  };
  const tCase cases[] = {
      {"empty claim from a stranger", Msg(60928, 0x30, {}), false, {}, false, false},
      {"empty PGN list", Msg(126464, 0x30, {}), false, {}, false},
      {"PGN list with a partial PGN", Msg(126464, 0x30, {0, 0x02, 0xFD, 0x01, 0x11, 0x22}), false, {130306}, false},
      {"PGN list of unknown kind", Msg(126464, 0x30, {7, 0x02, 0xFD, 0x01}), false, {}, false},
      {"text longer than the payload", config_with({200, 1, 'a', 'b'}), false, {}, false},
      {"text of unknown encoding", config_with({4, 0, 'a', 'b', 2, 1, 2, 1}), false, {}, false},
      {"length below the header", config_with({1, 1, 2, 1, 2, 1}), false, {}, false},
      {"third text missing", config_with({4, 1, 'a', 'b', 2, 1}), false, {}, false},
      {"empty configuration", config_with({}), false, {}, false},
      {"short product information read as far as it goes", Msg(126996, 0x30, {0x34, 0x08, 1}), false, {}, true},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty list so its record reflects only this payload.
    list.ClearDeviceList();
    list.HandleMsg(c.msg);
    const auto* d = At(0x30);
    // A claim too short to carry a NAME creates no record; every other case does.
    ASSERT_EQ(d != nullptr, c.record);
    if (d == nullptr) continue;
    EXPECT_EQ(d->DevI, 0u);
    EXPECT_EQ(d->ConfILoaded, c.conf_loaded);
    EXPECT_EQ(List(d->GetTransmitPGNs()), c.transmit);
    EXPECT_EQ(d->ProdILoaded, c.prod_loaded);
  }
  // The last case's bytes 0x34, 0x08 give version 0x0834 = 2100; the product code and later fields
  // are past the payload, so they stay unset.
  EXPECT_EQ(At(0x30)->GetN2kVersion(), 2100);
  EXPECT_EQ(At(0x30)->GetProductCode(), N2kUInt16NA);
  EXPECT_STREQ(At(0x30)->GetModelID(), "");
}

}  // namespace
