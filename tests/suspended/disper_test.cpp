// The suspended-load step: its sub-steps, the boundary values at the inflow
// and outflow nodes, the flux balance of a junction, the output times and
// the concentration listing.
#include "suspended/disper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "control/card_deck.h"

using namespace kav;
namespace dp = kav::disper_parts;

namespace {

TEST(SuspendedSubSteps, OneHourSubStepsAndShortSteps) {
  struct Case {
    double delt;  // days
    int n;
    float dtsus;
  } cases[] = {
      {1.0, 24, 3600.0f},             // a day: 24 hours
      {1.5 / 24.0, 1, 3600.0f},       // 90 minutes: the half hour left is not advanced
      {0.5 / 24.0, 1, 1800.0f},       // 30 minutes: one sub-step of the whole step
      {25.5 / 24.0, 25, 3600.0f},     // 25.5 hours
      {2.0 / 24.0, 2, 3600.0f},       // two hours
  };
  for (const auto& c : cases) {
    float dt = 0.0f;
    EXPECT_EQ(dp::substeps(c.delt, dt), c.n) << c.delt;
    EXPECT_FLOAT_EQ(dt, c.dtsus) << c.delt;
  }
}

// One link of five points from inflow node 2 to outflow node 1, one tube,
// one class; every point with the same old values.
void single_link() {
  reset_state();
  State& s = st();
  s.JLINKS = 1;
  s.JNODES = 2;
  s.II(1) = 5;
  s.MU(1) = 2;
  s.MD(1) = 1;
  s.NTYPE(1) = 2;
  s.KK(1) = 1;
  s.LL(1, 1) = -1;
  s.NTYPE(2) = 0;
  s.KK(2) = 1;
  s.LL(2, 1) = 1;
  s.nstube = 1;
  s.Nf = 1;
  s.DTSUS = 3600.0f;
  for (int I = 1; I <= 5; ++I) {
    s.ATS(I, 1, 1) = 200.0f;
    s.DLONG(I, 1) = 5.93f;
    s.REACH(I, 1) = 1000.0f;
    s.UTS(I, 1, 1) = 0.2f;
    s.UTSO(I, 1, 1) = 0.2f;
    s.CSUS(I, 1, 1, 1) = s.CSUSO(I, 1, 1, 1) = 1e-4f;
    s.GSUS(I, 1, 1, 1) = s.GSUSO(I, 1, 1, 1) = 2e-9f;
  }
}

// In the advection form the boundary gradient is the one that carries the
// old boundary value to the new one within the sub-step: C = C0 - u dt G.
TEST(SuspendedNodeConditions, AdvectionFormGradientCarriesTheOldValueToTheNew) {
  for (int ninc : {-1, 1}) {
    SCOPED_TRACE("NINC " + std::to_string(ninc));
    single_link();
    State& s = st();
    s.NINC(2) = ninc;
    s.CFR(1, 1) = ninc < 0 ? 3e-4f : -1e-8f;  // a concentration, or a gradient
    dp::node_conditions(1, 1, false);
    const double c = s.CSUS(5, 1, 1, 1), g = s.GSUS(5, 1, 1, 1);
    if (ninc < 0) {
      EXPECT_FLOAT_EQ(c, 3e-4f);
    } else {
      EXPECT_FLOAT_EQ(g, -1e-8f);
    }
    EXPECT_NEAR(1e-4 - 0.2 * 3600.0 * g, c, 1e-9);
    EXPECT_EQ(s.CWK(5, 1), s.CSUS(5, 1, 1, 1));
    EXPECT_EQ(s.GWK(5, 1), s.GSUS(5, 1, 1, 1));
    // The outflow end (IDISP 0 without a concentration series) is left alone.
    EXPECT_FLOAT_EQ(s.CSUS(1, 1, 1, 1), 1e-4f);
    EXPECT_FLOAT_EQ(s.GSUS(1, 1, 1, 1), 2e-9f);
  }
}

// In the flux form the change of the end cell's content over the sub-step is
// what the dispersive fluxes at its two faces bring: (C - C0) A R / dt =
// A D G - A D G0(inner point).
TEST(SuspendedNodeConditions, FluxFormBalancesTheEndCell) {
  for (int ninc : {-1, 1}) {
    SCOPED_TRACE("NINC " + std::to_string(ninc));
    single_link();
    State& s = st();
    s.NINC(2) = ninc;
    s.CSUS(5, 1, 1, 1) = 1.5e-4f;  // a concentration series already applied
    s.GSUS(5, 1, 1, 1) = 4e-9f;
    dp::node_conditions(1, 1, true);
    const double c = s.CSUS(5, 1, 1, 1), g = s.GSUS(5, 1, 1, 1);
    if (ninc < 0) {
      EXPECT_FLOAT_EQ(c, 1.5e-4f);
    } else {
      EXPECT_FLOAT_EQ(g, 4e-9f);
    }
    const double A = 200.0, D = 5.93f, R = 1000.0, dt = 3600.0;
    const double c0 = 1e-4f, g0 = 2e-9f;  // the old values as stored
    const double lhs = (c - c0) * A * R / dt, rhs = A * D * g - A * D * g0;
    // (C is stored as a 4-byte real: its change is known to ~1e-5 of itself.)
    EXPECT_NEAR(lhs, rhs, 1e-4 * std::fabs(rhs));
  }
}

TEST(SuspendedNodeConditions, OutflowOptions) {
  struct Case {
    int idisp, ninc;
    float c, g;  // expected at point 1
  } cases[] = {
      {1, 0, 1e-4f, 0.0f},   // zero gradient, old concentration
      {3, 0, 1e-4f, 2e-9f},  // the old values
      {0, 0, 7e-4f, 3e-9f},  // no series: nothing set
      {2, -1, 7e-4f, 3e-9f},  // a gradient option without a gradient series: nothing set
  };
  for (const auto& k : cases) {
    SCOPED_TRACE("IDISP " + std::to_string(k.idisp));
    single_link();
    State& s = st();
    s.IDISP = k.idisp;
    s.NINC(1) = k.ninc;
    s.CFR(1, 1) = 9e-4f;
    s.CSUS(1, 1, 1, 1) = 7e-4f;  // current values differ from the old ones
    s.GSUS(1, 1, 1, 1) = 3e-9f;
    for (bool flux : {false, true}) {
      s.CSUS(1, 1, 1, 1) = 7e-4f;
      s.GSUS(1, 1, 1, 1) = 3e-9f;
      dp::node_conditions(1, 1, flux);
      EXPECT_FLOAT_EQ(s.CSUS(1, 1, 1, 1), k.c);
      EXPECT_FLOAT_EQ(s.GSUS(1, 1, 1, 1), k.g);
    }
  }
}

// Junction node 1 with two arriving links (1, 2) and one leaving (3).
void junction(float g1, float g2, float g3) {
  reset_state();
  State& s = st();
  s.JLINKS = 3;
  s.JNODES = 1;
  s.NTYPE(1) = 1;
  s.KK(1) = 3;
  s.LL(1, 1) = -1;
  s.LL(1, 2) = -2;
  s.LL(1, 3) = 3;
  for (int L = 1; L <= 3; ++L) s.II(L) = 4;
  const float a[4] = {0, 100.0f, 50.0f, 150.0f};
  const float d[4] = {0, 5.0f, 8.0f, 4.0f};
  for (int L = 1; L <= 3; ++L)
    for (int I = 1; I <= 4; ++I) {
      s.ATS(I, L, 1) = a[L];
      s.DLONG(I, L) = d[L];
    }
  s.GSUS(1, 1, 1, 1) = g1;
  s.GSUS(1, 2, 1, 1) = g2;
  s.GSUS(4, 3, 1, 1) = g3;
}

double flux(int L, int P, double sigma) {
  const State& s = st();
  return sigma * s.DLONG(P, L) * s.ATS(P, L, 1) * s.GSUS(P, L, 1, 1);
}

TEST(SuspendedJunction, DispersiveFluxesBalance) {
  struct Case {
    float g1, g2, g3;
  } cases[] = {{2e-8f, -1e-8f, 3e-8f}, {1e-8f, 0.0f, -4e-8f}, {0.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    junction(c.g1, c.g2, c.g3);
    const double f1 = flux(1, 1, -1), f2 = flux(2, 1, -1), f3 = flux(3, 4, 1);
    dp::junction_flux_balance(1, 1);
    const double n1 = flux(1, 1, -1), n2 = flux(2, 1, -1), n3 = flux(3, 4, 1);
    EXPECT_NEAR(n1 + n2 + n3, 0.0, 1e-7 * (std::fabs(f1) + std::fabs(f2) + std::fabs(f3)) + 1e-20);
    // Each end gives up a share of the imbalance in proportion to its flux:
    // an end without flux keeps it.
    const double fs = f1 + f2 + f3, fa = std::fabs(f1) + std::fabs(f2) + std::fabs(f3);
    const double f[3] = {f1, f2, f3}, n[3] = {n1, n2, n3};
    for (int k = 0; k < 3; ++k) {
      const double share = fa > 0 ? std::fabs(f[k]) / fa * fs : 0.0;
      EXPECT_NEAR(n[k], f[k] - share, 1e-6 * fa + 1e-20) << k;
      if (f[k] == 0.0) {
        EXPECT_EQ(n[k], 0.0);
      }
    }
  }
}

TEST(SuspendedListing, OutputTimes) {
  reset_state();
  State& s = st();
  s.DELT0 = 2.0f;
  s.JNITOUT = 0;
  s.ITPREV = 1;
  EXPECT_FALSE(dp::output_time());  // no output times: never
  s.JNITOUT = 2;
  s.TOUT(1) = 24.0f;
  s.TOUT(2) = 48.06f;  // 481 tenths; 48 h is 480
  EXPECT_TRUE(dp::output_time());  // the second step always
  s.ITPREV = 12;
  EXPECT_TRUE(dp::output_time());
  s.ITPREV = 13;
  EXPECT_FALSE(dp::output_time());
  s.ITPREV = 24;
  EXPECT_FALSE(dp::output_time());
}

class SuspendedListingFile : public kavtest::DeckTest {};

// Twelve classes: every tube line is followed by a line of the last two.
TEST_F(SuspendedListingFile, TwelveClassesContinueOnASecondLine) {
  State& s = st();
  s.JLINKS = 1;
  s.II(1) = 2;
  s.nstube = 2;
  s.Nf = 12;
  for (int I = 1; I <= 2; ++I)
    for (int J = 1; J <= 2; ++J)
      for (int K = 1; K <= 12; ++K) s.CSUS(I, 1, K, J) = static_cast<float>(1e-5 * K + 1e-6 * J);
  units::open_created(21, "sus.out");
  WRTC();
  units::close(21);
  const auto lines = kavtest::stripped_lines(file("sus.out"));
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "       1       1       2      12");
  EXPECT_EQ(lines[1].size(), 110u);
  EXPECT_EQ(lines[1].substr(0, 11), " 0.1100E-04");
  EXPECT_EQ(lines[2], " 0.1110E-03 0.1210E-03");
  EXPECT_EQ(lines[3].substr(0, 11), " 0.1200E-04");
  EXPECT_EQ(lines[4].size(), 22u);
  EXPECT_EQ(lines[5], "       1       2       2      12");
}

}  // namespace
