// INITIL: the step-method profile on the network points, checked against the
// energy balance of a wide rectangle written out in double, the uniform-flow
// depth of its friction slope, and its guards.
#include "hydraulics/initil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "channel.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/meanbed.h"
#include "profile_fixture.h"

namespace {

using kav::st;

// One link of wide rectangles (area B h, hydraulic radius h: the walls carry
// no perimeter), point 1 downstream, depth h and discharge q everywhere;
// TALWG is the bed. The listing units stay as the test opened them.
void rect_link(const chan::LinkSpec& k, double h, double q) {
  kav::reset_state();
  auto& s = st();
  s.JLINKS = 1;
  s.LCUR = 1;
  s.IFRIC = 1;
  s.GRAV = 32.174f;
  for (int c = 1; c <= 3; ++c) s.CONV(c) = 1.0f;
  chan::make_link(1, k, h, q);
  for (int I = 1; I <= k.points; ++I) s.TALWG(I, 1) = static_cast<float>(chan::bed(k, I));
}

// Energy head and friction slope of the profile's own definitions, at depth
// h of a rectangle of width b with discharge q and Manning n.
struct Model {
  double b, q, n;
  double v(double h) const { return q / (b * h); }
  double sf(double h) const { return n * n * v(h) * v(h) / (2.22 * std::pow(h, 4.0 / 3.0)); }
  double head(double z, double h) const { return z + h + v(h) * v(h) / 64.4; }
};

// Depth at which the friction slope equals the bed slope.
double uniform_depth(const Model& m, double slope) {
  return std::pow(m.n * m.n * m.q * m.q / (2.22 * m.b * m.b * slope), 0.3);
}

std::string captured_console() {
  kav::units::flush_all();
  return testing::internal::GetCapturedStdout();
}

TEST(Initil, UniformFlowKeepsTheDownstreamDepth) {
  proftest::Listings out;
  const chan::LinkSpec k{8, 1000.0, 0.001, 100.0, 100.0, 0.03f, 1.0f};
  const Model m{100.0, 2000.0, 0.03};
  const double hn = uniform_depth(m, 0.001);
  rect_link(k, hn, m.q);
  auto& s = st();
  // Point 2 holds a stage 0.001 ft above: its first trial (the depth of point
  // 1) already balances the energy, so it is accepted at its first
  // evaluation, whose point values belong to the stage it held on entry.
  s.Y(2, 1) = static_cast<float>(s.Y(2, 1) + 0.001);
  const float entry2 = s.Y(2, 1);
  const float d1 = static_cast<float>(static_cast<double>(s.Y(1, 1)) - s.TALWG(1, 1));
  kav::INITIL(2, 0);
  for (int I = 1; I <= 8; ++I) {
    EXPECT_EQ(s.Y(I, 1), static_cast<float>(static_cast<double>(s.TALWG(I, 1)) + d1)) << I;
    EXPECT_EQ(s.Q(I, 1), 2000.0f);
  }
  EXPECT_NEAR(s.AP(2, 1), 100.0 * (entry2 - s.TALWG(2, 1)), 1e-3);
  EXPECT_GT(s.AP(2, 1) - 100.0 * d1, 0.09);
}

// A backwater curve over reaches of different lengths, from stages far from
// the solution: every accepted point balances its head against the point
// below with the mean friction slope over the reach between them.
TEST(Initil, ConvergedPointsBalanceTheEnergyOfTheirReach) {
  proftest::Listings out;
  const chan::LinkSpec k{7, 1000.0, 0.0005, 50.0, 80.0, 0.035f, 1.0f};
  const Model m{80.0, 3000.0, 0.035};
  rect_link(k, 2.0, m.q);
  auto& s = st();
  const double reach[] = {500.0, 1500.0, 800.0, 1200.0, 1000.0, 300.0};
  for (int I = 1; I <= 6; ++I) s.REACH(I, 1) = static_cast<float>(reach[I - 1]);
  s.Y(1, 1) = 60.0f;  // 10 ft deep at the downstream end: an M1 curve
  kav::INITIL(2, 3);
  EXPECT_EQ(s.Y(1, 1), 60.0f);
  double z = 50.0;
  for (int I = 2; I <= 7; ++I) {
    const double zb = z + 0.0005 * 1000.0;  // the bed of make_link rises by slope * dx
    const double h0 = s.Y(I - 1, 1) - z, h1 = s.Y(I, 1) - zb;
    const double e = m.head(zb, h1) - m.head(z, h0) - 0.5 * (m.sf(h1) + m.sf(h0)) * reach[I - 2];
    EXPECT_LT(std::fabs(e), 0.0012) << "point " << I;
    // Subcritical and above the bed, deepening less than the bed rises
    // upstream: the water surface rises.
    EXPECT_GT(h1, 0.0);
    EXPECT_GT(s.Y(I, 1), s.Y(I - 1, 1));
    z = zb;
  }
}

TEST(Initil, OnePointLinkKeepsItsStage) {
  proftest::Listings out;
  const chan::LinkSpec k{1, 1000.0, 0.001, 10.0, 50.0, 0.03f, 1.0f};
  rect_link(k, 3.0, 500.0);
  testing::internal::CaptureStdout();
  kav::INITIL(2, 7);
  const std::string con = captured_console();
  EXPECT_EQ(st().Y(1, 1), 13.0f);
  EXPECT_FLOAT_EQ(st().AP(1, 1), 150.0f);  // evaluated at its stage
  EXPECT_EQ(con, " Backwater computation at section   1sec.=   1iter=   7\n");
}

// The searches that cannot succeed end, are reported, and leave the point at
// its current depth; the march goes on to the upstream end.
TEST(Initil, SearchesWithoutSolutionAreBounded) {
  const struct Case {
    const char* name;
    double y1;      // depth at point 1
    double q;       // discharge
    double reach1;  // length of the first reach
    const char* listing;
    const char* console;
  } cases[] = {
      // Still water standing half a foot below the bed of point 2, one foot
      // above that of point 1: no positive depth balances the head, the
      // depth halves towards zero until the step limit.
      {"still water below the next bed", 0.5, 0.0, 1000.0,
       " Iteration > 2000, backwater computation may be error at section   2", nullptr},
      // The downstream stage below the bed: no depth is left at the point
      // below, the Newton step cannot be halved below it.
      {"stage below the bed", -0.5, 0.0, 1000.0,
       " Newton step cannot be halved below the depth, backwater computation stopped at "
       "section   2",
       "point kept at its current depth"},
      // An infinite reach: the Newton step has no finite value.
      {"infinite reach", 5.0, 2000.0, std::numeric_limits<double>::infinity(),
       " Newton step has no finite value, backwater computation stopped at section   2",
       "has no finite value at section 2 of link 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proftest::Listings out;
    const chan::LinkSpec k{3, 1000.0, 0.001, 100.0, 100.0, 0.03f, 1.0f};
    rect_link(k, 5.0, c.q);
    auto& s = st();
    s.LNUM(1) = 1;
    s.REACH(1, 1) = static_cast<float>(c.reach1);
    s.Y(1, 1) = static_cast<float>(100.0 + c.y1);
    testing::internal::CaptureStdout();
    try {
      kav::INITIL(2, 0);
    } catch (const kav::Fatal& f) {
      captured_console();
      FAIL() << f.message;
    }
    const std::string con = captured_console();
    const auto list = out.main();
    EXPECT_EQ(proftest::count_containing(list, c.listing), 1);
    if (c.console) {
      EXPECT_NE(con.find(c.console), std::string::npos) << con;
    }
    // The march reached the upstream end.
    EXPECT_NE(con.find(" Backwater computation at section   1sec.=   3iter=   0"),
              std::string::npos)
        << con;
    for (int I = 1; I <= 3; ++I) EXPECT_FALSE(std::isnan(s.Y(I, 1))) << I;
  }
}

TEST(Initil, MeanBedOfOptionThree) {
  for (int izbm : {0, 3}) {
    SCOPED_TRACE("IZBM " + std::to_string(izbm));
    proftest::Listings out;
    const chan::LinkSpec k{3, 1000.0, 0.001, 100.0, 100.0, 0.03f, 1.0f};
    rect_link(k, 5.0, 1000.0);
    auto& s = st();
    s.IZBM = izbm;
    // Point 2 gets a section of five points: its mean bed between the second
    // and the fourth point lies 1 ft above its lowest point.
    const float x[] = {0, 10, 20, 30, 40}, z[] = {108, 101, 101.5, 104, 109};
    s.NXN(2, 1) = 5;
    s.ZN(2, 1, 1) = 5.0f;
    for (int j = 0; j < 5; ++j) {
      s.XN(2, 1, j + 3) = x[j];
      s.ZN(2, 1, j + 3) = z[j];
    }
    s.XN(2, 1, 2) = 0.0f;
    s.ZN(2, 1, 2) = kav::WALLZ;
    s.XN(2, 1, 8) = 41.0f;
    s.ZN(2, 1, 8) = kav::WALLZ;
    s.TALWG(2, 1) = 101.0f;
    for (int I = 1; I <= 3; ++I) s.TALWEG(I, 1) = -7.0f;
    kav::INITIL(2, 0);
    for (int I = 1; I <= 3; ++I) {
      const float want = izbm == 3 ? kav::point_mean_bed(I, 1) : -7.0f;
      EXPECT_EQ(s.TALWEG(I, 1), want) << I;
    }
    if (izbm == 3) {
      EXPECT_FLOAT_EQ(s.TALWEG(2, 1), 102.0f);
      EXPECT_FLOAT_EQ(s.TALWEG(3, 1), 102.0f);  // a rectangle: its bed
    }
  }
}

}  // namespace
