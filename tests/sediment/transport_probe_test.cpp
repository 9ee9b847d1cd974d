// Every transport formula over the range of rivers: depth 0.1 to 50 ft,
// velocity 0.01 to 15 ft/s, slope 1e-6 to 1e-2, grains of 0.062 to 64 mm and
// water of 0 to 30 degC, on a coarse grid, keeping the points where Manning's
// n lies between 0.01 and 0.1 and the Froude number is at most 2; a uniform
// bed (one class) and a graded bed (three classes, a quarter, a half and a
// quarter, at half, once and twice the grid diameter). At every point: no
// NaN, no infinity, no negative class load, no more sediment than the mass
// of the water the tube carries, and that mass reached only in intense
// transport. Between neighbouring grid points (along
// each of the five axes) no jump: where two neighbours differ by more than a
// factor 10 the interval is halved, both halves in turn, until each piece
// differs by no more than that factor or by less than 1e-3 of the larger
// neighbour; a piece that cannot be settled down to 1e-6 of the axis value is
// a jump. A jump is excused only at a change of branch that the formula
// itself declares (the list below).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "common/fallvel.h"
#include "common/state.h"
#include "sediment/transport_bed.h"
#include "sediment/transport_total.h"

namespace kav {
namespace {

constexpr double C_FT = 0.0032808396;  // ft per mm
constexpr double WIDTH = 100.0;        // ft
// Mass of the water of 1 cfs over a day: short tons (62.4 lb/ft3) and
// metric tonnes (1000 kg/m3).
constexpr double SHORT_TONS = 62.4 * 86400.0 / 2000.0;
constexpr double TONNES = 0.3048 * 0.3048 * 0.3048 * 86400.0;

// A point of the range: depth (ft), velocity (ft/s), slope, grain (mm),
// water temperature (degC).
struct Pt {
  std::array<double, 5> x;
  double D() const { return x[0]; }
  double V() const { return x[1]; }
  double S() const { return x[2]; }
  double g() const { return x[3]; }
  double T() const { return x[4]; }
};
const char* const AXIS[5] = {"depth", "velocity", "slope", "grain", "temperature"};

bool kept(const Pt& p) {
  const double n = 1.486 / p.V() * std::pow(p.D(), 2.0 / 3.0) * std::sqrt(p.S());
  const double fr = p.V() / std::sqrt(32.174 * p.D());
  return n >= 0.01 && n <= 0.1 && fr <= 2.0;
}

struct Formula {
  const char* name;
  int ised;
  void (*run)(const int&);
  double unit;  // mass of the water of 1 cfs over a day in the formula's ton
};
const Formula FORMULAS[] = {
    {"YANG", 1, YANG, SHORT_TONS},       {"ACKERS", 2, ACKERS, SHORT_TONS},
    {"ENGHANS", 3, ENGHANS, SHORT_TONS}, {"MYPTMU", 4, MYPTMU, SHORT_TONS},
    {"VANRIJN 5", 5, VANRIJN, TONNES},   {"VANRIJN 6", 6, VANRIJN, TONNES},
    {"SCHOKLI", 7, SCHOKLI, TONNES},     {"TOFFA", 8, TOFFA, SHORT_TONS},
    {"SCHOK", 9, SCHOK, SHORT_TONS},
};

// The tube and the bed of a point, as the capacity step hands them to a
// formula: class limits doubling (as the Schoklitsch second form and
// Toffaleti take them), the section's hydraulic radius and bed slope those
// of the tube, FALLVEL for the water temperature.
// Every member a formula reads is set here, so the state is reset once per
// formula and bed only.
void load(const Pt& p, bool graded, int ised) {
  State& s = st();
  const double lo = p.g() / std::sqrt(2.0) / (graded ? 2.0 : 1.0);
  const double frac[3] = {0.25, 0.5, 0.25};
  s.Nf = graded ? 3 : 1;
  double l = lo;
  for (int k = 1; k <= s.Nf; ++k) {
    s.DRL(k) = static_cast<float>(l);
    s.DRU(k) = static_cast<float>(2.0 * l);
    s.DMM(k) = static_cast<float>(std::sqrt(static_cast<double>(s.DRL(k)) * s.DRU(k)));
    s.dD(k) = static_cast<float>(s.DMM(k) * C_FT);
    s.DB(k) = s.DRL(k);
    s.DB(k + 1) = s.DRU(k);
    const float f = graded ? static_cast<float>(frac[k - 1]) : 1.0f;
    s.PFRAC(1, k) = s.FRAC(k) = s.PBED0(1, k) = f;
    l *= 2.0;
  }
  s.DEP = static_cast<float>(p.D());
  s.VTUBE = static_cast<float>(p.V());
  s.WID = static_cast<float>(WIDTH);
  s.SLO = static_cast<float>(p.S());
  s.ARE = static_cast<float>(p.D() * WIDTH);
  s.QTUBE(1) = static_cast<float>(p.V() * p.D() * WIDTH);
  s.RSEC(1) = s.DEP;
  s.S0(1) = s.SLO;
  s.TEMP = static_cast<float>(32.0 + 1.8 * p.T());
  s.SGRAV = 2.65f;
  s.ised = ised;
  s.NXS = 1;
  s.LCUR = 1;
  s.II(1) = 1;
  s.CONV(1) = 1.0f;
  FALLVEL();
}

// What a point gives: the tube's load, and the first fault found there.
struct Result {
  double total = 0.0;
  std::string fault;
};

Result evaluate(const Formula& f, const Pt& p, bool graded) {
  load(p, graded, f.ised);
  const double water = std::fabs(static_cast<double>(st().QTUBE(1))) * f.unit;
  f.run(1);
  const State& s = st();
  Result r;
  for (int k = 1; k <= s.Nf; ++k) {
    const double q = s.QSK(k);
    std::ostringstream o;
    if (std::isnan(q))
      o << "NaN in class " << k;
    else if (std::isinf(q))
      o << "infinity in class " << k;
    else if (q < 0.0)
      o << "negative load " << q << " in class " << k;
    if (r.fault.empty()) r.fault = o.str();
    r.total += q;
  }
  if (r.fault.empty() && r.total > water * (1.0 + 1e-6)) {
    std::ostringstream o;
    o << "load " << r.total << " above the water, " << water;
    r.fault = o.str();
  }
  // The formulas reach the water's mass only in intense transport (fine sand
  // at Shields numbers of several units): a load at the water's mass where
  // even the finest class has a Shields number below 1 is a formula gone
  // wrong, held at the ceiling.
  const double shields = p.D() * p.S() / (1.65 * s.dD(1));
  if (r.fault.empty() && r.total >= water * (1.0 - 1e-5) && r.total > 0.0 && shields < 1.0) {
    std::ostringstream o;
    o << "load at the water's mass, " << water << ", at a Shields number of " << shields;
    r.fault = o.str();
  }
  return r;
}

std::string describe(const Pt& p) {
  std::ostringstream o;
  o << "D " << p.D() << " ft, V " << p.V() << " ft/s, S " << p.S() << ", " << p.g() << " mm, "
    << p.T() << " degC";
  return o.str();
}

// The grid.
const std::vector<double> GRID[5] = {
    {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50},
    {0.01, 0.03, 0.1, 0.3, 1, 2, 4, 8, 15},
    {1e-6, 3e-6, 1e-5, 3e-5, 1e-4, 3e-4, 1e-3, 3e-3, 1e-2},
    {0.062, 0.125, 0.25, 0.5, 1, 2, 4, 8, 16, 32, 64},
    {0, 15, 30},
};
// The graded bed is centred on the grid diameters whose three classes stay
// within 0.062 to 64 mm.
bool on_range(double g, bool graded) { return !graded || (g >= 0.1 && g <= 40.0); }

// The changes of branch the formulas declare, where a load may step, as a
// predicate on the two ends of a settled interval (a part in a million
// apart): true when a declared branch changes between them.
//   YANG: the sand set below 2 mm, the coarse set from 2 mm (the two sets do
//   not meet; a class of 2 mm carries about a twelfth of one just finer).
//   VANRIJN 5: the onset of suspension (van Rijn's shear velocity of 4 ws/D*,
//   0.4 ws above D* = 10): below it no suspended load, above it the profile's
//   load at once, up to some 20 times the bed load for fine sand.
bool declared_branch(const Formula& f, const Pt& a, const Pt& b, bool graded) {
  if (f.ised == 1) {
    auto sets = [&](const Pt& p) {
      load(p, graded, f.ised);
      int coarse = 0;
      for (int k = 1; k <= st().Nf; ++k) coarse += st().DMM(k) >= 2.0f;
      return coarse;
    };
    return sets(a) != sets(b);
  }
  if (f.ised == 5) {
    // Suspended load present: formula 5 carries more than formula 6.
    auto suspends = [&](const Pt& p) {
      const Formula bed{"VANRIJN 6", 6, VANRIJN, TONNES};
      return evaluate(f, p, graded).total > evaluate(bed, p, graded).total;
    };
    return suspends(a) != suspends(b);
  }
  return false;
}

double ratio(double a, double b) {
  const double hi = std::max(a, b), lo = std::min(a, b);
  if (hi == 0.0) return 1.0;
  return lo > 0.0 ? hi / lo : INFINITY;
}

Pt between(const Pt& a, const Pt& b, int axis) {
  Pt m = a;
  m.x[axis] = axis == 4 ? 0.5 * (a.x[axis] + b.x[axis]) : std::sqrt(a.x[axis] * b.x[axis]);
  return m;
}

// Settles the interval a..b (loads qa, qb) of one axis; scale is the larger
// load of the grid neighbours, floor a load too small to matter (a part per
// million of the water): a formula's onset, steep as its law is, from no
// load to loads of that size is no jump. Returns a description of a jump
// not excused, or "".
std::string settle(const Formula& f, bool graded, int axis, const Pt& a, const Pt& b, double qa,
                   double qb, double scale, double floor) {
  const double diff = std::fabs(qa - qb);
  if (ratio(qa, qb) <= 10.0 || diff <= 1e-3 * scale || diff <= floor) return "";
  // Relative width; the temperature axis (from 0 degC) in degrees.
  const double width = std::fabs(b.x[axis] - a.x[axis]) / (axis == 4 ? 1.0 : a.x[axis]);
  if (width < 1e-6) {
    if (declared_branch(f, a, b, graded)) return "";
    std::ostringstream o;
    o << "jump along " << AXIS[axis] << " at " << describe(a) << ": " << qa << " to " << qb;
    return o.str();
  }
  const Pt m = between(a, b, axis);
  const Result rm = evaluate(f, m, graded);
  if (!rm.fault.empty()) return rm.fault + " at " + describe(m);
  std::string j = settle(f, graded, axis, a, m, qa, rm.total, scale, floor);
  if (j.empty()) j = settle(f, graded, axis, m, b, rm.total, qb, scale, floor);
  return j;
}

TEST(TransportProbeTest, EveryFormulaGivesPossibleLoadsOverTheRangeOfRivers) {
  for (const Formula& f : FORMULAS) {
    for (bool graded : {false, true}) {
      SCOPED_TRACE(std::string(f.name) + (graded ? ", graded bed" : ", uniform bed"));
      reset_state();
      // Loads on the grid, by index (-1: a point not kept).
      const std::size_t n0 = GRID[0].size(), n1 = GRID[1].size(), n2 = GRID[2].size(),
                        n3 = GRID[3].size(), n4 = GRID[4].size();
      std::vector<double> q(n0 * n1 * n2 * n3 * n4, -1.0);
      auto index = [&](const std::array<std::size_t, 5>& i) {
        return (((i[0] * n1 + i[1]) * n2 + i[2]) * n3 + i[3]) * n4 + i[4];
      };
      auto point = [&](const std::array<std::size_t, 5>& i) {
        Pt p;
        for (int a = 0; a < 5; ++a) p.x[a] = GRID[a][i[a]];
        return p;
      };
      int points = 0, faults = 0, jumps = 0;
      std::array<std::size_t, 5> i{};
      for (i[0] = 0; i[0] < n0; ++i[0])
        for (i[1] = 0; i[1] < n1; ++i[1])
          for (i[2] = 0; i[2] < n2; ++i[2])
            for (i[3] = 0; i[3] < n3; ++i[3])
              for (i[4] = 0; i[4] < n4; ++i[4]) {
                const Pt p = point(i);
                if (!kept(p) || !on_range(p.g(), graded)) continue;
                ++points;
                const Result r = evaluate(f, p, graded);
                if (!r.fault.empty()) {
                  if (++faults <= 5) ADD_FAILURE() << r.fault << " at " << describe(p);
                  continue;
                }
                q[index(i)] = r.total;
              }
      for (i[0] = 0; i[0] < n0; ++i[0])
        for (i[1] = 0; i[1] < n1; ++i[1])
          for (i[2] = 0; i[2] < n2; ++i[2])
            for (i[3] = 0; i[3] < n3; ++i[3])
              for (i[4] = 0; i[4] < n4; ++i[4]) {
                const double qa = q[index(i)];
                if (qa < 0.0) continue;
                for (int a = 0; a < 5; ++a) {
                  std::array<std::size_t, 5> j = i;
                  if (++j[a] >= GRID[a].size()) continue;
                  const double qb = q[index(j)];
                  if (qb < 0.0) continue;
                  const Pt pa = point(i), pb = point(j);
                  const double floor =
                      1e-6 * std::min(pa.V() * pa.D(), pb.V() * pb.D()) * WIDTH * f.unit;
                  const std::string jump =
                      settle(f, graded, a, pa, pb, qa, qb, std::max(qa, qb), floor);
                  if (!jump.empty() && ++jumps <= 5) ADD_FAILURE() << jump;
                }
              }
      EXPECT_GT(points, graded ? 3000 : 6000);
      EXPECT_EQ(faults, 0);
      EXPECT_EQ(jumps, 0);
    }
  }
}

}  // namespace
}  // namespace kav
