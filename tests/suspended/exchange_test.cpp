// Bed exchange of the suspended load: the implicit exchange at a point
// (against the implicit formula, the cap where the pick-up stops, the
// volume it moves, the gradient, the limit of ISEDB 0, the approach to the
// equilibrium concentration), the reference concentration and deposition
// factor of a tube (against van Rijn's 1984 formulas worked here in SI
// units), and the coefficients of a section (mixing, pick-up and
// deposition).
#include "suspended/exchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/fallvel.h"
#include "common/state.h"
#include "common/units.h"
#include "suspended/vanrijn1984.h"

namespace kav {
namespace {

namespace vanrijn1984 = kavtest::vanrijn1984;
constexpr double FT = 0.3048;

// Number of occurrences of a console line.
int count_lines(const std::string& out, const std::string& line) {
  int n = 0;
  for (std::size_t p = out.find(line + "\n"); p != std::string::npos;
       p = out.find(line + "\n", p + 1))
    ++n;
  return n;
}

// ---------------------------------------------------------------- REACT

// Link 1 of 3 points; the point in hand is I, class K = 2 of Nf, tube J = 3
// (so that class and tube indices cannot be swapped unnoticed). The
// exchange unlimited (ISEDB 1) unless a case says otherwise.
constexpr int LK = 1, KC = 2, JT = 3;
void react_point(int nf, double dt, int isedb = 1) {
  reset_state();
  units::reset();
  State& s = st();
  s.Nf = nf;
  s.II(LK) = 3;
  s.ISEDB = isedb;
  s.DTSUS = static_cast<float>(dt);
  for (int I = 1; I <= 3; ++I) s.REACH(I, LK) = -500.0f;  // only its magnitude counts
}

// Concentration after one implicit step of dC/dt = E/A - (Dp/A) C, as a
// double, before the limits.
double implicit(double A, double E, double Dp, double c0, double dt) {
  return (c0 + dt * E / A) / (1.0 + dt * Dp / A);
}

// The implicit step; above the cap 0.01/Nf the pick-up stops (a value
// above it only settles, C0 / (1 + dt Dp/A)); a negative result gives 0.
// The volume the exchange moved into the water, A (C - C0) per foot of
// channel, is added to EXVOL.
TEST(React, ConcentrationIsTheImplicitStepAndThePickUpStopsAtTheCap) {
  const struct {
    const char* name;
    int nf;
    double A, E, Dp, c0, dt;
    double want;  // < 0: the implicit formula itself
  } cases[] = {
      {"pick-up and deposition", 3, 400.0, 2.0e-4, 0.5, 1.0e-4, 3600.0, -1},
      {"deposition only, long step", 3, 250.0, 0.0, 2.0, 2.0e-3, 86400.0, -1},
      {"pick-up into clear water", 2, 120.0, 1.0e-5, 0.02, 0.0, 1800.0, -1},
      {"pick-up stops at 0.01/Nf", 4, 100.0, 5.0e-2, 0.01, 1.0e-3, 3600.0, 0.01 / 4},
      {"a value above the cap settles only", 4, 100.0, 5.0e-2, 0.01, 0.02, 3600.0,
       0.02 / (1.0 + 3600.0 * 0.01 / 100.0)},
      {"above the cap without deposition stays", 4, 100.0, 0.0, 0.0, 0.02, 3600.0, 0.02},
      {"negative result gives 0", 4, 100.0, 0.0, 0.01, -1.0e-3, 3600.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    react_point(c.nf, c.dt);
    State& s = st();
    const int I = 2;
    s.ATS(I, LK, JT) = static_cast<float>(c.A);
    s.ERSRC(I, LK, KC, JT) = static_cast<float>(c.E);
    s.DEPCF(I, LK, KC, JT) = static_cast<float>(c.Dp);
    s.CSUSO(I, LK, KC, JT) = static_cast<float>(c.c0);
    s.CSUS(I, LK, KC, JT) = 77.0f;
    s.EXVOL(I, LK, KC, JT) = 0.25f;  // what earlier sub-steps moved
    REACT(I, LK, KC, JT);
    const double free = implicit(s.ATS(I, LK, JT), s.ERSRC(I, LK, KC, JT), s.DEPCF(I, LK, KC, JT),
                                 s.CSUSO(I, LK, KC, JT), c.dt);
    const double want = c.want >= 0 ? c.want : free;
    EXPECT_NEAR(s.CSUS(I, LK, KC, JT), want, 1e-6 * want + 1e-15);
    if (c.want == 0.0) {
      EXPECT_EQ(s.CSUS(I, LK, KC, JT), 0.0f);
    }
    const double moved =
        c.A * (static_cast<double>(s.CSUS(I, LK, KC, JT)) - s.CSUSO(I, LK, KC, JT));
    EXPECT_NEAR(s.EXVOL(I, LK, KC, JT), 0.25 + moved, 1e-6 * (0.25 + std::fabs(moved)));
    EXPECT_EQ(s.CSUS(I, LK, 1, JT), 0.0f);  // other classes and tubes untouched
    EXPECT_EQ(s.CSUS(I, LK, KC, 1), 0.0f);
  }
}

// A point without tube area is skipped, and so is the upstream end of a
// link leaving an inflow node with a concentration series (it holds the
// inflowing water's concentration): neither value changes, nothing moves.
TEST(React, PointsWithoutAreaAndInflowPointsAreSkipped) {
  for (bool inflow : {false, true}) {
    SCOPED_TRACE(inflow ? "inflow point" : "no area");
    react_point(2, 3600.0);
    State& s = st();
    const int I = inflow ? 3 : 2;
    if (inflow) {
      s.MU(LK) = 1;
      s.NTYPE(1) = 0;
      s.NINC(1) = -1;
      s.ATS(I, LK, JT) = 100.0f;
    }
    s.ERSRC(I, LK, KC, JT) = 1.0f;
    s.DEPCF(I, LK, KC, JT) = 1.0f;
    s.CSUSO(I, LK, KC, JT) = 1.0e-3f;
    s.GSUSO(I, LK, KC, JT) = 1.0e-8f;
    s.CSUS(I, LK, KC, JT) = 5.0f;
    s.GSUS(I, LK, KC, JT) = 6.0f;
    REACT(I, LK, KC, JT);
    EXPECT_EQ(s.CSUS(I, LK, KC, JT), 5.0f);
    EXPECT_EQ(s.GSUS(I, LK, KC, JT), 6.0f);
    EXPECT_EQ(s.EXVOL(I, LK, KC, JT), 0.0f);
  }
}

// The gradient: the implicit step with the streamwise differences of the
// exchange rates per unit volume of water, ERSRC/A and DEPCF/A, towards the
// point upstream (none at the upstream end), limited to +-1e-7. Equal rates
// over different tube areas are different rates per unit volume.
TEST(React, GradientUsesTheDifferencesOfTheRatesPerVolumeUpstream) {
  const struct {
    const char* name;
    int I;
    double g0, E, Eup, Dp, Dpup, A, Aup;
    double want;  // NAN: the implicit formula, computed below
  } cases[] = {
      {"interior point", 2, 2.0e-8, 2.0e-8, 1.0e-8, 0.0402, 0.0401, 300, 300, NAN},
      {"interior point, rates falling downstream", 1, -2.0e-8, 1.0e-8, 2.0e-8, 0.0401, 0.0402, 300,
       300, NAN},
      {"equal rates, the area halving upstream", 2, 0.0, 3.0e-6, 3.0e-6, 0.003, 0.003, 300, 150,
       NAN},
      // At the upstream end the values of the point beyond the link are
      // not read: they would give a gradient of the limit.
      {"upstream end", 3, 3.0e-8, 2.0e-8, 50.0, 0.0402, -50.0, 300, 1, NAN},
      {"+1e-7 stays", 3, 1.0e-7, 0.0, 9.0, 0.0, 9.0, 300, 300, 1.0e-7},
      {"-1e-7 stays", 3, -1.0e-7, 0.0, 9.0, 0.0, 9.0, 300, 300, -1.0e-7},
      {"2e-7 becomes 1e-7", 3, 2.0e-7, 0.0, 9.0, 0.0, 9.0, 300, 300, 1.0e-7},
      {"-3e-7 becomes -1e-7", 3, -3.0e-7, 0.0, 9.0, 0.0, 9.0, 300, 300, -1.0e-7},
      {"0 stays 0", 3, 0.0, 0.0, 9.0, 0.0, 9.0, 300, 300, 0.0},
      {"large pick-up gradient is limited", 2, 0.0, 1.0, 0.0, 0.0, 0.0, 300, 300, 1.0e-7},
      {"large deposition gradient is limited", 2, 0.0, 1.0e-2, 1.0e-2, 0.0, -100.0, 300, 300,
       -1.0e-7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double dt = 3600.0;
    react_point(3, dt);
    State& s = st();
    const int I = c.I;
    s.ATS(I, LK, JT) = static_cast<float>(c.A);
    s.ATS(I + 1, LK, JT) = static_cast<float>(c.Aup);
    s.ERSRC(I, LK, KC, JT) = static_cast<float>(c.E);
    s.ERSRC(I + 1, LK, KC, JT) = static_cast<float>(c.Eup);
    s.DEPCF(I, LK, KC, JT) = static_cast<float>(c.Dp);
    s.DEPCF(I + 1, LK, KC, JT) = static_cast<float>(c.Dpup);
    s.CSUSO(I, LK, KC, JT) = 1.0e-4f;
    s.GSUSO(I, LK, KC, JT) = static_cast<float>(c.g0);
    REACT(I, LK, KC, JT);
    double want = c.want;
    if (std::isnan(want)) {
      const double A = s.ATS(I, LK, JT), Au = s.ATS(I + 1, LK, JT);
      const double E = s.ERSRC(I, LK, KC, JT), Dp = s.DEPCF(I, LK, KC, JT);
      const double C = implicit(A, E, Dp, double(s.CSUSO(I, LK, KC, JT)), dt);
      const bool end = I == s.II(LK);
      const double dS = end ? 0.0 : (E / A - double(s.ERSRC(I + 1, LK, KC, JT)) / Au) / 500.0;
      const double dk = end ? 0.0 : (Dp / A - double(s.DEPCF(I + 1, LK, KC, JT)) / Au) / 500.0;
      want = (dt * dS + double(s.GSUSO(I, LK, KC, JT)) - dt * dk * C) / (1.0 + dt * Dp / A);
      ASSERT_LT(std::fabs(want), 1.0e-7);
      ASSERT_GT(std::fabs(want), 1.0e-8);
    }
    EXPECT_NEAR(s.GSUS(I, LK, KC, JT), want, 1e-6 * std::fabs(want) + 1e-20);
    if (!std::isnan(c.want)) {
      EXPECT_EQ(s.GSUS(I, LK, KC, JT), static_cast<float>(c.want));
    }
  }
}

// Constant pick-up E and deposition Dp drive the concentration towards the
// equilibrium E/Dp: the implicit step shrinks the distance to it by the
// factor 1 + dt Dp/A every sub-step, from above and from below; an
// equilibrium above the cap is met at the cap. With ISEDB 0 the step's
// relaxation number dt Dp/A is at most 3: the distance shrinks by 4 a
// sub-step, and the equilibrium is the same; a class without any
// concentration picks up.
TEST(React, ManySubStepsReachTheEquilibriumConcentration) {
  const struct {
    const char* name;
    double E, Dp, c0;
    int nf, isedb;
  } cases[] = {
      {"from clear water", 3.0e-4, 0.2, 0.0, 3, 1},
      {"from a higher concentration", 1.0e-4, 0.05, 3.0e-3, 3, 1},
      {"equilibrium above the cap", 5.0e-3, 0.2, 0.0, 2, 1},
      {"limited, from clear water", 3.0e-4, 2.0, 0.0, 3, 0},
      {"limited, from a higher concentration", 1.0e-4, 0.5, 3.0e-3, 3, 0},
      {"limited, not limiting", 3.0e-4, 0.2, 0.0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double dt = 3600.0, A = 800.0;
    react_point(c.nf, dt, c.isedb);
    State& s = st();
    const int I = 1;
    s.ATS(I, LK, JT) = static_cast<float>(A);
    s.ERSRC(I, LK, KC, JT) = static_cast<float>(c.E);
    s.DEPCF(I, LK, KC, JT) = static_cast<float>(c.Dp);
    s.CSUS(I, LK, KC, JT) = static_cast<float>(c.c0);
    const double E = s.ERSRC(I, LK, KC, JT), Dp = s.DEPCF(I, LK, KC, JT);
    const double eq = E / Dp, cap = 0.01 / c.nf;
    double factor = 1.0 + dt * Dp / A;
    if (c.isedb == 0) factor = std::min(factor, 4.0);
    double prev = s.CSUS(I, LK, KC, JT);
    for (int n = 1; n <= 200; ++n) {
      s.CSUSO(I, LK, KC, JT) = s.CSUS(I, LK, KC, JT);
      REACT(I, LK, KC, JT);
      const double now = s.CSUS(I, LK, KC, JT);
      if (eq < cap && n <= 5) {
        EXPECT_NEAR(now - eq, (prev - eq) / factor, 1e-6 * std::fabs(prev - eq) + 1e-9)
            << "sub-step " << n;
      }
      if (n == 1 && c.c0 == 0.0) {
        EXPECT_GT(now, 0.0);
      }
      EXPECT_LE(now, cap * (1 + 1e-7));
      prev = now;
    }
    EXPECT_NEAR(prev, std::min(eq, cap), 1e-6 * std::min(eq, cap));
  }
}

// ---------------------------------------------------------------- SOURCE

// The section and tube of a SOURCE call: working section 1 of link 1, size
// classes with limits in mm and fractions PFRAC(1, .), water at 68 degF (or
// a given viscosity above 40 degC, where FALLVEL keeps it).
struct Tube {
  double dep, vel, slo;  // ft, ft/s, -
};
void source_section(const std::vector<double>& limits_mm, const std::vector<double>& p,
                    const Tube& t, double visc = 0.0) {
  reset_state();
  units::reset();
  State& s = st();
  s.LCUR = 1;
  s.II(1) = 4;
  s.NXS = 4;
  s.SGRAV = 2.65f;
  s.Nf = static_cast<int>(p.size());
  for (int k = 1; k <= s.Nf + 1; ++k) s.DB(k) = static_cast<float>(limits_mm[k - 1]);
  for (int k = 1; k <= s.Nf; ++k) {
    s.dD(k) = static_cast<float>(std::sqrt(limits_mm[k - 1] * limits_mm[k]) / 304.8);
    s.PFRAC(1, k) = static_cast<float>(p[k - 1]);
  }
  s.TEMP = 68.0f;
  if (visc > 0) {
    s.TEMP = 120.0f;
    s.VISC = static_cast<float>(visc);
  }
  s.DEP = static_cast<float>(t.dep);
  s.VTUBE = static_cast<float>(t.vel);
  s.SLO = static_cast<float>(t.slo);
}

// Van Rijn's suspended load (suspended/vanrijn1984.h) of one class of
// diameter dk taken as a bed of its own, from the tube (ft), the bed's d90
// (ft), the class's fall velocity (ft/s) and the viscosity (ft2/s).
vanrijn1984::Suspension van_rijn(double dep_ft, double vel_fts, double slo, double d90_ft,
                                 double dk_ft, double ws_fts, double visc_ft2) {
  return vanrijn1984::suspension(dep_ft * FT, vel_fts * FT, slo, dk_ft * FT, d90_ft * FT,
                                 ws_fts * FT, visc_ft2 * FT * FT);
}

// Every class gets van Rijn's reference concentration of its own diameter
// and transport stage, times its fraction in the active layer (none below
// its critical stage, none when the flow cannot suspend it: ws > 5 x 0.4
// u*), and the deposition factor 1/F of its profile, whatever its
// fraction: pick-up over deposition is P F ca, van Rijn's depth-mean
// concentration of the class.
TEST(Source, ReferenceConcentrationAndDepositionFactorOfOneProfile) {
  const struct {
    const char* name;
    std::vector<double> limits;  // mm
    std::vector<double> p;
    Tube t;
    std::vector<int> picked;  // per class: 1 picked up, 0 not
  } cases[] = {
      {"fine sand, lowest Shields range", {0.08, 0.125}, {1.0}, {6.0, 3.0, 0.0004}, {1}},
      {"medium sand", {0.35, 0.7}, {1.0}, {10.0, 4.0, 0.0005}, {1}},
      {"two sand classes", {0.2, 0.4, 0.8}, {0.3, 0.7}, {8.0, 5.0, 0.001}, {1, 1}},
      {"sand and gravel: the gravel is not suspended",
       {0.25, 0.5, 8.0, 16.0},
       {0.6, 0.1, 0.3},
       {8.0, 4.0, 0.0008},
       {1, 1, 0}},
      {"below the critical stage", {0.35, 0.7}, {1.0}, {10.0, 0.4, 0.0005}, {0}},
      {"reversed flow", {0.35, 0.7}, {1.0}, {10.0, -4.0, -0.0005}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source_section(c.limits, c.p, c.t);
    State& s = st();
    testing::internal::CaptureStdout();
    SOURCE(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    // The shared values keep their foot-based meaning.
    EXPECT_EQ(s.DEP, static_cast<float>(c.t.dep));
    EXPECT_EQ(s.VTUBE, static_cast<float>(c.t.vel));
    EXPECT_NEAR(s.VISC, 1.41e-5 * std::exp(0.02666 * (10.0 - 20.0)), 1e-10);  // 68 degF
    for (int k = 1; k <= s.Nf; ++k) {
      SCOPED_TRACE("class " + std::to_string(k));
      const auto v = van_rijn(c.t.dep, c.t.vel, c.t.slo, s.D90, s.dD(k), s.WFALL(k), s.VISC);
      const bool suspended = s.WFALL(k) * FT / (0.4 * v.ustar) <= 5.0;
      EXPECT_EQ(v.T > 0 && suspended ? 1 : 0, c.picked[k - 1]);
      if (c.picked[k - 1]) {
        EXPECT_NEAR(s.CA(k), v.ca * c.p[k - 1], 1e-5 * v.ca * c.p[k - 1]);
        EXPECT_GT(s.CA(k), 0.0f);
      } else {
        EXPECT_EQ(s.CA(k), 0.0f);
      }
      if (suspended) {
        EXPECT_NEAR(s.ALF(k), 1.0 / v.F, 1e-5 / v.F);
        if (c.picked[k - 1]) {
          EXPECT_NEAR(s.CA(k) / s.ALF(k), c.p[k - 1] * v.F * v.ca, 1e-5 * c.p[k - 1] * v.F * v.ca);
        }
      }
      EXPECT_GT(s.ALF(k), 1.0f);
    }
  }
}

// The deposition factor does not depend on the fraction of the class in
// the bed: a class absent from the active layer settles out of the water as
// fast as one that makes a third of it; only its pick-up is none. (The
// coarsest class, which sets the bed's d90, is the same in both beds.)
TEST(Source, DepositionDoesNotDependOnTheBedFraction) {
  std::vector<float> alf[2], ca[2];
  float d90[2];
  const std::vector<double> fractions[2] = {{0.3, 0.3, 0.4}, {0.0, 0.6, 0.4}};
  for (int m = 0; m < 2; ++m) {
    source_section({0.2, 0.3, 0.4, 0.8}, fractions[m], {8.0, 5.0, 0.001});
    SOURCE(1);
    d90[m] = st().D90;
    for (int k = 1; k <= 3; ++k) {
      alf[m].push_back(st().ALF(k));
      ca[m].push_back(st().CA(k));
    }
  }
  ASSERT_EQ(d90[0], d90[1]);
  EXPECT_EQ(alf[0], alf[1]);
  EXPECT_EQ(ca[1][0], 0.0f);
  EXPECT_GT(ca[0][0], 0.0f);
}

// A tube without depth or without slope has no shear velocity: nothing is
// picked up, the line "SHEAR VEL U0<0 !" is written once per class, and the
// deposition factor is finite: 1/F at the suspension number where van
// Rijn's F is smallest (about h/a), which it keeps beyond.
TEST(Source, NoDepthOrNoShear) {
  const struct {
    const char* name;
    Tube t;
  } cases[] = {{"no depth", {0.0, 2.0, 0.001}}, {"no slope", {5.0, 2.0, 0.0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source_section({0.2, 0.4, 0.8, 1.6}, {0.2, 0.5, 0.3}, c.t);
    State& s = st();
    testing::internal::CaptureStdout();
    SOURCE(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_lines(out, "SHEAR VEL U0<0 !"), 3) << out;
    EXPECT_EQ(out.size(), 3 * std::string("SHEAR VEL U0<0 !\n").size());
    const double h = c.t.dep > 0 ? c.t.dep * FT : 0.1;
    const double a = std::min(std::max(0.01 * h, 3.0 * s.D90 * FT), 0.5 * h), ah = a / h;
    // F(Z') is smallest where d ln F / dZ' = 0 for large Z': Z' = 1.2 + 1/(-ln(1 - a/h)).
    const double z = 1.2 + 1.0 / -std::log(1.0 - ah);
    const double fmin = (std::pow(ah, z) - std::pow(ah, 1.2)) / (std::pow(1.0 - ah, z) * (1.2 - z));
    for (double dz : {-0.5, 0.5}) {
      const double zz = z + dz;
      EXPECT_GT((std::pow(ah, zz) - std::pow(ah, 1.2)) / (std::pow(1.0 - ah, zz) * (1.2 - zz)),
                fmin);
    }
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE("class " + std::to_string(k));
      EXPECT_EQ(s.CA(k), 0.0f);
      EXPECT_TRUE(std::isfinite(s.ALF(k)));
      EXPECT_NEAR(s.ALF(k), 1.0 / fmin, 1e-5 / fmin);
    }
  }
}

// A composition that reaches no 90th percentile below a top class limit of
// 0 mm (fractions adding up to 0.8): D90 = 0, replaced by 1.8 d50 in the
// Chezy coefficient and in the reference level. (The second class keeps a
// size of its own.)
TEST(Source, MissingD90IsTakenAsOnePointEightD50) {
  source_section({0.25, 0.5, 0.0}, {0.6, 0.2}, {6.0, 3.0, 0.0005});
  State& s = st();
  s.dD(2) = static_cast<float>(std::sqrt(0.5) / 304.8);
  SOURCE(1);
  ASSERT_EQ(s.D90, 0.0f);
  const double d50 = s.D50SEC(1);
  EXPECT_NEAR(d50, (0.25 + 0.25 * 0.5 / 0.6) / 304.8, 1e-6 * d50);
  for (int k = 1; k <= 2; ++k) {
    const auto v = van_rijn(6.0, 3.0, 0.0005, 1.8 * d50, s.dD(k), s.WFALL(k), s.VISC);
    EXPECT_NEAR(s.CA(k), v.ca * s.PFRAC(1, k), 1e-5 * v.ca * s.PFRAC(1, k)) << "class " << k;
  }
}

// The particle parameter follows the viscosity: above 40 degC FALLVEL keeps
// the viscosity given, so a grain of 0.3 mm reaches the ranges by its
// viscosity alone.
TEST(Source, ParticleParameterFollowsTheViscosity) {
  for (double visc : {4.0e-5, 1.5e-5, 4.0e-6}) {
    SCOPED_TRACE("viscosity " + std::to_string(visc));
    source_section({0.2, 0.45}, {1.0}, {6.0, 3.0, 0.0005}, visc);
    State& s = st();
    SOURCE(1);
    ASSERT_EQ(s.VISC, static_cast<float>(visc));
    const auto v = van_rijn(6.0, 3.0, 0.0005, s.D90, s.dD(1), s.WFALL(1), visc);
    EXPECT_NEAR(s.CA(1), v.ca, 1e-5 * v.ca);
  }
}

// ---------------------------------------------------------------- SOMAIN

// Link 2 of 4 points; working section 2 is network point 3. Two tubes of
// different width, depth, velocity and slope, two sand classes; the step is
// half a day in hours.
constexpr int LS = 2, IS = 2, IP = 3;
void section_tubes() {
  reset_state();
  units::reset();
  State& s = st();
  s.LCUR = LS;
  s.II(LS) = 4;
  s.NXS = 4;
  s.nstube = 2;
  s.SGRAV = 2.65f;
  s.TEMP = 68.0f;
  s.Nf = 2;
  const double lim[3] = {0.25, 0.5, 1.0};
  for (int k = 1; k <= 3; ++k) s.DB(k) = static_cast<float>(lim[k - 1]);
  for (int k = 1; k <= 2; ++k) s.dD(k) = static_cast<float>(std::sqrt(lim[k - 1] * lim[k]) / 304.8);
  s.PFRAC(IS, 1) = 0.4f;
  s.PFRAC(IS, 2) = 0.6f;
  const float area[2] = {300.0f, 4.0f}, dep[2] = {6.0f, 2.0f}, vel[2] = {3.5f, 1.5f},
              slo[2] = {0.0006f, 0.0003f};
  for (int J = 1; J <= 2; ++J) {
    s.AREAT(IS, J) = area[J - 1];
    s.DEPT(IS, J) = dep[J - 1];
    s.VELT(IS, J) = vel[J - 1];
    s.SLOPT(IS, J) = slo[J - 1];
  }
  s.DELTB = 12.0f;
  s.TUNIT = 3600.0f;
  s.DTSUS = 3600.0f;
  for (int I = 1; I <= 4; ++I) {
    s.DLONG(I, LS) = 5.93f;
    s.ETRAN(I, LS) = 0.23f;
  }
}

// Pick-up and deposition rates (ft2/s) of tube J at section IS, from
// SOURCE's values for the tube: width x fall velocity x CA or |ALF|.
struct Rates {
  double er[3], dp[3];
};
Rates tube_rates(int J) {
  State& s = st();
  s.DEP = s.DEPT(IS, J);
  s.VTUBE = s.VELT(IS, J);
  s.SLO = s.SLOPT(IS, J);
  SOURCE(IS);
  const double w = double(s.AREAT(IS, J)) / s.DEPT(IS, J);
  Rates r{};
  for (int k = 1; k <= 2; ++k) {
    r.er[k] = w * s.WFALL(k) * s.CA(k);
    r.dp[k] = std::fabs(w * s.WFALL(k) * s.ALF(k));
  }
  return r;
}

TEST(Somain, MixingCoefficientsFromTheMeanDepthAndSlope) {
  for (int isusp3 : {1, 0, 2}) {
    SCOPED_TRACE("ISUSP3 " + std::to_string(isusp3));
    section_tubes();
    State& s = st();
    s.ISUSP3 = isusp3;
    s.ISUSP2 = 1;
    SOMAIN(IS, LS);
    EXPECT_EQ(s.DTSUS, 43200.0f);  // the full step, whatever it was
    for (int I = 1; I <= 4; ++I) {
      SCOPED_TRACE("point " + std::to_string(I));
      if (isusp3 == 1 && I == IP) {
        const double h = (6.0 + 2.0) / 2, sl = (double(0.0006f) + double(0.0003f)) / 2;
        const double us = std::sqrt(32.2 * h * sl);
        EXPECT_NEAR(s.DLONG(I, LS), 5.93 * h * us, 1e-5 * 5.93 * h * us);
        EXPECT_NEAR(s.ETRAN(I, LS), 0.23 * h * us, 1e-5 * 0.23 * h * us);
      } else {
        EXPECT_EQ(s.DLONG(I, LS), 5.93f);
        EXPECT_EQ(s.ETRAN(I, LS), 0.23f);
      }
    }
  }
}

// With bed exchange selected the rates are width x fall velocity x CA and
// |width x fall velocity x ALF| themselves, not divided by a step; without
// it they keep their values. ISEDB does not change them (its limit acts in
// the exchange of a sub-step).
TEST(Somain, PickUpAndDepositionRates) {
  const float E0 = 0.5f, D0 = 7.0f;  // values of an earlier call
  for (int isusp2 : {4, 7, 9, 10, 12, 13, 14, 15, 1, 2, 3, 5, 6, 8, 11}) {
    for (int isedb : {1, 0}) {
      SCOPED_TRACE("ISUSP2 " + std::to_string(isusp2) + " ISEDB " + std::to_string(isedb));
      const bool selected =
          isusp2 == 4 || isusp2 == 7 || isusp2 == 9 || isusp2 == 10 || isusp2 >= 12;
      section_tubes();
      State& s = st();
      s.ISUSP2 = isusp2;
      s.ISEDB = isedb;
      Rates r[3];
      for (int J = 1; J <= 2; ++J) r[J] = tube_rates(J);
      section_tubes();
      s.ISUSP2 = isusp2;
      s.ISEDB = isedb;
      for (int J = 1; J <= 2; ++J)
        for (int k = 1; k <= 2; ++k) {
          s.ERSRC(IP, LS, k, J) = E0;
          s.DEPCF(IP, LS, k, J) = D0;
          s.CSUSO(IP, LS, k, J) = 0.0f;
        }
      SOMAIN(IS, LS);
      for (int J = 1; J <= 2; ++J)
        for (int k = 1; k <= 2; ++k) {
          SCOPED_TRACE("tube " + std::to_string(J) + " class " + std::to_string(k));
          const double er = selected ? r[J].er[k] : E0, dp = selected ? r[J].dp[k] : D0;
          EXPECT_NEAR(s.ERSRC(IP, LS, k, J), er, 1e-5 * er);
          EXPECT_NEAR(s.DEPCF(IP, LS, k, J), dp, 1e-5 * dp);
          EXPECT_EQ(s.ERSRC(IP + 1, LS, k, J), 0.0f);  // other points untouched
          EXPECT_EQ(s.ERSRC(IP - 1, LS, k, J), 0.0f);
        }
      if (selected) {
        for (int J = 1; J <= 2; ++J) {
          EXPECT_GT(r[J].er[1], 0.0);
          EXPECT_GT(r[J].dp[1], r[J].er[1]);
        }
      }
    }
  }
}

// A tube of no depth neither picks up nor deposits, and a tube without
// slope (no shear) picks up nothing and deposits at a finite rate: nothing
// unbounded reaches the rates. SOURCE still runs for both and reports the
// missing shear once per class.
TEST(Somain, TubeWithoutDepthOrSlope) {
  const struct {
    const char* name;
    float area, dep, slo;
    bool dry;
  } cases[] = {{"no area, no depth", 0.0f, 0.0f, 0.0006f, true},
               {"area but no depth", 50.0f, 0.0f, 0.0006f, true},
               {"no slope", 300.0f, 6.0f, 0.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    section_tubes();
    State& s = st();
    s.ISUSP2 = 15;
    s.ISEDB = 1;
    s.AREAT(IS, 1) = c.area;
    s.DEPT(IS, 1) = c.dep;
    s.SLOPT(IS, 1) = c.slo;
    const Rates wet = tube_rates(2);
    testing::internal::CaptureStdout();
    SOMAIN(IS, LS);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_lines(out, "SHEAR VEL U0<0 !"), 2) << out;
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE("class " + std::to_string(k));
      if (c.dry) {
        EXPECT_EQ(s.ERSRC(IP, LS, k, 1), 0.0f);
        EXPECT_EQ(s.DEPCF(IP, LS, k, 1), 0.0f);
      } else {
        EXPECT_EQ(s.ERSRC(IP, LS, k, 1), 0.0f);
        EXPECT_GT(s.DEPCF(IP, LS, k, 1), 0.0f);
        EXPECT_TRUE(std::isfinite(s.DEPCF(IP, LS, k, 1)));
      }
      // The wet tube beside it is unaffected.
      EXPECT_NEAR(s.ERSRC(IP, LS, k, 2), wet.er[k], 1e-5 * wet.er[k]);
      EXPECT_NEAR(s.DEPCF(IP, LS, k, 2), wet.dp[k], 1e-5 * wet.dp[k]);
    }
    EXPECT_EQ(s.WID, 2.0f);  // the last tube's width
  }
}

}  // namespace
}  // namespace kav
