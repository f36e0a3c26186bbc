// The main of the test binaries: GoogleTest with every test isolated.
#include <gtest/gtest.h>

#include "tests/support/test_isolation.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Owned by GoogleTest once appended.
  ::testing::UnitTest::GetInstance()->listeners().Append(new tTestIsolation);
  return RUN_ALL_TESTS();
}
