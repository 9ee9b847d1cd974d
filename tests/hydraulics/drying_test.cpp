// Wetting and drying in the unsteady scheme on a hand-built rectangular
// link: which points are held at their film, and a link draining without
// inflow whose water budget, taken from the stored stages (the rectangle's
// area B h, the box scheme's storage of every reach), closes at every step
// while no point goes below its film.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "common/state.h"
#include "hydraulics/channel.h"
#include "hydraulics/geobra.h"
#include "hydraulics/links.h"

namespace {

constexpr double FILM = 0.001;  // ft
constexpr double WIDTH = 1000.0, SLOPE = 0.0005, DX = 528.0;
constexpr float MANNING = 0.03f;

// One link of `points` points from node 2 (discharge series 1) down to the
// outlet node 1 (uniform flow at the bed slope), depth h everywhere, beds
// from 0 ft up; the discharge of uniform flow at h everywhere, or none.
chan::LinkSpec draining_link(int points, double h, double inflow, bool at_rest = false) {
  kav::reset_state();
  chan::scheme(0.6, 0.5, 360.0, true);
  const chan::LinkSpec k{points, DX, SLOPE, 0.0, WIDTH, MANNING, 0.5f};
  const double q =
      at_rest ? 0.0 : 1.486 / MANNING * WIDTH * std::pow(h, 5.0 / 3.0) * std::sqrt(SLOPE);
  chan::make_link(1, k, h, q);
  chan::single_link_network();
  auto& s = kav::st();
  s.IBCTYP = 1;
  s.SBC = static_cast<float>(SLOPE);
  s.VAL(1) = static_cast<float>(inflow);
  s.VAL(2) = s.Y(1, 1);
  s.LCUR = 1;
  for (int I = 1; I <= points; ++I) {
    s.TALWG(I, 1) = static_cast<float>(chan::bed(k, I));
    kav::GEOBRA(I);
  }
  chan::new_step();
  s.IT = 2;  // a step of the time loop
  return k;
}

// One cycle as the time loop runs it: the points held from its start, the
// iterations (one more after an iteration that held a point), no point
// below its film at its end. Returns the iterations made, 0 on a failure.
int cycle(int limit) {
  auto& s = kav::st();
  kav::mark_dry_points();
  for (int it = 1; it <= limit; ++it) {
    kav::LINKS1();
    if (chan::solve() == 0.0f) return 0;
    kav::LINKS2();
    if (kav::iteration_failed()) return 0;
    const bool held = kav::update_dry_points();
    if (!held && s.DYMAX < 1e-5 && s.DQMAX < 1e-4) {
      kav::keep_points_wet();
      return it;
    }
  }
  kav::keep_points_wet();
  return limit;
}

// Water of the link at its stored stages: the rectangle's area B (Y - bed)
// at every point, the reaches' storage with the weight PSI of the upper
// point.
double stored(const chan::LinkSpec& k, const std::vector<double>& y) {
  const double psi = kav::st().PSI;
  double v = 0.0;
  for (int I = 1; I < k.points; ++I)
    v += DX * WIDTH *
         (psi * (y[I + 1] - chan::bed(k, I + 1)) + (1.0 - psi) * (y[I] - chan::bed(k, I)));
  return v;
}

std::vector<double> stages(int points) {
  std::vector<double> y(points + 1);
  for (int I = 1; I <= points; ++I) y[I] = kav::st().Y(I, 1);
  return y;
}

// The points held from the start of a cycle: the dry run from a link's
// upstream end, only where the end's node joins no other link and gives no
// water.
TEST(Drying, HeldFromTheStartOfACycleIsTheDryRunFromTheUpstreamEnd) {
  struct Case {
    const char* name;
    std::vector<double> depth;  // points 1..7
    double inflow;
    bool junction;
    std::vector<int> held;  // IDRY of points 1..7
  };
  const Case cases[] = {
      {"dry run from the end",
       {0.2, 0.1, 0.05, FILM, 0.5 * FILM, FILM, FILM},
       0.0,
       false,
       {0, 0, 0, 1, 1, 1, 1}},
      {"wet end", {0.2, 0.1, FILM, FILM, FILM, FILM, 0.01}, 0.0, false, {0, 0, 0, 0, 0, 0, 0}},
      {"inflow at the end",
       {0.2, 0.1, 0.05, FILM, FILM, FILM, FILM},
       5.0,
       false,
       {0, 0, 0, 0, 0, 0, 0}},
      {"end at a junction",
       {0.2, 0.1, 0.05, FILM, FILM, FILM, FILM},
       0.0,
       true,
       {0, 0, 0, 0, 0, 0, 0}},
      {"dry throughout",
       {FILM, FILM, FILM, FILM, FILM, FILM, FILM},
       0.0,
       false,
       {0, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const chan::LinkSpec k = draining_link(7, 0.1, c.inflow);
    auto& s = kav::st();
    for (int I = 1; I <= 7; ++I) s.Y(I, 1) = static_cast<float>(chan::bed(k, I) + c.depth[I - 1]);
    if (c.junction) s.KK(2) = 2;
    kav::mark_dry_points();
    for (int I = 1; I <= 7; ++I) EXPECT_EQ(s.IDRY(I, 1), c.held[I - 1]) << "point " << I;
  }
}

// After an iteration: a free point that it left below its film is held for
// the rest of the cycle (never a link's downstream end, nor an upstream end
// whose node gives water); a held point lets go where water passes it, from
// a wet point above or rising from below, and is not held again in the
// cycle; a held point below a held one stays held.
TEST(Drying, AfterAnIterationPointsAreHeldOrLetGo) {
  struct Case {
    const char* name;
    double inflow;
    std::vector<int> held_before;  // IDRY of points 1..7
    std::vector<double> depth;     // after the iteration (film: FILM)
    std::vector<double> q;         // discharges after the iteration (and at the step's start)
    bool changed;
    std::vector<int> held_after;
  };
  const double F = FILM, below = -0.01;
  const Case cases[] = {
      {"dried by the iteration",
       5.0,
       {0, 0, 0, 0, 0, 0, 0},
       {below, 0.1, 0.1, 0.5 * F, 0.1, 0.1, below},
       {5, 5, 5, 5, 5, 5, 5},
       true,
       {0, 0, 0, 1, 0, 0, 0}},
      {"upstream end that may dry",
       0.0,
       {0, 0, 0, 0, 0, 0, 0},
       {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, below},
       {0, 0, 0, 0, 0, 0, 0},
       true,
       {0, 0, 0, 0, 0, 0, 1}},
      {"held below a held point",
       0.0,
       {0, 0, 0, 0, 1, 1, 1},
       {0.1, 0.1, 0.1, 0.1, F, F, F},
       {2, 2, 2, 2, 0, 0, 0},
       false,
       {0, 0, 0, 0, 1, 1, 1}},
      {"water from above",
       5.0,
       {0, 0, 0, 1, 1, 0, 0},
       {0.1, 0.1, 0.1, F, F, 0.1, 0.1},
       {5, 5, 5, 5, 5, 5, 5},
       true,
       {0, 0, 0, 1, 2, 0, 0}},
      {"water rising from below",
       0.0,
       {0, 0, 0, 1, 1, 1, 1},
       {0.5, 0.1, 0.1, F, F, F, F},
       {-9, -9, -9, -9, 0, 0, 0},
       true,
       {0, 0, 0, 2, 1, 1, 1}},
      {"let go is not held again",
       5.0,
       {0, 0, 0, 2, 0, 0, 0},
       {0.1, 0.1, 0.1, below, 0.1, 0.1, 0.1},
       {5, 5, 5, 5, 5, 5, 5},
       false,
       {0, 0, 0, 2, 0, 0, 0}},
      {"upstream end given water",
       5.0,
       {0, 0, 0, 0, 0, 0, 1},
       {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, F},
       {5, 5, 5, 5, 5, 5, 5},
       true,
       {0, 0, 0, 0, 0, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const chan::LinkSpec k = draining_link(7, 0.1, c.inflow);
    auto& s = kav::st();
    for (int I = 1; I <= 7; ++I) {
      s.Y(I, 1) = static_cast<float>(chan::bed(k, I) + c.depth[I - 1]);
      s.Q(I, 1) = s.QOLD(I, 1) = static_cast<float>(c.q[I - 1]);
      s.IDRY(I, 1) = c.held_before[I - 1];
      kav::GEOBRA(I);
    }
    EXPECT_EQ(kav::update_dry_points(), c.changed);
    for (int I = 1; I <= 7; ++I) EXPECT_EQ(s.IDRY(I, 1), c.held_after[I - 1]) << "point " << I;
  }
}

// The water the outlet passes in a step of the link, and the water the link
// lost, from its stored stages: the cycle's state becomes the next step's
// start.
struct StepBudget {
  double passed, lost;
};
StepBudget step(const chan::LinkSpec& k) {
  auto& s = kav::st();
  const int n = k.points;
  const double theta = s.THETA, dt = s.DELTB;
  const std::vector<double> before = stages(n);
  const double qout0 = s.Q(1, 1), qin0 = s.Q(n, 1);
  EXPECT_GT(cycle(10), 0);
  const double out = dt * (theta * s.Q(1, 1) + (1.0 - theta) * qout0);
  const double in = dt * (theta * s.Q(n, 1) + (1.0 - theta) * qin0);
  chan::new_step();
  return {out - in, stored(k, before) - stored(k, stages(n))};
}

// A link at rest with a sloping water surface starts to flow: a discharge
// that is 0 at the start of a step is a value of the step, and the water
// that leaves is the water the link lost.
TEST(Drying, LinkStartingFromRestKeepsItsWater) {
  const chan::LinkSpec k = draining_link(11, 0.5, 0.0, true);
  const double v0 = stored(k, stages(11));
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    const StepBudget b = step(k);
    EXPECT_GT(b.passed, 0.0);
    EXPECT_NEAR(b.passed, b.lost, 2e-6 * v0);
  }
}

// A link 0.05 ft deep in uniform flow loses its inflow: it drains from its
// upstream end. Over 120 steps of 6 minutes no point goes below its film,
// the held upstream end keeps its film and passes nothing, and the water the
// outlet passes in every step is the water the link lost.
TEST(Drying, LinkDrainingWithoutInflowKeepsItsWater) {
  const int n = 11;
  const chan::LinkSpec k = draining_link(n, 0.05, 0.0);
  auto& s = kav::st();
  const double v0 = stored(k, stages(n));
  double worst = 0.0, lowest = 1e9, passed = 0.0;
  for (int step_no = 1; step_no <= 120; ++step_no) {
    SCOPED_TRACE("step " + std::to_string(step_no));
    const StepBudget b = step(k);
    worst = std::max(worst, std::fabs(b.passed - b.lost));
    passed += b.passed;
    for (int I = 1; I <= n; ++I) lowest = std::min(lowest, s.Y(I, 1) - chan::bed(k, I));
  }
  const double v1 = stored(k, stages(n));
  std::printf(
      "[ drying ] store %.1f -> %.1f ft3, passed %.1f ft3; largest step imbalance %.3f "
      "ft3; lowest depth %.6f ft; upstream end %.6f ft, %.4f cfs\n",
      v0, v1, passed, worst, lowest, s.Y(n, 1) - chan::bed(k, n), s.Q(n, 1));
  EXPECT_LT(worst, 2e-6 * v0);
  EXPECT_GT(lowest, FILM - 1e-5);
  EXPECT_NEAR(s.Y(n, 1) - chan::bed(k, n), FILM, 1e-5);
  EXPECT_NEAR(s.Q(n, 1), 0.0, 1e-3);
  EXPECT_LT(v1, 0.5 * v0);  // it drains
}

}  // namespace
