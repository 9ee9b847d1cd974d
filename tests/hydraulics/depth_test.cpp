// Depth solvers of the steady profile against closed forms written out with
// the section kernel's own rules: critical and normal depths of rectangular
// and trapezoidal channels under the three friction laws, thin sheets whose
// depths lie below the bottom of the search bracket, deep flows above its
// top, the sections without normal depth, the flagged control sections, and
// the sequent depth of a jump in a rectangle (Belanger).
#include "hydraulics/depth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/state.h"
#include "hydraulics/geomtry.h"
#include "profile_fixture.h"

using namespace kav;
using namespace proftest;

namespace {

constexpr double ZB = 100.0;  // bed elevation of the test sections

struct Channel {
  const char* name;
  Shape shape;
  int law;
  float rn;
};

const Channel RECT{"rectangle 100 ft, Manning", {100.0}, 1, 0.03f};
const Channel TRAP_MANNING{"trapezoid 20 ft 1:2, Manning", {20.0, 2.0, 40.0}, 1, 0.03f};
const Channel TRAP_CHEZY{"trapezoid 20 ft 1:2, Chezy", {20.0, 2.0, 40.0}, 2, 60.0f};
const Channel TRAP_DARCY{"trapezoid 20 ft 1:2, Darcy", {20.0, 2.0, 40.0}, 3, 0.05f};

// One working section of the channel with discharge q and bed slope s0.
void one_section(const Channel& c, float q, float s0) {
  fresh_working_set(1, c.law);
  place(1, points(c.shape, ZB), c.rn);
  State& s = st();
  s.QSEC(1) = q;
  s.S0(1) = s0;
}

// Bound of the bisection's error in depth: the bracket is closed within
// 0.01 ft, or the critical function within 0.01, which holds the depth
// within 0.4 % of the root.
double critical_tolerance(double yc) { return 0.005 + 0.004 * yc; }

}  // namespace

TEST(Wselimt, LimitsOfTheSectionPoints) {
  fresh_working_set(2);
  place(1, {{0, 12.5f}, {10, 3.0f}, {20, -1.5f}, {30, 3.0f}, {40, 14.0f}}, 0.03f);
  State& s = st();
  s.ZSEC(2, 1) = 0.0f;  // a section without points
  WSELIMT();
  EXPECT_EQ(s.NPTS(1), 5);
  EXPECT_EQ(s.ZMIN(1), -1.5f);
  EXPECT_EQ(s.ZMAX(1), 14.0f);  // the walls (99999) are not section points
  EXPECT_EQ(s.NPTS(2), 0);
  EXPECT_EQ(s.ZMIN(2), 99999.0f);
  EXPECT_EQ(s.ZMAX(2), -99999.0f);
}

TEST(Critcld, CriticalDepthOfPrismaticChannels) {
  struct Case {
    const Channel* c;
    float q;
  };
  const Case cases[] = {
      {&RECT, 2000.0f},        {&RECT, 200.0f},          {&RECT, 15000.0f},
      {&TRAP_MANNING, 500.0f}, {&TRAP_MANNING, 5000.0f}, {&TRAP_CHEZY, 5000.0f},
      {&TRAP_DARCY, 5000.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.c->name) + ", Q = " + std::to_string(k.q));
    one_section(*k.c, k.q, 0.001f);
    CRITCLD();
    const State& s = st();
    // The kernel's energy coefficient enters: on the trapezoid it differs
    // from 1 and from law to law.
    const double yc = critical_depth(k.c->shape, k.c->law, k.c->rn, k.q);
    EXPECT_NEAR(s.DC(1), yc, critical_tolerance(yc));
    EXPECT_NEAR(s.WSC(1), ZB + yc, critical_tolerance(yc));
    EXPECT_FLOAT_EQ(s.DC(1), s.WSC(1) - s.ZBOT(1));
    EXPECT_EQ(s.WSSEQ(1), s.WSC(1));
    EXPECT_EQ(s.DSEQ(1), s.DC(1));
    EXPECT_EQ(s.ZTOP(1), s.ZMAX(1));  // found within the first bracket
  }
}

TEST(Normald, NormalDepthOfPrismaticChannels) {
  struct Case {
    const Channel* c;
    float q, s0;
  };
  const Case cases[] = {
      {&RECT, 2000.0f, 0.0005f},       {&RECT, 2000.0f, 0.02f},
      {&TRAP_MANNING, 500.0f, 0.001f}, {&TRAP_MANNING, 5000.0f, 0.0002f},
      {&TRAP_CHEZY, 5000.0f, 0.0002f}, {&TRAP_DARCY, 5000.0f, 0.0002f},
      {&TRAP_CHEZY, 500.0f, 0.01f},    {&TRAP_DARCY, 500.0f, 0.01f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.c->name) + ", Q = " + std::to_string(k.q) +
                 ", S0 = " + std::to_string(k.s0));
    one_section(*k.c, k.q, k.s0);
    NORMALD();
    const State& s = st();
    const double yn = normal_depth(k.c->shape, k.c->law, k.c->rn, k.s0, k.q);
    EXPECT_NEAR(s.DN(1), yn, 0.0051);
    EXPECT_NEAR(s.WSN(1), ZB + yn, 0.0051);
    // Froude number of normal flow, from the last trial of the search.
    const double fr = froude(k.c->shape, k.c->law, k.c->rn, k.q, yn);
    EXPECT_NEAR(s.FR(1), fr, fr * 0.015 / yn + 1e-4);
  }
}

// A thin sheet: the critical and normal depths lie below the bottom of the
// search bracket, 0.05 ft above the bed. They are searched down to the bed
// and end within a few thousandths of a foot of the true depths, without a
// raised bracket; without discharge both end at the bed.
TEST(DepthSolvers, ThinSheetBelowTheBracket) {
  struct Case {
    float q, s0;
  };
  for (const Case k : {Case{1.0f, 0.001f}, Case{0.2f, 0.004f}, Case{0.0f, 0.001f}}) {
    SCOPED_TRACE("Q = " + std::to_string(k.q));
    Listings out;
    one_section(RECT, k.q, k.s0);
    State& s = st();
    s.IPRINT = 2;
    CRITCLD();
    NORMALD();
    const double yc = k.q == 0.0f ? 0.0 : critical_depth(RECT.shape, 1, RECT.rn, k.q);
    const double yn = k.q == 0.0f ? 0.0 : normal_depth(RECT.shape, 1, RECT.rn, k.s0, k.q);
    ASSERT_LT(yc, 0.05);
    ASSERT_LT(yn, 0.05);
    EXPECT_NEAR(s.DC(1), yc, 0.005);
    EXPECT_NEAR(s.DN(1), yn, 0.005);
    EXPECT_GT(s.DC(1), 0.0f);
    EXPECT_GT(s.DN(1), 0.0f);
    EXPECT_EQ(s.ZTOP(1), s.ZMAX(1));
    EXPECT_EQ(count_containing(out.main(), "NEW MAXIMUM WATER SURFACE ELEVATION"), 0);
  }
}

// A flow deeper than the search bracket: the top is raised in 20-ft steps
// (ZTOP with it), with a note per raise at print level 2.
TEST(DepthSolvers, DeepFlowRaisesTheBracket) {
  const Channel narrow{"rectangle 10 ft", {10.0}, 1, 0.03f};
  Listings out;
  one_section(narrow, 20000.0f, 0.05f);
  State& s = st();
  s.IPRINT = 2;
  CRITCLD();
  const double yc = critical_depth(narrow.shape, 1, narrow.rn, 20000.0);
  ASSERT_GT(yc, 40.0);
  ASSERT_LT(yc, 60.0);
  EXPECT_NEAR(s.DC(1), yc, critical_tolerance(yc));
  EXPECT_EQ(s.ZTOP(1), s.ZMAX(1) + 40.0f);  // two raises: the bracket reaches 60 ft
  EXPECT_EQ(count_containing(out.main(), "ARE NOT GOOD AT SECTION     1"), 2);

  s.ZTOP(1) = s.ZMAX(1);
  NORMALD();
  const double yn = normal_depth(narrow.shape, 1, narrow.rn, 0.05, 20000.0);
  ASSERT_GT(yn, 20.0);
  ASSERT_LT(yn, 40.0);
  EXPECT_NEAR(s.DN(1), yn, 0.0051);
  EXPECT_EQ(s.ZTOP(1), s.ZMAX(1) + 20.0f);
  EXPECT_EQ(count_containing(out.main(), "NORMAL DEPTH COMPUTATIONS ARE NOT PROPER AT SECT    1"),
            1);
}

// After the tenth raise the midpoint of the last bracket is taken.
TEST(Critcld, TenRaisesThenTheLastMidpoint) {
  const Channel narrow{"rectangle 10 ft", {10.0}, 1, 0.03f};
  Listings out;
  one_section(narrow, 300000.0f, 0.05f);
  State& s = st();
  s.IPRINT = 2;
  CRITCLD();
  ASSERT_GT(critical_depth(narrow.shape, 1, narrow.rn, 300000.0), 220.0);
  const float lo = static_cast<float>(ZB + 0.05);
  const float hi = static_cast<float>(ZB + 200.0 + 20.0);
  EXPECT_EQ(s.WSC(1), static_cast<float>((static_cast<double>(lo) + hi) / 2.0));
  EXPECT_EQ(s.ZTOP(1), static_cast<float>(ZB + 200.0));
  EXPECT_EQ(count_containing(out.main(), "ARE NOT GOOD AT SECTION     1"), 11);
}

TEST(Normald, NoNormalDepthWhereTheBedDoesNotFall) {
  struct Case {
    float s0;
    const char* line;
  };
  const Case cases[] = {
      {0.0f, "      5280  100.00 0.000E+00 0.99999E+05    0.00 0.001 0.99990E+03 0.99999E+05"},
      {-0.001f, "      5280  100.00-0.100E-02 0.99999E+05    0.00 0.001 0.99990E+03 0.99999E+05"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.s0);
    Listings out;
    one_section(TRAP_MANNING, 500.0f, k.s0);
    State& s = st();
    s.IPRINT = 1;
    NORMALD();
    EXPECT_EQ(s.WSN(1), 99999.0f);
    EXPECT_EQ(s.DN(1), 999.9f);
    EXPECT_EQ(s.FR(1), 0.001f);
    EXPECT_EQ(s.ALPHA(1), 1.0f);
    const auto lines = out.main();
    EXPECT_EQ(count_containing(lines, "   NORMAL DEPTH PROPERTIES TABLE   "), 1);
    EXPECT_EQ(count_containing(lines, k.line), 1) << lines.back();
  }
}

// Flagged control sections: the upstream end in supercritical flow and the
// downstream end in subcritical flow keep their stage; an inner one, and the
// ends in the other regime, become critical controls.
TEST(Normald, FlaggedControlSections) {
  // Rectangle 100 ft, Q 2000 cfs: critical depth 2.32 ft.
  constexpr double SUB = 6.0, SUPER = 1.2;
  struct Case {
    int nxs, flagged;
    double depth;
    bool critical;
  };
  const Case cases[] = {
      {3, 1, SUPER, false}, {3, 1, SUB, true},   {3, 2, SUB, true},  {3, 2, SUPER, true},
      {3, 3, SUB, false},   {3, 3, SUPER, true}, {1, 1, SUB, false}, {1, 1, SUPER, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("section " + std::to_string(k.flagged) + " of " + std::to_string(k.nxs) +
                 ", depth " + std::to_string(k.depth));
    fresh_working_set(k.nxs);
    State& s = st();
    for (int i = 1; i <= k.nxs; ++i) {
      place(i, points(RECT.shape, ZB), RECT.rn);
      s.QSEC(i) = 2000.0f;
      s.S0(i) = 0.001f;
      s.WSE(i) = static_cast<float>(ZB + 4.0);
    }
    const float stage = static_cast<float>(ZB + k.depth);
    s.WSE(k.flagged) = stage;
    s.ISWITW(k.flagged) = 1;
    CRITCLD();
    NORMALD();
    if (k.critical) {
      EXPECT_EQ(s.WSE(k.flagged),
                static_cast<float>(static_cast<double>(s.WSC(k.flagged)) + 0.001));
      EXPECT_EQ(s.FR(k.flagged), 1.0f);
    } else {
      EXPECT_EQ(s.WSE(k.flagged), stage);
      EXPECT_NEAR(s.FR(k.flagged), froude(RECT.shape, 1, RECT.rn, 2000.0, k.depth), 1e-4);
    }
    for (int i = 1; i <= k.nxs; ++i) {
      if (i == k.flagged) continue;
      EXPECT_EQ(s.WSE(i), static_cast<float>(ZB + 4.0));
    }
  }
}

namespace {

// Section I = 2 in supercritical flow at depth y1 below its upstream
// neighbour J = 1, as the profile driver leaves them before SEQUENT: the
// critical values found, the area A1 (and YBAR) of the last evaluation of I
// at its stage.
void jump_pair(double y1, double wse_j, int flag_j = 0) {
  fresh_working_set(2);
  State& s = st();
  for (int i = 1; i <= 2; ++i) {
    place(i, points(RECT.shape, ZB), RECT.rn);
    s.QSEC(i) = 2000.0f;
  }
  CRITCLD();
  s.WSE(2) = static_cast<float>(ZB + y1);
  s.WSE(1) = static_cast<float>(wse_j);
  s.ISWITW(1) = flag_j;
  float d, t;
  GEOMTRY(2, s.A1, s.R1, d, t, s.K1, s.WSE(2));
}

}  // namespace

// The sequent depth of a jump in a rectangle is Belanger's; the search
// closes its bracket within 0.05 ft.
TEST(Sequent, BelangerInARectangle) {
  for (double y1 : {0.6, 1.0, 1.5, 2.0}) {
    SCOPED_TRACE(y1);
    jump_pair(y1, ZB + 5.0);
    SEQUENT(2, 1);
    const State& s = st();
    const double y2 = belanger(y1, 20.0);
    EXPECT_NEAR(s.DSEQ(2), y2, 0.05);
    EXPECT_NEAR(s.WSSEQ(2), ZB + y2, 0.05);
    EXPECT_FLOAT_EQ(s.DSEQ(2), s.WSSEQ(2) - s.ZBOT(2));
  }
}

TEST(Sequent, ShortCuts) {
  // Within 0.05 ft of critical: the critical values.
  jump_pair(0.0, ZB + 5.0);
  State& s = st();
  s.WSE(2) = s.WSC(2) - 0.04f;
  SEQUENT(2, 1);
  EXPECT_EQ(s.WSSEQ(2), s.WSC(2));
  EXPECT_EQ(s.DSEQ(2), s.DC(2));

  // Just below a neighbour that is not a control: the neighbour's sequent.
  jump_pair(1.0, ZB + 1.03);
  st().WSSEQ(1) = 104.25f;
  st().DSEQ(1) = 4.25f;
  SEQUENT(2, 1);
  EXPECT_EQ(st().WSSEQ(2), 104.25f);
  EXPECT_EQ(st().DSEQ(2), 4.25f);
}

// Next to a control section the bracket ends 0.1 ft below the top of the
// search: a sequent above it is given up for the critical elevation, with a
// line at print level 1.
TEST(Sequent, BesideAControlTheBracketEndsBelowTheTop) {
  struct Case {
    double y1;
    bool found;
  };
  for (const Case k : {Case{1.5, true}, Case{0.6, false}}) {
    SCOPED_TRACE(k.y1);
    Listings out;
    jump_pair(k.y1, ZB + 1.0, 1);
    State& s = st();
    s.IPRINT = 1;
    s.ZTOP(2) = static_cast<float>(ZB + 5.0);
    SEQUENT(2, 1);
    const double y2 = belanger(k.y1, 20.0);
    if (k.found) {
      ASSERT_LT(y2, 4.9);
      EXPECT_NEAR(s.DSEQ(2), y2, 0.05);
      EXPECT_EQ(count_containing(out.main(), "AT STATION"), 0);
    } else {
      ASSERT_GT(y2, 4.9);
      EXPECT_EQ(s.WSSEQ(2), s.WSC(2));
      EXPECT_FLOAT_EQ(s.DSEQ(2), s.WSC(2) - s.ZBOT(2));
      const auto lines = out.main();
      EXPECT_EQ(
          count_containing(lines, "          AT STATION  10560.00SEQ ELV TO    100.60 IS ABOVE"),
          1);
      EXPECT_EQ(count_containing(lines, "CRITICAL WATER SURFACE ELEVATION"), 1);
    }
  }
}
