// The pieces that carry steep, shallow and mixed flow in the unsteady
// scheme, each on a hand-built rectangular link against closed forms: the
// local partial-inertia factor of the convective terms, the critical
// controls where the bed turns from mild to steep, the critical depth of a
// point, and the stage derivatives of a shallow point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/state.h"
#include "hydraulics/channel.h"
#include "hydraulics/critical.h"
#include "hydraulics/geobra.h"
#include "hydraulics/links.h"

namespace {

struct Coeffs {
  double c[11];
};

Coeffs coeff(int L, int I) {
  Coeffs r{};
  kav::COEFF(L, I, r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], r.c[6], r.c[7], r.c[8], r.c[9], r.c[10]);
  return r;
}

// Depth of a rectangle of width B at which Q passes with Froude number fr.
double depth_at_froude(double Q, double B, double fr) {
  return std::cbrt(Q * Q / (chan::G * B * B * fr * fr));
}

// The convective terms of a reach enter C7 as
//   alpha [theta DQ / A_u - theta Sm / dx - theta S DA / (2 A_u)]
// (theta = 1, the previous step equal to the current one); local partial
// inertia multiplies them by max(0, 1 - Fr^10), Fr^2 the mean of
// Q^2 B / (g A^3) at the two points. With APHA 1 against APHA 0 the
// difference of C7 is that reduced term.
TEST(LocalPartialInertia, ConvectiveTermsFadeAsTheFlowTurnsCritical) {
  const double B = 100.0, dx = 1000.0;
  for (double fr : {0.3, 0.7, 0.9, 0.97, 1.0, 1.3, 1.6}) {
    SCOPED_TRACE("Froude " + std::to_string(fr));
    double c7[2];
    double Ad = 0, Au = 0, Qd = 0, Qu = 0, fd = 0, fu = 0;
    for (int k = 0; k < 2; ++k) {
      kav::reset_state();
      chan::scheme(1.0, 0.5, 600.0, true);
      auto& s = kav::st();
      const double Q = 2000.0;
      const double h = depth_at_froude(Q, B, fr);
      chan::make_link(1, {2, dx, 0.0005, 0.0, B, 0.03f, 1.0f}, h, Q);
      s.Q(1, 1) = static_cast<float>(1.02 * Q);  // a discharge gradient
      s.APHA(1, 1) = k == 0 ? 0.0f : 1.0f;
      const Coeffs C = coeff(1, 1);
      c7[k] = C.c[7];
      Ad = s.AP(1, 1);
      Au = s.AP(2, 1);
      Qd = s.Q(1, 1);
      Qu = s.Q(2, 1);
      fd = Qd * Qd * s.WIDTH(1, 1) / (chan::G * Ad * Ad * Ad);
      fu = Qu * Qu * s.WIDTH(2, 1) / (chan::G * Au * Au * Au);
    }
    const double DQ = (Qd - Qu) / dx, DA = (Ad - Au) / dx, S = Qd / Ad + Qu / Au;
    const double full = DQ / Au - S / dx - S * DA / (2.0 * Au);
    const double f = 0.5 * (fd + fu);
    const double sigma = f < 1.0 ? 1.0 - std::pow(f, 5.0) : 0.0;
    // (GRAV is a 4-byte real: the Froude numbers agree to 1e-7.)
    EXPECT_NEAR(c7[1] - c7[0], sigma * full, 1e-6 * std::fabs(full));
    if (fr >= 1.0) {
      EXPECT_EQ(c7[1], c7[0]);
    }
    if (fr <= 0.3) {
      EXPECT_NEAR(c7[1] - c7[0], full, 1e-4 * std::fabs(full));
    }
  }
}

// A link of 7 points, the lower three reaches steep (S0 0.02), the upper
// three mild (S0 0.0008), 2000 cfs in a 100-ft rectangle (critical slope
// about 0.011): point 4, where the bed turns, is the one critical control.
// The reach below it takes the critical-flow condition, the reach above it
// the steady energy balance. A channel steep or mild throughout has none.
void break_link(double s_low, double s_high, double depth) {
  kav::reset_state();
  chan::scheme(1.0, 0.5, 600.0, true);
  auto& s = kav::st();
  const double B = 100.0, dx = 500.0, Q = 2000.0;
  s.JLINKS = 1;
  s.JNODES = 2;
  s.MU(1) = 2;
  s.MD(1) = 1;
  chan::make_link(1, {7, dx, 0.0, 100.0, B, 0.03f, 1.0f}, depth, Q);
  double z = 100.0;
  for (int I = 1; I <= 7; ++I) {
    chan::store_rectangle(I, 1, z, B);
    s.TALWG(I, 1) = static_cast<float>(z);
    s.Y(I, 1) = static_cast<float>(z + depth);
    z += (I < 4 ? s_low : s_high) * dx;
  }
  s.LCUR = 1;
  for (int I = 1; I <= 7; ++I) kav::GEOBRA(I);
}

TEST(CriticalControls, MarkedWhereTheBedTurnsFromMildToSteep) {
  const double B = 100.0, Q = 2000.0;
  const double hc = std::cbrt(Q * Q / (chan::G * B * B));
  struct Case {
    const char* name;
    double s_low, s_high;
    int control;  // 0: none
  };
  const Case cases[] = {{"steep below mild", 0.02, 0.0008, 4},
                        {"steep throughout", 0.02, 0.02, 0},
                        {"mild throughout", 0.0008, 0.0008, 0},
                        {"mild below steep", 0.0008, 0.02, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    break_link(c.s_low, c.s_high, 1.1 * hc);
    kav::mark_critical_controls();
    const auto& s = kav::st();
    for (int I = 1; I <= 7; ++I) EXPECT_EQ(s.ICRCTL(I, 1), I == c.control ? 3 : 0) << "point " << I;
    if (c.control == 0) continue;
    // The reach below the control (reach 3: point 4 upstream).
    const Coeffs below = coeff(1, 3);
    const double A = s.AP(4, 1), T = s.WIDTH(4, 1);
    const double qc = std::sqrt(chan::G * A * A * A / T);
    EXPECT_EQ(below.c[7], 1.0);
    EXPECT_EQ(below.c[8], 0.0);
    EXPECT_EQ(below.c[9], 0.0);
    EXPECT_NEAR(below.c[6], -1.5 * qc * T / A, 1e-6 * qc);
    EXPECT_NEAR(below.c[10], -(s.Q(4, 1) - qc), 1e-6 * qc);
    // The reach above it (reach 4: point 4 downstream): the negated energy
    // residual of the two points.
    const Coeffs above = coeff(1, 4);
    auto head = [&](int I) {
      const double a = s.AP(I, 1), q = s.Q(I, 1);
      return s.Y(I, 1) + q * q / (2.0 * chan::G * a * a);
    };
    auto sf = [&](int I) {
      const double q = s.Q(I, 1), k = s.KP(I, 1);
      return q * q / (k * k);
    };
    const double E = head(5) - head(4) - 0.5 * 500.0 * (sf(5) + sf(4));
    EXPECT_NEAR(above.c[10], -E, 1e-6);
  }
}

// Critical depth of a rectangle: (Q^2 / (g B^2))^(1/3).
TEST(CriticalStage, RectangleClosedForm) {
  for (double Q : {50.0, 2000.0, 40000.0}) {
    SCOPED_TRACE("Q " + std::to_string(Q));
    break_link(0.001, 0.001, 3.0);
    auto& s = kav::st();
    s.Q(2, 1) = static_cast<float>(Q);
    const double hc = std::cbrt(Q * Q / (32.2 * 100.0 * 100.0));
    const float yc = kav::critical_stage(2, 1.0, 32.2);
    EXPECT_NEAR(yc - s.TALWG(2, 1), hc, 2e-4 + 1e-5 * hc);
  }
}

// A film a few hundredths of a foot deep: the stage derivatives come from a
// stage that stays wet. For the wide rectangle dA/dY is the width exactly and
// dK/dY, one-sided over half the depth, (1 - 0.5^(5/3)) / 0.5 = 1.37 times
// K / h (the exact derivative is 5/3 K / h). Half a foot below the stage the
// section would be dry and both derivatives many times too small.
TEST(Geobra, ShallowPointDerivativesFromAWetStage) {
  for (double h : {0.04, 0.2, 0.8}) {
    SCOPED_TRACE("depth " + std::to_string(h));
    break_link(0.0005, 0.0005, h);
    const auto& s = kav::st();
    const double B = 100.0;
    EXPECT_NEAR(s.DADY(3, 1), B, 1e-3 * B);
    const double ratio = s.DKDY(3, 1) * h / s.KP(3, 1);
    EXPECT_NEAR(ratio, (1.0 - std::pow(0.5, 5.0 / 3.0)) / 0.5, 0.01);
  }
}

}  // namespace
