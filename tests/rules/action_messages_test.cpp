// Actions that send messages: alerts, load-control commands, Garmin fields
// and binary switch status, and what a reload or a cleared device list
// leaves them.

#include <gmock/gmock.h>

#include <array>

#include "bridge/side/nodes.h"
#include "hw/binary_function.h"
#include "n2k/device_list.h"
#include "n2k/pgn_alert.h"
#include "n2k/pgn_garmin.h"
#include "n2k/pgn_network.h"
#include "n2k/pgn_switch.h"
#include "rules/action_alert.h"
#include "tests/rules/actions_fixture.h"

namespace rules_test {
namespace {

using testing::HasSubstr;

// Claim creates device lists on the two shared nodes. They are reset before the base teardown so
// that no test's claimed devices carry into the next test.
class RuleActionMessages : public tActionsTest {
 protected:
  void TearDown() override {
    NMEA2000_CAN->pN2kDeviceList.reset();
    NMEA2000_BR->pN2kDeviceList.reset();
    tActionsTest::TearDown();
  }

  // A failed parse is recorded as a test failure, but a default alert is still returned so the
  // caller can go on.
  static tN2kAlert Alert(const tN2kMsg& msg) {
    tN2kAlert alert;
    EXPECT_TRUE(ZEL_ParseN2kPGN126983(msg, alert));
    return alert;
  }
  // [connection, field, value] of every 127500 command sent, and where to.
  std::vector<std::array<int, 4>> Commands() const {
    std::vector<std::array<int, 4>> commands;
    for (const tN2kMsg& msg : Sent(126208)) {
      uint8_t connection = 0, field = 0, value = 0;
      EXPECT_TRUE(ZEL_ParseN2kPGN_Command127500(msg, connection, field, value));
      commands.push_back({msg.Destination, connection, field, value});
    }
    return commands;
  }
  // A device claiming an address on one side.
  static void Claim(tGateway_NMEA2000& node, uint8_t source, uint32_t unique_number) {
    if (!node.pN2kDeviceList) node.pN2kDeviceList = std::make_unique<tN2kDeviceList>(nullptr);
    tN2kDeviceInformation name(0x00A0000000000000ULL);
    name.SetUniqueNumber(unique_number);
    tN2kMsg claim;
    SetN2kPGN60928(claim, 0xFF, name.GetName());
    claim.Source = source;
    node.pN2kDeviceList->HandleMsg(claim);
  }
  // Only the status bits are returned. The instance is read and dropped.
  static tN2kBinaryStatus Bank(const tN2kMsg& msg) {
    uint8_t instance = 0;
    tN2kBinaryStatus bank = 0;
    EXPECT_TRUE(ZEL_ParseN2kPGN127501(msg, instance, bank));
    return bank;
  }
};

// The fullcode has 40 bits. The high nibble of its top byte is the category, the next two bytes
// are system and subsystem, and the low 16 bits are the id. For 0x1A0B0C0D0E the top byte 0x1A
// gives category 1, and its low nibble 0xA is not used.
TEST_F(RuleActionMessages, FullcodeCategoryIsTheHighDigitOfTheFifthByte) {
  struct tCase {
    uint64_t fullcode;
    int category, system, subsystem, id;
  } const cases[] = {
      {0x1A0B0C0D0EULL, 1, 0x0B, 0x0C, 0x0D0E},
      {0x0F00000000ULL, 0, 0, 0, 0},  // bits 32-35 are not the category
      {0xFFFFFFFFFFULL, 15, 0xFF, 0xFF, 0xFFFF},
  };
  for (const tCase& c : cases) {
    tN2kAlert alert;
    ReadAlertCode(c.fullcode, alert);
    EXPECT_EQ(alert.AlertCategory, c.category) << std::hex << c.fullcode;
    EXPECT_EQ(alert.AlertSystem, c.system);
    EXPECT_EQ(alert.AlertSubSystem, c.subsystem);
    EXPECT_EQ(alert.AlertID, c.id);
  }
}

TEST_F(RuleActionMessages, AlertIsActiveWhileTrueResentAndNormalAfter) {
  LoadWith({"bilge"}, "",
           Action("alarm", "bilge", "change",
                  {{"actiontype", "alertmsg"},
                   {"atype", "2"},
                   {"fullcode", "1A0B0C0D0E"},
                   {"alertdesc", "Bilge high"},
                   {"location", "Engine room"},
                   {"resend", "10"}}));
  // atype 2 comes out as N2kat_Alarm and category 1 as N2kac_Technical.
  SetAndPass("bilge", is_true);
  ASSERT_EQ(Sent(126983).size(), 1u);
  const tN2kAlert active = Alert(Sent(126983)[0]);
  EXPECT_EQ(active.AlertState, N2kAS_Active);
  EXPECT_EQ(active.AlertType, N2kat_Alarm);
  EXPECT_EQ(active.AlertCategory, N2kac_Technical);
  EXPECT_EQ(active.AlertSystem, 0x0B);
  EXPECT_EQ(active.AlertSubSystem, 0x0C);
  EXPECT_EQ(active.AlertID, 0x0D0E);
  const tN2kDeviceInformation own = NMEA2000_CAN->GetDeviceInformation(0);
  // The source network id carries the whole NAME of this device, not only its unique number.
  EXPECT_EQ(active.SourceNetworkID, own.GetName());
  EXPECT_NE(active.SourceNetworkID, own.GetUniqueNumber());

  ASSERT_EQ(Sent(126985).size(), 1u);
  tN2kAlert text_alert;
  // Preset so that a parse which never writes the language cannot go unnoticed.
  uint8_t language = 9;
  char description[64], location[64];
  size_t description_size = sizeof(description), location_size = sizeof(location);
  ASSERT_TRUE(ZEL_ParseN2kPGN126985(Sent(126985)[0], text_alert, language, description_size, description, location_size,
                                    location));
  EXPECT_EQ(text_alert.AlertID, 0x0D0E);
  EXPECT_EQ(text_alert.SourceNetworkID, own.GetName());
  EXPECT_STREQ(description, "Bilge high");
  EXPECT_STREQ(location, "Engine room");

  // With resend 10, nothing goes out at 9.99 s and the first repeat goes out at exactly 10 s. Each
  // repeat sends the text message 126985 again as well as 126983.
  clock.Advance(std::chrono::milliseconds(9990));
  Pass();
  EXPECT_EQ(Sent(126983).size(), 1u);
  clock.Advance(std::chrono::milliseconds(10));
  Pass();
  EXPECT_EQ(Sent(126983).size(), 2u);
  EXPECT_EQ(Sent(126985).size(), 2u);
  clock.Advance(std::chrono::seconds(10));
  Pass();
  EXPECT_EQ(Sent(126983).size(), 3u);

  SetAndPass("bilge", is_false);
  ASSERT_EQ(Sent(126983).size(), 4u);
  EXPECT_EQ(Alert(Sent(126983)[3]).AlertState, N2kAS_Normal);
  EXPECT_EQ(static_cast<int>(N2kAS_Normal), 1);
  clock.Advance(std::chrono::seconds(30));
  Pass();
  EXPECT_EQ(Sent(126983).size(), 4u);  // a normal alert is not repeated
}

// On a "true" condition, turning false sends nothing. Only the next turn to true sends the second
// alert.
TEST_F(RuleActionMessages, AlertWithoutResendGoesOncePerChange) {
  LoadWith({"bilge"}, "",
           Action("alarm", "bilge", "true", {{"actiontype", "alertmsg"}, {"atype", "2"}, {"fullcode", "1"}}));
  SetAndPass("bilge", is_true);
  clock.Advance(std::chrono::seconds(60));
  Pass();
  EXPECT_EQ(Sent(126983).size(), 1u);
  SetAndPass("bilge", is_false);
  SetAndPass("bilge", is_true);
  EXPECT_EQ(Sent(126983).size(), 2u);
}

TEST_F(RuleActionMessages, LoadControlFollowsItsSourceAndSendsPwmTwice) {
  // Device "4242" is found by unique number in the primary side's list, giving destination 0x24.
  Claim(*NMEA2000_CAN, 0x24, 4242);
  LoadWith(
      {"bilge"}, Item("duty", {{"type", "user"}, {"uservar", "mem"}, {"initial", "40"}}),
      Action("follow", "bilge", "true",
             {{"actiontype", "load"}, {"device", "4242"}, {"cid", "3"}, {"action", "cond"}, {"source", "bilge"}}) +
          Action("dim", "bilge", "true",
                 {{"actiontype", "load"}, {"device", "4242"}, {"cid", "5"}, {"action", "pwm"}, {"source", "duty"}}));
  const std::string console = SetAndPass("bilge", is_true);
  EXPECT_THAT(console, HasSubstr("N2K:  Performing Load Control Action follow for bilge\n"));
  // Newest action first: "dim" (on, then PWM 40), then "follow" (on).
  EXPECT_EQ(Commands(), (std::vector<std::array<int, 4>>{{0x24, 5, 3, 2}, {0x24, 5, 6, 40}, {0x24, 3, 3, 2}}));
}

TEST_F(RuleActionMessages, LoadControlSendsNothingWithoutAKnownSource) {
  Claim(*NMEA2000_CAN, 0x24, 4242);
  LoadWith(
      {"bilge", "float"}, Item("duty", {{"type", "user"}, {"uservar", "mem"}}),
      Action("a", "bilge", "true",
             {{"actiontype", "load"}, {"device", "4242"}, {"cid", "1"}, {"action", "cond"}, {"source", "float"}}) +
          Action("b", "bilge", "true",
                 {{"actiontype", "load"}, {"device", "4242"}, {"cid", "2"}, {"action", "pwm"}, {"source", "duty"}}) +
          Action("c", "bilge", "true",
                 {{"actiontype", "load"}, {"device", "4242"}, {"cid", "3"}, {"action", "on"}, {"source", "gone"}}));
  // The value N2kDoubleNA marks "duty" as not available, so the pwm action has no value to send.
  VariableList->LookupVariable("duty")->UpdateVariable(N2kDoubleNA);
  SetAndPass("bilge", is_true);  // "float" never became known; "duty" is not available; "gone" is not there
  EXPECT_TRUE(Commands().empty());
  EXPECT_EQ(Cond("bilge").actions.size(), 2u);  // "c" is unresolved
}

TEST_F(RuleActionMessages, LoadControlLooksTheControllerUpEveryTime) {
  Claim(*NMEA2000_CAN, 0x24, 4242);
  LoadWith(
      {"bilge"}, "",
      Action("pump", "bilge", "change", {{"actiontype", "load"}, {"device", "4242"}, {"cid", "1"}, {"action", "on"}}));
  SetAndPass("bilge", is_true);
  NMEA2000_CAN->pN2kDeviceList->ClearDeviceList();  // CLEAR
  EXPECT_THAT(SetAndPass("bilge", is_false), HasSubstr("N2K:  Cannot identify device for Load Control Action\n"));
  Claim(*NMEA2000_BR, 0x31, 4242);  // now only the secondary side knows it
  SetAndPass("bilge", is_true);
  Claim(*NMEA2000_CAN, 0x40, 4242);  // the primary side's list comes first
  SetAndPass("bilge", is_false);
  // The firing right after the clear adds no command, so the three entries come from the three
  // firings that found a controller. The "change" condition fires on both true and false.
  EXPECT_EQ(Commands(), (std::vector<std::array<int, 4>>{{0x24, 1, 3, 2}, {0x31, 1, 3, 2}, {0x40, 1, 3, 2}}));
}

TEST_F(RuleActionMessages, GarminFieldShowsOffsetPlusScaledNumber) {
  LoadWith(
      {"bilge"}, Item("depth", {{"type", "user"}, {"uservar", "mem"}, {"initial", "40"}}),
      Action("g", "bilge", "change",
             {{"actiontype", "garmin"},
              {"source", "depth"},
              {"fieldn", "3"},
              {"ftype", "1"},
              {"fformat", "2"},
              {"timeout", "10"},
              {"garmin_offset", "2"},
              {"garmin_scale", "0.5"},
              {"label", "Depth"}}) +
          Action(
              "c", "bilge", "change",
              {{"actiontype", "garmin"}, {"source", "bilge"}, {"fieldn", "4"}, {"fformat", "1"}, {"timeout", "1000"}}) +
          Action("u", "bilge", "change",
                 {{"actiontype", "garmin"},
                  {"source", "nowhere"},
                  {"fieldn", "5"},
                  {"fformat", "1"},
                  {"garmin_offset", "7"}}));
  const std::string console = SetAndPass("bilge", is_true);
  EXPECT_THAT(console, HasSubstr("N2K:  Garmin action attempted with unresolved references\n"));
  // The second firing sends "depth" as not available. That field then goes out with format 0 and a
  // not-available value, and the offset and scale are not applied.
  Var("depth").UpdateVariable(N2kDoubleNA);
  SetAndPass("bilge", is_false);

  // Worked value for "g": 2 + 40 × 0.5 = 22. "c" sends the condition as 1 or 0. "u", whose source
  // is unresolved, still sends its offset 7 with format 0. Timeouts of 1000 or none come out as
  // 255.
  struct tExpected {
    int field, format;
    double value;
    int timeout;
    const char* label;
  } const expected[] = {
      {5, 0, 7, 255, ""}, {4, 1, 1, 255, ""}, {3, 2, 22, 10, "Depth"},  // newest first
      {5, 0, 7, 255, ""}, {4, 1, 0, 255, ""}, {3, 0, N2kDoubleNA, 10, "Depth"},
  };
  // Three actions firing twice give six field messages.
  const std::vector<tN2kMsg> fields = Sent(126720);
  ASSERT_EQ(fields.size(), std::size(expected));
  for (size_t i = 0; i < fields.size(); ++i) {
    tN2kGarminField f;
    char label[40];
    size_t size = sizeof(label);
    ASSERT_TRUE(ZEL_ParseN2kPGN126720_Garmin(fields[i], f, size, label));
    EXPECT_EQ(f.FieldNumber, expected[i].field) << i;
    EXPECT_EQ(f.Format, expected[i].format) << i;
    EXPECT_NEAR(f.Value, expected[i].value, 1e-9) << i;
    EXPECT_EQ(f.Timeout_s, expected[i].timeout) << i;
    EXPECT_STREQ(label, expected[i].label) << i;
  }
}

class RuleBinaryStatus : public RuleActionMessages {
 protected:
  // Builds one binarystatus action, named by key, on condition "bilge" with a "change" trigger. It
  // reports the given position of bank instance 5 in 127501 with the "respond" interval.
  static std::string StatusAction(const std::string& key, const std::string& position) {
    return "<" + key + "><name>bilge</name><condition>change</condition><actiontype>binarystatus</actiontype>" +
           "<settings><is_active>True</is_active><position>" + position +
           "</position><instance>5</instance><PGN127501>Enable</PGN127501>" +
           "<PGN127501_interval>respond</PGN127501_interval></settings></" + key + ">";
  }
  // The binary status action's device sits on the null slot. Returns that device's function cast
  // to tBinary_Function, or nullptr when there is none.
  tBinary_Function* ActionFunction() const {
    for (const auto& pair : DeviceManager.device_list) {
      if (pair->slotnumber == null_slot.slotnumber) return dynamic_cast<tBinary_Function*>(pair->Function.get());
    }
    return nullptr;
  }
};

TEST_F(RuleBinaryStatus, PositionThreeReportsTheConditionInBitsFourAndFive) {
  LoadWith({"bilge"}, "", StatusAction("lamp", "3"));
  ASSERT_EQ(DeviceManager.device_list.size(), 1u);
  SetAndPass("bilge", is_true);  // reported at once, before the device manager's pass
  ASSERT_EQ(Sent(127501).size(), 1u);
  // Position 3 occupies bits 4 and 5 of the bank, two bits per position, and 1 there means on.
  EXPECT_EQ((Bank(Sent(127501)[0]) >> 4) & 3, 1u);
  DeviceManager.CheckAll();
  EXPECT_EQ(Sent(127501).size(), 1u);  // nothing changed
  SetAndPass("bilge", is_false);
  EXPECT_EQ((Bank(Sent(127501).back()) >> 4) & 3, 0u);
  // An unknown condition is not sent at once. It shows up on the device manager's next pass, as
  // Error.
  Cond("bilge").UpdateCondition(is_unknown);
  DeviceManager.CheckAll();
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(Bank(Sent(127501).back()), 3), N2kOnOff_Error);
}

TEST_F(RuleBinaryStatus, AReloadTakesTheOldPairOutOfTheDeviceManager) {
  // A switch slot of the same bank, reported by the action's function once that exists.
  const std::string slot =
      "<slots><slot1><settings><is_active>True</is_active><position>1</position><instance>5</instance>"
      "<PGN127501>Enable</PGN127501><PGN127501_interval>respond</PGN127501_interval></settings></slot1></slots>";
  // Rules writes the config that is loaded, so that SetConfigBase can point the hand-made switch
  // function at slot1's settings before it is added.
  Rules("", StatusAction("lamp", "3"), slot);
  SetConfigBase("ZEL/slots/slot1/settings");
  auto slot_function = std::make_unique<tBinary_Function>();
  tBinary_Function* switch_function = slot_function.get();
  DeviceManager.AddDeviceFunction({"slot1", 1, 0}, ft_bswitch, std::make_unique<tSetDevice>(),
                                  std::move(slot_function));
  LoadWith({"bilge"}, "", StatusAction("lamp", "3"), slot);
  ASSERT_EQ(DeviceManager.device_list.size(), 2u);
  // Once the action's function covers bank 5, the switch's own 127501 reporting is switched off.
  EXPECT_FALSE(switch_function->PGN_127501.active);

  // Stdout is captured only to keep the reload's console output out of the test log.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(Reinitialize_Variables());  // the test's condition is gone: the new action is unresolved
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(DeviceManager.device_list.size(), 2u);
  tBinary_Function* reloaded = ActionFunction();
  ASSERT_NE(reloaded, nullptr);
  // The reloaded action's function is linked to the same switch function, and the device list
  // still has two entries, so the old pair is gone.
  EXPECT_EQ(reloaded->client_function, switch_function);
  sent.clear();
  DeviceManager.CheckAll();  // would read the destroyed action's pair
  ASSERT_EQ(Sent(127501).size(), 1u);
  // One message reports the whole bank: the switch's position 1 is Off and the unresolved action's
  // position 3 is Error.
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(Bank(Sent(127501)[0]), 1), N2kOnOff_Off);
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(Bank(Sent(127501)[0]), 3), N2kOnOff_Error);

  VariableList.reset();  // the rules go: the switch reports its bank again
  ASSERT_EQ(DeviceManager.device_list.size(), 1u);
  EXPECT_EQ(switch_function->client_function, nullptr);
  EXPECT_TRUE(switch_function->PGN_127501.active);
  sent.clear();
  DeviceManager.CheckAll();
  ASSERT_EQ(Sent(127501).size(), 1u);
  EXPECT_EQ(N2kGetStatusOnBinaryStatus(Bank(Sent(127501)[0]), 3), N2kOnOff_Unavailable);
}

}  // namespace
}  // namespace rules_test
