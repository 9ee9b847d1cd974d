// Whole runs through the time loop: the example decks to the normal end,
// the station and end-of-run files, the stops of a singular node system and
// of a blown-up solution, and the decks that ask for solvers this version
// does not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"
#include "e2e/deck_builder.h"
#include "e2e/harness.h"

using kavtest::add_junction_piers;
using kavtest::copy_example;
using kavtest::replace_line;
using kavtest::run_program;
using kavtest::RunResult;
using kavtest::stop_code;
using kavtest::TempDir;

namespace {

namespace dk = kavtest::deck;

using Lines = std::vector<std::string>;

using kavtest::lines_of;

// The switch card of the prismatic example (no first-step profile).
const char* PRISMATIC_OP0 = "OP     0       0       0       0       0       0";

// A station record: elapsed time, stage, discharge (input units).
struct Record {
  double t, y, q;
};

std::vector<Record> records(const Lines& station) {
  std::vector<Record> out;
  for (std::size_t k = 3; k < station.size(); ++k) {
    const std::string& l = station[k];
    out.push_back(
        {std::stod(l.substr(0, 8)), std::stod(l.substr(8, 8)), std::stod(l.substr(16, 8))});
  }
  return out;
}

int count_with(const Lines& lines, const std::string& what, bool at_start = false) {
  int n = 0;
  for (const auto& l : lines)
    if (at_start ? l.rfind(what, 0) == 0 : l.find(what) != std::string::npos) ++n;
  return n;
}

// Page headers of the main listing: "1" in column 1 and the step.
int page_headers(const Lines& listing) {
  int n = 0;
  for (const auto& l : listing)
    if (!l.empty() && l[0] == '1' && l.find(" IT=") != std::string::npos) ++n;
  return n;
}

class TimeLoopRun : public ::testing::Test {
 protected:
  RunResult run() { return r = run_program(dir.path()); }
  Lines file(const std::string& name) { return lines_of(dir.read(name)); }
  TempDir dir;
  RunResult r;
};

TEST_F(TimeLoopRun, PrismaticChannelRunsToTheEnd) {
  copy_example("prismatic", dir.path());
  run();
  EXPECT_EQ(stop_code(r), 9999) << r.err;
  EXPECT_EQ(r.status, 0);

  Lines list = file("kavs05.out");
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[list.size() - 2], std::string(29, ' ') + "END OF SIMULATION");
  // 0 to 5 days by 0.5: 11 steps; full tables at the output times 0..5 and
  // at the second step, step lines at the four others.
  EXPECT_EQ(page_headers(list), 7);
  EXPECT_EQ(count_with(list, " ttIME="), 4);

  const double bed[] = {100.0, 152.8, 205.6};  // points 1, 11, 21
  for (int j = 1; j <= 3; ++j) {
    SCOPED_TRACE("station " + std::to_string(j));
    Lines sta = file("kavl0" + std::to_string(j) + ".out");
    ASSERT_EQ(sta.size(), 3u + 11);
    EXPECT_EQ(sta[0], "LINK,I,nstube,iunst,isedi,iso,ised,ttend,tnal");
    auto rec = records(sta);
    for (std::size_t k = 0; k < rec.size(); ++k) {
      EXPECT_DOUBLE_EQ(rec[k].t, 0.5 * static_cast<double>(k));
      // Uniform flow holds the depth near its normal 8.52 ft and the
      // discharge near the 5000 cfs that enter.
      EXPECT_NEAR(rec[k].y - bed[j - 1], 8.52, 0.5);
      EXPECT_NEAR(rec[k].q, 5000.0, 500.0);
    }
  }

  // Maximum stage: one line per point, at least every stage a station saw
  // from the second step on (the first step only shows the initial state).
  Lines ymax = file("kavs55.out");
  ASSERT_EQ(ymax.size(), 21u);
  for (int I = 1; I <= 21; ++I) {
    const std::string& l = ymax[static_cast<std::size_t>(I - 1)];
    EXPECT_EQ(std::stoi(l.substr(0, 5)), 1);
    EXPECT_EQ(std::stoi(l.substr(10, 5)), I);
  }
  auto up = records(file("kavl03.out"));
  double seen = -1e9;
  for (std::size_t k = 1; k < up.size(); ++k) seen = std::max(seen, up[k].y);
  EXPECT_NEAR(std::stod(ymax[20].substr(15, 8)), seen, 0.0015);

  // Gradation files: header and one line per point, without classes.
  for (const char* g : {"kavs50.out", "kavs60.out"}) {
    Lines gl = file(g);
    ASSERT_EQ(gl.size(), 3u + 21) << g;
    EXPECT_EQ(gl[3], "    1    1  0.0000");
  }
}

// The junction example routes its bed material (Yang's formula, 3 tubes,
// 2 sub-steps) while the flood passes.
TEST_F(TimeLoopRun, JunctionFloodRoutesItsBedMaterial) {
  copy_example("junction", dir.path());
  run();
  EXPECT_EQ(stop_code(r), 9999) << r.err;
  // One sediment step per time step from the second on.
  EXPECT_EQ(count_with(lines_of(r.out), "sediment routine"), 48);

  // The last page table (96 h): every point carries bed material, and the
  // bed has moved, by less than a metre, somewhere on every link.
  const auto rows = dk::last_table(dir.read("kavs05.out"), 24);
  ASSERT_EQ(rows.size(), 24u);
  double moved[4] = {0, 0, 0, 0};
  for (const auto& row : rows) {
    SCOPED_TRACE("link " + std::to_string(row.link) + " point " + std::to_string(row.pt));
    EXPECT_GT(row.sed_load, 1.0);
    EXPECT_LT(std::fabs(row.deg), 1.0);
    if (row.link >= 1 && row.link <= 3)
      moved[row.link] = std::max(moved[row.link], std::fabs(row.deg));
  }
  for (int L = 1; L <= 3; ++L) EXPECT_GT(moved[L], 0.005) << "link " << L;
  Lines list = file("kavs05.out");
  for (const auto& line : list) EXPECT_EQ(line.find("NaN"), std::string::npos) << line;

  // 0 to 96 hours by 2: 49 steps.
  auto lake = records(file("kavl01.out"));
  ASSERT_EQ(lake.size(), 49u);
  EXPECT_DOUBLE_EQ(lake.back().t, 96.0);
  // The flood of tributary A (40 -> 150 -> 40 m3/s) passes the outlet: the
  // outflow rises well above the base flow of 65 m3/s and returns to it.
  double peak = 0.0;
  for (const auto& x : lake) peak = std::max(peak, x.q);
  EXPECT_GT(peak, 150.0);
  EXPECT_LT(peak, 190.0);
  EXPECT_NEAR(lake.back().q, 65.0, 1.0);
  // The lake end holds the lake level.
  for (const auto& x : lake) EXPECT_NEAR(x.y, 22.97, 0.01);
  // Tributary B carries its steady 25 m3/s at its upstream end.
  for (const auto& x : records(file("kavl03.out"))) EXPECT_NEAR(x.q, 25.0, 0.5);

  // Every point of the three links (10 + 7 + 7) in the maximum-stage file.
  EXPECT_EQ(file("kavs55.out").size(), 24u);
}

// Two bridge piers at point 5 of the outlet ("scour.bri" with NSCOUR 1, the
// pier edge stations with the section): the pier scour routine limits the
// tubes that hold a pier at every sub-step. The median size printed for
// every point is recomputed from its bed after each step, piers or not.
// The run ends normally.
TEST_F(TimeLoopRun, JunctionWithBridgePiersRoutesTheirScourLimit) {
  copy_example("junction", dir.path());
  add_junction_piers(dir, "SB     1       5       2       1    1.50    0.00    1.00");
  run();
  EXPECT_EQ(stop_code(r), 9999) << r.err;
  const auto rows = dk::last_table(dir.read("kavs05.out"), 24);
  ASSERT_EQ(rows.size(), 24u);
  int seen = 0, changed = 0;
  for (const auto& row : rows) {
    if (row.link != 1) continue;
    EXPECT_GT(row.d50, 0.25) << "point " << row.pt;
    EXPECT_LT(row.d50, 32.0) << "point " << row.pt;
    if (row.d50 != 1.8) ++changed;
    ++seen;
  }
  EXPECT_EQ(seen, 10);
  EXPECT_GT(changed, 0);
}

TEST_F(TimeLoopRun, ElapsedTimeEndsTheRunAfterElevenSteps) {
  copy_example("prismatic", dir.path());
  replace_line(dir, "kavs05.hyd", "TM  0.00    5.00    0.50", "TM  0.00   10.00    1.00");
  replace_line(dir, "kavs05.hyd", "DT    3.     0.5", "DT    3.     1.0");
  replace_line(dir, "kavs05.hyd", "BL    6.    60.0 5000.00    0.00  108.52",
               "BL    6.    60.0 5000.00    0.00  108.52\n"
               "BL    9.    60.0 5000.00    0.00  108.52\n"
               "BL   12.    60.0 5000.00    0.00  108.52");
  run();
  EXPECT_EQ(stop_code(r), 9999) << r.err;
  auto rec = records(file("kavl01.out"));
  ASSERT_EQ(rec.size(), 11u);
  EXPECT_DOUBLE_EQ(rec.front().t, 0.0);
  EXPECT_DOUBLE_EQ(rec.back().t, 10.0);
}

TEST_F(TimeLoopRun, SingularNodeSystemPrintsTheStepAndStops) {
  copy_example("prismatic", dir.path());
  // Both nodes in position 1 of their group: a row of the node matrix stays
  // empty.
  replace_line(dir, "kavs05.hyd", "ND    -2       0       1       0       0       1       2",
               "ND    -2       0       1       0       0       1       1");
  run();
  EXPECT_EQ(stop_code(r), 1984) << r.err;
  EXPECT_EQ(r.status, kav::stop_status(1984));
  // Standard error says which step, which group and its nodes.
  EXPECT_NE(r.err.find("STOP 1984: the node system of the network is singular at step IT=2 "
                       "(time 0.500 day): the matrix of node group 1 has a zero determinant "
                       "(nodes 1, 2)"),
            std::string::npos)
      << r.err;

  Lines list = file("kavs05.out");
  EXPECT_EQ(count_with(list, " ERROR NO.  2 IT=  2"), 1);
  // Step 1 at output time 0 and the singular step 2, both in full.
  EXPECT_EQ(page_headers(list), 2);
  EXPECT_EQ(count_with(list, "     1 21       20.000", true), 2);  // last row of each table
  EXPECT_EQ(count_with(list, "END OF SIMULATION"), 0);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(file("kavl0" + std::to_string(j) + ".out").size(), 5u);
  EXPECT_FALSE(dir.exists("kavs55.out"));
}

TEST_F(TimeLoopRun, BlownUpSolutionIsReportedNotPrintedAsConverged) {
  copy_example("junction", dir.path());
  // An inflow near the top of the 4-byte range in m3/s (a number beyond the
  // range is unreadable input) is beyond it in cfs: the node system fills
  // with infinities and the stages become NaN in the second step.
  replace_line(dir, "kavs05.hyd", "BL   12.    15.0   40.00  125.48   25.00  114.22   22.97",
               "BL   12.    15.0 3.0E+38  125.48   25.00  114.22   22.97");
  run();
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_NE(r.err.find("the hydraulic solution failed at step IT=2"), std::string::npos) << r.err;
  EXPECT_EQ(stop_code(r), -1);

  Lines list = file("kavs05.out");
  EXPECT_EQ(count_with(list, "THE HYDRAULIC SOLUTION FAILED AT IT=    2"), 1);
  EXPECT_EQ(page_headers(list), 2);
  EXPECT_EQ(count_with(list, "END OF SIMULATION"), 0);
  Lines sta = file("kavl01.out");
  ASSERT_EQ(sta.size(), 5u);
  EXPECT_NE(sta[4].find("NaN"), std::string::npos);
  EXPECT_FALSE(dir.exists("kavs55.out"));
}

// Run mode 2 solves steady flow over the network at every step: the
// prismatic channel carries its inflow at every station and stays near its
// normal depth.
TEST_F(TimeLoopRun, SteadyNetworkModeCarriesTheInflowEverywhere) {
  copy_example("prismatic", dir.path());
  replace_line(dir, "kavs05.hyd", PRISMATIC_OP0,
               "OP     0       0       2       0       0       0");
  run();
  EXPECT_EQ(stop_code(r), 9999) << r.err;
  EXPECT_NE(r.out.find("hydraulic routine (steady)"), std::string::npos);
  for (int j = 1; j <= 3; ++j) {
    auto rec = records(file("kavl0" + std::to_string(j) + ".out"));
    ASSERT_EQ(rec.size(), 11u);
    EXPECT_NEAR(rec.back().q, 5000.0, 5000.0 * 0.005) << "station " << j;
    // Bed at 100 ft at point 1, rising 5.28 ft a mile; the depth stays within
    // half a foot of the 8.5 ft of the point cards.
    const double bed = 100.0 + 5.28 * (j == 1 ? 0 : j == 2 ? 10 : 20);
    EXPECT_NEAR(rec.back().y - bed, 8.5, 0.5) << "station " << j;
  }
}

}  // namespace
