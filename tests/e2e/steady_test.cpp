// Whole runs of the steady walk: run modes 3 (INITIL) and 4 (STEPMTD) on the
// junction and prismatic examples, a bifurcation whose discharge split has
// to be iterated (converged, and cut off by the iteration limit), a network
// whose links form a directed cycle, the first-step profile followed by
// the unsteady modes, and the standard step against an analytic profile at
// three resolutions (its error does not add up with the number of reaches).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/deck_builder.h"
#include "e2e/harness.h"

using kavtest::copy_example;
using kavtest::run_program;
using kavtest::RunResult;
using kavtest::stop_code;
using kavtest::TempDir;
namespace dk = kavtest::deck;

namespace {

using Lines = std::vector<std::string>;

int count_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Rewrites every line of a deck file that matches `pattern` (whole line).
int rewrite_lines(const TempDir& dir, const std::string& file, const std::string& pattern,
                  const std::string& replacement) {
  const std::regex re(pattern);
  std::string text;
  int n = 0;
  for (const auto& l : dk::lines_of(dir.read(file))) {
    if (std::regex_match(l, re)) {
      text += std::regex_replace(l, re, replacement) + "\n";
      ++n;
    } else {
      text += l + "\n";
    }
  }
  dir.write(file, text);
  return n;
}

// The OP card: ITRIB, INDTI, IUNST, IRDCRO, IFIRST, NSCOUR.
std::string op_card(int indti, int iunst, int ifirst) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "OP%6d%8d%8d%8d%8d%8d", 0, indti, iunst, 0, ifirst, 0);
  return buf;
}

void set_op(const TempDir& dir, const std::string& file, int indti, int iunst, int ifirst) {
  ASSERT_EQ(rewrite_lines(dir, file, "OP .*", op_card(indti, iunst, ifirst)), 1);
}

// ISWITCH 1 at point 1 of every link: the downstream stage is the control
// from which the standard-step profile of mode 4 starts.
void flag_downstream_controls(const TempDir& dir, const std::string& file) {
  EXPECT_GE(rewrite_lines(dir, file, R"((PA +-?\d+ +1 +\d+ +\d+ +\d+) +0)", "$1       1"), 1);
}

// Rows of the last page table by (link, point).
using Table = std::map<std::pair<int, int>, dk::Row>;
Table last_table(const std::string& listing, std::size_t rows) {
  Table t;
  for (const auto& r : dk::last_table(listing, rows)) t[{r.link, r.pt}] = r;
  return t;
}

struct WalkRun {
  TempDir dir;
  RunResult r;
  void go() { r = run_program(dir.path()); }
  std::string listing() const { return dir.read(dk::LISTING); }
};

// The junction example: outlet link 1 (10 points) from the junction (node 2)
// to the lake (stage 22.97 m), tributaries 2 and 3 (7 points each) from
// their inflow nodes; metric, EPSWIT 0.003 m. At the end (96 h) tributary A
// carries 40 m3/s, tributary B 25 m3/s.
constexpr double JUNCTION_EPSWIT = 0.003;

void expect_junction_balance(const Table& t, double qa, double qb) {
  ASSERT_EQ(t.size(), 24u);
  // Discharge: each tributary carries its inflow along its whole length, the
  // outlet their sum.
  for (int I = 1; I <= 7; ++I) {
    EXPECT_NEAR(t.at({2, I}).q, qa, 0.011) << "link 2 point " << I;
    EXPECT_NEAR(t.at({3, I}).q, qb, 0.011) << "link 3 point " << I;
  }
  for (int I = 1; I <= 10; ++I) EXPECT_NEAR(t.at({1, I}).q, qa + qb, 0.011) << "point " << I;
  EXPECT_NEAR(t.at({2, 1}).q + t.at({3, 1}).q, t.at({1, 10}).q, 0.021);
  // Stages: the lake level at the outlet's end, one stage at the junction.
  EXPECT_NEAR(t.at({1, 1}).stage, 22.97, 0.0011);
  EXPECT_NEAR(t.at({2, 1}).stage, t.at({1, 10}).stage, JUNCTION_EPSWIT);
  EXPECT_NEAR(t.at({3, 1}).stage, t.at({1, 10}).stage, JUNCTION_EPSWIT);
  // A subcritical profile from the lake: the water stands above the lake
  // level everywhere upstream and rises towards the inflows.
  for (int L = 1; L <= 3; ++L) {
    const int n = L == 1 ? 10 : 7;
    for (int I = 2; I <= n; ++I) {
      EXPECT_GT(t.at({L, I}).stage, t.at({L, I - 1}).stage - 0.005) << L << "/" << I;
      EXPECT_GT(t.at({L, I}).stage, t.at({L, I}).thalweg) << L << "/" << I;
    }
  }
}

// Modes 2 (the steady network solver; EPSHYD 0.003 m) and 3, 4 (the steady
// walks) on the junction example.
TEST(SteadyWalkRun, JunctionInModes2To4) {
  for (int mode : {2, 3, 4}) {
    SCOPED_TRACE("iunst " + std::to_string(mode));
    WalkRun run;
    copy_example("junction", run.dir.path());
    set_op(run.dir, dk::HYDRAULIC, 1, mode, 0);
    flag_downstream_controls(run.dir, dk::HYDRAULIC);
    run.go();
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    if (mode == 2) {
      // The first of the 49 steps is the initial state; 48 steady solutions.
      EXPECT_EQ(count_with(run.r.out, "hydraulic routine (steady)"), 48);
    } else {
      // 49 steps (0 to 96 h by 2 h), one walk each; a confluence has one
      // leaving link, so every walk converges in its first iteration.
      EXPECT_EQ(count_with(run.r.out, " water computation convergence"), 49);
      EXPECT_EQ(count_with(run.r.out, "iter=    1\n"), 49);
      EXPECT_EQ(count_with(run.r.out, mode == 3 ? " Backwater computation at section"
                                                : " Praven Backwater computation at links"),
                49 * 3);
    }
    EXPECT_EQ(count_with(run.listing(), " WARNING: "), 0);
    expect_junction_balance(last_table(run.listing(), 24), 40.0, 25.0);

    // The flood passes through the steady states: at 36 h tributary A
    // carries its peak of 150 m3/s (station 2, the middle of link 2).
    const auto rec = dk::station_records(run.dir.read(dk::station_file(2)));
    ASSERT_EQ(rec.size(), 49u);
    EXPECT_NEAR(rec[18].t, 36.0, 1e-9);
    EXPECT_NEAR(rec[18].q, 150.0, 0.051);
    EXPECT_GT(rec[18].y, rec[0].y + 0.1);
  }
}

// The prismatic example: one trapezoidal link at uniform flow, the stage
// series at its downstream end at normal depth (8.52 ft above the bed).
TEST(SteadyWalkRun, PrismaticProfileStaysAtNormalDepth) {
  for (int mode : {3, 4}) {
    SCOPED_TRACE("iunst " + std::to_string(mode));
    WalkRun run;
    copy_example("prismatic", run.dir.path());
    set_op(run.dir, dk::HYDRAULIC, 0, mode, 0);
    flag_downstream_controls(run.dir, dk::HYDRAULIC);
    run.go();
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    EXPECT_EQ(count_with(run.r.out, " water computation convergence"), 11);
    const Table t = last_table(run.listing(), 21);
    ASSERT_EQ(t.size(), 21u);
    EXPECT_NEAR(t.at({1, 1}).stage, 108.52, 0.0011);
    for (int I = 1; I <= 21; ++I) {
      EXPECT_NEAR(t.at({1, I}).q, 5000.0, 0.011);
      EXPECT_NEAR(t.at({1, I}).stage - t.at({1, I}).thalweg, 8.52, mode == 3 ? 0.1 : 0.3)
          << "point " << I;
    }
  }
}

// A bifurcation: link 1 brings 5000 cfs from the inflow node 2 to node 3,
// where links 2 and 3 leave for two outflow nodes at different stages; link
// 3 is much rougher. The split of the discharge between links 2 and 3 is
// what the walk iterates.
dk::Deck bifurcation(int maxwit) {
  dk::Deck d;
  const dk::Shape shape = dk::trapezoid(100.0, 2.0, 14.0);
  d.add_prismatic_link(1, 2, 3, 11, 1.0, 1.0, 102.64, 0.001, shape, 0.035, 8.5, 5000.0, 1);
  d.add_prismatic_link(2, 3, 1, 11, 0.1, 0.0, 100.0, 0.0005, shape, 0.035, 8.0, 2500.0, 12);
  d.add_prismatic_link(3, 3, 4, 11, 0.1, 0.0, 100.0, 0.0005, shape, 0.060, 8.0, 2500.0, 23);
  d.nodes = {{1, 2, -3, 1, 1, {-2}},
             {2, 0, 1, 1, 2, {1}},
             {3, 1, 0, 1, 3, {-1, 2, 3}},
             {4, 2, -4, 1, 4, {-3}}};
  d.iunst = 3;
  d.ibctyp = 0;
  d.maxwit = maxwit;
  d.tbeg = 0.0;
  d.tend = 1.0;
  d.delt = 1.0;
  d.output_times = {0.0, 1.0};
  // The second outflow rises by a foot at the second step: the split has to
  // be found again.
  d.levels = {{0.0, 60.0, {5000.0, 0.0, 108.0, 108.5}},
              {1.0, 60.0, {5000.0, 0.0, 108.0, 109.5}},
              {5.0, 60.0, {5000.0, 0.0, 108.0, 109.5}}};
  d.stations = {{1, 1}, {2, 11}, {3, 11}};
  return d;
}

struct Split {
  double q2, q3;      // discharges of the leaving links
  double y1, y2, y3;  // stages of the three link ends at the junction
};

Split split_of(const Table& t) {
  return {t.at({2, 11}).q, t.at({3, 11}).q, t.at({1, 1}).stage, t.at({2, 11}).stage,
          t.at({3, 11}).stage};
}

void expect_split_conserves(const Table& t) {
  ASSERT_EQ(t.size(), 33u);
  for (int I = 1; I <= 11; ++I) {
    EXPECT_NEAR(t.at({1, I}).q, 5000.0, 0.011);
    EXPECT_NEAR(t.at({2, I}).q, t.at({2, 11}).q, 0.011);
    EXPECT_NEAR(t.at({3, I}).q, t.at({3, 11}).q, 0.011);
  }
  const Split s = split_of(t);
  EXPECT_NEAR(s.q2 + s.q3, 5000.0, 0.021);
  EXPECT_GT(s.q3, 0.0);
  EXPECT_EQ(s.y2, s.y1);
  EXPECT_EQ(s.y3, s.y1);
}

TEST(SteadyWalkRun, BifurcationSplitConverges) {
  WalkRun run;
  bifurcation(20).write(run.dir.path());
  run.go();
  EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
  EXPECT_EQ(count_with(run.r.out, " water computation convergence"), 2);
  EXPECT_EQ(count_with(run.r.out, "iteration no.>"), 0);
  EXPECT_EQ(count_with(run.r.out, "iter=    1\n"), 0) << "the split needs iterations";
  const Table t = last_table(run.listing(), 33);
  expect_split_conserves(t);
  // The smoother link takes the larger share.
  const Split s = split_of(t);
  EXPECT_GT(s.q2, 1.3 * s.q3);
}

TEST(SteadyWalkRun, IterationLimitTakesBackTheBestIteration) {
  WalkRun conv;
  bifurcation(20).write(conv.dir.path());
  conv.go();
  const Split converged = split_of(last_table(conv.listing(), 33));

  for (int maxwit : {1, 2}) {
    SCOPED_TRACE("MAXWIT " + std::to_string(maxwit));
    WalkRun run;
    bifurcation(maxwit).write(run.dir.path());
    run.go();
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    EXPECT_EQ(count_with(run.r.out, " water computation convergence"), 0);
    char limit[64];
    std::snprintf(limit, sizeof limit, " water computation iteration no.>%5d, at it=", maxwit);
    EXPECT_EQ(count_with(run.r.out, limit), 2);
    // The limit lines go to the card echo as well.
    EXPECT_EQ(count_with(run.dir.read("kavs03.out"), limit), 2);
    // The best iteration is one of this walk and is named.
    const std::regex best(R"( ,and the lowest dymax1\(l\)= +([0-9.]+)m,iter= +(\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.r.out, m, best)) << run.r.out;
    EXPECT_GT(std::stod(m[1]), 0.01);  // above EPSWIT: not converged
    EXPECT_GE(std::stoi(m[2]), 1);
    EXPECT_LE(std::stoi(m[2]), maxwit);

    const Table t = last_table(run.listing(), 33);
    expect_split_conserves(t);
    // Cut off early, the split lies between the start (2500 each) and the
    // converged one.
    const Split s = split_of(t);
    EXPECT_GT(s.q2, 2500.0);
    EXPECT_LT(s.q2, converged.q2 + 1.0);
  }
}

// Link 3 leads from the junction back to the inflow end of link 1: the
// links form a directed cycle, which the walk cannot order.
TEST(SteadyWalkRun, DirectedCycleIsAnInputError) {
  dk::Deck d = bifurcation(20);
  d.links[2].down = 2;
  d.nodes = {{1, 2, -3, 1, 1, {-2}}, {2, 0, 1, 1, 2, {1, -3}}, {3, 1, 0, 1, 3, {-1, 2, 3}}};
  d.levels = {{0.0, 60.0, {5000.0, 0.0, 105.6}}, {5.0, 60.0, {5000.0, 0.0, 105.6}}};
  WalkRun run;
  d.write(run.dir.path());
  run.go();
  EXPECT_EQ(stop_code(run.r), 1000) << run.r.err;
  EXPECT_NE(run.r.out.find("form a directed cycle"), std::string::npos) << run.r.out;
  const auto list = run.listing();
  EXPECT_EQ(count_with(list, " ERROR NO. 34"), 1) << list;
  // Counted with the other input errors, before the preparatory report.
  EXPECT_EQ(count_with(list, "PREPARATORY OPERATIONS COMPLETED WITH    1 ERRORS"), 1) << list;
  EXPECT_EQ(count_with(list, "END OF SIMULATION"), 0);
}

// The first-step profile, then the unsteady modes from that state.
TEST(SteadyWalkRun, FirstStepProfileThenPseudoTimeMarch) {
  for (int ifirst : {1, 2}) {
    SCOPED_TRACE("IFIRST " + std::to_string(ifirst));
    WalkRun run;
    copy_example("prismatic", run.dir.path());
    set_op(run.dir, dk::HYDRAULIC, 0, 0, ifirst);
    flag_downstream_controls(run.dir, dk::HYDRAULIC);
    // Start far from the steady state: 3 ft too deep everywhere.
    ASSERT_EQ(rewrite_lines(run.dir, dk::HYDRAULIC, R"((PB.{14}).{8}(.*))", "$1YYYYYYYY$2"), 21);
    std::string hyd = run.dir.read(dk::HYDRAULIC);
    for (int I = 0; I < 21; ++I) {
      const std::size_t p = hyd.find("YYYYYYYY");
      char buf[16];
      std::snprintf(buf, sizeof buf, "%8.3f", 100.0 + 5.28 * I + 11.518);
      hyd.replace(p, 8, buf);
    }
    run.dir.write(dk::HYDRAULIC, hyd);
    run.go();
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    // One walk, at the first step only.
    EXPECT_EQ(count_with(run.r.out, " water computation convergence, at it=    1iter="), 1);
    EXPECT_EQ(count_with(run.r.out, " water computation"), 1);
    // The first step shows the profile, at normal depth instead of the
    // stages of the point cards; the unsteady march keeps it there.
    const double bed[] = {100.0, 152.8, 205.6};
    for (int j = 1; j <= 3; ++j) {
      const auto rec = dk::station_records(run.dir.read(dk::station_file(j)));
      ASSERT_EQ(rec.size(), 11u);
      EXPECT_NEAR(rec[0].y - bed[j - 1], 8.52, ifirst == 2 ? 0.1 : 0.3) << "station " << j;
      for (const auto& r : rec) EXPECT_NEAR(r.y - bed[j - 1], 8.52, 0.5) << "station " << j;
    }
  }
}

// The junction from its point cards with a wrong lake-end stage: the
// first-step profile puts the lake level there, and the unsteady scheme of
// mode 1 starts from the node stages the walk leaves, so the lake end keeps
// the lake level for the whole run.
TEST(SteadyWalkRun, FirstStepProfileThenUnsteadyKeepsTheBoundaryStage) {
  for (int ifirst : {1, 2}) {
    SCOPED_TRACE("IFIRST " + std::to_string(ifirst));
    WalkRun run;
    copy_example("junction", run.dir.path());
    set_op(run.dir, dk::HYDRAULIC, 1, 1, ifirst);
    flag_downstream_controls(run.dir, dk::HYDRAULIC);
    ASSERT_EQ(rewrite_lines(run.dir, dk::HYDRAULIC, R"(PB    0\.  20\.000  22\.970(.*))",
                            "PB    0.  20.000  23.500$1"),
              1);
    run.go();
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    EXPECT_EQ(count_with(run.r.out, " water computation convergence, at it=    1iter="), 1);
    const auto rec = dk::station_records(run.dir.read(dk::station_file(1)));
    ASSERT_EQ(rec.size(), 49u);
    for (const auto& r : rec) EXPECT_NEAR(r.y, 22.97, 0.0011) << "t = " << r.t;
    // The walk's state is the junction's balance at the first step.
    const auto rows = dk::page_rows(run.listing());
    ASSERT_GE(rows.size(), 24u);
    Table first;
    for (std::size_t k = 0; k < 24; ++k) first[{rows[k].link, rows[k].pt}] = rows[k];
    expect_junction_balance(first, 40.0, 25.0);
  }
}

// ---------------------------------------------------------------------------
// The standard step of mode 4 against an analytic subcritical profile built
// in the manner of MacDonald's benchmarks: a wide rectangle (q = 15 cfs/ft,
// n 0.03) 2 miles long whose depth falls smoothly from 4.0 ft at the upper
// end to 3.0 ft at the outlet (x from the upper end, a smoothstep between
// the two); the bed follows from the steady energy equation with the eddy
// loss of the standard step (0.1 of the change of the velocity head, the flow
// accelerating), dz/dx = -Sf - 0.1 |dhv/dx| - dh/dx - dhv/dx, hv = q^2/(2 g
// h^2), g = 32.2 ft/s2 as the profile takes it. Each reach converges to
// TOLWS = 0.01 ft of head; the profile must not gather those misses reach
// after reach: within 0.01 ft on 41, 101 and 161 points.
TEST(SteadyWalkRun, StandardStepKeepsItsAccuracyOnManyReaches) {
  const double g = 32.2, q = 15.0, n = 0.03, length = 2.0 * 5280.0, hu = 4.0, hd = 3.0;
  auto smooth = [](double u) { return u * u * (3.0 - 2.0 * u); };
  auto depth = [&](double x) { return hu + (hd - hu) * smooth(x / length); };
  auto depth_slope = [&](double x) {
    const double u = x / length;
    return (hd - hu) * 6.0 * u * (1.0 - u) / length;
  };
  auto fall = [&](double x) {  // -dz/dx
    const double h = depth(x), dh = depth_slope(x);
    const double sf = std::pow(n * q / (1.486 * std::pow(h, 5.0 / 3.0)), 2.0);
    const double dhv = -q * q / (g * h * h * h) * dh;
    return sf + 0.1 * std::fabs(dhv) + dh + dhv;
  };
  auto bed = [&](double x) {  // the outlet at 100 ft; Simpson's rule in 1-ft steps
    const int m = 2 * static_cast<int>(std::ceil((length - x) / 2.0)) + 2;
    const double step = (length - x) / m;
    double sum = fall(x) + fall(length);
    for (int i = 1; i < m; ++i) sum += (i % 2 ? 4.0 : 2.0) * fall(x + i * step);
    return 100.0 + sum * step / 3.0;
  };
  double first = 0.0;
  for (int npts : {41, 101, 161}) {
    SCOPED_TRACE(std::to_string(npts) + " points");
    const double dx = length / (npts - 1);
    std::vector<double> h(npts + 1);
    dk::Deck d;
    dk::Link link{1, 2, 1, {}};
    for (int I = 1; I <= npts; ++I) {
      const double x = length - (I - 1) * dx;
      const double z = std::round(bed(x) * 1000.0) / 1000.0;
      h[I] = depth(x);
      d.sections.push_back({I, z, dk::rectangle(100.0)});
      link.points.push_back({(I - 1) * dx / 5280.0, z, z + 3.5, 1500.0, n, I});
    }
    d.links.push_back(link);
    d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}}};
    const double outlet = link.points[0].talwg + hd;
    d.levels = {{-999.0, 60.0, {1500.0, 0.0, outlet}}, {9999.0, 60.0, {1500.0, 0.0, outlet}}};
    d.iunst = 4;
    d.ibctyp = 0;
    d.tend = 1.0;
    d.output_times = {0.0, 1.0};
    WalkRun run;
    d.write(run.dir.path());
    flag_downstream_controls(run.dir, dk::HYDRAULIC);
    run.go();
    ASSERT_EQ(stop_code(run.r), 9999) << run.r.err;
    const Table t = last_table(run.listing(), npts);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(npts));
    double worst = 0.0;
    int at = 0;
    for (int I = 1; I <= npts; ++I) {
      const double e = std::fabs(t.at({1, I}).stage - t.at({1, I}).thalweg - h[I]);
      if (!(e <= worst)) {
        worst = e;
        at = I;
      }
    }
    std::printf("[ standard step ] %3d points: largest difference %.4f ft at point %d\n", npts,
                worst, at);
    EXPECT_LT(worst, 0.01);
    if (npts == 41) first = worst;
    if (npts == 161) {
      EXPECT_LT(worst, first + 0.005) << "the error grows with the reaches";
    }
  }
}

}  // namespace
