// Bed change of a tube: the vertical move of its points within the water
// surface, the deposition ceiling and the non-erodible floor, and a whole
// tube step in which the inflow deposits at the first section.
#include "sediment/tubelod.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/state.h"

using namespace kav;

namespace {

// Working section 1: points at stations 2, 6, 10, 14, 18 with the given
// elevations, water surface 5, tubes [0, 10] and [10, 20].
void section(const std::vector<float>& z, float zfill, float zhard) {
  reset_state();
  State& s = st();
  s.nstube = 2;
  s.NPTS(1) = 5;
  for (int p = 0; p < 5; ++p) {
    s.XSEC(1, p + 3) = 2.0f + 4.0f * p;
    s.ZSEC(1, p + 3) = z[static_cast<std::size_t>(p)];
  }
  s.WSE(1) = 5.0f;
  s.ZFILL(1) = zfill;
  s.ZHARD(1) = zhard;
  s.XTB(1, 1) = 0.0f;
  s.XTB(1, 2) = 10.0f;
  s.XTB(1, 3) = 20.0f;
}

struct Move {
  bool raise;
  int K;
  float dz;
};

TEST(RaiseDeepen, PointsMoveWithinTheirLimits) {
  struct Case {
    const char* name;
    std::vector<float> z;
    float zfill, zhard;
    std::vector<Move> moves;
    std::vector<float> want;
  } const cases[] = {
      {"a deposit that would lift a point out of the water leaves it",
       {4.95f, 4.8f, 3, 2, 2},
       9999,
       -9999,
       {{true, 1, 0.1f}},
       {4.95f, 4.9f, 3.1f, 2, 2}},
      {"points above the water do not rise",
       {6, 7, 8, 2, 2},
       9999,
       -9999,
       {{true, 1, 0.5f}},
       {6, 7, 8, 2, 2}},
      {"the ceiling holds every point of the tube, even with no change",
       {4.5f, 6, 3, 4.5f, 6},
       4.0f,
       -9999,
       {{true, 1, 0.0f}},
       {4, 4, 3, 4.5f, 6}},
      {"the floor lifts every point of the tube",
       {2, 3, 6, 2, 1},
       9999,
       2.5f,
       {{false, 2, 0.01f}},
       {2, 3, 6, 2.5f, 2.5f}},
      {"a point that the lowering would take to the floor stays",
       {3, 4, 4, 3, 3},
       9999,
       1.5f,
       {{false, 1, 2.0f}},
       {3, 2, 2, 3, 3}},
      {"a point that a deposit would lift above the ceiling stays",
       {3.5f, 3, 3, 3, 3},
       3.8f,
       -9999,
       {{true, 1, 0.5f}},
       {3.5f, 3.5f, 3.5f, 3, 3}},
      {"a point on a shared boundary moves with both tubes",
       {3, 3, 3, 3, 3},
       9999,
       -9999,
       {{true, 1, 0.1f}, {true, 2, 0.2f}},
       {3.1f, 3.1f, 3.3f, 3.2f, 3.2f}},
      {"scour in one tube, deposit in the other",
       {3, 3, 3, 3, 3},
       9999,
       -9999,
       {{false, 1, 0.5f}, {true, 2, 0.25f}},
       {2.5f, 2.5f, 2.75f, 3.25f, 3.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    section(c.z, c.zfill, c.zhard);
    for (const Move& m : c.moves) {
      if (m.raise)
        RAISE(1, m.K, m.dz);
      else
        DEEPEN(1, m.K, m.dz);
    }
    for (int p = 0; p < 5; ++p)
      EXPECT_NEAR(st().ZSEC(1, p + 3), c.want[static_cast<std::size_t>(p)], 1e-6)
          << "point " << p + 1;
    EXPECT_EQ(st().NSTUB1, 3);
  }
}

// One tube over two sections 100 ft apart, 20 ft wide, porosity 0.4, one
// class, no formula (no capacity): the 120 ft3 that enter the tube deposit at
// the first section, whose two submerged points stand for 15 ft of the
// section (7.5 ft each, half the distance between their neighbours), on a
// control volume of 100 x 0.6 x 15 = 900 ft2 of bed: 2/15 ft. The area of
// the section then grows by 15 x 2/15 = 2 ft2, 120 ft3 of solids over the
// control volume's 100 ft.
void deposit_tube(int isedopt) {
  reset_state();
  State& s = st();
  s.ISEDOPT = isedopt;
  s.LCUR = 1;
  s.II(1) = 2;
  s.NXS = 2;
  s.nstube = 1;
  s.Nf = 1;
  s.ised = 0;
  s.dD(1) = 0.001f;
  s.TEMP = 68.0f;
  s.SGRAV = 2.65f;
  s.POROS = 0.4f;
  s.DTSED = 1.0f;
  s.IPRINT = -1;
  s.ALT = 1.0f;
  s.QSIN(1, 1, 1) = 120.0f;
  for (int i = 1; i <= 2; ++i) {
    s.STA(i) = 100.0f * (2 - i);
    s.NPTS(i) = 4;
    const float x[] = {0, 5, 15, 20}, z[] = {6, 1, 1, 6};
    for (int p = 0; p < 4; ++p) {
      s.XSEC(i, p + 3) = x[p];
      s.ZSEC(i, p + 3) = z[p];
      s.CJ(i, p + 3, 1) = 7.0f;
    }
    s.WSE(i) = 5.0f;
    s.ZFILL(i) = 9999.0f;
    s.ZHARD(i) = -9999.0f;
    s.XTB(i, 1) = 0.0f;
    s.XTB(i, 2) = 20.0f;
    s.AREAT(i, 1) = 80.0f;
    s.DEPT(i, 1) = 4.0f;
    s.QTUBE(i) = 100.0f;
    s.BACT(i, 1) = 1.0f;
    s.PFRAC(i, 1) = 1.0f;
    s.PBED0(i, 1) = 1.0f;
  }
}

TEST(Tubelod, InflowDepositsAtTheFirstSection) {
  for (int isedopt : {0, 1}) {
    SCOPED_TRACE("ISEDOPT " + std::to_string(isedopt));
    deposit_tube(isedopt);
    TUBELOD(1);
    State& s = st();
    EXPECT_NEAR(s.DZB(1), 2.0 / 15.0, 1e-6);
    EXPECT_EQ(s.DZB(2), 0.0f);
    EXPECT_TRUE(s.DIRLAB(1) == "DEPTH");
    EXPECT_TRUE(s.DIRLAB(2) == "DEPTH");
    // The submerged points of the first section rise by the deposit unless
    // the bed is frozen; the banks above the water stay.
    const float rise = isedopt ? 0.0f : static_cast<float>(2.0 / 15.0);
    EXPECT_NEAR(s.ZSEC(1, 4), 1.0f + rise, 1e-6);
    EXPECT_NEAR(s.ZSEC(1, 5), 1.0f + rise, 1e-6);
    EXPECT_EQ(s.ZSEC(1, 3), 6.0f);
    EXPECT_EQ(s.ZSEC(2, 4), 1.0f);
    // The deposit buries 2/15 ft of the layer (a frozen bed buries nothing);
    // the submerged points take the tube's composition, the banks keep theirs.
    const float buried = isedopt ? 0.0f : static_cast<float>(2.0 / 15.0);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_NEAR(s.CJ(i, 4, 1), i == 1 ? buried : 0.0f, 1e-6);
      EXPECT_NEAR(s.CJ(i, 5, 1), i == 1 ? buried : 0.0f, 1e-6);
      EXPECT_EQ(s.CJ(i, 3, 1), 7.0f);
      EXPECT_EQ(s.CJ(i, 6, 1), 7.0f);
      EXPECT_FLOAT_EQ(s.PJ(i, 4, 1), 1.0f);
      EXPECT_FLOAT_EQ(s.BJ(i, 4, 1), 1.0f);
    }
    EXPECT_EQ(s.QSOUT(1, 1, 1), 0.0f);
  }
}

}  // namespace
