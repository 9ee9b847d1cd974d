// Link routing: the tube composition gathered from the points, the parent
// bed of the first step, and a whole step of one link with the Engelund-
// Hansen formula: the sediment volume balance of every tube, a reach in
// equilibrium, and the scour below a clear-water inflow.
#include "sediment/sedrout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "e2e/harness.h"
#include "hydraulics/datatr.h"
#include "hydraulics/workset_fixture.h"
#include "sediment/sediment_fixture.h"

using namespace kav;
using wsfix::Points;

namespace {

// Working section 1 holds the given points (slots 3..), walls, water
// surface wse, one tube per pair of boundaries in xtb, ALT 0.1 ft and two
// classes; point p (0-based) has active thicknesses bj[p] and storage cj[p].
void one_section(const Points& pts, float wse, const std::vector<float>& xtb,
                 const std::vector<std::pair<float, float>>& bj,
                 const std::vector<std::pair<float, float>>& cj) {
  reset_state();
  State& s = st();
  s.NXS = 1;
  s.Nf = 2;
  s.ALT = 0.1f;
  s.nstube = static_cast<int>(xtb.size()) - 1;
  const int n = static_cast<int>(pts.size());
  s.NPTS(1) = n;
  s.ZSEC(1, 1) = static_cast<float>(n);
  s.XSEC(1, 2) = pts.front().first;
  s.ZSEC(1, 2) = 99999.0f;
  for (int j = 0; j < n; ++j) {
    s.XSEC(1, j + 3) = pts[j].first;
    s.ZSEC(1, j + 3) = pts[j].second;
    s.BJ(1, j + 3, 1) = bj[j].first;
    s.BJ(1, j + 3, 2) = bj[j].second;
    s.PJ(1, j + 3, 1) = bj[j].first / 0.1f;
    s.PJ(1, j + 3, 2) = bj[j].second / 0.1f;
    s.CJ(1, j + 3, 1) = cj[j].first;
    s.CJ(1, j + 3, 2) = cj[j].second;
  }
  s.XSEC(1, n + 3) = pts.back().first + 1.0f;
  s.ZSEC(1, n + 3) = 99999.0f;
  s.WSE(1) = wse;
  for (std::size_t b = 0; b < xtb.size(); ++b) s.XTB(1, static_cast<int>(b) + 1) = xtb[b];
  s.PBED0(1, 1) = 0.3f;
  s.PBED0(1, 2) = 0.7f;
}

// Each tube point counts with the wetted bed length it stands for: the
// composition is the length-weighted mean of the points in the tube.
TEST(TubeComposition, WeightsAreWettedBedLengths) {
  // V section, water surface 4, tubes [2, 10] and [10, 18]: point (6, 2)
  // stands for the slope from the water edge, sqrt(4^2 + 2^2), and up to the
  // boundary, sqrt(4^2 + 2^2); the bottom point (10, 0) on the boundary only
  // for half the segment to its left in tube 1, sqrt(4^2 + 2^2) / 2, and for
  // the slope up to the right water edge, sqrt(8^2 + 4^2), in tube 2.
  const Points V = {{0, 5}, {6, 2}, {10, 0}, {20, 5}};
  // Asymmetric trapezoid, one tube between the water edges 2 and 33.75.
  const Points T = {{0, 5}, {10, 0}, {30, 1}, {35, 5}};
  const double wv1 = 2 * std::sqrt(20.0), wv2 = 0.5 * std::sqrt(20.0);
  const double wt1 = std::sqrt(80.0) + 0.5 * std::sqrt(401.0);
  const double wt2 = 0.5 * std::sqrt(401.0) + std::sqrt(3.75 * 3.75 + 9.0);
  struct Case {
    const char* name;
    const Points* pts;
    std::vector<float> xtb;
    int K;
    double wa, wb;  // weights of the first and second point holding material
  } const cases[] = {
      {"V, tube 1", &V, {2, 10, 18}, 1, wv1, wv2},
      {"V, tube 2", &V, {2, 10, 18}, 2, 0.0, 1.0},
      {"trapezoid", &T, {2, 33.75f}, 1, wt1, wt2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second and third points carry class 1 and class 2 alone; the end
    // points carry material that must not count (outside every tube).
    one_section(*c.pts, 4.0f, c.xtb, {{0.05f, 0.05f}, {0.1f, 0.0f}, {0.0f, 0.1f}, {0.05f, 0.05f}},
                {{9, 9}, {0.2f, 0.0f}, {0.0f, 0.0f}, {9, 9}});
    tube_composition(1, c.K);
    State& s = st();
    const double fa = c.wa / (c.wa + c.wb), fb = c.wb / (c.wa + c.wb);
    EXPECT_NEAR(s.PFRAC(1, 1), fa, 1e-5);
    EXPECT_NEAR(s.PFRAC(1, 2), fb, 1e-5);
    EXPECT_NEAR(s.BACT(1, 1), 0.1 * fa, 1e-6);
    EXPECT_NEAR(s.BACT(1, 2), 0.1 * fb, 1e-6);
    EXPECT_NEAR(s.CBED(1, 1), 0.2 * fa, 1e-6);
    EXPECT_NEAR(s.CBED(1, 2), 0.0, 1e-6);
  }
}

TEST(TubeComposition, DryTubeTakesTheParentBed) {
  // Tube [0, 10] of a section whose points there stand above the water.
  one_section({{0, 5}, {10, 4.5f}, {20, 0}, {30, 5}}, 4.0f, {0, 10, 25},
              {{0.1f, 0}, {0.1f, 0}, {0.1f, 0}, {0.1f, 0}}, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
  tube_composition(1, 1);
  State& s = st();
  EXPECT_FLOAT_EQ(s.PFRAC(1, 1), 0.3f);
  EXPECT_FLOAT_EQ(s.PFRAC(1, 2), 0.7f);
  EXPECT_FLOAT_EQ(s.BACT(1, 1), 0.03f);
  EXPECT_FLOAT_EQ(s.BACT(1, 2), 0.07f);
  EXPECT_EQ(s.CBED(1, 1), 0.0f);
}

// The composition is read from the section without changing it: equal
// neighbouring stations and elevations stay as they are (moving them would
// change the bed the section holds), also where a point on a tube boundary
// shares its station with the next point; the weights stay finite there.
TEST(TubeComposition, EqualNeighboursStayAsTheyAre) {
  const Points pts = {{0, 100}, {10, 100}, {20, 100}, {20, 97}, {30, 103}};
  const struct {
    const char* name;
    std::vector<float> xtb;
    int K;
  } cases[] = {{"one tube", {0, 30}, 1},
               {"tube ending at the equal stations", {0, 20, 30}, 1},
               {"tube starting at the equal stations", {0, 20, 30}, 2}};
  for (const auto& c : cases)
    for (int isedopt : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + ", ISEDOPT " + std::to_string(isedopt));
      one_section(pts, 102.0f, c.xtb, {{0.1f, 0}, {0.1f, 0}, {0.1f, 0}, {0.1f, 0}, {0.1f, 0}},
                  {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
      State& s = st();
      s.ISEDOPT = isedopt;
      s.BACT(1, 1) = 0.02f;
      s.BACT(1, 2) = 0.08f;
      float x0[10], z0[10];
      for (int j = 1; j <= 8; ++j) x0[j] = s.XSEC(1, j), z0[j] = s.ZSEC(1, j);
      tube_composition(1, c.K);
      for (int j = 1; j <= 8; ++j) {
        EXPECT_EQ(s.XSEC(1, j), x0[j]) << "slot " << j;
        EXPECT_EQ(s.ZSEC(1, j), z0[j]) << "slot " << j;
      }
      EXPECT_FLOAT_EQ(s.BACT(1, 1), isedopt ? 0.02f : 0.1f);
      EXPECT_FLOAT_EQ(s.PFRAC(1, 1), isedopt ? 0.0f : 1.0f);
    }
}

// ------------------------------------------------------------ whole link

constexpr int POINTS = 4;
constexpr int TUBES = 3;
constexpr float REACH = 2000.0f;

// A prismatic link of four points with the same trapezoid and water surface
// everywhere (the tubes, and so the capacity, are the same at every section),
// two classes, Engelund-Hansen, first sediment step, loaded into the working
// set. The middle of the bed stands `middle` ft above its toes.
void engelund_link(float altf, float middle = 0.5f) {
  reset_state();
  // The routing may say on the main listing that it routes the step in
  // parts (its transport is large for its reaches).
  static const kavtest::TempDir listing;
  units::reset();
  units::open_created(UNIT_MAIN, (listing.path() / "main.out").string());
  State& s = st();
  s.IT = 2;
  sedfix::engelund_two_classes(s);
  s.nstube = TUBES;
  s.DTSED = 0.05f;
  wsfix::make_link(1, POINTS, 1, 2, REACH);
  s.ALTF(1) = altf;
  for (int I = 1; I <= POINTS; ++I) {
    wsfix::store_section(I, 1, {{0, 10}, {10, 0}, {20, middle}, {30, 0}, {40, 10}});
    s.Y(I, 1) = 5.0f;
    s.Q(I, 1) = 900.0f;
    s.ZFILLN(I, 1) = 9999.0f;
    s.ZHARDN(I, 1) = -9999.0f;
    s.PBED0N(I, 1, 1) = 0.4f;
    s.PBED0N(I, 2, 1) = 0.6f;
  }
  s.LCUR = 1;
  DATATR(1);
}

void set_inflow(const std::vector<float>& perclass) {
  for (int t = 1; t <= TUBES; ++t)
    for (int k = 1; k <= 2; ++k) st().QSIN(t, k, 1) = perclass[k - 1];
}

// Area of working section i below the level 10 ft (the bank tops), from its
// points.
double area_below_banks(int i) {
  const State& s = st();
  double a = 0.0;
  for (int j = 4; j <= s.NPTS(i) + 2; ++j)
    a += (double(s.XSEC(i, j)) - s.XSEC(i, j - 1)) *
         ((10.0 - s.ZSEC(i, j)) + (10.0 - s.ZSEC(i, j - 1))) * 0.5;
  return a;
}

// What enters the link's tubes at the upstream end in the sub-step leaves
// them at the downstream end or lies on the bed that the sections hold: the
// area the sections lost times the length of their control volumes (half
// the reaches to both neighbours, the one reach at an end) times the solid
// fraction.
void expect_balance(const std::vector<double>& area_before) {
  const State& s = st();
  double in = 0, out = 0, bed = 0;
  for (int K = 1; K <= TUBES; ++K)
    for (int k = 1; k <= 2; ++k) {
      in += s.QSIN(K, k, 1);
      out += s.QSOUT(K, k, 1);
    }
  for (int i = 1; i <= s.NXS; ++i) bed += (area_before[i] - area_below_banks(i)) * REACH * 0.6;
  EXPECT_NEAR(in, out + bed, 1e-4 * (in + out + std::fabs(bed)));
}

TEST(Sedrout, VolumeBalanceOfEveryTube) {
  struct Case {
    const char* name;
    float altf;
    std::vector<float> inflow;
  } const cases[] = {
      {"clear water, thin active layer (supply limit)", 5.0f, {0.0f, 0.0f}},
      {"clear water, thick active layer", 5000.0f, {0.0f, 0.0f}},
      {"overloaded inflow", 50.0f, {4000.0f, 9000.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engelund_link(c.altf);
    set_inflow(c.inflow);
    std::vector<double> area(POINTS + 1);
    for (int i = 1; i <= POINTS; ++i) area[i] = area_below_banks(i);
    SEDROUT();
    State& s = st();
    ASSERT_GT(s.QSOUT(1, 1, 1), 0.0f);  // the reach carries sediment
    // A thin layer is carried off at the upstream section class by class:
    // class 1 takes its 0.4 ALT, refilled from the parent bed (0.4, 0.6), so
    // class 2 then holds (0.6 + 0.4 * 0.6) ALT and loses that.
    if (c.altf == 5.0f) {
      for (int K = 1; K <= TUBES; ++K) EXPECT_FLOAT_EQ(s.DZTUB(POINTS, 1, K), -1.24f * s.ALT);
    }
    expect_balance(area);
    // The link's load at every point is the sum of its tubes' loads.
    for (int I = 1; I <= POINTS; ++I) {
      double sum = 0;
      for (int t = 1; t <= TUBES; ++t) sum += s.QTUBLK(I, 1, t);
      EXPECT_FLOAT_EQ(s.QSLOAD(I, 1), static_cast<float>(sum));
    }
  }
}

// Below a clear-water inflow the reach scours: the upstream section loses
// bed in every tube and its submerged points go down.
TEST(Sedrout, ClearWaterInflowScours) {
  engelund_link(50.0f);
  set_inflow({0.0f, 0.0f});
  State& s = st();
  const float z_before = s.ZSEC(1, 5);  // the middle point (20, 0.5)
  SEDROUT();
  for (int K = 1; K <= TUBES; ++K) EXPECT_LT(s.DZTUB(POINTS, 1, K), 0.0f);
  EXPECT_LT(s.ZSEC(1, 5), z_before);
  // The dry points above the water do not move.
  EXPECT_EQ(s.ZSEC(1, 3), 10.0f);
  EXPECT_EQ(s.ZSEC(1, 7), 10.0f);
}

// The capacity of every tube of the link, class by class ([K][k - 1]): the
// outflow of the reach below a clear-water inflow, with an active layer
// thick enough that no section runs short of material.
std::vector<std::vector<float>> tube_capacities(float middle = 0.5f) {
  engelund_link(5000.0f, middle);
  set_inflow({0.0f, 0.0f});
  SEDROUT();
  std::vector<std::vector<float>> cap(TUBES + 1);
  for (int K = 1; K <= TUBES; ++K)
    for (int k = 1; k <= 2; ++k) cap[K].push_back(st().QSOUT(K, k, 1));
  return cap;
}

// A uniform reach fed with its own capacity neither scours nor fills. The
// bed is level between its banks: a lateral slope under water would send
// the moving bed down it, from tube to tube.
TEST(Sedrout, UniformReachInEquilibrium) {
  const auto cap = tube_capacities(0.0f);

  engelund_link(5000.0f, 0.0f);
  State& s = st();
  for (int K = 1; K <= TUBES; ++K)
    for (int k = 1; k <= 2; ++k) s.QSIN(K, k, 1) = cap[K][k - 1];
  std::vector<float> z_before;
  for (int j = 3; j <= s.NPTS(2) + 2; ++j) z_before.push_back(s.ZSEC(2, j));
  SEDROUT();
  for (int K = 1; K <= TUBES; ++K) {
    for (int i = 1; i <= POINTS; ++i) EXPECT_NEAR(s.DZTUB(i, 1, K), 0.0f, 1e-6);
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(s.QSOUT(K, k, 1), cap[K][k - 1], 1e-5 * cap[K][k - 1]);
  }
  for (int j = 3; j <= s.NPTS(2) + 2; ++j)
    EXPECT_NEAR(s.ZSEC(2, j), z_before[static_cast<std::size_t>(j - 3)], 1e-6) << "slot " << j;
}

// The first sediment step starts the layers from the parent bed once: the
// deposits of every tube and every sub-step stay in the layers of the points
// they raised. With no storage at the start, what a point has risen is what
// its storage layer holds.
TEST(Sedrout, FirstStepKeepsTheLayersOfEveryTubeAndSubStep) {
  // The inflow brings a tenth more of every class than the tubes carry, on
  // a level bed (no lateral slope sends a tube's bed to its neighbour).
  const auto cap = tube_capacities(0.0f);
  for (int nsstep : {1, 2}) {
    SCOPED_TRACE(std::to_string(nsstep) + " sub-steps");
    engelund_link(50.0f, 0.0f);
    State& s = st();
    s.NSSTEP = nsstep;
    for (int K = 1; K <= TUBES; ++K)
      for (int k = 1; k <= 2; ++k) s.QSIN(K, k, 1) = 1.1f * cap[K][k - 1];
    float z0[8];
    for (int j = 3; j <= 7; ++j) z0[j] = s.ZSEC(1, j);
    SEDROUT();
    int seen = 0;
    for (int j = 3; j <= 7; ++j) {
      const float x = s.XSEC(1, j);
      bool inside = false, on_boundary = false;
      for (int K = 1; K <= TUBES; ++K) {
        inside = inside || (s.XTB(1, K) < x && x < s.XTB(1, K + 1));
        on_boundary = on_boundary || x == s.XTB(1, K + 1);
      }
      if (!inside || on_boundary || !(z0[j] < s.WSE(1))) continue;
      SCOPED_TRACE("point at station " + std::to_string(x));
      const double rise = static_cast<double>(s.ZSEC(1, j)) - z0[j];
      EXPECT_GT(rise, 0.0);
      EXPECT_NEAR(s.CJ(1, j, 1) + s.CJ(1, j, 2), rise, 1e-5 * rise);
      EXPECT_NEAR(s.BJ(1, j, 1) + s.BJ(1, j, 2), s.ALT, 1e-6);
      ++seen;
    }
    EXPECT_EQ(seen, 3);  // the three bed points, one in each tube
  }
}

// Lateral sediment at the first sediment step, when the layers of the points
// are not loaded yet, is split by the parent bed: all of it enters the tubes.
TEST(Sedrout, FirstStepLateralSedimentIsSplitByTheParentBed) {
  engelund_link(50.0f);
  State& s = st();
  s.QSLATN(2, 1) = 600.0f;  // working section 3
  DATATR(1);
  set_inflow({0.0f, 0.0f});
  SEDROUT();
  double total = 0.0;
  for (int t = 1; t <= TUBES; ++t) {
    // Parent bed 0.4 / 0.6, a third to each tube.
    EXPECT_FLOAT_EQ(s.QSLAT(3, t, 1), 600.0f * 0.4f / 3.0f);
    EXPECT_FLOAT_EQ(s.QSLAT(3, t, 2), 600.0f * 0.6f / 3.0f);
    for (int k = 1; k <= 2; ++k) total += s.QSLAT(3, t, k);
  }
  EXPECT_NEAR(total, 600.0, 1e-3);
}

}  // namespace
