// The bed-material budget of whole runs: at every sediment step the solids
// fed into the network, less the solids that leave it, equal the change of
// the bed that the stored cross sections hold. The bed is measured from the
// stored sections themselves (XN, ZN of every point after every step), the
// feed from the boundary series and the outflow from what the outlet link
// passes to its node; none of the routing's own booked volumes enter.
//
// The runs go through the program in this process, step by step as the main
// program's time loop makes them, so that the stored sections can be read
// between the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/state.h"
#include "e2e/bedbudget.h"
#include "e2e/deck_builder.h"
#include "e2e/harness.h"

using kavtest::add_junction_piers;
using kavtest::copy_example;
using kavtest::replace_line;
using kavtest::TempDir;

namespace {

namespace dk = kavtest::deck;
namespace fs = std::filesystem;
using namespace kav;
using namespace kavtest::bedbudget;
using kavtest::bedbudget::Section;

const int NORMAL_END = normal_end();

// A section for the generated reaches: a trapezoid 100 ft wide at the bed with 2:1 banks,
// 14 ft deep, surveyed every 5 ft across the bed and every foot up the
// banks, so that every stream tube holds points of the bed.
dk::Shape surveyed_trapezoid() {
  dk::Shape s;
  for (int h = 14; h > 0; --h) s.push_back({2.0 * (14 - h), static_cast<double>(h)});
  for (int x = 0; x <= 100; x += 5) s.push_back({28.0 + x, 0.0});
  for (int h = 1; h <= 14; ++h) s.push_back({128.0 + 2.0 * h, static_cast<double>(h)});
  return s;
}

// A prismatic channel of `points` points a quarter mile apart from an inflow
// node (discharge series 1, its sediment series 2 as read, `feed` t/day) to
// a node held at uniform flow, at its normal depth for the discharge q;
// steps of half a day, bed-material routing with two sand classes (0.25 to
// 1 mm, 40 % finer than 0.5 mm) fed half and half.
dk::Deck fed_channel(const dk::Shape& shape, double n, double slope, double q, int points,
                     double feed) {
  const double hn = dk::normal_depth(shape, n, slope, q);
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, points, 0.25, 0.0, 100.0, slope, shape, n, hn, q, 1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}, 1}};
  d.sbc = slope;
  d.iunst = 1;
  d.delt = 0.5;
  const std::vector<double> series = {q, feed, 100.0 + hn};
  d.levels = {{0.0, 60.0, series}, {1000.0, 60.0, series}};
  d.routing = true;
  d.sed.sizes = {{0.25, 0.5}, {0.5, 1.0}};
  d.sed.bed = {{0.0, 0.4, 1.0}};
  d.sed.trib = {{2, {0.0, 0.5, 1.0}}};
  return d;
}

// ---------------------------------------------------------------------------
// The junction example (two fed tributaries meeting in one outlet), run for
// 60 sediment steps with the formula and the sub-steps of the case.

struct BudgetCase {
  int ised, nsstep;
};

class JunctionBudget : public ::testing::TestWithParam<BudgetCase> {};

void junction_deck(const TempDir& dir, int ised, int nsstep) {
  copy_example("junction", dir.path());
  // 0 to 120 hours by 2: 60 sediment steps; one more boundary level, since
  // the step that reaches the last data time reads the next one.
  replace_line(dir, "kavs05.hyd", "TM  0.00   96.00    2.00", "TM  0.00  120.00    2.00");
  replace_line(dir, "kavs05.hyd", "BL  120.    15.0   40.00  125.48   25.00  114.22   22.97",
               "BL  120.    15.0   40.00  125.48   25.00  114.22   22.97\n"
               "BL  132.    15.0   40.00  125.48   25.00  114.22   22.97");
  replace_line(dir, "kavs02.sed", "SS  2.00", "SS" + dk::num(nsstep, 6, 2));
  replace_line(dir, "kavs02.sed", "FM  1.00   50.00", "FM" + dk::num(ised, 6, 2) + "   50.00");
}

// The budget closes to 1 % of the feed at every step and over the run.
void expect_closed(const Budget& b) {
  EXPECT_EQ(b.status, NORMAL_END) << "the run ends normally";
  ASSERT_EQ(b.steps.size(), 60u);
  EXPECT_LT(std::fabs(b.cumulative), 0.01);
  EXPECT_LT(b.worst, 0.01);
  EXPECT_EQ(b.listing.find("NaN"), std::string::npos);
}

TEST_P(JunctionBudget, FeedLessOutflowIsTheChangeOfTheStoredBed) {
  const BudgetCase c = GetParam();
  TempDir dir;
  junction_deck(dir, c.ised, c.nsstep);
  const Budget b = measure(dir);
  std::printf(
      "[ budget ] formula %d, %d sub-steps: %zu steps, cumulative %+.3f %%, worst step "
      "%.3f %%, largest change of a point in a step %.3f ft, over the run %.3f ft\n",
      c.ised, c.nsstep, b.steps.size(), 100.0 * b.cumulative, 100.0 * b.worst, b.moved, b.span);
  expect_closed(b);
}

// Two bridge piers at point 5 of the outlet: where a tube would scour deeper
// than the pier allows, it scours to the allowance, and only what its bed
// gave up is carried on.
TEST(JunctionBudgetWithPiers, FeedLessOutflowIsTheChangeOfTheStoredBed) {
  TempDir dir;
  junction_deck(dir, 1, 2);
  add_junction_piers(dir, "SB     1       5       2       1    0.20    0.00    1.00");
  int limited = 0;
  const Budget b = measure(dir, [&] {
    const State& s = st();
    if (s.DSPIERN(5, 1) <= 1e-6f && s.DSPIER0N(5, 1) > 0.0f) ++limited;
  });
  std::printf(
      "[ budget ] formula 1, 2 sub-steps, piers: cumulative %+.3f %%, worst step %.3f %%, "
      "%d steps with the pier allowance used up\n",
      100.0 * b.cumulative, 100.0 * b.worst, limited);
  expect_closed(b);
}

INSTANTIATE_TEST_SUITE_P(FormulasAndSubSteps, JunctionBudget,
                         ::testing::Values(BudgetCase{1, 1}, BudgetCase{3, 1}, BudgetCase{4, 1},
                                           BudgetCase{1, 2}, BudgetCase{3, 2}, BudgetCase{4, 2}),
                         [](const auto& param_info) {
                           const BudgetCase& c = param_info.param;
                           return "Formula" + std::to_string(c.ised) + "SubSteps" +
                                  std::to_string(c.nsstep);
                         });

// ---------------------------------------------------------------------------
// Sections whose first point lies under water: the walls of the stored
// sections stay where the section puts them, so the kernel never meets a
// wall segment with area, and the run goes on to its end.

TEST(SedimentRun, WetFirstPointRunsFiftySedimentSteps) {
  // A rectangle: both points at the bed.
  dk::Deck d = fed_channel(dk::rectangle(300.0), 0.03, 0.0008, 4000.0, 11, 500.0);
  d.tend = 25.0;  // 50 sediment steps
  TempDir dir;
  d.write(dir.path());
  int steps = 0;
  const int status = run_in_process(
      dir.path(), [] {}, [&] { ++steps; });
  EXPECT_EQ(status, NORMAL_END);
  EXPECT_EQ(steps, 50);
  // The walls of every stored section stand at the section's end points.
  const State& s = st();
  for (int I = 1; I <= s.II(1); ++I) {
    const int np = s.NXN(I, 1);
    EXPECT_EQ(s.XN(I, 1, 2), s.XN(I, 1, 3)) << "point " << I;
    EXPECT_EQ(s.ZN(I, 1, 2), 99999.0f) << "point " << I;
    EXPECT_FLOAT_EQ(s.XN(I, 1, np + 3), s.XN(I, 1, np + 2) + 1.0f) << "point " << I;
  }
  EXPECT_EQ(dir.read(dk::LISTING).find("NaN"), std::string::npos);
}

// A clear-water inflow scours a bed of sand and gravel and coarsens it: the
// median and roughness sizes of every point (D50, printed and read by the
// friction update, and DKS) follow the active layer that the stored
// sections hold, without the suspended load as with it.
TEST(SedimentRun, MedianAndRoughnessSizesFollowTheBed) {
  dk::Deck d = fed_channel(surveyed_trapezoid(), 0.03, 0.001, 3000.0, 11, 0.0);  // clear water
  d.tend = 10.0;
  d.sed.altf = 5.0;
  d.sed.sizes = {{0.5, 1.0}, {1.0, 2.0}, {2.0, 4.0}, {4.0, 8.0}, {8.0, 16.0}};
  d.sed.bed = {{0.0, 0.3, 0.5, 0.6, 0.8, 1.0}};
  d.sed.trib = {{2, {0.0, 0.2, 0.4, 0.6, 0.8, 1.0}}};
  TempDir dir;
  d.write(dir.path());
  ASSERT_EQ(run_in_process(
                dir.path(), [] {}, [] {}),
            NORMAL_END);

  // Percentile p of the class fractions f, interpolated linearly in the
  // class limits (mm) inside the class where the fractions reach it.
  const double limits[] = {0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
  const auto percentile = [&](const std::vector<double>& f, double p) {
    double below = 0.0;
    for (std::size_t k = 0; k < f.size(); ++k) {
      if (below + f[k] >= p && f[k] > 0.0)
        return limits[k] + (limits[k + 1] - limits[k]) * (p - below) / f[k];
      below += f[k];
    }
    return limits[f.size()];
  };
  const State& s = st();
  constexpr double MM = 0.0032808396;  // ft per mm
  const double start = 2.0;            // the bed's median: half finer than 2 mm
  double coarsest = 0.0;
  for (int I = 1; I <= s.II(1); ++I) {
    SCOPED_TRACE("point " + std::to_string(I));
    // The active layer of the section: the mean fractions of its submerged
    // points, as stored.
    std::vector<double> f(5, 0.0);
    double sum = 0.0;
    for (int j = 3; j <= s.NXN(I, 1) + 2; ++j) {
      if (!(s.ZN(I, 1, j) < s.Y(I, 1))) continue;
      for (int k = 1; k <= 5; ++k) {
        f[k - 1] += s.PJN(I, j, k, 1);
        sum += s.PJN(I, j, k, 1);
      }
    }
    ASSERT_GT(sum, 0.0);
    for (double& x : f) x /= sum;
    EXPECT_NEAR(s.D50(I, 1) / MM, percentile(f, 0.5), 2e-4 * percentile(f, 0.5));
    EXPECT_NEAR(s.DKS(I, 1) / MM, percentile(f, 0.84), 2e-4 * percentile(f, 0.84));
    coarsest = std::max(coarsest, s.D50(I, 1) / MM);
  }
  // The scour has carried off the fines somewhere.
  EXPECT_GT(coarsest, 1.1 * start);
}

// Two links in series whose ends at their node are one cross section: the
// downstream link routes it as its upstream end, the upstream link leaves it
// out of its working set. The two stored copies of the section stay one bed,
// layers included, step after step, while the bed moves.
TEST(SedimentRun, SectionSharedAtATwoLinkNodeStaysOneBed) {
  const dk::Shape shape = surveyed_trapezoid();
  // The downstream link is milder: the load of the upstream one deposits
  // where they meet.
  const double n = 0.03, slope = 0.0004, slope_up = 0.0008, q = 3000.0;
  const double hn = dk::normal_depth(shape, n, slope, q);
  dk::Deck d;
  const int np = 8;
  const double dx = 0.25, top = 100.0 + slope * dx * 5280.0 * (np - 1);
  d.add_prismatic_link(1, 2, 1, np, dx, 0.0, 100.0, slope, shape, n, hn, q, 1);
  d.add_prismatic_link(2, 3, 2, np, dx, dx * (np - 1), top, slope_up, shape, n, hn, q, 101);
  d.links[1].points[0].section = np;  // the section of link 1's upstream end
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 1, 0, 1, 2, {-2, 1}}, {3, 0, 1, 1, 3, {2}, 1}};
  d.sbc = slope;
  d.iunst = 1;
  d.delt = 0.5;
  d.tend = 10.0;
  const std::vector<double> series = {q, 3000.0, 100.0 + hn};  // an overloaded inflow
  d.levels = {{0.0, 60.0, series}, {1000.0, 60.0, series}};
  d.routing = true;
  d.sed.sizes = {{0.25, 0.5}, {0.5, 1.0}};
  d.sed.bed = {{0.0, 0.4, 1.0}};
  d.sed.trib = {{3, {0.0, 0.7, 1.0}}};
  TempDir dir;
  d.write(dir.path());
  int apart = 0;
  Section first, last;
  const Budget b = measure(dir, [&] {
    const State& s = st();
    const Section a = stored_section(1, 2), c = stored_section(np, 1);
    if (first.z.empty()) first = c;
    last = c;
    bool same = a.x == c.x && a.z == c.z && s.TALWG(1, 2) == s.TALWG(np, 1);
    for (int k = 1; k <= 2; ++k)
      for (int j = 1; j <= s.NXN(np, 1) + 2; ++j)
        same = same && s.PJN(1, j, k, 2) == s.PJN(np, j, k, 1) &&
               s.BJN(1, j, k, 2) == s.BJN(np, j, k, 1) && s.CJN(1, j, k, 2) == s.CJN(np, j, k, 1);
    if (!same) ++apart;
  });
  EXPECT_EQ(b.status, NORMAL_END);
  EXPECT_EQ(b.steps.size(), 20u);
  EXPECT_EQ(apart, 0) << "steps after which the two copies differ";
  // The shared section's bed has moved; the network keeps its budget, the
  // shared section counted once.
  EXPECT_GT(largest_change({{{first}}}, {{{last}}}), 0.005);
  EXPECT_LT(std::fabs(b.cumulative), 0.01);
  EXPECT_LT(b.worst, 0.01);
}

// ---------------------------------------------------------------------------
// A uniform reach fed at its capacity: a prismatic channel at its normal
// depth, whose inflow carries, class by class, what the flow can carry, for
// 60 steps of 0.1 day. Nothing deposits and nothing erodes, whatever the
// number of stream tubes: the link shares its inflow among them by their
// capacities.

struct UniformCase {
  int ised, nstube, nsstep = 1;
};

constexpr double U_SLOPE = 0.0005, U_N = 0.03, U_Q = 3000.0, U_DX = 0.25;  // miles
constexpr int U_POINTS = 21;

dk::Deck uniform_reach(const UniformCase& c, const std::vector<double>& load) {
  double total = 0.0;
  for (double v : load) total += v;
  dk::Deck d = fed_channel(surveyed_trapezoid(), U_N, U_SLOPE, U_Q, U_POINTS, total);
  d.delt = 0.1;
  d.tend = 60 * d.delt;
  d.sed.nstube = c.nstube;
  d.sed.nsstep = c.nsstep;
  d.sed.ised = c.ised;
  // The feed's gradation: its class loads as fractions finer than each limit.
  std::vector<double> cdf = {0.0};
  double below = 0.0;
  for (double v : load) cdf.push_back(total > 0.0 ? (below += v) / total : 0.0);
  if (total == 0.0) cdf = {0.0, 0.5, 1.0};
  cdf.back() = 1.0;
  d.sed.trib = {{2, cdf}};
  return d;
}

// What the channel carries out of its downstream end in the first sediment
// step, by class (t/day), with the bed frozen and the inflow `load`.
std::vector<double> carried(const UniformCase& c, const std::vector<double>& load) {
  TempDir dir;
  dk::Deck d = uniform_reach(c, load);
  d.isedopt = 1;
  d.tend = 2.0 * d.delt;
  d.write(dir.path());
  std::vector<double> out;
  run_in_process(
      dir.path(), [] {},
      [&] {
        const State& s = st();
        if (!out.empty()) return;
        const double per_day = 0.9072 * s.SGRAV / 32.04 / s.DTSED;  // t/day per ft3 a sub-step
        for (int k = 1; k <= s.Nf; ++k) {
          double v = 0.0;
          for (int t = 1; t <= s.nstube; ++t) v += s.QSOUT(t, k, 1);
          out.push_back(v * per_day);
        }
      });
  return out;
}

class UniformReach : public ::testing::TestWithParam<UniformCase> {};

TEST_P(UniformReach, FedAtCapacityStaysFlat) {
  const UniformCase c = GetParam();
  // The capacity: the load that a frozen bed gives up to the flow (at the
  // end of the reach it carries its capacity), then once more with that
  // inflow, which no longer needs the bed.
  std::vector<double> cap = carried(c, {0.0, 0.0});
  ASSERT_EQ(cap.size(), 2u);
  cap = carried(c, cap);
  ASSERT_GT(cap[0] + cap[1], 0.0);

  TempDir dir;
  uniform_reach(c, cap).write(dir.path());
  const Budget b = measure(dir);
  ASSERT_EQ(b.status, NORMAL_END);
  const State& s = st();
  double low = 0.0, high = 0.0;
  for (int I = 1; I <= s.II(1); ++I) {
    const dk::Shape shape = surveyed_trapezoid();
    const double bed = 100.0 + U_SLOPE * U_DX * 5280.0 * (I - 1);
    for (int j = 1; j <= static_cast<int>(shape.size()); ++j) {
      const double dz = s.ZN(I, 1, j + 2) - (bed + shape[static_cast<std::size_t>(j - 1)].z);
      low = std::min(low, dz);
      high = std::max(high, dz);
      if (std::fabs(dz) > 0.01)
        std::printf("I %d j %d x %.1f z0 %.2f dz %+.4f\n", I, j,
                    shape[static_cast<std::size_t>(j - 1)].x,
                    shape[static_cast<std::size_t>(j - 1)].z, dz);
    }
  }
  std::printf(
      "[ uniform ] formula %d, %d tubes, %d sub-steps: capacity %.1f + %.1f t/day, after %zu steps "
      "the "
      "bed lies %+.3f to %+.3f ft from where it was; budget cumulative %+.3f %%\n",
      c.ised, c.nstube, c.nsstep, cap[0], cap[1], b.steps.size(), low, high, 100.0 * b.cumulative);
  EXPECT_EQ(b.steps.size(), 60u);
  EXPECT_LT(std::max(-low, high), 0.05);
}

INSTANTIATE_TEST_SUITE_P(FormulasAndTubes, UniformReach,
                         ::testing::Values(UniformCase{3, 1}, UniformCase{3, 3}, UniformCase{3, 5},
                                           UniformCase{4, 1}, UniformCase{4, 3}, UniformCase{4, 5},
                                           UniformCase{3, 3, 2}),
                         [](const auto& param_info) {
                           const UniformCase& c = param_info.param;
                           return "Formula" + std::to_string(c.ised) + "Tubes" +
                                  std::to_string(c.nstube) + "SubSteps" + std::to_string(c.nsstep);
                         });

}  // namespace
