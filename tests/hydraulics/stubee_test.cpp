// Stream tubes: equal shares of the conveyance on a rectangle and a
// trapezoid, the tube values as defined from the section discharge, the
// gradients along the link, and sections without discharge or without water.
#include "hydraulics/stubee.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/state.h"
#include "hydraulics/datatr.h"
#include "workset_fixture.h"

using namespace kav;
using wsfix::Points;

namespace {

// A link of `points` points with the same section at every point, stage ws
// and discharge q everywhere, Manning n = 0.03, loaded into the working set.
void tube_link(const Points& section, int points, int nstube, float ws, float q) {
  reset_state();
  State& s = st();
  s.IFRIC = 1;
  s.FRMETH.set("MANNING ");
  s.nstube = nstube;
  wsfix::make_link(1, points, 1, 2);
  for (int I = 1; I <= points; ++I) {
    wsfix::store_section(I, 1, section);
    s.Y(I, 1) = ws;
    s.Q(I, 1) = q;
  }
  s.LCUR = 1;
  DATATR(1);
}

// Conveyance 1.486 a r^(2/3) / n summed over the segments at a stage of 5 ft:
//   rectangle: a = 500, r = 5;
//   trapezoid: two triangles a = 12.5, p = 5 sqrt 2, and the bed a = 100, p = 20.
double k_manning(double a, double p) { return 1.486 / 0.03 * a * std::pow(a / p, 2.0 / 3.0); }
const double K_RECTANGLE = k_manning(500, 100);
const double K_TRAPEZOID = 2 * k_manning(12.5, 5 * std::sqrt(2.0)) + k_manning(100, 20);

// Tube values as defined from the section discharge, the water edges as the
// outer boundaries, the section's subsection boundaries kept.
TEST(Stubee, TubeValuesAndWaterEdges) {
  struct Case {
    const char* name;
    const Points* section;
    double K, A, T, xl, xr;
  } const sections[] = {
      // The right wall leans out by 1 ft over 99999 ft: the right water edge
      // of the rectangle is at 100.00005.
      {"rectangle", &wsfix::RECTANGLE, K_RECTANGLE, 500, 100, 0, 100.00005},
      {"trapezoid", &wsfix::TRAPEZOID, K_TRAPEZOID, 125, 30, 5, 35},
  };
  const float q = 1000.0f;
  for (const Case& c : sections) {
    for (int nt : {1, 4, 9}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(nt) + " tubes");
      tube_link(*c.section, 2, nt, 5.0f, q);
      State& s = st();
      s.XSUB(1, 1) = 17.0f;  // a subsection boundary of the section: kept
      STUBEE();
      const int i = 1;
      EXPECT_NEAR(s.KSEC(i), c.K, c.K * 1e-5);
      EXPECT_NEAR(s.ASEC(i), c.A, 1e-3);
      EXPECT_EQ(s.NSTUB1, nt + 1);
      EXPECT_FLOAT_EQ(s.QTUBE(i), q / nt);
      EXPECT_EQ(s.XTB(i, 1), s.XLW(i));
      EXPECT_EQ(s.XTB(i, nt + 1), s.XRW(i));
      EXPECT_NEAR(s.XTB(i, 1), c.xl, 1e-4);
      EXPECT_NEAR(s.XTB(i, nt + 1), c.xr, 1e-4);
      double area = 0, width = 0;
      for (int t = 1; t <= nt; ++t) {
        SCOPED_TRACE("tube " + std::to_string(t));
        EXPECT_LT(s.XTB(i, t), s.XTB(i, t + 1));
        EXPECT_FLOAT_EQ(s.VELT(i, t), q / (nt * s.AREAT(i, t)));
        const double qk = q / (static_cast<double>(nt) * s.CONVT(i, t));
        EXPECT_FLOAT_EQ(s.SLOPT(i, t), static_cast<float>(qk * qk));
        area += s.AREAT(i, t);
        width += s.WIDT(i, t);
      }
      EXPECT_NEAR(area, c.A, c.A * 1e-4);
      EXPECT_NEAR(width, c.T, 1e-3);
      if (nt == 1) {
        EXPECT_EQ(s.CONVT(i, 1), s.KSEC(i));
        EXPECT_EQ(s.AREAT(i, 1), s.ASEC(i));
        EXPECT_EQ(s.DEPT(i, 1), s.RSEC(i));
        EXPECT_EQ(s.WIDT(i, 1), s.TSEC(i));
      }
      EXPECT_EQ(s.XSUB(i, 1), 17.0f);
      EXPECT_EQ(s.NSUB(i), 1);
      EXPECT_EQ(s.FLGSUB, 0.0f);
    }
  }
}

// A rectangle divides into tubes of equal width, each with its share of the
// conveyance and the section's depth and velocity, at every stage (the water
// edge on the leaning right wall moves with the stage).
TEST(Stubee, RectangleEqualShares) {
  for (float h : {5.0f, 4.0f, 0.7f}) {
    for (int nt : {2, 4, 9}) {
      SCOPED_TRACE("depth " + std::to_string(h) + ", " + std::to_string(nt) + " tubes");
      tube_link(wsfix::RECTANGLE, 2, nt, h, 1000.0f);
      STUBEE();
      State& s = st();
      const double k = k_manning(100.0 * h, 100.0);
      for (int t = 1; t <= nt; ++t) {
        EXPECT_NEAR(s.XTB(1, t + 1), 100.0 * t / nt, 1e-3);
        EXPECT_NEAR(s.CONVT(1, t), k / nt, 1e-4 * k / nt);
        EXPECT_NEAR(s.AREAT(1, t), 100.0 * h / nt, 1e-3);
        EXPECT_NEAR(s.WIDT(1, t), 100.0 / nt, 1e-3);
        EXPECT_NEAR(s.DEPT(1, t), h, 1e-4);
        EXPECT_NEAR(s.VELT(1, t), 10.0 / h, 1e-4);
      }
    }
  }
}

// A natural section of 30 points: a left floodplain with a swale, a main
// channel with a deep thalweg against its right bank, a low bar, a right
// floodplain rising to a terrace.
const Points NATURAL = {{0, 12.0},  {14, 10.6},  {31, 9.8},   {45, 10.3},  {58, 9.1},
                        {70, 8.4},  {83, 8.9},   {97, 8.2},   {108, 6.5},  {116, 4.1},
                        {123, 2.2}, {131, 1.4},  {140, 1.0},  {152, 1.7},  {161, 2.6},
                        {168, 2.0}, {176, 0.3},  {183, -0.8}, {189, -0.2}, {194, 1.9},
                        {200, 4.8}, {207, 7.6},  {219, 8.7},  {236, 9.0},  {251, 8.6},
                        {266, 9.4}, {280, 10.2}, {293, 11.1}, {305, 12.6}, {314, 14.0}};

// The tubes divide the section's conveyance into equal shares, on the
// trapezoid and on a natural section with a side channel, from a shallow
// channel to a full floodplain: every tube conveys K/nstube within 0.1 %
// (the boundaries interpolated in the ten strips alone miss that by up to
// 50 % on the natural section, where conveyance is far from linear across a
// strip), the tube conveyances add up to the section's K, and every tube
// has the section's friction slope.
TEST(Stubee, TubesConveyEqualSharesOfTheSection) {
  struct Case {
    const char* name;
    const Points* section;
    std::vector<float> stages;
  } const cases[] = {
      {"trapezoid", &wsfix::TRAPEZOID, {0.6f, 2.5f, 5.0f, 8.0f, 9.9f}},
      {"natural", &NATURAL, {0.5f, 2.1f, 5.0f, 8.5f, 9.5f, 11.5f}},
  };
  double worst = 0;
  for (const Case& c : cases) {
    for (const float ws : c.stages) {
      for (int nt = 2; nt <= 9; ++nt) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(ws) + ", " + std::to_string(nt) +
                     " tubes");
        tube_link(*c.section, 2, nt, ws, 1000.0f);
        STUBEE();
        const State& s = st();
        const double share = s.KSEC(1) / nt;
        const double sf = s.SLOPT(1, 1);
        double sum = 0;
        for (int t = 1; t <= nt; ++t) {
          EXPECT_LT(s.XTB(1, t), s.XTB(1, t + 1));
          EXPECT_NEAR(s.CONVT(1, t), share, 1e-3 * share) << "tube " << t;
          EXPECT_NEAR(s.SLOPT(1, t), sf, 3e-3 * sf) << "tube " << t;
          worst = std::max(worst, std::fabs(s.CONVT(1, t) - share) / share);
          sum += s.CONVT(1, t);
        }
        EXPECT_NEAR(sum, s.KSEC(1), 1e-5 * s.KSEC(1));
      }
    }
  }
  std::printf("[ stream tubes ] largest tube conveyance error %.4f %% of K/nstube\n",
              100.0 * worst);
}

// The trapezoid at a stage of 5: ten strips of 3 ft from 5 to 35. A
// boundary that falls on the bed, where the accumulated conveyance grows
// linearly with the station, lies exactly where the bank triangle kT and
// the bed kB from 10 on reach the tube's share: xb = 10 + 20 (m K/n - kT)/kB.
// The tubes are symmetric about the middle of the bed.
TEST(Stubee, TrapezoidBoundaries) {
  const double kT = k_manning(12.5, 5 * std::sqrt(2.0)), kB = k_manning(100, 20);
  for (int nt : {4, 9}) {
    SCOPED_TRACE(std::to_string(nt) + " tubes");
    tube_link(wsfix::TRAPEZOID, 2, nt, 5.0f, 1000.0f);
    STUBEE();
    State& s = st();
    for (int m = 1; m < nt; ++m) {
      SCOPED_TRACE("boundary " + std::to_string(m + 1));
      const double target = m * K_TRAPEZOID / nt;
      if (target >= kT && target <= kT + kB) {
        EXPECT_NEAR(s.XTB(1, m + 1), 10 + 20 * (target - kT) / kB, 1e-3);
      }
      EXPECT_NEAR(s.XTB(1, m + 1) + s.XTB(1, nt + 1 - m), 40.0, 1e-3);
    }
    if (nt == 4) {
      EXPECT_NEAR(s.XTB(1, 3), 20.0, 1e-3);
    }
    for (int t = 1; t <= nt; ++t) {
      SCOPED_TRACE("tube " + std::to_string(t));
      EXPECT_NEAR(s.CONVT(1, t), K_TRAPEZOID / nt, 1e-4 * K_TRAPEZOID / nt);
      EXPECT_NEAR(s.SLOPT(1, t), s.SLOPT(1, 1), 1e-3 * s.SLOPT(1, 1));
    }
  }
}

// Without discharge, or with the flow reversed, the boundaries divide the
// conveyance as for the forward flow.
TEST(Stubee, ZeroAndReversedDischarge) {
  const int nt = 4;
  tube_link(wsfix::TRAPEZOID, 2, nt, 5.0f, 1000.0f);
  STUBEE();
  std::vector<float> xtb, velt, convt;
  for (int b = 1; b <= nt + 1; ++b) xtb.push_back(st().XTB(1, b));
  for (int t = 1; t <= nt; ++t) {
    velt.push_back(st().VELT(1, t));
    convt.push_back(st().CONVT(1, t));
  }

  for (float q : {0.0f, -1000.0f}) {
    SCOPED_TRACE(q);
    tube_link(wsfix::TRAPEZOID, 2, nt, 5.0f, q);
    State& s = st();
    for (int b = 1; b <= nt + 1; ++b) s.XTB(1, b) = -1.0f;  // left by an earlier link
    STUBEE();
    for (int b = 1; b <= nt + 1; ++b) EXPECT_NEAR(s.XTB(1, b), xtb[b - 1], 1e-3);
    for (int t = 1; t <= nt; ++t) {
      EXPECT_NEAR(s.CONVT(1, t), convt[t - 1], 1e-3 * convt[t - 1]);
      EXPECT_NEAR(s.VELT(1, t), q / 1000.0f * velt[t - 1], 1e-4);
    }
  }
}

// A dry section (stage below its bed): finite tubes without velocity or
// slope, between the first and the last point.
TEST(Stubee, DrySection) {
  tube_link(wsfix::TRAPEZOID, 2, 3, -1.0f, 50.0f);
  STUBEE();
  State& s = st();
  EXPECT_EQ(s.XTB(1, 1), 0.0f);
  EXPECT_EQ(s.XTB(1, 4), 40.0f);
  for (int t = 1; t <= 3; ++t) {
    EXPECT_EQ(s.VELT(1, t), 0.0f);
    EXPECT_EQ(s.SLOPT(1, t), 0.0f);
    EXPECT_EQ(s.AREAT(1, t), 0.0f);
    EXPECT_TRUE(std::isfinite(s.CONVT(1, t)));
    EXPECT_TRUE(std::isfinite(s.DEPT(1, t)));
    EXPECT_GT(s.WIDT(1, t), 0.0f);
  }
}

// Gradients towards the next section downstream over the reach between the
// two points; the downstream end copies the section above it. Rectangles at
// beds 0, 1, 2 (points 1, 2, 3) under a stage of 5: depths 5, 4, 3 and
// velocities q/(100 h); reaches of 1000 ft (1 -> 2) and 500 ft (2 -> 3).
TEST(Stubee, StreamwiseGradients) {
  const int nt = 2;
  tube_link(wsfix::RECTANGLE, 3, nt, 5.0f, 600.0f);
  State& s = st();
  s.REACH(2, 1) = 500.0f;
  for (int I = 1; I <= 3; ++I)
    for (int j = 3; j <= 4; ++j) s.ZSEC(4 - I, j) = static_cast<float>(I - 1);
  STUBEE();
  for (int t = 1; t <= nt; ++t) {
    EXPECT_NEAR(s.VELT(1, t), 2.0, 1e-4);  // point 3, depth 3
    EXPECT_NEAR(s.VELT(2, t), 1.5, 1e-4);
    EXPECT_NEAR(s.VELT(3, t), 1.2, 1e-4);
    EXPECT_NEAR(s.TUBDVX(1, t), (1.5 - 2.0) / 500.0, 1e-6);
    EXPECT_NEAR(s.TUBDVX(2, t), (1.2 - 1.5) / 1000.0, 1e-6);
    EXPECT_EQ(s.TUBDVX(3, t), s.TUBDVX(2, t));
    EXPECT_NEAR(s.TUBDRX(1, t), (s.DEPT(2, t) - s.DEPT(1, t)) / 500.0, 1e-7);
    EXPECT_NEAR(s.DEPT(2, t) - s.DEPT(1, t), 1.0, 1e-3);
    EXPECT_EQ(s.TUBDRX(3, t), s.TUBDRX(2, t));
  }
}

// Under the two-link node rule the tubes cover points II..2, each section
// with the discharge of its own point; the section left out keeps its tubes.
TEST(Stubee, ShortenedWorkingSet) {
  reset_state();
  State& s = st();
  s.IFRIC = 1;
  s.nstube = 2;
  wsfix::make_link(1, 3, 1, 2);
  wsfix::make_link(2, 2, 2, 3);
  wsfix::list_node(2, {-1, 2});
  for (int I = 1; I <= 3; ++I) {
    wsfix::store_section(I, 1, wsfix::RECTANGLE);
    s.Y(I, 1) = 5.0f;
    s.Q(I, 1) = 100.0f * I;
  }
  wsfix::store_section(2, 2, wsfix::RECTANGLE);
  s.LCUR = 1;
  DATATR(1);
  ASSERT_EQ(s.NXS, 2);
  s.VELT(3, 1) = -7.0f;
  STUBEE();
  EXPECT_EQ(s.QSEC(1), 300.0f);
  EXPECT_EQ(s.QSEC(2), 200.0f);
  EXPECT_NEAR(s.VELT(1, 1), 300.0 / 500.0, 1e-5);
  EXPECT_NEAR(s.VELT(2, 1), 200.0 / 500.0, 1e-5);
  EXPECT_EQ(s.VELT(3, 1), -7.0f);
  EXPECT_NEAR(s.TUBDVX(1, 1), (0.4 - 0.6) / 1000.0, 1e-7);
  EXPECT_EQ(s.TUBDVX(2, 1), s.TUBDVX(1, 1));
}

// With IZBM 1 or 2 the mean bed of the kernel becomes the point's TALWEG.
TEST(Stubee, MeanBedOfTheKernel) {
  for (int izbm : {0, 2}) {
    tube_link(wsfix::TRAPEZOID, 2, 3, 5.0f, 100.0f);
    State& s = st();
    s.IZBM = izbm;
    s.TALWEG(2, 1) = -9.0f;
    STUBEE();
    // Hydraulic depth 125/30 below the stage of 5.
    EXPECT_NEAR(s.TALWEG(2, 1), izbm == 2 ? 5.0 - 125.0 / 30.0 : -9.0, 1e-5);
  }
}

}  // namespace
