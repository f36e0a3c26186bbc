#include "tests/support/test_isolation.h"

#include "platform/paths.h"

void tTestIsolation::OnTestStart(const ::testing::TestInfo&) {
  scratch_ = std::make_unique<tScratch>();
  // The home is read once per process; a test gets its own all the same.
  scratch_->old_home = HomeDirectory();
  SetHomeDirectory(scratch_->home.Path());
}

void tTestIsolation::OnTestEnd(const ::testing::TestInfo&) {
  if (!scratch_) return;
  SetHomeDirectory(scratch_->old_home);
  scratch_.reset();
}
