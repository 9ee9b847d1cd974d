#include "sediment/percentiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"

namespace kav {
namespace {

constexpr double C = 0.0032808396;  // ft per mm

struct DistCase {
  const char* name;
  std::vector<float> limits;     // DB(1..Nf+1), mm
  std::vector<float> fractions;  // PFRAC(I, 1..Nf)
  double d16, d50, d84, d90;     // mm, worked by hand
  // Upper limits DRU(1..Nf) as read, mm; none: the classes touch, each
  // ending at the next limit.
  std::vector<float> uppers = {};
};

class DistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    units::reset();
  }
  // Loads the classes and the composition of working section I.
  static void load(const DistCase& c, int I) {
    State& s = st();
    s.Nf = static_cast<int>(c.fractions.size());
    for (int k = 1; k <= s.Nf + 1; ++k) s.DB(k) = c.limits[k - 1];
    for (int k = 1; k <= s.Nf; ++k) s.DRU(k) = c.uppers.empty() ? c.limits[k] : c.uppers[k - 1];
    for (int k = 1; k <= s.Nf; ++k) s.PFRAC(I, k) = c.fractions[k - 1];
  }
};

TEST_F(DistTest, PercentilesInterpolateInsideTheirClass) {
  const DistCase cases[] = {
      // S = 0.5 after class 1 (1..2 mm), 1.0 after class 2 (2..4 mm):
      // D16 = 1 + 1 x 0.16/0.5, D50 = 1 + 1 x 0.5/0.5, D84 = 2 + 2 x 0.34/0.5,
      // D90 = 2 + 2 x 0.4/0.5
      {"two halves", {1, 2, 4}, {0.5f, 0.5f}, 1.32, 2.0, 3.36, 3.6},
      // All four inside class 2 (2..4 mm, S from 0.1 to 0.95):
      // 2 + 2 (P - 0.1)/0.85
      {"one class holds all four",
       {1, 2, 4, 8},
       {0.1f, 0.85f, 0.05f},
       2.0 + 2.0 * 0.06 / 0.85,
       2.0 + 2.0 * 0.4 / 0.85,
       2.0 + 2.0 * 0.74 / 0.85,
       2.0 + 2.0 * 0.8 / 0.85},
      // Fractions adding up to 0.8: D84 and D90 never reached -> DB(Nf+1).
      // D16 = 1 + 0.16/0.3, D50 = 2 + 2 x 0.2/0.5
      {"sum below one", {1, 2, 4}, {0.3f, 0.5f}, 1.0 + 0.16 / 0.3, 2.8, 4.0, 4.0},
      // Classes 1-2, 4-8 and 16-32 mm with gaps between them: each class
      // spans its own limits (S = 0.3, 0.8, 1.0):
      // D16 = 1 + 1 x 0.16/0.3, D50 = 4 + 4 x 0.2/0.5, D84 = 16 + 16 x 0.04/0.2,
      // D90 = 16 + 16 x 0.1/0.2. (Stretched up to the next lower limit the
      // first two would be 2.6 and 8.8 mm.)
      {"gaps between the classes",
       {1, 4, 16, 32},
       {0.3f, 0.5f, 0.2f},
       1.0 + 0.16 / 0.3,
       5.6,
       19.2,
       24.0,
       {2, 8, 32}},
      // 1-2 mm and 8-16 mm, 0.8 and 0.2: D16 = 1 + 0.16/0.8, D50 =
      // 1 + 0.5/0.8 (inside 1-2 mm, not 5.375), D84 = 8 + 8 x 0.04/0.2,
      // D90 = 8 + 8 x 0.1/0.2.
      {"a wide gap", {1, 8, 16}, {0.8f, 0.2f}, 1.2, 1.625, 9.6, 12.0, {2, 16}},
      // Overlapping classes 1-3 and 2-4 mm: the first ends at the second's
      // lower limit, as touching classes do (the "two halves" sizes).
      {"overlapping classes", {1, 2, 4}, {0.5f, 0.5f}, 1.32, 2.0, 3.36, 3.6, {3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    load(c, 3);
    State& s = st();
    s.NXS = 5;
    s.LCUR = 1;
    s.II(1) = 5;
    float d90 = 0.0f;
    DIST(d90, 3);
    EXPECT_NEAR(s.D16, C * c.d16, 1e-6 * C * c.d16);
    EXPECT_NEAR(s.D50SEC(3), C * c.d50, 1e-6 * C * c.d50);
    EXPECT_NEAR(s.D84, C * c.d84, 1e-6 * C * c.d84);
    EXPECT_NEAR(d90, C * c.d90, 1e-6 * C * c.d90);
  }
}

// A composition wholly in one class gives that class's representative
// diameter dD(k) for all four sizes, not an interpolation inside the class.
TEST_F(DistTest, WholeCompositionInOneClassTakesItsDiameter) {
  const struct {
    DistCase c;
    int k;
  } cases[] = {
      {{"single class", {2, 8}, {1.0f}, 0, 0, 0, 0}, 1},
      {{"second of three", {0.5f, 1, 2, 4}, {0.0f, 1.0f, 0.0f}, 0, 0, 0, 0}, 2},
  };
  for (const auto& e : cases) {
    SCOPED_TRACE(e.c.name);
    reset_state();
    load(e.c, 1);
    State& s = st();
    s.dD(e.k) = 0.00464f;  // deliberately not the mid-class interpolation
    s.NXS = 1;
    s.LCUR = 1;
    s.II(1) = 1;
    float d90 = 0.0f;
    DIST(d90, 1);
    EXPECT_EQ(s.D16, 0.00464f);
    EXPECT_EQ(s.D50SEC(1), 0.00464f);
    EXPECT_EQ(s.D84, 0.00464f);
    EXPECT_EQ(d90, 0.00464f);
  }
}

// D84 goes to the roughness size of the network point of the working
// section: section i of a link of II points is point II + 1 - i, also when
// the working set leaves out point 1 at a two-link node (NXS = II - 1).
TEST_F(DistTest, RoughnessSizeStoredAtTheNetworkPoint) {
  for (const int nxs : {12, 11}) {
    SCOPED_TRACE("NXS " + std::to_string(nxs));
    const DistCase c{"", {1, 2, 4}, {0.5f, 0.5f}, 0, 0, 3.36, 0};
    load(c, 3);
    State& s = st();
    s.NXS = nxs;
    s.LCUR = 2;
    s.II(2) = 12;
    float d90;
    DIST(d90, 3);
    EXPECT_NEAR(s.DKS(10, 2), C * 3.36, 1e-6);
    EXPECT_EQ(s.DKS(10, 2), s.D84);
    EXPECT_EQ(s.DKS(9, 2), 0.0f);
    EXPECT_EQ(s.DKS(3, 2), 0.0f);
    EXPECT_EQ(s.DKS(10, 1), 0.0f);
    EXPECT_EQ(s.D50SEC(10), 0.0f);
  }
}

}  // namespace
}  // namespace kav
