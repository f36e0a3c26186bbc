#pragma once
// What a rule-engine test needs: the two sections in a configuration file,
// a rule set loaded from them, the messages the engine sends (ProcessN2k's
// tap), the console, and a clock the test moves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/dispatch.h"
#include "core/clock.h"
#include "core/config.h"
#include "hw/device_manager.h"
#include "rules/rule_engine.h"
#include "rules/variable_list.h"
#include "tests/support/temp_dir.h"

namespace rules_test {

class tRulesTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConfigurationStore();
    DeviceManager.Clear();
    VariableList.reset();
    service_loop_running = false;
    ProcessN2k_Tap = [this](const tN2kMsg& msg) { sent.push_back(msg); };
  }
  void TearDown() override {
    VariableList.reset();  // before the device manager: actions may hold entries there
    DeviceManager.Clear();
    ProcessN2k_Tap = nullptr;
    service_loop_running = false;
    ResetConfigurationStore();
  }

  // Writes <ZEL><values>values</values><actions>actions</actions>extra</ZEL>.
  void Rules(const std::string& values, const std::string& actions = "", const std::string& extra = "") {
    dir.Write("ZELConfig.xml",
              "<ZEL><values>" + values + "</values><actions>" + actions + "</actions>" + extra + "</ZEL>");
    DropConfigurationCache();
    ASSERT_TRUE(configuration.TryLoad(dir.File("ZELConfig.xml").c_str()));
  }
  // Rules, then a rule set in force as start-up builds it; the console it printed.
  std::string Load(const std::string& values, const std::string& actions = "", const std::string& extra = "") {
    Rules(values, actions, extra);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Initialize_Variables());
    return testing::internal::GetCapturedStdout();
  }
  // One periodic pass (the first lets actions be queued); its console.
  std::string Pass() {
    testing::internal::CaptureStdout();
    CheckValueTimersAndActions();
    return testing::internal::GetCapturedStdout();
  }

  tBaseVariable& Var(const std::string& name) const {
    tBaseVariable* v = VariableList->LookupVariable(name);
    EXPECT_NE(v, nullptr) << name;
    return *v;
  }
  tBaseCondition& Cond(const std::string& name) const {
    tBaseCondition* c = VariableList->LookupCondition(name);
    EXPECT_NE(c, nullptr) << name;
    return *c;
  }

  std::vector<tN2kMsg> Sent(uint32_t pgn) const {
    std::vector<tN2kMsg> of_pgn;
    for (const tN2kMsg& msg : sent) {
      if (msg.PGN == pgn) of_pgn.push_back(msg);
    }
    return of_pgn;
  }

  tTempDir dir;
  std::vector<tN2kMsg> sent;
  zel::tScopedManualClock clock;
};

// prefix followed by number. Appended, not "literal" + std::string: the Release build's GCC 12
// takes that for an overlapping copy.
inline std::string Named(const char* prefix, int number) {
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

// "<name><type>...</type>...</name>" from pairs.
inline std::string Item(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string xml = "<" + name + ">";
  for (const auto& [key, value] : fields) xml += "<" + key + ">" + value + "</" + key + ">";
  return xml + "</" + name + ">";
}

}  // namespace rules_test
