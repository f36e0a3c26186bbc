// Bus values as the trackers feed them: attachment by side, PGN, device and
// fingerprint, one value fed by several records, expiry, short messages, and
// a reload that leaves no record pointing into the old rule set.

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "bridge/side/gateway_node.h"
#include "bridge/side/nodes.h"
#include "core/process_state.h"
#include "rules/bus_value.h"
#include "tests/rules/rules_module_fixture.h"

namespace rules_test {
namespace {

using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;

// A node's tracker as the rule engine sees it: the device at address n has
// unique number 1000 + n, and bus values come through the hooks the rules
// module installs, as in the gateway's node.
class tBusOwner : public tPGN_TrackerOwner {
 public:
  explicit tBusOwner(tBridgeSide bus_side) : side(bus_side) {}
  uint32_t DeviceUniqueNumber(uint8_t source) const override { return 1000u + source; }
  tVariableSetting AttachVariable(tPGNRecord& record) override { return Bus_Value_Hooks.attach(side, record); }
  void UpdateVariables(tPGNRecord& record) override { Bus_Value_Hooks.update(record); }
  tBridgeSide side;
};

// 127488, engine speed (0.25 rpm) of an engine instance.
tN2kMsg EngineSpeed(uint8_t source, uint8_t instance, double rpm) {
  tN2kMsg msg;
  msg.Init(2, 127488, source, 255);
  const auto raw = static_cast<uint16_t>(rpm / 0.25);
  const uint8_t data[] = {
      instance, static_cast<uint8_t>(raw & 0xFF), static_cast<uint8_t>(raw >> 8), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  msg.DataLen = sizeof data;
  std::copy(std::begin(data), std::end(data), msg.Data);
  return msg;
}

std::string Speed(const std::string& key, const std::string& devid, const std::string& fpx, const std::string& tag) {
  return Item(key, {{"type", "busvalue"},
                    {"pgn", "127488"},
                    {"devid", devid},
                    {"fpx", fpx},
                    {"tag", tag},
                    {"offset", "8"},
                    {"nbits", "16"},
                    {"dtype", "uint"},
                    {"scale", "0.25"}});
}

const std::string Engine_Values =
    Speed("rpm_any", "0", "000000000000", "P0") + Speed("rpm_dev3", "1003", "000000000000", "P0") +
    Speed("rpm_port1", "0", "000000000001", "P0") + Speed("rpm_bridge", "0", "000000000000", "B1");

class RuleBusValues : public tRulesModuleTest {
 protected:
  void SetUp() override {
    tRulesModuleTest::SetUp();
    SERVICE_LOOP_RUNNING = true;
    for (tGateway_NMEA2000* node : {NMEA2000_CAN, NMEA2000_BR}) node->PGNs.Clear_PGNList();
    NMEA2000_CAN->PGNs.SetOwner(&local_owner);
    NMEA2000_BR->PGNs.SetOwner(&bridge_owner);
  }
  void TearDown() override {
    tRulesModuleTest::TearDown();
    for (tGateway_NMEA2000* node : {NMEA2000_CAN, NMEA2000_BR}) {
      node->PGNs.Clear_PGNList();
      node->PGNs.SetOwner(node);
    }
    ResetProcessState();
  }
  // Saves msg on a side's tracker; the record's index.
  int Receive(tPGN_Tracker& tracker, const tN2kMsg& msg, std::string* console = nullptr) {
    testing::internal::CaptureStdout();
    const int index = tracker.SavePGN(msg, NO_OSOURCE);
    const std::string printed = testing::internal::GetCapturedStdout();
    if (console) *console += printed;
    return index;
  }

  tBusOwner local_owner{local_side};
  tBusOwner bridge_owner{bridge_side};
};

TEST_F(RuleBusValues, RecordsFeedTheValuesOfTheirSidePGNDeviceAndFingerprint) {
  Start(Engine_Values);
  tPGN_Tracker& local = NMEA2000_CAN->PGNs;
  std::string console;
  // The first message makes the record; from the second on its values are fed.
  Receive(local, EngineSpeed(3, 0, 1000), &console);
  EXPECT_TRUE(IsNA(Var("rpm_any").value));
  Receive(local, EngineSpeed(3, 0, 1000), &console);
  EXPECT_THAT(console, HasSubstr("N2K:  Attaching variable 'rpm_any' to PGN 127488\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  Attaching variable 'rpm_dev3' to PGN 127488\n"));
  EXPECT_THAT(console, Not(HasSubstr("'rpm_port1'")));
  EXPECT_THAT(console, Not(HasSubstr("'rpm_bridge'")));

  Receive(local, EngineSpeed(4, 0, 2000));
  Receive(local, EngineSpeed(4, 0, 2000));
  Receive(local, EngineSpeed(3, 1, 600));
  Receive(local, EngineSpeed(3, 1, 650));
  Receive(NMEA2000_BR->PGNs, EngineSpeed(3, 0, 100));
  Receive(NMEA2000_BR->PGNs, EngineSpeed(3, 0, 110));
  EXPECT_EQ(Var("rpm_any").value, 2000);  // device 0: any device
  EXPECT_EQ(Var("rpm_dev3").value, 1000);
  EXPECT_EQ(Var("rpm_port1").value, 650);  // the message just received, not the one before
  EXPECT_EQ(Var("rpm_bridge").value, 110);

  // One value, two records: each message gives the value its own payload.
  const struct {
    uint8_t source;
    double rpm;
  } turns[] = {{3, 1001}, {4, 2001}, {3, 1002}, {3, 1003}, {4, 2002}};
  for (const auto& turn : turns) {
    Receive(local, EngineSpeed(turn.source, 0, turn.rpm));
    EXPECT_EQ(Var("rpm_any").value, turn.rpm) << "from " << int{turn.source};
  }
  EXPECT_EQ(Var("rpm_dev3").value, 1003);
}

TEST_F(RuleBusValues, ASilentValueExpiresAfterThirtySecondsAndShortMessagesAreToldOccasionally) {
  Start(Engine_Values + Item("bilge", {{"type", "busvalue"},
                                       {"pgn", "127501"},
                                       {"fpx", "000000000002"},
                                       {"offset", "8"},
                                       {"nbits", "2"},
                                       {"dtype", "binary"}}));
  tPGN_Tracker& local = NMEA2000_CAN->PGNs;
  tN2kMsg bank;
  bank.Init(3, 127501, 7, 255);
  const uint8_t status[] = {2, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // bank 2, switch 1 on
  bank.DataLen = sizeof status;
  std::copy(std::begin(status), std::end(status), bank.Data);
  Receive(local, bank);
  Receive(local, EngineSpeed(3, 0, 900));
  Receive(local, bank);
  Receive(local, EngineSpeed(3, 0, 900));
  EXPECT_EQ(Cond("bilge").State(), is_true);

  clock.Advance(30s);
  EXPECT_THAT(Pass(), Not(HasSubstr("expired")));
  EXPECT_EQ(Var("rpm_any").value, 900);
  clock.Advance(1s);
  const std::string console = Pass();
  EXPECT_THAT(console, HasSubstr("N2K:  PGN Variable rpm_any has expired\n"));
  EXPECT_THAT(console, HasSubstr("N2K:  PGN Variable bilge has expired\n"));
  EXPECT_TRUE(IsNA(Var("rpm_any").value));
  EXPECT_EQ(Cond("bilge").State(), is_unknown);
  nlohmann::json values;
  VariableList->GetValues(values);
  EXPECT_EQ(values["rpm_any"], nlohmann::json::array({"U", ""}));  // not available, not an error
  EXPECT_THAT(Pass(), Not(HasSubstr("expired")));                  // told once

  // A sender of short messages: not available, and one line a minute.
  tN2kMsg cut = EngineSpeed(3, 0, 900);
  cut.DataLen = 2;
  Receive(local, EngineSpeed(3, 0, 900));
  std::string told;
  for (int i = 0; i < 5; ++i) Receive(local, cut, &told);
  EXPECT_TRUE(IsNA(Var("rpm_any").value));
  EXPECT_EQ(told,
            "N2K:  Data length error processing field rpm_any (1 since last told)\n"
            "N2K:  Data length error processing field rpm_dev3 (1 since last told)\n");
}

// After a reload no record points into the old set: the links are dropped,
// and the next message attaches the new values, which carry on from the old.
TEST_F(RuleBusValues, AReloadAttachesTheRecordsAfreshToTheNewValues) {
  Start(Engine_Values);
  tPGN_Tracker& local = NMEA2000_CAN->PGNs;
  Receive(local, EngineSpeed(3, 0, 1000));
  const int index = Receive(local, EngineSpeed(3, 0, 1000));
  const tBaseVariable* old_value = &Var("rpm_any");
  ASSERT_EQ(local.Record(index).VariableSetting, has_variable);

  Rules(Speed("rpm_any", "0", "000000000000", "P0") + Speed("rpm_new", "1003", "000000000000", "P0"));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Reinitialize_Variables());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(local.Record(index).VariableSetting, variable_not_checked);
  EXPECT_TRUE(local.Record(index).linked_variables.empty());
  EXPECT_EQ(Var("rpm_any").value, 1000);  // carried over
  EXPECT_EQ(VariableList->LookupVariable("rpm_dev3"), nullptr);

  Receive(local, EngineSpeed(3, 0, 1100));
  const std::vector<tPGNVariable*>& linked = local.Record(index).linked_variables;
  EXPECT_THAT(linked, testing::UnorderedElementsAre(static_cast<tPGNVariable*>(&Var("rpm_any")),
                                                    static_cast<tPGNVariable*>(&Var("rpm_new"))));
  EXPECT_THAT(linked, Not(testing::Contains(old_value)));
  EXPECT_EQ(Var("rpm_any").value, 1100);
  EXPECT_EQ(Var("rpm_new").value, 1100);
}

}  // namespace
}  // namespace rules_test
