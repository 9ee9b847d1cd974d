// Pier-scour depth at a bridge section: the factors of shape, skew,
// gradation, size and depth and the flow-intensity ranges at points worked
// by hand; scour that is never negative, grows with the flow and has no
// jumps; and the scour beside a published multiplier method.
#include "sediment/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "hydraulics/datatr.h"

namespace kav {
namespace {

constexpr double FT = 0.0032808396;  // ft per mm
constexpr double TOPW = 20.0;        // top width of the tube (ft)

// Critical velocity (ft/s) of a bed of median d50 (ft) under a depth y (ft),
// as HEC-18 gives it for the choice between clear-water and live-bed scour:
// Vc = Ku y^(1/6) D50^(1/3), Ku = 11.17 in English units.
double vc_hec18(double y, double d50) { return 11.17 * std::pow(y, 1.0 / 6.0) * std::cbrt(d50); }

// Bed of the section: uniform (one class, d50 = D84) when ratio is 1, else
// two classes of half each with limits m/2, m, hi (mm), whose median is m and
// whose D84 lies 0.68 of the way from m to hi; hi is chosen for the
// gradation ratio D84/d50 asked for.
struct Bed {
  double mm;     // median (mm)
  double ratio;  // D84/d50, 1 for a uniform bed
};

double top_mm(const Bed& bed) { return bed.mm * (1.0 + (bed.ratio - 1.0) / 0.68); }

// Median (ft) as the bed's classes give it.
double median(const Bed& bed) {
  return bed.ratio == 1.0 ? static_cast<float>(bed.mm * FT) : FT * static_cast<float>(bed.mm);
}

void lay_bed(const Bed& bed) {
  State& s = st();
  const int i = 2;
  if (bed.ratio == 1.0) {
    s.Nf = 1;
    s.DB(1) = 0.05f;
    s.DB(2) = 40.0f;
    s.dD(1) = static_cast<float>(bed.mm * FT);
    s.PFRAC(i, 1) = 1.0f;
  } else {
    s.Nf = 2;
    s.DB(1) = static_cast<float>(bed.mm / 2);
    s.DB(2) = static_cast<float>(bed.mm);
    s.DB(3) = static_cast<float>(top_mm(bed));
    s.PFRAC(i, 1) = s.PFRAC(i, 2) = 0.5f;
  }
}

struct Pier {
  double b = 1.0;  // width (ft)
  int shape = 1;
  float skew = 0.0f;
  float kfr = 1.5f;
};

// Working section 2 (network point 2) of a three-point link, tube 3.
void lay_pier(const Pier& p) {
  reset_state();
  units::reset();
  State& s = st();
  s.JLINKS = 1;
  s.LCUR = 1;
  s.II(1) = 3;
  s.NXS = 3;
  s.BPIER(2, 1) = static_cast<float>(p.b);
  s.ISHAPE(2, 1) = p.shape;
  s.PSKEW(2, 1) = p.skew;
  s.KFR(2, 1) = p.kfr;
}

// The tube's flow: mean depth y (area y W over top width W), velocity V; its
// hydraulic radius is given separately (the scour takes the mean depth).
void lay_flow(double y, double V, double radius) {
  State& s = st();
  s.VELT(2, 3) = static_cast<float>(V);
  s.WIDT(2, 3) = static_cast<float>(TOPW);
  s.AREAT(2, 3) = static_cast<float>(y * TOPW);
  s.DEPT(2, 3) = static_cast<float>(radius);
}

double scour(const Pier& p, const Bed& bed, double y, double V, float booked = 0.0f) {
  lay_pier(p);
  lay_bed(bed);
  lay_flow(y, V, y);
  st().DSPIER0(2) = booked;
  BRIDGE(2, 3);
  return st().DSPIER(2);
}

// Velocity (ft/s) at flow intensity x over a bed under depth y.
double at_intensity(double x, const Bed& bed, double y) { return x * vc_hec18(y, median(bed)); }

// ---------------------------------------------------------------------------
// Points worked by hand.

// A logarithmic depth law a ln(q) + c, continued below the point where it
// meets its tangent through the origin by that tangent.
double tangent(double a, double c, double q) {
  const double qt = std::exp(1.0 - c / a);
  return q >= qt ? a * std::log(q) + c : a / qt * q;
}
// Ratios b/d50 at which the laws of the ranges 15-20 and 20-50 hold whole
// (their geometric middles), and above which that of b/d50 >= 75 does.
const double R2 = std::sqrt(300.0), R3 = std::sqrt(1000.0), R5 = 5625.0 / std::sqrt(3750.0);

struct Point {
  const char* name;
  Pier pier;
  Bed bed;
  double y;     // mean depth (ft)
  double x;     // flow intensity V/Vc
  double want;  // scour depth over the pier width
};

TEST(Bridge, ScourAtPointsWorkedByHand) {
  // A bed of 1.2 mm under a 1 ft pier: b/d50 254, no size effect; 20 ft of
  // water: no depth effect.
  const Bed coarse{1.2, 1};
  const Pier round{};
  const Pier p2{1.0, 2, 10.0f, 1.5f}, p3{1.0, 3, 15.0f, 1.5f}, p4{1.0, 4, 10.5f, 1.5f};
  const Bed graded14{2.0, 1.4};  // kb 0.90
  const Bed fine14{0.5, 1.4};    // ka 0.855 < kb 0.90
  const Bed fine17{0.5, 1.7};    // ka 0.855 > kb 0.765
  const Bed fine1{0.5, 1};       // ka 0.70 < kb 1
  const Bed graded3{5.0, 3.0};   // ka = kb = 0.28: threshold coefficient 0.644
  const double c1 = 2.3 * 0.28;
  const double q2 = 0.23 * std::log(2.0) + 0.72;
  // Pier widths giving the ratios b/d50 at which the depth laws hold whole,
  // on a 2 mm bed (d50 as the class stores it).
  const double d2 = median(Bed{2.0, 1});
  const double k3_31 = std::exp(0.065 - 3.25 / R3), k3_17 = std::exp(0.065 - 3.25 / R2);
  const double k3_10 = std::exp(0.065 - 0.325);
  const Point points[] = {
      {"round nose, no skew, clear water", round, coarse, 20, 0.5, 2.3},
      {"shape 2, skew 10", p2, coarse, 20, 0.5, 2.3 * 1.22 * 1.3},
      {"shape 3, skew 15", p3, coarse, 20, 0.5, 2.3 * 1.08 * 1.4},
      {"other shape and skew", p4, coarse, 20, 0.5, 2.3},
      {"graded coarse bed: kb", round, graded14, 20, 0.5, 2.3 * 0.90},
      {"graded coarse bed near the threshold: kb", round, graded14, 20, 0.95, 2.3 * 0.90},
      {"fine bed, ka below kb: kb", round, fine14, 20, 0.3, 2.3 * 0.90},
      {"fine bed, ka below kb, near the threshold: kb stands", round, fine14, 20, 0.9, 2.3 * 0.90},
      {"uniform fine bed near the threshold: 2.3", round, fine1, 20, 0.9, 2.3},
      {"fine bed, ka above kb: kb at low flow", round, fine17, 20, 0.8, 2.3 * 0.765},
      {"fine bed, ka above kb: half way to ka", round, fine17, 20, 0.9, 2.3 * 0.81},
      {"fine bed, ka above kb: ka at the threshold", round, fine17, 20, 1.0, 2.3 * 0.855},
      {"median 0.7 mm: half fine", round, Bed{0.7, 1.7}, 20, 1.0, 2.3 * 0.81},
      {"median 0.7/1.15 mm: fine", round, Bed{0.7 / 1.15, 1.7}, 20, 1.0, 2.3 * 0.855},
      {"median 0.7*1.15 mm: coarse", round, Bed{0.7 * 1.15, 1.7}, 20, 1.0, 2.3 * 0.765},
      // Live bed on the graded bed, KFR 1.5.
      {"live bed x sqrt 2", round, graded3, 20, std::sqrt(2.0), std::sqrt(c1 * 1.5)},
      {"live bed x 2: KFR", round, graded3, 20, 2.0, 1.5},
      {"live bed x 2 sqrt 2", round, graded3, 20, 2.0 * std::sqrt(2.0), std::sqrt(1.5 * 2.3)},
      {"live bed x 4: 2.3", round, graded3, 20, 4.0, 2.3},
      {"live bed x 10", round, graded3, 20, 10.0, 2.3},
      {"live bed x 2, KFR below the threshold value", Pier{1.0, 1, 0.0f, 0.3f}, graded3, 20, 2.0,
       c1},
      {"uniform bed, live bed x 2, KFR 0.5: never below 2.3", Pier{1.0, 1, 0.0f, 0.5f}, coarse, 20,
       2.0, 2.3},
      {"fine bed live, x 2, KFR 2.3", Pier{1.0, 1, 0.0f, 2.3f}, fine1, 20, 2.0, 2.3},
      // Depth factor, b/d50 254 (clear water).
      {"y/b 2", round, coarse, 2, 0.5, 2.3 * q2},
      {"y/b 1", round, coarse, 1, 0.5, 2.3 * 0.72},
      {"y/b 0.05: in proportion to the depth", round, coarse, 0.05, 0.5,
       2.3 * tangent(0.23, 0.72, 0.05)},
      {"y/b 5: 1", round, coarse, 5, 0.5, 2.3},
      // Size and depth factors where the laws hold whole; y/b 2 unless noted.
      {"b/d50 at the 20-50 law", Pier{R3 * d2}, Bed{2.0, 1}, 2 * R3 * d2, 0.5,
       2.3 * k3_31 * 0.72 * std::pow(2.0, 0.23)},
      {"b/d50 at the 20-50 law, y/b 0.1: shallow bound", Pier{R3 * d2}, Bed{2.0, 1}, 0.1 * R3 * d2,
       0.5, 2.3 * k3_31 * 4.5 / 2.3 * 0.1},
      {"b/d50 at the 15-20 law", Pier{R2 * d2}, Bed{2.0, 1}, 2 * R2 * d2, 0.5,
       2.3 * k3_17 * 0.54 * std::pow(2.0, 0.4)},
      {"b/d50 between the 15-20 and 20-50 laws", Pier{std::sqrt(R2 * R3) * d2}, Bed{2.0, 1},
       2 * std::sqrt(R2 * R3) * d2, 0.5,
       2.3 * std::exp(0.065 - 3.25 / std::sqrt(R2 * R3)) *
           std::sqrt(0.54 * std::pow(2.0, 0.4) * 0.72 * std::pow(2.0, 0.23))},
      {"b/d50 10, y/b 2", Pier{10 * d2}, Bed{2.0, 1}, 20 * d2, 0.5,
       2.3 * k3_10 * std::exp(0.06 - 0.52)},
      {"b/d50 10, y/b 0.5", Pier{10 * d2}, Bed{2.0, 1}, 5 * d2, 0.5,
       2.3 * k3_10 * std::exp(0.06 - 1.04) * std::pow(0.5, 0.4)},
      {"b/d50 10, y/b 20: 1", Pier{10 * d2}, Bed{2.0, 1}, 200 * d2, 0.5, 2.3 * k3_10},
      {"b/d50 past the 50-75 range, y/b 2", Pier{R5 * d2}, Bed{2.0, 1}, 2 * R5 * d2, 0.5, 2.3 * q2},
  };
  for (const Point& p : points) {
    SCOPED_TRACE(p.name);
    const double got = scour(p.pier, p.bed, p.y, at_intensity(p.x, p.bed, p.y));
    EXPECT_NEAR(got, p.want * p.pier.b, 2e-5 * p.want * p.pier.b);
  }
}

// The depth is the tube's mean depth A/W, for the depth factor and the
// intensity alike, whatever its hydraulic radius; the velocity counts by
// its size, whatever its direction; booked scour is taken off; a tube
// without water or a pier of no width has no scour; a velocity that is not a
// number is carried on.
TEST(Bridge, ApproachFlowOfTheTube) {
  const Pier pier{2.0};
  const Bed bed{1.0, 2.0};
  const double y = 3.0, V = 3.5;
  const double base = scour(pier, bed, y, V);
  EXPECT_GT(base, 0.0);

  lay_pier(pier);
  lay_bed(bed);
  lay_flow(y, V, 0.6 * y);
  BRIDGE(2, 3);
  EXPECT_EQ(st().DSPIER(2), static_cast<float>(base));

  EXPECT_EQ(scour(pier, bed, y, -V), static_cast<float>(base));
  EXPECT_NEAR(scour(pier, bed, y, V, 0.25f), base - 0.25, 1e-6);
  EXPECT_NEAR(scour(pier, bed, y, V, 9.0f), base - 9.0, 1e-5);  // booked deeper: none left
  EXPECT_EQ(scour(pier, bed, 0.0, V, 0.25f), -0.25f);
  EXPECT_EQ(scour(Pier{0.0}, bed, y, V), 0.0f);
  EXPECT_TRUE(std::isnan(scour(pier, bed, y, std::nan(""))));  // carried on, not stopped
}

// ---------------------------------------------------------------------------
// Faults mended.

// Shallow flow: the depth laws of the fine-bed ranges turned negative below
// y/b 0.044 (b/d50 >= 75) and 0.030 (50..75), and so did the scour (b 6 ft,
// depth 0.2 ft, 1 mm: -0.86 ft). The scour of a wide pier in shallow flow
// stays above 0 and at most 4.5 times the depth (times shape, skew and size
// factors, and the coefficient's share of 2.3).
TEST(Bridge, ShallowFlowScourIsNeverNegative) {
  const struct {
    double b, y, V, mm, ratio;
  } cases[] = {
      {6.0, 0.2, 2.0, 1.0, 1},   {6.0, 0.05, 1.0, 1.0, 1},  {6.0, 0.2, 1.0, 0.3, 1.5},
      {3.0, 0.1, 3.0, 0.5, 1},   {2.0, 0.05, 2.0, 0.2, 2},  {6.0, 0.25, 4.0, 11.0, 1},
      {6.0, 0.15, 4.0, 11.0, 1}, {5.0, 0.12, 6.0, 25.0, 1}, {0.5, 0.05, 1.0, 0.1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("b " + std::to_string(c.b) + " y " + std::to_string(c.y) + " d50 " +
                 std::to_string(c.mm));
    const double d = scour(Pier{c.b}, Bed{c.mm, c.ratio}, c.y, c.V);
    EXPECT_GT(d, 0.0);
    EXPECT_LE(d, 4.5 * c.y * (1 + 1e-6));
  }
}

// Scour against the velocity, 3 ft deep under a 1 ft pier. On uniform
// 0.5 mm sand it fell from 2.29 b to 1.61 b where the ripple factor set in
// near the threshold and to 1.50 b where the pier coefficient 1.5 took over;
// it now stays at 2.3 b (times the depth factor). On a graded fine bed
// (D84/d50 1.7) it grows from kb through ka at the threshold to 2.3 b.
TEST(Bridge, ScourGrowsWithTheVelocity) {
  const double y = 3.0, k4 = 0.23 * std::log(3.0) + 0.72;
  for (const Bed& sand : {Bed{0.5, 1}, Bed{0.5, 1.7}, Bed{0.3, 3.0}}) {
    SCOPED_TRACE("D84/d50 " + std::to_string(sand.ratio));
    double last = 0.0;
    for (double V = 0.1; V <= 12.0; V *= 1.02) {
      const double d = scour(Pier{}, sand, y, V);
      EXPECT_GE(d, last * (1 - 1e-6)) << "V " << V;
      last = std::max(last, d);
    }
  }
  EXPECT_NEAR(scour(Pier{}, Bed{0.5, 1}, y, 0.1), 2.3 * k4, 1e-5);
  EXPECT_NEAR(scour(Pier{}, Bed{0.5, 1}, y, 12.0), 2.3 * k4, 1e-5);
  EXPECT_NEAR(scour(Pier{}, Bed{0.5, 1.7}, y, 0.1), 2.3 * 0.765 * k4, 1e-5);
  EXPECT_NEAR(scour(Pier{}, Bed{0.5, 1.7}, y, 12.0), 2.3 * k4, 1e-5);
}

// Where two ranges meet (of b/d50 for the size and depth factors, of the
// median for the ripple factor, of the flow intensity), the scour on either
// side is the same. It jumped by up to 44 % at b/d50 15 and 33 % at 20 for
// y/b 1, and by 9 % at 50.
TEST(Bridge, NoJumpsWhereRangesMeet) {
  const double e = 1e-4;
  const struct {
    double r, q;
  } edges[] = {{15, 1},   {20, 1}, {50, 1}, {75, 1}, {15, 0.3}, {20, 0.3},  {50, 0.3},
               {75, 0.3}, {15, 3}, {20, 3}, {50, 3}, {75, 3},   {50, 0.05}, {75, 0.05}};
  const Bed gravel{8.0, 1};
  const double d = median(gravel);
  for (const auto& c : edges) {
    SCOPED_TRACE("b/d50 " + std::to_string(c.r) + " y/b " + std::to_string(c.q));
    const double lo = scour(Pier{c.r * (1 - e) * d}, gravel, c.q * c.r * d, 1.0);
    const double hi = scour(Pier{c.r * (1 + e) * d}, gravel, c.q * c.r * d, 1.0);
    EXPECT_NEAR(hi / lo, 1.0, 1e-3);
  }
  for (double mm : {0.7 / 1.15, 0.7, 0.7 * 1.15}) {
    SCOPED_TRACE("median " + std::to_string(mm) + " mm");
    const double lo = scour(Pier{}, Bed{mm * (1 - e), 1.4}, 20, 1.0);
    const double hi = scour(Pier{}, Bed{mm * (1 + e), 1.4}, 20, 1.0);
    EXPECT_NEAR(hi / lo, 1.0, 1e-3);
  }
  for (double x : {0.8, 1.0, 2.0, 4.0}) {
    for (const Bed& bed : {Bed{0.5, 1}, Bed{0.5, 1.7}, Bed{3.0, 3.0}}) {
      SCOPED_TRACE("V/Vc " + std::to_string(x) + " median " + std::to_string(bed.mm));
      const double lo = scour(Pier{}, bed, 20, at_intensity(x * (1 - e), bed, 20));
      const double hi = scour(Pier{}, bed, 20, at_intensity(x * (1 + e), bed, 20));
      EXPECT_NEAR(hi / lo, 1.0, 1e-3);
    }
  }
}

// ---------------------------------------------------------------------------
// Probe over the range of rivers: pier width 0.5-6 ft, depth 0.05-30 ft,
// velocity 0.1-12 ft/s, median 0.1-20 mm, D84/d50 1-4, every shape and
// skew. The scour is never negative, NaN or infinite; it grows with the
// depth and the velocity, or falls by at most 5 % from one point to the
// next; and from one median to the next (b/d50 10 % apart) it changes by at
// most 20 %.
std::vector<double> geometric(double lo, double hi, int n) {
  std::vector<double> v(n);
  for (int j = 0; j < n; ++j) v[j] = lo * std::pow(hi / lo, static_cast<double>(j) / (n - 1));
  return v;
}

TEST(Bridge, ProbeOverTheRangeOfRivers) {
  const std::vector<double> widths = {0.5, 1.0, 2.0, 3.0, 4.5, 6.0};
  const std::vector<double> depths = geometric(0.05, 30.0, 60);  // 11.5 % apart
  const std::vector<double> speeds = geometric(0.1, 12.0, 25);   // 22 % apart
  const std::vector<double> medians = geometric(0.1, 20.0, 57);  // 9.9 % apart
  const std::vector<double> ratios = {1.0, 1.5, 2.0, 3.0, 4.0};
  const int ny = static_cast<int>(depths.size()), nv = static_cast<int>(speeds.size());
  const int nd = static_cast<int>(medians.size());
  std::vector<double> d(static_cast<std::size_t>(nd) * ny * nv);
  auto at = [&](int k, int j, int m) -> double& {
    return d[(static_cast<std::size_t>(k) * ny + j) * nv + m];
  };

  int bad = 0, points = 0;
  double worst_y = 1.0, worst_v = 1.0, worst_r = 1.0;
  for (const double b : widths) {
    lay_pier(Pier{b});
    for (const double ratio : ratios) {
      for (int k = 0; k < nd; ++k) {
        lay_bed(Bed{medians[k], ratio});
        for (int j = 0; j < ny; ++j)
          for (int m = 0; m < nv; ++m) {
            lay_flow(depths[j], speeds[m], depths[j]);
            BRIDGE(2, 3);
            const double s = st().DSPIER(2);
            at(k, j, m) = s;
            ++points;
            if (!std::isfinite(s) || !(s > 0.0)) {
              if (++bad < 10) ADD_FAILURE() << "scour " << s << " at b " << b << " y " << depths[j];
            }
          }
      }
      for (int k = 0; k < nd; ++k)
        for (int j = 0; j < ny; ++j)
          for (int m = 0; m < nv; ++m) {
            const double s = at(k, j, m);
            if (j > 0) worst_y = std::min(worst_y, s / at(k, j - 1, m));
            if (m > 0) worst_v = std::min(worst_v, s / at(k, j, m - 1));
            if (k > 0) {
              const double c = s / at(k - 1, j, m);
              worst_r = std::max(worst_r, std::max(c, 1 / c));
            }
          }
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GE(worst_y, 0.95);
  EXPECT_GE(worst_v, 0.95);
  EXPECT_LE(worst_r, 1.20);
  RecordProperty("not_positive", std::to_string(bad) + " of " + std::to_string(points));
  RecordProperty("worst_depth_step", std::to_string(worst_y));
  RecordProperty("worst_velocity_step", std::to_string(worst_v));
  RecordProperty("worst_median_step", std::to_string(worst_r));

  // Shape and skew scale the scour and change nothing else.
  for (const int shape : {1, 2, 3, 4})
    for (const float skew : {0.0f, 10.0f, 15.0f, 12.5f}) {
      const double k = (shape == 2   ? 1.22
                        : shape == 3 ? 1.08
                                     : 1.0) *
                       (skew == 10.0f   ? 1.3
                        : skew == 15.0f ? 1.4
                                        : 1.0);
      for (int k50 = 0; k50 < nd; k50 += 8)
        for (int j = 0; j < ny; j += 7)
          for (int m = 0; m < nv; m += 3) {
            const double s =
                scour(Pier{2.0, shape, skew}, Bed{medians[k50], 2.0}, depths[j], speeds[m]);
            const double plain = scour(Pier{2.0}, Bed{medians[k50], 2.0}, depths[j], speeds[m]);
            ASSERT_TRUE(std::isfinite(s) && s > 0.0);
            ASSERT_NEAR(s, k * plain, 2e-6 * k * plain);
          }
    }
}

// ---------------------------------------------------------------------------
// Beside a published multiplier method: Melville (1997), "Pier and abutment
// scour: integrated approach", J. Hydraul. Eng. 123(2), 125-136, with the
// critical velocity of Melville & Coleman (2000), "Bridge Scour", for a round
// nose pier aligned with the flow (K_s = K_theta = K_G = 1):
//   ds = K_I K_yb K_d
//   K_yb = 2.4 b (b/y < 0.7), 2 sqrt(y b) (0.7..5), 4.5 y (b/y > 5)
//   K_I = (V - (Va - Vc)) / Vc, at most 1; Va = max(Vc, 0.8 Vca), Vca the
//         critical velocity of the armour, d50a = dmax / 1.8
//   K_d = 0.57 log10(2.24 b/d50) for b/d50 <= 25, else 1
//   Vc = u*c 5.75 log10(5.53 y/d50), u*c (m/s, d in mm) = 0.0115 +
//        0.0125 d^1.4 (0.1..1 mm), 0.0305 d^0.5 - 0.0065/d (1..100 mm).
double shear_velocity_mc(double mm) {
  return mm < 1.0 ? 0.0115 + 0.0125 * std::pow(mm, 1.4) : 0.0305 * std::sqrt(mm) - 0.0065 / mm;
}
double vc_mc(double y_m, double mm) {
  return shear_velocity_mc(mm) * 5.75 * std::log10(5.53 * y_m / (mm / 1000));
}

double melville1997(double b_ft, double y_ft, double v_fts, const Bed& bed) {
  const double b = 0.3048 * b_ft, y = 0.3048 * y_ft, V = 0.3048 * v_fts;
  const double vc = vc_mc(y, bed.mm);
  const double dmax = bed.ratio == 1.0 ? bed.mm : top_mm(bed);
  const double va = std::max(vc, 0.8 * vc_mc(y, dmax / 1.8));
  const double ki = std::clamp((V - (va - vc)) / vc, 0.0, 1.0);
  const double by = b / y;
  const double kyb = by < 0.7 ? 2.4 * b : by <= 5.0 ? 2.0 * std::sqrt(y * b) : 4.5 * y;
  const double r = b / (bed.mm / 1000);
  const double kd = r <= 25 ? 0.57 * std::log10(2.24 * r) : 1.0;
  return ki * kyb * kd / 0.3048;
}

// Flows near or above the critical velocity (where the pier allowance
// governs a scouring bed), from a shallow flow at a wide pier to a flood on
// a graded gravel bed: the scour lies within a factor 2 of the method's,
// below it where this formula's coarse-bed depth laws lower the scour more
// than that method's depth and size factors. Before these changes the
// first case gave -0.86 ft and the second 3.2 ft (a quarter of the method's
// 12 ft).
TEST(Bridge, BesideAPublishedMultiplierMethod) {
  const struct {
    const char* name;
    double b, y, V;
    Bed bed;
  } cases[] = {
      {"wide pier in shallow flow on 1 mm sand", 6, 0.2, 2, {1.0, 1}},
      {"flood on a graded bed, 5 mm, D84/d50 3", 5, 20, 10, {5.0, 3.0}},
      {"sand river, 0.3 mm, D84/d50 1.5", 3, 8, 4, {0.3, 1.5}},
      {"gravel, 15 mm, D84/d50 2", 2, 4, 8, {15.0, 2.0}},
      {"wide pier, 0.5 mm sand", 4, 1, 3, {0.5, 1}},
      {"fine sand at the threshold", 1, 3, 1.6, {0.5, 1}},
      {"coarse gravel at a small pier", 1, 1, 5, {20.0, 1}},
      {"large river in flood, 2 mm, D84/d50 4", 6, 30, 12, {2.0, 4.0}},
      {"shallow gravel bar", 3, 0.5, 4, {10.0, 2.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double ours = scour(Pier{c.b, 1, 0.0f, 2.3f}, c.bed, c.y, c.V);
    const double theirs = melville1997(c.b, c.y, c.V, c.bed);
    ASSERT_GT(theirs, 0.0);
    EXPECT_GE(ours / theirs, 0.5);
    EXPECT_LE(ours / theirs, 2.0);
  }
}

// ---------------------------------------------------------------------------

// KFR outside 0.3..2.3 stops the run with code 3000, but only where it is in
// force: a live bed of flow intensity above 1 and at most 4, in either
// direction of flow.
TEST(Bridge, PierCoefficientChecked) {
  const Bed bed{1.2, 1};
  const double y = 3.0;
  const struct {
    double x;
    float kfr;
    bool stops;
  } cases[] = {
      {2.0, 0.29f, true}, {2.0, 2.31f, true},  {3.99, 0.0f, true},  {1.01, 5.0f, true},
      {-2.0, 0.0f, true}, {0.99, 0.0f, false}, {4.01, 0.0f, false}, {0.5, 5.0f, false},
      {2.0, 0.3f, false}, {2.0, 2.3f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("V/Vc " + std::to_string(c.x) + " KFR " + std::to_string(c.kfr));
    lay_pier(Pier{1.0, 1, 0.0f, c.kfr});
    lay_bed(bed);
    lay_flow(y, at_intensity(c.x, bed, y), y);
    st().DSPIER0(2) = 0.25f;
    int code = 0;
    std::string reason;
    try {
      BRIDGE(2, 3);
    } catch (const StopCode& e) {
      code = e.code;
      reason = e.reason;
    }
    EXPECT_EQ(code, c.stops ? 3000 : 0);
    if (c.stops) {
      // The reason names the pier's point, its coefficient and the intensity.
      char want[96];
      std::snprintf(want, sizeof want, "the pier coefficient KFR = %g of link %d point %d",
                    static_cast<double>(c.kfr), st().LNUM(st().LCUR), ws_point(2));
      EXPECT_NE(reason.find(want), std::string::npos) << reason;
      EXPECT_NE(reason.find("lies outside 0.3..2.3 where the flow intensity V/Vc = "),
                std::string::npos)
          << reason;
    }
    if (c.stops) {
      EXPECT_EQ(st().DSPIER(2), 0.0f);  // nothing written
    }
  }
}

}  // namespace
}  // namespace kav
