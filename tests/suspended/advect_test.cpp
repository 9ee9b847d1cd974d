// Advection of the suspended load: the suspended volume of a tube is kept
// exactly (what enters, less what leaves, whatever the number of cells the
// water passes in a sub-step and through junctions and changing areas), no
// new extremes and no negative values at sharp fronts, exact translation of
// linear profiles, a uniform concentration stays uniform in unsteady flow,
// mixing by discharge at junctions and shares at bifurcations, reversed
// flow, and only the class and tube in hand change.
#include "suspended/advect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/state.h"
#include "suspended/network.h"

namespace kav {
namespace {

// The class and tube advected; the other classes and tubes must not move.
constexpr int K = 2, J = 2;
constexpr float SENTINEL = 7.5e-5f;

// Fresh state with Nf = 3 classes and 3 tubes, sub-step dt, the network
// scheme's time weighting 1 (the new discharges), one sub-step.
void fresh(float dt = 3600.0f) {
  reset_state();
  State& s = st();
  s.Nf = 3;
  s.nstube = 3;
  s.DTSUS = dt;
  s.THETA = 1.0f;
  s.NSUBS = 1;
  s.ISUBS = 1;
}

// Link L between nodes mu (at point II) and md (at point 1); reach[I-1] is
// the reach from point I to I+1 (the last point repeats the last reach).
void link(int L, int mu, int md, const std::vector<float>& reach) {
  State& s = st();
  const int n = static_cast<int>(reach.size()) + 1;
  kavtest::susnet::link(L, mu, md, n);
  for (int I = 1; I < n; ++I) s.REACH(I, L) = reach[I - 1];
  s.REACH(n, L) = reach.back();
}

using kavtest::susnet::node;

// Tube J of link L: areas at the sub-step's start a0(I) and end a1(I), and
// the discharge q at every point (with the velocities it gives).
void tube(int L, const std::function<double(int)>& a0, const std::function<double(int)>& a1,
          float q) {
  State& s = st();
  for (int I = 1; I <= s.II(L); ++I) {
    s.ATSO(I, L, J) = static_cast<float>(a0(I));
    s.ATSN(I, L, J) = s.ATS(I, L, J) = static_cast<float>(a1(I));
    s.QTS(I, L, J) = q;
    s.QOLD(I, L) = q * s.nstube;
    s.UTS(I, L, J) = s.UTSO(I, L, J) = static_cast<float>(q / a1(I));
  }
}
void steady_tube(int L, double a, float q) {
  tube(
      L, [a](int) { return a; }, [a](int) { return a; }, q);
}

// Concentrations of link L (class K, tube J) from c(I), as DISPER leaves them
// before the call: CSUS = CSUSO = CWK; the other classes and tubes at a
// sentinel.
void load(int L, const std::function<double(int)>& c) {
  State& s = st();
  for (int I = 1; I <= s.II(L); ++I) {
    for (int k = 1; k <= 3; ++k)
      for (int j = 1; j <= 3; ++j) s.CSUS(I, L, k, j) = s.CSUSO(I, L, k, j) = SENTINEL;
    s.CSUS(I, L, K, J) = s.CSUSO(I, L, K, J) = static_cast<float>(c(I));
    s.CWK(I, L) = s.CSUS(I, L, K, J);
  }
}

// The concentration of the water entering link L at its upstream end (the
// inflow node condition).
void inflow(int L, float c) { st().CWK(st().II(L), L) = c; }

// Length of channel of point I of link L.
double len(int I, int L) {
  const State& s = st();
  const int n = s.II(L);
  if (I == 1) return 0.5 * s.REACH(1, L);
  if (I == n) return 0.5 * s.REACH(n - 1, L);
  return 0.5 * (static_cast<double>(s.REACH(I - 1, L)) + s.REACH(I, L));
}

// Suspended volume of tube J in every link, with the areas at the start (old)
// or at the end, from CSUSO (old) or CSUS.
double volume(bool old) {
  const State& s = st();
  double v = 0.0;
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      v += (old ? s.ATSO(I, L, J) : s.ATS(I, L, J)) * len(I, L) *
           (old ? s.CSUSO(I, L, K, J) : s.CSUS(I, L, K, J));
  return v;
}

void expect_sentinels_kept() {
  const State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j) {
          if (k == K && j == J) continue;
          ASSERT_EQ(s.CSUS(I, L, k, j), SENTINEL) << I << " " << L << " " << k << " " << j;
        }
}

// One link from inflow node 2 (at point II) to outflow node 1.
void single_link(const std::vector<float>& reach) {
  node(1, 2, {-1});
  node(2, 0, {1});
  link(1, 2, 1, reach);
}

// --- exact translation ------------------------------------------------------

// In steady flow along a prismatic tube a profile linear along the link is
// carried exactly by u dt = q dt / a, whatever the Courant number: every
// point upstream of the outlet's end cell whose water came from inside the
// link takes the profile's value there; the water that entered has the
// inflow's concentration. The new gradient is the profile's.
TEST(AdvectTranslation, LinearProfilesAreCarriedExactly) {
  struct Case {
    double courant;
  } cases[] = {{0.4}, {1.0}, {2.7}, {4.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE("Courant " + std::to_string(c.courant));
    fresh();
    const double R = 1000.0, a = 200.0;
    single_link(std::vector<float>(20, static_cast<float>(R)));
    const double u = c.courant * R / 3600.0;
    steady_tube(1, a, static_cast<float>(u * a));
    // C = c0 + b x, x downstream of point II.
    const double c0 = 1e-4, b = 4e-9;
    const auto x = [&](int I) { return (21 - I) * R; };
    load(1, [&](int I) { return c0 + b * x(I); });
    inflow(1, static_cast<float>(c0));
    ADVECT(K, J);
    const State& s = st();
    const double D = u * 3600.0;
    for (int I = 2; I <= 21; ++I) {
      if (x(I) < D + R) continue;  // water that entered, or next to it
      EXPECT_NEAR(s.CSUS(I, 1, K, J), c0 + b * (x(I) - D), 1e-6 * c0) << I;
      // The gradient from the new values of the point and its neighbours.
      if (I >= 3 && x(I) >= D + 2.0 * R) {
        EXPECT_NEAR(s.GSUS(I, 1, K, J), b, 1e-3 * b) << I;
      }
    }
    // Water that entered in the sub-step: the inflow's concentration.
    for (int I = 21; I >= 1 && x(I) + 0.5 * R <= D; --I)
      EXPECT_NEAR(s.CSUS(I, 1, K, J), c0, 1e-6 * c0) << I;
    expect_sentinels_kept();
  }
}

// A uniform concentration stays uniform in unsteady flow: the tube areas
// change over the sub-step along a link of uneven reaches, the water
// crossing every face follows from them, and the inflow has the same
// concentration.
TEST(AdvectUnsteady, UniformConcentrationStaysUniform) {
  fresh();
  single_link({800.0f, 1200.0f, 500.0f, 1500.0f, 900.0f, 1100.0f});
  tube(
      1, [](int I) { return 150.0 + 10.0 * I; }, [](int I) { return 180.0 + 4.0 * I * I; }, 90.0f);
  load(1, [](int) { return 2.5e-4; });
  inflow(1, 2.5e-4f);
  ADVECT(K, J);
  const State& s = st();
  for (int I = 1; I <= 7; ++I) EXPECT_NEAR(s.CSUS(I, 1, K, J), 2.5e-4, 2.5e-10) << I;
}

// --- the suspended volume is kept -------------------------------------------

// The suspended volume after the sub-step is the volume before, plus what
// entered (the water entering at the inflow times its concentration), less
// what left: on a jagged profile, at Courant numbers of 0.3 to 6, with the
// tube areas changing, through a junction of two links into a third. The
// profile of the outlet link is uniform over its last points, so what
// leaves is the water leaving times that concentration.
TEST(AdvectVolume, KeptThroughJunctionsAndChangingAreas) {
  for (double courant : {0.3, 1.7, 6.0}) {
    SCOPED_TRACE("Courant " + std::to_string(courant));
    fresh();
    // Links 2 and 3 arrive at junction 2, link 1 leaves it to outflow node 1.
    node(1, 2, {-1});
    node(2, 1, {-2, -3, 1});
    node(3, 0, {2});
    node(4, 0, {3});
    link(1, 2, 1, std::vector<float>(12, 1000.0f));
    link(2, 3, 2, {700.0f, 900.0f, 1300.0f, 600.0f, 800.0f});
    link(3, 4, 2, {500.0f, 400.0f, 600.0f, 500.0f});
    const double u = courant * 1000.0 / 3600.0;
    const float q2 = static_cast<float>(u * 120.0), q3 = static_cast<float>(u * 80.0);
    tube(
        2, [](int I) { return 120.0 + 3.0 * I; }, [](int I) { return 118.0 + 4.0 * I; }, q2);
    tube(
        3, [](int I) { return 80.0 - 2.0 * I; }, [](int I) { return 83.0 - 2.5 * I; }, q3);
    tube(
        1, [](int I) { return 200.0 + (I % 3); }, [](int I) { return 204.0 - (I % 2); }, q2 + q3);
    const double jag[] = {0, 3e-4, 1e-5, 6e-4, 2e-4, 0.0, 5e-4, 1e-4, 4e-4};
    load(2, [&](int I) { return jag[I]; });
    load(3, [&](int I) { return jag[8 - I]; });
    // Uniform over the part of link 1 that leaves in the sub-step.
    load(1, [&](int I) { return I <= 9 ? 3e-4 : jag[I - 9]; });
    inflow(2, 2e-4f);
    inflow(3, 7e-5f);
    const State& s = st();
    // Water entering at the inflow ends: the outlet's, plus the growth of
    // every cell (areas at the end less those at the start).
    double grow[4] = {};
    for (int L = 1; L <= 3; ++L)
      for (int I = 1; I <= s.II(L); ++I)
        grow[L] += (static_cast<double>(s.ATS(I, L, J)) - s.ATSO(I, L, J)) * len(I, L);
    const double dt = 3600.0;
    const double w1 = (q2 + q3) * dt;          // leaves link 1
    const double w_in1 = w1 + grow[1];         // enters link 1 from the junction
    const double w2 = w_in1 * q2 / (q2 + q3);  // the share that leaves link 2...
    const double w3 = w_in1 * q3 / (q2 + q3);  // ...and link 3
    static_cast<void>(w2);
    static_cast<void>(w3);
    const double in2 = (q2 * dt + grow[2]) * 2e-4, in3 = (q3 * dt + grow[3]) * 7e-5;
    const double before = volume(true);
    ADVECT(K, J);
    const double after = volume(false);
    const double expected = before + in2 + in3 - w1 * 3e-4;
    EXPECT_NEAR(after, expected, 2e-6 * before);
    expect_sentinels_kept();
  }
}

// A sharp front and a spike carried at Courant numbers below and above 1
// give no value below the smallest or above the largest there was (the old
// values and the inflow's), so none is negative and nothing is set to 0.
TEST(AdvectFronts, NoNewExtremesNoNegativeValues) {
  for (double courant : {0.3, 0.5, 1.5, 2.25, 4.6}) {
    SCOPED_TRACE("Courant " + std::to_string(courant));
    fresh();
    single_link(
        {1000.0f, 700.0f, 1300.0f, 1000.0f, 900.0f, 1100.0f, 1000.0f, 800.0f, 1200.0f, 1000.0f});
    const double u = courant * 1000.0 / 3600.0;
    tube(
        1, [](int I) { return 100.0 + 7.0 * (I % 4); }, [](int I) { return 104.0 + 5.0 * (I % 3); },
        static_cast<float>(u * 110.0));
    const double c[] = {0, 0.0, 0.0, 0.0, 8e-4, 8e-4, 0.0, 0.0, 1e-3, 0.0, 0.0, 0.0};
    load(1, [&](int I) { return c[I]; });
    inflow(1, 0.0f);
    ADVECT(K, J);
    const State& s = st();
    for (int I = 1; I <= 11; ++I) {
      EXPECT_GE(s.CWK(I, 1), 0.0f) << I;  // before any setting to 0
      EXPECT_LE(s.CSUS(I, 1, K, J), 1e-3f * (1.0f + 1e-6f)) << I;
    }
  }
}

// --- nodes ------------------------------------------------------------------

// Two links of uniform concentrations 1e-4 and 4e-4 and tube discharges 30
// and 10 arrive at a junction: the water entering the leaving link is their
// mixture by discharge, 1.75e-4, at every point it reaches in the sub-step.
TEST(AdvectJunction, LeavingLinkGetsTheMixtureByDischarge) {
  fresh();
  node(1, 2, {-1});
  node(2, 1, {-2, -3, 1});
  node(3, 0, {2});
  node(4, 0, {3});
  link(1, 2, 1, std::vector<float>(10, 1000.0f));
  link(2, 3, 2, std::vector<float>(6, 1000.0f));
  link(3, 4, 2, std::vector<float>(6, 1000.0f));
  steady_tube(2, 100.0, 30.0f);
  steady_tube(3, 50.0, 10.0f);
  steady_tube(1, 150.0, 40.0f);
  load(2, [](int) { return 1e-4; });
  load(3, [](int) { return 4e-4; });
  load(1, [](int) { return 0.0; });
  inflow(2, 1e-4f);
  inflow(3, 4e-4f);
  ADVECT(K, J);
  const State& s = st();
  // 40 ft3/s over 150 ft2 for an hour: 960 ft, nearly one reach of link 1:
  // its upstream end point is all mixture.
  EXPECT_NEAR(s.CSUS(11, 1, K, J), 1.75e-4, 1e-9);
  EXPECT_LT(s.CSUS(9, 1, K, J), 1e-12f);
  // The arriving links keep their concentrations.
  for (int I = 1; I <= 7; ++I) {
    EXPECT_NEAR(s.CSUS(I, 2, K, J), 1e-4, 1e-10) << I;
    EXPECT_NEAR(s.CSUS(I, 3, K, J), 4e-4, 1e-10) << I;
  }
}

// One link splits into two of tube discharges 30 and 10 (at one velocity):
// both receive the same water, each its share of what the arriving link
// gave.
TEST(AdvectJunction, BifurcationSharesByDischarge) {
  fresh();
  node(1, 2, {-2});
  node(2, 1, {-1, 2, 3});
  node(3, 0, {1});
  node(4, 2, {-3});
  link(1, 3, 2, std::vector<float>(6, 1000.0f));
  link(2, 2, 1, std::vector<float>(6, 1000.0f));
  link(3, 2, 4, std::vector<float>(6, 1000.0f));
  steady_tube(1, 100.0, 40.0f);
  steady_tube(2, 100.0, 30.0f);
  steady_tube(3, 100.0 / 3.0, 10.0f);
  load(1, [](int I) { return 1e-4 * I; });  // rising upstream
  load(2, [](int) { return 0.0; });
  load(3, [](int) { return 0.0; });
  inflow(1, 7e-4f);
  const State& s = st();
  const auto link_volume = [&](int L) {
    double v = 0.0;
    for (int I = 1; I <= 7; ++I) v += s.ATS(I, L, J) * len(I, L) * s.CSUS(I, L, K, J);
    return v;
  };
  const double v1_before = link_volume(1);
  ADVECT(K, J);
  const double v1 = link_volume(1), v2 = link_volume(2), v3 = link_volume(3);
  // What link 1 gave the node: its volume before and what entered it, less
  // its volume after.
  const double gave = v1_before + 40.0 * 3600.0 * 7e-4 - v1;
  EXPECT_NEAR(v2 + v3, gave, 1e-6 * gave);
  EXPECT_NEAR(v2 / (v2 + v3), 0.75, 1e-6);
  // The upstream end points of both leaving links hold the same water.
  EXPECT_NEAR(s.CSUS(7, 2, K, J), s.CSUS(7, 3, K, J), 1e-6 * s.CSUS(7, 2, K, J));
}

// --- reversed flow ------------------------------------------------------------

// Water flowing upstream (negative discharges) carries a linear profile up
// the link as downstream flow carries it down: point I takes the value of
// the profile u dt further down, and the water entering at point 1 has the
// outflow node's concentration.
TEST(AdvectReversed, UpstreamFlowCarriesProfilesUpstream) {
  fresh();
  node(1, 2, {-1});
  node(2, 2, {1});
  link(1, 2, 1, std::vector<float>(12, 1000.0f));
  steady_tube(1, 100.0, -50.0f);  // 1800 ft in the hour
  const double c0 = 2e-4, b = 5e-9;
  const auto x = [](int I) { return (13 - I) * 1000.0; };  // downstream of point II
  load(1, [&](int I) { return c0 + b * x(I); });
  st().CWK(1, 1) = static_cast<float>(c0);
  ADVECT(K, J);
  const State& s = st();
  for (int I = 4; I <= 12; ++I)
    EXPECT_NEAR(s.CSUS(I, 1, K, J), c0 + b * (x(I) + 1800.0), 1e-6 * c0) << I;
  EXPECT_NEAR(s.CSUS(1, 1, K, J), c0, 1e-9);
  EXPECT_NEAR(s.GSUS(8, 1, K, J), b, 1e-3 * b);
}

}  // namespace
}  // namespace kav
