/*
 * Checks ERRWAR's listing output and counters: each test resets the shared state and units, opens
 * unit 4 on main.out in a temporary directory, calls ERRWAR, then reads the file back. Severity 1
 * gives a counted warning line, 2 a counted error line after an empty line, and above 2 also a
 * stop with code 1002.
 */
#include "common/errwar.h"

#include <gtest/gtest.h>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "e2e/harness.h"

using namespace kav;

namespace {

class ErrwarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    units::reset();
    units::open_created(4, (dir.path() / "main.out").string());
  }
  void TearDown() override { units::reset(); }
  // Closes unit 4 before reading main.out, so call it only after a test's last ERRWAR call.
  std::string listing() {
    units::close(4);
    return dir.read("main.out");
  }
  kavtest::TempDir dir;
};

}  // namespace

TEST_F(ErrwarTest, WarningWritesOneLineAndCountsIt) {
  ERRWAR(1, 3, 0, 12, 4, 0.25f);
  EXPECT_EQ(st().NWARN, 1);
  EXPECT_EQ(st().NERR, 0);
  EXPECT_EQ(listing(),
            " -------------------- WARNING NO.  3 IT=  0 ID1=   12 ID2=    4 PARAM=    "
            "0.2500000000    \r\n");
}

TEST_F(ErrwarTest, ErrorWritesAnEmptyLineThenTheReport) {
  ERRWAR(2, 49, 0, 0, 0, 0.0f);
  EXPECT_EQ(st().NERR, 1);
  EXPECT_EQ(st().NWARN, 0);
  EXPECT_EQ(listing(),
            "\r\n ******************** ERROR NO. 49 IT=  0 ID1=    0 ID2=    0 PARAM=     "
            "0.000000000    \r\n");
}

TEST_F(ErrwarTest, SeverityAboveTwoCountsAndStopsWith1002) {
  try {
    ERRWAR(3, 12, 0, 5, 9, 1.0f);
    FAIL() << "no stop";
  } catch (const StopCode& s) {
    EXPECT_EQ(s.code, 1002);
  }
  // The error is counted even though the call ends by throwing.
  EXPECT_EQ(st().NERR, 1);
  EXPECT_NE(listing().find(" ERROR NO. 12 "), std::string::npos);
}

TEST_F(ErrwarTest, FieldsTooNarrowShowAsterisks) {
  // IT 1234 overflows three columns, ID1 123456 and ID2 -12345 overflow five, so each prints as
  // asterisks.
  ERRWAR(2, 2, 1234, 123456, -12345, -3.5f);
  std::string l = listing();
  EXPECT_NE(l.find(" IT=*** ID1=***** ID2=***** PARAM="), std::string::npos) << l;
}
