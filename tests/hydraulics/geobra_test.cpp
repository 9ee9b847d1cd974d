// GEOBRA: point hydraulics from the stored section, checked against closed
// forms of a wide rectangle and a trapezoid, and its fallbacks.
#include "hydraulics/geobra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "common/state.h"

namespace {

using Points = std::vector<std::pair<float, float>>;  // (station, elevation)

// Stores a section at point I of link L in the stored-section form: slot 1
// the heading, slot 2 the left wall, the points, the right wall leaning out
// by 1 ft.
void store_section(int I, int L, const Points& pts) {
  auto& s = kav::st();
  const int n = static_cast<int>(pts.size());
  s.NXN(I, L) = n;
  s.XN(I, L, 1) = 0.0f;
  s.ZN(I, L, 1) = static_cast<float>(n);
  for (int j = 0; j < n; ++j) {
    s.XN(I, L, j + 3) = pts[j].first;
    s.ZN(I, L, j + 3) = pts[j].second;
  }
  if (n > 0) {
    s.XN(I, L, 2) = pts.front().first;
    s.XN(I, L, n + 3) = pts.back().first + 1.0f;
  }
  s.ZN(I, L, 2) = kav::WALLZ;
  s.ZN(I, L, n + 3) = kav::WALLZ;
}

const Points RECTANGLE = {{0, 0}, {100, 0}};
const Points TRAPEZOID = {{0, 10}, {10, 0}, {30, 0}, {40, 10}};

// One link of `points` points, Manning's law, n = 0.03 everywhere.
void one_link(int points) {
  kav::reset_state();
  auto& s = kav::st();
  s.JLINKS = 1;
  s.II(1) = points;
  s.LCUR = 1;
  s.IFRIC = 1;
  s.GRAV = 32.174f;
  for (int I = 1; I <= points; ++I) {
    s.FACT(I, 1) = 0.03f;
    s.REACH(std::min(I, 199), 1) = 1000.0f;
  }
}

void expect_rel(double expected, double actual, double rel, const char* what) {
  EXPECT_NEAR(expected, actual, std::fabs(expected) * rel + 1e-6) << what;
}

// Conveyance 1.486 a r^(2/3) / n of the segments, summed by hand:
//   rectangle 0..100 ft: one trapezoid a = 100 h, p = 100;
//   trapezoid: two triangles a = h^2/2, p = h sqrt 2 and the bed a = 20 h,
//   p = 20; at h = 5 A = 125, P = 20 + 10 sqrt 2, T = 30; at 4.5 A = 110.25,
//   P = 20 + 9 sqrt 2, T = 29.
TEST(Geobra, ClosedFormsAtTheStageAndHalfAFootBelow) {
  kav::reset_state();
  struct Case {
    const char* name;
    const Points* section;
    double A1, T1, D1, R1, K1;  // at Y = 5
    double A2, R2, K2;          // at Y = 4.5
    double P1, P2;
  };
  const double s2 = std::sqrt(2.0);
  const Case cases[] = {
      // The right wall leans out by 1 ft over 99999 ft: the water-surface
      // width is 100.00005.
      {"rectangle", &RECTANGLE, 500, 100, 500 / 100.00005, 5.0, 72418.2115, 450, 4.5, 60755.4575,
       100, 100},
      {"trapezoid", &TRAPEZOID, 125, 30, 125.0 / 30, 125 / (20 + 10 * s2), 16294.0970, 110.25,
       110.25 / (20 + 9 * s2), 13518.0888, 20 + 10 * s2, 20 + 9 * s2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    one_link(3);
    auto& s = kav::st();
    store_section(2, 1, *c.section);
    s.Y(2, 1) = 5.0f;
    s.Q(2, 1) = 1000.0f;
    kav::GEOBRA(2);

    expect_rel(c.A1, s.AP(2, 1), 1e-6, "AP");
    expect_rel(c.T1, s.WIDTH(2, 1), 1e-6, "WIDTH");
    expect_rel(c.D1, s.HD(2, 1), 1e-6, "HD");
    expect_rel(c.R1, s.RH(2, 1), 1e-6, "RH");
    expect_rel(c.K1, s.KP(2, 1), 2e-6, "KP");
    expect_rel(1000.0 / c.A1, s.VEL(2, 1), 1e-6, "VEL");
    expect_rel(2 * (c.A1 - c.A2), s.DADY(2, 1), 1e-5, "DADY");
    expect_rel(2 * (c.K1 - c.K2), s.DKDY(2, 1), 1e-4, "DKDY");
    expect_rel(2 * (c.R1 - c.R2), s.DRDY(2, 1), 1e-5, "DRDY");
    EXPECT_NEAR(2 * (c.P1 - c.P2), s.DPDY(2, 1), 1e-4) << "DPDY";
    EXPECT_EQ(s.KLAST, s.KP(2, 1));
    EXPECT_EQ(s.DKLAST, s.DKDY(2, 1));
  }
}

TEST(Geobra, LoadsThePointsWorkingSlot) {
  kav::reset_state();
  one_link(3);
  auto& s = kav::st();
  store_section(1, 1, TRAPEZOID);
  s.Y(1, 1) = 5.0f;
  s.Q(1, 1) = 250.0f;
  s.FACT(1, 1) = 0.04f;
  s.RNSEC(3, 4) = 0.5f;  // a stale slot roughness is overwritten
  kav::GEOBRA(1);

  // Point 1 of a 3-point link is working section 3.
  EXPECT_EQ(250.0f, s.QSEC(3));
  EXPECT_EQ(0.0f, s.QSEC(1));
  for (int j = 1; j <= 7; ++j) {
    EXPECT_EQ(s.XN(1, 1, j), s.XSEC(3, j)) << j;
    EXPECT_EQ(s.ZN(1, 1, j), s.ZSEC(3, j)) << j;
    EXPECT_EQ(0.04f, s.RNSEC(3, j)) << j;
  }
  EXPECT_EQ(0.0f, s.ZSEC(1, 3));
  // The kernel outputs of the section are those of the second evaluation.
  EXPECT_NEAR(110.25, s.ASEC(3), 1e-3);
}

// The previous-step copies and RHOLD are filled only while they are 0 (the
// discharge and the stage only before the first step).
TEST(Geobra, FirstFillingOfThePreviousStepCopies) {
  kav::reset_state();
  one_link(1);
  auto& s = kav::st();
  store_section(1, 1, RECTANGLE);
  s.Y(1, 1) = 5.0f;
  s.Q(1, 1) = 1000.0f;
  kav::GEOBRA(1);
  EXPECT_EQ(s.Q(1, 1), s.QOLD(1, 1));
  EXPECT_EQ(s.Y(1, 1), s.YOLD(1, 1));
  EXPECT_EQ(s.AP(1, 1), s.AOLD(1, 1));
  EXPECT_EQ(s.WIDTH(1, 1), s.WIDOLD(1, 1));
  EXPECT_EQ(s.KP(1, 1), s.KOLD(1, 1));
  EXPECT_EQ(s.DKDY(1, 1), s.DKDYO(1, 1));
  EXPECT_EQ(s.RH(1, 1), s.RHOLD(1, 1));

  // A second evaluation at another stage leaves them alone.
  s.Y(1, 1) = 3.0f;
  s.Q(1, 1) = 300.0f;
  kav::GEOBRA(1);
  EXPECT_EQ(1000.0f, s.QOLD(1, 1));
  EXPECT_EQ(5.0f, s.YOLD(1, 1));
  EXPECT_EQ(500.0f, s.AOLD(1, 1));
  EXPECT_EQ(5.0f, s.RHOLD(1, 1));
  EXPECT_NEAR(3.0, s.RH(1, 1), 1e-6);
  EXPECT_NEAR(300.0, s.AP(1, 1), 1e-3);

  // Once the time loop has begun its steps it copies them itself: a
  // previous-step discharge or stage of 0 is then a value, not a copy still
  // to fill.
  s.IT = 2;
  s.QOLD(1, 1) = 0.0f;
  s.YOLD(1, 1) = 0.0f;
  kav::GEOBRA(1);
  EXPECT_EQ(0.0f, s.QOLD(1, 1));
  EXPECT_EQ(0.0f, s.YOLD(1, 1));
}

// A stage below the whole section: the kernel's dry values, the width and
// the conveyance derivative of the previous step.
TEST(Geobra, DryPointFallsBackOnThePreviousStep) {
  kav::reset_state();
  one_link(1);
  auto& s = kav::st();
  store_section(1, 1, TRAPEZOID);
  s.Y(1, 1) = -1.0f;
  s.Q(1, 1) = 3.0f;
  s.AOLD(1, 1) = 60.0f;
  s.WIDOLD(1, 1) = 42.0f;
  s.DKDYO(1, 1) = 7.0f;
  s.RHOLD(1, 1) = 1.5f;
  kav::GEOBRA(1);
  EXPECT_EQ(0.01f, s.AP(1, 1));
  EXPECT_EQ(0.01f, s.KP(1, 1));
  EXPECT_EQ(2.0f, s.RH(1, 1));
  EXPECT_EQ(42.0f, s.WIDTH(1, 1));
  EXPECT_EQ(7.0f, s.DKDY(1, 1));
  EXPECT_EQ(0.0f, s.DKLAST);  // before the fallback
  EXPECT_EQ(0.0f, s.DADY(1, 1));
  EXPECT_EQ(0.0f, s.DRDY(1, 1));
  EXPECT_EQ(0.0f, s.HD(1, 1));
  EXPECT_NEAR(300.0, s.VEL(1, 1), 1e-3);  // 100 Q
  EXPECT_EQ(60.0f, s.AOLD(1, 1));
  EXPECT_EQ(1.5f, s.RHOLD(1, 1));
}

// Dry at its first evaluation: nothing to fall back on, the zeros stay.
TEST(Geobra, DryAtTheFirstEvaluation) {
  kav::reset_state();
  one_link(1);
  auto& s = kav::st();
  store_section(1, 1, TRAPEZOID);
  s.Y(1, 1) = -1.0f;
  kav::GEOBRA(1);
  EXPECT_EQ(0.0f, s.WIDTH(1, 1));
  EXPECT_EQ(0.0f, s.WIDOLD(1, 1));
  EXPECT_EQ(0.0f, s.DKDY(1, 1));
  EXPECT_EQ(0.0f, s.DKDYO(1, 1));
  EXPECT_EQ(0.01f, s.AOLD(1, 1));
}

// A slot of vertical sides only has wetted perimeter but no area: the kernel
// returns a hydraulic radius of 0 at both stages. The lower one takes RHOLD,
// the upper one the lower plus 0.5 ft.
TEST(Geobra, ZeroHydraulicRadiusFallbacks) {
  kav::reset_state();
  const Points SLOT = {{5, 0}, {5, -2}};
  struct Case {
    float rhold;
    float rh, rhold_after;
    double dpdy;  // 2 (0.01/R1 - 0.01/R2)
  } cases[] = {
      {1.5f, 2.0f, 1.5f, 2 * (0.01 / 2.0 - 0.01 / 1.5)},
      {0.0f, 0.5f, 0.5f, -INFINITY},  // no radius yet: 0.01/0 carries on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rhold);
    one_link(1);
    auto& s = kav::st();
    store_section(1, 1, SLOT);
    s.Y(1, 1) = 1.0f;
    s.RHOLD(1, 1) = c.rhold;
    ASSERT_NO_THROW(kav::GEOBRA(1));
    EXPECT_EQ(c.rh, s.RH(1, 1));
    EXPECT_EQ(1.0f, s.DRDY(1, 1));
    EXPECT_EQ(c.rhold_after, s.RHOLD(1, 1));
    if (std::isinf(c.dpdy))
      EXPECT_EQ(c.dpdy, s.DPDY(1, 1));
    else
      EXPECT_NEAR(c.dpdy, s.DPDY(1, 1), 1e-7);
  }
}

// Point 1 writes no gradient; point I writes that of reach I-1 with the
// velocity point I-1 holds, whether or not it was just evaluated.
TEST(Geobra, VelocityGradientOfTheReachBelow) {
  kav::reset_state();
  one_link(3);
  auto& s = kav::st();
  for (int I = 1; I <= 3; ++I) {
    store_section(I, 1, RECTANGLE);
    s.Y(I, 1) = 5.0f;
  }
  s.Q(1, 1) = 1000.0f;  // VEL 2
  s.Q(2, 1) = 750.0f;   // VEL 1.5
  s.REACH(1, 1) = 500.0f;
  s.DVDX(1, 1) = 99.0f;
  kav::GEOBRA(1);
  EXPECT_EQ(99.0f, s.DVDX(1, 1));
  kav::GEOBRA(2);
  EXPECT_NEAR((2.0 - 1.5) / 500.0, s.DVDX(1, 1), 1e-8);

  s.VEL(2, 1) = 4.0f;  // as a later evaluation of point 2 would leave it
  s.Q(3, 1) = 1000.0f;
  kav::GEOBRA(3);
  EXPECT_NEAR((4.0 - 2.0) / 1000.0, s.DVDX(2, 1), 1e-8);

  // A zero reach length carries on as an infinite gradient.
  s.REACH(2, 1) = 0.0f;
  ASSERT_NO_THROW(kav::GEOBRA(3));
  EXPECT_TRUE(std::isinf(s.DVDX(2, 1)));
}

// Mean bed of the evaluation at Y - 0.5, only for IZBM 1 and 2.
TEST(Geobra, MeanBedByIzbm) {
  kav::reset_state();
  struct Case {
    int izbm;
    const Points* section;
    float expected;
  } cases[] = {
      {2, &RECTANGLE, 0.0f},                 // 4.5 - 450/100.000045
      {2, &TRAPEZOID, 4.5f - 110.25f / 29},  // 4.5 - A/B at 4.5
      {1, &TRAPEZOID, 0.0f},                 // 4.5 - h^5/3/h^2/3 of the bed
      {0, &TRAPEZOID, 7.0f},                 // untouched
      {3, &TRAPEZOID, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.izbm);
    one_link(1);
    auto& s = kav::st();
    store_section(1, 1, *c.section);
    s.IZBM = c.izbm;
    s.Y(1, 1) = 5.0f;
    s.TALWEG(1, 1) = 7.0f;
    kav::GEOBRA(1);
    EXPECT_NEAR(c.expected, s.TALWEG(1, 1), 1e-5);
  }
}

// A factor of 0 gives an infinite Manning conveyance and a zero Chezy one
// (floored to 0.01); the run carries on either way.
TEST(Geobra, ZeroRoughnessCarriesOn) {
  kav::reset_state();
  for (int law : {1, 2}) {
    SCOPED_TRACE(law);
    one_link(1);
    auto& s = kav::st();
    store_section(1, 1, TRAPEZOID);
    s.IFRIC = law;
    s.FACT(1, 1) = 0.0f;
    s.Y(1, 1) = 5.0f;
    s.Q(1, 1) = 500.0f;
    ASSERT_NO_THROW(kav::GEOBRA(1));
    EXPECT_NEAR(125.0, s.AP(1, 1), 1e-4);
    EXPECT_NEAR(4.0, s.VEL(1, 1), 1e-6);
    if (law == 1)
      EXPECT_TRUE(std::isinf(s.KP(1, 1)));
    else
      EXPECT_EQ(0.01f, s.KP(1, 1));
  }
}

// A point whose stored section holds no points is dry at every stage and
// keeps its mean bed.
TEST(Geobra, SectionWithoutPointsIsDry) {
  kav::reset_state();
  one_link(1);
  auto& s = kav::st();
  s.IZBM = 2;
  s.Y(1, 1) = 5.0f;
  s.Q(1, 1) = 2.0f;
  s.TALWEG(1, 1) = 3.0f;
  s.WIDOLD(1, 1) = 20.0f;
  ASSERT_NO_THROW(kav::GEOBRA(1));
  EXPECT_EQ(0.01f, s.AP(1, 1));
  EXPECT_EQ(0.01f, s.KP(1, 1));
  EXPECT_EQ(2.0f, s.RH(1, 1));
  EXPECT_EQ(20.0f, s.WIDTH(1, 1));
  EXPECT_NEAR(200.0, s.VEL(1, 1), 1e-4);
  EXPECT_EQ(3.0f, s.TALWEG(1, 1));
}

}  // namespace
