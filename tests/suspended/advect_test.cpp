// Characteristic advection: exact translation of cubic profiles (foot inside
// the reach and beyond the neighbour), uniform concentrations under varying
// and parting flows, conservation of a pulse, reversed flow as the mirror of
// downstream flow, mixing at a junction and the order of the links, the flow
// directions at the link ends, zero velocities, negative results, and the two
// console reports.
#include "suspended/advect.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/state.h"

namespace kav {
namespace {

// The class and tube advected; the other classes and tubes must not move.
constexpr int K = 2, J = 2;
constexpr float SENTINEL = 7.5e-5f;

using Profile = std::function<double(double)>;  // of X, ft downstream of point II

// Fresh state with Nf = 3 classes and 3 tubes, sub-step dt.
void fresh(float dt = 3600.0f) {
  reset_state();
  State& s = st();
  s.Nf = 3;
  s.nstube = 3;
  s.DTSUS = dt;
}

// Link L between nodes mu (at point II) and md (at point 1); reach[I-1] is
// the reach from point I to I+1 (the last point repeats the last reach).
void link(int L, int mu, int md, const std::vector<float>& reach) {
  State& s = st();
  const int n = static_cast<int>(reach.size()) + 1;
  s.II(L) = n;
  s.MU(L) = mu;
  s.MD(L) = md;
  for (int I = 1; I < n; ++I) s.REACH(I, L) = reach[I - 1];
  s.REACH(n, L) = reach.back();
  if (L > s.JLINKS) s.JLINKS = L;
}

// Node n of type (0 inflow, 1 junction, 2 outflow) with its signed links.
void node(int n, int type, const std::vector<int>& links) {
  State& s = st();
  s.NTYPE(n) = type;
  s.KK(n) = static_cast<int>(links.size());
  for (std::size_t k = 0; k < links.size(); ++k) s.LL(n, static_cast<int>(k) + 1) = links[k];
  if (n > s.JNODES) s.JNODES = n;
}

// New and old tube velocities and the tube discharge of tube J at point I.
void flow(int L, const std::function<float(int)>& u, const std::function<float(int)>& u_old,
          float q) {
  State& s = st();
  for (int I = 1; I <= s.II(L); ++I) {
    s.UTS(I, L, J) = u(I);
    s.UTSO(I, L, J) = u_old(I);
    s.QTS(I, L, J) = q;
  }
}
void uniform_flow(int L, float u, float q = 10.0f) {
  flow(L, [u](int) { return u; }, [u](int) { return u; }, q);
}

// Distance of point I from point II, downstream.
double X(int I, int L) {
  State& s = st();
  double x = 0.0;
  for (int m = I; m < s.II(L); ++m) x += s.REACH(m, L);
  return x;
}

// CSUS/GSUS of link L from a profile and its gradient, and the other classes
// and tubes at a sentinel.
void load(int L, const Profile& c, const Profile& g) {
  State& s = st();
  for (int I = 1; I <= s.II(L); ++I) {
    for (int k = 1; k <= 3; ++k)
      for (int j = 1; j <= 3; ++j) {
        s.CSUS(I, L, k, j) = SENTINEL;
        s.GSUS(I, L, k, j) = -SENTINEL;
      }
    s.CSUS(I, L, K, J) = static_cast<float>(c(X(I, L)));
    s.GSUS(I, L, K, J) = static_cast<float>(g(X(I, L)));
  }
}

// What DISPER does before the call: the work values are the current ones.
void work_from_current() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      s.CWK(I, L) = s.CSUS(I, L, K, J);
      s.GWK(I, L) = s.GSUS(I, L, K, J);
    }
}

void expect_sentinels_kept() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j) {
          if (k == K && j == J) continue;
          ASSERT_EQ(s.CSUS(I, L, k, j), SENTINEL) << I << " " << L << " " << k << " " << j;
          ASSERT_EQ(s.GSUS(I, L, k, j), -SENTINEL);
        }
}

// One link from inflow node 2 (at point II) to outflow node 1.
void single_link(const std::vector<float>& reach) {
  node(1, 2, {-1});
  node(2, 0, {1});
  link(1, 2, 1, reach);
}

// Hermite basis on [0, 1] and its derivatives, for expected values.
double h00(double t) { return 2 * t * t * t - 3 * t * t + 1; }
double h10(double t) { return t * t * t - 2 * t * t + t; }
double h01(double t) { return -2 * t * t * t + 3 * t * t; }
double h11(double t) { return t * t * t - t * t; }
double d_h10(double t) { return 3 * t * t - 4 * t + 1; }

// --- exact translation ---------------------------------------------------

struct TranslationCase {
  const char* name;
  std::vector<float> reach;
  bool cubic;
  float u, u_old;  // uniform along the link
};

// A linear or cubic profile over a link of the given length (X from 0 at
// point II), and its gradient.
std::pair<Profile, Profile> polynomial(double c0, double total, bool cubic) {
  const double b = 0.6, c2 = cubic ? -0.8 : 0.0, c3 = cubic ? 0.5 : 0.0;
  const Profile C = [=](double x) {
    const double z = x / total;
    return c0 * (1 + b * z + c2 * z * z + c3 * z * z * z);
  };
  const Profile G = [=](double x) {
    const double z = x / total;
    return c0 / total * (b + 2 * c2 * z + 3 * c3 * z * z);
  };
  return {C, G};
}

// With a velocity uniform along the link the foot of every point lies
// D = (u_old + u) dt / 2 upstream, and a cubic profile C(X) is reproduced
// exactly by the Hermite interpolation: in space when the foot lies inside
// the reach, in time at the neighbour when the characteristic crossed it (its
// value is cubic in time there in steady flow; with the velocity changing
// linearly over the sub-step, a linear profile's is quadratic). Either way
// the point gets C(X - D) and its gradient; the upstream end keeps its
// boundary value; one downward sweep reaches point 1.
TEST(AdvectTranslation, ProfilesAreCarriedExactly) {
  // 900 ft in the sub-step in every case.
  const std::vector<TranslationCase> cases = {
      {"linear, Courant 0.9", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, false, 0.25f,
       0.25f},
      {"cubic, Courant 0.45 to 0.9", {1000, 1500, 2000, 1200, 1800, 1000, 1100, 1300}, true,
       0.25f, 0.25f},
      // Points 1..4 (reaches 500..800 ft) cross their upstream neighbour.
      {"cubic, Courant up to 1.8", {500, 600, 700, 800, 1000, 1500, 2000, 1200}, true, 0.25f,
       0.25f},
      {"linear, velocity rising from 0.2 to 0.3 ft/s, Courant up to 1.8",
       {500, 600, 700, 800, 1000, 1500, 2000, 1200}, false, 0.3f, 0.2f},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    single_link(tc.reach);
    flow(1, [&](int) { return tc.u; }, [&](int) { return tc.u_old; }, 10.0f);
    double total = 0.0;
    for (float r : tc.reach) total += r;
    const double c0 = 1.0e-3;
    const auto [C, G] = polynomial(c0, total, tc.cubic);
    load(1, C, G);
    work_from_current();
    ADVECT(K, J);

    State& s = st();
    const int n = s.II(1);
    EXPECT_EQ(s.CSUS(n, 1, K, J), static_cast<float>(C(0.0)));
    EXPECT_EQ(s.GSUS(n, 1, K, J), static_cast<float>(G(0.0)));
    const double shift = (static_cast<double>(tc.u) + tc.u_old) / 2.0 * s.DTSUS;
    for (int I = 1; I < n; ++I) {
      EXPECT_NEAR(s.CSUS(I, 1, K, J), C(X(I, 1) - shift), 1e-6 * c0) << "point " << I;
      EXPECT_NEAR(s.GSUS(I, 1, K, J), G(X(I, 1) - shift), 1e-4 * c0 / total) << "point " << I;
    }
    EXPECT_EQ(s.ITO(1), 1);
    EXPECT_EQ(s.IFROM(1), 1);
    EXPECT_EQ(s.LDNOK(1), 1);
    expect_sentinels_kept();
  }
}

// Reversed flow (uniform negative velocity) carries a profile towards point
// II just as exactly: the stored gradients are per foot downstream whichever
// way the water runs, so the point at X gets C(X + D) and its gradient.
// Point 1, where the reversed flow enters, keeps its value.
TEST(AdvectTranslation, ReversedFlowCarriesProfilesExactly) {
  const std::vector<TranslationCase> cases = {
      {"linear, Courant 0.9", {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}, false, -0.25f,
       -0.25f},
      {"cubic, Courant 0.45 to 0.9", {1300, 1100, 1000, 1800, 1200, 2000, 1500, 1000}, true,
       -0.25f, -0.25f},
      // The points near point II (reaches 500..800 ft) cross their neighbour below.
      {"cubic, Courant up to 1.8", {1200, 2000, 1500, 1000, 800, 700, 600, 500}, true, -0.25f,
       -0.25f},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    single_link(tc.reach);
    flow(1, [&](int) { return tc.u; }, [&](int) { return tc.u_old; }, -10.0f);
    double total = 0.0;
    for (float r : tc.reach) total += r;
    const double c0 = 1.0e-3;
    const auto [C, G] = polynomial(c0, total, tc.cubic);
    load(1, C, G);
    work_from_current();
    ADVECT(K, J);

    State& s = st();
    const int n = s.II(1);
    EXPECT_EQ(s.CSUS(1, 1, K, J), static_cast<float>(C(total)));
    const double shift = -(static_cast<double>(tc.u) + tc.u_old) / 2.0 * s.DTSUS;
    for (int I = 2; I <= n; ++I) {
      EXPECT_NEAR(s.CSUS(I, 1, K, J), C(X(I, 1) + shift), 1e-6 * c0) << "point " << I;
      EXPECT_NEAR(s.GSUS(I, 1, K, J), G(X(I, 1) + shift), 1e-4 * c0 / total) << "point " << I;
    }
    expect_sentinels_kept();
  }
}

// A sub-step in which the old velocity falls steeply across a reach (1.0
// ft/s at point 2, 0.1 at point 3 above it, 1000 ft apart, one hour): the
// steps of the departure-point relation grow by a factor 1.62 each and never
// settle, so the foot is taken at the root of the relation,
// x = (dx - (up + un0) dt/2) / (1 + (up0 - un0) dt / (2 dx)) = 106.9 ft from
// point 3. A linear profile gives point 2 its value there.
TEST(AdvectTranslation, DepartureStepsThatDoNotSettleTakeTheRoot) {
  fresh(3600.0f);
  single_link({1000, 1000});
  State& s = st();
  const float unew[4] = {0, 0.3f, 0.3f, 0.3f}, uold[4] = {0, 0.3f, 1.0f, 0.1f};
  flow(1, [&](int I) { return unew[I]; }, [&](int I) { return uold[I]; }, 10.0f);
  const double c0 = 2.0e-4, b = 1.0e-8;
  load(1, [=](double x) { return c0 + b * x; }, [=](double) { return b; });
  work_from_current();
  ADVECT(K, J);
  const double dx = 1000.0, half_dt = 1800.0;
  const double up = 0.3f, un0 = 0.1f, up0 = 1.0f;
  const double x = (dx - (up + un0) * half_dt) / (1.0 + (up0 - un0) * half_dt / dx);
  ASSERT_GT(x, 0.0);
  ASSERT_LT(x, dx);
  // Point 2 lies 1000 ft below point 3 (X = 1000); the foot x below point 3.
  EXPECT_NEAR(s.CSUS(2, 1, K, J), c0 + b * x, 1e-6 * c0);
}

// Steady flow accelerating or slowing down the link, u = u0 + a X: a linear
// profile C = c0 + b X is carried along characteristics that start from
// X_f = (X + u0/a) e^(-a dt) - u0/a, and its gradient is stretched to
// b e^(-a dt). Where the characteristic crossed the neighbour (short reaches
// near point 1), u G is kept along it, as C_t is in steady flow; the gradient
// there comes from the change of the neighbour's value over the sub-step,
// which carries the second-order error of the neighbour's foot (u dt (a dt)^2
// / 12, about 0.06 ft here): 1.5e-4 of the gradient, where a missing or
// wrong velocity term costs 2 to 7 percent.
TEST(AdvectTranslation, VaryingVelocityStretchesTheGradient) {
  struct Case {
    const char* name;
    float u0, a;
    std::vector<float> reach;
    double g_tol;  // relative
  };
  const std::vector<Case> cases = {
      {"accelerating, Courant < 1", 0.1f, 1.0e-5f, std::vector<float>(8, 1000.0f), 2e-5},
      {"slowing down, Courant < 1", 0.2f, -1.0e-5f, std::vector<float>(8, 1000.0f), 2e-5},
      {"accelerating, Courant > 1 near point 1", 0.1f, 1.0e-5f,
       {300, 300, 300, 300, 1000, 1000, 1000, 1000}, 3e-4},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    single_link(tc.reach);
    auto vel = [&](int I) { return static_cast<float>(tc.u0 + static_cast<double>(tc.a) * X(I, 1)); };
    flow(1, vel, vel, 10.0f);
    const double c0 = 2.0e-4, b = 1.0e-8;
    load(1, [=](double x) { return c0 + b * x; }, [=](double) { return b; });
    work_from_current();
    ADVECT(K, J);
    State& s = st();
    const double dt = s.DTSUS, u0 = tc.u0, a = tc.a;
    for (int I = 1; I < s.II(1); ++I) {
      const double xf = (X(I, 1) + u0 / a) * std::exp(-a * dt) - u0 / a;
      EXPECT_NEAR(s.CSUS(I, 1, K, J), c0 + b * xf, 2e-5 * c0) << "point " << I;
      EXPECT_NEAR(s.GSUS(I, 1, K, J), b * std::exp(-a * dt), tc.g_tol * b) << "point " << I;
    }
  }
}

// A well-resolved pulse carried down a long link keeps its mass and moves its
// centroid by u*dt. The totals are exact integrals of the piecewise Hermite
// interpolant of the values and gradients.
TEST(AdvectTranslation, PulseKeepsItsMassAndMovesByUDt) {
  fresh();
  std::vector<float> reach(40, 500.0f);  // 20000 ft
  single_link(reach);
  const float u = 0.1f;  // Courant 0.72
  uniform_flow(1, u);
  const double base = 1.0e-4, amp = 5.0e-4, x0 = 8000.0, sig = 1500.0;
  load(
      1, [=](double x) { return base + amp * std::exp(-std::pow((x - x0) / sig, 2)); },
      [=](double x) {
        return -2.0 * (x - x0) / (sig * sig) * amp * std::exp(-std::pow((x - x0) / sig, 2));
      });
  State& s = st();
  // Mass and first moment of C - base over the link.
  auto moments = [&](double& m0, double& m1) {
    m0 = m1 = 0.0;
    for (int I = 1; I < s.II(1); ++I) {
      const double h = s.REACH(I, 1), xa = X(I + 1, 1);
      const double ca = s.CSUS(I + 1, 1, K, J) - base, cb = s.CSUS(I, 1, K, J) - base;
      const double ga = s.GSUS(I + 1, 1, K, J), gb = s.GSUS(I, 1, K, J);
      m0 += h / 2 * (ca + cb) + h * h / 12 * (ga - gb);
      // First moment of the cubic Hermite piece about its start xa.
      const double m1_local = h * h * (0.15 * ca + 0.35 * cb) + h * h * h * (ga / 30 - gb / 20);
      m1 += xa * (h / 2 * (ca + cb) + h * h / 12 * (ga - gb)) + m1_local;
    }
  };
  double m0a, m1a, m0b, m1b;
  moments(m0a, m1a);
  work_from_current();
  ADVECT(K, J);
  moments(m0b, m1b);
  EXPECT_NEAR(m0b / m0a, 1.0, 1e-6);
  EXPECT_NEAR(m1b / m0b - m1a / m0a, static_cast<double>(u) * s.DTSUS, 0.01);
}

// --- uniform concentration --------------------------------------------------

struct UniformCase {
  const char* name;
  std::function<float(int)> u, u_old;
};

// A uniform concentration without gradient stays uniform whatever the flow:
// varying along the link and in time, with Courant numbers above 1, reversed,
// or parting inside the link (which only a forced sweep completes).
TEST(AdvectUniform, StaysUniformWithZeroGradient) {
  const std::vector<UniformCase> cases = {
      {"downstream, Courant 1.4 to 2.9", [](int I) { return 0.3f + 0.05f * I; },
       [](int I) { return 0.25f + 0.04f * I; }},
      {"upstream, Courant 1.4 to 2.9", [](int I) { return -0.3f - 0.05f * I; },
       [](int I) { return -0.25f - 0.04f * I; }},
      {"parting between points 3 and 4", [](int I) { return I <= 3 ? 0.5f : -0.5f; },
       [](int I) { return I <= 3 ? 0.45f : -0.55f; }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    single_link({500, 500, 500, 500, 500, 500, 500});
    flow(1, tc.u, tc.u_old, 10.0f);
    const double c = 3.0e-4;
    load(1, [=](double) { return c; }, [](double) { return 0.0; });
    work_from_current();
    ADVECT(K, J);
    State& s = st();
    for (int I = 1; I <= s.II(1); ++I) {
      EXPECT_FLOAT_EQ(s.CSUS(I, 1, K, J), static_cast<float>(c)) << "point " << I;
      EXPECT_EQ(s.GSUS(I, 1, K, J), 0.0f) << "point " << I;
    }
    EXPECT_EQ(s.LDONEA(1), 1);
  }
}

// --- reversed flow ------------------------------------------------------------

// Link 1 of six points loaded with a wave (values and gradients that differ
// from point to point) and advected once; returns the values before.
std::pair<std::vector<float>, std::vector<float>> wave_then_advect() {
  load(
      1, [](double x) { return 1e-4 * (2.0 + std::sin(x / 900.0)); },
      [](double x) { return 1e-7 * std::cos(x / 700.0); });
  State& s = st();
  std::vector<float> c0(7), g0(7);
  for (int I = 1; I <= 6; ++I) {
    c0[I] = s.CSUS(I, 1, K, J);
    g0[I] = s.GSUS(I, 1, K, J);
  }
  work_from_current();
  ADVECT(K, J);
  return {c0, g0};
}

// Courant number exactly 1 upstream: every point takes the value and gradient
// of the point below it; point 1 (where the flow enters) keeps its own.
TEST(AdvectReversed, CourantOneShiftsOnePointUpstream) {
  fresh(4000.0f);
  single_link({1000, 1000, 1000, 1000, 1000});
  uniform_flow(1, -0.25f);
  const auto [c0, g0] = wave_then_advect();
  State& s = st();
  EXPECT_EQ(s.CSUS(1, 1, K, J), c0[1]);
  for (int I = 2; I <= 6; ++I) {
    EXPECT_FLOAT_EQ(s.CSUS(I, 1, K, J), c0[I - 1]) << "point " << I;
    EXPECT_FLOAT_EQ(s.GSUS(I, 1, K, J), g0[I - 1]) << "point " << I;
  }
}

// Upstream flow is the mirror image of downstream flow. Two chains of two
// links through a junction: chain R (links 1 above 2, nodes 1, 2, 3) flows
// upstream, from point 1 of link 2 through the junction into point 1 of link
// 1; chain F (links 3 above 4, nodes 4, 5, 6) is its mirror, flowing
// downstream: link 3 mirrors link 2, link 4 mirrors link 1, point I of a link
// of n points stands for point n+1-I, with the same reaches, velocities and
// values. Chain R needs upward sweeps, the junction end of link 2 known at
// its upstream end and the mixed value entering link 1 at point 1 (where its
// points cross within the sub-step). The gradients start at 0, so the mirror
// holds for the values and the size of the new gradients.
TEST(AdvectReversed, UpstreamFlowMirrorsDownstreamFlow) {
  fresh();
  const std::vector<float> reach1 = {600, 700, 800, 1500, 2000, 1200};
  const std::vector<float> reach2 = {900, 1100, 700, 1300};
  node(1, 0, {1});
  node(2, 1, {-1, 2});
  node(3, 2, {-2});
  node(4, 0, {3});
  node(5, 1, {-3, 4});
  node(6, 2, {-4});
  link(1, 1, 2, reach1);
  link(2, 2, 3, reach2);
  link(3, 4, 5, std::vector<float>(reach2.rbegin(), reach2.rend()));
  link(4, 5, 6, std::vector<float>(reach1.rbegin(), reach1.rend()));
  struct Pair {
    int up_link, down_link;  // the link with upstream flow and its mirror
    std::function<float(int)> v, vo;
  };
  const std::vector<Pair> pairs = {
      {1, 4, [](int I) { return 0.30f + 0.02f * I; }, [](int I) { return 0.28f + 0.025f * I; }},
      {2, 3, [](int I) { return 0.25f + 0.03f * I; }, [](int I) { return 0.27f + 0.02f * I; }},
  };
  State& s = st();
  for (const auto& pr : pairs) {
    const int n = s.II(pr.up_link);
    flow(pr.up_link, [&](int I) { return -pr.v(I); }, [&](int I) { return -pr.vo(I); }, -10.0f);
    flow(pr.down_link, [&](int I) { return pr.v(n + 1 - I); },
         [&](int I) { return pr.vo(n + 1 - I); }, 10.0f);
    const double len = X(1, pr.up_link), shift = pr.up_link == 1 ? 0.3 : 0.0;
    const Profile cubic = [=](double z) {
      return 1e-3 * (1 + shift + 0.5 * z - 0.7 * z * z + 0.4 * z * z * z);
    };
    load(pr.up_link, [&](double x) { return cubic(1.0 - x / len); }, [](double) { return 0.0; });
    load(pr.down_link, [&](double x) { return cubic(x / len); }, [](double) { return 0.0; });
  }
  std::vector<float> before(8);
  for (int I = 1; I <= 7; ++I) before[I] = s.CSUS(I, 1, K, J);
  work_from_current();
  ADVECT(K, J);

  for (const auto& pr : pairs) {
    SCOPED_TRACE(pr.up_link);
    const int n = s.II(pr.up_link);
    for (int I = 1; I <= n; ++I) {
      const int m = n + 1 - I;
      EXPECT_FLOAT_EQ(s.CSUS(I, pr.up_link, K, J), s.CSUS(m, pr.down_link, K, J)) << I;
      EXPECT_FLOAT_EQ(std::fabs(s.GSUS(I, pr.up_link, K, J)),
                      std::fabs(s.GSUS(m, pr.down_link, K, J)))
          << I;
    }
  }
  // Link 1 took link 2's upstream end at point 1 and moved on.
  EXPECT_FLOAT_EQ(s.CSUS(1, 1, K, J), s.CSUS(5, 2, K, J));
  for (int I = 1; I <= 7; ++I) EXPECT_NE(s.CSUS(I, 1, K, J), before[I]) << I;
  EXPECT_EQ(s.LUPOK(2), 1);
  EXPECT_EQ(s.LDNOK(1), 1);
}

// The flow turns round over the sub-step: downstream now (+0.125 ft/s),
// upstream before (-0.625 ft/s). The foot lies on the other side of every
// point, exactly one reach below it: each point takes the value and gradient
// of the point below. Point 1, whose other side lies outside the link, and
// the upstream end keep theirs.
TEST(AdvectReversed, FlowTurningRoundTakesTheFootBelow) {
  fresh(4096.0f);
  single_link({1024, 1024, 1024, 1024, 1024});
  flow(1, [](int) { return 0.125f; }, [](int) { return -0.625f; }, 10.0f);
  const auto [c0, g0] = wave_then_advect();
  State& s = st();
  for (int I : {1, 6}) {
    EXPECT_EQ(s.CSUS(I, 1, K, J), c0[I]) << I;
    EXPECT_EQ(s.GSUS(I, 1, K, J), g0[I]) << I;
  }
  for (int I = 2; I <= 5; ++I) {
    EXPECT_FLOAT_EQ(s.CSUS(I, 1, K, J), c0[I - 1]) << "point " << I;
    EXPECT_FLOAT_EQ(s.GSUS(I, 1, K, J), g0[I - 1]) << "point " << I;
  }
}

// --- junction -------------------------------------------------------------------

// Links 1 and 2 join at junction 3; link 3 leaves it for outflow node 4.
// Link 1 comes from inflow node 1; link 2 from junction 5, fed by link 4 from
// inflow node 2, so link 2 reaches junction 3 a pass after link 1. Link 3's
// upstream end gets the discharge-weighted mean of the arriving ends, value
// and gradient alike, only once both have arrived, and only then is link 3
// swept: its first point crosses the junction end within the sub-step and
// interpolates in time between that mixed value and the old one.
TEST(AdvectJunction, LeavingLinkGetsTheMixedValueBeforeItIsSwept) {
  fresh();
  node(1, 0, {1});
  node(2, 0, {4});
  node(3, 1, {-1, -2, 3});
  node(4, 2, {-3});
  node(5, 1, {-4, 2});
  const std::vector<float> r1(5, 1000.0f), r3(5, 500.0f);
  link(1, 1, 3, r1);
  link(2, 5, 3, r1);
  link(3, 3, 4, r3);
  link(4, 2, 5, r1);
  const float u12 = 0.25f, u3 = 0.5f;  // Courant 0.9 on links 1, 2, 4; 3.6 on link 3
  uniform_flow(1, u12);
  uniform_flow(2, u12);
  uniform_flow(3, u3);
  uniform_flow(4, u12, 65.0f);  // as link 2 leaves junction 5
  State& s = st();
  // Tube discharges: only the junction ends count.
  for (int I = 1; I <= 6; ++I) {
    s.QTS(I, 1, J) = 30.0f + 7.0f * (I - 1);
    s.QTS(I, 2, J) = 50.0f + 3.0f * (I - 1);
    s.QTS(I, 3, J) = 80.0f - 4.0f * (6 - I);
  }
  const Profile f1 = [](double x) { return 1e-4 * (1 + x / 5000.0); };
  const Profile g1 = [](double) { return 1e-4 / 5000.0; };
  const Profile f2 = [](double x) { return 4e-4 * (1 - x / 8000.0); };
  const Profile g2 = [](double) { return -4e-4 / 8000.0; };
  const double c_old = 2.0e-4;
  load(1, f1, g1);
  load(2, f2, g2);
  load(3, [=](double) { return c_old; }, [](double) { return 0.0; });
  load(4, [](double) { return 3e-4; }, [](double) { return 0.0; });
  work_from_current();
  ADVECT(K, J);

  const double shift = static_cast<double>(u12) * s.DTSUS, x_end = X(1, 1);
  const double cm = (30.0 * f1(x_end - shift) + 50.0 * f2(x_end - shift)) / 80.0;
  const double gm = (30.0 * g1(0) + 50.0 * g2(0)) / 80.0;
  EXPECT_NEAR(s.CSUS(6, 3, K, J), cm, 1e-6 * cm);
  EXPECT_NEAR(s.GSUS(6, 3, K, J), gm, 1e-5 * std::fabs(gm));
  // Point 5 of link 3: the characteristic left the junction end a fraction
  // theta = dx / (u dt) of the sub-step before its end; the end's value in
  // time runs from the old c_old (gradient 0) to the mixed cm, whose time
  // derivative is -u * gm.
  const double theta = 500.0 / (static_cast<double>(u3) * s.DTSUS);
  const double expected =
      h00(theta) * cm + h10(theta) * (u3 * s.DTSUS * gm) + h01(theta) * c_old + h11(theta) * 0.0;
  EXPECT_NEAR(s.CSUS(5, 3, K, J), expected, 1e-6 * cm);
  // Junction 5 passed link 4's value on to link 2 (same tube discharge).
  EXPECT_FLOAT_EQ(s.CSUS(6, 2, K, J), 3e-4f);
  EXPECT_EQ(s.NDONEA(3), 1);
  EXPECT_EQ(s.LUPOK(3), 1);
  for (int L = 1; L <= 4; ++L) EXPECT_EQ(s.LDONEA(L), 1) << "link " << L;
  expect_sentinels_kept();
}

// The flow direction at each end of the junction comes from the tube
// discharge at the end, from the point next to it when that is 0, and from
// the link's nominal direction when both are 0.
TEST(AdvectJunction, FlowDirectionAtTheLinkEnds) {
  struct Case {
    const char* name;
    float q_end, q_next;
    int ndir_arriving, ndir_leaving;  // NDIR of an end of link 1 (arrives), link 3 (leaves)
  };
  const std::vector<Case> cases = {
      {"discharge at the end", 30.0f, -5.0f, -1, 1},
      {"reversed at the end", -30.0f, 5.0f, 1, -1},
      {"from the next point", 0.0f, 25.0f, -1, 1},
      {"reversed at the next point", 0.0f, -25.0f, 1, -1},
      {"no discharge: nominal", 0.0f, 0.0f, -1, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    node(1, 0, {1});
    node(2, 0, {2});
    node(3, 1, {-1, -2, 3});
    node(4, 2, {-3});
    link(1, 1, 3, {1000, 1000, 1000});
    link(2, 2, 3, {1000, 1000, 1000});
    link(3, 3, 4, {1000, 1000, 1000});
    for (int L = 1; L <= 3; ++L) uniform_flow(L, 0.2f, 40.0f);
    State& s = st();
    s.QTS(1, 1, J) = tc.q_end;  // the junction end of link 1 and its neighbour
    s.QTS(2, 1, J) = tc.q_next;
    s.QTS(4, 3, J) = tc.q_end;  // the junction end of link 3 and its neighbour
    s.QTS(3, 3, J) = tc.q_next;
    for (int L = 1; L <= 3; ++L) load(L, [](double) { return 1e-4; }, [](double) { return 0.0; });
    work_from_current();
    ADVECT(K, J);
    EXPECT_EQ(s.NDIR(3, 1), tc.ndir_arriving);
    EXPECT_EQ(s.NDIR(3, 2), -1);
    EXPECT_EQ(s.NDIR(3, 3), tc.ndir_leaving);
    EXPECT_EQ(s.NDIR(1, 1), 1);
    EXPECT_EQ(s.NDIR(4, 1), -1);
  }
}

// --- zero velocities, negative results, reports -----------------------------

// A zero tube velocity takes 0.001 ft/s with the sign of the point the sweep
// comes from (p+1 going down, p-1 going up), and the link's nominal sign at
// the end where the sweep enters the link; the value is stored back.
TEST(AdvectZeroVelocity, StoredBackWithTheSignOfTheSweep) {
  struct Case {
    const char* name;
    std::vector<float> u;  // points 1..6
    int zero;
    float expected;
  };
  const std::vector<Case> cases = {
      {"downward sweep, downstream flow", {0.2f, 0.2f, 0.2f, 0.0f, 0.2f, 0.2f}, 4, 0.001f},
      {"downward sweep, upstream flow", {-0.2f, -0.2f, -0.2f, 0.0f, -0.2f, -0.2f}, 4, -0.001f},
      {"upstream end, downward sweep", {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.0f}, 6, 0.001f},
      // Courant 1.8 upstream: the downward sweep stops at once (point 6
      // crosses point 5, not yet known), the upward sweep meets point 4
      // coming from point 3.
      {"upward sweep", {-0.5f, -0.5f, -0.5f, 0.0f, -0.5f, -0.5f}, 4, -0.001f},
      {"point 1, upward sweep", {0.0f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f}, 1, 0.001f},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    fresh();
    single_link({1000, 1000, 1000, 1000, 1000});
    flow(1, [&](int I) { return tc.u[I - 1]; }, [&](int I) { return tc.u[I - 1]; }, 10.0f);
    load(1, [](double) { return 1e-4; }, [](double) { return 0.0; });
    work_from_current();
    ADVECT(K, J);
    State& s = st();
    EXPECT_EQ(s.UTS(tc.zero, 1, J), tc.expected);
    EXPECT_EQ(s.UTSO(tc.zero, 1, J), tc.u[tc.zero - 1]);
  }
}

// The Hermite interpolation can undershoot: a point of zero concentration
// whose own gradient rises downstream gets a negative value, stored as 0;
// its gradient is not limited.
TEST(AdvectLimits, NegativeConcentrationBecomesZeroGradientUnlimited) {
  fresh();
  single_link({1000, 1000, 1000, 1000});
  uniform_flow(1, 0.25f);  // xi = 0.9
  State& s = st();
  load(1, [](double) { return 0.0; }, [](double) { return 0.0; });
  const double g3 = 2.0e-6;
  s.GSUS(3, 1, K, J) = static_cast<float>(g3);
  work_from_current();
  ADVECT(K, J);
  const double xi = 0.9, dx = 1000.0;
  // Point 3 from its own gradient; point 2 has point 3 as neighbour.
  ASSERT_LT(h10(xi) * (-dx * g3), 0.0);
  EXPECT_EQ(s.CSUS(3, 1, K, J), 0.0f);
  EXPECT_NEAR(s.GSUS(3, 1, K, J), d_h10(xi) * g3, 1e-6 * g3);
  EXPECT_GT(std::fabs(s.GSUS(3, 1, K, J)), 1.0e-7);
  EXPECT_NEAR(s.CSUS(2, 1, K, J), h11(xi) * (-dx * g3), 1e-6 * g3 * dx);
}

// A link whose flow parts inside it: each end waits for the other, so a
// forced sweep computes it from the upstream end with the work values as
// they stand. Point 3's characteristic crosses point 2, still at rest in both
// steps: its boundary velocity is 0, the console says so and the gradient
// keeps its work value. Point 2, met next, takes -0.001 ft/s from point 3.
TEST(AdvectReports, ForcedSweepAndZeroBoundaryVelocity) {
  fresh();
  single_link({1000, 1000, 1000, 1000});
  const std::vector<float> u = {1.0f, 0.0f, -1.0f, -1.0f, -1.0f};
  const std::vector<float> uo = {0.5f, 0.0f, -0.5f, -1.0f, -1.0f};
  flow(1, [&](int I) { return u[I - 1]; }, [&](int I) { return uo[I - 1]; }, 10.0f);
  load(1, [](double x) { return 1e-4 * (1 + x / 4000.0); }, [](double) { return 3.3e-8; });
  State& s = st();
  work_from_current();
  testing::internal::CaptureStdout();
  ADVECT(K, J);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "u_tau=0.\n");
  EXPECT_EQ(s.GSUS(3, 1, K, J), 3.3e-8f);
  EXPECT_EQ(s.UTS(2, 1, J), -0.001f);
  EXPECT_EQ(s.ITO(1), 1);
  EXPECT_EQ(s.LDONEA(1), 1);
}

// A zero denominator in the gradient of a time interpolation during an upward
// sweep: the console dump (velocity, theta, b_p, point, then DVDX five values
// a line), no wait when the input is not a terminal, and the gradient kept.
// Point 3 (upstream flow, -0.125 ft/s now, +0.375 ft/s before) has its foot
// beyond point 2 (old velocity -0.25 there: the departure relation gives
// x = -1024 ft) and crosses point 2 (-1.5 ft/s now) after half the sub-step:
// theta = 0.5, b_p = 0.5 / 4096, and 0.125 - b_p * 0.5 * 2048 = 0.
TEST(AdvectReports, ZeroDenominatorDumpInUpwardSweep) {
  fresh(4096.0f);
  single_link({1024, 1024, 1024});
  const std::vector<float> u = {-1.5f, -1.5f, -0.125f, -0.125f};
  const std::vector<float> uo = {-0.25f, -0.25f, 0.375f, 0.0f};
  flow(1, [&](int I) { return u[I - 1]; }, [&](int I) { return uo[I - 1]; }, -10.0f);
  load(1, [](double) { return 2e-4; }, [](double) { return 4.4e-8; });
  State& s = st();
  s.DVDX(1, 1) = 1.5f;
  s.DVDX(199, 15) = -2.5f;
  work_from_current();

  // Standard input from /dev/null for the call, so that no run of the tests
  // waits, even from a terminal.
  const int saved = dup(0);
  const int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  dup2(null_fd, 0);
  testing::internal::CaptureStdout();
  ADVECT(K, J);
  const std::string out = testing::internal::GetCapturedStdout();
  dup2(saved, 0);
  close(saved);
  close(null_fd);

  std::istringstream lines(out);
  std::string head;
  std::getline(lines, head);
  std::istringstream hv(head);
  double uu = 0, theta = 0, bp = 0;
  int p = 0;
  hv >> uu >> theta >> bp >> p;
  EXPECT_EQ(uu, -0.125);
  EXPECT_EQ(theta, 0.5);
  EXPECT_NEAR(bp, 0.5 / 4096.0, 1e-10);
  EXPECT_EQ(p, 3);
  std::vector<double> dvdx;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream lv(line);
    int count = 0;
    for (double v; lv >> v; ++count) dvdx.push_back(v);
    EXPECT_LE(count, 5);
  }
  ASSERT_EQ(dvdx.size(), 199u * 15u);
  EXPECT_EQ(dvdx.front(), 1.5);
  EXPECT_EQ(dvdx.back(), -2.5);
  EXPECT_EQ(s.GSUS(3, 1, K, J), 4.4e-8f);
  EXPECT_EQ(s.LDONEA(1), 1);
}

// The same crossing in a downward sweep (the mirror image: downstream flow,
// point 2 crossing point 3): no dump, and the gradient is kept as well.
TEST(AdvectReports, ZeroDenominatorInDownwardSweepIsSilent) {
  fresh(4096.0f);
  single_link({1024, 1024, 1024});
  const std::vector<float> u = {0.125f, 0.125f, 1.5f, 1.5f};
  const std::vector<float> uo = {0.0f, -0.375f, 0.25f, 0.25f};
  flow(1, [&](int I) { return u[I - 1]; }, [&](int I) { return uo[I - 1]; }, 10.0f);
  load(1, [](double) { return 2e-4; }, [](double) { return 4.4e-8; });
  State& s = st();
  work_from_current();
  testing::internal::CaptureStdout();
  ADVECT(K, J);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(s.GSUS(2, 1, K, J), 4.4e-8f);
  EXPECT_EQ(s.ITO(1), 1);
}

}  // namespace
}  // namespace kav
