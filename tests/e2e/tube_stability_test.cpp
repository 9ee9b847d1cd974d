// Long runs of a uniform sand reach divided into several stream tubes: the
// bed of a section stays level across it, the section-mean bed follows the
// one-tube run, no lateral slope under water stands steeper than the angle
// of repose, and long sediment steps (several sub-steps, or one long step)
// do not make the bed oscillate from point to point along the reach.
//
// The reach: 11 points 528 ft apart on a slope of 0.001, a trapezoid with a
// 200-ft bed surveyed every 5 ft and 2:1 banks, Manning's n 0.025, 2,000
// cfs at its normal depth (about 2.7 ft), one class of sand, the
// Engelund-Hansen formula, 1-h steps. The capacity is what the flow takes
// up from a frozen bed; the reach is fed a multiple of it.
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

using kavtest::TempDir;

namespace {

namespace dk = kavtest::deck;
namespace bb = kavtest::bedbudget;
using namespace kav;

constexpr double N_MANNING = 0.025, SLOPE = 0.001, Q = 2000.0, DX_MILES = 0.1;
constexpr double BED_WIDTH = 200.0, BED_SPACING = 5.0, BANK = 8.0;
// The submerged angle of repose of sand (32 degrees), as a slope.
const double REPOSE = std::tan(32.0 * M_PI / 180.0);

// Stations of the bed points (those that start level), ft.
constexpr double BED_LEFT = 2.0 * BANK, BED_RIGHT = BED_LEFT + BED_WIDTH;

dk::Shape sand_section() {
  dk::Shape s;
  for (int h = static_cast<int>(BANK); h > 0; --h) s.push_back({2.0 * (BANK - h), double(h)});
  for (double x = 0.0; x <= BED_WIDTH + 1e-9; x += BED_SPACING) s.push_back({BED_LEFT + x, 0.0});
  for (int h = 1; h <= static_cast<int>(BANK); ++h) s.push_back({BED_RIGHT + 2.0 * h, double(h)});
  return s;
}

struct Reach {
  int points = 11;
  int nstube = 1, nsstep = 1;
  double step_hours = 1.0;
  double hours = 2000.0;  // length of the run
  double feed = 0.0;      // t/day
  double output_every_hours = 0.0;
  int isedopt = 0;
  double slope = SLOPE;
};

dk::Deck sand_reach(const Reach& r) {
  const dk::Shape shape = sand_section();
  const double hn = dk::normal_depth(shape, N_MANNING, r.slope, Q);
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, r.points, DX_MILES, 0.0, 100.0, r.slope, shape, N_MANNING, hn, Q,
                       1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}, 1}};
  d.sbc = r.slope;
  d.iunst = 1;
  d.delt = r.step_hours / 24.0;
  d.tend = r.hours / 24.0;
  d.isedopt = r.isedopt;
  if (r.output_every_hours > 0.0) {
    d.output_times.clear();
    for (double t = r.output_every_hours; t <= r.hours + 1e-9; t += r.output_every_hours)
      d.output_times.push_back(t / 24.0);
  }
  const std::vector<double> series = {Q, r.feed, 100.0 + hn};
  d.levels = {{0.0, 60.0, series}, {r.hours / 24.0 + 1000.0, 60.0, series}};
  d.routing = true;
  d.sed.nstube = r.nstube;
  d.sed.nsstep = r.nsstep;
  d.sed.ised = 3;
  d.sed.sizes = {{0.25, 0.5}};
  d.sed.bed = {{0.0, 1.0}};
  d.sed.trib = {{2, {0.0, 1.0}}};
  return d;
}

// The reach's capacity (t/day): what a frozen bed gives up to a clear-water
// inflow by the end of the reach, then once more with that inflow.
double capacity(int nstube, double slope = SLOPE) {
  double cap = 0.0;
  for (int pass = 0; pass < 2; ++pass) {
    Reach r;
    r.nstube = nstube;
    r.slope = slope;
    r.hours = 2.0;
    r.feed = cap;
    r.isedopt = 1;
    TempDir dir;
    sand_reach(r).write(dir.path());
    double out = -1.0;
    bb::run_in_process(
        dir.path(), [] {},
        [&] {
          const State& s = st();
          if (out >= 0.0) return;
          double v = 0.0;
          for (int t = 1; t <= s.nstube; ++t) v += s.QSOUT(t, 1, 1);
          out = v * 0.9072 * s.SGRAV / 32.04 / s.DTSED;
        });
    cap = out;
  }
  return cap;
}

// What a run shows of the bed, at every step that is kept.
struct Picture {
  double hours = 0.0;
  std::vector<double> mean;  // section-mean bed change per point (ft), point 1 first
  double spread = 0.0;       // largest spread of the bed points of a section (ft)
  double steepest = 0.0;     // steepest lateral slope between submerged points
};

struct Track {
  int status = -1;
  std::vector<Picture> pictures;
  double cumulative = 0.0, worst = 0.0;  // budget of the stored sections
  std::string listing;
};

// Mean bed change of a section: the area it gained below the old bank tops
// over the width of the water surface at the normal depth on its old bed.
double mean_change(const bb::Section& old, const bb::Section& now) {
  static const double depth = dk::normal_depth(sand_section(), N_MANNING, SLOPE, Q);
  const double wse = *std::min_element(old.z.begin(), old.z.end()) + depth;
  double width = 0.0;
  for (std::size_t j = 1; j < old.x.size(); ++j) {
    const double z1 = old.z[j - 1], z2 = old.z[j], dx = old.x[j] - old.x[j - 1];
    if (z1 < wse && z2 < wse)
      width += dx;
    else if (z1 < wse || z2 < wse)
      width += dx * (wse - std::min(z1, z2)) / std::fabs(z2 - z1);
  }
  return bb::bed_gain(old, now) / width;
}

Picture picture(const bb::Bed& start, const bb::Bed& now, double hours) {
  const State& s = st();
  Picture p;
  p.hours = hours;
  for (int I = 1; I <= s.II(1); ++I) {
    const bb::Section& a = start.links[0][I - 1];
    const bb::Section& b = now.links[0][I - 1];
    const double wse = s.Y(I, 1);
    p.mean.push_back(mean_change(a, b));
    double lo = 1e30, hi = -1e30;
    for (std::size_t j = 0; j < a.x.size(); ++j) {
      if (a.x[j] < BED_LEFT - 1e-3 || a.x[j] > BED_RIGHT + 1e-3) continue;
      lo = std::min(lo, b.z[j]);
      hi = std::max(hi, b.z[j]);
    }
    p.spread = std::max(p.spread, hi - lo);
    for (std::size_t j = 1; j < b.x.size(); ++j) {
      if (!(b.z[j - 1] < wse && b.z[j] < wse)) continue;
      const double dx = std::fabs(b.x[j] - b.x[j - 1]);
      if (dx > 0.0) p.steepest = std::max(p.steepest, std::fabs(b.z[j] - b.z[j - 1]) / dx);
    }
  }
  return p;
}

// Runs the reach, keeping a picture every `every` steps (and the last).
Track run_reach(const Reach& r, int every) {
  TempDir dir;
  sand_reach(r).write(dir.path());
  Track tr;
  int step = 0;
  const int steps = static_cast<int>(std::lround(r.hours / r.step_hours));
  const bb::Budget b = bb::measure_beds(dir, [&](const bb::Bed& start, const bb::Bed& now) {
    ++step;
    if (step % every == 0 || step == steps)
      tr.pictures.push_back(picture(start, now, step * r.step_hours));
  });
  tr.status = b.status;
  tr.cumulative = b.cumulative;
  tr.worst = b.worst;
  tr.listing = b.listing;
  return tr;
}

// Point-to-point reversals of a profile along the reach: interior points
// where it turns by more than `tol` on both sides.
int reversals(const std::vector<double>& p, double tol) {
  int n = 0;
  for (std::size_t I = 1; I + 1 < p.size(); ++I) {
    const double a = p[I] - p[I - 1], b = p[I + 1] - p[I];
    if ((a > tol && b < -tol) || (a < -tol && b > tol)) ++n;
  }
  return n;
}

// The listing lines of the stability division.
std::vector<std::string> division_lines(const std::string& listing) {
  std::vector<std::string> out;
  for (const auto& l : kavtest::lines_of(listing))
    if (l.find("THE BED TRANSPORT OF A STEP IS ROUTED IN") != std::string::npos) out.push_back(l);
  return out;
}

// The one-tube capacity of the reach, found once.
double reach_capacity() {
  static const double cap = capacity(1);
  return cap;
}

// The reach fed at 3 times its capacity: `points` points, run for `hours`.
Reach overloaded(int points, double hours) {
  Reach r;
  r.points = points;
  r.hours = hours;
  r.feed = 3.0 * reach_capacity();
  return r;
}

// The closing budget of the stored sections, as the budget tests ask.
void expect_budget(const Track& tr) {
  EXPECT_LT(std::fabs(tr.cumulative), 0.01);
  EXPECT_LT(tr.worst, 0.01);
}

}  // namespace

// ---------------------------------------------------------------------------
// Fed at 0.9, 1.0 and 1.1 times its capacity for 2,000 steps of 1 h, with
// 1, 3, 5 and 9 tubes: the bed points that started level stay within 0.1 ft
// of one another at every section (with one tube they move together), the
// section-mean bed stays within 0.1 ft of the one-tube run, and no lateral
// slope under water stands steeper than the angle of repose.

class UniformSandReach : public ::testing::TestWithParam<double> {};

TEST_P(UniformSandReach, StaysLevelAcrossAndFollowsTheOneTubeRun) {
  const double factor = GetParam();
  std::vector<Picture> one;
  for (int nt : {1, 3, 5, 9}) {
    SCOPED_TRACE(std::to_string(nt) + " tubes");
    Reach r;
    r.nstube = nt;
    r.feed = factor * reach_capacity();
    const Track tr = run_reach(r, 100);
    ASSERT_EQ(tr.status, bb::normal_end());
    ASSERT_EQ(tr.pictures.size(), 20u);
    if (nt == 1) one = tr.pictures;
    double spread = 0.0, apart = 0.0, steepest = 0.0;
    for (std::size_t k = 0; k < tr.pictures.size(); ++k) {
      const Picture& p = tr.pictures[k];
      spread = std::max(spread, p.spread);
      steepest = std::max(steepest, p.steepest);
      for (std::size_t I = 0; I < p.mean.size(); ++I)
        apart = std::max(apart, std::fabs(p.mean[I] - one[k].mean[I]));
    }
    std::printf(
        "[ sand reach ] %.1f x capacity, %d tubes, 2000 steps: spread %.3f ft, section mean "
        "within %.3f ft of one tube, steepest slope under water %.3f, mean bed change %+.3f ft, "
        "budget %+.3f %%\n",
        factor, nt, spread, apart, steepest, tr.pictures.back().mean[5], 100.0 * tr.cumulative);
    EXPECT_LT(spread, nt == 1 ? 1e-3 : 0.1);
    EXPECT_LT(apart, 0.1);
    EXPECT_LE(steepest, REPOSE + 1e-3);
    expect_budget(tr);
  }
}

INSTANTIATE_TEST_SUITE_P(Feeds, UniformSandReach, ::testing::Values(0.9, 1.0, 1.1),
                         [](const auto& param_info) {
                           return "Feed" +
                                  std::to_string(static_cast<int>(param_info.param * 10 + 0.5)) +
                                  "Tenths";
                         });

// ---------------------------------------------------------------------------
// A 6-mile reach of 61 points fed at 3 times its capacity for 20 days: with
// 3 and 5 tubes the section-mean bed profile stays within 0.1 ft RMS of the
// one-tube run at every output time (every day).

TEST(AggradingSandReach, SeveralTubesFollowTheOneTubeRun) {
  std::vector<Picture> one;
  for (int nt : {1, 3, 5}) {
    SCOPED_TRACE(std::to_string(nt) + " tubes");
    Reach r = overloaded(61, 480.0);
    r.nstube = nt;
    r.output_every_hours = 24.0;
    const Track tr = run_reach(r, 24);
    ASSERT_EQ(tr.status, bb::normal_end());
    ASSERT_EQ(tr.pictures.size(), 20u);
    if (nt == 1) one = tr.pictures;
    double worst = 0.0, spread = 0.0;
    for (std::size_t k = 0; k < tr.pictures.size(); ++k) {
      const Picture& p = tr.pictures[k];
      double sum = 0.0;
      for (std::size_t I = 0; I < p.mean.size(); ++I) {
        const double d = p.mean[I] - one[k].mean[I];
        sum += d * d;
      }
      const double rms = std::sqrt(sum / static_cast<double>(p.mean.size()));
      worst = std::max(worst, rms);
      spread = std::max(spread, p.spread);
      EXPECT_LT(rms, 0.1) << "day " << k + 1;
    }
    std::printf(
        "[ aggrading ] 3 x capacity, %d tubes, 20 days: section-mean profile within %.3f ft RMS "
        "of one tube at every day, spread %.3f ft, deposit at the inflow %.2f ft, budget %+.3f "
        "%%\n",
        nt, worst, spread, tr.pictures.back().mean.back(), 100.0 * tr.cumulative);
    expect_budget(tr);
  }
}

// ---------------------------------------------------------------------------
// Long sediment steps on the aggrading reach: 4 sub-steps of a 1-h step, or
// one 4-h step. Each sub-step routes a whole step of transport, so the bed
// update is explicit over 4 h and its stability number exceeds 1/2: the
// link routes every step in parts, says so on the listing, and the bed
// profile along the reach has no point-to-point reversal at any step.

struct LongStep {
  int nsstep;
  double hours;
};

class LongSedimentSteps : public ::testing::TestWithParam<LongStep> {};

TEST_P(LongSedimentSteps, NoReversalAlongTheReachAndTheDivisionIsListed) {
  const LongStep c = GetParam();
  for (int nt : {1, 3}) {
    SCOPED_TRACE(std::to_string(nt) + " tubes");
    Reach r = overloaded(61, 240.0);
    r.nstube = nt;
    r.nsstep = c.nsstep;
    r.step_hours = c.hours;
    r.output_every_hours = 24.0;
    const Track tr = run_reach(r, 1);
    ASSERT_EQ(tr.status, bb::normal_end());
    int most = 0;
    double at = 0.0;
    for (const Picture& p : tr.pictures) {
      const int n = reversals(p.mean, 0.01);
      if (n > most) {
        most = n;
        at = p.hours;
      }
    }
    const auto lines = division_lines(tr.listing);
    std::printf(
        "[ long steps ] NSSTEP %d, %.0f-h steps, %d tubes: %d reversals at the worst step (%.0f "
        "h), deposit at the inflow after a day %.2f ft, %zu division lines, budget %+.3f %%\n",
        c.nsstep, c.hours, nt, most, at,
        tr.pictures[static_cast<std::size_t>(24.0 / c.hours) - 1].mean.back(), lines.size(),
        100.0 * tr.cumulative);
    for (const auto& l : lines) std::printf("    %s\n", l.c_str());
    EXPECT_EQ(most, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("LINK    1"), std::string::npos) << lines.front();
    expect_budget(tr);
  }
}

INSTANTIATE_TEST_SUITE_P(SubStepsAndSteps, LongSedimentSteps,
                         ::testing::Values(LongStep{4, 1.0}, LongStep{1, 4.0}),
                         [](const auto& param_info) {
                           return "SubSteps" + std::to_string(param_info.param.nsstep) + "Step" +
                                  std::to_string(static_cast<int>(param_info.param.hours)) +
                                  "Hours";
                         });

// The number the listing gives is the bed's diffusion over the reach,
// K T / dx^2 with K = (dQs/dS) / ((1 - p) B): dQs/dS from the capacities of
// the uniform reach at its slope and at a slope 2 % steeper (each at its
// normal depth), B the wetted perimeter, T the 4 h that a step's four
// sub-steps route on one table, dx the 528-ft reaches.
TEST(LongSedimentSteps, TheStabilityNumberIsTheBedsDiffusionOverTheReach) {
  const double s1 = SLOPE, s2 = 1.02 * SLOPE;
  const double q1 = capacity(1, s1), q2 = capacity(1, s2);   // t/day
  const double per_day = (32.04 / 2.65) / 0.9072 / 86400.0;  // ft3/s of solids per t/day
  // The wetted perimeter at the normal depth.
  const dk::Shape shape = sand_section();
  const double h = dk::normal_depth(shape, N_MANNING, s1, Q);
  double B = 0.0;
  for (std::size_t j = 1; j < shape.size(); ++j) {
    const dk::XY a = shape[j - 1], b = shape[j];
    const double lo = std::min(a.z, b.z), hi = std::max(a.z, b.z);
    if (lo >= h) continue;
    const double f = hi > h ? (h - lo) / (hi - lo) : 1.0;  // the wet share of the segment
    B += f * std::hypot(b.x - a.x, b.z - a.z);
  }
  const double K = (q2 - q1) * per_day / (s2 - s1) / (0.6 * B);
  const double dx = DX_MILES * 5280.0;
  const double expected = K * 4.0 * 3600.0 / (dx * dx);

  Reach r = overloaded(11, 2.0);
  r.nsstep = 4;
  const Track tr = run_reach(r, 1);
  ASSERT_EQ(tr.status, bb::normal_end());
  const auto lines = division_lines(tr.listing);
  ASSERT_EQ(lines.size(), 1u);
  const std::size_t at = lines[0].find("STABILITY NUMBER");
  ASSERT_NE(at, std::string::npos);
  const double number = std::stod(lines[0].substr(at + 16, 8));
  std::printf("[ stability ] K = %.2f ft2/s, K T / dx2 = %.3f, the listing gives %.3f (%s)\n", K,
              expected, number, lines[0].c_str());
  EXPECT_NEAR(number, expected, 0.05 * expected);
  EXPECT_NE(lines[0].find("ROUTED IN   4 PARTS"), std::string::npos);
}

// The same reach with one sub-step of 1 h is stable on one tube table: it
// is routed as it stands, and the listing has no line of the division.
TEST(LongSedimentSteps, ShortStepsAreNotDivided) {
  const Track tr = run_reach(overloaded(61, 48.0), 1);
  ASSERT_EQ(tr.status, bb::normal_end());
  EXPECT_TRUE(division_lines(tr.listing).empty());
  for (const Picture& p : tr.pictures) EXPECT_EQ(reversals(p.mean, 0.01), 0) << p.hours << " h";
}
