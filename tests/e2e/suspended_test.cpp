// Whole runs of the junction example with the suspended load on: the
// concentrations that the inflow series carry down the tributaries and mix at
// the junction, and a run with every process of the scheme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/susbudget.h"

using kavtest::copy_example;
using kavtest::lines_of;
using kavtest::replace_line;
using kavtest::run_program;
using kavtest::RunResult;
using kavtest::stop_code;
using kavtest::TempDir;

namespace {

using Lines = std::vector<std::string>;

const char* SWITCHES = "SW     5       1       1       0      15       0       0       1       0";
const char* YANG = "FM  1.00   50.00";
const char* BEDLOAD = "FM  4.00   50.00";  // a bed-load formula, as the suspended load needs

using kavtest::susbudget::Block;
using kavtest::susbudget::blocks;

class SuspendedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    copy_example("junction", dir.path());
    replace_line(dir, "kavs02.sed", YANG, BEDLOAD);
  }
  // The suspended load on (ISO 1) with the process combination isusp2.
  void switches(int isusp2) {
    char sw[80];
    std::snprintf(sw, sizeof sw, "SW%6d%8d%8d%8d%8d%8d%8d%8d%8d", 5, 1, 1, 1, isusp2, 0, 0, 1, 0);
    replace_line(dir, "kavs05.hyd", SWITCHES, sw);
  }
  RunResult run() { return r = run_program(dir.path()); }
  TempDir dir;
  RunResult r;
};

int count_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (const auto& l : lines_of(text))
    if (l.find(what) != std::string::npos) ++n;
  return n;
}

// Advection alone: after the flood of tributary A has passed (it ends at
// 72 h), every point of a tributary carries the concentration of its inflow
// series, and every point of the outlet the mixture of the two tributaries
// in proportion to their discharges (40 and 25 m3/s), class by class.
TEST_F(SuspendedRun, InflowConcentrationsAreCarriedDownAndMixedAtTheJunction) {
  switches(1);
  run();
  ASSERT_EQ(stop_code(r), 9999) << r.err;
  EXPECT_EQ(count_with(r.out, "suspension routine"), 48);

  const auto bl = blocks(dir.read("kavs11.out"));
  // The first step, then the second step and the printed times 24 .. 96 h.
  ASSERT_GE(bl.size(), 3u);
  const Block& last = bl.back();
  EXPECT_DOUBLE_EQ(last.time, 96.0);
  ASSERT_EQ(last.tubes, 3);
  ASSERT_EQ(last.classes, 7);
  ASSERT_EQ(last.c.size(), 4u);

  double total_a = 0.0, total_b = 0.0;
  for (int K = 1; K <= 7; ++K) {
    SCOPED_TRACE("class " + std::to_string(K));
    const double ca = last.c[2][7][1][K];  // upstream end of tributary A
    const double cb = last.c[3][7][1][K];  // upstream end of tributary B
    total_a += ca;
    total_b += cb;
    const double mix = (40.0 * ca + 25.0 * cb) / 65.0;
    for (int J = 1; J <= 3; ++J) {
      for (int I = 1; I <= 7; ++I) {
        EXPECT_NEAR(last.c[2][I][J][K], ca, 1e-3 * ca + 1e-12) << "link 2 point " << I;
        EXPECT_NEAR(last.c[3][I][J][K], cb, 1e-3 * cb + 1e-12) << "link 3 point " << I;
      }
      for (int I = 1; I <= 10; ++I)
        EXPECT_NEAR(last.c[1][I][J][K], mix, 2e-2 * mix + 1e-12) << "link 1 point " << I;
    }
  }
  // The series carry 80 and 60 ppm in the suspended classes.
  EXPECT_GT(total_a, 0.0);
  EXPECT_GT(total_b, 0.0);
  EXPECT_LE(total_a, 80e-6 * 1.0001);
  EXPECT_LE(total_b, 60e-6 * 1.0001);
}

// Every process of the scheme (advection, dispersion, transverse mixing and
// bed exchange) with the bed-material exchange in source form: the run ends
// normally and every concentration stays finite, non-negative and within the
// limit of 0.01 / Nf.
TEST_F(SuspendedRun, AllFourProcessesRunThroughTheFlood) {
  switches(15);
  replace_line(dir, "kavs05.hyd", "BC     0       0       0       0       0       0",
               "BC     0       0       0       1       0       0");
  run();
  ASSERT_EQ(stop_code(r), 9999) << r.err;
  EXPECT_EQ(count_with(r.out, "suspension routine"), 48);
  const std::string text = dir.read("kavs11.out");
  EXPECT_EQ(text.find("NaN"), std::string::npos);
  const auto bl = blocks(text);
  ASSERT_GE(bl.size(), 3u);
  for (const Block& b : bl)
    for (std::size_t L = 1; L < b.c.size(); ++L)
      for (std::size_t I = 1; I < b.c[L].size(); ++I)
        for (int J = 1; J <= b.tubes; ++J)
          for (int K = 1; K <= b.classes; ++K) {
            const double c = b.c[L][I][J][K];
            ASSERT_TRUE(std::isfinite(c));
            ASSERT_GE(c, 0.0);
            ASSERT_LE(c, 0.01 / 7 * 1.0001) << "link " << L << " point " << I;
          }
  const std::string list = dir.read("kavs05.out");
  EXPECT_EQ(list.find("NaN"), std::string::npos);
}

}  // namespace
