// Reach equations and link sweeps of the unsteady scheme: the residuals of
// uniform flow, the Newton coefficients against finite differences of the
// residuals, the friction weighting, the dropped convective terms, and the
// double sweep with its back substitution against the reach equations.
#include "hydraulics/links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/state.h"
#include "hydraulics/channel.h"
#include "hydraulics/geobra.h"

namespace {

struct Coeffs {
  double c[11];
  double operator[](int k) const { return c[k]; }
};

Coeffs coeff(int L, int I) {
  Coeffs r{};
  kav::COEFF(L, I, r.c[1], r.c[2], r.c[3], r.c[4], r.c[5], r.c[6], r.c[7], r.c[8], r.c[9], r.c[10]);
  return r;
}

// A prismatic reach at normal depth with equal steady discharges: both
// residuals vanish, whatever the weights and whether the convective terms
// are on (the previous step equals the current one).
TEST(Coeff, UniformFlowResidualsVanish) {
  struct Case {
    double theta, psi;
    float beta;
    bool convective;
  };
  const Case cases[] = {
      {1.0, 0.5, 1.0f, true},
      {1.0, 0.5, 0.5f, true},
      {0.6, 0.3, 1.0f, false},
      {0.55, 0.5, 0.7f, true},
  };
  const double Q = 2000.0, n = 0.03, B = 100.0, S0 = 0.001;
  const double hn = chan::normal_depth(Q, n, B, S0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "theta " << c.theta << " psi " << c.psi << " beta " << c.beta);
    kav::reset_state();
    chan::scheme(c.theta, c.psi, 600.0, c.convective);
    chan::make_link(1, {2, 1000.0, S0, 0.0, B, static_cast<float>(n), c.beta}, hn, Q);
    const Coeffs C = coeff(1, 1);
    EXPECT_EQ(C[5], 0.0);
    // Friction and pressure terms are each g A S0 in size.
    const double scale = chan::G * B * hn * S0;
    EXPECT_NEAR(C[10], 0.0, 1e-5 * scale);
    EXPECT_NEAR(kav::st().KP(1, 1), Q / std::sqrt(S0), 1e-6 * Q / std::sqrt(S0));
  }
}

// The coefficients are the Newton derivatives of the residuals: central
// differences of C5 = -(continuity residual) and C10 = -(momentum residual)
// over each of the four variables of a reach reproduce them. The state is
// general: unequal widths, discharges and depths, previous step different,
// lateral inflow, THETA and PSI off their defaults, convective terms on.
//
// The friction slope's stage derivative in C6 and C8 uses the one-sided
// conveyance derivative DKDY of the point geometry, while the differences
// see the exact one, K' = (5/3) K / h for the wide rectangle; the expected
// values carry that difference.
TEST(Coeff, CoefficientsAreTheDerivativesOfTheResiduals) {
  kav::reset_state();
  auto& s = kav::st();
  const double theta = 0.6, psi = 0.4;
  const float beta = 0.75f;  // friction weight 0.25 at point d
  const double w = 0.25;
  chan::scheme(theta, psi, 600.0, true);
  chan::make_link(1, {2, 1000.0, 0.001, 0.0, 100.0, 0.03f, beta}, 5.9, 2000.0);
  chan::store_rectangle(2, 1, 1.0, 120.0);  // wider upstream point
  s.APHA(1, 1) = 1.1f;                      // the reach takes point d's
  s.QLAT(1, 1) = 0.5f;                      // strong lateral inflow, so its terms weigh
  s.Y(2, 1) = 7.0f;
  // The previous step: the first evaluation fills the previous-step copies.
  s.LCUR = 1;
  kav::GEOBRA(1);
  kav::GEOBRA(2);
  s.Y(1, 1) = 6.0f;
  s.Y(2, 1) = 7.2f;
  s.Q(1, 1) = 2100.0f;
  s.Q(2, 1) = 1900.0f;

  const Coeffs C = coeff(1, 1);
  const double g = chan::G;
  const double Abar =
      (theta * (s.AP(1, 1) + s.AP(2, 1)) + (1 - theta) * (s.AOLD(1, 1) + s.AOLD(2, 1))) / 2;
  auto friction_gap = [&](int I, double weight) {
    const double K = s.KP(I, 1), Qi = s.Q(I, 1);
    const double h = s.Y(I, 1) - (I == 1 ? 0.0 : 1.0);
    const double exact = 5.0 / 3.0 * K / h;
    return -2 * g * theta * weight * Abar * Qi * std::fabs(Qi) / (K * K * K) *
           (s.DKDY(I, 1) - exact);
  };
  const double gap_u = friction_gap(2, 1 - w);
  const double gap_d = friction_gap(1, w);

  struct Var {
    const char* name;
    float* v;
    float step;
    double dC5, dC10;  // expected derivatives
  };
  const Var vars[] = {
      {"Y upstream", &s.Y(2, 1), 0.02f, -C[1], gap_u - C[6]},
      {"Q upstream", &s.Q(2, 1), 1.0f, -C[2], -C[7]},
      {"Y downstream", &s.Y(1, 1), 0.02f, C[3], C[8] + gap_d},
      {"Q downstream", &s.Q(1, 1), 1.0f, C[4], C[9]},
  };
  for (const Var& v : vars) {
    SCOPED_TRACE(v.name);
    const float base = *v.v;
    *v.v = base + v.step;
    const float up = *v.v;
    const Coeffs Cp = coeff(1, 1);
    *v.v = base - v.step;
    const float down = *v.v;
    const Coeffs Cm = coeff(1, 1);
    *v.v = base;
    const double h = static_cast<double>(up) - down;
    const double d5 = (Cp[5] - Cm[5]) / h;
    const double d10 = (Cp[10] - Cm[10]) / h;
    EXPECT_NEAR(d5, v.dC5, 2e-4 * std::fabs(v.dC5) + 1e-9);
    EXPECT_NEAR(d10, v.dC10, 2e-4 * std::fabs(v.dC10) + 1e-9);
  }
  EXPECT_FLOAT_EQ(s.DTSUS, 600.0f);
  EXPECT_EQ(s.LCUR, 1);
}

// Friction weight w of point d (1 - w at point u), read back from the
// friction parts of C7 and C9 of a reach whose two points are alike:
// C7 - PSI/dt : -C9 - (1-PSI)/dt = (1 - w) : w.
TEST(Coeff, FrictionWeighting) {
  struct Case {
    const char* name;
    float beta;
    double q;      // discharge at both points
    double slope;  // bed slope; equal depths, so the water surface follows it
    double w;
  };
  const Case cases[] = {
      {"down the slope", 0.7f, 1000, 0.001, 0.3},
      {"upstream point only", 1.0f, 1000, 0.001, 0.0},
      {"against the water-surface slope", 0.7f, 1000, -0.001, 0.5},
      {"level water surface", 0.7f, 1000, 0.0, 0.5},
      {"reverse flow down its slope", 0.7f, -1000, -0.001, 0.7},
      {"reverse flow against its slope", 0.7f, -1000, 0.001, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kav::reset_state();
    const double psi = 0.5, dt = 600.0;
    chan::scheme(1.0, psi, dt, false);
    chan::make_link(1, {2, 1000.0, c.slope, 10.0, 100.0, 0.03f, c.beta}, 5.0, c.q);
    const Coeffs C = coeff(1, 1);
    const double up = C[7] - psi / dt;
    const double down = -C[9] - (1 - psi) / dt;
    EXPECT_NEAR(down / (up + down), c.w, 1e-6);
  }
}

// The convective terms (coefficient APHA of point d) are dropped at the
// first time-step levels (IDT <= IDTMAX) of the pseudo-time march (mode 0)
// and at times of zero or less.
TEST(Coeff, ConvectiveTermsDroppedAtStartUp) {
  struct Case {
    int iunst;
    float time;
    int idt;
    bool dropped;
  };
  const Case cases[] = {
      {0, 1.0f, 1, true},  {0, 1.0f, 3, true},  {1, 0.0f, 1, true},
      {1, 1.0f, 1, false}, {0, 1.0f, 4, false}, {1, -1.0f, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "iunst " << c.iunst << " TIME " << c.time << " IDT " << c.idt);
    std::vector<double> results[2];
    for (int k = 0; k < 2; ++k) {
      kav::reset_state();
      chan::scheme(1.0, 0.5, 600.0, true);
      auto& s = kav::st();
      s.iunst = c.iunst;
      s.TIME = c.time;
      s.IDT = c.idt;
      s.IDTMAX = 3;
      chan::make_link(1, {2, 1000.0, 0.001, 0.0, 100.0, 0.03f, 1.0f}, 5.0, 2000.0);
      s.Q(1, 1) = 2200.0f;  // a discharge gradient, so the terms are not 0
      s.APHA(1, 1) = k == 0 ? 1.0f : 2.0f;
      const Coeffs C = coeff(1, 1);
      results[k].assign(C.c + 1, C.c + 11);
    }
    if (c.dropped) {
      EXPECT_EQ(results[0], results[1]);
    } else {
      EXPECT_NE(results[0][6], results[1][6]);  // C7
    }
  }
}

// With THETA = 1 the previous stage and conveyance do not enter; with
// PSI = 0.5 the time derivative weights both points equally.
TEST(Coeff, FullyImplicitWeights) {
  std::vector<double> results[2];
  for (int k = 0; k < 2; ++k) {
    kav::reset_state();
    chan::scheme(1.0, 0.5, 600.0, true);
    auto& s = kav::st();
    chan::make_link(1, {2, 1000.0, 0.001, 0.0, 100.0, 0.03f, 1.0f}, 5.0, 2000.0);
    s.Q(1, 1) = 2100.0f;
    s.YOLD(1, 1) = s.YOLD(2, 1) = k == 0 ? 4.0f : 9.0f;
    s.KOLD(1, 1) = s.KOLD(2, 1) = k == 0 ? 5.0e4f : 9.0e4f;
    const Coeffs C = coeff(1, 1);
    results[k].assign(C.c + 1, C.c + 11);
    EXPECT_DOUBLE_EQ(C[1], -C[3]);  // equal widths
  }
  EXPECT_EQ(results[0], results[1]);
}

// LINKS1 and LINKS2 together solve the reach equations: with given node
// corrections at the two ends, the corrections LINKS2 applies to every point
// satisfy both linear equations of every reach (coefficients as LINKS1 used
// them). A link of two points has only its end relations.
TEST(Links, SweepAndBackSubstitutionSolveTheReachEquations) {
  for (int points : {2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << points << " points");
    kav::reset_state();
    auto& s = kav::st();
    chan::scheme(0.6, 0.4, 600.0, true);
    chan::make_link(1, {points, 800.0, 0.0008, 0.0, 100.0, 0.03f, 0.6f}, 5.0, 2000.0);
    // A general state: varying width, depth, discharge and lateral inflow;
    // a previous step that differs.
    s.LCUR = 1;
    for (int I = 1; I <= points; ++I) {
      chan::store_rectangle(I, 1, 0.64 * (I - 1), 100.0 + 7.0 * I);
      kav::GEOBRA(I);
      s.Y(I, 1) += 0.1f * static_cast<float>(I % 3);
      s.Q(I, 1) = 2000.0f + 35.0f * static_cast<float>(I);
      s.QLAT(I, 1) = 0.01f * static_cast<float>(I);
    }
    s.MD(1) = 1;
    s.MU(1) = 2;
    s.JLINKS = 1;
    kav::LINKS1();
    std::vector<Coeffs> C(points);
    for (int I = 1; I < points; ++I) C[I] = coeff(1, I);

    std::vector<double> Y0(points + 1), Q0(points + 1);
    for (int I = 1; I <= points; ++I) {
      Y0[I] = s.Y(I, 1);
      Q0[I] = s.Q(I, 1);
    }
    const float AP0 = s.AP(2, 1), VEL0 = s.VEL(2, 1);
    s.DYN(1) = 0.03f;
    s.DYN(2) = -0.02f;
    s.DYMAX = 0.0f;
    s.ISKGEO = 1;
    kav::LINKS2();

    std::vector<double> dY(points + 1), dQ(points + 1);
    double dymax = 0.0, dqmax = 0.0;
    for (int I = 1; I <= points; ++I) {
      dY[I] = s.Y(I, 1) - Y0[I];
      dQ[I] = s.Q(I, 1) - Q0[I];
      if (I > 1 && I < points) dymax = std::max(dymax, std::fabs(dY[I]));
      dqmax = std::max(dqmax, std::fabs(dQ[I]));
    }
    EXPECT_NEAR(dY[1], 0.03, 1e-6);
    EXPECT_NEAR(dY[points], -0.02, 1e-6);
    for (int I = 1; I < points; ++I) {
      const Coeffs& c = C[I];
      const int d = I, u = I + 1;
      const double t1[] = {c[1] * dY[u], c[2] * dQ[u], -c[3] * dY[d], -c[4] * dQ[d], -c[5]};
      const double t2[] = {c[6] * dY[u], c[7] * dQ[u], -c[8] * dY[d], -c[9] * dQ[d], -c[10]};
      double r1 = 0, m1 = 0, r2 = 0, m2 = 0;
      for (int k = 0; k < 5; ++k) {
        r1 += t1[k];
        m1 += std::fabs(t1[k]);
        r2 += t2[k];
        m2 += std::fabs(t2[k]);
      }
      EXPECT_NEAR(r1, 0.0, 1e-3 * m1) << "continuity of reach " << I;
      EXPECT_NEAR(r2, 0.0, 1e-3 * m2) << "momentum of reach " << I;
    }
    EXPECT_NEAR(s.DYMAX, dymax, 1e-5);
    EXPECT_NEAR(s.DQMAX, dqmax, 1e-3);
    // ISKGEO = 1: the geometry stays as it was before the correction.
    EXPECT_EQ(s.AP(2, 1), AP0);
    EXPECT_EQ(s.VEL(2, 1), VEL0);
  }
}

// A relation whose determinant is zero keeps its previous values: with
// THETA = 0 the discharge terms of continuity vanish and the end relations
// of a two-point link cannot be formed.
TEST(Links, ZeroDeterminantKeepsThePreviousRelation) {
  kav::reset_state();
  auto& s = kav::st();
  chan::scheme(0.0, 0.5, 600.0, false);
  chan::make_link(1, {2, 1000.0, 0.001, 0.0, 100.0, 0.03f, 1.0f}, 5.0, 2000.0);
  s.JLINKS = 1;
  s.X1(1, 1) = 1.5f;
  s.X2(1, 1) = 2.5f;
  s.X3(1, 1) = 3.5f;
  s.Y1(1, 1) = 4.5f;
  s.Y2(1, 1) = 5.5f;
  s.Y3(1, 1) = 6.5f;
  kav::LINKS1();
  EXPECT_EQ(s.X1(1, 1), 1.5f);
  EXPECT_EQ(s.X2(1, 1), 2.5f);
  EXPECT_EQ(s.X3(1, 1), 3.5f);
  EXPECT_EQ(s.Y1(1, 1), 4.5f);
  EXPECT_EQ(s.Y2(1, 1), 5.5f);
  EXPECT_EQ(s.Y3(1, 1), 6.5f);
}

// A correction that is not a number makes the largest correction NaN, and
// the iteration reports failure instead of looking converged.
TEST(Links, NotANumberCorrectionFailsTheIteration) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    float dyn_up;  // node correction at the upstream node
    float p3;      // stage relation of reach 1
    bool dy_bad, dq_bad;
  };
  const Case cases[] = {
      {"finite", 0.01f, 0.0f, false, false},
      {"NaN node correction", nan, 0.0f, true, true},
      {"NaN stage relation", 0.01f, nan, true, true},
      {"infinite stage relation", 0.01f, inf, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kav::reset_state();
    auto& s = kav::st();
    chan::scheme(1.0, 0.5, 600.0, true);
    chan::make_link(1, {5, 1000.0, 0.001, 0.0, 100.0, 0.03f, 1.0f}, 5.0, 2000.0);
    s.JLINKS = 1;
    s.MD(1) = 1;
    s.MU(1) = 2;
    kav::LINKS1();
    s.DYN(1) = 0.0f;
    s.DYN(2) = c.dyn_up;
    s.P3(1, 1) = c.p3;
    s.DYMAX = std::isnan(c.dyn_up) ? nan : 0.01f;  // as the node solution leaves it
    kav::LINKS2();
    EXPECT_EQ(!std::isfinite(s.DYMAX), c.dy_bad);
    EXPECT_EQ(!std::isfinite(s.DQMAX), c.dq_bad);
    EXPECT_EQ(kav::iteration_failed(), c.dy_bad || c.dq_bad);
  }
}

}  // namespace
