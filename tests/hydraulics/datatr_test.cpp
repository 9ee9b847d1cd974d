// The working set: load and store of a link (order of the sections, what is
// copied, the round trip), mean beds and bed slopes, the two-link node rule,
// and the section preparation CROSSEC, ROUGHNS, BOTSLOP.
#include "hydraulics/datatr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "hydraulics/meanbed.h"
#include "workset_fixture.h"

using namespace kav;
using wsfix::Points;

namespace {

constexpr int L = 2;  // the link under test (link 1 stays empty)
constexpr int NF = 3;

// Section of point I: 3 + I points, stations 10 ft apart, a bed that varies
// with the point and the slot.
Points section_of(int I) {
  Points p;
  for (int k = 0; k < 3 + I; ++k)
    p.push_back({10.0f * k, static_cast<float>(I) + static_cast<float>((k * 7) % 5) * 0.5f});
  return p;
}

// A link of four points with a distinct value in every table the working set
// reads, at the third time step.
void four_point_link() {
  reset_state();
  State& s = st();
  s.JLINKS = 2;
  s.IT = 3;
  s.nstube = 2;
  s.Nf = NF;
  s.IZBM = 3;
  wsfix::make_link(L, 4, 2, 1);
  wsfix::list_node(1, {-L});
  for (int I = 1; I <= 4; ++I) {
    wsfix::store_section(I, L, section_of(I));
    const int n = s.NXN(I, L);
    s.FACT(I, L) = 0.02f + 0.001f * I;
    s.Y(I, L) = 10.0f + I;
    s.D50(I, L) = 0.001f * I;
    s.CLOCN(I, L) = 0.1f * I;
    s.ITYP(I, L) = I;
    s.ISWITCH(I, L) = I % 2;
    s.DSPIERN(I, L) = 0.5f * I;
    s.DSPIER0N(I, L) = 0.25f * I;
    s.XBLN(I, L) = -1.0f * I;
    s.XBRN(I, L) = 100.0f + I;
    s.ZHARDN(I, L) = -10.0f - I;
    s.ZFILLN(I, L) = 50.0f + I;
    s.QSLATN(I, L) = 6.0f * I;
    s.NSUBN(I, L) = 2;
    s.XSUBN(I, L, 1) = 5.0f;
    s.XSUBN(I, L, 2) = s.XN(I, L, n + 2);
    s.TALWEG(I, L) = point_mean_bed(I, L);
    for (int c = 1; c <= NF; ++c) {
      s.PBED0N(I, c, L) = c / 6.0f;
      for (int j = 1; j <= n + 2; ++j) {
        s.PJN(I, j, c, L) = 0.1f * c + 0.001f * j + I;
        s.BJN(I, j, c, L) = 0.01f * c + 0.0001f * j + I;
        s.CJN(I, j, c, L) = 0.2f * c + 0.002f * j + I;
      }
    }
  }
}

// Everything the store may write, for every point of the link (the layer
// tables one slot beyond the stored ones, which must stay as they are).
std::vector<float> network_tables() {
  State& s = st();
  std::vector<float> v;
  for (int I = 1; I <= s.II(L); ++I) {
    const int n = s.NXN(I, L);
    for (int j = 1; j <= n + 3; ++j) {
      v.push_back(s.XN(I, L, j));
      v.push_back(s.ZN(I, L, j));
    }
    v.insert(v.end(),
             {s.TALWG(I, L), s.TALWEG(I, L), s.D50(I, L), s.DSPIERN(I, L), s.DSPIER0N(I, L)});
    for (int c = 1; c <= NF + 1; ++c)
      for (int j = 1; j <= n + 3; ++j)
        v.insert(v.end(), {s.PJN(I, j, c, L), s.BJN(I, j, c, L), s.CJN(I, j, c, L)});
  }
  return v;
}

TEST(Datatr, LoadPutsTheUpstreamPointFirstAndCopiesEveryTable) {
  four_point_link();
  State& s = st();
  s.LCUR = L;
  DATATR(1);
  EXPECT_EQ(s.NXS, 4);
  EXPECT_EQ(s.ITPREV, 2);
  for (int i = 1; i <= 4; ++i) {
    const int I = 5 - i;  // section 1 is the upstream end
    SCOPED_TRACE("section " + std::to_string(i));
    EXPECT_EQ(ws_point(i), I);
    EXPECT_EQ(point_ws(I), i);
    const int n = s.NXN(I, L);
    EXPECT_EQ(s.NPTS(i), n);
    for (int j = 1; j <= n + 3; ++j) {
      EXPECT_EQ(s.XSEC(i, j), s.XN(I, L, j));
      EXPECT_EQ(s.ZSEC(i, j), s.ZN(I, L, j));
      EXPECT_EQ(s.RNSEC(i, j), s.FACT(I, L));
    }
    EXPECT_FLOAT_EQ(s.STA(i), s.RM(I, L) * 5280.0f);
    EXPECT_EQ(s.WSE(i), s.Y(I, L));
    EXPECT_EQ(s.ZBOT(i), s.TALWG(I, L));
    EXPECT_EQ(s.CLOC(i), s.CLOCN(I, L));
    EXPECT_EQ(s.ITYPW(i), I);
    EXPECT_EQ(s.ISWITW(i), I % 2);
    EXPECT_EQ(s.D50SEC(i), s.D50(I, L));
    EXPECT_EQ(s.DSPIER(i), s.DSPIERN(I, L));
    EXPECT_EQ(s.DSPIER0(i), s.DSPIER0N(I, L));
    EXPECT_EQ(s.NSUB0(i), 2);
    EXPECT_EQ(s.NSUB(i), 2);
    EXPECT_EQ(s.XSUB(i, 1), 5.0f);
    EXPECT_EQ(s.XSUB(i, 2), s.XN(I, L, n + 2));
    EXPECT_EQ(s.XBL(i), s.XBLN(I, L));
    EXPECT_EQ(s.XBR(i), s.XBRN(I, L));
    EXPECT_EQ(s.ZHARD(i), s.ZHARDN(I, L));
    EXPECT_EQ(s.ZFILL(i), s.ZFILLN(I, L));
    for (int c = 1; c <= NF; ++c) {
      EXPECT_EQ(s.PBED0(i, c), c / 6.0f);
      // The lateral sediment of the point: half to each of the two tubes,
      // by the class fractions of the first slot.
      for (int t = 1; t <= 2; ++t)
        EXPECT_FLOAT_EQ(s.QSLAT(i, t, c), 6.0f * I * s.PJN(I, 1, c, L) / 2.0f);
      for (int j = 1; j <= n + 2; ++j) {
        EXPECT_EQ(s.PJ(i, j, c), s.PJN(I, j, c, L));
        EXPECT_EQ(s.BJ(i, j, c), s.BJN(I, j, c, L));
        EXPECT_EQ(s.CJ(i, j, c), s.CJN(I, j, c, L));
      }
    }
  }
}

TEST(Datatr, StoreAfterLoadLeavesTheNetworkTablesUnchanged) {
  four_point_link();
  State& s = st();
  s.LCUR = L;
  const std::vector<float> before = network_tables();
  DATATR(1);
  DATATR(-1);
  EXPECT_EQ(network_tables(), before);
  EXPECT_EQ(s.NXS, 4);
}

// The layer tables of the working set are those of the points at every
// step, the first sediment step (ITPREV = 1) included, which writes its
// parent bed through them: a write to a working section's layer is a write
// to its point's. The bank limits, floor and ceiling are loaded from the
// second time step on.
TEST(Datatr, LayersAndLimitsByStep) {
  struct Case {
    int IT;
    bool limits;
  } const cases[] = {{1, false}, {2, true}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("IT " + std::to_string(c.IT));
    reset_state();
    State& s = st();
    s.IT = c.IT;
    s.Nf = 1;
    s.nstube = 1;
    wsfix::make_link(1, 2, 2, 1);
    for (int I = 1; I <= 2; ++I) {
      wsfix::store_section(I, 1, wsfix::RECTANGLE);
      s.PJN(I, 3, 1, 1) = 0.7f;
      s.BJN(I, 3, 1, 1) = 0.07f;
      s.CJN(I, 3, 1, 1) = 0.007f;
      s.XBLN(I, 1) = 3.0f;
      s.ZHARDN(I, 1) = -4.0f;
    }
    s.PJ(1, 3, 1) = -1.0f;
    s.XBL(1) = -1.0f;
    s.ZHARD(1) = -1.0f;
    s.LCUR = 1;
    DATATR(1);
    EXPECT_EQ(s.PJ(1, 3, 1), 0.7f);
    EXPECT_EQ(s.BJ(1, 3, 1), 0.07f);
    EXPECT_EQ(s.CJ(1, 3, 1), 0.007f);
    EXPECT_EQ(s.XBL(1), c.limits ? 3.0f : -1.0f);
    EXPECT_EQ(s.ZHARD(1), c.limits ? -4.0f : -1.0f);
    // Section 1 is point 2: written in place, before any store.
    s.PJ(1, 3, 1) = 0.25f;
    s.CJ(2, 4, 1) = 0.5f;
    EXPECT_EQ(s.PJN(2, 3, 1, 1), 0.25f);
    EXPECT_EQ(s.CJN(1, 4, 1, 1), 0.5f);
    EXPECT_EQ(s.PJN(1, 3, 1, 1), 0.7f);
    // Only the loaded sections: a third is an index fault.
    EXPECT_THROW((void)s.PJ(3, 3, 1), Fatal);
  }
}

// Mean beds of four sections and the bed slopes from them, reaches of
// 1000 ft:
//   point 1: interior points at 1.0, banks at 10         mean 1.0
//   point 2: second to second-to-last point at 2.0       mean 2.0
//   point 3: three points, the full-width mean           (3*10 + 2*10)/20 = 2.5
//   point 4: a single point at 3.0, its thalweg          3.0
// The slope of a point is over the reach to the point upstream, positive
// when the bed falls downstream; the upstream end takes the reach below it.
void four_mean_beds() {
  reset_state();
  State& s = st();
  wsfix::make_link(1, 4, 2, 1);
  wsfix::store_section(1, 1, {{0, 10}, {10, 1}, {20, 1}, {30, 10}});
  wsfix::store_section(2, 1, {{0, 50}, {5, 2}, {15, 2}, {25, 2}, {40, -7}});
  wsfix::store_section(3, 1, {{0, 6}, {10, 0}, {20, 4}});
  wsfix::store_section(4, 1, {{5, 3}});
  s.LCUR = 1;
}

TEST(Datatr, BedSlopesFromTheMeanBeds) {
  four_mean_beds();
  State& s = st();
  DATATR(1);
  EXPECT_FLOAT_EQ(s.S0(4), 0.001f);   // point 1: (2.0 - 1.0) / 1000
  EXPECT_FLOAT_EQ(s.S0(3), 0.0005f);  // point 2: (2.5 - 2.0) / 1000
  EXPECT_FLOAT_EQ(s.S0(2), 0.0005f);  // point 3: (3.0 - 2.5) / 1000
  EXPECT_EQ(s.S0(1), s.S0(2));        // point 4, the upstream end
}

TEST(Datatr, StoreWritesTheChangedBedThalwegAndMeanBed) {
  four_mean_beds();
  State& s = st();
  s.IZBM = 3;
  DATATR(1);
  // The bed routines lower the third point of point 2 (section 3) by 3 ft,
  // to -1.0, and change its median size.
  s.ZSEC(3, 5) = -1.0f;
  s.D50SEC(3) = 0.002f;
  DATATR(-1);
  EXPECT_EQ(s.ZN(2, 1, 5), -1.0f);
  EXPECT_EQ(s.TALWG(2, 1), -7.0f);  // the lowest point is still the last one
  EXPECT_EQ(s.D50(2, 1), 0.002f);
  // Mean of 2, -1, 2 between 5 and 25: (0.5*10 + 0.5*10) / 20 = 0.5.
  EXPECT_FLOAT_EQ(s.TALWEG(2, 1), 0.5f);
  EXPECT_FLOAT_EQ(s.TALWEG(1, 1), 1.0f);
  EXPECT_FLOAT_EQ(s.TALWEG(3, 1), 2.5f);
  EXPECT_FLOAT_EQ(s.TALWEG(4, 1), 3.0f);
  EXPECT_EQ(s.TALWG(1, 1), 1.0f);
  EXPECT_EQ(s.TALWG(3, 1), 0.0f);
}

// Two-link node rule: link 1 (3 points) ends at node 2, where one other link
// (2, 4 points) meets it. When the two link ends there have the same
// thalweg, they are one section, and link 1 has one working section less.
TEST(Datatr, TwoLinkNodeRule) {
  struct Case {
    const char* name;
    std::vector<int> node2;
    float z_other;   // thalweg of link 2's end at node 2
    int points = 3;  // points of link 1
    int expected;
  } const cases[] = {
      {"link 2 leaves, same thalweg", {-1, 2}, 5.0f, 3, 2},
      {"the same, listed the other way", {2, -1}, 5.0f, 3, 2},
      {"different thalwegs", {-1, 2}, 5.01f, 3, 3},
      {"both links arrive", {-1, -2}, 5.0f, 3, 2},
      {"three links at the node", {-1, 2, 3}, 5.0f, 3, 3},
      {"a link of one point keeps it", {-1, 2}, 5.0f, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    State& s = st();
    wsfix::make_link(1, c.points, 1, 2);
    wsfix::make_link(2, 4, 2, 3);
    wsfix::make_link(3, 2, 2, 4);
    wsfix::list_node(2, c.node2);
    s.TALWG(1, 1) = 5.0f;
    s.TALWG(2, 1) = 6.0f;
    const bool leaves = c.node2[0] == 2 || c.node2[1] == 2;
    s.TALWG(leaves ? 4 : 1, 2) = c.z_other;
    s.TALWG(leaves ? 1 : 4, 2) = 0.0f;
    EXPECT_EQ(ws_count(1), c.expected);
    EXPECT_EQ(ws_count(2), 4);  // node 3 lists no links
  }
}

// Under the rule the working set holds points II..2; point 1 (the section
// shared at the node) is neither loaded nor stored.
TEST(Datatr, ShortenedWorkingSetLeavesThePointAtTheNodeAlone) {
  reset_state();
  State& s = st();
  s.IZBM = 3;
  wsfix::make_link(1, 3, 1, 2);
  wsfix::make_link(2, 2, 2, 3);
  wsfix::list_node(2, {-1, 2});
  wsfix::store_section(1, 1, wsfix::TRAPEZOID);
  wsfix::store_section(2, 1, {{0, 12}, {10, 2}, {30, 2}, {40, 12}});
  wsfix::store_section(3, 1, {{0, 14}, {10, 4}, {30, 4}, {40, 14}});
  wsfix::store_section(2, 2, wsfix::TRAPEZOID);  // link 2's upstream end
  s.TALWEG(1, 1) = -3.0f;
  s.LCUR = 1;
  DATATR(1);
  ASSERT_EQ(s.NXS, 2);
  EXPECT_EQ(s.ZSEC(1, 4), 4.0f);     // point 3
  EXPECT_EQ(s.ZSEC(2, 4), 2.0f);     // point 2
  EXPECT_EQ(point_ws(1), 3);         // beyond the working set
  EXPECT_FLOAT_EQ(s.S0(2), 0.002f);  // (4 - 2) / 1000, reach 2
  EXPECT_EQ(s.S0(1), s.S0(2));

  // Section 3 holds what an earlier user left; the routing changes section 2.
  for (int j = 1; j <= 7; ++j) s.ZSEC(3, j) = -100.0f;
  s.ZSEC(2, 4) = 1.5f;
  DATATR(-1);
  EXPECT_EQ(s.ZN(2, 1, 4), 1.5f);
  EXPECT_EQ(s.TALWG(2, 1), 1.5f);
  EXPECT_EQ(s.ZN(1, 1, 4), 0.0f);
  EXPECT_EQ(s.ZN(1, 1, 3), 10.0f);
  EXPECT_EQ(s.TALWG(1, 1), 0.0f);
  EXPECT_EQ(s.TALWEG(1, 1), -3.0f);
}

// ROUGHNS sets the law from the word of the input, whatever IFRIC held (the
// steady profile sets IFRIC = 1 just before it), and gives the heading and
// wall slots the roughness of the end points.
TEST(Datatr, RoughnsLawFromTheWordAndWallSlots) {
  struct Case {
    const char* word;
    int before, after;
  } const cases[] = {{"DARCY   ", 1, 3},
                     {"CHEZY   ", 1, 2},
                     {"MANNING ", 3, 1},
                     {"        ", 2, 2},
                     {"manning ", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    reset_state();
    State& s = st();
    wsfix::make_link(1, 1, 1, 2);
    wsfix::store_section(1, 1, wsfix::TRAPEZOID);
    s.LCUR = 1;
    DATATR(1);
    s.RNSEC(1, 3) = 0.04f;
    s.RNSEC(1, 6) = 0.05f;
    s.FRMETH.set(c.word);
    s.IFRIC = c.before;
    ROUGHNS();
    EXPECT_EQ(s.IFRIC, c.after);
    EXPECT_EQ(s.RNSEC(1, 1), 0.04f);
    EXPECT_EQ(s.RNSEC(1, 2), 0.04f);
    EXPECT_EQ(s.RNSEC(1, 7), 0.05f);
    EXPECT_EQ(s.RNSEC(1, 4), 0.03f);
  }
}

// CROSSEC rebuilds heading and walls and clips a last subsection boundary
// that reaches the last point to the right wall.
TEST(Datatr, CrossecWallsAndLastSubsection) {
  struct Case {
    std::vector<float> xsub;
    float last_after;
  } const cases[] = {{{50.0f}, 51.0f}, {{60.0f}, 51.0f}, {{20.0f, 49.0f}, 49.0f}};
  for (const Case& c : cases) {
    reset_state();
    State& s = st();
    wsfix::make_link(1, 1, 1, 2);
    s.RM(1, 1) = 2.0f;
    wsfix::store_section(1, 1, {{0, 5}, {25, 0}, {50, 5}});
    const int nsub = static_cast<int>(c.xsub.size());
    s.NSUBN(1, 1) = nsub;
    for (int k = 1; k <= nsub; ++k) s.XSUBN(1, 1, k) = c.xsub[k - 1];
    s.LCUR = 1;
    DATATR(1);
    // What the bed routines and the tubes leave: a spoilt heading and right
    // wall, the tube count in NSUB.
    s.XSEC(1, 1) = 0.0f;
    s.ZSEC(1, 2) = 0.0f;
    s.XSEC(1, 6) = 0.0f;
    s.NSUB(1) = 9;
    CROSSEC();
    EXPECT_FLOAT_EQ(s.XSEC(1, 1), 2.0f * 5280.0f);
    EXPECT_EQ(s.ZSEC(1, 1), 3.0f);
    EXPECT_EQ(s.XSEC(1, 2), 0.0f);
    EXPECT_EQ(s.ZSEC(1, 2), WALLZ);
    EXPECT_EQ(s.XSEC(1, 6), 51.0f);
    EXPECT_EQ(s.ZSEC(1, 6), WALLZ);
    EXPECT_EQ(s.NSUB(1), nsub);
    EXPECT_EQ(s.XSUB(1, nsub), c.last_after);
    if (nsub > 1) {
      EXPECT_EQ(s.XSUB(1, 1), c.xsub[0]);
    }
  }
}

TEST(Datatr, BotslopLowestPointAndOptionLine) {
  for (int iprint : {1, 2}) {
    reset_state();
    units::reset();
    State& s = st();
    const std::string path = ::testing::TempDir() + "botslop_ws_depth.out";
    units::open_created(14, path);
    wsfix::make_link(1, 2, 1, 2);
    wsfix::store_section(1, 1, {{0, 5}, {10, -2}, {20, 5}});
    wsfix::store_section(2, 1, wsfix::TRAPEZOID);
    s.TALWG(1, 1) = 7.0f;
    s.LCUR = 1;
    s.IPRINT = iprint;
    s.BOTOPT.set("THALWEG ");
    DATATR(1);
    BOTSLOP();
    EXPECT_EQ(s.ZBOT(1), 0.0f);   // point 2
    EXPECT_EQ(s.ZBOT(2), -2.0f);  // point 1, not its TALWG
    units::close(14);
    std::ifstream f(path, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    EXPECT_EQ(text.str(), iprint >= 2
                              ? std::string(10, ' ') +
                                    "BOTTOM ELEVATIONS DETERMINED USING OPTION:  THALWEG \r\n"
                              : "");
    std::remove(path.c_str());
  }
}

}  // namespace
