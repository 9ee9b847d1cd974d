#include "sediment/transport_bed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/layout.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"

// The expected loads below are worked from the formulas in plain double
// arithmetic, independently of the routines; the routines store 4-byte
// values along the way, hence the relative tolerance of 1e-5.

namespace kav {
namespace {

constexpr double C_FT = 0.0032808396;  // ft per mm
constexpr double REL = 1e-5;

struct Classes {
  std::vector<float> lo, hi;  // class limits (mm)
};
const Classes SAND{{0.125f, 0.25f, 0.5f, 1.0f}, {0.25f, 0.5f, 1.0f, 2.0f}};
const Classes SAND_GRAVEL{{0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f},
                          {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f}};

// Size classes as the sediment input leaves them.
void set_classes(const Classes& c) {
  State& s = st();
  s.Nf = static_cast<int>(c.lo.size());
  for (int k = 1; k <= s.Nf; ++k) {
    s.DRL(k) = c.lo[k - 1];
    s.DRU(k) = c.hi[k - 1];
    s.DMM(k) = static_cast<float>(std::sqrt(static_cast<double>(c.lo[k - 1]) * c.hi[k - 1]));
    s.dD(k) = static_cast<float>(s.DMM(k) * C_FT);
    s.DB(k) = c.lo[k - 1];
  }
  s.DB(s.Nf + 1) = c.hi.back();
}

struct Tube {
  float dep, vel, wid, slo, q;  // ft, ft/s, ft, -, cfs
};
const Tube SAND_TUBE{5.0f, 3.0f, 50.0f, 0.0004f, 750.0f};
const Tube GRAVEL_TUBE{5.0f, 3.0f, 50.0f, 0.004f, 750.0f};

void set_tube(const Tube& t, int I) {
  State& s = st();
  s.DEP = t.dep;
  s.VTUBE = t.vel;
  s.WID = t.wid;
  s.SLO = t.slo;
  s.ARE = t.dep * t.wid;
  s.QTUBE(I) = t.q;
}

void expect_loads(const std::vector<double>& want, double rel = REL) {
  State& s = st();
  double sum = 0.0;
  for (int k = 1; k <= s.Nf; ++k) {
    const double w = want[k - 1];
    if (w == 0.0)
      EXPECT_EQ(s.QSK(k), 0.0f) << "class " << k;
    else
      EXPECT_NEAR(s.QSK(k), w, rel * std::fabs(w)) << "class " << k;
    EXPECT_GE(s.QSK(k), 0.0f) << "class " << k;
    sum += s.QSK(k);
  }
  EXPECT_NEAR(s.QSTOT, sum, 1e-6 * sum + 1e-30);
}

int positives(const std::vector<double>& v) {
  return static_cast<int>(std::count_if(v.begin(), v.end(), [](double x) { return x > 0.0; }));
}

// The console lines of a class absent from the bed, as the layout writes them.
std::string console_text(const char* layout) { return format(Layout(layout), {}) + "\n"; }

class TransportBedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    units::reset();
  }
};

// ---------------------------------------------------------------- van Rijn

struct VrIn {
  double dep, vel, are, wid, slo;  // ft units, as handed to the routine
  double d16, d50, d84, d90;       // mm, from the bed composition
  double visc;                     // ft2/s
  double sgrav;
  std::vector<double> p;
  int ised;
};
struct VrOut {
  std::vector<double> q;  // tonnes per day per class
  double C, uc2, h;       // Chezy coefficient, critical u*^2, depth (m)
  double zp;              // suspension number Z'
  double T0, T;           // bedform and transport stages
  double F, Fraw;         // suspension factor, and as the profile formula gives it
  bool suspends;          // the shear velocity passes the onset of suspension
  double bed, susp;       // bed and suspended load over the tube, tonnes per day
  double susp_any;        // the suspended load whether or not the grains suspend
};

// van Rijn (1984a, b, c), in SI units, with the departures this program
// declares: the bed-load law of stages below 3 serves every stage, the
// bedform stage takes the total shear velocity sqrt(g h S), and the Chezy
// coefficient of the grain shear velocity takes the total roughness,
// bedforms included.
//   Particle parameter D* = d50 ((s-1) g / nu^2)^(1/3); critical Shields
//   parameter by the ranges of D* (1984a); u_cr^2 = th_cr (s-1) g d50.
//   Bedforms (1984c), for 0 < T0 < 25 only (none below the critical shear,
//   washed out above 25): height 0.11 h (d50/h)^0.3 (1 - e^(-T0/2)) (25 - T0),
//   steepness 0.015 (d50/h)^0.3 (1 - e^(-T0/2)) (25 - T0); roughness
//   ks = 3 D90 + 1.1 height (1 - e^(-25 steepness)); C = 18 log10(12 R/ks).
//   Transport stage T = (u'^2 - u_cr^2) / u_cr^2 with u' = sqrt(g) V / C; no
//   transport at T <= 0. Bed load (1984a) 0.053 sqrt((s-1) g) d50^1.5
//   T^2.1 / D*^0.3 m2/s.
//   Suspended load (1984b): reference level a = max(height/2, 0.01 h),
//   concentration ca = 0.015 d50 T^1.5 / (a D*^0.3); gradation
//   sigma = 0.5 (D84/d50 + d50/D16), suspended size
//   ds = d50 (1 + 0.011 (sigma - 1)(T - 25)) and its fall velocity (Stokes
//   below 0.1 mm, Zanke to 1 mm, 1.1 sqrt((s-1) g ds) above); suspension
//   only where u* exceeds 4 ws / D* (D* <= 10) or 0.4 ws (D* > 10);
//   beta = 1 + 2 (ws/u*)^2 (1 below ws/u* = 0.1, 3 from 1), phi = 2.5
//   (ws/u*)^0.8 (ca/0.65)^0.4, Z' = ws / (beta 0.4 u*) + phi,
//   F = ((a/h)^Z' - (a/h)^1.2) / ((1 - a/h)^Z' (1.2 - Z')), load F V h ca.
//   F at most its value for a profile without settling, Z' = 0:
//   (1 - (a/h)^1.2) / 1.2 (the concentration nowhere exceeds ca).
VrOut vanrijn_expected(const VrIn& in) {
  const double g = 9.81;
  double h = in.dep * 0.3048;
  const double V = std::fabs(in.vel) * 0.3048, A = in.are * 0.092903, W = in.wid * 0.3048;
  const double us = h > 0 ? std::sqrt(g * h * std::fabs(in.slo)) : 0.0;
  const double Dg = (in.sgrav - 1.0) * g;
  const double m = C_FT * 0.3048;  // m per mm through feet
  const double d16 = in.d16 * m, d50 = in.d50 * m, d84 = in.d84 * m, d90 = in.d90 * m;
  const double nu = in.visc * 0.092903;
  const double Ds = d50 * std::cbrt(Dg / (nu * nu));
  double thc;
  if (Ds <= 4)
    thc = 0.24 / Ds;
  else if (Ds <= 10)
    thc = 0.14 * std::pow(Ds, -0.64);
  else if (Ds <= 20)
    thc = 0.04 * std::pow(Ds, -0.1);
  else if (Ds <= 150)
    thc = 0.013 * std::pow(Ds, 0.29);
  else
    thc = 0.055;
  const double uc2 = thc * Dg * d50;
  if (h <= 0) h = 0.1;
  VrOut out{};
  out.uc2 = uc2;
  out.h = h;
  out.T0 = (us * us - uc2) / uc2;
  const double f = out.T0 > 0 && out.T0 < 25 ? (1 - std::exp(-0.5 * out.T0)) * (25 - out.T0) : 0.0;
  const double Dh = 0.11 * h * std::pow(d50 / h, 0.3) * f;
  const double St = 0.015 * std::pow(d50 / h, 0.3) * f;
  const double ks = 3 * d90 + 1.1 * Dh * (1 - std::exp(-25 * St));
  // The log law holds for a roughness below the depth: where the grains are
  // as tall as the flow is deep, the program takes a roughness of the depth.
  out.C = 18 * std::log10(12 * (A / W) / std::min(ks, A / W));
  const double up = std::sqrt(g) * V / out.C;
  out.T = (up * up - uc2) / uc2;
  const double T = out.T;
  double qb = 0.0, qs = 0.0;
  if (T > 0) {
    qb = 0.053 * std::sqrt(Dg) * std::pow(d50, 1.5) * std::pow(T, 2.1) / std::pow(Ds, 0.3);
    if (in.ised == 5 && us > 0) {  // no suspension without shear velocity
      const double a = std::max(Dh / 2, 0.01 * h);
      const double ca = 0.015 * d50 * std::pow(T, 1.5) / (a * std::pow(Ds, 0.3));
      const double sg = 0.5 * (d84 / d50 + d50 / d16);
      const double ds = d50 * (1 + 0.011 * (sg - 1) * (T - 25));
      double ws;
      if (ds < 1e-4)
        ws = Dg * ds * ds / (18 * nu);
      else if (ds < 1e-3)
        ws = 10 * nu / ds * (std::sqrt(1 + 0.01 * Dg * ds * ds * ds / (nu * nu)) - 1);
      else
        ws = 1.1 * std::sqrt(Dg * ds);
      out.suspends = us > (Ds <= 10 ? 4 / Ds : 0.4) * ws;
      const double r = ws / us;
      const double beta = r <= 0.1 ? 1 : (r < 1 ? 1 + 2 * r * r : 3);
      const double phi = 2.5 * std::pow(r, 0.8) * std::pow(ca / 0.65, 0.4);
      const double Z = ws / (beta * 0.4 * us) + phi;
      const double ah = a / h;
      out.Fraw = (std::pow(ah, Z) - std::pow(ah, 1.2)) / (std::pow(1 - ah, Z) * (1.2 - Z));
      out.F = std::min(out.Fraw, (1 - std::pow(ah, 1.2)) / 1.2);
      out.zp = Z;
      qs = out.F * V * h * ca;
      out.susp_any = qs * W * in.sgrav * 86400;
      if (!out.suspends) qs = 0.0;
    }
  }
  for (double p : in.p) {
    const double bed = std::max(0.0, qb * p * W * in.sgrav * 86400);
    out.q.push_back(std::max(0.0, bed + qs * p * W * in.sgrav * 86400));
    out.bed += bed;
    out.susp += qs * p * W * in.sgrav * 86400;
  }
  return out;
}

// Viscosity of FALLVEL at 68 degF (20 degC).
const double VISC68 = 1.41e-5 * std::exp(0.02666 * (10.0 - 20.0));

struct VrCase {
  const char* name;
  std::vector<float> p;       // PFRAC(I, 1..4) of the sand classes
  double d16, d50, d84, d90;  // mm, worked by hand from the composition
  Tube tube;
  int ised;
};
// Graded: S = 0.25, 0.5, 0.75, 1 at the class limits 0.25, 0.5, 1, 2 mm:
// D16 = 0.125 + 0.125 x 0.16/0.25, D50 = 0.5, D84 = 1 + 0.09/0.25,
// D90 = 1 + 0.15/0.25. Uniform: all in class 2, every size = its diameter
// sqrt(0.25 x 0.5), so D84/d50 = D16/d50 = 1 and ds = d50.
const std::vector<VrCase> VR_CASES = {
    {"graded, bed and suspended load",
     {0.25f, 0.25f, 0.25f, 0.25f},
     0.205,
     0.5,
     1.36,
     1.6,
     SAND_TUBE,
     5},
    {"graded, bed load only", {0.25f, 0.25f, 0.25f, 0.25f}, 0.205, 0.5, 1.36, 1.6, SAND_TUBE, 6},
    {"uniform bed, bed and suspended",
     {0.0f, 1.0f, 0.0f, 0.0f},
     std::sqrt(0.125),
     std::sqrt(0.125),
     std::sqrt(0.125),
     std::sqrt(0.125),
     SAND_TUBE,
     5},
    // D* near 36 and a settling diameter above 1 mm.
    {"coarse uniform bed",
     {0.0f, 0.0f, 0.0f, 1.0f},
     std::sqrt(2.0),
     std::sqrt(2.0),
     std::sqrt(2.0),
     std::sqrt(2.0),
     SAND_TUBE,
     5},
    // Total shear velocity below the critical one (the grain shear velocity
    // above it): no bedforms, roughness 3 D90.
    {"gentle slope, no bedforms",
     {0.25f, 0.25f, 0.25f, 0.25f},
     0.205,
     0.5,
     1.36,
     1.6,
     {5.0f, 3.0f, 50.0f, 1e-5f, 750.0f},
     6},
    // Bedform stage T0 above 25: dunes washed out, reference level 0.01 h.
    {"steep shallow tube",
     {0.1f, 0.4f, 0.4f, 0.1f},
     0.25 + 0.25 * 0.06 / 0.4,
     0.5,
     0.5 + 0.5 * 0.34 / 0.4,
     0.5 + 0.5 * 0.4 / 0.4,
     {1.5f, 2.0f, 20.0f, 0.003f, 60.0f},
     5},
};

VrIn vr_input(const VrCase& c) {
  VrIn in{c.tube.dep, c.tube.vel, static_cast<double>(c.tube.dep) * c.tube.wid,
          c.tube.wid, c.tube.slo, c.d16,
          c.d50,      c.d84,      c.d90,
          VISC68,     2.65,       {},
          c.ised};
  for (float p : c.p) in.p.push_back(p);
  return in;
}

void setup_vanrijn(const VrCase& c, int I, const Classes& cls = SAND) {
  State& s = st();
  set_classes(cls);
  for (int k = 1; k <= s.Nf; ++k) s.PFRAC(I, k) = c.p[k - 1];
  set_tube(c.tube, I);
  s.TEMP = 68.0f;
  s.SGRAV = 2.65f;
  s.ised = c.ised;
  s.NXS = 8;
  s.LCUR = 2;
  s.II(2) = 8;
}

TEST_F(TransportBedTest, VanRijnClassLoads) {
  for (const auto& c : VR_CASES) {
    SCOPED_TRACE(c.name);
    reset_state();
    setup_vanrijn(c, 4);
    VANRIJN(4);
    const VrOut want = vanrijn_expected(vr_input(c));
    EXPECT_GT(want.T, 0.0);
    if (std::string(c.name) == "gentle slope, no bedforms") {
      EXPECT_LT(want.T0, 0.0);
    }
    expect_loads(want.q);
    if (c.ised == 5) {
      // The suspended part is there: more than the bed load alone.
      VrIn bed = vr_input(c);
      bed.ised = 6;
      const VrOut b = vanrijn_expected(bed);
      double all = 0.0, bedonly = 0.0;
      for (int k = 0; k < 4; ++k) all += want.q[k], bedonly += b.q[k];
      EXPECT_GT(all, 1.01 * bedonly);
    }
  }
}

// The tube values come back in feet, the grain sizes of DIST refreshed (in
// feet), the viscosity and fall velocities of FALLVEL in place.
TEST_F(TransportBedTest, VanRijnLeavesFeetAndRefreshedGrainValues) {
  State& s = st();
  setup_vanrijn(VR_CASES[0], 4);
  s.VISC = 2.0e-5f;  // a stale viscosity: FALLVEL replaces it
  s.D50SEC(4) = 0.5f;
  VANRIJN(4);
  EXPECT_NEAR(s.DEP, 5.0f, 1e-6);
  EXPECT_NEAR(s.VTUBE, 3.0f, 1e-6);
  EXPECT_NEAR(s.WID, 50.0f, 1e-5);
  EXPECT_NEAR(s.ARE, 250.0f, 1e-4);
  EXPECT_NEAR(s.D50SEC(4), 0.5 * C_FT, 1e-6 * 0.5 * C_FT);
  EXPECT_NEAR(s.D16, 0.205 * C_FT, 1e-6 * 0.205 * C_FT);
  EXPECT_NEAR(s.D84, 1.36 * C_FT, 1e-6 * 1.36 * C_FT);
  EXPECT_NEAR(s.DKS(8 + 1 - 4, 2), 1.36 * C_FT, 1e-6 * 1.36 * C_FT);  // never in metres
  EXPECT_NEAR(s.VISC, VISC68, 1e-6 * VISC68);
  const double d = s.dD(1), v = VISC68;
  EXPECT_NEAR(s.WFALL(1), (std::sqrt(36 * v * v + 35.387 * d * d * d) - 6 * v) / d, 1e-5);
}

// A depth of zero comes back as 0.1 m in feet; the load is that of a 0.1 m
// tube without shear velocity: bed load only, even under formula 5.
TEST_F(TransportBedTest, VanRijnZeroDepthTakesTenCentimetres) {
  for (int ised : {5, 6}) {
    SCOPED_TRACE(ised);
    reset_state();
    VrCase c = VR_CASES[0];
    c.tube.dep = 0.0f;
    c.ised = ised;
    setup_vanrijn(c, 4);
    st().ARE = 100.0f;
    VANRIJN(4);
    EXPECT_NEAR(st().DEP, 0.1 / 0.3048, 1e-6);
    VrIn in = vr_input(c);
    in.are = 100.0;
    in.ised = 6;
    expect_loads(vanrijn_expected(in).q);
  }
}

// Below the critical shear nothing moves: a grain shear velocity just below
// the critical one carries nothing, one just above it a small load. The
// Chezy coefficient does not depend on the velocity, so the critical
// velocity is sqrt(u_c^2) C / sqrt(g). A still tube carries nothing (5 ft
// deep, 0.5 mm: it carried 7.8 tonnes a day over 100 ft as a stage of 1),
// nor does slack water over gravel (0.5 ft deep, 0.2 ft/s, slope 1e-5,
// 8 mm: it carried 4.3e8 tonnes a day).
TEST_F(TransportBedTest, VanRijnNoLoadBelowTheCriticalShear) {
  VrCase c = VR_CASES[1];
  const VrOut ref = vanrijn_expected(vr_input(c));
  const double vcrit = std::sqrt(ref.uc2) * ref.C / std::sqrt(9.81) / 0.3048;  // ft/s
  for (double f : {0.999, 1.001}) {
    SCOPED_TRACE(f);
    reset_state();
    c.tube.vel = static_cast<float>(vcrit * f);
    setup_vanrijn(c, 4);
    VANRIJN(4);
    const VrOut want = vanrijn_expected(vr_input(c));
    for (int k = 1; k <= 4; ++k) {
      if (f < 1.0) {
        EXPECT_EQ(st().QSK(k), 0.0f);
      } else {
        EXPECT_GT(st().QSK(k), 0.0f);
        EXPECT_LT(st().QSK(k), 1e-6 * ref.q[k - 1]);
        EXPECT_NEAR(st().QSK(k), want.q[k - 1], 1e-2 * want.q[k - 1]);
      }
    }
  }
  const struct {
    const char* name;
    std::vector<float> p;
    double dmm;
    Tube tube;
  } still[] = {
      {"still tube over sand",
       {0.0f, 0.0f, 1.0f, 0.0f},
       std::sqrt(0.5),
       {5.0f, 0.0f, 100.0f, 1e-4f, 0.0f}},
      {"slack water over gravel",
       {0.0f, 0.0f, 0.0f, 1.0f},
       std::sqrt(2.0),
       {0.5f, 0.2f, 100.0f, 1e-5f, 10.0f}},
  };
  for (const auto& t : still) {
    for (int ised : {5, 6}) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(ised));
      reset_state();
      const VrCase v{t.name, t.p, t.dmm, t.dmm, t.dmm, t.dmm, t.tube, ised};
      setup_vanrijn(v, 4);
      VANRIJN(4);
      const VrOut want = vanrijn_expected(vr_input(v));
      EXPECT_LE(want.T, 0.0);
      for (int k = 1; k <= 4; ++k) EXPECT_EQ(st().QSK(k), 0.0f) << "class " << k;
      EXPECT_EQ(st().QSTOT, 0.0f);
    }
  }
}

// Above a bedform stage of 25 the dunes are washed out: a flat bed of
// roughness 3 D90. 2 m of water (6.56 ft) at 5 ft/s on a slope of 1e-3 over
// 0.3 mm sand has a bedform stage of about 100; with dunes of negative
// height the roughness grew as e^(T0) and the load reached 6.5e7 tonnes a
// day over 100 ft, eight times the water. Over the flat bed the transport
// stage is about 18: some 1,900 tonnes a day of bed load, 11,600 with the
// suspended load, under 1 % of the water.
TEST_F(TransportBedTest, VanRijnDunesWashOutAboveStage25) {
  const Classes fine{{0.2121f}, {0.4243f}};
  const double dmm = std::sqrt(0.2121 * 0.4243);
  const Tube t{6.56f, 5.0f, 100.0f, 1e-3f, 3280.0f};
  for (int ised : {5, 6}) {
    SCOPED_TRACE(ised);
    reset_state();
    setup_vanrijn({"flat bed", {1.0f}, dmm, dmm, dmm, dmm, t, ised}, 4, fine);
    const State& s = st();
    VANRIJN(4);
    const VrIn in{t.dep,  t.vel, static_cast<double>(t.dep) * t.wid,
                  t.wid,  t.slo, dmm,
                  dmm,    dmm,   dmm,
                  VISC68, 2.65,  {1.0},
                  ised};
    const VrOut want = vanrijn_expected(in);
    EXPECT_GT(want.T0, 25.0);
    EXPECT_NEAR(want.T, 18.3, 0.1);
    EXPECT_NEAR(s.QSK(1), want.q[0], REL * want.q[0]);
    EXPECT_NEAR(s.QSK(1), ised == 5 ? 11626.0 : 1885.0, 1.0);
    EXPECT_LT(s.QSK(1),
              0.01 * 3280.0 * 0.3048 * 0.3048 * 0.3048 * 86400.0);  // under 1 % of the water
  }
}

// Gravel as coarse as the flow is deep: 32 mm grains (D90 about 50 mm) under
// 0.02 to 0.5 ft of water at 2 ft/s on a slope of 0.01. With the grains' own
// roughness the Chezy coefficient 18 log10(12 R / ks) fell to 0 at
// ks = 12 R (an infinite grain shear velocity) and turned negative below;
// with a roughness of at most the depth the load is finite, below the mass
// of the water, and changes smoothly with the depth.
TEST_F(TransportBedTest, VanRijnGrainsAsTallAsTheFlowIsDeep) {
  double prev = -1.0;
  for (double dep = 0.02; dep <= 0.5; dep *= 1.02) {
    SCOPED_TRACE(dep);
    reset_state();
    const VrCase c{"shallow gravel",
                   {0.25f, 0.25f, 0.25f, 0.25f},
                   0,
                   0,
                   0,
                   0,
                   {static_cast<float>(dep), 2.0f, 100.0f, 0.01f, static_cast<float>(200.0 * dep)},
                   6};
    const Classes gravel{{11.3f, 22.6f, 45.3f, 90.5f}, {22.6f, 45.3f, 90.5f, 181.0f}};
    setup_vanrijn(c, 4, gravel);
    VANRIJN(4);
    // D16, D50, D84, D90 of four equal classes with doubling limits.
    const VrIn in{c.tube.dep,
                  c.tube.vel,
                  static_cast<double>(c.tube.dep) * c.tube.wid,
                  c.tube.wid,
                  c.tube.slo,
                  11.3 + 11.3 * 0.16 / 0.25,
                  45.3,
                  90.5 + 90.5 * 0.09 / 0.25,
                  90.5 + 90.5 * 0.15 / 0.25,
                  VISC68,
                  2.65,
                  {0.25, 0.25, 0.25, 0.25},
                  6};
    const VrOut want = vanrijn_expected(in);
    expect_loads(want.q);
    const double q = st().QSTOT;
    EXPECT_TRUE(std::isfinite(q));
    EXPECT_LT(q, c.tube.q * 0.3048 * 0.3048 * 0.3048 * 86400.0);
    if (prev > 0.0) {
      EXPECT_NEAR(q, prev, 0.15 * prev);
    }
    prev = q;
  }
}

// Gravel that rolls but is not lifted: the shear velocity stays below van
// Rijn's onset of suspension (0.4 ws for D* above 10). The tube carries its
// bed load and no suspended load.
TEST_F(TransportBedTest, VanRijnNoSuspensionBelowItsOnset) {
  const VrCase c{"gravel bed load",
                 {0.0f, 0.0f, 0.0f, 1.0f},
                 std::sqrt(2.0),
                 std::sqrt(2.0),
                 std::sqrt(2.0),
                 std::sqrt(2.0),
                 {3.0f, 6.0f, 100.0f, 2e-5f, 1800.0f},
                 5};
  setup_vanrijn(c, 4);
  VANRIJN(4);
  const VrOut want = vanrijn_expected(vr_input(c));
  ASSERT_GT(want.T, 0.0);
  ASSERT_FALSE(want.suspends);
  ASSERT_GT(want.bed, 0.0);
  ASSERT_GT(want.susp_any, 0.01 * want.bed);  // the profile alone would suspend some
  expect_loads(want.q);
  EXPECT_NEAR(st().QSTOT, want.bed, REL * want.bed);
}

// Each range of D* keeps its law up to and including its upper bound.
TEST_F(TransportBedTest, VanRijnCriticalShieldsRanges) {
  struct {
    double dstar, want;
  } cases[] = {
      {4.0, 0.24 / 4.0},
      {std::nextafter(4.0, 5.0), 0.14 * std::pow(4.0, -0.64)},
      {10.0, 0.14 * std::pow(10.0, -0.64)},
      {std::nextafter(10.0, 11.0), 0.04 * std::pow(10.0, -0.1)},
      {20.0, 0.04 * std::pow(20.0, -0.1)},
      {std::nextafter(20.0, 21.0), 0.013 * std::pow(20.0, 0.29)},
      {150.0, 0.013 * std::pow(150.0, 0.29)},
      {std::nextafter(150.0, 151.0), 0.055},
      {2.0, 0.12},
      {500.0, 0.055},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(vanrijn::critical_shields(c.dstar), c.want, 1e-12) << "D* " << c.dstar;
}

// F at Z' = 1.2 exactly takes the limit of its neighbours; a reference level
// at or above the surface gives 0. F never exceeds its value for a profile
// without settling (Z' = 0, the concentration ca over the whole depth):
// the published approximation passes that limit for a high reference level
// and large Z', and grows without bound (to infinity in doubles) as Z'
// grows.
TEST_F(TransportBedTest, VanRijnSuspensionFactorAtItsSingularPoints) {
  const double ah = 0.02;
  auto F = [](double x, double z) {
    return (std::pow(x, z) - std::pow(x, 1.2)) / (std::pow(1 - x, z) * (1.2 - z));
  };
  const double at = vanrijn::suspension_factor(ah, 1.2);
  EXPECT_TRUE(std::isfinite(at));
  EXPECT_NEAR(at, F(ah, 1.2 - 1e-6), 1e-5 * at);
  EXPECT_NEAR(at, F(ah, 1.2 + 1e-6), 1e-5 * at);
  EXPECT_NEAR(vanrijn::suspension_factor(ah, 0.7), F(ah, 0.7), 1e-12);
  EXPECT_EQ(vanrijn::suspension_factor(1.0, 0.7), 0.0);
  EXPECT_EQ(vanrijn::suspension_factor(1.5, 0.7), 0.0);
  EXPECT_EQ(vanrijn::suspension_factor(1.5, 3.0), 0.0);

  const struct {
    double ah, zp;
  } cases[] = {{0.02, 0.0},   {0.02, 3.0}, {0.3, 2.0}, {0.3, 10.0},
               {0.3, 2500.0}, {0.6, 40.0}, {0.01, 1e5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ah) + " " + std::to_string(c.zp));
    const double uniform = (1 - std::pow(c.ah, 1.2)) / 1.2;
    EXPECT_NEAR(F(c.ah, 0.0), uniform, 1e-12);
    const double published = F(c.ah, c.zp);
    const double want = std::isfinite(published) && published < uniform ? published : uniform;
    const double got = vanrijn::suspension_factor(c.ah, c.zp);
    EXPECT_NEAR(got, want, 1e-12 * want);
    EXPECT_LE(got, uniform);
  }
  EXPECT_GT(F(0.3, 10.0), (1 - std::pow(0.3, 1.2)) / 1.2);  // the cases pass the limit
  EXPECT_TRUE(std::isinf(F(0.3, 2500.0)));
}

// ------------------------------------------------------------ Schoklitsch

// Schoklitsch (1934) as published in metric units: the bed load
// g = 7000 S^(3/2) (q - qc) / sqrt(d) kg/s per metre of width, over the
// critical unit discharge qc = 1.944e-5 d / S^(4/3) m2/s, d in mm. The
// routines work in feet and pounds; the published constants carry three to
// four digits (and the program takes 0.454 kg for a pound), so the loads are
// compared to 2e-3, on classes well away from their critical discharge.
double schoklitsch_kg_s_m(double q_cfs_ft, double S, double d_ft) {
  const double q = q_cfs_ft * 0.3048 * 0.3048;  // m2/s
  const double dmm = d_ft * 304.8;
  const double qc = 1.944e-5 * dmm / std::pow(S, 4.0 / 3.0);
  return std::max(0.0, 7000.0 * std::pow(S, 1.5) * (q - qc) / std::sqrt(dmm));
}
double schoklitsch_qc_cfs_ft(double S, double d_ft) {
  return 1.944e-5 * d_ft * 304.8 / std::pow(S, 4.0 / 3.0) / (0.3048 * 0.3048);
}
constexpr double SCH_REL = 2e-3;

struct SchCase {
  const char* name;
  Tube tube;
  int loaded;  // classes with a load (the others below their critical value)
};

// Metric tonnes per day over the tube width.
std::vector<double> schokli_expected(const Tube& t, const std::vector<double>& p) {
  State& s = st();
  std::vector<double> q;
  const double unit = std::fabs(static_cast<double>(t.q)) / t.wid;
  for (int k = 1; k <= s.Nf; ++k) {
    const double d = std::sqrt(static_cast<double>(s.DRL(k)) * s.DRU(k)) * C_FT;
    const double qc = schoklitsch_qc_cfs_ft(t.slo, d);
    EXPECT_TRUE(unit < 0.8 * qc || unit > 1.25 * qc) << "class " << k << " too near its threshold";
    q.push_back(schoklitsch_kg_s_m(unit, t.slo, d) * p[k - 1] * t.wid * 0.3048 * 86.4);
  }
  return q;
}

const std::vector<double> P7 = {0.05, 0.15, 0.2, 0.2, 0.2, 0.1, 0.1};

TEST_F(TransportBedTest, SchoklitschCriticalDischargePerClass) {
  const SchCase cases[] = {
      {"sand-bed tube", SAND_TUBE, 4},
      {"gravel-bed tube", GRAVEL_TUBE, 7},
      {"reverse flow: the magnitude of the discharge", {5, -3, 50, 0.004f, -750}, 7},
      {"narrow steep tube", {2, 4, 10, 0.01f, 80}, 7},
      {"gentle gravel tube: coarse classes at rest", {2, 2, 50, 0.001f, 200}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    set_classes(SAND_GRAVEL);
    for (int k = 1; k <= 7; ++k) st().PFRAC(2, k) = static_cast<float>(P7[k - 1]);
    set_tube(c.tube, 2);
    SCHOKLI(2);
    const auto want = schokli_expected(c.tube, P7);
    EXPECT_EQ(positives(want), c.loaded);
    expect_loads(want, SCH_REL);
  }
}

// An ordinary gravel bed, 15 cfs per foot on a slope of 0.002, classes of
// about 0.7 to 5.7 mm in equal parts over 100 ft: every class moves, about
// 657, 446, 288 and 166 tonnes a day.
TEST_F(TransportBedTest, SchoklitschMovesAnOrdinaryGravelBed) {
  const Classes gravel{{0.5f, 1.0f, 2.0f, 4.0f}, {1.0f, 2.0f, 4.0f, 8.0f}};
  set_classes(gravel);
  for (int k = 1; k <= 4; ++k) st().PFRAC(1, k) = 0.25f;
  const Tube t{3.0f, 5.0f, 100.0f, 0.002f, 1500.0f};
  set_tube(t, 1);
  SCHOKLI(1);
  const auto want = schokli_expected(t, {0.25, 0.25, 0.25, 0.25});
  const double about[] = {657, 446, 288, 166};
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(want[k - 1], about[k - 1], 0.01 * about[k - 1]);
  expect_loads(want, SCH_REL);
}

// Second form: class diameters sqrt(2) dl with dl doubling from DRL(1),
// whatever the other limits are; the discharge enters with its sign; short
// tons per day.
std::vector<double> schok_expected(const Tube& t, float drl1, const std::vector<double>& p) {
  std::vector<double> q;
  const double unit = static_cast<double>(t.q) / t.wid;
  double dl = drl1;
  for (double pk : p) {
    const double d = std::sqrt(2.0) * dl / 304.8;
    dl *= 2;
    const double qc = schoklitsch_qc_cfs_ft(t.slo, d);
    EXPECT_TRUE(unit < 0.8 * qc || unit > 1.25 * qc) << "d " << d << " too near its threshold";
    const double g = unit > 0.0 ? schoklitsch_kg_s_m(unit, t.slo, d) : 0.0;
    q.push_back(g * pk * t.wid * 0.3048 * 86400.0 / 907.18474);
  }
  return q;
}

TEST_F(TransportBedTest, SchoklitschSecondFormParentBed) {
  const Classes odd{{0.1f, 0.3f, 1.0f, 3.0f}, {0.3f, 1.0f, 3.0f, 10.0f}};
  const struct {
    const char* name;
    Classes cls;
    Tube tube;
    int loaded;
  } cases[] = {
      {"sand-bed tube", SAND_GRAVEL, SAND_TUBE, 4},
      {"gravel-bed tube", SAND_GRAVEL, GRAVEL_TUBE, 7},
      {"low flow: coarse classes below critical",
       SAND_GRAVEL,
       {0.2f, 0.025f, 50, 0.004f, 0.25f},
       0},
      {"gentle gravel tube: coarse classes at rest", SAND_GRAVEL, {2, 2, 50, 0.001f, 200}, 4},
      {"limits that do not double", odd, GRAVEL_TUBE, 4},
      {"negative discharge", SAND_GRAVEL, {5, -3, 50, 0.004f, -750}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    set_classes(c.cls);
    State& s = st();
    std::vector<double> p;
    for (int k = 1; k <= s.Nf; ++k) {
      p.push_back(P7[k - 1] + 0.01 * k);
      s.PBED0(3, k) = static_cast<float>(p.back());
      s.PFRAC(3, k) = 0.5f;  // not the fractions of this form
    }
    set_tube(c.tube, 3);
    SCHOK(3);
    std::vector<double> pf(p.begin(), p.end());
    for (auto& x : pf) x = static_cast<float>(x);
    const auto want = schok_expected(c.tube, c.cls.lo[0], pf);
    EXPECT_EQ(positives(want), c.loaded);
    expect_loads(want, SCH_REL);
  }
}

// A class absent from the parent bed: its console line, no load, and the
// size doubling runs on through it.
TEST_F(TransportBedTest, SchoklitschSecondFormAbsentClass) {
  set_classes(SAND_GRAVEL);
  State& s = st();
  std::vector<double> p = {0.2, 0.0, 0.3, 0.0, 0.2, 0.2, 0.1};
  for (int k = 1; k <= 7; ++k) s.PBED0(1, k) = static_cast<float>(p[k - 1]);
  set_tube(GRAVEL_TUBE, 1);
  for (auto& x : p) x = static_cast<float>(x);
  ::testing::internal::CaptureStdout();
  SCHOK(1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string line = console_text("(5X,'PI=0.000',/,/)");
  EXPECT_EQ(out, line + line);
  expect_loads(schok_expected(GRAVEL_TUBE, 0.125f, p), SCH_REL);
}

// ---------------------------------------------------------------- Toffaleti

const double D65[27] = {38.4, 35.7, 33.0, 30.3, 27.7, 25.0, 19.7, 17.0, 14.3,
                        23.1, 32.0, 40.8, 49.6, 58.5, 62.9, 62.9, 67.3, 76.1,
                        84.9, 79.4, 73.8, 68.3, 62.7, 57.2, 51.6, 46.1, 46.1};

double f109a(double x) {
  if (x <= 0.5) return 10.195 * std::pow(x, -1.4919);
  if (x <= 0.67) return 37.475 * std::pow(x, 0.3862);
  if (x <= 0.728) return 239.66 * std::pow(x, 5.0195);
  if (x <= 1.28) return 48.7;
  return 24.289 * std::pow(x, 2.818);
}
double f109b(double y) {
  if (y <= 0.25) return 1.0;
  if (y <= 0.352) return 5.1693 * std::pow(y, 1.185);
  return 0.5 * std::pow(y, -1.0522);
}

struct ToffIn {
  Tube tube;
  double R, S0, tempf, d65mm, drl1;
  std::vector<double> p;
};
struct ToffOut {
  std::vector<double> q;
  double AK_raw;             // A x K4 before the floor of 16
  std::vector<double> zraw;  // z before the floor of 1.5 zv
  double zmin;
};

// Toffaleti's four zones, evaluated as published: the lower-zone load gL,
// the profile coefficient M = gL e1 / ((R/11.24)^e1 - (2d)^e1) and the
// loads of the bed, middle and upper zones from it. In long double, whose
// range holds the powers of the zone limits of the steep profiles of the
// cases below (up to about 1e600). Where the lower zone would be thinner
// than the bed zone (R < 44.96 d) the program takes the bed zone up to
// R/22.48 only; bed_top = false gives the published zones there as well.
ToffOut toffa_expected(const ToffIn& in, bool bed_top = true) {
  using LD = long double;
  const double TF = in.tempf, Tc = (TF - 32) / 1.8;
  const double visc = Tc <= 10   ? 1.93e-5 * std::exp(-0.03 * Tc)
                      : Tc <= 25 ? 1.41e-5 * std::exp(0.02666 * (10 - Tc))
                                 : 9.6e-6 * std::exp(0.0207 * (25 - Tc));
  const double zv = 0.1198 + 0.00048 * TF, cz = 260.67 - 0.667 * TF;
  const double tt = 1.10 * (0.051 + 0.00009 * TF);
  const double R = in.R, S = std::fabs(in.S0), d65 = in.d65mm / 304.8;
  const double us = std::sqrt(32.175 * in.tube.dep * in.tube.slo), V = std::fabs(in.tube.vel);
  const double XA = std::cbrt(100000 * visc) / (10 * us);
  const double A = f109a(XA), K4 = f109b(100000 * XA * S * d65);
  ToffOut out{{}, A * K4, {}, 1.5 * zv};
  const double AK = std::max(16.0, A * K4);
  double dl = in.drl1;
  for (double p : in.p) {
    const double d = std::sqrt(2.0) * dl / 304.8;
    dl *= 2;
    const double X = 36 * visc * visc / (53.08875 * d * d * d);
    const double w = std::sqrt(53.08875 * d) * (std::sqrt(2.0 / 3 + X) - std::sqrt(X));
    double z = w * V / (cz * R * S);
    out.zraw.push_back(z);
    z = std::max(z, 1.5 * zv);
    const LD gL = 0.6 * p / std::pow((tt * AK / (V * V)) * (d / 0.00058), 5.0 / 3.0);
    const LD e1 = 1 + zv - 0.756 * z, e2 = 1 + zv - z, e3 = 1 + zv - 1.5 * z;
    const LD yb = bed_top ? std::min(2 * d, R / 22.48) : 2 * d;
    const LD R11 = R / 11.24L, R25 = R / 2.5L;
    const LD M = gL * e1 / (std::pow(R11, e1) - std::pow(yb, e1));
    const LD gB = M * std::pow(yb, e1);
    const LD M2 = M * std::pow(R11, 0.244L * z);
    const LD gM = M2 * (std::pow(R25, e2) - std::pow(R11, e2)) / e2;
    const LD gU = M2 * std::pow(R25, 0.5L * z) * (std::pow(LD(R), e3) - std::pow(R25, e3)) / e3;
    out.q.push_back(std::max(0.0, static_cast<double>(gL + gB + gM + gU)) * in.tube.wid);
  }
  return out;
}

void setup_toffa(const ToffIn& in, int I) {
  State& s = st();
  set_classes(SAND);
  set_tube(in.tube, I);
  s.RSEC(I) = static_cast<float>(in.R);
  s.S0(I) = static_cast<float>(in.S0);
  s.TEMPF = static_cast<float>(in.tempf);
  s.TEMP = 40.0f;  // not the temperature of this formula
  for (int k = 1; k <= s.Nf; ++k) s.PFRAC(I, k) = static_cast<float>(in.p[k - 1]);
}

const std::vector<double> P4 = {0.25, 0.25, 0.25, 0.25};

TEST_F(TransportBedTest, ToffaletiClassLoads) {
  const struct {
    const char* name;
    ToffIn in;
    int I;
    bool ak_floor;  // A x K4 below 16
    int z_floor;    // classes whose z is raised to 1.5 zv
  } cases[] = {
      {"sand tube: A K4 below 16", {SAND_TUBE, 4.8, 0.0004, 68, D65[2], 0.125, P4}, 3, true, 0},
      {"flat bed: A K4 above 16", {SAND_TUBE, 4.8, 0.0001, 68, D65[2], 0.125, P4}, 3, false, 0},
      {"slow tube: fine classes at the z floor",
       {{5, 0.8f, 50, 0.0004f, 200}, 4.8, 0.0004, 68, D65[2], 0.125, P4},
       3,
       true,
       1},
      {"reverse flow and falling bed slope sign",
       {{5, -3, 50, 0.0004f, -750}, 4.8, -0.0004, 68, D65[2], 0.125, P4},
       3,
       true,
       0},
      {"cold water",
       {SAND_TUBE, 4.8, 0.0001, 45, D65[12], 0.125, {0.1, 0.2, 0.3, 0.4}},
       13,
       false,
       0},
      {"section beyond the d65 table",
       {SAND_TUBE, 4.8, 0.0001, 68, D65[26], 0.125, P4},
       30,
       false,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    setup_toffa(c.in, c.I);
    TOFFA(c.I);
    const ToffOut want = toffa_expected(c.in);
    EXPECT_EQ(want.AK_raw < 16.0, c.ak_floor);
    EXPECT_EQ(
        std::count_if(want.zraw.begin(), want.zraw.end(), [&](double z) { return z < want.zmin; }),
        c.z_floor);
    expect_loads(want.q);
  }
}

// The formula sets its own viscosity from TEMPF and leaves it in VISC.
TEST_F(TransportBedTest, ToffaletiSetsViscosityFromTempf) {
  const struct {
    double tempf, visc;
  } cases[] = {
      {68, 1.41e-5 * std::exp(0.02666 * (10.0 - 20.0))},
      {41, 1.93e-5 * std::exp(-0.03 * 5.0)},
      {95, 9.6e-6 * std::exp(0.0207 * (25.0 - 35.0))},
      {110, 7.5e-6},  // above 40 degC the value in place stays
  };
  for (const auto& c : cases) {
    reset_state();
    setup_toffa({SAND_TUBE, 4.8, 0.0004, c.tempf, D65[0], 0.125, P4}, 1);
    st().VISC = 7.5e-6f;
    TOFFA(1);
    EXPECT_NEAR(st().VISC, c.visc, 1e-6 * c.visc) << c.tempf;
  }
}

TEST_F(TransportBedTest, ToffaletiAbsentClass) {
  ToffIn in{GRAVEL_TUBE, 4.8, 0.001, 68, D65[4], 0.125, {0.0, 0.5, 0.0, 0.5}};
  setup_toffa(in, 5);
  ::testing::internal::CaptureStdout();
  TOFFA(5);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string line = console_text("(5X,' PI=0.00 ',/,/)");
  EXPECT_EQ(out, line + line);
  ToffOut want = toffa_expected(in);
  want.q[0] = want.q[2] = 0.0;
  expect_loads(want.q);
}

// Over a flat bed (bed slope 1e-6) the exponent z of a 0.5 mm sand reaches
// about 300: (2d)^e1 alone is about 1e560. The load is finite all the same,
// about 10,560 tons a day, nearly all of it in the bed zone.
TEST_F(TransportBedTest, ToffaletiOverAFlatBedStaysFinite) {
  reset_state();
  const Classes half{{0.3536f}, {0.7071f}};
  set_classes(half);
  const ToffIn in{{5.0f, 2.0f, 100.0f, 2e-4f, 1000.0f}, 5.0, 1e-6, 68, D65[0], 0.3536f, {1.0}};
  State& s = st();
  set_tube(in.tube, 1);
  s.RSEC(1) = 5.0f;
  s.S0(1) = 1e-6f;
  s.TEMPF = 68.0f;
  s.PFRAC(1, 1) = 1.0f;
  TOFFA(1);
  const ToffOut want = toffa_expected(in);
  ASSERT_GT(want.zraw[0], 290.0);
  EXPECT_NEAR(want.q[0], 10560.0, 5.0);
  EXPECT_TRUE(std::isfinite(s.QSK(1)));
  EXPECT_NEAR(s.QSK(1), want.q[0], REL * want.q[0]);
}

// Toffaleti's zones need the bed zone (2d) below the top of the lower zone
// (R/11.24); the published load grows without bound as R comes down to
// 22.48 d and is negative below. For 32 mm grains, 4 ft/s and a slope of
// 2e-3 that is at R = 2.36 ft. Above R = 44.96 d the load is the published
// one; below, the bed zone reaches up to R/22.48 only, and the load is
// continuous: along a sweep of R in steps of 0.5 % no step changes it by
// more than 3 % (the published load falls about as R^-3 there), and the two sides of 22.48 d differ
// by less than 0.1 %.
TEST_F(TransportBedTest, ToffaletiIsContinuousWhereTheZonesMeet) {
  const Classes gravel{{22.63f}, {45.25f}};
  const double d = std::sqrt(2.0) * 22.63f / 304.8;
  auto run = [&](double R) {
    reset_state();
    set_classes(gravel);
    const ToffIn in{{static_cast<float>(R), 4.0f, 100.0f, 2e-3f, static_cast<float>(400 * R)},
                    R,
                    2e-3,
                    68,
                    D65[0],
                    22.63f,
                    {1.0}};
    State& s = st();
    set_tube(in.tube, 1);
    s.RSEC(1) = static_cast<float>(R);
    s.S0(1) = 2e-3f;
    s.TEMPF = 68.0f;
    s.PFRAC(1, 1) = 1.0f;
    TOFFA(1);
    const ToffOut want = toffa_expected(in);
    EXPECT_NEAR(s.QSK(1), want.q[0], REL * want.q[0]) << "R " << R;
    if (R >= 44.96 * d * 1.001) {
      const double published = toffa_expected(in, false).q[0];
      EXPECT_NEAR(s.QSK(1), published, REL * published) << "R " << R;
    }
    return static_cast<double>(s.QSK(1));
  };
  const double below = run(22.48 * d * 0.9995), above = run(22.48 * d * 1.0005);
  EXPECT_GT(below, 0.0);
  EXPECT_NEAR(below, above, 1e-3 * above);
  double prev = run(1.0);
  for (double R = 1.005; R <= 6.0; R *= 1.005) {
    const double q = run(R);
    EXPECT_GT(q, 0.0) << "R " << R;
    EXPECT_LT(std::fabs(q - prev), 0.03 * prev) << "R " << R << ": " << prev << " to " << q;
    prev = q;
  }
}

// Toffaleti's curves: at every break (the argument is a 4-byte value) the
// lower range's law, just above it the next one. The laws nearly meet at the
// breaks but differ there by 4e-6 to 8e-5, more than the tolerance of 1e-6.
TEST_F(TransportBedTest, ToffaletiCurvesTakeTheLowerLawAtTheBreaks) {
  const std::function<double(double)> a[] = {
      [](double x) { return 10.195 * std::pow(x, -1.4919); },
      [](double x) { return 37.475 * std::pow(x, 0.3862); },
      [](double x) { return 239.66 * std::pow(x, 5.0195); },
      [](double) { return 48.7; },
      [](double x) { return 24.289 * std::pow(x, 2.818); },
  };
  const struct {
    float x;
    int law;
  } xa[] = {{0.2f, 0},    {0.5f, 0},    {0.5001f, 1}, {0.6f, 1},    {0.67f, 1},
            {0.6701f, 2}, {0.7f, 2},    {0.728f, 2},  {0.7281f, 3}, {1.0f, 3},
            {1.28f, 3},   {1.2801f, 4}, {2.0f, 4}};
  for (const auto& c : xa) {
    float A = -1.0f;
    F109A(c.x, A);
    const double want = a[c.law](c.x);
    EXPECT_NEAR(A, want, 1e-6 * want) << "X " << c.x;
  }
  const std::function<double(double)> b[] = {
      [](double) { return 1.0; },
      [](double y) { return 5.1693 * std::pow(y, 1.185); },
      [](double y) { return 0.5 * std::pow(y, -1.0522); },
  };
  const struct {
    float y;
    int law;
  } yb[] = {{0.1f, 0},   {0.25f, 0},   {0.2501f, 1}, {0.3f, 1},
            {0.352f, 1}, {0.3521f, 2}, {1.0f, 2},    {5.0f, 2}};
  for (const auto& c : yb) {
    float K4 = -1.0f;
    F109B(c.y, K4);
    const double want = b[c.law](c.y);
    EXPECT_NEAR(K4, want, 1e-6 * want) << "Y " << c.y;
  }
}

// ------------------------------------------------------- degenerate tubes

// A tube without slope, velocity, depth, width or area: no load, and the run
// goes on (no stop from a logarithm or square root of zero or less).
TEST_F(TransportBedTest, DegenerateTubesCarryNoLoad) {
  const struct {
    const char* name;
    void (*prepare)();
    void (*formula)();
  } cases[] = {
      {"van Rijn, no area", [] { st().ARE = 0.0f; }, [] { VANRIJN(1); }},
      {"van Rijn, no width", [] { st().WID = 0.0f; }, [] { VANRIJN(1); }},
      {"van Rijn, no grains",
       [] {
         for (int k = 1; k <= 16; ++k) st().DB(k) = 0.0f;
       },
       [] { VANRIJN(1); }},
      {"Schoklitsch, no slope", [] { st().SLO = 0.0f; }, [] { SCHOKLI(1); }},
      {"Schoklitsch, no width", [] { st().WID = 0.0f; }, [] { SCHOKLI(1); }},
      {"Schoklitsch 2, no slope", [] { st().SLO = 0.0f; }, [] { SCHOK(1); }},
      {"Schoklitsch 2, no width", [] { st().WID = 0.0f; }, [] { SCHOK(1); }},
      {"Schoklitsch 2, no discharge", [] { st().QTUBE(1) = 0.0f; }, [] { SCHOK(1); }},
      {"Toffaleti, no velocity", [] { st().VTUBE = 0.0f; }, [] { TOFFA(1); }},
      {"Toffaleti, no friction slope", [] { st().SLO = 0.0f; }, [] { TOFFA(1); }},
      {"Toffaleti, no depth", [] { st().DEP = 0.0f; }, [] { TOFFA(1); }},
      {"Toffaleti, flat bed", [] { st().S0(1) = 0.0f; }, [] { TOFFA(1); }},
      {"Toffaleti, no hydraulic radius", [] { st().RSEC(1) = 0.0f; }, [] { TOFFA(1); }},
      {"Toffaleti, no diameters", [] { st().DRL(1) = 0.0f; }, [] { TOFFA(1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    State& s = st();
    set_classes(SAND);
    for (int k = 1; k <= 4; ++k) s.PFRAC(1, k) = s.PBED0(1, k) = 0.25f;
    set_tube(SAND_TUBE, 1);
    s.RSEC(1) = 4.8f;
    s.S0(1) = 0.0004f;
    s.TEMP = s.TEMPF = 68.0f;
    s.SGRAV = 2.65f;
    s.ised = 5;
    s.NXS = 1;
    s.LCUR = 1;
    s.II(1) = 1;
    s.QSTOT = 99.0f;
    for (int k = 1; k <= 4; ++k) s.QSK(k) = 99.0f;
    c.prepare();
    EXPECT_NO_THROW(c.formula());
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(s.QSK(k), 0.0f) << "class " << k;
    EXPECT_EQ(s.QSTOT, 0.0f);
  }
}

}  // namespace
}  // namespace kav
