// Standard-step backwater BACKWTR and its friction loss FRLOSS: single steps
// against the energy balance written out in double with the kernel's rules,
// the guards and fallbacks of the profile types, the deep pool whose losses
// lie below the tolerance, and a thin sheet on a steep slope.
#include "hydraulics/backwtr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/state.h"
#include "hydraulics/depth.h"
#include "profile_fixture.h"

using namespace kav;
using namespace proftest;

namespace {

// A reach of two working sections: section 1 upstream (bed z1), section 2
// downstream (bed z2), the same prismatic shape, the reach length len. The
// critical and normal depths of both sections are found as the profile
// driver finds them; s0 is the bed slope both sections are given.
struct Reach {
  Shape shape;
  int law;
  float rn;
  double q;
  double z1, z2, len, s0;
  Shape shape1 = shape;  // a wider upstream section where a case needs one
};

void set_up(const Reach& r) {
  fresh_working_set(2, r.law);
  State& s = st();
  place(1, points(r.shape1, r.z1), r.rn);
  place(2, points(r.shape, r.z2), r.rn);
  for (int i = 1; i <= 2; ++i) {
    s.QSEC(i) = static_cast<float>(r.q);
    s.S0(i) = static_cast<float>(r.s0);
  }
  s.STA(2) = s.STA(1) + static_cast<float>(r.len);
  s.XLEN = static_cast<float>(r.len);
  CRITCLD();
  NORMALD();
}

}  // namespace

TEST(Frloss, ReachLengthTimesTheMeanFrictionSlope) {
  reset_state();
  State& s = st();
  s.QSEC(2) = 100.0f;
  s.K1 = 5000.0f;  // friction slope (100/5000)^2 = 0.0004 at both ends
  s.K2 = 5000.0f;
  s.XLEN = 1000.0f;
  float hf = 0;
  FRLOSS(hf, 2);
  EXPECT_FLOAT_EQ(hf, 0.4f);
  s.K1 = 10000.0f;  // slopes 0.0001 and 0.0004
  FRLOSS(hf, 2);
  EXPECT_FLOAT_EQ(hf, 0.25f);
}

// One step upstream (subcritical) or downstream (supercritical): the stage
// found balances the energy heads within the head tolerance TOLWS, which
// holds the stage within TOLWS / |1 - F^2|.
TEST(Backwtr, SingleStepBalancesTheEnergy) {
  const Shape rect{100.0};
  const Shape trap{20.0, 2.0, 40.0};
  struct Case {
    const char* name;
    Reach r;
    bool upstream;
    double known_depth;  // of the known section
    const char* type;
    double cloc = 0.0;  // local-loss coefficient of the known section
  };
  const Case cases[] = {
      // Mild rectangle (normal 5.67 ft, critical 2.32 ft) above a deep pool.
      {"M1 rectangle", {rect, 1, 0.03f, 2000, 100.66, 100.0, 1320, 0.0005}, true, 10.0, "M1M2 "},
      // Drawdown towards critical.
      {"M2 rectangle", {rect, 1, 0.03f, 2000, 100.66, 100.0, 1320, 0.0005}, true, 3.0, "M1M2 "},
      {"M1 rectangle, local loss",
       {rect, 1, 0.03f, 2000, 100.66, 100.0, 1320, 0.0005},
       true,
       4.0,
       "M1M2 ",
       0.5},
      {"M1 trapezoid, Chezy",
       {trap, 2, 60.0f, 3000, 100.4, 100.0, 1000, 0.0004},
       true,
       12.0,
       "M1M2 "},
      {"M1 trapezoid, Darcy",
       {trap, 3, 0.05f, 3000, 100.4, 100.0, 1000, 0.0004},
       true,
       12.0,
       "M1M2 "},
      // Steep rectangle (normal 1.47 ft, critical 2.32 ft): the downstream
      // step from 2.0 ft tends to normal depth.
      {"S2 rectangle", {rect, 1, 0.02f, 2000, 102.0, 100.0, 100, 0.02}, false, 2.0, "S2   "},
      // Mild rectangle in supercritical flow: the water rises downstream.
      {"M3 rectangle", {rect, 1, 0.02f, 2000, 100.05, 100.0, 100, 0.0005}, false, 1.2, "M3A3 "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    set_up(k.r);
    State& s = st();
    const int J = k.upstream ? 1 : 2;
    const int K = k.upstream ? 2 : 1;
    const double zk = k.upstream ? k.r.z2 : k.r.z1;
    const double zj = k.upstream ? k.r.z1 : k.r.z2;
    s.WSE(K) = static_cast<float>(zk + k.known_depth);
    s.CLOC(K) = static_cast<float>(k.cloc);
    BACKWTR(k.upstream ? "UPSTREAM" : "DOWNSTREAM", J, K, 60);
    EXPECT_TRUE(s.PTYPE == k.type) << std::string(s.PTYPE.view());

    const Step st_{k.r.shape, k.r.law, k.r.rn, k.r.q, k.cloc};
    const double yj = step(st_, k.upstream, zk, k.known_depth, zj, k.r.len);
    const double fr = froude(k.r.shape, k.r.law, k.r.rn, k.r.q, yj);
    EXPECT_NEAR(s.WSE(J), zj + yj, 0.01 / std::fabs(1.0 - fr * fr) + 1e-4);
    EXPECT_FLOAT_EQ(s.DSEC(J), s.WSE(J) - s.ZBOT(J));
    EXPECT_NEAR(s.FR(J), fr, 0.01 * fr);
    EXPECT_NEAR(s.DSEC(K), k.known_depth, 1e-4);
  }
}

// A deep reservoir pool: the loss of a reach is a few millionths of a foot,
// far below the head tolerance. A converged step keeps the level it found
// instead of climbing 0.1 ft above the known stage.
TEST(Backwtr, DeepPoolStaysLevel) {
  const Shape wide{500.0};
  struct Case {
    const char* name;
    double s0;
    const char* type;
  };
  for (const Case k : {Case{"sloping bed", 0.0005, "M1M2 "}, Case{"flat bed", 0.0, "A2   "}}) {
    SCOPED_TRACE(k.name);
    const Reach r{wide, 1, 0.03f, 2000, 100.0 + 1320 * k.s0, 100.0, 1320, k.s0};
    set_up(r);
    State& s = st();
    s.WSE(2) = 200.0f;
    BACKWTR("UPSTREAM", 1, 2, 60);
    EXPECT_TRUE(s.PTYPE == k.type) << std::string(s.PTYPE.view());
    const Step st_{wide, 1, 0.03f, 2000};
    const double yj = step(st_, true, 100.0, 100.0, r.z1, r.len);
    EXPECT_NEAR(s.WSE(1), r.z1 + yj, 0.01);
    EXPECT_LT(s.WSE(1) - 200.0f, 0.01f);
  }
}

// A step that does not converge and whose head does not exceed the known
// head by the tolerance takes the known stage plus 0.1 ft. With no iteration
// allowed, the M1 step gives up at once: its trial falls back to 0.01 ft
// above the known stage, where the wider upstream section has the smaller
// velocity head.
TEST(Backwtr, UpstreamGiveUpBelowTheKnownHead) {
  Listings out;
  Reach r{{100.0}, 1, 0.03f, 2000, 100.0, 100.0, 1000, 0.0005};
  r.shape1 = Shape{200.0};
  set_up(r);
  State& s = st();
  s.IPRINT = 1;
  s.WSE(2) = 105.0f;
  BACKWTR("UPSTREAM", 1, 2, 0);
  EXPECT_TRUE(s.PTYPE == "M1M2 ");
  EXPECT_EQ(s.WSE(1), static_cast<float>(105.0 + 0.1));
  const auto lines = out.main();
  EXPECT_EQ(count_containing(lines, "     NO CONVERGENCE AFTER   1   ITERATIONS"), 1);
  ASSERT_EQ(count_containing(lines, "     AT STATION  1 HCOMP,HASS :"), 1);
  EXPECT_EQ(lines.back().substr(lines.back().size() - 10), "UPSTREAM  ");
}

// Without a normal depth at the known section (bed not falling) the first
// trial lies 10 ft above the known stage; given up at once, it stays there.
TEST(Backwtr, NoNormalDepthBelowStartsTenFeetUp) {
  const Reach r{{100.0}, 1, 0.03f, 2000, 100.0, 100.0, 1000, 0.0};
  set_up(r);
  State& s = st();
  s.WSE(2) = 105.0f;
  BACKWTR("UPSTREAM", 1, 2, 0);
  EXPECT_TRUE(s.PTYPE == "A2   ");
  EXPECT_EQ(s.WSE(1), 115.0f);
}

// Normal depth within 0.1 ft of critical: the C1 profile. A known head too
// low for subcritical flow upstream sends the trial below critical, and the
// section is set critical.
TEST(Backwtr, NearCriticalUpstreamFallsToCritical) {
  // Critical slope of the rectangle at Q = 2000 cfs, n = 0.03.
  const Reach r{{100.0}, 1, 0.03f, 2000, 100.5, 100.0, 10, 0.00994};
  set_up(r);
  State& s = st();
  ASSERT_LE(std::fabs(s.WSN(1) - s.WSC(1)), 0.1f);
  s.WSE(2) = s.WSC(2);
  BACKWTR("UPSTREAM", 1, 2, 60);
  EXPECT_TRUE(s.PTYPE == "C1   ");
  EXPECT_EQ(s.WSE(1), s.WSC(1));
  EXPECT_EQ(s.FR(1), 1.0f);
  EXPECT_FLOAT_EQ(s.DSEC(1), s.WSC(1) - s.ZBOT(1));
}

// A downstream step whose head ends above the known head by more than the
// tolerance is not physical: the section is set critical and, at print
// level 1, the adjustment line names the trial and the critical elevation.
TEST(Backwtr, DownstreamHeadAboveTheKnownHeadTurnsCritical) {
  Listings out;
  const Reach r{{100.0}, 1, 0.02f, 2000, 100.2, 100.0, 10, 0.02};
  set_up(r);
  State& s = st();
  s.IPRINT = 1;
  s.WSE(1) = 102.2f;               // 2.0 ft deep, between normal and critical
  BACKWTR("DOWNSTREAM", 2, 1, 0);  // gives up at once: the trial is normal depth
  EXPECT_TRUE(s.PTYPE == "S2   ");
  EXPECT_EQ(s.WSE(2), s.WSC(2));
  EXPECT_EQ(s.FR(2), 1.0f);
  const auto lines = out.main();
  ASSERT_EQ(count_containing(lines, "           WSE BEFORE AND AFTER ADJUSTING"), 1);
  // The trial (normal elevation) and the critical elevation, E15.7 each.
  const std::string& l = lines.back();
  const double trial = std::stod(l.substr(l.size() - 30, 15));
  const double crit = std::stod(l.substr(l.size() - 15, 15));
  EXPECT_NEAR(trial, s.WSN(2), 1e-4);
  EXPECT_NEAR(crit, s.WSC(2), 1e-4);
}

// A thin sheet on a steep slope, supercritical below its normal depth (S3):
// the retries would put the trial below the bed; the section takes its
// normal elevation instead of a dry stage.
TEST(Backwtr, ThinSheetOnASteepSlopeStaysWet) {
  const Reach r{{100.0}, 1, 0.01f, 40, 102.0, 100.0, 10, 0.2};
  set_up(r);
  State& s = st();
  ASSERT_LT(s.DN(2), 0.05f);
  ASSERT_GT(s.WSC(2) - s.WSN(2), 0.1f);
  s.WSE(1) = 102.03f;  // below the normal depth of the section above
  BACKWTR("DOWNSTREAM", 2, 1, 60);
  EXPECT_TRUE(s.PTYPE == "S3   ");
  EXPECT_EQ(s.WSE(2), s.WSN(2));
  EXPECT_GT(s.DSEC(2), 0.0f);
  EXPECT_TRUE(std::isfinite(s.FR(2)));
  EXPECT_GT(s.FR(2), 1.0f);
}
