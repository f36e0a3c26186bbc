#pragma once
// A rule-engine test with the rules module in the module table: its start-up
// installs the trackers' hooks and loads the rules, its commands are found as
// the command port finds them, and its stop hook unloads the rules.

#include "core/module.h"
#include "rules/rules_module.h"
#include "tests/rules/rules_fixture.h"

namespace rules_test {

class tRulesModuleTest : public tRulesTest {
 protected:
  void SetUp() override {
    tRulesTest::SetUp();
    SetModules(modules_);
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    RunStopHooks();
    testing::internal::GetCapturedStdout();
    SetModules({});
    tRulesTest::TearDown();
  }
  // The module's start-up with these values; its console.
  std::string Start(const std::string& values) {
    Rules(values);
    testing::internal::CaptureStdout();
    RunStartStage(tStartStage::configure);
    return testing::internal::GetCapturedStdout();
  }

 private:
  static constexpr const tModule* modules_[] = {&Rules_Module};
};

}  // namespace rules_test
