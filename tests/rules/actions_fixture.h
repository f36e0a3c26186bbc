#pragma once
// What an action test needs besides the rule fixture: conditions the test
// sets itself (probes), registered before the sections are loaded, and a
// relay-like device that records what it was told.

#include <memory>
#include <string>
#include <vector>

#include "hw/device.h"
#include "rules/variable_list.h"
#include "tests/rules/rule_probes.h"
#include "tests/rules/rules_fixture.h"

namespace rules_test {

class tSetDevice : public tDevice {
 public:
  bool Set(int newvalue) override {
    settings.push_back(newvalue);
    return true;
  }
  std::vector<int> settings;
};

class tActionsTest : public tRulesTest {
 protected:
  // The test's conditions, then the two sections, resolved and in force; the console.
  std::string LoadWith(const std::vector<std::string>& conditions, const std::string& values,
                       const std::string& actions, const std::string& extra = "") {
    Rules(values, actions, extra);
    auto list = std::make_unique<tVariableList>();
    testing::internal::CaptureStdout();
    for (const std::string& name : conditions) list->Register_Condition(std::make_unique<tProbeCondition>(name));
    EXPECT_TRUE(LoadRuleSet(*list));
    list->ResolveAndInitialize();
    VariableList = std::move(list);
    return testing::internal::GetCapturedStdout();
  }
  // The condition takes state, then one periodic pass; its console.
  std::string SetAndPass(const std::string& condition, tLogicState state) {
    if (!service_loop_running) Pass();
    Cond(condition).UpdateCondition(state);
    return Pass();
  }
  // A device on the slot's TP that records its settings.
  tSetDevice* AddRelay(uint8_t slotnumber) {
    auto device = std::make_unique<tSetDevice>();
    tSetDevice* raw = device.get();
    DeviceManager.AddDeviceFunction({"slot", slotnumber, static_cast<uint8_t>(slotnumber - 1)}, ft_relay,
                                    std::move(device), nullptr);
    return raw;
  }
};

// An action item watching condition on state ("true", "false", "change").
inline std::string Action(const std::string& key, const std::string& condition, const std::string& state,
                          std::vector<std::pair<std::string, std::string>> fields) {
  fields.insert(fields.begin(), {{"name", condition}, {"condition", state}});
  return Item(key, fields);
}

}  // namespace rules_test
