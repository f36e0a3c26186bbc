#pragma once
// Gives every test a fresh emulated-bus directory (ZEL_VCAN_DIR) and a fresh
// home (ZEL_HOME and the home directory), removed when the test ends, so no
// test meets another's endpoints or files, nor those of the machine.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

class tTestIsolation : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override;
  void OnTestEnd(const ::testing::TestInfo& test) override;

 private:
  struct tScratch {
    tTempDir vcan;
    tTempDir home;
    tScopedEnv vcan_env{"ZEL_VCAN_DIR", vcan.Path()};
    tScopedEnv home_env{"ZEL_HOME", home.Path()};
    std::string old_home;
  };
  std::unique_ptr<tScratch> scratch_;
};
