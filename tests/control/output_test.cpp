// Printed output of a step, station files, mean bed of IZBM = 3, maximum
// stage and the end-of-run files.
#include "control/output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/card_deck.h"
#include "control/control.h"
#include "hydraulics/meanbed.h"

using namespace kav;
using kavtest::stripped_lines;

namespace {

constexpr float FT_PER_MM = 0.0032808396f;

// One link per entry of sizes, every point with a plain state.
void network(const std::vector<int>& sizes) {
  State& s = st();
  s.JLINKS = static_cast<int>(sizes.size());
  s.CONV(1) = s.CONV(2) = s.CONV(3) = 1.0f;
  s.GRAV = 32.174f;
  s.UPD = 1.0f;
  s.DELT = s.DELT0 = 1.0f;
  for (int L = 1; L <= s.JLINKS; ++L) {
    s.LNUM(L) = 10 + L;
    s.II(L) = sizes[static_cast<std::size_t>(L - 1)];
    for (int I = 1; I <= s.II(L); ++I) {
      s.Y(I, L) = 105.0f;
      s.Q(I, L) = 500.0f;
      s.VEL(I, L) = 1.5f;
      s.RH(I, L) = 3.2f;
      s.WIDTH(I, L) = 80.0f;
      s.FACT(I, L) = 0.03f;
      s.TALWG(I, L) = 100.0f;
      s.TALWGI(I, L) = 100.0f;
    }
  }
}

class OutputTest : public kavtest::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    units::open_created(4, "list.out");
  }
  std::vector<std::string> lines_of(const std::string& name, int unit) {
    units::close(unit);
    return stripped_lines(file(name));
  }
};

// ------------------------------------------------------------- mean bed

struct BedCase {
  const char* name;
  std::vector<float> x, z;
  float want;
};

TEST_F(OutputTest, MeanBedOfTheStoredSection) {
  const float THALWEG = -7.0f;
  const BedCase cases[] = {
      // Between the second and the second-last point: (2+0)/2*10 + (0+2)/2*10 over 20.
      {"five points", {0, 10, 20, 30, 40}, {10, 2, 0, 2, 10}, 1.0f},
      {"four points", {0, 10, 20, 30}, {8, 1, 3, 8}, 2.0f},
      // Too few points for the inner mean: the mean over the whole section.
      {"three points", {0, 10, 20}, {4, 0, 4}, 2.0f},
      {"two points", {0, 10}, {1, 3}, 2.0f},
      // No inner width: the whole section again.
      {"vertical inner points", {0, 5, 5, 5, 10}, {6, 0, 0, 0, 6}, 3.0f},
      // No width at all: the thalweg.
      {"one point", {3}, {2}, THALWEG},
      {"one station", {4, 4, 4}, {1, 2, 3}, THALWEG},
      {"no points", {}, {}, THALWEG},
  };
  State& s = st();
  s.JLINKS = 1;
  s.II(1) = static_cast<int>(std::size(cases));
  int I = 0;
  for (const auto& c : cases) {
    ++I;
    const int np = static_cast<int>(c.x.size());
    s.ZN(I, 1, 1) = static_cast<float>(np);
    s.XN(I, 1, 1) = 5280.0f;
    s.ZN(I, 1, 2) = 99999.0f;
    s.XN(I, 1, 2) = np ? c.x[0] : 0.0f;
    for (int j = 0; j < np; ++j) {
      s.XN(I, 1, j + 3) = c.x[static_cast<std::size_t>(j)];
      s.ZN(I, 1, j + 3) = c.z[static_cast<std::size_t>(j)];
    }
    s.XN(I, 1, np + 3) = (np ? c.x.back() : 0.0f) + 1.0f;
    s.ZN(I, 1, np + 3) = 99999.0f;
    s.TALWG(I, 1) = THALWEG;
  }
  update_mean_bed();
  I = 0;
  for (const auto& c : cases) EXPECT_FLOAT_EQ(s.TALWEG(++I, 1), c.want) << c.name;
}

// ----------------------------------------------------------- max stage

TEST_F(OutputTest, MaxStageKeepsTheHighestStage) {
  network({3});
  State& s = st();
  for (int I = 1; I <= 3; ++I) s.YMAX(I, 1) = -9999.0f;
  s.Y(1, 1) = 104.0f;
  update_max_stage();
  s.Y(1, 1) = 103.0f;
  s.Y(2, 1) = 106.0f;
  update_max_stage();
  EXPECT_EQ(s.YMAX(1, 1), 104.0f);
  EXPECT_EQ(s.YMAX(2, 1), 106.0f);
  EXPECT_EQ(s.YMAX(3, 1), 105.0f);
}

// ----------------------------------------------------- print decision

TEST_F(OutputTest, PrintStepsMatchOutputTimesInTenths) {
  const struct {
    float tout, delt0;
    int itprev;
    bool print;
  } cases[] = {
      {2.96f, 1.0f, 3, true},   // NINT(29.6) = 30
      {2.96f, 1.0f, 2, false},  //
      {0.04f, 1.0f, 0, true},   // the first step prints only near zero
      {0.05f, 1.0f, 0, false},  // NINT(0.5) = 1
      {-0.04f, 1.0f, 0, true},  //
      {9.0f, 0.5f, 1, true},    // the second step always prints
      {1.5f, 0.5f, 3, true},    //
      {1.5f, 0.5f, 4, false},   //
  };
  for (const auto& c : cases) {
    State& s = st();
    s.JNITOUT = 1;
    s.TOUT(1) = c.tout;
    s.DELT0 = c.delt0;
    s.ITPREV = c.itprev;
    EXPECT_EQ(is_print_step(), c.print) << "TOUT " << c.tout << " ITPREV " << c.itprev;
  }
}

// ---------------------------------------------------------- page table

// Positions of the page headers in a listing: the index of the row that
// follows each header, counting rows from 1 over the whole table.
std::vector<int> header_rows(const std::vector<std::string>& lines) {
  std::vector<int> out;
  int row = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto& l = lines[k];
    if (!l.empty() && l[0] == '1' && l.find("IT=") != std::string::npos) out.push_back(row + 1);
    if (l.size() > 20 && l[0] == ' ' && l.find("IT=") == std::string::npos &&
        l.find("LINK") == std::string::npos && l.find("---") == std::string::npos)
      ++row;
  }
  return out;
}

TEST_F(OutputTest, PageHeadersFollowEvery55CountedLines) {
  const struct {
    std::vector<int> sizes;
    std::vector<int> rows;  // rows (over the table) that a header precedes
  } cases[] = {
      {{60}, {1, 56}},
      {{30, 30}, {1, 55}},  // the blank line before link 2 counts
      {{55, 5}, {1, 56}},   // the blank line of link 2 reaches 110: header after it
  };
  for (const auto& c : cases) {
    reset_state();
    units::reset();
    units::open_created(4, "list.out");
    network(c.sizes);
    st().IT = 3;
    st().ITPREV = 2;
    write_page_table();
    auto lines = lines_of("list.out", 4);
    EXPECT_EQ(header_rows(lines), c.rows) << "links of " << c.sizes[0] << " points";
    // The table opens with a blank line and a header.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1].substr(0, 1), "1");
  }
}

TEST_F(OutputTest, BlankLineOfALinkThatReachesThePageTakesTheHeaderAfterIt) {
  network({55, 5});
  write_page_table();
  auto lines = lines_of("list.out", 4);
  // blank, header (5 lines), 55 rows, blank, header, 5 rows
  ASSERT_EQ(lines.size(), 1u + 5 + 55 + 1 + 5 + 5);
  EXPECT_EQ(lines[61], "");
  EXPECT_EQ(lines[62].substr(0, 1), "1");
}

TEST_F(OutputTest, RowShowsThePointInItsColumns) {
  network({2});
  State& s = st();
  s.IZBM = 0;
  s.RM(1, 1) = 12.5f;
  s.TALWGI(1, 1) = 100.5f;
  s.TALWG(1, 1) = 100.0f;
  s.D50(1, 1) = FT_PER_MM;
  s.SF(1, 1) = 0.0001f;
  s.Q(2, 1) = 0.0f;  // no flow: FR2 0
  write_page_table();
  auto lines = lines_of("list.out", 4);
  ASSERT_EQ(lines.size(), 8u);
  const std::string& r = lines[6];
  EXPECT_EQ(r.substr(1, 5), "   11");         // LINK
  EXPECT_EQ(r.substr(6, 3), "  1");           // PT
  EXPECT_EQ(r.substr(13, 9), "   12.500");    // STATION
  EXPECT_EQ(r.substr(22, 9), "  105.000");    // STAGE
  EXPECT_EQ(r.substr(31, 10), "    500.00");  // DISCHG
  EXPECT_EQ(r.substr(62, 9), "  100.000");    // THALWEG: TALWG with IZBM 0
  EXPECT_EQ(r.substr(87, 6), "  0.50");       // DEG: lowering since the input
  EXPECT_EQ(r.substr(100, 8), "   1.000");    // D50 in mm
  // FR2 = V^3 B / (g Q) = 3.375 * 80 / (32.174 * 500)
  EXPECT_EQ(r.substr(118, 8), "   0.017");
  EXPECT_EQ(lines[7].substr(118, 8), "   0.000");
  EXPECT_EQ(s.FR2, 0.0f);
}

TEST_F(OutputTest, MetricRowAndMeanBedColumn) {
  network({1});
  State& s = st();
  s.CONV(1) = 0.3048f;
  s.CONV(2) = 1609.344f;
  s.CONV(3) = 0.02831685f;
  s.IZBM = 3;
  s.TALWEG(1, 1) = 101.0f;
  s.RM(1, 1) = 2.0f;
  s.D50(1, 1) = 2.0f * FT_PER_MM;
  write_page_table();
  auto lines = lines_of("list.out", 4);
  const std::string& r = lines.back();
  EXPECT_EQ(r.substr(13, 9), " 3218.688");  // 2 miles
  EXPECT_EQ(r.substr(22, 9), "   32.004");  // 105 ft
  EXPECT_EQ(r.substr(31, 10), "     14.16");
  EXPECT_EQ(r.substr(62, 9), "   30.785");  // TALWEG with IZBM 3
  EXPECT_EQ(r.substr(100, 8), "   2.000");  // D50 in mm in both unit systems
}

TEST_F(OutputTest, StepLineOrFullTable) {
  network({2});
  State& s = st();
  s.JNITOUT = 1;
  s.TOUT(1) = 0.0f;
  s.IT = 4;
  s.ITPREV = 3;
  s.DYNMAX = 0.5f;
  s.DQMAX = 2.0f;
  s.Q(1, 1) = 512.25f;
  step_output(false);
  step_output(true);  // a singular step prints its table whatever the times
  auto lines = lines_of("list.out", 4);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(29, ' ') +
                          "IT=   4 ttIME=    3. ITHYD=   0 DYNMAX= 0.500     "
                          "DQMAX=  2.00     tDELT= 1.00 OUTFLOW=    512.25");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3].substr(0, 40), "1" + std::string(28, ' ') + "IT=   4 tTI");
}

// -------------------------------------------------------- station files

TEST_F(OutputTest, StationFileHeaderAndRecords) {
  const struct {
    const char* name;
    int nstube, iso, isedi;
    std::string header2;
    std::vector<std::string> header3;  // third header line, and its continuation
    std::size_t record_lines;
  } cases[] = {
      {"no sediment",
       0,
       0,
       0,
       "  11   2   0   0   0   0   0      5.     10.   50.00",
       {" ttime      Y        Q  roughness    VEL   TALWEG     qstot    be    avgcon"},
       1},
      {"three tubes without suspended load",
       3,
       0,
       1,
       "  11   2   3   0   1   0   0      5.     10.   50.00",
       {" ttime      Y        Q  roughness    VEL   TALWEG     qstot    be       con1     con2     "
        "con3  avgcon"},
       1},
      // Ten tubes: the tenth number does not fit I1, the average goes on a
      // line of its own.
      {"ten tubes",
       10,
       1,
       1,
       "  11   2  10   0   1   1   0      5.     10.   50.00",
       {" ttime      Y        Q  roughness    VEL   TALWEG     qstot    be       con1     con2     "
        "con3"
        "     con4     con5     con6     con7     con8     con9     con*",
        "  avgcon"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    units::reset();
    network({3});
    State& s = st();
    s.nu1 = 1;
    s.NULINK(1) = 1;
    s.NUPT(1) = 2;
    s.nstube = c.nstube;
    s.iso = c.iso;
    s.isedi = c.isedi;
    s.Nf = 2;
    s.TEND = 5.0f;
    s.RM(2, 1) = 10.0f;
    s.tnalt = 50.0f;
    for (int k = 1; k <= c.nstube; ++k) {
      s.CSUS(2, 1, 1, k) = 0.001f * k;
      s.CSUS(2, 1, 2, k) = 0.001f;
    }
    units::open_created(station_unit(1), "sta01.out");
    s.IT = 1;
    s.ITPREV = 0;
    write_station_records();
    s.IT = 2;
    s.ITPREV = 1;
    write_station_records();
    auto lines = lines_of("sta01.out", station_unit(1));
    ASSERT_EQ(lines.size(), 2 + c.header3.size() + 2 * c.record_lines);
    EXPECT_EQ(lines[0], "LINK,I,nstube,iunst,isedi,iso,ised,ttend,tnal");
    EXPECT_EQ(lines[1], c.header2);
    for (std::size_t k = 0; k < c.header3.size(); ++k) EXPECT_EQ(lines[2 + k], c.header3[k]);
    const std::string& rec = lines[2 + c.header3.size()];
    EXPECT_EQ(rec.substr(0, 24), "    0.00 105.000   500.0");
    if (c.nstube == 10) {
      // Tube k holds 0.001 k + 0.001; the average of the ten is 0.0065.
      EXPECT_EQ(rec.substr(67, 9), "  0.00200");
      EXPECT_EQ(rec.substr(67 + 9 * 9, 9), "  0.01100");
      EXPECT_EQ(lines[3 + c.header3.size()], "    0.01");  // F8.2 of 0.0065
      EXPECT_FLOAT_EQ(st().CON(10), 0.011f);
    } else {
      EXPECT_EQ(rec.size(), 67u);
    }
  }
}

// ------------------------------------------------------------ end of run

class EndOfRunTest : public OutputTest {
 protected:
  // Runs the end of run; returns the exit status it ends with.
  int run_end() {
    put("ctl.dat", "g50.out\ng60.out\ng55.out\n");
    units::open_existing(23, "ctl.dat");
    units::open_created(13, "geometry.out");
    units::open_created(14, "ws_depth.out");
    return run_with_stops([] { end_of_run(); });
  }
};

TEST_F(EndOfRunTest, GradationsAreMeansOverThePointSlots) {
  network({3});
  State& s = st();
  s.Nf = 2;
  s.nstube = 3;
  s.TEND = 96.0f / 24.0f;
  s.UPD = 24.0f;
  s.tnalt = 50.0f;
  for (int I = 1; I <= 3; ++I) {
    s.D50INI(I, 1) = 2.0f * FT_PER_MM;
    s.D50(I, 1) = 1.5f * FT_PER_MM;
    s.PBED0N(I, 1, 1) = 0.25f;
    s.PBED0N(I, 2, 1) = 0.75f;
    s.NXN(I, 1) = 2;
    s.NSECN(I, 1) = 100 + I;
    s.YMAX(I, 1) = 104.0f + I;
  }
  // Point 1: slots 3 and 4 hold its two points; the heading, wall and
  // beyond slots hold values that must not count.
  for (int c = 1; c <= 2; ++c) {
    s.PJN(1, 1, c, 1) = 9.0f;
    s.PJN(1, 2, c, 1) = 9.0f;
    s.PJN(1, 5, c, 1) = 9.0f;
  }
  s.PJN(1, 3, 1, 1) = 0.2f;
  s.PJN(1, 4, 1, 1) = 0.4f;
  s.PJN(1, 3, 2, 1) = 0.6f;
  s.PJN(1, 4, 2, 1) = 1.0f;  // means 0.3 and 0.8, normalised 0.2727, 0.7273
  // Point 2 has no fractions at all.
  EXPECT_EQ(run_end(), 0);  // the normal end

  auto g50 = stripped_lines(file("g50.out"));
  auto g60 = stripped_lines(file("g60.out"));
  auto g55 = stripped_lines(file("g55.out"));
  ASSERT_EQ(g50.size(), 6u);
  EXPECT_EQ(g50[0], " start link  sec   d50(mm)  size fraction------");
  EXPECT_EQ(g50[1], "nstube,iunst,isedi,iso,ised,ttend,tnal");
  EXPECT_EQ(g50[2], "   3   0   0   0   0     96.   50.00");
  EXPECT_EQ(g50[3], "    1    1  2.0000  0.2500  0.7500");
  ASSERT_EQ(g60.size(), 6u);
  EXPECT_EQ(g60[0], " end   link  sec   d50(mm)  size fraction------");
  EXPECT_EQ(g60[3], "    1    1  1.5000  0.2727  0.7273");
  EXPECT_EQ(g60[4], "    1    2  1.5000  0.0000  0.0000");
  ASSERT_EQ(g55.size(), 3u);
  EXPECT_EQ(g55[0], "    1  101    1 105.000");

  auto list = stripped_lines(file("list.out"));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[3], std::string(29, ' ') + "END OF SIMULATION");
  EXPECT_EQ(list[4], std::string(29, ' ') + std::string(17, '-'));
  EXPECT_FALSE(units::is_open(13));
  EXPECT_FALSE(units::is_open(14));
}

// The final gradation is the mean over the points under water at the last
// stage, the points the median size is taken from: the dry bank points are
// left out. A section with no point under water takes all its points.
TEST_F(EndOfRunTest, FinalGradationOverThePointsUnderWater) {
  network({2});
  State& s = st();
  s.Nf = 2;
  // Both sections: points at 104, 100, 98 ft; layers 0.5/0.5 (bank), 0/1
  // and 0.2/0.8.
  const float z[] = {104.0f, 100.0f, 98.0f}, sand[] = {0.5f, 0.0f, 0.2f};
  for (int I = 1; I <= 2; ++I) {
    s.NXN(I, 1) = 3;
    for (int j = 3; j <= 5; ++j) {
      s.ZN(I, 1, j) = z[j - 3];
      s.PJN(I, j, 1, 1) = sand[j - 3];
      s.PJN(I, j, 2, 1) = 1.0f - sand[j - 3];
    }
  }
  s.Y(1, 1) = 101.0f;  // two points under water: sand (0 + 0.2)/2
  s.Y(2, 1) = 97.0f;   // none: all three, (0.5 + 0 + 0.2)/3
  EXPECT_EQ(run_end(), 0);
  auto g60 = stripped_lines(file("g60.out"));
  ASSERT_EQ(g60.size(), 5u);
  EXPECT_EQ(g60[3], "    1    1  0.0000  0.1000  0.9000");
  EXPECT_EQ(g60[4], "    1    2  0.0000  0.2333  0.7667");
}

TEST_F(EndOfRunTest, FifteenClassesFitOneLine) {
  network({1});
  State& s = st();
  s.Nf = 15;
  s.NXN(1, 1) = 1;
  for (int c = 1; c <= 15; ++c) {
    s.PBED0N(1, c, 1) = 1.0f / 15.0f;
    s.PJN(1, 3, c, 1) = 2.0f;
  }
  EXPECT_EQ(run_end(), 0);  // the normal end
  auto g50 = stripped_lines(file("g50.out"));
  auto g60 = stripped_lines(file("g60.out"));
  ASSERT_EQ(g50.size(), 4u);
  ASSERT_EQ(g60.size(), 4u);
  EXPECT_EQ(g50[3].size(), 10u + 16 * 8);
  EXPECT_EQ(g60[3].substr(10 + 15 * 8), "  0.0667");
}

TEST_F(EndOfRunTest, MetricMaximumStage) {
  network({3});
  State& s = st();
  s.CONV(1) = 0.3048f;
  const float ymax[] = {10.5f, 11.0f, 12.25f};
  for (int I = 1; I <= 3; ++I) {
    s.YMAX(I, 1) = ymax[I - 1];
    s.Y(I, 1) = ymax[I - 1] - 1.0f;  // the stages at the end lie below their maxima
  }
  EXPECT_EQ(run_end(), 0);  // the normal end
  auto g55 = stripped_lines(file("g55.out"));
  ASSERT_EQ(g55.size(), 3u);
  EXPECT_EQ(g55[0].substr(15), "   3.200");
  EXPECT_EQ(g55[1].substr(15), "   3.353");
  EXPECT_EQ(g55[2].substr(15), "   3.734");
}

// The stage at the end of the run is one of the stages it reached: a point
// whose running maximum was never raised (a run of the first step only)
// shows that stage; a maximum above it is kept.
TEST_F(EndOfRunTest, MaximumStageIsAtLeastTheLastStage) {
  network({3});
  State& s = st();
  const struct {
    float ymax, y;
    const char* shown;
  } cases[] = {
      {-9999.0f, 104.25f, " 104.250"},  // never raised
      {106.0f, 105.0f, " 106.000"},     // the running maximum stands
      {105.5f, 105.5f, " 105.500"},
  };
  for (int I = 1; I <= 3; ++I) {
    s.YMAX(I, 1) = cases[I - 1].ymax;
    s.Y(I, 1) = cases[I - 1].y;
  }
  EXPECT_EQ(run_end(), 0);
  auto g55 = stripped_lines(file("g55.out"));
  ASSERT_EQ(g55.size(), 3u);
  for (int I = 1; I <= 3; ++I) EXPECT_EQ(g55[I - 1].substr(15), cases[I - 1].shown) << I;
}

TEST_F(EndOfRunTest, MissingFileNameEndsBeforeAnyTable) {
  network({1});
  put("ctl.dat", "g50.out\ng60.out\n");
  units::open_existing(23, "ctl.dat");
  int status = run_with_stops([] { end_of_run(); });
  EXPECT_EQ(status, STATUS_RECORD);
  EXPECT_FALSE(exists("g55.out"));
  EXPECT_EQ(file("list.out").find("END OF SIMULATION"), std::string::npos);
}

}  // namespace
