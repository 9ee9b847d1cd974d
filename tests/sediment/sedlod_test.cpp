// Capacity, continuity and bed layers of one stream tube: the layer updates
// on a hand-made control volume, the supply limit, the sediment volume
// balance of a reach, equilibrium and clear-water scour on a uniform reach,
// the formula dispatch, the exchange with the suspended load (whatever ISEDA,
// the pick-up limited to what the bed can give, deposits that are not cut,
// the sediment balance of a reach with it) and the routing table.
#include "sediment/sedlod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../hydraulics/workset_fixture.h"
#include "common/fallvel.h"
#include "common/state.h"
#include "common/units.h"
#include "e2e/harness.h"
#include "hydraulics/datatr.h"
#include "hydraulics/stubee.h"
#include "sediment/bridge.h"
#include "sediment/transport_bed.h"
#include "sediment/transport_total.h"

namespace kav {
namespace {

// Solid volume (ft3) of one t/day over a sub-step of one day, SGRAV 2.65.
const double VOL = 32.04 / 2.65 * 1.0 / 0.9072;

// Size classes from the limits in mm (contiguous).
void classes(const std::vector<double>& limits) {
  State& s = st();
  s.Nf = static_cast<int>(limits.size()) - 1;
  for (int k = 1; k <= s.Nf; ++k) {
    s.DRL(k) = static_cast<float>(limits[k - 1]);
    s.DRU(k) = static_cast<float>(limits[k]);
    s.DB(k) = s.DRL(k);
    s.DMM(k) = static_cast<float>(std::sqrt(limits[k - 1] * limits[k]));
    s.dD(k) = static_cast<float>(s.DMM(k) * 0.0032808396);
  }
  s.DB(s.Nf + 1) = s.DRU(s.Nf);
}

// Sediment settings of every case: porosity 0.4, SGRAV 2.65, a one-day
// sub-step, water at 68 degF.
void sediment_run(int ised) {
  State& s = st();
  s.POROS = 0.4f;
  s.SGRAV = 2.65f;
  s.DTSED = 1.0f;
  s.TEMP = 68.0f;
  s.VISC = 1.0e-5f;
  s.ised = ised;
  s.CONV(1) = s.CONV(2) = s.CONV(3) = 1.0f;
}

// Bed of tube composition p at every section: active layer alt thick,
// storage layer `store` thick in the same proportions, parent bed p.
void bed(const std::vector<double>& p, float alt, float store = 0.0f) {
  State& s = st();
  s.ALT = alt;
  for (int i = 1; i <= s.NXS; ++i)
    for (int k = 1; k <= s.Nf; ++k) {
      s.PFRAC(i, k) = static_cast<float>(p[k - 1]);
      s.PBED0(i, k) = static_cast<float>(p[k - 1]);
      s.BACT(i, k) = static_cast<float>(alt * p[k - 1]);
      s.CBED(i, k) = static_cast<float>(store * p[k - 1]);
      s.VCAP(i, k) = 0.0f;
    }
}

// Working section i holds flat-bed points at the stations xs, under a water
// surface 2 ft above them, with its walls, an open ceiling and floor.
void survey(int i, const std::vector<float>& xs) {
  State& s = st();
  const int n = static_cast<int>(xs.size());
  s.NPTS(i) = n;
  s.ZSEC(i, 1) = static_cast<float>(n);
  s.XSEC(i, 2) = xs.front();
  s.ZSEC(i, 2) = 99999.0f;
  for (int j = 0; j < n; ++j) {
    s.XSEC(i, j + 3) = xs[static_cast<std::size_t>(j)];
    s.ZSEC(i, j + 3) = 0.0f;
  }
  s.XSEC(i, n + 3) = xs.back() + 1.0f;
  s.ZSEC(i, n + 3) = 99999.0f;
  s.WSE(i) = 2.0f;
  s.ZFILL(i) = 9999.0f;
  s.ZHARD(i) = -9999.0f;
}

// Bed factor D of tube K at section i: the length of the control volume
// (half the reaches to both neighbours, the one reach at an end) times the
// horizontal extent of the tube's points under water (half the distance
// between each one's neighbours, half its one segment at an end of the
// section) times the solid fraction 0.6: the volume of solids of a bed
// change of 1 ft of those points.
double bed_factor(int i, int K) {
  const State& s = st();
  const int n = s.NXS;
  double dx1, dx2;
  if (n == 1) {
    dx1 = dx2 = 0.0;
  } else {
    dx1 = i < n ? std::fabs(double(s.STA(i + 1)) - s.STA(i))
                : std::fabs(double(s.STA(i)) - s.STA(i - 1));
    dx2 = i > 1 ? std::fabs(double(s.STA(i)) - s.STA(i - 1)) : dx1;
  }
  const int last = s.NPTS(i) + 2;
  double extent = 0.0;
  for (int j = 3; j <= last; ++j) {
    const double x = s.XSEC(i, j);
    if (x < s.XTB(i, K) || x > s.XTB(i, K + 1) || !(s.ZSEC(i, j) < s.WSE(i))) continue;
    const double left = j > 3 ? s.XSEC(i, j - 1) : x, right = j < last ? s.XSEC(i, j + 1) : x;
    extent += 0.5 * (right - left);
  }
  return 0.5 * (dx1 + dx2) * 0.6 * extent;
}

// A control volume built by hand: two working sections 100 ft apart, tube 1
// of 20 ft width (area 20 h over hydraulic radius h) at both, its bed the
// points at 0, 10 and 20 ft (an extent of 20 ft), so that D = 100 x 0.6 x
// 20 = 1200 ft2 at both. No formula (ised = 0): nothing is carried out of a
// section, and the bed change at section 1 is (inflow + lateral) / 1200.
constexpr double D_HAND = 1200.0;
void hand_volume(const std::vector<double>& p, float alt, float store = 0.0f) {
  reset_state();
  units::reset();
  State& s = st();
  sediment_run(0);
  classes({0.5, 1.0, 2.0});
  s.nstube = 1;
  s.LCUR = 1;
  s.II(1) = 2;
  s.NXS = 2;
  s.STA(1) = 100.0f;
  s.STA(2) = 200.0f;
  for (int i = 1; i <= 2; ++i) {
    s.AREAT(i, 1) = 40.0f;
    s.DEPT(i, 1) = 2.0f;
    survey(i, {0.0f, 10.0f, 20.0f});
    s.XTB(i, 1) = 0.0f;
    s.XTB(i, 2) = 20.0f;
  }
  bed(p, alt, store);
}

// Layer updates of one class change at a section (active layer 0.1 ft of
// two classes): the change is driven by the inflow (deposition) or by a
// lateral withdrawal (erosion).
TEST(Sedlod, BedLayerUpdates) {
  struct Case {
    const char* name;
    std::vector<double> p;       // active-layer (and parent) fractions
    std::vector<double> parent;  // parent bed fractions
    float store;                 // storage thickness, in the fractions p
    int k;                       // class changed
    double dz;                   // change asked for (ft)
    double bact[2], cbed[2], pfrac[2];
    double dzb;      // resulting bed change
    double carried;  // volume of the class carried out of section 1 (ft3)
    double dzb2;     // bed change at section 2, fed by that volume
  } const cases[] = {
      {"deposit less than a layer",
       {0.5, 0.5},
       {0.5, 0.5},
       0,
       1,
       0.02,
       {0.06, 0.04},
       {0.01, 0.01},
       {0.6, 0.4},
       0.02,
       0,
       0},
      {"deposit burying the layer",
       {0.5, 0.5},
       {0.5, 0.5},
       0,
       2,
       0.25,
       {0.0, 0.1},
       {0.05, 0.20},
       {0.0, 1.0},
       0.25,
       0,
       0},
      {"erosion refilled from the parent bed",
       {0.5, 0.5},
       {0.2, 0.8},
       0,
       1,
       -0.03,
       {0.026, 0.074},
       {0, 0},
       {0.26, 0.74},
       -0.03,
       0,
       0},
      // storage 0.2 ft at 0.5/0.5: refilled 0.015 + 0.015 from storage
      {"erosion refilled from storage",
       {0.5, 0.5},
       {0.2, 0.8},
       0.2,
       1,
       -0.03,
       {0.035, 0.065},
       {0.085, 0.085},
       {0.35, 0.65},
       -0.03,
       0,
       0},
      // storage 0.02 ft: all of it, and 0.01 ft more from the parent bed
      {"erosion exhausting the storage",
       {0.5, 0.5},
       {0.2, 0.8},
       0.02,
       1,
       -0.03,
       {0.05 + 0.01 + 0.002 - 0.03, 0.05 + 0.01 + 0.008},
       {0, 0},
       {0.32, 0.68},
       -0.03,
       0,
       0},
      // Supply limit: the layer holds 0.01 ft of class 1 and continuity
      // asks for 0.05 ft: the volume carried on drops from the capacity 0
      // by D x 0.04 (kept negative: the tube has no discharge), which
      // section 2 then draws from its own layer, limited to 0.01 ft too.
      {"supply limit",
       {0.1, 0.9},
       {0.1, 0.9},
       0,
       1,
       -0.05,
       {0.01 - 0.01 + 0.001, 0.09 + 0.009},
       {0, 0},
       {0.01, 0.99},
       -0.01,
       -D_HAND * 0.04,
       -0.01},
      {"supply limit, just over the layer",
       {0.1, 0.9},
       {0.1, 0.9},
       0,
       1,
       -0.015,
       {0.01 - 0.01 + 0.001, 0.09 + 0.009},
       {0, 0},
       {0.01, 0.99},
       -0.01,
       -D_HAND * 0.005,
       -0.005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hand_volume({c.p[0], c.p[1]}, 0.1f);
    State& s = st();
    for (int k = 1; k <= 2; ++k) {
      s.PBED0(1, k) = static_cast<float>(c.parent[k - 1]);
      s.CBED(1, k) = static_cast<float>(c.store * c.p[k - 1]);
    }
    if (c.dz > 0)
      s.QSIN(1, c.k, 1) = static_cast<float>(c.dz * D_HAND);
    else
      s.QSLAT(1, 1, c.k) = static_cast<float>(c.dz * D_HAND);
    SEDLOD(1);
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE("class " + std::to_string(k));
      EXPECT_NEAR(s.BACT(1, k), c.bact[k - 1], 1e-6);
      EXPECT_NEAR(s.CBED(1, k), c.cbed[k - 1], 1e-6);
      EXPECT_NEAR(s.PFRAC(1, k), c.pfrac[k - 1], 1e-5);
    }
    EXPECT_NEAR(s.BACT(1, 1) + s.BACT(1, 2), 0.1, 1e-6);  // the layer keeps its thickness
    EXPECT_NEAR(s.DZB(1), c.dzb, 1e-6);
    EXPECT_NEAR(s.VCAP(1, c.k), c.carried, 1e-3);
    EXPECT_NEAR(s.DZB(2), c.dzb2, 1e-6);
    EXPECT_NEAR(s.DZK(c.k), c.dzb2, 1e-6);  // DZK holds the changes of the last section
  }
}

// A frozen bed (ISEDOPT not 0): the bed change is computed and stored, no
// layer changes.
TEST(Sedlod, FrozenBedComputesChangesOnly) {
  hand_volume({0.5, 0.5}, 0.1f);
  State& s = st();
  s.ISEDOPT = 1;
  s.QSIN(1, 2, 1) = static_cast<float>(0.25 * D_HAND);
  s.QSLAT(1, 1, 1) = static_cast<float>(-0.03 * D_HAND);
  SEDLOD(1);
  EXPECT_NEAR(s.DZB(1), 0.22, 1e-6);
  EXPECT_NEAR(s.DZTUB(2, 1, 1), 0.22, 1e-6);  // section 1 is network point 2
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(s.BACT(1, k), 0.05f);
    EXPECT_EQ(s.CBED(1, k), 0.0f);
    EXPECT_EQ(s.PFRAC(1, k), 0.5f);
  }
}

// A dry tube at a section (no area, no hydraulic radius) keeps its bed and
// carries on what arrives; its neighbour books what it receives on its own
// bed.
TEST(Sedlod, DryTubeCarriesItsInflowOn) {
  hand_volume({0.5, 0.5}, 0.1f);
  State& s = st();
  s.AREAT(1, 1) = 0.0f;
  s.DEPT(1, 1) = 0.0f;
  s.QSIN(1, 1, 1) = 90.0f;
  s.QSLAT(1, 1, 2) = 18.0f;
  SEDLOD(1);
  EXPECT_EQ(s.DZB(1), 0.0f);
  EXPECT_EQ(s.VCAP(1, 1), 90.0f);
  EXPECT_EQ(s.VCAP(1, 2), 18.0f);
  EXPECT_EQ(s.BACT(1, 1), 0.05f);
  // Section 2, the downstream end: D = 100 x 0.6 x 20.
  EXPECT_NEAR(s.DZB(2), 108.0 / D_HAND, 1e-6);
  EXPECT_EQ(s.QSOUT(1, 1, 1), 0.0f);
}

// A bridge section on the hand-made control volume: nstube tubes of 10 ft
// between boundaries 0, 10, 20, ... at both sections, surveyed every 5 ft,
// each with the hydraulics of tube 1, an active layer of 1 ft at 0.5/0.5 over a
// parent bed of 0.2/0.8, and pier data at network point 2 (working section
// 1) with the given edge stations. The tubes flow at 16 ft/s over a mean
// depth of 2 ft, far above the critical velocity of any bed of these
// classes (a live bed), and the pier, 0.5 ft wide with nose shape 2 and
// skew 10, is wide against the grains and short against the depth, so its
// scour depth is 2.3 x 0.5 x 1.22 x 1.3 whatever the bed composition
// becomes. DSPIER0 is set so that the scour depth still
// available is `allowance`; DSPIER starts at a value BRIDGE never gives, to
// show whether it ran. Returns the pier's scour depth.
double pier_volume(int nstube, const std::vector<float>& stations, int ipier, float allowance) {
  hand_volume({0.5, 0.5}, 1.0f);
  State& s = st();
  s.nstube = nstube;
  for (int i = 1; i <= 2; ++i) {
    for (int K = 1; K <= nstube; ++K) {
      s.AREAT(i, K) = 40.0f;
      s.DEPT(i, K) = 2.0f;
      s.WIDT(i, K) = 20.0f;
      s.VELT(i, K) = 16.0f;
    }
    for (int b = 1; b <= nstube + 1; ++b) s.XTB(i, b) = 10.0f * static_cast<float>(b - 1);
    std::vector<float> xs;
    for (int x = 0; x <= 10 * nstube; x += 5) xs.push_back(static_cast<float>(x));
    survey(i, xs);
    s.PBED0(i, 1) = 0.2f;
    s.PBED0(i, 2) = 0.8f;
  }
  s.NPIER(2, 1) = static_cast<int>(stations.size()) / 2;
  for (std::size_t p = 0; p < stations.size(); ++p)
    s.PIERX(2, 1, static_cast<int>(p) + 1) = stations[p];
  s.BPIER(2, 1) = 0.5f;
  s.ISHAPE(2, 1) = 2;
  s.PSKEW(2, 1) = 10.0f;
  s.KFR(2, 1) = 1.0f;
  s.DSPIER0(1) = 0.0f;
  BRIDGE(1, 1);
  const double d = s.DSPIER(1);
  EXPECT_NEAR(d, 2.3 * 0.5 * 1.22 * 1.3, 1e-6);
  s.IPIER(2, 1) = ipier;
  s.DSPIER0(1) = static_cast<float>(d - allowance);
  s.DSPIER(1) = 77.0f;
  return d;
}

// Bed change dz (ft) of tube K at section 1, half of it in each class: a
// scour by lateral withdrawal, a deposit by inflow.
void change(int K, double dz) {
  State& s = st();
  for (int k = 1; k <= 2; ++k) {
    if (dz < 0)
      s.QSLAT(1, K, k) = static_cast<float>(dz / 2 * bed_factor(1, K));
    else
      s.QSIN(K, k, 1) = static_cast<float>(dz / 2 * bed_factor(1, K));
  }
}

// What the bed of tube K gave up at section 1 is what is carried on: the
// volume arriving (inflow and lateral input, here no capacity) less the bed
// change times the bed factor.
void expect_carried_what_the_bed_gave(int K) {
  const State& s = st();
  double in = 0.0, out = 0.0;
  for (int k = 1; k <= 2; ++k) {
    in += double(s.QSIN(K, k, 1)) + s.QSLAT(1, K, k);
    out += s.VCAP(1, k);
  }
  EXPECT_NEAR(out, in - bed_factor(1, K) * s.DZB(1), 1e-3);
}

// Pier coupling at a section whose scour depth still available is 0.3 ft: a
// deeper scour of a tube holding a pier station goes down to the allowance
// and no further (the class changes in order: class 1 scours its half,
// class 2 what is left of the allowance), and only what the bed gave up is
// carried on; a shallower scour is made and booked; a deposit adds to the
// allowance. Without a station in the tube, or at a point the pier file does
// not flag, the change stands and BRIDGE is not consulted.
TEST(Sedlod, PierCouplingLimitsScour) {
  const struct {
    const char* name;
    std::vector<float> stations;
    int ipier;
    bool dry;
    double dz;       // change asked for at section 1
    int ibrg;        // pier station inside tube 1
    double dzb;      // bed change made
    double allowed;  // DSPIER after the coupling; NONE: not consulted
  } cases[] = {
      {"scour 0.5 ft, deeper than allowed", {4, 6}, 1, false, -0.5, 1, -0.3, 0.0},
      {"scour 0.2 ft, within the allowance", {4, 6}, 1, false, -0.2, 1, -0.2, 0.1},
      {"deposit 0.1 ft", {4, 6}, 1, false, 0.1, 1, 0.1, 0.4},
      {"station on the tube's right boundary", {10, 12}, 1, false, -0.5, 1, -0.3, 0.0},
      {"station on the tube's left boundary", {-2, 0}, 1, false, -0.5, 1, -0.3, 0.0},
      {"stations beyond the tube", {12, 14}, 1, false, -0.5, 0, -0.5, -1},
      {"point not flagged in the pier file", {4, 6}, 0, false, -0.5, 1, -0.5, -1},
      {"dry tube", {4, 6}, 1, true, -0.5, 1, 0.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double d = pier_volume(1, c.stations, c.ipier, 0.3f);
    State& s = st();
    change(1, c.dz);
    if (c.dry) s.AREAT(1, 1) = s.DEPT(1, 1) = 0.0f;
    SEDLOD(1);
    EXPECT_EQ(s.IBRG(1), c.ibrg);
    EXPECT_EQ(s.IBRG(2), 0);  // network point 1 has no piers
    EXPECT_NEAR(s.DZB(1), c.dzb, 1e-6);
    EXPECT_EQ(s.DZTUB(2, 1, 1), s.DZB(1));  // the change made
    if (c.allowed < 0) {
      EXPECT_EQ(s.DSPIER(1), 77.0f);
      EXPECT_NEAR(s.DSPIER0(1), d - 0.3, 1e-6);
    } else {
      EXPECT_NEAR(s.DSPIER(1), c.allowed, 1e-6);
      EXPECT_NEAR(s.DSPIER0(1), d - c.allowed, 1e-6);  // what stays available is what BRIDGE allows
    }
    if (!c.dry) {
      expect_carried_what_the_bed_gave(1);
      // The layers follow the changes made. Per class e = |dz|/2 asked: a
      // scour refilled from the parent bed (0.2 / 0.8) leaves 0.5 - e1 +
      // 0.2 (e1 + e2) of class 1, e1 and e2 the scours made; a deposit
      // (layer 1 ft) first adds e/2 net of class 1, then passes e of the
      // layer's proportions down.
      const double e = std::fabs(c.dz) / 2, left = -c.dzb;
      const double e1 = std::min(e, left), e2 = std::min(e, left - e1);
      EXPECT_NEAR(s.BACT(1, 1), c.dz < 0 ? 0.5 - e1 + 0.2 * (e1 + e2) : (0.5 + e / 2) * (1 - e),
                  1e-6);
    }
  }
}

// Two piers whose stations lie in tubes 1 and 3 of three: each of those
// tubes is coupled and books its change against the one allowance of the
// section (0.3 ft); tube 2 holds no station and scours unchecked. Each tube
// scours 0.2 ft: tube 1 is made, leaving 0.1 ft, so tube 3 scours 0.1 ft.
TEST(Sedlod, PierCouplingPerTube) {
  const double d = pier_volume(3, {3, 5, 23, 25}, 1, 0.3f);
  State& s = st();
  const struct {
    int K, ibrg;
    double dzb, allowed;
  } tubes[] = {{1, 1, -0.2, 0.1}, {2, 0, -0.2, 0.1}, {3, 1, -0.1, 0.0}};
  for (const auto& t : tubes) {
    SCOPED_TRACE("tube " + std::to_string(t.K));
    change(t.K, -0.2);
    SEDLOD(t.K);
    EXPECT_EQ(s.IBRG(1), t.ibrg);
    EXPECT_NEAR(s.DZB(1), t.dzb, 1e-6);
    EXPECT_NEAR(s.DZTUB(2, 1, t.K), t.dzb, 1e-6);
    EXPECT_NEAR(s.DSPIER(1), t.allowed, 1e-6);
    EXPECT_NEAR(s.DSPIER0(1), d - t.allowed, 1e-6);
    expect_carried_what_the_bed_gave(t.K);
  }
}

// A link loaded into the working set and divided into stream tubes: one
// rectangular section per point (widths from upstream, working section 1,
// to downstream), flat bed at 0 surveyed every 10 ft, stage 5 ft,
// discharge q, reaches of dx ft.
void reach(const std::vector<float>& widths, int nstube, float q, float dx = 1000.0f) {
  reset_state();
  units::reset();
  State& s = st();
  s.IFRIC = 1;
  s.FRMETH.set("MANNING ");
  s.nstube = nstube;
  const int n = static_cast<int>(widths.size());
  wsfix::make_link(1, n, 1, 2, dx);
  for (int I = 1; I <= n; ++I) {
    const float b = widths[n - I];  // point I is working section n + 1 - I
    wsfix::Points pts;
    for (float x = 0.0f; x < b; x += 10.0f) pts.push_back({x, 0.0f});
    pts.push_back({b, 0.0f});
    wsfix::store_section(I, 1, pts);
    s.Y(I, 1) = 5.0f;
    s.Q(I, 1) = q;
  }
  s.LCUR = 1;
  DATATR(1);
  for (int i = 1; i <= s.NXS; ++i) {  // open ceiling and floor
    s.ZFILL(i) = 9999.0f;
    s.ZHARD(i) = -9999.0f;
  }
  STUBEE();
  sediment_run(3);  // Engelund-Hansen type total load
  classes({0.25, 0.5, 1.0});
}

// Capacity (t/day) of the Engelund-Hansen type law for class k of tube K at
// section i, from the tube values, written out here.
double enghans(int i, int K, int k) {
  const State& s = st();
  const double V = std::fabs(s.VELT(i, K)), D = s.DEPT(i, K), S = s.SLOPT(i, K);
  const double d = s.dD(k);
  const double ct = 22.93 * S * V * std::sqrt(0.15 + (D * S) * (D * S) / (2.72 * d * d)) /
                    (0.0027 * std::sqrt(d));
  return std::fabs(s.QTUBE(i)) * ct * 62.4 * 43.2e-6 * s.PFRAC(i, k);
}

// A uniform reach fed at its capacity neither scours nor fills and passes
// the inflow on class by class; fed with clear water it scours at its first
// section by the capacity there and carries the capacity on below. In a
// reversed tube the volumes carry the sign of the flow.
TEST(Sedlod, UniformReachEquilibriumAndClearWaterScour) {
  const std::vector<double> p = {0.4, 0.6};
  const struct {
    const char* name;
    float q;
    bool clear;
  } cases[] = {{"fed at capacity", 1000.0f, false},
               {"clear water", 1000.0f, true},
               {"reversed, fed at capacity", -1000.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reach({100, 100, 100, 100, 100}, 2, c.q);
    State& s = st();
    bed(p, 1.0f);
    const int K = 2;
    const double sign = c.q < 0 ? -1.0 : 1.0;
    std::vector<double> cap(3);
    for (int k = 1; k <= 2; ++k) {
      cap[k] = sign * enghans(1, K, k) * VOL;
      ASSERT_GT(std::fabs(cap[k]), 1.0);
      s.QSIN(K, k, 1) = c.clear ? 0.0f : static_cast<float>(cap[k]);
    }
    SEDLOD(K);
    const double total = cap[1] + cap[2];
    for (int i = 1; i <= s.NXS; ++i) {
      SCOPED_TRACE("section " + std::to_string(i));
      const double dz0 = c.clear && i == 1 ? -total / bed_factor(1, K) : 0.0;
      EXPECT_NEAR(s.DZB(i), dz0, 1e-6);
      EXPECT_NEAR(s.DZTUB(s.NXS + 1 - i, 1, K), dz0, 1e-6);
      for (int k = 1; k <= 2; ++k) EXPECT_NEAR(s.VCAP(i, k), cap[k], std::fabs(cap[k]) * 1e-5);
      EXPECT_NEAR(s.QTUBLK(s.NXS + 1 - i, 1, K), total / VOL, std::fabs(total) / VOL * 1e-5);
    }
    if (c.clear) {
      EXPECT_LT(s.DZB(1), -0.001);
    }
    for (int k = 1; k <= 2; ++k) EXPECT_NEAR(s.QSOUT(K, k, 1), cap[k], std::fabs(cap[k]) * 1e-5);
    EXPECT_EQ(s.QSOUT(1, 1, 1), 0.0f);  // the other tube is untouched
  }
}

// Sediment volume balance of a tube over a reach whose width changes from
// section to section (scour where it narrows, fill where it widens), with a
// lateral input, a thin active layer (supply limits) and a storage layer
// that always suffices: for every class, what enters the tube in the
// sub-step equals what leaves it plus what the bed layers gained, and in
// total the bed change times the bed factor accounts for the difference.
TEST(Sedlod, VolumeBalanceOfAReach) {
  for (float alt : {1.0f, 0.002f}) {
    SCOPED_TRACE("active layer " + std::to_string(alt));
    reach({100, 60, 140, 80, 120, 100}, 1, 1000.0f, 800.0f);
    State& s = st();
    bed({0.3, 0.7}, alt, 1.0f);
    const int K = 1, n = s.NXS;
    s.QSIN(K, 1, 1) = 300.0f;
    s.QSIN(K, 2, 1) = 200.0f;
    s.QSLAT(3, K, 2) = 150.0f;
    s.QSLAT(4, K, 1) = 40.0f;
    std::vector<std::vector<double>> before(n + 1, std::vector<double>(3)), cap = before;
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= 2; ++k) {
        before[i][k] = double(s.BACT(i, k)) + s.CBED(i, k);
        cap[i][k] = enghans(i, K, k) * VOL;
      }
    SEDLOD(K);
    double in_all = 0, out_all = 0, bed_all = 0;
    int limited = 0;
    for (int k = 1; k <= 2; ++k) {
      double in = s.QSIN(K, k, 1), out = s.QSOUT(K, k, 1), gained = 0;
      for (int i = 1; i <= n; ++i) {
        in += s.QSLAT(i, K, k);
        gained += bed_factor(i, K) * (double(s.BACT(i, k)) + s.CBED(i, k) - before[i][k]);
        if (s.VCAP(i, k) < cap[i][k] * (1 - 1e-4)) ++limited;
      }
      EXPECT_NEAR(in, out + gained, 1e-4 * (in + out)) << "class " << k;
      in_all += in;
      out_all += out;
    }
    for (int i = 1; i <= n; ++i) {
      bed_all += bed_factor(i, K) * s.DZB(i);
      // load (t/day) and bed change of the tube at the section's network point
      const double load = (double(s.VCAP(i, 1)) + s.VCAP(i, 2)) / VOL;
      EXPECT_NEAR(s.QTUBLK(n + 1 - i, 1, K), load, 1e-5 * load);
      EXPECT_EQ(s.DZTUB(n + 1 - i, 1, K), s.DZB(i));
    }
    EXPECT_NEAR(in_all, out_all + bed_all, 1e-4 * (in_all + out_all));
    // Both signs of change occur, and the thin layer limits the supply.
    double lo = 0, hi = 0;
    for (int i = 1; i <= n; ++i)
      lo = std::min(lo, double(s.DZB(i))), hi = std::max(hi, double(s.DZB(i)));
    EXPECT_LT(lo, 0.0);
    EXPECT_GT(hi, 0.0);
    if (alt < 0.01f) {
      EXPECT_GT(limited, 0);
    } else {
      EXPECT_EQ(limited, 0);
    }
    for (int i = 1; i <= n; ++i) {
      EXPECT_NEAR(s.BACT(i, 1) + s.BACT(i, 2), alt, 1e-6 + 1e-4 * alt);
      EXPECT_GT(s.CBED(i, 1) + s.CBED(i, 2), 0.0f);  // the storage layer sufficed
    }
  }
}

// A formula number outside 1..9 carries nothing: the whole inflow deposits
// at the first section. Each number 1..9 uses its own formula: the capacity
// at the last section equals the formula's own result for the same tube.
TEST(Sedlod, FormulaDispatch) {
  using F = void (*)(const int&);
  const struct {
    int ised;
    F f;
  } table[] = {{1, YANG},    {2, ACKERS}, {3, ENGHANS}, {4, MYPTMU},  {5, VANRIJN}, {6, VANRIJN},
               {7, SCHOKLI}, {8, TOFFA},  {9, SCHOK},   {0, nullptr}, {10, nullptr}};
  for (const auto& c : table) {
    SCOPED_TRACE("ised " + std::to_string(c.ised));
    auto setup = [&] {
      reach({100, 100, 100}, 1, 1000.0f);
      State& s = st();
      s.ised = c.ised;
      for (int i = 1; i <= 3; ++i) {
        s.S0(i) = 0.002f;
        s.SLOPT(i, 1) = 0.002f;  // steep enough for every formula to move both classes
      }
      bed({0.4, 0.6}, 1.0f);
      s.QSIN(1, 1, 1) = 120.0f;
      s.QSIN(1, 2, 1) = 80.0f;
    };
    setup();
    State& s = st();
    SEDLOD(1);
    const float q1 = s.QSK(1), q2 = s.QSK(2);
    if (!c.f) {
      EXPECT_EQ(s.VCAP(1, 1), 0.0f);
      EXPECT_EQ(s.VCAP(1, 2), 0.0f);
      EXPECT_NEAR(s.DZB(1), 200.0 / bed_factor(1, 1), 1e-7);
      EXPECT_EQ(s.QSOUT(1, 1, 1), 0.0f);
      continue;
    }
    setup();
    const int I = 3;
    s.VTUBE = s.VELT(I, 1);
    s.DEP = s.DEPT(I, 1);
    s.WID = s.WIDT(I, 1);
    s.SLO = s.SLOPT(I, 1);
    s.ARE = s.AREAT(I, 1);
    for (int k = 1; k <= 2; ++k) s.FRAC(k) = s.PFRAC(I, k);
    FALLVEL();
    c.f(I);
    EXPECT_GT(s.QSK(1) + s.QSK(2), 0.0f);
    EXPECT_EQ(q1, s.QSK(1));
    EXPECT_EQ(q2, s.QSK(2));
  }
}

// ------------------------------------------------- exchange with the suspended load

// The hand-made control volume with the suspended load on (iso = 1), routed
// in tube 2 of 2 (tube 1 and class 3 hold decoy suspended values that tube 2
// must not read). ISEDB = 1: no deposit cap unless a case asks for it.
constexpr int KT = 2;
void suspended_volume(int iseda, float q = 0.0f) {
  hand_volume({0.5, 0.5}, 0.1f);
  State& s = st();
  s.iso = 1;
  s.ISUSP2 = 15;  // every process, the exchange with the bed among them
  s.ISEDB = 1;
  s.ISEDA = iseda;
  s.nstube = 2;
  for (int i = 1; i <= 2; ++i) {
    s.AREAT(i, KT) = 40.0f;
    s.DEPT(i, KT) = 2.0f;
    // Tube 2 holds the bed of the control volume (tube 1 no width).
    s.XTB(i, 1) = s.XTB(i, 2) = 0.0f;
    s.XTB(i, 3) = 20.0f;
  }
  s.QTUBE(1) = q;
  s.QTUBE(2) = 1.2f * q;
  s.NSSTEP = 1;
  // The suspended load's points: 100 ft apart, 50 ft of channel each, tube
  // areas 40 ft2.
  s.REACH(1, 1) = s.REACH(2, 1) = 100.0f;
  for (int P = 1; P <= 2; ++P)
    for (int K = 1; K <= 2; ++K) s.ATS(P, 1, K) = 40.0f;
  for (int P = 1; P <= 3; ++P)
    for (int k = 1; k <= 3; ++k)
      for (int K = 1; K <= 2; ++K) {
        if (K == KT && k <= 2) continue;
        s.CSUS(P, 1, k, K) = 1.0e-3f;
        s.ERSRC(P, 1, k, K) = 5.0f;
        s.DEPCF(P, 1, k, K) = 0.1f;
        s.EXVOL(P, 1, k, K) = 3.0f;
      }
}

// The bed gives what the suspended load's exchange took from it, whichever
// form ISEDA names (the growth of the tube's suspended flux between two
// sections, the former ISEDA 0, is not what the suspension exchanged): the
// same bed changes and bookings with ISEDA 0 as with ISEDA 1. Without the
// exchange process (ISUSP2 selecting no bed exchange), or without the
// suspended load, there is no exchange term at all, whatever the suspended
// tables hold: the bed then changes by the inflow alone.
TEST(SedlodSuspended, ExchangeTermWhateverIsedaOnlyWithTheExchangeProcess) {
  const struct {
    const char* name;
    int iso, isusp2, iseda;
    bool exchange;
  } cases[] = {{"ISEDA 1, every process", 1, 15, 1, true},
               {"ISEDA 0, every process", 1, 15, 0, true},
               {"ISEDA 0, exchange alone", 1, 4, 0, true},
               {"ISEDA 0, no exchange process", 1, 11, 0, false},
               {"ISEDA 1, no exchange process", 1, 11, 1, false},
               {"ISEDA 0, no suspended load", 0, 15, 0, false}};
  const double X1 = 0.6, X2 = -0.4;  // EXVOL at points 1 and 2 (sections 2 and 1), ft3/ft
  const double v = 90.0;             // inflow at section 1 (ft3)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    suspended_volume(c.iseda, 50.0f);
    State& s = st();
    s.iso = c.iso;
    s.ISUSP2 = c.isusp2;
    const int k = 1;
    // A suspended flux that grows along the tube, and exchange coefficients:
    // neither is read.
    s.CSUS(2, 1, k, KT) = 1.0e-5f;
    s.CSUS(1, 1, k, KT) = 3.0e-5f;
    s.EXVOL(1, 1, k, KT) = static_cast<float>(X1);
    s.EXVOL(2, 1, k, KT) = static_cast<float>(X2);
    s.QSIN(KT, k, 1) = static_cast<float>(v);
    SEDLOD(KT);
    const double S1 = c.exchange ? X2 * 50.0 : 0.0, S2 = c.exchange ? X1 * 50.0 : 0.0;
    EXPECT_NEAR(s.DZB(1), (v - S1) / D_HAND, 1e-6);
    EXPECT_NEAR(s.DZB(2), -S2 / D_HAND, 1e-6);
    EXPECT_NEAR(s.EXBED(2, 1, k, KT), S1, 1e-5);
    EXPECT_NEAR(s.EXBED(1, 1, k, KT), S2, 1e-5);
  }
}

// Source form: the bed gives what the suspended load's exchange took from it
// at the section's point over the step (EXVOL, per foot of channel, times
// the point's 50 ft of channel), in equal parts over the step's sub-steps,
// and books it (EXBED). The coefficients of the exchange are not read.
TEST(SedlodSuspended, SourceFormGivesWhatTheExchangeTook) {
  const struct {
    const char* name;
    int k, subs;
    double X[3];  // EXVOL at points 1 and 2 (sections 2 and 1), ft3/ft
    double v;     // inflow at section 1 (ft3)
  } cases[] = {
      {"pick-up takes all the inflow", 1, 1, {0, 0, 30.0}, 1500.0},
      {"net deposition", 2, 1, {0, -2.0, -4.0}, 0.0},
      {"net pick-up within the layer", 1, 1, {0, 1.0, 2.0}, 300.0},
      {"two sub-steps share it", 2, 2, {0, 1.0, -3.0}, 100.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    suspended_volume(1, 10.0f);
    State& s = st();
    s.NSSTEP = c.subs;
    const int k = c.k;
    for (int P = 1; P <= 2; ++P) {
      s.EXVOL(P, 1, k, KT) = static_cast<float>(c.X[P]);
      s.ERSRC(P, 1, k, KT) = 9.0f;  // not read
      s.DEPCF(P, 1, k, KT) = 0.0f;
    }
    s.QSIN(KT, k, 1) = static_cast<float>(c.v);
    const double S1 = c.X[2] * 50.0 / c.subs, S2 = c.X[1] * 50.0 / c.subs;
    SEDLOD(KT);
    EXPECT_NEAR(s.DZB(1), (c.v - S1) / D_HAND, 1e-6);
    EXPECT_NEAR(s.DZB(2), -S2 / D_HAND, 1e-6);
    EXPECT_NEAR(s.EXBED(2, 1, k, KT), S1, 1e-5 * std::fabs(S1) + 1e-6);
    EXPECT_NEAR(s.EXBED(1, 1, k, KT), S2, 1e-5 * std::fabs(S2) + 1e-6);
    EXPECT_EQ(s.EXBED(1, 1, 3 - k, KT), 0.0f);  // other classes and tubes untouched
    EXPECT_EQ(s.EXBED(1, 1, k, 1), 0.0f);
    if (std::string(c.name) == "pick-up takes all the inflow") {
      EXPECT_NEAR(s.DZB(1), 0.0, 1e-6);
    }
  }
}

// Where the suspended load took more of a class than the tube could give at
// a section (the inflow, the lateral input and the whole active layer, here
// 1200 x 0.05 = 60 ft3), it keeps only that: the rest goes back out of the
// water of the point (its concentration falls by the rest over its 40 x 50
// ft3 of water), nothing is carried on, and the bed books what it gave.
// Nothing is made: the inflow and the layer give what the suspended load
// keeps.
TEST(SedlodSuspended, PickUpLimitedToWhatTheBedCanGive) {
  const struct {
    const char* name;
    double v;  // inflow (ft3)
    double S;  // what the exchange took at section 1 (ft3)
  } cases[] = {
      {"no inflow", 0.0, 100.0}, {"some inflow", 25.0, 140.0}, {"just what there is", 40.0, 100.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    suspended_volume(1, 10.0f);
    State& s = st();
    const int k = 1;
    s.EXVOL(2, 1, k, KT) = static_cast<float>(c.S / 50.0);
    s.EXVOL(1, 1, k, KT) = 0.0f;
    s.CSUS(2, 1, k, KT) = 0.04f;
    s.QSIN(KT, k, 1) = static_cast<float>(c.v);
    const double layer = D_HAND * s.BACT(1, k);
    SEDLOD(KT);
    const double back = std::max(0.0, c.S - (c.v + layer));
    EXPECT_NEAR(s.DZB(1), -std::min(c.S - c.v, layer) / D_HAND, 1e-6);
    EXPECT_NEAR(s.VCAP(1, k), 0.0, 1e-4);
    EXPECT_NEAR(s.CSUS(2, 1, k, KT), 0.04 - back / (40.0 * 50.0), 1e-7);
    EXPECT_NEAR(s.EXBED(2, 1, k, KT), c.S - back, 1e-4);
    EXPECT_NEAR(c.v - D_HAND * s.DZB(1), s.EXBED(2, 1, k, KT), 1e-4);
  }
}

// The rest that goes back when the point's water holds less of the class
// than the exchange took beyond what the bed's active layer could give (the
// flow carried it on): the exchange did take it from the bed there, and the
// bed gives it from below its layer (the layer refilled from the parent bed,
// half of it this class, and taken again). Where the bed below lacks the
// class, it comes out of the tube's water below; what the whole tube below
// no longer holds is owed by the tube's load, which the section below pays
// from its bed. Throughout, the bed and the suspension together keep the
// sediment's volume: the inflow (none) is what leaves, what the beds gained
// and what the suspension kept (EXBED), and the suspension keeps what the
// exchange took less what went back out of the water. Here 100 ft3 taken at
// section 1 against 60 ft3 that its layer holds: 40 ft3 too many.
TEST(SedlodSuspended, GiveBackOfWhatTheWaterNoLongerHolds) {
  const struct {
    const char* name;
    bool parent_lacks;  // the parent bed holds none of the class
    double c2, c1;      // concentrations at points 2 and 1 (sections 1 and 2)
    double c2_, c1_;    // after
    double beyond;      // given by the bed below the layer at section 1 (ft3)
    double owed;        // load owed by section 1 (ft3)
  } cases[] = {
      {"the point holds the rest", false, 0.04, 0.0, 0.02, 0.0, 0.0, 0.0},
      {"the bed below the layer gives the rest", false, 0.01, 0.02, 0.0, 0.02, 20.0, 0.0},
      {"the bed lacks the class: the water below", true, 0.01, 0.02, 0.0, 0.01, 0.0, 0.0},
      {"the tube holds less: the section below pays", true, 0.005, 0.005, 0.0, 0.0, 0.0, 20.0}};
  const double vol = 40.0 * 50.0;  // water of a point (ft3)
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    suspended_volume(1, 10.0f);
    State& s = st();
    const int k = 1;
    if (c.parent_lacks)
      for (int i = 1; i <= 2; ++i) {
        s.PBED0(i, 1) = 0.0f;
        s.PBED0(i, 2) = 1.0f;
      }
    s.EXVOL(2, 1, k, KT) = static_cast<float>(100.0 / 50.0);
    s.EXVOL(1, 1, k, KT) = 0.0f;
    s.CSUS(2, 1, k, KT) = static_cast<float>(c.c2);
    s.CSUS(1, 1, k, KT) = static_cast<float>(c.c1);
    const double before = vol * (c.c1 + c.c2);
    SEDLOD(KT);
    EXPECT_NEAR(s.CSUS(2, 1, k, KT), c.c2_, 1e-8);
    EXPECT_NEAR(s.CSUS(1, 1, k, KT), c.c1_, 1e-8);
    const double back = before - vol * (double(s.CSUS(1, 1, k, KT)) + s.CSUS(2, 1, k, KT));
    EXPECT_NEAR(back, 40.0 - c.beyond - c.owed, 1e-4);
    EXPECT_NEAR(s.EXBED(2, 1, k, KT), 100.0 - back, 1e-4);
    EXPECT_NEAR(s.DZB(1), -0.05 - c.beyond / D_HAND, 1e-7);
    EXPECT_NEAR(s.DZB(2), -c.owed / D_HAND, 1e-7);
    EXPECT_NEAR(s.VCAP(2, k), 0.0, 1e-4);
    const double gained = D_HAND * (double(s.DZB(1)) + s.DZB(2));
    const double kept = double(s.EXBED(1, 1, k, KT)) + s.EXBED(2, 1, k, KT);
    EXPECT_NEAR(0.0, s.VCAP(2, k) + gained + kept, 1e-4);
    EXPECT_GE(s.BACT(1, k), 0.0f);
  }
}

// Whatever settles deposits: with the suspended load on and the exchange
// limited (ISEDB = 0) too, a deposit larger than the class's share of the
// active layer is not cut (what was cut was lost).
TEST(SedlodSuspended, WhatSettlesDeposits) {
  const struct {
    const char* name;
    int iso, isedb;
    double p1;  // active-layer fraction of class 1 (layer 0.1 ft)
  } cases[] = {{"ISEDB 0", 1, 0, 0.05},
               {"class absent from the layer", 1, 0, 0.0},
               {"ISEDB 1", 1, 1, 0.05},
               {"no suspended load", 0, 0, 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hand_volume({c.p1, 1.0 - c.p1}, 0.1f);
    State& s = st();
    s.iso = c.iso;
    s.ISEDB = c.isedb;
    s.ISEDA = 0;
    s.QSIN(1, 1, 1) = static_cast<float>(0.02 * D_HAND);
    SEDLOD(1);
    EXPECT_NEAR(s.DZB(1), 0.02, 1e-7);
    EXPECT_NEAR(s.DZTUB(2, 1, 1), 0.02, 1e-7);
    EXPECT_EQ(s.VCAP(1, 1), 0.0f);  // nothing carried on
    EXPECT_EQ(s.DZB(2), 0.0f);
    EXPECT_NEAR(s.CBED(1, 1) + s.CBED(1, 2), 0.02, 1e-7);  // the layer passes the deposit down
  }
}

// Without the suspended load (iso = 0) whatever the suspended tables hold
// leaves the routing unchanged, in either form.
TEST(SedlodSuspended, NoExchangeWithoutTheSuspendedLoad) {
  auto run = [](bool tables, int iseda) {
    hand_volume({0.3, 0.7}, 0.1f);
    State& s = st();
    s.ISEDA = iseda;
    s.QTUBE(1) = s.QTUBE(2) = 40.0f;
    s.QSIN(1, 1, 1) = 30.0f;
    s.QSLAT(2, 1, 2) = -20.0f;
    if (tables)
      for (int P = 1; P <= 2; ++P)
        for (int k = 1; k <= 2; ++k) {
          s.CSUS(P, 1, k, 1) = 1.0e-3f * P;
          s.ERSRC(P, 1, k, 1) = 1.0f;
          s.DEPCF(P, 1, k, 1) = 0.5f;
        }
    SEDLOD(1);
    std::vector<float> out;
    for (int i = 1; i <= 2; ++i) {
      out.push_back(s.DZB(i));
      for (int k = 1; k <= 2; ++k) out.push_back(s.VCAP(i, k)), out.push_back(s.BACT(i, k));
    }
    return out;
  };
  for (int iseda : {0, 1}) EXPECT_EQ(run(true, iseda), run(false, iseda)) << "ISEDA " << iseda;
}

// Sediment conservation over a reach with the exchange: for every class
// what the tube receives (inflow and lateral input) equals what it carries
// out, what its bed gained and what it gave to the suspended load, ISEDA
// 0 or 1.
TEST(SedlodSuspended, ReachBalanceWithTheSuspendedLoad) {
  for (int iseda : {0, 1}) {
    SCOPED_TRACE("ISEDA " + std::to_string(iseda));
    reach({100, 60, 140, 80, 120, 100}, 2, 1000.0f, 800.0f);
    State& s = st();
    s.iso = 1;
    s.ISUSP2 = 15;
    s.ISEDB = 1;
    s.ISEDA = iseda;
    bed({0.3, 0.7}, 0.002f, 1.0f);
    const int K = 2, n = s.NXS;
    s.QSIN(K, 1, 1) = 300.0f;
    s.QSIN(K, 2, 1) = 200.0f;
    s.QSLAT(3, K, 2) = 150.0f;
    s.NSSTEP = 1;
    for (int P = 1; P <= n; ++P)
      for (int k = 1; k <= 2; ++k) {
        // pick-up and deposition of similar size, so both signs occur
        s.CSUS(P, 1, k, K) = static_cast<float>(1.0e-6 * (1.0 + 0.2 * P + 0.1 * k + 0.8 * (P % 2)));
        s.EXVOL(P, 1, k, K) = static_cast<float>(0.06 * (((P * 3 + k) % 4) - 1.4));
        s.CSUS(P, 1, k, 1) = 1.0e-3f;  // the other tube
        s.EXVOL(P, 1, k, 1) = 1.0f;
      }
    std::vector<std::vector<double>> before(n + 1, std::vector<double>(3));
    for (int i = 1; i <= n; ++i)
      for (int k = 1; k <= 2; ++k) before[i][k] = double(s.BACT(i, k)) + s.CBED(i, k);
    SEDLOD(K);
    for (int k = 1; k <= 2; ++k) {
      SCOPED_TRACE("class " + std::to_string(k));
      double in = s.QSIN(K, k, 1), gained = 0, given = 0;
      for (int i = 1; i <= n; ++i) {
        in += s.QSLAT(i, K, k);
        gained += bed_factor(i, K) * (double(s.BACT(i, k)) + s.CBED(i, k) - before[i][k]);
      }
      double moved = 0;  // sum of the magnitudes of the section terms
      // What the exchange took at every point (EXVOL, per foot) over the
      // point's length of channel: 800 ft, 400 ft at the ends, in either
      // form.
      for (int P = 1; P <= n; ++P) {
        const double term = double(s.EXVOL(P, 1, k, K)) * (P == 1 || P == n ? 400.0 : 800.0);
        given += term;
        moved += std::fabs(term);
        EXPECT_NEAR(s.EXBED(P, 1, k, K), term, 1e-5 * std::fabs(term));
      }
      EXPECT_GT(moved, 0.2 * in);  // the exchange matters
      const double out = s.QSOUT(K, k, 1);
      EXPECT_NEAR(in, out + gained + given,
                  1e-4 * (std::fabs(in) + std::fabs(out) + std::fabs(given)));
    }
  }
}

// Fortran Ew.d of a value.
std::string efmt(double x, int w, int d) {
  char m[64];
  if (x == 0.0) {
    std::snprintf(m, sizeof m, "0.%0*dE+00", d, 0);
  } else {
    int e = static_cast<int>(std::floor(std::log10(std::fabs(x)))) + 1;
    double f = std::fabs(x) / std::pow(10.0, e);
    long digits = std::lround(f * std::pow(10.0, d));
    if (digits >= std::lround(std::pow(10.0, d))) digits /= 10, ++e;
    std::snprintf(m, sizeof m, "%s0.%0*ldE%c%02d", x < 0 ? "-" : "", d, digits, e < 0 ? '-' : '+',
                  std::abs(e));
  }
  char b[64];
  std::snprintf(b, sizeof b, "%*s", w, m);
  return b;
}

class RoutingTable : public ::testing::Test {
 protected:
  std::vector<std::string> run(int itprev, int iprint, int ipsed, int nf) {
    reach({100, 80, 100}, 1, 1000.0f);
    State& s = st();
    std::vector<double> lim = {0.2};
    for (int k = 1; k <= nf; ++k) lim.push_back(lim.back() * 1.5);
    classes(lim);
    std::vector<double> p(nf, 1.0 / nf);
    bed(p, 1.0f);
    s.CONV(1) = 0.3048f;
    s.ITPREV = itprev;
    s.DELT0 = 0.5f;
    s.JNITOUT = 3;
    s.TOUT(1) = 0.0f;
    s.TOUT(2) = 1.0f;   // ITPREV 2 at 0.5 per step
    s.TOUT(3) = 0.96f;  // rounds to the same tenth: the last match labels
    s.IPRINT = iprint;
    s.IPSED = ipsed;
    for (int i = 1; i <= s.NXS; ++i) s.DIRLAB(i).set("DEPTH");
    units::open_created(18, (dir_.path() / "sed.out").string());
    SEDLOD(1);
    EXPECT_EQ(s.IPRINT, iprint);
    units::close(18);
    return kavtest::lines_of(dir_.read("sed.out"));
  }
  kavtest::TempDir dir_;
};

TEST_F(RoutingTable, WrittenAtOutputTimes) {
  const struct {
    int itprev, iprint, ipsed;
    const char* label;  // time line, empty when nothing is written
  } cases[] = {
      {2, 0, 1, " ttime=     0.96"},
      {1, 0, 1, " ttime=     0.00"},
      {3, 0, 1, ""},
      {2, -1, 1, ""},
      {2, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("ITPREV " + std::to_string(c.itprev) + " IPRINT " + std::to_string(c.iprint) +
                 " IPSED " + std::to_string(c.ipsed));
    const auto lines = run(c.itprev, c.iprint, c.ipsed, 2);
    if (!*c.label) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    State& s = st();
    std::vector<std::string> want = {
        c.label,
        std::string(16, ' ') + std::string(55, '*'),
        std::string(16, ' ') + "*    SEDIMENT ROUTING RESULTS FOR STREAM TUBE NO.  1  *",
        std::string(16, ' ') + std::string(55, '*'),
        "       STA  TOTAL LOAD  CHANGE  DIRECTN  SEDIMENT LOAD FOR' DIFFERENT SIZE FRACTIONS "
        "(CU.)",
        "       NO.   (T/DAY)   (m)FT.  OF CHANGE        1        2",
        "     " + std::string(84, '*'),
        "",
        ""};
    for (int P = 1; P <= 3; ++P) {
      const int i = 4 - P;
      char b[200];
      std::snprintf(b, sizeof b, "     %5d%s%9.2f     DEPTH", P,
                    efmt((double(s.VCAP(i, 1)) + s.VCAP(i, 2)) / VOL, 10, 2).c_str(),
                    0.3048 * s.DZB(i));
      std::string row = b;
      row.resize(39, ' ');
      row += efmt(s.VCAP(i, 1) / VOL, 9, 2) + efmt(s.VCAP(i, 2) / VOL, 9, 2);
      want.push_back(row);
    }
    EXPECT_EQ(lines, want);
  }
}

// Twelve classes: the class-number line repeats its text before 11 and 12;
// each row goes on at column 40 of a second line.
TEST_F(RoutingTable, TwelveClassesContinue) {
  const auto lines = run(1, 0, 1, 12);
  ASSERT_EQ(lines.size(), 9u + 1 + 6);
  EXPECT_EQ(lines[5],
            "       NO.   (T/DAY)   (m)FT.  OF CHANGE        1        2        3        4"
            "        5        6        7        8        9       10");
  EXPECT_EQ(lines[6], "       NO.   (T/DAY)   (m)FT.  OF CHANGE       11       12");
  for (int r = 0; r < 3; ++r) {
    const std::string& cont = lines[11 + 2 * r];
    EXPECT_EQ(cont.substr(0, 39), std::string(39, ' ')) << cont;
    EXPECT_NE(cont[40], ' ') << cont;
    EXPECT_EQ(cont.size(), 39u + 18) << cont;
  }
}

}  // namespace
}  // namespace kav
