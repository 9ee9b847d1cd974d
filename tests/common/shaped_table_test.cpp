// Tables sized to the deck: dense values by the extents in use, checks
// against them, and values that keep their places when the extents change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "common/capacities.h"
#include "common/state.h"
#include "sediment/tubelod.h"

using namespace kav;

namespace {

long resident_kb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, res = 0;
  in >> size >> res;
  return res * 4;
}

// A table of the layer form: classes fastest, then slots, then points.
using Layers = ShapedTable<float, "TLAY", Order<2, 1, 0>, 20, 30, 4>;

float value_of(int i, int j, int c) { return static_cast<float>(1000 * i + 10 * j + c); }

}  // namespace

TEST(ShapedTable, ZeroStorageHasTheCapacityAsItsShape) {
  static Layers t{};
  EXPECT_EQ(t.extent(0), 20);
  EXPECT_EQ(t.extent(1), 30);
  EXPECT_EQ(t.extent(2), 4);
  EXPECT_EQ(t.size(), 20u * 30u * 4u);
  EXPECT_EQ(&t(1, 1, 2) - &t(1, 1, 1), 1);
  EXPECT_EQ(&t(1, 2, 1) - &t(1, 1, 1), 4);
  EXPECT_EQ(&t(2, 1, 1) - &t(1, 1, 1), 120);
}

TEST(ShapedTable, ShapeKeepsEveryValueInBothExtentsAndDropsTheRest) {
  static Layers t{};
  for (int i = 1; i <= 20; ++i)
    for (int j = 1; j <= 30; ++j)
      for (int c = 1; c <= 4; ++c) t(i, j, c) = value_of(i, j, c);
  // Shrink every index, then grow two of them and shrink the third.
  const struct { int e[3]; } steps[] = {{{7, 9, 3}}, {{12, 15, 2}}, {{20, 30, 4}}};
  int kept[3] = {20, 30, 4};  // extents within which the values survived
  for (const auto& st : steps) {
    t.shape(st.e);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(t.extent(k), st.e[k]);
      kept[k] = std::min(kept[k], st.e[k]);
    }
    // Dense: the values in use are the first size() of the storage.
    EXPECT_EQ(&t(st.e[0], st.e[1], st.e[2]) - t.data() + 1, static_cast<long>(t.size()));
    for (int i = 1; i <= st.e[0]; ++i)
      for (int j = 1; j <= st.e[1]; ++j)
        for (int c = 1; c <= st.e[2]; ++c) {
          const bool inside = i <= kept[0] && j <= kept[1] && c <= kept[2];
          ASSERT_EQ(t(i, j, c), inside ? value_of(i, j, c) : 0.0f) << i << " " << j << " " << c;
        }
  }
}

TEST(ShapedTable, ShapeKeepsTheSignOfZero) {
  static Layers t{};
  t(3, 4, 2) = -0.0f;
  t(20, 30, 4) = 1.0f;  // something stored: the values are moved
  t.shape({5, 6, 3});
  EXPECT_TRUE(std::signbit(t(3, 4, 2)));
}

TEST(ShapedTable, IndexBeyondTheExtentInUseIsAFaultWithinTheCapacity) {
  static Layers t{};
  t.shape({5, 6, 3});
  const struct {
    int i, j, c, dim, extent;
  } cases[] = {{6, 1, 1, 1, 5}, {1, 7, 1, 2, 6}, {1, 1, 4, 3, 3}, {0, 1, 1, 1, 5}};
  for (const auto& c : cases) {
    try {
      (void)t(c.i, c.j, c.c);
      ADD_FAILURE() << "no fault for " << c.i << " " << c.j << " " << c.c;
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_INDEX);
      EXPECT_NE(f.message.find("dimension " + std::to_string(c.dim) + " of table TLAY outside 1.." +
                               std::to_string(c.extent)),
                std::string::npos)
          << f.message;
    }
  }
  // A run checked once: its last value beyond the extent is a fault.
  EXPECT_NO_THROW((void)t.run(3, 5, 6, 1));
  EXPECT_THROW((void)t.run(4, 5, 6, 1), Fatal);
  // Extents beyond the capacity are faults too.
  EXPECT_THROW(t.shape({21, 1, 1}), Fatal);
}

TEST(ShapedTable, MemoryGrowsWithTheExtentsInUseNotTheCapacity) {
  reset_state();
  State& s = st();
  // A full network of 50-point sections with 15 classes: 52 layer slots.
  const long before = resident_kb();
  s.PJN.shape({IMAX, 52, Nnf, LINKS});
  const long shaped = resident_kb();
  s.PJN.fill(0.25f);
  const long filled = resident_kb();
  const double data_kb = IMAX * 52.0 * Nnf * LINKS * 4 / 1024;  // 9140 kB
  EXPECT_LT(shaped - before, 256) << "shaping an empty table touches nothing";
  EXPECT_GT(filled - shaped, 0.9 * data_kb);
  EXPECT_LT(filled - shaped, 1.25 * data_kb + 256);
  // Shrunk again, the pages beyond the values in use are given back.
  s.PJN(IMAX, 52, Nnf, LINKS) = 0.5f;
  s.PJN.shape({IMAX, 5, Nnf, LINKS});
  EXPECT_LT(resident_kb() - shaped, 0.35 * data_kb);
  EXPECT_EQ(s.PJN(IMAX, 5, Nnf, LINKS), 0.25f);
  reset_state();
}

TEST(ShapedTable, DeckShapeFromTheSectionsClassesAndLinks) {
  reset_state();
  State& s = st();
  s.JIMAX = 40;
  s.II(1) = 40;
  s.II(2) = 30;
  s.Nf = 6;
  s.NXN(3, 1) = 50;
  s.NXN(2, 2) = 12;
  s.XN(3, 1, 53) = 7.5f;  // stored before the shape: right wall of the section
  s.ZN(2, 2, 14) = 99999.0f;
  shape_deck_tables();
  EXPECT_EQ(s.XN.extent(0), 40);
  EXPECT_EQ(s.XN.extent(2), 53);
  EXPECT_EQ(s.PJN.extent(0), 40);
  EXPECT_EQ(s.PJN.extent(1), 52);
  EXPECT_EQ(s.PJN.extent(2), 6);
  EXPECT_EQ(s.PJ.extent(1), 52);
  EXPECT_EQ(s.XN(3, 1, 53), 7.5f);
  EXPECT_EQ(s.ZN(2, 2, 14), 99999.0f);
  EXPECT_THROW((void)s.PJN(1, 53, 1, 1), Fatal);
  EXPECT_THROW((void)s.BJ(1, 1, 7), Fatal);
  EXPECT_THROW((void)s.XN(41, 1, 1), Fatal);
  reset_state();
}

TEST(SlotStretch, TheStretchOfATubeHoldsEveryPointBetweenItsBoundaries) {
  reset_state();
  State& s = st();
  const float x[] = {0, 1, 2, 2, 3, 5, 8, 8, 9, 12};
  s.NPTS(1) = 10;
  for (int j = 0; j < 10; ++j) s.XSEC(1, j + 3) = x[j];
  const struct {
    float xl, xr;
    int lo, hi;
  } cases[] = {
      {2, 5, 5, 8},      // boundaries on points: inclusive, both points at 2
      {2.5f, 7, 7, 8},   // between points
      {-5, 100, 3, 12},  // the whole section
      {12, 20, 12, 12},  // the last point
      {20, 30, 13, 12},  // beyond the section: none
      {6, 7, 9, 8},      // between two points: none
  };
  for (const auto& c : cases) {
    const SlotSpan t = slots_within(s, 1, c.xl, c.xr);
    EXPECT_EQ(t.lo, c.lo) << c.xl << " " << c.xr;
    EXPECT_EQ(t.hi, c.hi) << c.xl << " " << c.xr;
    // Every point between the boundaries lies within the stretch.
    for (int j = 3; j <= 12; ++j)
      if (c.xl <= s.XSEC(1, j) && s.XSEC(1, j) <= c.xr) {
        EXPECT_GE(j, t.lo);
        EXPECT_LE(j, t.hi);
      }
  }
  // Stations that fall back somewhere, or are no number: every point.
  s.XSEC(1, 8) = 1.5f;
  EXPECT_FALSE(stations_rise(s, 1));
  EXPECT_EQ(slots_within(s, 1, 2, 5).lo, 3);
  EXPECT_EQ(slots_within(s, 1, 2, 5).hi, 12);
  s.XSEC(1, 8) = std::nanf("");
  EXPECT_EQ(slots_within(s, 1, 2, 5).lo, 3);
  EXPECT_EQ(slots_within(s, 1, 2, 5).hi, 12);
  reset_state();
}
