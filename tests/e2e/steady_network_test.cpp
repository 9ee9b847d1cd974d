// The steady network solver of mode 2 against references computed here: a
// mild reach above a steep one with the critical control at the break, a
// steady channel with a hydraulic jump built in the manner of MacDonald's
// analytic benchmarks (the bed derived from a chosen depth profile), and a
// supercritical channel started off its normal depth; and mode 2 says when
// its iterations end before the solution has settled.
//
// Mode 2 balances the energy over every reach with the mean friction slope
// of its two points and no eddy loss (g = 32.174 ft/s2, the network value),
// so the standard step of the references does the same. Rectangles carry no
// perimeter on their walls: the hydraulic radius is the depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/deck_builder.h"
#include "e2e/harness.h"

using kavtest::run_program;
using kavtest::RunResult;
using kavtest::stop_code;
using kavtest::TempDir;
namespace dk = kavtest::deck;

namespace {

constexpr double G = 32.174;  // ft/s2, as the network solvers take it
constexpr double MANNING = 1.486;
constexpr double FT_PER_MILE = 5280.0;

int count_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A wide rectangle, q the discharge per foot of width.
struct Rect {
  double q, n;
  double sf(double h) const { return std::pow(n * q / (MANNING * std::pow(h, 5.0 / 3.0)), 2.0); }
  double energy(double h) const { return h + q * q / (2.0 * G * h * h); }
  double momentum(double h) const { return q * q / (G * h) + 0.5 * h * h; }
  double critical() const { return std::cbrt(q * q / G); }
  double normal(double slope) const { return std::pow(q * n / (MANNING * std::sqrt(slope)), 0.6); }
  double sequent(double h) const {
    return 0.5 * h * (std::sqrt(1.0 + 8.0 * q * q / (G * h * h * h)) - 1.0);
  }
};

double bisect(const std::function<double(double)>& f, double lo, double hi) {
  const bool up = f(hi) > 0.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    ((f(mid) > 0.0) == up ? hi : lo) = mid;
  }
  return 0.5 * (lo + hi);
}

// The standard step over one reach of length dx whose bed falls by fall in
// the direction of flow: the subcritical depth of the upper point from the
// lower one (false without one), and the supercritical depth of the lower
// point from the upper one.
bool step_up(const Rect& c, double hd, double dx, double fall, double& h) {
  const double hc = c.critical();
  auto f = [&](double hu) {
    return c.energy(hu) + fall - c.energy(hd) - 0.5 * dx * (c.sf(hd) + c.sf(hu));
  };
  if (!(f(hc) < 0.0)) return false;
  double hi = hc + 1.0;
  while (f(hi) < 0.0) hi += 1.0;
  h = bisect(f, hc, hi);
  return true;
}
bool step_down(const Rect& c, double hu, double dx, double fall, double& h) {
  const double hc = c.critical();
  auto f = [&](double hd) {
    return c.energy(hd) - c.energy(hu) - fall + 0.5 * dx * (c.sf(hd) + c.sf(hu));
  };
  if (!(f(hc) < 0.0)) return false;
  h = bisect(f, 0.01 * hc, hc);
  return true;
}

// A steady run of mode 2: one step after the initial one, the outlet on its
// stage series, the solver's tolerances tight.
void steady_mode2(dk::Deck& d, int mithyd = 50) {
  d.iunst = 2;
  d.ibctyp = 0;
  d.mithyd = mithyd;
  d.epshyd = 0.001;
  d.epsq = 0.1;
  d.tend = 1.0;
  d.output_times = {0.0, 1.0};
}

struct Mode2Run {
  TempDir dir;
  RunResult r;
  std::string listing;
  std::map<std::pair<int, int>, dk::Row> table;
  Mode2Run(const dk::Deck& d, std::size_t rows) {
    d.write(dir.path());
    r = run_program(dir.path());
    listing = dir.read(dk::LISTING);
    for (const auto& w : dk::last_table(listing, rows)) table[{w.link, w.pt}] = w;
  }
  double depth(int L, int I) const {
    const dk::Row& w = table.at({L, I});
    return w.stage - w.thalweg;
  }
};

// ---------------------------------------------------------------------------
// A mild link (2) above a steep one (1): critical depth at the break (node
// 2), the mild reach rising from it, the steep one falling from it towards
// its normal depth.

struct Break {
  double b = 100.0, n = 0.03, Q = 1500.0;
  double s_mild = 0.0008, s_steep = 0.02;
  int n_mild = 16, n_steep = 11;
  double dx_mild = 0.1, dx_steep = 0.005;  // miles
  Rect rect() const { return {Q / b, n}; }
  double bed_break() const { return 100.0 + s_steep * dx_steep * FT_PER_MILE * (n_steep - 1); }
};

dk::Deck break_deck(const Break& k) {
  dk::Deck d;
  const double hs = k.rect().normal(k.s_steep), hm = k.rect().normal(k.s_mild);
  d.add_prismatic_link(1, 2, 1, k.n_steep, k.dx_steep, 0.0, 100.0, k.s_steep, dk::rectangle(k.b),
                       k.n, hs, k.Q, 1);
  d.add_prismatic_link(2, 3, 2, k.n_mild, k.dx_mild, k.dx_steep * (k.n_steep - 1), k.bed_break(),
                       k.s_mild, dk::rectangle(k.b), k.n, hm, k.Q, 101);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 1, 0, 1, 2, {-2, 1}}, {3, 0, 1, 1, 3, {2}}};
  d.levels = {{-999.0, 60.0, {k.Q, 0.0, 100.0 + hs}}, {9999.0, 60.0, {k.Q, 0.0, 100.0 + hs}}};
  steady_mode2(d);
  return d;
}

TEST(SteadyNetwork, MildToSteepBreakTakesCriticalDepthAtTheBreak) {
  const Break k;
  const Rect c = k.rect();
  const double hc = c.critical();
  std::map<std::pair<int, int>, double> ref;
  ref[{1, k.n_steep}] = hc;
  for (int I = k.n_steep - 1; I >= 1; --I) {
    const double dx = k.dx_steep * FT_PER_MILE;
    ASSERT_TRUE(step_down(c, ref[{1, I + 1}], dx, k.s_steep * dx, ref[{1, I}]));
  }
  ref[{2, 1}] = hc;
  for (int I = 2; I <= k.n_mild; ++I) {
    const double dx = k.dx_mild * FT_PER_MILE;
    ASSERT_TRUE(step_up(c, ref[{2, I - 1}], dx, k.s_mild * dx, ref[{2, I}]));
  }
  const Mode2Run run(break_deck(k), k.n_steep + k.n_mild);
  ASSERT_EQ(stop_code(run.r), 9999) << run.r.err;
  ASSERT_EQ(run.table.size(), ref.size());
  double worst = 0.0;
  std::pair<int, int> at{0, 0};
  for (const auto& [key, h] : ref) {
    const double e = std::fabs(run.depth(key.first, key.second) - h);
    if (!(e <= worst)) {
      worst = e;
      at = key;
    }
  }
  std::printf(
      "[ break ] mode 2: depth at the break %.3f ft (critical %.3f), above it %.3f (standard "
      "step %.3f), below it %.3f (%.3f); largest difference %.3f ft at link %d point %d\n",
      run.depth(2, 1), hc, run.depth(2, 2), ref[{2, 2}], run.depth(1, k.n_steep - 1),
      ref[{1, k.n_steep - 1}], worst, at.first, at.second);
  EXPECT_LT(worst, 0.05);
  EXPECT_TRUE(run.listing.find("CRITICAL DEPTH TAKEN AT LINK    1 POINT   11") != std::string::npos)
      << "the listing says where the control is";
  EXPECT_EQ(count_with(run.listing, "HAS NOT SETTLED"), 0);
}

// ---------------------------------------------------------------------------
// A steady channel with a hydraulic jump, built from its depth profile: a
// wide rectangle (q = 15 cfs/ft, n 0.03), 2 miles long, its depth h(x)
// chosen (x from the upper end): uniform at 1.2 ft over the first 0.2 mile,
// rising smoothly to 1.6 ft at the jump (x = 5313 ft, supercritical), then
// from the sequent depth 2.263 ft smoothly to 3.0 ft at the outlet. The bed
// follows from the steady energy equation, dz/dx = -Sf - (1 - Fr^2) dh/dx,
// integrated here; the jump conserves momentum. The upper end takes uniform
// flow (the bed steeper than critical there), the outlet the stage series of
// the profile. Mode 2 must follow the profile on both sides of the jump at
// every resolution, however short the reaches.

struct JumpProfile {
  Rect c{15.0, 0.03};
  double length = 2.0 * FT_PER_MILE, x0 = 1056.0, xj = 5313.0;
  double h0 = 1.2, h1 = 1.6, h3 = 3.0;
  double h2() const { return c.sequent(h1); }
  static double smooth(double u) { return u * u * (3.0 - 2.0 * u); }
  static double dsmooth(double u) { return 6.0 * u * (1.0 - u); }
  // Depth and its slope on the supercritical (x < xj) or subcritical branch.
  double depth(double x, bool super) const {
    if (super) return x <= x0 ? h0 : h0 + (h1 - h0) * smooth((x - x0) / (xj - x0));
    return h2() + (h3 - h2()) * smooth((x - xj) / (length - xj));
  }
  double slope_of_depth(double x, bool super) const {
    if (super) return x <= x0 ? 0.0 : (h1 - h0) * dsmooth((x - x0) / (xj - x0)) / (xj - x0);
    return (h3 - h2()) * dsmooth((x - xj) / (length - xj)) / (length - xj);
  }
  double bed_slope(double x, bool super) const {  // -dz/dx
    const double h = depth(x, super);
    const double fr2 = c.q * c.q / (G * h * h * h);
    return c.sf(h) + (1.0 - fr2) * slope_of_depth(x, super);
  }
  // Bed elevation at x, the outlet at 100 ft (Simpson's rule in 1-ft steps).
  double bed(double x) const {
    auto integral = [&](double a, double b, bool super) {
      const int m = std::max(2, 2 * static_cast<int>(std::ceil((b - a) / 2.0)));
      const double h = (b - a) / m;
      double sum = bed_slope(a, super) + bed_slope(b, super);
      for (int i = 1; i < m; ++i) sum += (i % 2 ? 4.0 : 2.0) * bed_slope(a + i * h, super);
      return sum * h / 3.0;
    };
    if (x >= xj) return 100.0 + integral(x, length, false);
    return 100.0 + integral(xj, length, false) + integral(x, xj, true);
  }
};

TEST(SteadyNetwork, HydraulicJumpFollowsTheProfileOnBothSidesAtEveryResolution) {
  const JumpProfile p;
  std::printf("[ jump ] critical depth %.3f ft; %.3f ft jumps to %.3f ft at x = %.0f ft\n",
              p.c.critical(), p.h1, p.h2(), p.xj);
  for (int npts : {41, 101, 161}) {
    SCOPED_TRACE(std::to_string(npts) + " points");
    const double dx = p.length / (npts - 1);
    // Point 1 at the outlet (x = length), point npts at the upper end.
    std::vector<double> x(npts + 1), z(npts + 1), h(npts + 1);
    dk::Deck d;
    dk::Link link{1, 2, 1, {}};
    for (int I = 1; I <= npts; ++I) {
      x[I] = p.length - (I - 1) * dx;
      z[I] = std::round(p.bed(x[I]) * 1000.0) / 1000.0;
      h[I] = p.depth(x[I], x[I] < p.xj);
      d.sections.push_back({I, z[I], dk::rectangle(100.0)});
      // The points start 2 ft deep, far from the profile on both sides.
      link.points.push_back({(I - 1) * dx / FT_PER_MILE, z[I], z[I] + 2.0, 1500.0, 0.03, I});
    }
    d.links.push_back(link);
    d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}}};
    const double out = z[1] + p.h3;
    d.levels = {{-999.0, 60.0, {1500.0, 0.0, out}}, {9999.0, 60.0, {1500.0, 0.0, out}}};
    steady_mode2(d);
    const Mode2Run run(d, npts);
    ASSERT_EQ(stop_code(run.r), 9999) << run.r.err;
    ASSERT_EQ(run.table.size(), static_cast<std::size_t>(npts));
    double worst = 0.0;
    int at = 0, above = 0;
    for (int I = 1; I <= npts; ++I) {
      const double e = std::fabs(run.depth(1, I) - h[I]);
      if (!(e <= worst)) {
        worst = e;
        at = I;
      }
      if (x[I] < p.xj && (above == 0 || x[I] > x[above])) above = I;
    }
    std::printf(
        "[ jump ] %3d points: above the jump %.3f ft (profile %.3f), below it %.3f ft (%.3f); "
        "largest difference %.3f ft at point %d\n",
        npts, run.depth(1, above), h[above], run.depth(1, above - 1), h[above - 1], worst, at);
    EXPECT_LT(worst, 0.05);
    EXPECT_EQ(count_with(run.listing, "HAS NOT SETTLED"), 0);
  }
}

// ---------------------------------------------------------------------------
// A steep channel (S0 = 0.02, n = 0.015, 1200 cfs on 100 ft) started 0.3 ft
// above its normal depth settles at the normal depth of the closed form, and
// the listing counts the iterations (ITHYD) the step took.

TEST(SteadyNetwork, SupercriticalChannelSettlesAtItsNormalDepth) {
  const double b = 100.0, n = 0.015, slope = 0.02, Q = 1200.0;
  const Rect c{Q / b, n};
  const double hn = c.normal(slope);
  ASSERT_LT(hn, c.critical());
  const int npts = 21;
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, npts, 200.0 / FT_PER_MILE, 0.0, 100.0, slope, dk::rectangle(b), n,
                       hn + 0.3, Q, 1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}}};
  d.levels = {{-999.0, 60.0, {Q, 0.0, 100.0 + hn}}, {9999.0, 60.0, {Q, 0.0, 100.0 + hn}}};
  steady_mode2(d);
  const Mode2Run run(d, npts);
  ASSERT_EQ(stop_code(run.r), 9999) << run.r.err;
  double worst = 0.0;
  for (int I = 1; I <= npts; ++I) worst = std::max(worst, std::fabs(run.depth(1, I) - hn));
  std::smatch m;
  const std::regex head(R"(IT= +2 tTIME= *\S+ ITHYD= *(\d+))");
  ASSERT_TRUE(std::regex_search(run.listing, m, head)) << run.listing;
  const int ithyd = std::stoi(m[1]);
  std::printf(
      "[ supercritical ] normal depth %.4f ft: largest difference %.4f ft after %d iterations\n",
      hn, worst, ithyd);
  EXPECT_LT(worst, 0.005);
  EXPECT_GE(ithyd, 1);
  EXPECT_LE(ithyd, 50);
  EXPECT_EQ(count_with(run.listing, "HAS NOT SETTLED"), 0);
}

// ---------------------------------------------------------------------------
// Iterations that end at MITHYD before the solution settles are said: on the
// listing at every such step, the first on the console, the count at the
// end. The break started at the normal depths of its two links needs more
// than one iteration: with MITHYD 1 the step is said, with the change the
// iteration made at the point it names (from the point's card to the
// printed stage); with MITHYD 50 nothing is.

TEST(SteadyNetwork, IterationsEndedByTheirLimitAreSaid) {
  const Break k;
  for (int mithyd : {1, 50}) {
    SCOPED_TRACE("MITHYD " + std::to_string(mithyd));
    dk::Deck d = break_deck(k);
    d.mithyd = mithyd;
    const Mode2Run run(d, k.n_steep + k.n_mild);
    ASSERT_EQ(stop_code(run.r), 9999) << run.r.err;
    const int said =
        count_with(run.listing, "WARNING: THE STEADY NETWORK SOLUTION HAS NOT SETTLED");
    const int console =
        count_with(run.r.out, "warning: the steady network solution has not settled");
    const int counted = count_with(run.listing, "DID NOT SETTLE IN      1 OF      1 STEPS");
    if (mithyd == 50) {
      EXPECT_EQ(said + console + counted, 0) << run.listing;
      continue;
    }
    EXPECT_EQ(said, 1) << run.listing;
    EXPECT_EQ(console, 1) << run.r.out;
    EXPECT_EQ(counted, 1) << run.listing;
    std::smatch m;
    const std::regex line(
        R"(NOT SETTLED AT IT=    2 AFTER   1 ITERATIONS \(MITHYD\): THE LAST CHANGED A STAGE BY *(\S+) FT \(LINK *(\d+) POINT *(\d+)\))");
    ASSERT_TRUE(std::regex_search(run.listing, m, line)) << run.listing;
    const double change = std::stod(m[1]);
    const int L = std::stoi(m[2]), I = std::stoi(m[3]);
    const dk::Point& card = d.links[static_cast<std::size_t>(L - 1)].points[I - 1];
    const double moved = std::fabs(run.table.at({L, I}).stage - card.y);
    std::printf("[ limit ] MITHYD 1: said change %.4f ft at link %d point %d, printed %.4f ft\n",
                change, L, I, moved);
    EXPECT_GT(change, 0.001);
    EXPECT_NEAR(change, moved, 0.002);
  }
}

}  // namespace
