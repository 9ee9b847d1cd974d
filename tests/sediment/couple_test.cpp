// The coupling of the tubes of a section: the transverse flux down a lateral
// step between two tubes against Ikeda's relation written here from the
// literature, and the slides of slopes steeper than the angle of repose,
// which keep the section's area and every class's volume and leave dry
// banks, walls and the hard bottom where they are.
#include "sediment/couple.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/state.h"

using namespace kav;

namespace {

constexpr float ALT = 0.1f;

struct Pt {
  float x, z;
  float b1, b2;  // active thicknesses of the two classes (adding up to ALT)
  float c1, c2;  // storage thicknesses
};

// Working section 1 of a link of one section: the points (slots 3..), walls
// at 99999, water surface wse, tube boundaries xtb (the first and the last
// the water edges), two classes of about 0.37 and 1.5 mm.
void section(const std::vector<Pt>& pts, float wse, const std::vector<float>& xtb,
             float zhard = -100.0f) {
  reset_state();
  State& s = st();
  s.NXS = 1;
  s.LCUR = 1;
  s.IT = 2;
  s.Nf = 2;
  s.ALT = ALT;
  s.dD(1) = 0.0012f;
  s.dD(2) = 0.0049f;
  s.SGRAV = 2.65f;
  s.POROS = 0.4f;
  s.VISC = 1.1e-5f;
  s.nstube = static_cast<int>(xtb.size()) - 1;
  const int n = static_cast<int>(pts.size());
  s.NPTS(1) = n;
  s.ZSEC(1, 1) = static_cast<float>(n);
  s.XSEC(1, 2) = pts.front().x;
  s.ZSEC(1, 2) = 99999.0f;
  for (int j = 0; j < n; ++j) {
    const Pt& p = pts[static_cast<std::size_t>(j)];
    s.XSEC(1, j + 3) = p.x;
    s.ZSEC(1, j + 3) = p.z;
    s.BJ(1, j + 3, 1) = p.b1;
    s.BJ(1, j + 3, 2) = p.b2;
    s.PJ(1, j + 3, 1) = p.b1 / ALT;
    s.PJ(1, j + 3, 2) = p.b2 / ALT;
    s.CJ(1, j + 3, 1) = p.c1;
    s.CJ(1, j + 3, 2) = p.c2;
  }
  s.XSEC(1, n + 3) = pts.back().x + 1.0f;
  s.ZSEC(1, n + 3) = 99999.0f;
  s.WSE(1) = wse;
  s.ZHARD(1) = zhard;
  s.ZFILL(1) = 9999.0f;
  for (std::size_t b = 0; b < xtb.size(); ++b) s.XTB(1, static_cast<int>(b) + 1) = xtb[b];
  s.PBED0(1, 1) = 0.5f;
  s.PBED0(1, 2) = 0.5f;
}

// Horizontal extent of the point in slot j: half the distance between its
// neighbours (the end points, half their one segment).
double extent(int j) {
  const State& s = st();
  const int last = s.NPTS(1) + 2;
  const double left = j > 3 ? s.XSEC(1, j - 1) : s.XSEC(1, j);
  const double right = j < last ? s.XSEC(1, j + 1) : s.XSEC(1, j);
  return 0.5 * (right - left);
}

struct Snapshot {
  std::vector<float> z;
  double volume[3] = {};  // per class: sum of extent x (active + storage)
};

Snapshot snapshot(int from = 3, int to = 0) {
  const State& s = st();
  Snapshot sn;
  if (to == 0) to = s.NPTS(1) + 2;
  for (int j = 3; j <= s.NPTS(1) + 2; ++j) sn.z.push_back(s.ZSEC(1, j));
  for (int j = from; j <= to; ++j)
    for (int k = 1; k <= 2; ++k)
      sn.volume[k] += extent(j) * (static_cast<double>(s.BJ(1, j, k)) + s.CJ(1, j, k));
  return sn;
}

// Change of area (ft2) of the bed of slots from..to between two snapshots.
double area_gained(const Snapshot& a, const Snapshot& b, int from, int to) {
  double v = 0.0;
  for (int j = from; j <= to; ++j)
    v += extent(j) * (static_cast<double>(b.z[static_cast<std::size_t>(j - 3)]) -
                      a.z[static_cast<std::size_t>(j - 3)]);
  return v;
}

// ---------------------------------------------------------------- the flux

// Ikeda (1982) as given by Van Rijn (1993): q_n = q_s 1.5 sqrt(theta_c /
// theta) dz/dn, with the critical Shields number of Soulsby and Whitehouse
// (1997): theta_c = 0.30 / (1 + 1.2 D*) + 0.055 (1 - exp(-0.020 D*)),
// D* = d ((s - 1) g / nu^2)^(1/3).
double ikeda_factor(double d, double R, double S) {
  const double g = 32.174, sub = 1.65, nu = 1.1e-5;
  const double dstar = d * std::cbrt(sub * g / (nu * nu));
  const double thc = 0.30 / (1.0 + 1.2 * dstar) + 0.055 * (1.0 - std::exp(-0.020 * dstar));
  const double theta = R * S / (sub * d);
  return 1.5 * std::sqrt(thc / theta);
}

// Two tubes on a level bed with a 0.2-ft step between them: the bed of
// tube 2 (right) stands higher. Tube 1 holds only class 1, tube 2 both.
TEST(TransverseFlux, MovesWhatIkedasRelationGivesDownTheStep) {
  const float step = 0.2f;
  section({{0, 10, 0.1f, 0, 0.5f, 0},
           {10, 0, 0.1f, 0, 0.5f, 0},
           {20, 0, 0.1f, 0, 0.5f, 0},
           {30, 0, 0.1f, 0, 0.5f, 0},
           {40, step, 0.03f, 0.07f, 0.2f, 0.3f},
           {50, step, 0.03f, 0.07f, 0.2f, 0.3f},
           {60, step, 0.03f, 0.07f, 0.2f, 0.3f},
           {70, 10, 0.03f, 0.07f, 0.2f, 0.3f}},
          5.0f, {5.0f, 35.0f, 64.9f});
  State& s = st();
  s.nstube = 2;
  // The tubes: area, hydraulic radius, friction slope, and what each
  // carried out of the section in the sub-step (ft3 by class).
  const double A[3] = {0, 150.0, 140.0}, R[3] = {0, 4.9, 4.7}, S = 0.001;
  const double carried[3][3] = {{0, 0, 0}, {0, 100.0, 0.0}, {0, 30.0, 60.0}};
  for (int K = 1; K <= 2; ++K) {
    s.AREAT(1, K) = static_cast<float>(A[K]);
    s.DEPT(1, K) = static_cast<float>(R[K]);
    s.SLOPT(1, K) = static_cast<float>(S);
    s.WIDT(1, K) = static_cast<float>(A[K] / R[K]);
    for (int k = 1; k <= 2; ++k) s.VCAP(1, k) = static_cast<float>(carried[K][k]);
    // The layers the tube's routing left at the section: those of its points.
    const int j = K == 1 ? 4 : 7;
    for (int k = 1; k <= 2; ++k) {
      s.BACT(1, k) = s.BJ(1, j, k);
      s.CBED(1, k) = s.CJ(1, j, k);
      s.PFRAC(1, k) = s.PJ(1, j, k);
    }
    keep_carried(s, 1, K);
  }
  start_sub_step(s, 1);
  const Snapshot before = snapshot(4, 6), before2 = snapshot(7, 9);
  couple_section(s, 1);
  const Snapshot after = snapshot(4, 6), after2 = snapshot(7, 9);

  // The flux per foot of channel, class by class: the mean of the two
  // tubes' q_s (carried over the tube's width, area over hydraulic radius)
  // times Ikeda's factor, times the slope between the nearest points across
  // the boundary (30, 0) and (40, 0.2).
  const double slope = step / 10.0, solid = 0.6;
  const double d[3] = {0, 0.0012, 0.0049};
  double total = 0.0;
  for (int k = 1; k <= 2; ++k) {
    double qn = 0.0;
    for (int K = 1; K <= 2; ++K)
      qn += 0.5 * carried[K][k] / (A[K] / R[K]) * ikeda_factor(d[k], R[K], S) * slope;
    total += qn;
    SCOPED_TRACE("class " + std::to_string(k));
    // Tube 1's points (slots 4..6) gain the class, tube 2's (7..9) lose it.
    EXPECT_NEAR(after.volume[k] - before.volume[k], qn / solid, 1e-3 * qn / solid);
    EXPECT_NEAR(after2.volume[k] - before2.volume[k], -qn / solid, 1e-3 * qn / solid);
  }
  ASSERT_GT(total, 0.0);
  // The bed: tube 1 rises by what it gained, tube 2 falls as much, the
  // section keeps its area (the stored elevations round it to a few
  // millionths of a foot times the extents).
  const Snapshot all0 = before, all1 = after;
  EXPECT_NEAR(area_gained(all0, all1, 4, 6), total / solid, 2e-3 * total / solid);
  EXPECT_NEAR(area_gained(all0, all1, 7, 9), -total / solid, 2e-3 * total / solid);
  EXPECT_NEAR(area_gained(all0, all1, 3, 10), 0.0, 1e-4);
  // The banks above the water stay.
  EXPECT_EQ(s.ZSEC(1, 3), 10.0f);
  EXPECT_EQ(s.ZSEC(1, 10), 10.0f);
}

// A level bed sends nothing across: the same tubes without the step.
TEST(TransverseFlux, LevelBedStays) {
  section({{0, 10, 0.1f, 0, 0.5f, 0},
           {10, 0, 0.1f, 0, 0.5f, 0},
           {20, 0, 0.1f, 0, 0.5f, 0},
           {30, 0, 0.1f, 0, 0.5f, 0},
           {40, 0, 0.03f, 0.07f, 0.2f, 0.3f},
           {50, 0, 0.03f, 0.07f, 0.2f, 0.3f},
           {60, 0, 0.03f, 0.07f, 0.2f, 0.3f},
           {70, 10, 0.03f, 0.07f, 0.2f, 0.3f}},
          5.0f, {5.0f, 35.0f, 65.0f});
  State& s = st();
  for (int K = 1; K <= 2; ++K) {
    s.AREAT(1, K) = 150.0f;
    s.DEPT(1, K) = 4.9f;
    s.SLOPT(1, K) = 0.001f;
    s.VCAP(1, 1) = 100.0f;
    s.VCAP(1, 2) = 50.0f;
    keep_carried(s, 1, K);
  }
  start_sub_step(s, 1);
  const Snapshot before = snapshot();
  couple_section(s, 1);
  const Snapshot after = snapshot();
  EXPECT_EQ(before.z, after.z);
  for (int j = 3; j <= 10; ++j) EXPECT_EQ(s.BJ(1, j, 1), j <= 6 ? 0.1f : 0.03f) << "slot " << j;
}

// ---------------------------------------------------------------- slides

// The slopes between neighbouring submerged points of section 1.
double steepest_under_water() {
  const State& s = st();
  double m = 0.0;
  for (int j = 3; j < s.NPTS(1) + 2; ++j) {
    if (!(s.ZSEC(1, j) < s.WSE(1)) || !(s.ZSEC(1, j + 1) < s.WSE(1))) continue;
    const double dx = static_cast<double>(s.XSEC(1, j + 1)) - s.XSEC(1, j);
    if (dx > 0.0)
      m = std::max(m, std::fabs(static_cast<double>(s.ZSEC(1, j + 1)) - s.ZSEC(1, j)) / dx);
  }
  return m;
}

// A scour hole with a wall steeper than the angle of repose under water: the
// wall slides into the hole until no slope is steeper; the area and every
// class's volume stay, and the class the wall was made of lies in the hole.
TEST(Slides, SteepSlopeUnderWaterSlidesKeepingVolumeAndLayers) {
  // The wall (10, 0) holds class 1 only; the hole and the rest class 2.
  section({{0, 10, 0, 0.1f, 0, 1.0f},
           {10, 0, 0.1f, 0, 1.0f, 0},
           {12, -3, 0, 0.1f, 0, 1.0f},
           {20, -3, 0, 0.1f, 0, 1.0f},
           {30, 0, 0, 0.1f, 0, 1.0f},
           {40, 10, 0, 0.1f, 0, 1.0f}},
          5.0f, {5.0f, 35.0f});
  State& s = st();
  ASSERT_GT(steepest_under_water(), 1.4);
  const Snapshot before = snapshot();
  const int slides = slide_section(s, 1);
  const Snapshot after = snapshot();
  EXPECT_GT(slides, 0);
  EXPECT_LE(steepest_under_water(), REPOSE_SLOPE + 1e-4);
  // Published: tan 32 degrees.
  EXPECT_NEAR(REPOSE_SLOPE, std::tan(32.0 * M_PI / 180.0), 1e-12);
  EXPECT_NEAR(area_gained(before, after, 3, 8), 0.0, 1e-4);
  for (int k = 1; k <= 2; ++k)
    EXPECT_NEAR(after.volume[k], before.volume[k], 1e-4 * before.volume[k]) << "class " << k;
  // The wall fell and the hole rose; class 1 has come down into the hole.
  EXPECT_LT(s.ZSEC(1, 4), 0.0f);
  EXPECT_GT(s.ZSEC(1, 5), -3.0f);
  EXPECT_GT(s.BJ(1, 5, 1) + s.CJ(1, 5, 1), 0.0f);
  // The dry bank tops and the walls stay.
  EXPECT_EQ(s.ZSEC(1, 3), 10.0f);
  EXPECT_EQ(s.ZSEC(1, 8), 10.0f);
  EXPECT_EQ(s.ZSEC(1, 2), 99999.0f);
  EXPECT_EQ(s.ZSEC(1, 9), 99999.0f);
}

// What may not slide, each case a section whose steep slope stays.
TEST(Slides, DryBanksHardBottomAndPointsOutsideTheWaterStay) {
  struct Case {
    const char* name;
    std::vector<Pt> pts;
    float wse;
    std::vector<float> xtb;
    float zhard;
  };
  const Pt a{0, 0, 0.05f, 0.05f, 0.5f, 0.5f};
  const auto at = [&](float x, float z) {
    Pt p = a;
    p.x = x;
    p.z = z;
    return p;
  };
  const std::vector<Case> cases = {
      // A vertical bank rising out of the water: its top is dry.
      {"dry bank", {at(0, 10), at(0.5f, 0), at(30, 0), at(40, 10)}, 5.0f, {0.25f, 35.0f}, -100.0f},
      // A steep step whose upper point is the non-erodible floor.
      {"hard bottom",
       {at(0, 10), at(10, -1), at(11, -4), at(30, -4), at(40, 10)},
       5.0f,
       {5.0f, 35.0f},
       -1.0f},
      // A steep step outside the water edges of the section (a pond on the
      // floodplain beyond the edge).
      {"outside the water edges",
       {at(0, 3), at(1, 0), at(10, 8), at(20, 0), at(40, 0), at(50, 10)},
       5.0f,
       {15.0f, 45.0f},
       -100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    section(c.pts, c.wse, c.xtb, c.zhard);
    const Snapshot before = snapshot();
    EXPECT_EQ(slide_section(st(), 1), 0);
    EXPECT_EQ(snapshot().z, before.z);
  }
}

// A frozen bed (ISEDOPT != 0) neither slides nor exchanges.
TEST(Slides, FrozenBedStays) {
  section({{0, 10, 0.1f, 0, 1, 0},
           {10, 0, 0.1f, 0, 1, 0},
           {12, -3, 0.1f, 0, 1, 0},
           {40, 10, 0.1f, 0, 1, 0}},
          5.0f, {5.0f, 35.0f});
  State& s = st();
  s.ISEDOPT = 1;
  const Snapshot before = snapshot();
  couple_section(s, 1);
  EXPECT_EQ(snapshot().z, before.z);
}

}  // namespace
