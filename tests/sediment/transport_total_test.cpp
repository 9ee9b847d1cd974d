#include "sediment/transport_total.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "e2e/harness.h"

namespace kav {
namespace {

constexpr double C_FT = 0.0032808396;  // ft per mm
constexpr double REL = 1e-5;           // the loads are stored as 4-byte reals

// The current tube handed to a formula.
struct Tube {
  float V, D, S, W, Q;  // ft/s, ft, -, ft, cfs
  float nu;             // kinematic viscosity, ft2/s
};
// A sand-bed tube: 5 ft deep, 3 ft/s, slope 0.0004, 50 ft wide; water at
// 68 degF (20 degC, a row of the fall-velocity table).
constexpr Tube SAND_TUBE{3.0f, 5.0f, 0.0004f, 50.0f, 750.0f, 1.08e-5f};
constexpr float TEMPF_20C = 68.0f;

// A size class. The representative diameters of the sand set lie on the
// diameters of the fall-velocity table, so Yang's fall velocity is the
// table's own value at 20 degC (fv20, cm/s).
struct Grain {
  float drl, dru, dmm, p;
  double fv20;
  float dd = 0.0f;  // ft; 0: dmm x 0.0032808396 as the sediment input stores it
  float dD() const { return dd > 0.0f ? dd : static_cast<float>(dmm * C_FT); }
};
const std::vector<Grain> SAND = {
    {0.1414f, 0.2828f, 0.2f, 0.10f, 2.5},  {0.2828f, 0.5657f, 0.4f, 0.30f, 5.8},
    {0.5657f, 1.1314f, 0.8f, 0.30f, 11.0}, {1.1314f, 2.0f, 1.5f, 0.15f, 17.5},
    {2.0f, 4.5f, 3.0f, 0.15f, 25.9},
};
// D90 of SAND, worked by hand: the running sum reaches 0.85 after class 4
// and 1.0 after class 5 (2 to 4.5 mm), so D90 = 2 + 2.5 (0.9 - 0.85) / 0.15 mm.
double sand_d90(const std::vector<Grain>& g) {
  double s4 = 0.0;
  for (int k = 0; k < 4; ++k) s4 += g[k].p;
  return static_cast<float>(C_FT * (2.0 + 2.5 * (0.9 - s4) / g[4].p));
}

// ---- the formulas in their published form, in plain double arithmetic ----

struct Ref {
  double q;    // class load, short tons per day (negative for a negative fraction)
  bool moves;  // false: the class is below its threshold of motion
};
double ustar(const Tube& t) { return std::sqrt(32.175 * double(t.D) * double(t.S)); }

// branch: -1 by the grain size; 0 the sand set; 1 the coarse set; 2 by the
// grain size, with the critical ratio of Re* <= 70 at any Re*.
Ref yang(const Tube& t, const Grain& g, double, int branch = -1) {
  const double u = ustar(t), V = t.V, S = t.S, nu = t.nu, dm = g.dmm;
  const double re = u * (dm / 304.8) / nu;
  if (re <= std::pow(10.0, 0.06)) return {0.0, false};
  const double vcw = re > 70.0 && branch != 2 ? 2.05 : 2.5 / (std::log10(re) - 0.06) + 0.66;
  const double w = g.fv20 / 30.48;
  const double X = V * S / w - vcw * S;
  if (X <= 0.0) return {0.0, false};
  const bool sand = branch < 0 || branch == 2 ? dm < 2.0 : branch == 0;
  const double a = sand ? 5.435 : 4.988, b = sand ? 0.286 : 0.114, c = sand ? 0.457 : 3.608,
               e = sand ? 1.799 : 1.374, f = sand ? 0.409 : 0.019, g2 = sand ? 0.314 : 0.605;
  const double L1 = std::log10(w * (dm / 304.8) / nu), L2 = std::log10(u / w);
  const double ct = std::pow(10.0, a - b * L1 - c * L2 + (e - f * L1 - g2 * L2) * std::log10(X));
  return {0.0027 * double(t.Q) * ct * g.p, true};
}

// branch: -1 by Dgr; 0 the transition formulas; 1 the coarse constants;
// 2 the transition formulas with Dgr not raised to 1.
Ref ackers(const Tube& t, const Grain& g, double, int branch = -1) {
  const double u = ustar(t), V = t.V, D = t.D, nu = t.nu, d = g.dD();
  const double raw = d * std::cbrt(32.175 * 1.65 / (nu * nu));
  const double Dgr = branch == 2 ? raw : std::max(raw, 1.0);
  const bool coarse = branch < 0 ? Dgr > 60.0 : branch == 1;
  double n = 0.0, A = 0.17, m = 1.5, C = 0.025;
  if (!coarse) {
    const double l = std::log10(Dgr);
    n = 1.0 - 0.56 * l;
    A = 0.23 / std::sqrt(Dgr) + 0.14;
    m = 9.66 / Dgr + 1.34;
    C = std::pow(10.0, 2.86 * l - l * l - 3.53);
  }
  const double Fgr = std::pow(u, n) / std::sqrt(32.175 * 1.65 * d) *
                     std::pow(V / (std::sqrt(32.175) * std::log10(10.0 * D / d)), 1.0 - n);
  if (Fgr / A - 1.0 <= 0.0) return {0.0, false};
  const double X = C * std::pow(Fgr / A - 1.0, m) * 2.65 * d / D * std::pow(V / u, n);
  return {double(t.Q) * X * 62.4 * 86400.0 / 2000.0 * g.p, true};
}

Ref enghans(const Tube& t, const Grain& g, double, int = -1) {
  const double V = t.V, D = t.D, S = t.S, d = g.dD();
  const double ct = 22.93 * S * V * std::sqrt(0.15 + (D * S) * (D * S) / (2.72 * d * d)) /
                    (0.0027 * std::sqrt(d));
  return {double(t.Q) * ct * 62.4 * 86400.0 / 2000.0 * 1.0e-6 * g.p, true};
}

// piece: -1 by Re*; 0 smooth wall; 1 the constant; 2 transition; 3 rough wall.
double log_law_b(double re, int piece) {
  if (piece < 0) piece = re <= 5.0 ? 0 : re <= 15.0 ? 1 : re <= 70.0 ? 2 : 3;
  switch (piece) {
    case 0:
      return 2.5 * std::log(re) + 5.5;
    case 1:
      return 9.5236;
    case 2:
      return 9.5236 - 0.6645 * std::log(re / 15.0);
    default:
      return 8.5;
  }
}
double mpm_tau(const Tube& t, double d90, int piece) {
  const double u = ustar(t), V = t.V, D = t.D, S = t.S;
  const double phi = 2.5 * std::log(D / d90) + log_law_b(u * d90 / t.nu, piece);
  const double f = 8.0 / (phi * phi);            // grain friction factor
  const double ugrain = V * std::sqrt(f / 8.0);  // grain shear velocity
  return std::pow(ugrain / u, 1.5) * 62.4 * D * S;
}
Ref mpm(const Tube& t, const Grain& g, double d90, int piece = -1) {
  const double excess = mpm_tau(t, d90, piece) - 0.047 * 1.65 * 62.4 * g.dD();
  if (excess <= 0.0) return {0.0, false};
  return {std::pow(excess / 0.22732, 1.5) * t.W * 86400.0 / 2000.0 * g.p, true};
}

struct Formula {
  const char* name;
  void (*run)(const int&);
  Ref (*ref)(const Tube&, const Grain&, double, int);
};
const Formula YANG_F{"YANG", YANG, yang};
const Formula ACKERS_F{"ACKERS", ACKERS, ackers};
const Formula ENGHANS_F{"ENGHANS", ENGHANS, enghans};
const Formula MYPTMU_F{"MYPTMU", MYPTMU, mpm};
const Formula ALL[] = {YANG_F, ACKERS_F, ENGHANS_F, MYPTMU_F};

constexpr int SEC = 2;  // working section handed to the formulas

// Loads the current tube at working section SEC and the classes; the
// composition of the section is the tube's active layer.
void load(const Tube& t, const std::vector<Grain>& g) {
  State& s = st();
  s.VTUBE = t.V;
  s.DEP = t.D;
  s.SLO = t.S;
  s.WID = t.W;
  s.QTUBE(SEC) = t.Q;
  s.QTUBE(1) = 99999.0f;  // another section's discharge is not used
  s.VISC = t.nu;
  s.TEMPF = TEMPF_20C;
  s.CONV(1) = 1.0f;
  s.NXS = 3;
  s.LCUR = 1;
  s.II(1) = 3;
  s.Nf = static_cast<int>(g.size());
  for (int k = 1; k <= s.Nf; ++k) {
    const Grain& c = g[k - 1];
    s.DRL(k) = c.drl;
    s.DRU(k) = c.dru;
    s.DMM(k) = c.dmm;
    s.dD(k) = c.dD();
    s.DB(k) = c.drl;
    s.DB(k + 1) = c.dru;
    s.FRAC(k) = c.p;
    s.PFRAC(SEC, k) = c.p;
    s.QSK(k) = -7.0f;  // every class is written
  }
  s.QSTOT = -7.0f;
}

// Runs the formula and checks every class against its published form.
void check_classes(const Formula& f, const Tube& t, const std::vector<Grain>& g, double d90) {
  load(t, g);
  f.run(SEC);
  const State& s = st();
  double total = 0.0;
  for (int k = 1; k <= s.Nf; ++k) {
    SCOPED_TRACE(k);
    const double want = std::max(f.ref(t, g[k - 1], d90, -1).q, 0.0);
    if (want == 0.0)
      EXPECT_EQ(s.QSK(k), 0.0f);
    else
      EXPECT_NEAR(s.QSK(k), want, REL * want);
    total += want;
  }
  EXPECT_NEAR(s.QSTOT, total, REL * total);
}

class TransportTotalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    units::reset();
  }
  void TearDown() override { units::reset(); }
};

TEST_F(TransportTotalTest, ClassLoadsFollowTheFormulas) {
  const double d90 = sand_d90(SAND);
  for (const Formula& f : ALL) {
    SCOPED_TRACE(f.name);
    reset_state();
    int moving = 0;
    for (const Grain& g : SAND) moving += f.ref(SAND_TUBE, g, d90, -1).q > 0.0;
    ASSERT_GE(moving, 4);  // the tube moves the sand: the values are meaningful
    check_classes(f, SAND_TUBE, SAND, d90);
    std::vector<float> loads(SAND.size());
    for (int k = 1; k <= st().Nf; ++k) loads[k - 1] = st().QSK(k);

    // Velocity and discharge enter by magnitude.
    Tube back = SAND_TUBE;
    back.V = -back.V;
    back.Q = -back.Q;
    load(back, SAND);
    f.run(SEC);
    for (int k = 1; k <= st().Nf; ++k) EXPECT_EQ(st().QSK(k), loads[k - 1]) << k;
  }
}

// Yang's table fall velocities replace those in WFALL; MYPTMU's grain sizes
// come from the composition of its own section.
TEST_F(TransportTotalTest, SideEffectsOnTheSharedState) {
  load(SAND_TUBE, SAND);
  for (int k = 1; k <= st().Nf; ++k) st().WFALL(k) = 1.0f;
  YANG(SEC);
  for (int k = 1; k <= st().Nf; ++k) {
    const double w = SAND[k - 1].fv20 / 30.48;
    EXPECT_NEAR(st().WFALL(k), w, 1e-6 * w) << k;
  }

  reset_state();
  load(SAND_TUBE, SAND);
  MYPTMU(SEC);
  const State& s = st();
  // D50: the running sum passes 0.4 after class 2, 0.7 after class 3.
  const double d50 = C_FT * (0.5657 + (1.1314 - 0.5657) * (0.5 - 0.4) / 0.3);
  EXPECT_NEAR(s.D50SEC(SEC), d50, 1e-5 * d50);
  EXPECT_EQ(s.D50SEC(1), 0.0f);
  EXPECT_EQ(s.D50SEC(3), 0.0f);
  EXPECT_EQ(s.DKS(s.NXS + 1 - SEC, 1), s.D84);
  EXPECT_GT(s.D84, 0.0f);
}

// A class below its threshold of motion, or with a negative fraction,
// carries nothing; the other classes go on as usual.
TEST_F(TransportTotalTest, ClassesBelowThresholdOrWithNegativeFractionGetZero) {
  std::vector<Grain> neg = SAND;
  neg[1].p = -0.2f;
  // The running sum never reaches 0.9: D90 takes the largest limit.
  const double neg_d90 = static_cast<float>(C_FT * 4.5);
  Tube slow = SAND_TUBE;
  slow.V = 0.3f;
  slow.Q = 75.0f;
  Tube gentle = SAND_TUBE;
  gentle.V = 2.0f;
  gentle.Q = 500.0f;
  const std::vector<Grain> silt_and_sand = {{0.00707f, 0.01414f, 0.01f, 0.5f, 0.0},
                                            {0.1414f, 0.2828f, 0.2f, 0.5f, 2.5}};
  const struct {
    const char* name;
    Formula f;
    Tube t;
    std::vector<Grain> g;
    double d90;
    int k;           // the class that carries nothing
    bool threshold;  // true: below the threshold; false: a negative fraction
  } cases[] = {
      {"YANG negative fraction", YANG_F, SAND_TUBE, neg, 0.0, 2, false},
      {"ACKERS negative fraction", ACKERS_F, SAND_TUBE, neg, 0.0, 2, false},
      {"ENGHANS negative fraction", ENGHANS_F, SAND_TUBE, neg, 0.0, 2, false},
      {"MYPTMU negative fraction", MYPTMU_F, SAND_TUBE, neg, neg_d90, 2, false},
      {"YANG velocity below the critical one (X <= 0)", YANG_F, slow, SAND, 0.0, 5, true},
      {"YANG Re* below 10^0.06", YANG_F, SAND_TUBE, silt_and_sand, 0.0, 1, true},
      {"ACKERS Fgr below A", ACKERS_F, gentle, SAND, 0.0, 5, true},
      {"MYPTMU shear stress below the critical one", MYPTMU_F, SAND_TUBE, SAND, sand_d90(SAND), 5,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    const Ref r = c.f.ref(c.t, c.g[c.k - 1], c.d90, -1);
    if (c.threshold)
      ASSERT_FALSE(r.moves);
    else
      ASSERT_LT(r.q, 0.0);
    check_classes(c.f, c.t, c.g, c.d90);
    EXPECT_EQ(st().QSK(c.k), 0.0f);
    EXPECT_GT(st().QSTOT, 0.0f);  // the other classes still move
  }
}

// No tube carries more sediment than the mass of its water. Ackers-White
// over very fine sand asks for more in a river in flood (10 ft deep, 6 ft/s,
// slope 5e-4, Manning's n about 0.026): a class of 0.062 mm alone would
// carry several times the water. The classes are scaled down together to the
// water's mass, each keeping its share of the load; a tube below the water's
// mass keeps the formula's loads (the other tests).
TEST_F(TransportTotalTest, NoTubeCarriesMoreThanItsWater) {
  const Tube river{6.0f, 10.0f, 5e-4f, 50.0f, 3000.0f, SAND_TUBE.nu};
  const std::vector<Grain> fine = {{0.0438f, 0.0877f, 0.062f, 0.3f, 0.0},
                                   {0.1768f, 0.3536f, 0.25f, 0.7f, 0.0}};
  const double water = double(river.Q) * 62.4 * 86400.0 / 2000.0;  // short tons a day
  std::vector<double> want;
  double sum = 0.0;
  for (const Grain& g : fine) {
    want.push_back(ackers(river, g, 0.0).q);
    sum += want.back();
  }
  ASSERT_GT(sum, 2.0 * water);
  ASSERT_GT(want[1], 0.0);
  load(river, fine);
  ACKERS(SEC);
  for (int k = 1; k <= 2; ++k) {
    const double w = want[k - 1] * water / sum;
    EXPECT_NEAR(st().QSK(k), w, REL * w) << k;
  }
  EXPECT_NEAR(st().QSTOT, water, REL * water);
}

// A tube with no velocity, slope or depth carries nothing in any class, and
// the run goes on.
TEST_F(TransportTotalTest, StillTubeCarriesNothing) {
  Tube still_v = SAND_TUBE, still_s = SAND_TUBE, dry = SAND_TUBE;
  still_v.V = 0.0f;
  still_s.S = 0.0f;
  dry.D = 0.0f;
  for (const Formula& f : ALL) {
    for (const Tube& t : {still_v, still_s, dry}) {
      SCOPED_TRACE(std::string(f.name) + " V=" + std::to_string(t.V) + " S=" + std::to_string(t.S) +
                   " D=" + std::to_string(t.D));
      reset_state();
      load(t, SAND);
      EXPECT_NO_THROW(f.run(SEC));
      for (int k = 1; k <= st().Nf; ++k) EXPECT_EQ(st().QSK(k), 0.0f) << k;
      EXPECT_EQ(st().QSTOT, 0.0f);
    }
  }
}

// Branch limits of Yang and Ackers-White: each case is checked against the
// published form, and the neighbouring branch is shown to give a clearly
// different load, so the case tells the branches apart.
TEST_F(TransportTotalTest, GrainSizeLimitsOfYangAndAckers) {
  // Ackers-White: Dgr = d G. Dgr = 60 itself cannot be formed from a 4-byte
  // diameter and this G, so the two diameters nearest to it from either side
  // are taken.
  const double G = std::cbrt(32.175 * 1.65 / (double(SAND_TUBE.nu) * SAND_TUBE.nu));
  float d_at = static_cast<float>(60.0 / G);
  while (double(d_at) * G > 60.0) d_at = std::nextafterf(d_at, 0.0f);
  while (double(std::nextafterf(d_at, 1.0f)) * G <= 60.0) d_at = std::nextafterf(d_at, 1.0f);
  const float d_above = std::nextafterf(d_at, 1.0f);
  auto by_dd = [](float dd) {
    return Grain{0.5f * float(dd / C_FT), 2.0f * float(dd / C_FT), float(dd / C_FT), 1.0f, 0.0, dd};
  };
  // Re* of the 0.8 mm class about 75, just above the rough-bed limit 70.
  Tube steep = SAND_TUBE;
  steep.S = 0.000592f;
  const Grain fine_gravel{1.0f, 4.0f, 2.0f, 1.0f, 20.7},
      coarse_sand{0.5657f, 1.1314f, 0.8f, 1.0f, 11.0};
  // Silt (Dgr about 0.5) in slack water, where it moves a little: in the sand
  // tube the formula asks for some 700,000 times the water (the tube carries
  // no more than its water, see NoTubeCarriesMoreThanItsWater).
  const Tube slack{0.5f, 1.0f, 3e-5f, 50.0f, 25.0f, SAND_TUBE.nu};
  const struct {
    const char* name;
    Formula f;
    Tube t;
    Grain g;
    int other;  // the neighbouring branch (see the reference formulas)
  } cases[] = {
      {"YANG exactly 2 mm: coarse set", YANG_F, SAND_TUBE, fine_gravel, 0},
      {"YANG 1.5 mm: sand set", YANG_F, SAND_TUBE, {1.1314f, 2.0f, 1.5f, 1.0f, 17.5}, 1},
      {"YANG Re* above 70: critical ratio 2.05", YANG_F, steep, coarse_sand, 2},
      {"ACKERS Dgr below 1 computes with 1",
       ACKERS_F,
       slack,
       {0.00707f, 0.01414f, 0.01f, 1.0f, 0.0},
       2},
      {"ACKERS Dgr at 60 from below: transition", ACKERS_F, SAND_TUBE, by_dd(d_at), 1},
      {"ACKERS Dgr above 60: coarse", ACKERS_F, SAND_TUBE, by_dd(d_above), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    const double want = c.f.ref(c.t, c.g, 0.0, -1).q;
    const double other = c.f.ref(c.t, c.g, 0.0, c.other).q;
    ASSERT_GT(want, 0.0);
    ASSERT_LT(want, 1e-3 * c.t.Q * 62.4 * 86400.0 / 2000.0);  // well below the water
    ASSERT_GT(std::fabs(other - want), 100.0 * REL * want);
    check_classes(c.f, c.t, {c.g}, 0.0);
  }
}

// The log-law constant of MYPTMU at Re* = u* D90 / VISC of exactly 5, 15 and
// 70. The depth, slope and viscosity were searched for so that Re*, computed
// as the formula states it, comes out exactly; the velocity puts the shear
// stress 0.01 % above the critical one, which magnifies the difference
// between neighbouring pieces of the log law far beyond the 4-byte rounding.
TEST_F(TransportTotalTest, MeyerPeterMuellerLogLawPiecesAtTheirLimits) {
  const struct {
    double re;
    float D, S, nu, d90;
    int piece, other;  // expected piece and its neighbour (-1: the pieces meet exactly)
  } cases[] = {
      {5.0, 0x1.00b6d2p+1f, 0x1.19bbf2p-14f, 0x1.6a635cp-17f, 0.00082021f, 0, 1},
      {15.0, 0x1.85b77ep+1f, 0x1.a1935p-14f, 0x1.6a64aap-17f, 0.00164042f, 1, -1},
      {70.0, 0x1.47b60ep+2f, 0x1.51f7cep-12f, 0x1.6a66b6p-17f, 0.00328084f, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.re);
    reset_state();
    Tube t{0.0f, c.D, c.S, 50.0f, 100.0f, c.nu};
    ASSERT_EQ(ustar(t) * double(c.d90) / double(c.nu), c.re);
    // The whole composition in one class: D90 is that class's diameter.
    const Grain g{c.d90 / float(C_FT) * 0.8f,
                  c.d90 / float(C_FT) * 1.25f,
                  c.d90 / float(C_FT),
                  1.0f,
                  0.0,
                  c.d90};
    // tau' = (V / (|Phi| u*))^1.5 62.4 D S = 1.0001 tau_c
    const double phi = 2.5 * std::log(double(c.D) / c.d90) + log_law_b(c.re, c.piece);
    const double tauc = 0.047 * 1.65 * 62.4 * c.d90;
    t.V = static_cast<float>(phi * ustar(t) *
                             std::pow(1.0001 * tauc / (62.4 * double(c.D) * c.S), 2.0 / 3.0));
    const double want = mpm(t, g, c.d90, c.piece).q;
    ASSERT_GT(want, 0.0);
    EXPECT_EQ(want, mpm(t, g, c.d90, -1).q);
    if (c.other >= 0) {
      const double other = mpm(t, g, c.d90, c.other).q;
      ASSERT_GT(std::fabs(other - want), 100.0 * REL * want);
    }
    check_classes(MYPTMU_F, t, {g}, c.d90);
  }
}

// ---- the class table on the sediment listing ----

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// Ew.d with d = 8, w = 20: 0.dddddddd followed by E, a sign and two digits.
std::string e20_8(double x) {
  char b[40];
  if (x == 0.0) {
    std::snprintf(b, sizeof b, "%20s", "0.00000000E+00");
    return b;
  }
  char m[40];
  std::snprintf(m, sizeof m, "%.7e", std::fabs(x));  // d.ddddddde+XX
  const int e = std::atoi(std::strchr(m, 'e') + 1) + 1;
  char body[40];
  std::snprintf(body, sizeof body, "%s0.%c%.7sE%c%02d", x < 0 ? "-" : "", m[0], m + 2,
                e < 0 ? '-' : '+', std::abs(e));
  std::snprintf(b, sizeof b, "%20s", body);
  return b;
}

class ClassTableTest : public TransportTotalTest {
 protected:
  std::vector<std::string> listing() {
    units::close(18);
    return kavtest::lines_of(dir_.read("sed.out"));
  }
  kavtest::TempDir dir_;
};

TEST_F(ClassTableTest, WrittenOnlyWithPrintLevelTwoAndTheSedimentSwitch) {
  const struct {
    Formula f;
    const char* heading;
    const char* row;  // printf form of the class line
    const char* total;
    bool blank_after_total;
  } tables[] = {
      {YANG_F, "       I     DRL(I)      DRU(I)       dD(I)      FRACTION    BED MAT LOAD",
       "%8d%12.7f%12.7f%12.7f%12.3f%12.2f", "     YANGS TOTAL BED MATERIAL LOAD =    ", false},
      {ACKERS_F, "       I     DRL(I)      DRU(I)       dD(I)      FRACTION    BED MAT LOAD",
       "%5d%12.7f%12.7f%12.7f%12.3f%12.2f", "     ACKERS AND WHITE SEDIMENT LOAD =   ", false},
      {ENGHANS_F, "       I     DRL(I)      DRU(I)       dD(I)      FRACTION    BED MAT LOAD",
       "%5d%12.7f%12.7f%12.7f%12.3f%12.2f",
       "     ENGELUND AND HANSENS TOTAL BED MAT LOAD =    ", true},
      {MYPTMU_F, "       I     DRL(I)      DRU(I)       dD(I)     FRACTIONBED MAT LOAD",
       "%8d%12.7f%12.7f%12.7f%12.3f%12.2f",
       "     MEYER-PETER MULLER TOTAL BED MATERIAL LOAD = ", false},
  };
  const struct {
    int iprint, ipsed;
    bool written;
  } levels[] = {{1, 1, false}, {2, 0, false}, {2, 1, true}, {3, -1, true}};
  for (const auto& tb : tables) {
    for (const auto& lv : levels) {
      SCOPED_TRACE(std::string(tb.f.name) + " IPRINT=" + std::to_string(lv.iprint) +
                   " IPSED=" + std::to_string(lv.ipsed));
      reset_state();
      units::reset();
      load(SAND_TUBE, SAND);
      State& s = st();
      s.CONV(1) = 0.3048f;  // metric listing: dD printed in metres
      s.IPRINT = lv.iprint;
      s.IPSED = lv.ipsed;
      units::open_created(18, (dir_.path() / "sed.out").string());
      tb.f.run(SEC);
      const auto lines = listing();
      if (!lv.written) {
        EXPECT_TRUE(lines.empty());
        continue;
      }
      std::vector<std::string> want = {tb.heading, "", ""};
      char b[200];
      for (int k = 1; k <= s.Nf; ++k) {
        std::snprintf(b, sizeof b, tb.row, k, double(s.DRL(k)), double(s.DRU(k)),
                      double(s.dD(k)) * double(0.3048f), double(s.FRAC(k)), double(s.QSK(k)));
        want.push_back(rtrim(b));
      }
      want.push_back(std::string(tb.total) + e20_8(s.QSTOT) + "TONS/DAY");
      if (tb.blank_after_total) {
        want.push_back("");
        want.push_back("");
      }
      EXPECT_EQ(lines, want);
    }
  }
}

}  // namespace
}  // namespace kav
