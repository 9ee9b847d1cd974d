// Kept section evaluations: what is given back is what the kernel returns and
// writes, bit for bit, and nothing kept survives a change of the section, of
// its roughness or of the friction law.
#include "hydraulics/geocache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/state.h"
#include "hydraulics/datatr.h"
#include "hydraulics/geobra.h"
#include "hydraulics/stubee.h"
#include "workset_fixture.h"

using namespace kav;
using wsfix::Points;

namespace {

// A parabolic channel 300 ft wide and 20 ft deep of n points (more than the
// 33 points from which the kernel forms its sums eight segments at a time).
Points parabola(int n) {
  Points p;
  for (int j = 0; j < n; ++j) {
    const double x = 300.0 * j / (n - 1);
    const double u = 2.0 * x / 300.0 - 1.0;
    p.emplace_back(static_cast<float>(x), static_cast<float>(20.0 * u * u));
  }
  return p;
}

// A link of three points with the same section, stage 5 ft, discharge
// 800 cfs, Manning n = 0.03.
void three_points(const Points& section, int law = 1, int izbm = 0) {
  reset_state();
  State& s = st();
  s.IFRIC = law;
  s.IZBM = izbm;
  s.FRMETH.set(law == 2 ? "CHEZY   " : law == 3 ? "DARCY   " : "MANNING ");
  s.nstube = 4;
  s.JLINKS = 1;
  wsfix::make_link(1, 3, 1, 2);
  for (int I = 1; I <= 3; ++I) {
    wsfix::store_section(I, 1, section);
    s.Y(I, 1) = 5.0f;
    s.Q(I, 1) = 800.0f;
    s.FACT(I, 1) = law == 2 ? 40.0f : law == 3 ? 0.05f : 0.03f;
  }
  s.LCUR = 1;
}

// Everything GEOBRA leaves for point I: its point values and what the kernel
// wrote for its working section.
std::vector<float> point_values(int I) {
  State& s = st();
  const int isec = s.II(1) + 1 - I;
  std::vector<float> v = {s.AP(I, 1),     s.WIDTH(I, 1), s.HD(I, 1),   s.KP(I, 1),   s.DKDY(I, 1),
                          s.DADY(I, 1),   s.DRDY(I, 1),  s.DPDY(I, 1), s.RH(I, 1),   s.VEL(I, 1),
                          s.TALWEG(I, 1), s.ASEC(isec),  s.TSEC(isec), s.RSEC(isec), s.KSEC(isec),
                          s.BSEC(isec),   s.ALPHA(isec), s.YBAR(isec), s.XLW(isec),  s.XRW(isec),
                          s.ZBM(isec)};
  for (int k = 1; k <= 10; ++k) v.push_back(s.KSUB(k));
  return v;
}

// The working values the kernel writes, spoilt, so that a value given back
// shows that it was written (the mean bed only under IZBM 1 and 2, where the
// kernel writes it).
void spoil_working_values(int isec) {
  State& s = st();
  for (float* v : {&s.ASEC(isec), &s.TSEC(isec), &s.RSEC(isec), &s.KSEC(isec), &s.BSEC(isec),
                   &s.ALPHA(isec), &s.YBAR(isec), &s.XLW(isec), &s.XRW(isec)})
    *v = -1.0f;
  if (s.IZBM == 1 || s.IZBM == 2) s.ZBM(isec) = -1.0f;
  s.KSUB(3) = -1.0f;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

// The second evaluation of a point at the same stage is given back, and it
// is the first one bit for bit, the working values the kernel writes
// included, for every friction law, mean-bed switch and section size.
TEST(GeometryCache, KeptEvaluationIsTheKernels) {
  struct Case {
    const char* name;
    Points section;
    int law, izbm;
  } const cases[] = {
      {"trapezoid, Manning", wsfix::TRAPEZOID, 1, 0},
      {"trapezoid, Chezy, IZBM 1", wsfix::TRAPEZOID, 2, 1},
      {"rectangle, Darcy, IZBM 2", wsfix::RECTANGLE, 3, 2},
      {"parabola of 60 points, Manning, IZBM 1", parabola(60), 1, 1},
      {"parabola of 497 points, Darcy, IZBM 2", parabola(497), 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    three_points(c.section, c.law, c.izbm);
    GEOBRA(2);
    const std::vector<float> first = point_values(2);
    const GeometryCacheCounts before = geometry_cache_counts();
    spoil_working_values(2);
    st().AP(2, 1) = -1.0f;
    GEOBRA(2);
    const GeometryCacheCounts after = geometry_cache_counts();
    EXPECT_EQ(after.hits - before.hits, 2u);  // at the stage and below it
    EXPECT_EQ(after.misses, before.misses);
    EXPECT_TRUE(same_bits(first, point_values(2)));
  }
}

// A change of what the kernel reads is never answered from what was kept:
// after each change the point's values are those of a fresh state that
// holds the changed section from the start, and differ from the old ones.
// The bed change goes the way of the sediment step: the working set is
// loaded, its slots changed, and stored back.
TEST(GeometryCache, NothingKeptSurvivesAChange) {
  struct Case {
    const char* name;
    void (*change)();    // on the loaded run, after the first evaluation
    void (*as_fresh)();  // the same change on a fresh state, before any
  } const cases[] = {
      {"bed lowered by 1 ft and stored back",
       [] {
         State& s = st();
         DATATR(1);
         const int i = point_ws(2);
         for (int j = 3; j <= s.NPTS(i) + 2; ++j) s.ZSEC(i, j) -= 1.0f;
         DATATR(-1);
       },
       [] {
         State& s = st();
         for (int j = 3; j <= s.NXN(2, 1) + 2; ++j) s.ZN(2, 1, j) -= 1.0f;
         s.TALWG(2, 1) -= 1.0f;
       }},
      {"whole link stored back with a raised bed",
       [] {
         State& s = st();
         load_whole_link();
         const int i = point_ws(2);
         for (int j = 3; j <= s.NPTS(i) + 2; ++j) s.ZSEC(i, j) += 0.5f;
         store_whole_link();
       },
       [] {
         State& s = st();
         for (int j = 3; j <= s.NXN(2, 1) + 2; ++j) s.ZN(2, 1, j) += 0.5f;
         s.TALWG(2, 1) += 0.5f;
       }},
      {"section written in place and marked changed",
       [] {
         st().XN(2, 1, 4) = 12.0f;
         section_changed(2, 1);
       },
       [] { st().XN(2, 1, 4) = 12.0f; }},
      {"friction factor", [] { st().FACT(2, 1) = 0.04f; }, [] { st().FACT(2, 1) = 0.04f; }},
      {"friction law", [] { st().IFRIC = 2; }, [] { st().IFRIC = 2; }},
      {"mean-bed switch", [] { st().IZBM = 2; }, [] { st().IZBM = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    three_points(wsfix::TRAPEZOID);
    c.as_fresh();
    GEOBRA(2);
    const std::vector<float> fresh = point_values(2);

    three_points(wsfix::TRAPEZOID);
    GEOBRA(2);
    const std::vector<float> old = point_values(2);
    c.change();
    GEOBRA(2);
    const std::vector<float> now = point_values(2);
    EXPECT_TRUE(same_bits(fresh, now));
    EXPECT_FALSE(same_bits(old, now));
  }
}

// A fresh state keeps nothing of the one before: the same point at the same
// stage with another section.
TEST(GeometryCache, FreshStateStartsWithNothingKept) {
  three_points(parabola(60));
  GEOBRA(2);
  const std::vector<float> parabola_values = point_values(2);
  three_points(wsfix::TRAPEZOID);
  GEOBRA(2);
  EXPECT_FALSE(same_bits(parabola_values, point_values(2)));
  EXPECT_NEAR(st().AP(2, 1), 125.0, 1e-4);
}

namespace {

// Every tube value of every working section, and the last kernel
// evaluation's subsection table.
std::vector<float> tube_values() {
  State& s = st();
  std::vector<float> v;
  for (int i = 1; i <= s.NXS; ++i) {
    for (int b = 1; b <= s.nstube + 1; ++b) v.push_back(s.XTB(i, b));
    for (int t = 1; t <= s.nstube; ++t)
      for (float x : {s.CONVT(i, t), s.AREAT(i, t), s.DEPT(i, t), s.SLOPT(i, t), s.VELT(i, t),
                      s.WIDT(i, t), s.TUBDVX(i, t), s.TUBDRX(i, t)})
        v.push_back(x);
    for (float x : {s.ASEC(i), s.KSEC(i), s.XLW(i), s.XRW(i), s.ALPHA(i), s.ZBM(i)}) v.push_back(x);
  }
  for (int k = 1; k <= 10; ++k)
    for (float x : {s.ASUB(k), s.KSUB(k), s.QSUB(k), s.TSUB(k), s.RSUB(k)}) v.push_back(x);
  return v;
}

}  // namespace

// The stream tubes of a section asked for again (the suspended load, then
// the routing, in one step) are the division made the first time, bit for
// bit; a changed discharge or bed gives a new division, that of a fresh
// state.
TEST(GeometryCache, TubeDivisionKeptAndRenewed) {
  struct Case {
    const char* name;
    void (*change)();  // between the two divisions, on the loaded link
  } const cases[] = {
      {"nothing changed", [] {}},
      {"discharge of point 2", [] { st().Q(2, 1) = 900.0f; }},
      {"bed of point 2 stored back",
       [] {
         State& s = st();
         const int i = point_ws(2);
         for (int j = 3; j <= s.NPTS(i) + 2; ++j) s.ZSEC(i, j) -= 1.0f;
         DATATR(-1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh: the change before the first division.
    three_points(parabola(60), 1, 1);
    DATATR(1);
    c.change();
    DATATR(1);
    STUBEE();
    const std::vector<float> fresh = tube_values();

    three_points(parabola(60), 1, 1);
    DATATR(1);
    STUBEE();
    const std::vector<float> first = tube_values();
    c.change();
    DATATR(1);
    STUBEE();
    EXPECT_TRUE(same_bits(fresh, tube_values()));
    EXPECT_EQ(same_bits(first, tube_values()), std::string(c.name) == "nothing changed");
  }
}
