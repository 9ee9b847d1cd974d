// Section geometry kernel GEOMTRY on small sections whose properties follow
// by hand from the kernel's rules: the walls carry no perimeter, conveyance
// is summed segment by segment, a triangle at a water edge adds two thirds
// of its wet end depth times its area to the first moment.
#include "hydraulics/geomtry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/capacities.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"

using namespace kav;

namespace {

struct Pt {
  float x, z;
};

struct Props {
  float A, R, D, T, K;
};

constexpr int LINK = 2;
constexpr int POINTS_OF_LINK = 10;

// Fresh state with link LINK current, Manning's law and FACT 0.03 at every
// point.
void fresh(int ifric = 1) {
  reset_state();
  State& s = st();
  s.LCUR = LINK;
  s.II(LINK) = POINTS_OF_LINK;
  s.IFRIC = ifric;
  for (int i = 1; i <= POINTS_OF_LINK; ++i) s.FACT(i, LINK) = 0.03f;
}

// Places a section in working section isec as the working set holds it:
// heading slot, vertical left wall, the points, right wall 1 ft further out;
// every slot carries the roughness rn.
void place(int isec, const std::vector<Pt>& pts, float rn = 0.03f) {
  State& s = st();
  const int n = static_cast<int>(pts.size());
  s.XSEC(isec, 1) = 5280.0f;
  s.ZSEC(isec, 1) = static_cast<float>(n);
  int j = 3;
  for (const Pt& p : pts) {
    s.XSEC(isec, j) = p.x;
    s.ZSEC(isec, j) = p.z;
    ++j;
  }
  s.XSEC(isec, 2) = s.XSEC(isec, 3);
  s.ZSEC(isec, 2) = 99999.0f;
  s.XSEC(isec, n + 3) = s.XSEC(isec, n + 2) + 1.0f;
  s.ZSEC(isec, n + 3) = 99999.0f;
  for (int k = 1; k <= n + 3; ++k) s.RNSEC(isec, k) = rn;
}

Props geom(int isec, float ws) {
  Props p{};
  GEOMTRY(isec, p.A, p.R, p.D, p.T, p.K, ws);
  return p;
}

// Conveyance of one wetted piece by the law, in double.
double conv(int law, double a, double r, double rn) {
  switch (law) {
    case 2:
      return rn * a * std::sqrt(r);
    case 3:
      return a * std::sqrt(257.6 * r / rn);
    default:
      return 1.486 * a * std::pow(r, 0.666667) / rn;
  }
}

// Relative comparison for values summed in 4-byte reals.
void expect_rel(double got, double want, double tol = 2e-6) {
  EXPECT_NEAR(got, want, tol * std::max(1.0, std::fabs(want))) << "want " << want;
}

// A piece of the wetted area: area, perimeter, conveyance.
struct Piece {
  double a, p, k;
};

// Energy coefficient of pieces: sum(k^3/a^2) / (K^3/A^2).
double alpha_of(const std::vector<Piece>& ps) {
  double A = 0, K = 0, E = 0;
  for (const Piece& q : ps) {
    A += q.a;
    K += q.k;
    E += q.k * q.k * q.k / (q.a * q.a);
  }
  return E / ((K / A) * (K / A) * K);
}

const double SQ50 = std::sqrt(50.0);

}  // namespace

// Rectangle 100 ft wide, bed at 0, stage 5: the walls carry no perimeter and
// the right wall leans out by 1 ft over 99999 ft.
TEST(Geomtry, RectangleWithItsLeaningWall) {
  fresh();
  place(1, {{0, 0}, {100, 0}});
  const Props p = geom(1, 5.0f);
  const State& s = st();
  EXPECT_FLOAT_EQ(p.A, 500.0f);
  EXPECT_FLOAT_EQ(p.T, 100.0f);
  EXPECT_FLOAT_EQ(p.R, 5.0f);  // perimeter 100: the bed only
  EXPECT_FLOAT_EQ(s.XLW(1), 0.0f);
  const float lean = static_cast<float>(100.0 + static_cast<float>(5.0 / 99999.0));
  EXPECT_FLOAT_EQ(s.XRW(1), lean);
  EXPECT_FLOAT_EQ(s.BSEC(1), lean);
  EXPECT_NEAR(p.D, 5.0, 5e-5);
  EXPECT_FLOAT_EQ(p.D, static_cast<float>(500.0 / lean));
  expect_rel(p.K, conv(1, 500, 5, 0.03));
  EXPECT_FLOAT_EQ(s.ASEC(1), 500.0f);
  EXPECT_FLOAT_EQ(s.TSEC(1), 100.0f);
  EXPECT_FLOAT_EQ(s.RSEC(1), 5.0f);
  EXPECT_FLOAT_EQ(s.KSEC(1), p.K);
  EXPECT_FLOAT_EQ(s.YBAR(1), 2.5f);  // 500 * (5 + 5) / 4 / 500
  EXPECT_NEAR(s.ALPHA(1), 1.0, 1e-6);
}

// Trapezoid (0,10) (10,0) (30,0) (40,10) at stage 5: two edge triangles of
// 12.5 ft2 and a bed trapezoid of 100 ft2.
TEST(Geomtry, TrapezoidEveryProperty) {
  fresh();
  st().IZBM = 2;
  place(1, {{0, 10}, {10, 0}, {30, 0}, {40, 10}});
  const Props p = geom(1, 5.0f);
  const State& s = st();
  EXPECT_FLOAT_EQ(p.A, 125.0f);
  EXPECT_FLOAT_EQ(p.T, 30.0f);
  EXPECT_FLOAT_EQ(s.XLW(1), 5.0f);
  EXPECT_FLOAT_EQ(s.XRW(1), 35.0f);
  EXPECT_FLOAT_EQ(s.BSEC(1), 30.0f);
  EXPECT_FLOAT_EQ(p.D, static_cast<float>(125.0 / 30.0));
  EXPECT_FLOAT_EQ(s.ZBM(1), static_cast<float>(5.0 - static_cast<float>(125.0 / 30.0)));
  const double P = 20 + 2 * SQ50;
  expect_rel(p.R, 125 / P);
  const double rt = 12.5 / SQ50;
  const std::vector<Piece> pieces = {{12.5, SQ50, conv(1, 12.5, rt, 0.03)},
                                     {100, 20, conv(1, 100, 5, 0.03)},
                                     {12.5, SQ50, conv(1, 12.5, rt, 0.03)}};
  expect_rel(p.K, pieces[0].k + pieces[1].k + pieces[2].k);
  expect_rel(s.ALPHA(1), alpha_of(pieces), 1e-5);
  // First moment: the triangles add two thirds of their wet end depth times
  // their area, the trapezoid its area times a quarter of its depth sum.
  expect_rel(s.YBAR(1), (2 * 0.666667 * 5 * 12.5 + 100 * 10 * 0.25) / 125);
}

// The three friction laws with a roughness of each kind: Manning's n,
// Chezy's C, Darcy's roughness height.
struct LawCase {
  int law;
  float rn;
};
constexpr LawCase LAWS[] = {{1, 0.035f}, {2, 55.0f}, {3, 0.05f}};

// A compound channel: a berm 2 ft deep and a main channel 4 ft deep joined by
// a vertical step, whose 2 ft count as perimeter but carry no area. Area,
// width, perimeter, conveyance and energy coefficient for each friction law.
TEST(Geomtry, CompoundChannelUnderEachFrictionLaw) {
  for (const LawCase c : LAWS) {
    SCOPED_TRACE(c.law);
    fresh(c.law);
    place(1, {{0, -2}, {10, -2}, {10, -4}, {20, -4}}, c.rn);
    const Props p = geom(1, 0.0f);
    const State& s = st();
    EXPECT_FLOAT_EQ(p.A, 60.0f);
    EXPECT_FLOAT_EQ(p.T, 20.0f);
    EXPECT_FLOAT_EQ(p.R, 60.0f / 22.0f);
    const std::vector<Piece> pieces = {{20, 10, conv(c.law, 20, 2, c.rn)},
                                       {40, 10, conv(c.law, 40, 4, c.rn)}};
    expect_rel(p.K, pieces[0].k + pieces[1].k);
    expect_rel(s.ALPHA(1), alpha_of(pieces), 1e-5);
    EXPECT_GT(s.ALPHA(1), 1.0f);
    EXPECT_FLOAT_EQ(s.YBAR(1), 100.0f / 60.0f);  // (20*4 + 40*8)/4 / 60
  }
}

// The segment ending at slot j takes the roughness of slot j; a slot holding
// 0 takes FACT of the section's network point and keeps it.
TEST(Geomtry, RoughnessOfTheSlotThatEndsTheSegment) {
  fresh();
  State& s = st();
  const int isec = 7;  // network point 10 + 1 - 7 = 4
  s.FACT(4, LINK) = 0.05f;
  place(isec, {{0, 10}, {10, 0}, {30, 0}, {40, 10}});
  s.RNSEC(isec, 4) = 0.02f;  // ends the left triangle
  s.RNSEC(isec, 5) = 0.0f;   // ends the bed: FACT
  s.RNSEC(isec, 6) = 0.04f;  // ends the right triangle
  const Props p = geom(isec, 5.0f);
  const double rt = 12.5 / SQ50;
  expect_rel(p.K, conv(1, 12.5, rt, 0.02) + conv(1, 100, 5, 0.05) + conv(1, 12.5, rt, 0.04));
  EXPECT_FLOAT_EQ(s.RNSEC(isec, 5), 0.05f);
  EXPECT_FLOAT_EQ(s.KSEC(isec), p.K);
  EXPECT_FLOAT_EQ(s.ASEC(1), 0.0f);  // other sections untouched
}

// A roughness of 0 in the slots and in FACT: infinite Manning and Darcy
// conveyance, zero Chezy conveyance (floored to 0.01); the run goes on.
TEST(Geomtry, ZeroRoughnessCarriesOn) {
  for (int law : {1, 2, 3}) {
    SCOPED_TRACE(law);
    fresh(law);
    st().FACT(POINTS_OF_LINK, LINK) = 0.0f;
    place(1, {{0, 0}, {100, 0}}, 0.0f);
    const Props p = geom(1, 5.0f);
    EXPECT_FLOAT_EQ(p.A, 500.0f);
    if (law == 2)
      EXPECT_FLOAT_EQ(p.K, 0.01f);
    else
      EXPECT_TRUE(std::isinf(p.K));
  }
}

// Water at the bed of the trapezoid: the bed points are wet with depth 0 and
// add nothing; the finite fallbacks of an empty wet area follow.
TEST(Geomtry, WaterSurfaceAtTheBed) {
  fresh();
  st().IZBM = 2;
  place(1, {{0, 10}, {10, 0}, {30, 0}, {40, 10}});
  const Props p = geom(1, 0.0f);
  const State& s = st();
  EXPECT_FLOAT_EQ(p.A, 0.01f);
  EXPECT_FLOAT_EQ(p.K, 0.01f);
  EXPECT_FLOAT_EQ(p.R, 2.0f);
  EXPECT_FLOAT_EQ(p.T, 0.0f);
  EXPECT_FLOAT_EQ(p.D, 0.0f);
  EXPECT_FLOAT_EQ(s.ASEC(1), 0.0f);
  EXPECT_FLOAT_EQ(s.KSEC(1), 0.01f);
  EXPECT_FLOAT_EQ(s.XLW(1), 10.0f);
  EXPECT_FLOAT_EQ(s.XRW(1), 30.0f);
  EXPECT_FLOAT_EQ(s.BSEC(1), 20.0f);
  EXPECT_FLOAT_EQ(s.ZBM(1), 0.0f);
  EXPECT_FLOAT_EQ(s.YBAR(1), 0.0f);
  EXPECT_FLOAT_EQ(s.ALPHA(1), 0.0f);
}

// Stage below every point: the water edges fall back to the first and last
// points and the water-surface width to the full section width. With
// IZBM = 1 no segment is wet at both ends, and the mean bed is taken from
// the hydraulic depth as with IZBM = 2.
TEST(Geomtry, DrySectionGivesFiniteFallbacks) {
  for (int izbm : {0, 1, 2}) {
    SCOPED_TRACE(izbm);
    fresh();
    State& s = st();
    s.IZBM = izbm;
    s.ZBM(1) = -77.0f;
    place(1, {{100, 10}, {110, 0}, {130, 0}, {140, 10}});
    const Props p = geom(1, -1.0f);
    EXPECT_FLOAT_EQ(p.A, 0.01f);
    EXPECT_FLOAT_EQ(p.K, 0.01f);
    EXPECT_FLOAT_EQ(p.R, 2.0f);
    EXPECT_FLOAT_EQ(p.T, 0.0f);
    EXPECT_FLOAT_EQ(p.D, 0.0f);
    EXPECT_FLOAT_EQ(s.ASEC(1), 0.0f);
    EXPECT_FLOAT_EQ(s.XLW(1), 100.0f);
    EXPECT_FLOAT_EQ(s.XRW(1), 140.0f);
    EXPECT_FLOAT_EQ(s.BSEC(1), 40.0f);
    EXPECT_FLOAT_EQ(s.ZBM(1), izbm == 0 ? -77.0f : -1.0f);
    EXPECT_TRUE(std::isfinite(s.ALPHA(1)) && std::isfinite(s.YBAR(1)));
  }
}

// Mean bed by IZBM = 1: the depth-weighted mean depth S53/S23 of the
// segments wet at both ends; a V whose vertex is its only wet point has no
// such segment and takes WS - D. IZBM 0 and 3 leave ZBM alone.
TEST(Geomtry, MeanBedByTheChosenMethod) {
  const auto s53 = [](double h, double a) { return std::pow(h, 1.6666666) * a; };
  const auto s23 = [](double h, double a) { return std::pow(h, 0.6666667) * a; };
  // Berm 2 ft, slope from 2 to 6 ft, channel 6 ft; stage 0.
  fresh();
  State& s = st();
  s.IZBM = 1;
  place(1, {{0, -2}, {10, -2}, {20, -6}, {30, -6}});
  geom(1, 0.0f);
  const double S53 = s53(2, 20) + s53(4, 40) + s53(6, 60);
  const double S23 = s23(2, 20) + s23(4, 40) + s23(6, 60);
  expect_rel(s.ZBM(1), -S53 / S23);

  place(2, {{0, 10}, {10, 0}, {20, 10}});
  const Props v = geom(2, 5.0f);
  EXPECT_FLOAT_EQ(v.D, 2.5f);  // 25 ft2 over 10 ft
  EXPECT_FLOAT_EQ(s.ZBM(2), 2.5f);

  for (int izbm : {0, 3}) {
    s.IZBM = izbm;
    s.ZBM(1) = 42.0f;
    geom(1, 0.0f);
    EXPECT_FLOAT_EQ(s.ZBM(1), 42.0f);
  }
}

// Two wet points at the same station and elevation: one warning line on the
// main listing, a perimeter of 0.1 ft and no area for the pair.
TEST(Geomtry, CoincidentWetPointsWarnAndCountATenthOfAFoot) {
  fresh();
  units::reset();
  const std::string path = ::testing::TempDir() + "geomtry_listing.txt";
  units::open_created(4, path);
  place(3, {{0, 0}, {50, 0}, {50, 0}, {100, 0}});  // network point 10 + 1 - 3 = 8
  const Props p = geom(3, 5.0f);
  place(4, {{0, 10}, {50, 10}, {50, 10}, {100, 0}});  // the pair lies dry: no line
  geom(4, 5.0f);
  units::close(4);
  EXPECT_FLOAT_EQ(p.A, 500.0f);
  EXPECT_FLOAT_EQ(p.T, 100.0f);
  EXPECT_FLOAT_EQ(p.R, static_cast<float>(500.0 / static_cast<float>(100.1)));
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "dper=0 at  link= 2  ista= 8 point= 2\r\n");
  std::remove(path.c_str());
}

// Inside a task of the thread team the kernel splits into the thread's own
// subsection table, by the thread's own switch, and writes no line to the
// listing (it only counts it, so that nothing keeps the evaluation): the
// state's table and switch are as they were, and the results are those of
// the same evaluation outside a task.
TEST(Geomtry, ATaskEvaluatesInItsOwnSubsectionTableAndWritesNoLine) {
  fresh();
  units::reset();
  const std::string path = ::testing::TempDir() + "geomtry_task_listing.txt";
  units::open_created(4, path);
  State& s = st();
  place(3, {{0, 0}, {40, -4}, {40, -4}, {70, -6}, {100, 0}});  // a wet coincident pair
  s.NSUB(3) = 3;
  s.XSUB(3, 1) = 30.0f;
  s.XSUB(3, 2) = 60.0f;
  s.XSUB(3, 3) = 100.0f;
  s.QSEC(3) = 500.0f;
  s.FLGSUB = 1.0f;
  const Props serial = geom(3, 2.0f);
  const std::vector<float> expected = {s.ASUB(1), s.ASUB(2), s.ASUB(3), s.RSUB(1), s.RSUB(2),
                                       s.RSUB(3), s.TSUB(1), s.KSUB(2), s.QSUB(3)};
  ASSERT_GT(s.KSUB(2), 0.0f);
  for (float* t : {s.ASUB.data(), s.RSUB.data(), s.TSUB.data(), s.KSUB.data(), s.QSUB.data()})
    std::fill_n(t, NSUBS, -7.0f);
  s.FLGSUB = 0.0f;

  Props task{};
  std::vector<float> got;
  std::uint64_t counted = 0;
  std::thread([&] {
    const KernelTask scope;
    const SubsectionTables o = subsection_tables(st());
    EXPECT_EQ(o.FLGSUB, 0.0f);  // a task starts unsplit
    o.FLGSUB = 1.0f;
    const std::uint64_t before = geometry_lines_written();
    task = geom(3, 2.0f);
    counted = geometry_lines_written() - before;
    got = {o.ASUB(1), o.ASUB(2), o.ASUB(3), o.RSUB(1), o.RSUB(2),
           o.RSUB(3), o.TSUB(1), o.KSUB(2), o.QSUB(3)};
  }).join();
  units::close(4);

  EXPECT_EQ(counted, 1u);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(task.A, serial.A);
  EXPECT_EQ(task.K, serial.K);
  EXPECT_EQ(s.FLGSUB, 0.0f);
  for (int k = 1; k <= NSUBS; ++k) {
    EXPECT_EQ(s.ASUB(k), -7.0f);
    EXPECT_EQ(s.QSUB(k), -7.0f);
  }
  // The one line is the evaluation's outside the task.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "dper=0 at  link= 2  ista= 8 point= 2\r\n");
  std::remove(path.c_str());
}

// Separate wet stretches (islands, side channels): the water edges are those
// of the first and the last stretch, the water-surface width and the top
// width the sums over the stretches. A point exactly at the stage after a
// wet point is dry, so two stretches may touch there.
TEST(Geomtry, IslandsAndSeparateStretches) {
  struct Case {
    const char* name;
    std::vector<Pt> pts;
    float ws, A, T, xlw, xrw, bsec;
  };
  const float lean30 = static_cast<float>(30.0 + static_cast<float>(5.0 / 99999.0));
  const std::vector<Case> cases = {
      // Island from 15 to 27.5: triangles 12.5 + 12.5 | 6.25 + 12.5.
      {"island",
       {{0, 10}, {10, 0}, {20, 10}, {25, 10}, {30, 0}, {40, 10}},
       5,
       43.75f,
       17.5f,
       5,
       35,
       17.5f},
      // Crest exactly at the stage: triangles 12.5 + 25 | 25 + 12.5.
      {"crest at the stage", {{0, 10}, {10, 0}, {20, 5}, {30, 0}, {40, 10}}, 5, 75, 30, 5, 35, 30},
      // Side channel 2.5..7.5 (two triangles of 5), a dry bank, main channel
      // 24..46 (triangles of 18, bed trapezoid of 60).
      {"side channel",
       {{0, 8}, {5, 0}, {10, 8}, {20, 8}, {30, -2}, {40, -2}, {50, 8}},
       4,
       106,
       27,
       2.5f,
       46,
       27},
      // Last stretch against the right wall, which closes it 5/99999 ft out.
      {"last stretch at the wall",
       {{0, 10}, {10, 0}, {20, 10}, {30, 0}},
       5,
       37.5f,
       15,
       5,
       lean30,
       static_cast<float>(10 + (lean30 - 25.0))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    place(1, c.pts);
    const Props p = geom(1, c.ws);
    const State& s = st();
    EXPECT_FLOAT_EQ(p.A, c.A);
    EXPECT_FLOAT_EQ(p.T, c.T);
    EXPECT_FLOAT_EQ(s.XLW(1), c.xlw);
    EXPECT_FLOAT_EQ(s.XRW(1), c.xrw);
    EXPECT_FLOAT_EQ(s.BSEC(1), c.bsec);
  }
}

// Stations of exactly 0.0 count as unset water edges: an edge that lies at
// station 0.0 is replaced by the first (left) or last (right) point.
TEST(Geomtry, WaterEdgeAtStationZeroTakesTheEndPoint) {
  struct Case {
    const char* name;
    std::vector<Pt> pts;
    float xlw, xrw;
  };
  const std::vector<Case> cases = {
      {"left edge at 0", {{-10, 10}, {10, -10}, {20, 10}}, -10, 15},
      {"right edge at 0", {{-20, 10}, {-10, -10}, {10, 10}}, -15, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    place(1, c.pts);
    const Props p = geom(1, 0.0f);
    const State& s = st();
    EXPECT_FLOAT_EQ(s.XLW(1), c.xlw);
    EXPECT_FLOAT_EQ(s.XRW(1), c.xrw);
    EXPECT_FLOAT_EQ(s.BSEC(1), 15.0f);  // the true edges 15 ft apart
    EXPECT_FLOAT_EQ(p.T, 15.0f);
  }
}

// Depths are taken as they are: a reservoir deeper than 500 ft keeps its
// full area, radius and centroid depth.
TEST(Geomtry, ReservoirDeeperThan500Feet) {
  struct Case {
    const char* name;
    std::vector<Pt> pts;
    float A, T, ybar;
  };
  const std::vector<Case> cases = {
      {"flat bed 600 ft down", {{0, -600}, {100, -600}}, 60000, 100, 300},
      {"bed from 400 to 600 ft down",
       {{0, -400}, {100, -600}},
       50000,
       100,
       static_cast<float>(50000 * 1000 * 0.25 / 50000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    place(1, c.pts);
    const Props p = geom(1, 0.0f);
    const double P = std::hypot(100.0, static_cast<double>(c.pts[1].z - c.pts[0].z));
    EXPECT_FLOAT_EQ(p.A, c.A);
    EXPECT_FLOAT_EQ(p.T, c.T);
    expect_rel(p.R, c.A / P);
    expect_rel(p.K, conv(1, c.A, c.A / P, 0.03));
    EXPECT_FLOAT_EQ(st().YBAR(1), c.ybar);
  }
}

// What a piece of area a and perimeter p conveys under Manning's law, up to
// the roughness factor: the measure by which a cut segment shares its
// conveyance between its two parts.
double manning_measure(double a, double p) { return a * std::pow(a / p, 0.666667); }

// Conveyance k of a segment cut into a part (al, pl) left of a boundary and
// a part (ar, pr) right of it: the share of the left part.
double left_share(double k, double al, double pl, double ar, double pr) {
  const double gl = manning_measure(al, pl), gr = manning_measure(ar, pr);
  return k * gl / (gl + gr);
}

// Subsections: each takes what is wet left of its right boundary and was not
// taken by an earlier one. Its conveyance is that of its segments, each with
// the conveyance it adds to the section's K; a cut segment shares its
// conveyance between its two parts in proportion to what each part conveys
// alone. The subsections add up to the section, and the discharge is shared
// by conveyance.
TEST(Geomtry, SubsectionSplit) {
  struct Sub {
    double A, T, P;  // P 0: the subsection took nothing
    double K;
  };
  struct Case {
    const char* name;
    std::vector<Pt> pts;
    float ws;
    std::vector<float> xsub;
    std::vector<Sub> subs;
  };
  const auto kp = [](double a, double p) { return conv(1, a, a / p, 0.03); };
  const std::vector<Pt> trap = {{0, 10}, {10, 0}, {30, 0}, {40, 10}};
  const double PT = 20 + 2 * SQ50;
  const double S18 = std::sqrt(18.0), S8 = std::sqrt(8.0);
  // Trapezoid at stage 5: edge triangles of 12.5 ft2 over sqrt 50, a bed of
  // 100 ft2 over 20 ft at the uniform depth 5. A boundary at 8 (or 32) cuts
  // a triangle into a part 3 ft wide up to 3 ft deep (4.5 ft2 over sqrt 18)
  // at the water edge and a part 2 ft wide from 3 to 5 ft deep (8 ft2 over
  // sqrt 8).
  const double kT = kp(12.5, SQ50), kB = kp(100, 20);
  const double kTedge = left_share(kT, 4.5, S18, 8, S8);
  // Sloping bed from 1 to 5 ft deep over 20 ft, cut at 5: 7.5 ft2 over
  // sqrt 26 to its left, 52.5 ft2 over sqrt 234 to its right.
  const double kS = kp(60, std::sqrt(416.0));
  const double kSl = left_share(kS, 7.5, std::sqrt(26.0), 52.5, std::sqrt(234.0));
  const std::vector<Case> cases = {
      {"bed of the trapezoid",
       trap,
       5,
       {20, 40},
       {{62.5, 15, 10 + SQ50, kT + kB / 2}, {62.5, 15, 10 + SQ50, kB / 2 + kT}}},
      {"in the left triangle",
       trap,
       5,
       {8, 41},
       {{4.5, 3, S18, kTedge}, {120.5, 27, PT - S18, kT - kTedge + kB + kT}}},
      {"in the right triangle",
       trap,
       5,
       {32, 41},
       {{120.5, 27, PT - S18, kT + kB + kT - kTedge}, {4.5, 3, S18, kTedge}}},
      {"in dry land left of the water",
       trap,
       5,
       {3, 41},
       {{0, 0, 0, 0}, {125, 30, PT, 2 * kT + kB}}},
      {"in a sloping bed, closed by the right wall",
       {{0, 0}, {20, -4}},
       1,
       {5, 21},
       {{7.5, 5, std::sqrt(26.0), kSl}, {52.5, 15, std::sqrt(234.0), kS - kSl}}},
      // Side channel: two triangles of 5 ft2 over sqrt 22.25; main channel:
      // two triangles of 18 ft2 over sqrt 72 and a bed of 60 ft2 over 10 ft.
      {"in dry land between two stretches",
       {{0, 8}, {5, 0}, {10, 8}, {20, 8}, {30, -2}, {40, -2}, {50, 8}},
       4,
       {15, 51},
       {{10, 5, 2 * std::sqrt(22.25), 2 * kp(5, std::sqrt(22.25))},
        {96, 22, 10 + 2 * std::sqrt(72.0), 2 * kp(18, std::sqrt(72.0)) + kp(60, 10)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    State& s = st();
    place(1, c.pts);
    s.FLGSUB = 1.0f;
    s.QSEC(1) = 1000.0f;
    s.NSUB(1) = static_cast<int>(c.xsub.size());
    for (std::size_t k = 0; k < c.xsub.size(); ++k) s.XSUB(1, k + 1) = c.xsub[k];
    const Props g = geom(1, c.ws);
    double ksum = 0, kgot = 0;
    for (const Sub& e : c.subs) ksum += e.K;
    for (std::size_t k = 0; k < c.subs.size(); ++k) {
      SCOPED_TRACE(k + 1);
      const Sub& e = c.subs[k];
      expect_rel(s.ASUB(k + 1), e.A);
      expect_rel(s.TSUB(k + 1), e.T);
      expect_rel(s.RSUB(k + 1), e.P > 0 ? e.A / e.P : 0.0);
      expect_rel(s.KSUB(k + 1), e.K, 5e-6);
      expect_rel(s.QSUB(k + 1), 1000 * e.K / ksum, 5e-6);
      kgot += s.KSUB(k + 1);
    }
    expect_rel(g.K, ksum);
    expect_rel(kgot, g.K);
    for (int k = static_cast<int>(c.subs.size()) + 1; k <= 10; ++k) EXPECT_EQ(s.ASUB(k), 0.0f);
  }
}

// A subsection boundary inside the right-edge triangle of the trapezoid:
// every part of the cut is a 4-byte real, rounded where it is formed (a
// compiler that keeps the cut's area and perimeter in double shifts the
// subsection's radius by a unit in the last place).
TEST(Geomtry, SubsectionCutRoundsEveryPart) {
  fresh();
  State& s = st();
  place(1, {{0, 10}, {10, 0}, {30, 0}, {40, 10}});
  const float xs = 0x1.099442p+5f;  // 33.197391...
  s.FLGSUB = 1.0f;
  s.QSEC(1) = 100.0f;
  s.NSUB(1) = 2;
  s.XSUB(1, 1) = xs;
  s.XSUB(1, 2) = 41.0f;
  geom(1, 5.0f);
  // The kernel's rules step by step: perimeter summed in slot order, the
  // right triangle's wet depth 5 and width 5 ending at 35.
  volatile float edge = static_cast<float>(std::sqrt(50.0));
  volatile float P = static_cast<float>(static_cast<float>(edge + 20.0) + edge);
  volatile float wr = static_cast<float>(35.0 - xs);
  volatile float db = static_cast<float>(static_cast<double>(wr) * 5.0 / 5.0);
  volatile float ar = static_cast<float>(static_cast<double>(wr) * 0.5 * db);
  volatile float pr =
      static_cast<float>(std::sqrt(static_cast<double>(db) * db + static_cast<double>(wr) * wr));
  volatile float a1 = static_cast<float>(125.0 - ar);
  volatile float p1 = static_cast<float>(static_cast<double>(P) - pr);
  EXPECT_EQ(s.ASUB(1), a1);
  EXPECT_EQ(s.RSUB(1), static_cast<float>(static_cast<double>(a1) / p1));
  EXPECT_EQ(s.ASUB(2), static_cast<float>(125.0 - a1));
}

// Ten strips of 10 ft across the rectangle, as the stream-tube division
// uses them: several boundaries close in one segment of uniform depth, and
// each strip takes a tenth of its area and of its conveyance, which the
// segment draws from the roughness of the slot that ends it.
TEST(Geomtry, StripsInOneSegmentShareItsConveyance) {
  fresh();
  State& s = st();
  place(1, {{0, 0}, {100, 0}});
  s.RNSEC(1, 3) = 0.02f;
  s.RNSEC(1, 4) = 0.04f;  // ends the bed
  s.FLGSUB = 1.0f;
  s.QSEC(1) = 700.0f;
  s.NSUB(1) = 10;
  for (int k = 1; k <= 10; ++k) s.XSUB(1, k) = 10.0f * k;
  const Props g = geom(1, 5.0f);
  expect_rel(g.K, conv(1, 500, 5, 0.04));
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(s.ASUB(k), 50.0f);
    EXPECT_FLOAT_EQ(s.TSUB(k), 10.0f);
    EXPECT_FLOAT_EQ(s.RSUB(k), 5.0f);
    expect_rel(s.KSUB(k), conv(1, 500, 5, 0.04) / 10, 1e-5);
    expect_rel(s.QSUB(k), 70.0, 1e-5);
  }
}

// A subsection that closes on no area leaves its conveyance to the next, as
// it does with its area; under each friction law the subsections add up to the
// section's conveyance on a section of unequal roughness.
TEST(Geomtry, SubsectionConveyanceAddsUpUnderEachLaw) {
  for (const LawCase c : LAWS) {
    SCOPED_TRACE(c.law);
    fresh(c.law);
    State& s = st();
    place(1, {{0, 6}, {4, 1}, {9, 0}, {15, 2}, {18, 7}, {22, 3}, {30, 8}}, c.rn);
    for (int j = 4; j <= 9; ++j) s.RNSEC(1, j) = c.rn * (0.6f + 0.2f * static_cast<float>(j % 4));
    s.FLGSUB = 1.0f;
    s.QSEC(1) = 100.0f;
    // Wet from 0.8 to 16.8 and from 20 to 25.2. Boundaries: 0.5 in the dry
    // part of the first bank (nothing left of it), 6 and 6 again (the
    // second takes nothing), 12 in a bed, 16.5 near the first stretch's
    // right edge, 19 in the dry part of the second stretch's left bank
    // (only the sliver 16.5..16.8), 21 in that bank, 31 in the right wall.
    const std::vector<float> xb = {0.5f, 6, 6, 12, 16.5f, 19, 21, 31};
    s.NSUB(1) = static_cast<int>(xb.size());
    for (std::size_t k = 0; k < xb.size(); ++k) s.XSUB(1, k + 1) = xb[k];
    const Props g = geom(1, 5.0f);
    EXPECT_EQ(s.KSUB(1), 0.0f);
    EXPECT_EQ(s.KSUB(3), 0.0f);
    double sum = 0;
    for (std::size_t k = 1; k <= xb.size(); ++k) {
      if (k != 1 && k != 3) {
        EXPECT_GT(s.KSUB(k), 0.0f) << k;
      }
      sum += s.KSUB(k);
    }
    expect_rel(sum, g.K, 1e-5);
  }
}

// Subsections that take no conveyance share the discharge equally; the table
// is emptied at every call, also when no split is asked for.
TEST(Geomtry, SubsectionTableFallbacks) {
  fresh();
  State& s = st();
  place(1, {{0, 10}, {10, 0}, {30, 0}, {40, 10}});
  s.FLGSUB = 1.0f;
  s.QSEC(1) = 1000.0f;
  s.NSUB(1) = 2;
  s.XSUB(1, 1) = 1.0f;  // both in the dry part of the left bank
  s.XSUB(1, 2) = 2.0f;
  geom(1, 5.0f);
  EXPECT_EQ(s.KSUB(1), 0.0f);
  EXPECT_EQ(s.KSUB(2), 0.0f);
  EXPECT_FLOAT_EQ(s.QSUB(1), 500.0f);
  EXPECT_FLOAT_EQ(s.QSUB(2), 500.0f);

  geom(1, -1.0f);  // dry: equal shares again
  EXPECT_FLOAT_EQ(s.QSUB(1), 500.0f);

  s.XSUB(1, 2) = 41.0f;
  geom(1, 5.0f);
  EXPECT_FLOAT_EQ(s.ASUB(2), 125.0f);
  s.FLGSUB = 0.0f;
  geom(1, 5.0f);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(s.ASUB(k), 0.0f);
    EXPECT_EQ(s.TSUB(k), 0.0f);
    EXPECT_EQ(s.KSUB(k), 0.0f);
    EXPECT_EQ(s.QSUB(k), 0.0f);
  }
}

// The heading slot gives the point count; more points than the 497 a slot
// row holds is a table fault, a full row is not.
TEST(Geomtry, PointCountBeyondTheSlotsIsATableFault) {
  fresh();
  State& s = st();
  std::vector<Pt> pts;
  for (int k = 0; k < 497; ++k) pts.push_back({static_cast<float>(k), k % 2 ? -1.0f : -2.0f});
  place(1, pts);
  const Props p = geom(1, 0.0f);
  EXPECT_FLOAT_EQ(p.T, 496.0f);
  EXPECT_FLOAT_EQ(p.A, 496 * 1.5f);
  s.ZSEC(1, 1) = 498.0f;
  try {
    geom(1, 0.0f);
    ADD_FAILURE() << "no fault";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.status, STATUS_INDEX);
  }
}
