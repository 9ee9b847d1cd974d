// Bed exchange of the suspended load: the implicit exchange at a point
// (against the implicit formula, its limits, and its approach to the
// equilibrium concentration), the reference concentration and deposition
// factor of a tube (against van Rijn's formulas worked here in SI units),
// and the coefficients of a section (mixing, pick-up and deposition, and
// their limits).
#include "suspended/exchange.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "sediment/fallvel.h"

namespace kav {
namespace {

constexpr double FT = 0.3048;

// Number of occurrences of a console line.
int count_lines(const std::string& out, const std::string& line) {
  int n = 0;
  for (std::size_t p = out.find(line + "\n"); p != std::string::npos; p = out.find(line + "\n", p + 1))
    ++n;
  return n;
}

// ---------------------------------------------------------------- REACT

// Link 1 of 3 points; the point in hand is I, class K = 2 of Nf, tube J = 3
// (so that class and tube indices cannot be swapped unnoticed).
constexpr int LK = 1, KC = 2, JT = 3;
void react_point(int nf, double dt) {
  reset_state();
  units::reset();
  State& s = st();
  s.Nf = nf;
  s.II(LK) = 3;
  s.DTSUS = static_cast<float>(dt);
  for (int I = 1; I <= 3; ++I) s.REACH(I, LK) = -500.0f;  // only its magnitude counts
}

// Concentration after one implicit step of dC/dt = E/A - (Dp/A) C, as a
// double, before the limits.
double implicit(double A, double E, double Dp, double c0, double dt) {
  return (c0 + dt * E / A) / (1.0 + dt * Dp / A);
}

TEST(React, ConcentrationIsTheImplicitStepWithinItsLimits) {
  const struct {
    const char* name;
    int nf;
    double A, E, Dp, c0, dt;
    double want;  // < 0: the implicit formula itself
  } cases[] = {
      {"pick-up and deposition", 3, 400.0, 2.0e-4, 0.5, 1.0e-4, 3600.0, -1},
      {"deposition only, long step", 3, 250.0, 0.0, 2.0, 2.0e-3, 86400.0, -1},
      {"pick-up into clear water", 2, 120.0, 1.0e-5, 0.02, 0.0, 1800.0, -1},
      {"capped at 0.01/Nf", 4, 100.0, 5.0e-2, 0.01, 1.0e-3, 3600.0, 0.01 / 4},
      {"old value above the cap", 4, 100.0, 0.0, 0.0, 0.02, 3600.0, 0.01 / 4},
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
    REACT(I, LK, KC, JT);
    const double free = implicit(s.ATS(I, LK, JT), s.ERSRC(I, LK, KC, JT), s.DEPCF(I, LK, KC, JT),
                                 s.CSUSO(I, LK, KC, JT), c.dt);
    const double want = c.want >= 0 ? c.want : free;
    if (c.want > 0) {
      EXPECT_GT(free, c.want);  // the cap is what holds the value
    }
    ASSERT_LT(want, 0.01 / c.nf + 1e-12);
    EXPECT_NEAR(s.CSUS(I, LK, KC, JT), want, 1e-6 * want + 1e-15);
    if (c.want == 0.0) {
      EXPECT_EQ(s.CSUS(I, LK, KC, JT), 0.0f);
    }
    EXPECT_EQ(s.CSUS(I, LK, 1, JT), 0.0f);  // other classes and tubes untouched
    EXPECT_EQ(s.CSUS(I, LK, KC, 1), 0.0f);
  }
}

// A point without tube area is skipped: neither value changes.
TEST(React, PointWithoutAreaIsSkipped) {
  react_point(2, 3600.0);
  State& s = st();
  s.ERSRC(2, LK, KC, JT) = 1.0f;
  s.DEPCF(2, LK, KC, JT) = 1.0f;
  s.CSUSO(2, LK, KC, JT) = 1.0e-3f;
  s.GSUSO(2, LK, KC, JT) = 1.0e-8f;
  s.CSUS(2, LK, KC, JT) = 5.0f;
  s.GSUS(2, LK, KC, JT) = 6.0f;
  REACT(2, LK, KC, JT);
  EXPECT_EQ(s.CSUS(2, LK, KC, JT), 5.0f);
  EXPECT_EQ(s.GSUS(2, LK, KC, JT), 6.0f);
}

// The gradient: the implicit step with the streamwise differences of the
// exchange rates towards the point upstream (none at the upstream end),
// limited to +-1e-7.
TEST(React, GradientUsesTheDifferencesUpstreamAndIsLimited) {
  const struct {
    const char* name;
    int I;
    double g0, E, Eup, Dp, Dpup;
    double want;  // NAN: the implicit formula, computed below
  } cases[] = {
      // The three terms (old gradient, pick-up and deposition differences)
      // of similar size.
      {"interior point", 2, 2.0e-8, 2.0e-8, 1.0e-8, 0.0402, 0.0401, NAN},
      {"interior point, rates falling downstream", 1, -1.0e-8, 1.0e-8, 2.0e-8, 0.0401, 0.0402, NAN},
      // At the upstream end the values of the point beyond the link are
      // not read: they would give a gradient of the limit.
      {"upstream end", 3, 3.0e-8, 2.0e-8, 50.0, 0.0402, -50.0, NAN},
      {"+1e-7 stays", 3, 1.0e-7, 0.0, 9.0, 0.0, 9.0, 1.0e-7},
      {"-1e-7 stays", 3, -1.0e-7, 0.0, 9.0, 0.0, 9.0, -1.0e-7},
      {"2e-7 becomes 1e-7", 3, 2.0e-7, 0.0, 9.0, 0.0, 9.0, 1.0e-7},
      {"-3e-7 becomes -1e-7", 3, -3.0e-7, 0.0, 9.0, 0.0, 9.0, -1.0e-7},
      {"0 stays 0", 3, 0.0, 0.0, 9.0, 0.0, 9.0, 0.0},
      {"large pick-up gradient is limited", 2, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0e-7},
      // dk = 0.2/ft against the capped concentration
      {"large deposition gradient is limited", 2, 0.0, 1.0e-2, 1.0e-2, 0.0, -100.0, -1.0e-7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double dt = 3600.0, A = 300.0;
    react_point(3, dt);
    State& s = st();
    const int I = c.I;
    s.ATS(I, LK, JT) = static_cast<float>(A);
    s.ERSRC(I, LK, KC, JT) = static_cast<float>(c.E);
    s.ERSRC(I + 1, LK, KC, JT) = static_cast<float>(c.Eup);
    s.DEPCF(I, LK, KC, JT) = static_cast<float>(c.Dp);
    s.DEPCF(I + 1, LK, KC, JT) = static_cast<float>(c.Dpup);
    s.CSUSO(I, LK, KC, JT) = 1.0e-4f;
    s.GSUSO(I, LK, KC, JT) = static_cast<float>(c.g0);
    REACT(I, LK, KC, JT);
    double want = c.want;
    if (std::isnan(want)) {
      const double E = s.ERSRC(I, LK, KC, JT), Dp = s.DEPCF(I, LK, KC, JT);
      const double C = implicit(A, E, Dp, double(s.CSUSO(I, LK, KC, JT)), dt);
      const bool end = I == s.II(LK);
      const double dS = end ? 0.0 : (E - double(s.ERSRC(I + 1, LK, KC, JT))) / 500.0;
      const double dk = end ? 0.0 : (Dp - double(s.DEPCF(I + 1, LK, KC, JT))) / 500.0;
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
// equilibrium above the cap is met at the cap.
TEST(React, ManySubStepsReachTheEquilibriumConcentration) {
  const struct {
    const char* name;
    double E, Dp, c0;
    int nf;
  } cases[] = {
      {"from clear water", 3.0e-4, 0.2, 0.0, 3},
      {"from a higher concentration", 1.0e-4, 0.05, 3.0e-3, 3},
      {"equilibrium above the cap", 5.0e-3, 0.2, 0.0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double dt = 3600.0, A = 800.0;
    react_point(c.nf, dt);
    State& s = st();
    const int I = 1;
    s.ATS(I, LK, JT) = static_cast<float>(A);
    s.ERSRC(I, LK, KC, JT) = static_cast<float>(c.E);
    s.DEPCF(I, LK, KC, JT) = static_cast<float>(c.Dp);
    s.CSUS(I, LK, KC, JT) = static_cast<float>(c.c0);
    const double E = s.ERSRC(I, LK, KC, JT), Dp = s.DEPCF(I, LK, KC, JT);
    const double eq = E / Dp, cap = 0.01 / c.nf;
    const double factor = 1.0 + dt * Dp / A;
    double prev = s.CSUS(I, LK, KC, JT);
    for (int n = 1; n <= 200; ++n) {
      s.CSUSO(I, LK, KC, JT) = s.CSUS(I, LK, KC, JT);
      REACT(I, LK, KC, JT);
      const double now = s.CSUS(I, LK, KC, JT);
      if (eq < cap && n <= 5) {
        EXPECT_NEAR(now - eq, (prev - eq) / factor, 1e-6 * std::fabs(prev - eq) + 1e-9) << "sub-step " << n;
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
void source_section(const std::vector<double>& limits_mm, const std::vector<double>& p, const Tube& t,
                    double visc = 0.0) {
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

// Van Rijn's reference concentration of a class (volumetric) at the
// reference level 3 d50, worked here in SI units from the tube (ft), the
// grain sizes d50, d90, dk (ft) and the viscosity (ft2/s); T is the
// transport stage.
struct VanRijn {
  double ca, T, ustar;
};
VanRijn van_rijn(double dep_ft, double vel_fts, double slo, double d50_ft, double d90_ft, double dk_ft,
                 double P, double visc_ft2) {
  const double g = 9.81;
  const double h = dep_ft * FT, u = std::fabs(vel_fts) * FT;
  const double ustar = std::sqrt(g * h * std::fabs(slo));
  const double d50 = d50_ft * FT, d90 = d90_ft * FT, dk = dk_ft * FT;
  const double nu = visc_ft2 * FT * FT;
  const double gp = 1.65 * g;
  const double dstar = d50 * std::cbrt(gp / (nu * nu));
  double theta;
  if (dstar <= 4) theta = 0.24 / dstar;
  else if (dstar <= 10) theta = 0.14 / std::pow(dstar, 0.64);
  else if (dstar <= 20) theta = 0.04 / std::pow(dstar, 0.1);
  else if (dstar <= 150) theta = 0.013 * std::pow(dstar, 0.29);
  else theta = 0.055;
  const double ucr2 = theta * gp * d50;
  const double hc = h > 0 ? h : 0.1;
  const double chezy = 18.0 * std::log10(4.0 * hc / (d90 > 0 ? d90 : 1.8 * d50));
  const double ug = u * std::sqrt(g) / chezy;
  const double T = (ug * ug - ucr2) / ucr2;
  const double ca = 0.015 * dk * std::pow(std::fabs(T), 1.5) / (3.0 * d50 * std::pow(dstar, 0.3)) * P;
  return {ca, T, ustar};
}

// Deposition factor of a class from the fall velocity (ft/s) and the shear
// velocity (m/s).
double deposition_factor(double wfall_fts, double ustar, double P) {
  return (3.25 + 0.55 * std::log(wfall_fts * FT / (0.4 * ustar))) * P;
}

TEST(Source, ReferenceConcentrationAndDepositionFactor) {
  const struct {
    const char* name;
    std::vector<double> limits;  // mm
    std::vector<double> p;
    Tube t;
    int T_sign;     // sign of the transport stage the case is built for
    double d50_mm;  // median size the composition gives, 0 when read from D50SEC
  } cases[] = {
      {"fine sand, lowest Shields range", {0.08, 0.125}, {1.0}, {6.0, 3.0, 0.0004}, 1, std::sqrt(0.08 * 0.125)},
      {"medium sand", {0.35, 0.7}, {1.0}, {10.0, 4.0, 0.0005}, 1, std::sqrt(0.35 * 0.7)},
      {"coarse sand, two classes", {0.5, 1.0, 2.0}, {0.3, 0.7}, {8.0, 5.0, 0.001}, 1, 0.0},
      {"gravel, upper ranges", {4.0, 11.0}, {1.0}, {12.0, 9.0, 0.002}, 1, std::sqrt(4.0 * 11.0)},
      {"below the critical stage", {0.35, 0.7}, {1.0}, {10.0, 0.4, 0.0005}, -1, std::sqrt(0.35 * 0.7)},
      {"reversed flow", {0.35, 0.7}, {1.0}, {10.0, -4.0, -0.0005}, 1, std::sqrt(0.35 * 0.7)},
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
    const double d50 = s.D50SEC(1);
    if (c.d50_mm > 0) {
      EXPECT_NEAR(d50, c.d50_mm / 304.8, 1e-6 * d50);
      EXPECT_EQ(s.D90, s.D50SEC(1));  // one class: every percentile is its size
    }
    EXPECT_NEAR(s.VISC, 1.41e-5 * std::exp(0.02666 * (10.0 - 20.0)), 1e-10);  // 68 degF
    for (int k = 1; k <= s.Nf; ++k) {
      SCOPED_TRACE("class " + std::to_string(k));
      const VanRijn v = van_rijn(c.t.dep, c.t.vel, c.t.slo, d50, s.D90, s.dD(k), c.p[k - 1], s.VISC);
      EXPECT_EQ(v.T > 0 ? 1 : -1, c.T_sign);
      EXPECT_GT(s.CA(k), 0.0f);
      EXPECT_NEAR(s.CA(k), v.ca, 1e-5 * v.ca);
      EXPECT_NEAR(s.ALF(k), deposition_factor(s.WFALL(k), v.ustar, c.p[k - 1]), 1e-5);
    }
  }
}

// A tube without depth: h = 0.1 m in the Chezy coefficient and no shear
// velocity. The deposition factor is the largest finite one, the line
// "SHEAR VEL U0<0 !" is written once per class. A zero slope gives the same
// factor and lines with the tube's own depth.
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
    const double hc = c.t.dep > 0 ? c.t.dep : 0.1 / FT;
    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE("class " + std::to_string(k));
      const double P = s.PFRAC(1, k);
      const VanRijn v = van_rijn(hc, c.t.vel, c.t.slo, s.D50SEC(1), s.D90, s.dD(k), P, s.VISC);
      EXPECT_NEAR(s.CA(k), v.ca, 1e-5 * v.ca);
      EXPECT_TRUE(std::isfinite(s.ALF(k)));
      EXPECT_NEAR(s.ALF(k), (3.25 + 0.55 * std::log(DBL_MAX)) * P, 1e-4 * P);
      // ... which is above the factor of any shear velocity the formula
      // takes (down to 1e-300 m/s).
      EXPECT_GT(s.ALF(k), deposition_factor(s.WFALL(k), 1e-300, P) - 1e-6);
    }
  }
}

// A composition that reaches no 90th percentile below a top class limit of
// 0 mm (fractions adding up to 0.8): D90 = 0, replaced by 1.8 d50 in the
// Chezy coefficient. (The second class keeps a size of its own.)
TEST(Source, MissingD90IsTakenAsOnePointEightD50) {
  source_section({0.25, 0.5, 0.0}, {0.6, 0.2}, {6.0, 3.0, 0.0005});
  State& s = st();
  s.dD(2) = static_cast<float>(std::sqrt(0.5) / 304.8);
  SOURCE(1);
  ASSERT_EQ(s.D90, 0.0f);
  const double d50 = s.D50SEC(1);
  EXPECT_NEAR(d50, (0.25 + 0.25 * 0.5 / 0.6) / 304.8, 1e-6 * d50);
  for (int k = 1; k <= 2; ++k) {
    const VanRijn v = van_rijn(6.0, 3.0, 0.0005, d50, 1.8 * d50, s.dD(k), s.PFRAC(1, k), s.VISC);
    EXPECT_NEAR(s.CA(k), v.ca, 1e-5 * v.ca) << "class " << k;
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
    const VanRijn v = van_rijn(6.0, 3.0, 0.0005, s.D50SEC(1), s.D90, s.dD(1), 1.0, visc);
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
// it they keep their values. ISEDB = 0 then limits pick-up to three times
// the old concentration and deposition to 3, in either case.
TEST(Somain, PickUpAndDepositionRatesAndTheirLimits) {
  const float E0 = 0.5f, D0 = 7.0f;  // values of an earlier call
  const float c0[2] = {0.0f, 1.0e-3f};  // old concentration of tubes 1 and 2 (both classes)
  for (int isusp2 : {4, 7, 9, 10, 12, 13, 14, 15, 1, 2, 3, 5, 6, 8, 11}) {
    for (int isedb : {1, 0}) {
      SCOPED_TRACE("ISUSP2 " + std::to_string(isusp2) + " ISEDB " + std::to_string(isedb));
      const bool selected = isusp2 == 4 || isusp2 == 7 || isusp2 == 9 || isusp2 == 10 || isusp2 >= 12;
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
          s.CSUSO(IP, LS, k, J) = c0[J - 1];
        }
      SOMAIN(IS, LS);
      for (int J = 1; J <= 2; ++J)
        for (int k = 1; k <= 2; ++k) {
          SCOPED_TRACE("tube " + std::to_string(J) + " class " + std::to_string(k));
          double er = selected ? r[J].er[k] : E0, dp = selected ? r[J].dp[k] : D0;
          if (isedb == 0) {
            er = std::min(er, 3.0 * c0[J - 1]);
            dp = std::min(dp, 3.0);
          }
          EXPECT_NEAR(s.ERSRC(IP, LS, k, J), er, 1e-5 * er);
          EXPECT_NEAR(s.DEPCF(IP, LS, k, J), dp, 1e-5 * dp);
          EXPECT_EQ(s.ERSRC(IP + 1, LS, k, J), 0.0f);  // other points untouched
          EXPECT_EQ(s.ERSRC(IP - 1, LS, k, J), 0.0f);
        }
      if (selected) {
        // The cases reach the limits they test: the wide tube deposits at a
        // rate above 3, the narrow one below; clear water gets no pick-up.
        EXPECT_GT(r[1].dp[1], 3.0);
        EXPECT_LT(r[2].dp[2], 3.0);
        EXPECT_GT(r[1].er[1], 0.0);
        EXPECT_LT(r[2].er[1], 3.0 * c0[1]);
      }
    }
  }
}

// A tube of no depth neither picks up nor deposits, and a tube without
// slope deposits at a finite rate: nothing unbounded reaches the rates.
// SOURCE still runs for both and reports the missing shear once per class.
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
        const double w = 300.0 / 6.0;
        EXPECT_NEAR(s.DEPCF(IP, LS, k, 1), w * s.WFALL(k) * (3.25 + 0.55 * std::log(DBL_MAX)) * s.PFRAC(IS, k),
                    1e-4 * s.DEPCF(IP, LS, k, 1));
        EXPECT_GT(s.ERSRC(IP, LS, k, 1), 0.0f);
        EXPECT_TRUE(std::isfinite(s.ERSRC(IP, LS, k, 1)));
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
