// The suspended-load step: its sub-steps, the boundary values at the inflow
// and outflow nodes, the means at the nodes, the output times and the
// concentration listing.
#include "suspended/disper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "control/card_deck.h"
#include "suspended/network.h"

using namespace kav;
namespace dp = kav::disper_parts;

namespace {

TEST(SuspendedSubSteps, OneHourSubStepsAndShortSteps) {
  struct Case {
    double delt;  // days
    int n;
    float dtsus;
  } cases[] = {
      {1.0, 24, 3600.0f},          // a day: 24 hours
      {1.5 / 24.0, 1, 3600.0f},    // 90 minutes: the half hour left is not advanced
      {0.5 / 24.0, 1, 1800.0f},    // 30 minutes: one sub-step of the whole step
      {25.5 / 24.0, 25, 3600.0f},  // 25.5 hours
      {2.0 / 24.0, 2, 3600.0f},    // two hours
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
  kavtest::susnet::single_link(5);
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
    dp::node_conditions(1, 1);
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

TEST(SuspendedNodeConditions, OutflowOptions) {
  struct Case {
    int idisp, ninc;
    float c, g;  // expected at point 1
  } cases[] = {
      {1, 0, 1e-4f, 0.0f},    // zero gradient, old concentration
      {3, 0, 1e-4f, 2e-9f},   // the old values
      {0, 0, 7e-4f, 3e-9f},   // no series: nothing set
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
    dp::node_conditions(1, 1);
    EXPECT_FLOAT_EQ(s.CSUS(1, 1, 1, 1), k.c);
    EXPECT_FLOAT_EQ(s.GSUS(1, 1, 1, 1), k.g);
  }
}

// Junction node 1 with two arriving links (1, 2) and one leaving (3), of
// different tube areas and reach lengths; 4 points each.
void junction() {
  reset_state();
  State& s = st();
  kavtest::susnet::node(1, 1, {-1, -2, 3});
  s.JLINKS = 3;
  s.nstube = 1;
  s.Nf = 1;
  const float a[4] = {0, 100.0f, 50.0f, 150.0f};
  const float r[4] = {0, 1000.0f, 400.0f, 1600.0f};
  for (int L = 1; L <= 3; ++L) {
    s.II(L) = 4;
    for (int I = 1; I <= 4; ++I) {
      s.ATS(I, L, 1) = a[L];
      s.REACH(I, L) = r[L];
      s.QTS(I, L, 1) = L == 3 ? 30.0f : 15.0f;
    }
  }
  s.CSUS(1, 1, 1, 1) = 1e-4f;
  s.CSUS(1, 2, 1, 1) = 4e-4f;
  s.CSUS(4, 3, 1, 1) = 2e-4f;
}

// The ends of a node take one concentration that keeps the suspended volume
// of the node: each end weighted by its water (tube area x half its reach),
// not the arithmetic mean of the three (2.333e-4), nor by discharge
// (2.25e-4).
TEST(SuspendedNodeMeans, KeepTheSuspendedVolumeOfTheNode) {
  junction();
  State& s = st();
  const double v[4] = {0, 100.0 * 500.0, 50.0 * 200.0, 150.0 * 800.0};
  const double before = v[1] * 1e-4 + v[2] * 4e-4 + v[3] * 2e-4;
  dp::node_means(1, 1);
  const double c = s.CSUS(1, 1, 1, 1);
  EXPECT_FLOAT_EQ(s.CSUS(1, 2, 1, 1), c);
  EXPECT_FLOAT_EQ(s.CSUS(4, 3, 1, 1), c);
  EXPECT_NEAR(c * (v[1] + v[2] + v[3]), before, 1e-6 * before);
  EXPECT_NEAR(c, before / (v[1] + v[2] + v[3]), 1e-9);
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
  s.TOUT(2) = 48.06f;              // 481 tenths; 48 h is 480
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
