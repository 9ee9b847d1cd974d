// FRICT1 and ROUGH1: the friction factor from the flow-resistance relation
// and from the Limerinos relation, with their skips.
#include "hydraulics/friction.h"

#include <gtest/gtest.h>

#include "common/state.h"
#include "common/stop.h"

namespace {

// One link of two points; sand-bed constants; DRYQ 100 cfs.
void one_link() {
  auto& s = kav::st();
  s.JLINKS = 1;
  s.II(1) = 2;
  s.SGRAV = 2.65f;
  s.GRAV = 32.174f;
  s.DRYQ = 100.0f;
  s.IFRIC = 1;
  s.FACT(1, 1) = 0.05f;
  s.FACT(2, 1) = 0.05f;
}

// Point hydraulics as GEOBRA would leave them.
void set_point(int I, int L, float q, float width, float vel, float rh, float d50) {
  auto& s = kav::st();
  s.Q(I, L) = q;
  s.WIDTH(I, L) = width;
  s.VEL(I, L) = vel;
  s.RH(I, L) = rh;
  s.D50(I, L) = d50;
}

// With c = (1.65 * 32.174)^-0.31195 = 0.289661, the relation gives
//   point 1: V 3, q 15 cfs/ft, D50 0.001 ft, R 5   -> S = 2.037914e-4
//   point 2: V -2, q 8 cfs/ft, D50 0.0005 ft, R 2 -> S = 1.024816e-4
// and the laws solved for their factor at that slope:
//   n = 1.486 R^2/3 S^1/2 / |V|, C = |V| / (R S)^1/2, f = 8 g R S / V^2.
TEST(Frict1, FactorOfEachFrictionLaw) {
  struct Case {
    int ifric;
    double f1, f2;
  } cases[] = {
      {1, 0.0206761875, 0.0119398351},
      {2, 93.9817164, 139.698633},
      {3, 0.0291412582, 0.0131889656},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ifric);
    kav::reset_state();
    one_link();
    auto& s = kav::st();
    s.IFRIC = c.ifric;
    set_point(1, 1, 1500.0f, 100.0f, 3.0f, 5.0f, 0.001f);
    set_point(2, 1, -400.0f, 50.0f, -2.0f, 2.0f, 0.0005f);
    kav::FRICT1();
    EXPECT_NEAR(c.f1, s.FACT(1, 1), c.f1 * 1e-6);
    EXPECT_NEAR(c.f2, s.FACT(2, 1), c.f2 * 1e-6);
  }
}

// Points the relation gives no slope or no velocity for keep their factor.
TEST(Frict1, PointsWithoutSlopeOrVelocityKeepTheirFactor) {
  struct Case {
    const char* name;
    int ifric;
    float q, width, vel, d50;
  } cases[] = {
      {"no grain size", 1, 500.0f, 50.0f, 2.0f, 0.0f},
      {"no flow at a dry point", 1, 0.0f, 0.0f, 0.0f, 0.001f},
      {"no width", 1, 500.0f, 0.0f, 2.0f, 0.001f},
      {"no friction law", 0, 500.0f, 50.0f, 2.0f, 0.001f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kav::reset_state();
    one_link();
    auto& s = kav::st();
    s.IFRIC = c.ifric;
    set_point(1, 1, 1500.0f, 100.0f, 3.0f, 5.0f, 0.001f);
    set_point(2, 1, c.q, c.width, c.vel, 2.0f, c.d50);
    ASSERT_NO_THROW(kav::FRICT1());
    EXPECT_EQ(0.05f, s.FACT(2, 1));
  }
}

// Limerinos: n = 0.0926 R^1/6 / (1.16 + 2 log10(R/k)).
TEST(Rough1, LimerinosFactor) {
  struct Case {
    float rh, dks;
    double n;
  } cases[] = {
      {10.0f, 0.1f, 0.0926 * 1.4677993 / 5.16},  // 0.02634074
      {1.0f, 1.0f, 0.0926 / 1.16},
      {0.3f, 1.0f, 0.66318820},  // just above the pole at R/k = 0.263
      {0.25f, 1.0f, 0.05},       // no positive n: the factor stays
      {2.0f, 0.0f, 0.05},        // no roughness size: the factor stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rh);
    kav::reset_state();
    one_link();
    auto& s = kav::st();
    s.Q(1, 1) = 500.0f;
    s.RH(1, 1) = c.rh;
    s.DKS(1, 1) = c.dks;
    kav::ROUGH1();
    EXPECT_NEAR(c.n, s.FACT(1, 1), c.n * 1e-6);
    EXPECT_EQ(0.05f, s.FACT(2, 1));  // DKS 0
  }
}

// A hydraulic radius of 0 with a roughness size is the logarithm of 0.
TEST(Rough1, ZeroRadiusEndsTheRunWithStatus3) {
  kav::reset_state();
  one_link();
  auto& s = kav::st();
  s.Q(1, 1) = 500.0f;
  s.DKS(1, 1) = 0.01f;
  try {
    kav::ROUGH1();
    FAIL() << "no stop";
  } catch (const kav::Fatal& f) {
    EXPECT_EQ(3, f.status);
  }
}

// A link is skipped when the discharge at its downstream end is below DRYQ
// (equal passes, the sign does not count); only Q(1) decides.
TEST(FrictionUpdates, DryLinkSkip) {
  struct Case {
    float q1;
    bool updated;
  } cases[] = {{99.9f, false}, {100.0f, true}, {-150.0f, true}, {-99.9f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q1);
    for (int routine = 0; routine < 2; ++routine) {
      kav::reset_state();
      one_link();
      auto& s = kav::st();
      s.JLINKS = 2;
      s.II(2) = 1;
      for (int L = 1; L <= 2; ++L) {
        set_point(1, L, 1500.0f, 100.0f, 3.0f, 5.0f, 0.001f);
        s.DKS(1, L) = 0.1f;
        s.FACT(1, L) = 0.05f;
      }
      s.Q(1, 1) = c.q1;
      set_point(2, 1, 2000.0f, 100.0f, 3.0f, 5.0f, 0.001f);
      s.DKS(2, 1) = 0.1f;
      routine == 0 ? kav::FRICT1() : kav::ROUGH1();
      EXPECT_EQ(c.updated, s.FACT(1, 1) != 0.05f) << routine;
      EXPECT_EQ(c.updated, s.FACT(2, 1) != 0.05f) << routine;
      EXPECT_NE(0.05f, s.FACT(1, 2)) << routine;  // the other link regardless
    }
  }
}

}  // namespace
