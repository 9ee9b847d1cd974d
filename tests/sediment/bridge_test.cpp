// Pier-scour depth at a bridge section: shape, skew, gradation, size and
// depth factors, the Froude ranges and the pier coefficient check, against
// the scour law written out independently here.
#include "sediment/bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"

namespace kav {
namespace {

constexpr double FT = 0.0032808396;  // ft per mm
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

// Tube hydraulics of every case: area 62.5 ft2 over top width 20.125 ft
// gives 32.2 A / W = 100 exactly, so the wave celerity is 10 ft/s and the
// velocities 8, 10 and 40 ft/s are Froude numbers of exactly 0.8, 1 and 4.
constexpr float AREA = 62.5f, TOPW = 20.125f;
constexpr double CEL = 10.0;

// Bed of the section: uniform (one class, d50 = D84 = d ft) when ratio is 0,
// else two classes of half each with limits lo, m, hi (mm), whose median is m
// and whose D84 lies 0.68 of the way from m to hi; hi is chosen for the
// gradation ratio D84/d50 asked for.
struct Bed {
  double d;      // uniform size (ft) or class limit m (mm)
  double ratio;  // 0 uniform, else D84/d50
};

struct Case {
  const char* name;
  Bed bed;
  double V, y, b;  // velocity (ft/s), tube depth (ft), pier width (ft)
  int shape;
  float skew, kfr;
  float booked;  // DSPIER0
  double want;   // scour depth worked by hand (NONE: the law below only)
};

// Median and D84 (ft) of the bed as laid out.
void bed_sizes(const Bed& bed, double& d50, double& d84) {
  if (bed.ratio == 0.0) {
    d50 = d84 = static_cast<float>(bed.d);
    return;
  }
  const float m = static_cast<float>(bed.d);
  const float hi = static_cast<float>(bed.d * (1.0 + (bed.ratio - 1.0) / 0.68));
  d50 = FT * m;
  d84 = FT * (m + 0.68 * (double(hi) - m));
}

void setup(const Case& c) {
  reset_state();
  units::reset();
  State& s = st();
  s.JLINKS = 1;
  s.LCUR = 1;
  s.II(1) = 3;
  s.NXS = 3;
  const int i = 2, P = 2, K = 3;  // section 2 is network point 2
  if (c.bed.ratio == 0.0) {
    s.Nf = 1;
    s.DB(1) = 0.1f;
    s.DB(2) = 10.0f;
    s.dD(1) = static_cast<float>(c.bed.d);
    s.PFRAC(i, 1) = 1.0f;
  } else {
    s.Nf = 2;
    s.DB(1) = static_cast<float>(c.bed.d / 2);
    s.DB(2) = static_cast<float>(c.bed.d);
    s.DB(3) = static_cast<float>(c.bed.d * (1.0 + (c.bed.ratio - 1.0) / 0.68));
    s.PFRAC(i, 1) = s.PFRAC(i, 2) = 0.5f;
  }
  s.VELT(i, K) = static_cast<float>(c.V);
  s.AREAT(i, K) = AREA;
  s.WIDT(i, K) = TOPW;
  s.DEPT(i, K) = static_cast<float>(c.y);
  s.BPIER(P, 1) = static_cast<float>(c.b);
  s.ISHAPE(P, 1) = c.shape;
  s.PSKEW(P, 1) = c.skew;
  s.KFR(P, 1) = c.kfr;
  s.DSPIER0(i) = c.booked;
}

// The scour law, from the case data.
double scour_law(const Case& c) {
  double d50, d84;
  bed_sizes(c.bed, d50, d84);
  const double fr = c.V / CEL;
  const double sig = std::max(1.0, d84 / d50);
  const double T[9][3] = {{1.0, 0.70, 1.00},  {1.3, 0.75, 0.93}, {1.5, 0.96, 0.87},
                          {1.9, 0.75, 0.66},  {2.35, 0.50, 0.40}, {3.0, 0.28, 0.28},
                          {4.0, 0.19, 0.19},  {5.0, 0.16, 0.16}, {6.0, 0.14, 0.14}};
  double ka = 0.14, kb = 0.14;
  if (sig <= 1.0) {
    ka = 0.70, kb = 1.00;
  } else if (sig <= 6.0) {
    for (int j = 1; j < 9; ++j)
      if (sig <= T[j][0]) {
        const double t = (sig - T[j - 1][0]) / (T[j][0] - T[j - 1][0]);
        ka = T[j - 1][1] + t * (T[j][1] - T[j - 1][1]);
        kb = T[j - 1][2] + t * (T[j][2] - T[j - 1][2]);
        break;
      }
  }
  const bool fine = static_cast<float>(d50) <= 0.0022965879f;
  const double ks = !fine ? kb : fr >= 1 ? 1.0 : fr >= 0.8 ? ka : kb;
  const double k1 = c.shape == 2 ? 1.22 : c.shape == 3 ? 1.08 : 1.0;
  const double k2 = c.skew == 10.0f ? 1.3 : c.skew == 15.0f ? 1.4 : 1.0;
  const double r = c.b / static_cast<float>(d50), q = c.y / c.b;
  const double k3 = r >= 50 ? 1.0 : std::exp(0.01 - 3.25 / r);
  double k4 = 1.0;
  if (r >= 75 && q < 3.5) k4 = 0.23 * std::log(q) + 0.72;
  else if (r >= 50 && r < 75 && q < 3.5) k4 = 0.21 * std::log(q) + 0.74;
  else if (r >= 20 && r < 50 && q < 4) k4 = 0.72 * std::pow(q, 0.23);
  else if (r >= 15 && r < 20 && q < 5) k4 = 0.54 * std::pow(q, 0.4);
  else if (r < 15 && q < 15) k4 = std::exp(0.06 - 1.04 / q);
  const double k = k1 * k2 * k3 * k4;
  const double d = fr <= 1 ? 2.3 * c.b * k * ks : fr <= 4 ? c.kfr * c.b * k : 2.3 * c.b * k;
  return d - c.booked;
}

constexpr double C8 = 0.00390625;   // 2^-8 ft (1.19 mm): coarse uniform bed
constexpr double FINE = 0.0022965879;  // 0.7 mm, the largest fine median

TEST(Bridge, ScourDepthAgainstTheLaw) {
  const Bed coarse{C8, 0};
  const Bed coarse14{2.0, 1.4};   // d50 2 mm, D84/d50 = 1.4: kb = 0.90
  const Bed fine14{0.5, 1.4};     // d50 0.5 mm: ka = 0.855, kb = 0.90
  const float fine_next = std::nextafter(static_cast<float>(FINE), 1.0f);
  const Case cases[] = {
      // b = 1 ft on the 2^-8 ft bed: r = 256, y/b = 3.5: no size or depth effect.
      {"round nose, no skew", coarse, 5, 3.5, 1, 1, 0, 1, 0, 2.3},
      {"shape 2, skew 10", coarse, 5, 3.5, 1, 2, 10, 1, 0, 2.3 * 1.22 * 1.3},
      {"shape 3, skew 15", coarse, 5, 3.5, 1, 3, 15, 1, 0, 2.3 * 1.08 * 1.4},
      {"other shape and skew", coarse, 5, 3.5, 1, 4, 10.5f, 1, 0, 2.3},
      {"coarse graded bed, kb", coarse14, 5, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.90},
      {"coarse graded bed near critical, still kb", coarse14, 9, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.90},
      {"fine bed, Froude 0.7: kb", fine14, 7, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.90},
      {"fine bed, Froude 0.8: ka", fine14, 8, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.855},
      {"fine bed, Froude 0.9: ka", fine14, 9, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.855},
      {"fine bed, Froude exactly 1: ks 1, no KFR", fine14, 10, 3.5, 1, 1, 0, 0.5f, 0, 2.3},
      {"Froude 2: KFR", fine14, 20, 3.5, 1, 2, 0, 1.5f, 0, 1.5 * 1.22},
      {"Froude exactly 4: KFR", coarse14, 40, 3.5, 1, 2, 0, 1.5f, 0, 1.5 * 1.22},
      {"KFR at its lower limit", coarse, 20, 3.5, 1, 1, 0, 0.3f, 0, 0.3},
      {"KFR at its upper limit", coarse, 20, 3.5, 1, 1, 0, 2.3f, 0, 2.3},
      {"Froude above 4: no ks", Bed{2.0, 3.0}, 40.625, 3.5, 1, 2, 0, 1.5f, 0, 2.3 * 1.22},
      {"median exactly 0.7 mm counts as fine", Bed{FINE, 0}, 9, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.70},
      {"median just above 0.7 mm is coarse", Bed{fine_next, 0}, 9, 3.5, 1, 1, 0, 1, 0, 2.3},
      // Gradation rows.
      {"ratio 1.3, a table row", Bed{2.0, 1.3}, 5, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.93},
      {"ratio 2.0", Bed{2.0, 2.0}, 5, 3.5, 1, 1, 0, 1, 0, 2.3 * (0.66 - 0.26 * 0.1 / 0.45)},
      {"ratio 1.7, fine: ka peak side", Bed{0.5, 1.7}, 9, 3.5, 1, 1, 0, 1, 0,
       2.3 * (0.96 - 0.21 * 0.2 / 0.4)},
      {"ratio 6", Bed{2.0, 6.0}, 5, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.14},
      {"ratio 6.5", Bed{2.0, 6.5}, 5, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.14},
      {"ratio 8", Bed{2.0, 8.0}, 5, 3.5, 1, 1, 0, 1, 0, 2.3 * 0.14},
      // Size and depth factors on the 2^-8 ft bed, y/b = 2 unless noted.
      {"r 256, y/b 2", coarse, 5, 2, 1, 1, 0, 1, 0, 2.3 * (0.23 * std::log(2.0) + 0.72)},
      {"r exactly 75", coarse, 5, 0.5859375, 0.29296875, 1, 0, 1, 0,
       2.3 * 0.29296875 * (0.23 * std::log(2.0) + 0.72)},
      {"r exactly 50", coarse, 5, 0.390625, 0.1953125, 1, 0, 1, 0,
       2.3 * 0.1953125 * (0.21 * std::log(2.0) + 0.74)},
      {"r 50, y/b exactly 3.5", coarse, 5, 0.68359375, 0.1953125, 1, 0, 1, 0, 2.3 * 0.1953125},
      {"r 25.6", coarse, 5, 0.2, 0.1, 1, 0, 1, 0,
       2.3 * 0.1 * std::exp(0.01 - 3.25 / 25.6) * 0.72 * std::pow(2.0, 0.23)},
      {"r 25.6, y/b exactly 4", coarse, 5, 0.4, 0.1, 1, 0, 1, 0, 2.3 * 0.1 * std::exp(0.01 - 3.25 / 25.6)},
      {"r 16", coarse, 5, 0.125, 0.0625, 1, 0, 1, 0,
       2.3 * 0.0625 * std::exp(0.01 - 3.25 / 16) * 0.54 * std::pow(2.0, 0.4)},
      {"r 16, y/b exactly 5", coarse, 5, 0.3125, 0.0625, 1, 0, 1, 0, 2.3 * 0.0625 * std::exp(0.01 - 3.25 / 16)},
      {"r 10", coarse, 5, 0.078125, 0.0390625, 1, 0, 1, 0,
       2.3 * 0.0390625 * std::exp(0.01 - 0.325) * std::exp(0.06 - 0.52)},
      {"r 10, y/b 14.9", coarse, 5, 0.58203125, 0.0390625, 1, 0, 1, 0, NONE},
      {"r 10, y/b exactly 15", coarse, 5, 0.5859375, 0.0390625, 1, 0, 1, 0,
       2.3 * 0.0390625 * std::exp(0.01 - 0.325)},
      // Scour already booked.
      {"booked scour deeper than the pier scour", coarse, 5, 3.5, 1, 1, 0, 1, 3.0f, 2.3 - 3.0},
      {"all factors at once", Bed{0.5, 2.6}, 8.75, 0.15, 0.05, 3, 15, 1, 0.01f, NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup(c);
    BRIDGE(2, 3);
    const double got = st().DSPIER(2);
    const double law = scour_law(c);
    EXPECT_NEAR(got, law, 2e-6 * std::fabs(law) + 1e-7);
    if (!std::isnan(c.want)) {
      EXPECT_NEAR(law, c.want, 1e-5 * std::fabs(c.want));
      EXPECT_NEAR(got, c.want, 1e-5 * std::fabs(c.want));
    }
  }
}

// KFR outside 0.3..2.3 stops the run with code 3000, but only where the
// Froude number lies above 1 and at most 4.
TEST(Bridge, PierCoefficientChecked) {
  const Bed coarse{C8, 0};
  const struct {
    double V;
    float kfr;
    bool stops;
  } cases[] = {
      {20, 0.29f, true},  {20, 2.31f, true},  {40, 0.0f, true},   {10.01, 5.0f, true},
      {10, 0.0f, false},  {40.01, 0.0f, false}, {5, 5.0f, false},
      {-20, 0.0f, false},  // a reversed tube: the Froude number keeps the sign of the velocity
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("V " + std::to_string(c.V) + " KFR " + std::to_string(c.kfr));
    setup(Case{"", coarse, c.V, 3.5, 1, 1, 0, c.kfr, 0.25f, NONE});
    int code = 0;
    try {
      BRIDGE(2, 3);
    } catch (const StopCode& e) {
      code = e.code;
    }
    EXPECT_EQ(code, c.stops ? 3000 : 0);
    if (c.stops) {
      EXPECT_EQ(st().DSPIER(2), 0.0f);  // nothing written
    }
  }
}

}  // namespace
}  // namespace kav
