// The network walks: the order of the profile walk SEARCH2 and its stage
// hand-over at the nodes, the choice of profile routine, the discharge split
// of SEARCH1, and directed cycles, which end a walk instead of recursing
// without end.
#include "hydraulics/walks.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "channel.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "profile_fixture.h"

namespace {

using kav::st;

// Link L of npts wide rectangles (100 ft, n = 0.03, bed slope 0.001 over
// 1000-ft reaches, point 1 at the bed zdown) from node mu to node md, at
// depth h with discharge q; ready for INITIL and STEPMTD.
void link(int L, int npts, int mu, int md, double zdown, double h, double q) {
  auto& s = st();
  const chan::LinkSpec k{npts, 1000.0, 0.001, zdown, 100.0, 0.03f, 1.0f};
  chan::make_link(L, k, h, q);
  s.MU(L) = mu;
  s.MD(L) = md;
  s.LNUM(L) = L;
  for (int I = 1; I <= npts; ++I) {
    s.TALWG(I, L) = static_cast<float>(chan::bed(k, I));
    s.NSUBN(I, L) = 1;
    s.XSUBN(I, L, 1) = 100.0f;
  }
}

void network(int links, int nodes) {
  auto& s = st();
  s.JLINKS = links;
  s.JNODES = nodes;
  for (int n = 1; n <= nodes; ++n) s.NNUM(n) = 10 * n;
}

void fresh(int iunst) {
  kav::reset_state();
  auto& s = st();
  s.iunst = iunst;
  s.IFRIC = 1;
  s.GRAV = 32.174f;
  s.FRMETH.set("MANNING ");
  s.BOTOPT.set("THALWEG ");
  s.IT = 2;
  for (int c = 1; c <= 3; ++c) s.CONV(c) = 1.0f;
}

std::vector<std::string> console_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  return out;
}

std::string captured() {
  kav::units::flush_all();
  return testing::internal::GetCapturedStdout();
}

// Number of points named by the profile lines of the console, in order:
// INITIL prints "sec.=" with the point count, STEPMTD "links" with the link.
std::vector<int> initil_links(const std::string& text) {
  std::vector<int> out;
  for (const auto& l : console_lines(text))
    if (l.rfind(" Backwater computation at section", 0) == 0)
      out.push_back(std::stoi(l.substr(l.find("sec.=") + 5, 4)));
  return out;
}

// A chain: link 3 above link 2 above link 1; node 1 below link 1 holds a
// stage series, nodes 2, 3 between the links, node 4 above link 3. The links
// have 3, 4 and 5 points, which the console lines of INITIL tell apart.
TEST(Walks, ProfileWalkComputesTheLinksBelowFirst) {
  proftest::Listings out;
  fresh(3);
  link(1, 3, 2, 1, 100.0, 4.0, 1000.0);
  link(2, 4, 3, 2, 102.0, 4.0, 1000.0);
  link(3, 5, 4, 3, 105.0, 4.0, 1000.0);
  network(3, 4);
  chan::node(1, -1, 1, 1, {-1});
  chan::node(2, 0, 1, 2, {1, -2});
  chan::node(3, 0, 1, 3, {2, -3});
  chan::node(4, 1, 1, 4, {3});
  auto& s = st();
  s.NDONE(1) = 1;
  s.Y(1, 1) = 106.0f;  // the stage series
  const float link3_before = s.Y(3, 3);
  s.LCUR = 3;
  testing::internal::CaptureStdout();
  kav::SEARCH2(3, 2);
  const std::string con = captured();
  EXPECT_EQ(initil_links(con), (std::vector<int>{3, 4}));
  EXPECT_EQ(s.LCUR, 3);
  EXPECT_EQ(s.Y(1, 2), s.Y(3, 1));
  EXPECT_EQ(s.Y(1, 3), s.Y(4, 2));
  EXPECT_GT(s.Y(3, 1), 106.0f);        // a profile was computed up link 1
  EXPECT_EQ(s.Y(3, 3), link3_before);  // link 3 is the caller's
  EXPECT_EQ(s.NDONE(2), 1);
  EXPECT_EQ(s.NDONE(3), 1);
  EXPECT_EQ(s.NDONE(4), 0);
}

// Link 1 arrives at node 2, which links 2 and 3 leave for two stage-series
// nodes at different stages: both are computed, and the last one in the
// node's list hands its upstream stage to link 1.
TEST(Walks, LastLeavingLinkHandsOverItsStage) {
  for (bool b_last : {true, false}) {
    SCOPED_TRACE(b_last ? "list 2, 3" : "list 3, 2");
    proftest::Listings out;
    fresh(3);
    link(1, 3, 1, 2, 103.0, 4.0, 1000.0);
    link(2, 4, 2, 3, 100.0, 4.0, 500.0);
    link(3, 4, 2, 4, 100.0, 4.0, 500.0);
    network(3, 4);
    chan::node(1, 1, 1, 1, {1});
    if (b_last)
      chan::node(2, 0, 1, 2, {-1, 2, 3});
    else
      chan::node(2, 0, 1, 2, {3, -1, 2});
    chan::node(3, -1, 1, 3, {-2});
    chan::node(4, -2, 1, 4, {-3});
    auto& s = st();
    s.NDONE(3) = s.NDONE(4) = 1;
    s.Y(1, 2) = 104.0f;
    s.Y(1, 3) = 106.0f;
    s.LCUR = 1;
    testing::internal::CaptureStdout();
    kav::SEARCH2(1, 2);
    captured();
    ASSERT_NE(s.Y(4, 2), s.Y(4, 3));
    EXPECT_EQ(s.Y(1, 1), b_last ? s.Y(4, 3) : s.Y(4, 2));
    EXPECT_EQ(s.NDONE(2), 1);
  }
}

TEST(Walks, ProfileRoutineByRunModeAndWalkMode) {
  const struct {
    int iunst, mode;
    std::vector<std::string> lines;  // the profile lines, in order
  } cases[] = {
      {3, 0, {"B"}},      {4, 0, {"P"}},      {0, 1, {"P"}}, {0, 2, {"B"}},
      {4, 2, {"P", "B"}}, {3, 1, {"P", "B"}}, {0, 0, {}},    {2, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("iunst " + std::to_string(c.iunst) + " MODE " + std::to_string(c.mode));
    proftest::Listings out;
    fresh(c.iunst);
    link(1, 3, 2, 1, 100.0, 4.0, 1000.0);
    network(1, 2);
    chan::node(1, -1, 1, 1, {-1});
    chan::node(2, 1, 1, 2, {1});
    st().LCUR = 1;
    testing::internal::CaptureStdout();
    kav::link_profile(c.mode, 5);
    std::vector<std::string> got;
    for (const auto& l : console_lines(captured())) {
      if (l.rfind(" Praven Backwater computation at links   1sec.=   3iter.=   5", 0) == 0)
        got.push_back("P");
      if (l.rfind(" Backwater computation at section   1sec.=   3iter=   5", 0) == 0)
        got.push_back("B");
    }
    EXPECT_EQ(got, c.lines);
  }
}

// Node 3 joins links 1 and 2 (from the inflow nodes 1 and 2) into links 3
// and 4, which leave for the outflow nodes 4 and 5.
struct Split {
  double qa1, qa2;  // downstream discharges of the arriving links
  double ql3, ql4;  // upstream discharges of the leaving links
  int series = 0;   // discharge series of the junction (VAL 1 = 20)
};

void confluence(const Split& c) {
  fresh(3);
  link(1, 3, 1, 3, 110.0, 4.0, c.qa1);
  link(2, 3, 2, 3, 110.0, 4.0, c.qa2);
  link(3, 4, 3, 4, 100.0, 4.0, 0.0);
  link(4, 4, 3, 5, 100.0, 4.0, 0.0);
  auto& s = st();
  // Lateral inflow along the leaving links: 1 cfs per point downstream.
  for (int L : {3, 4}) {
    const double top = L == 3 ? c.ql3 : c.ql4;
    for (int I = 1; I <= 4; ++I) s.Q(I, L) = static_cast<float>(top + (4 - I));
  }
  network(4, 5);
  chan::node(1, 1, 1, 1, {1});
  chan::node(2, 2, 1, 2, {2});
  chan::node(3, c.series, 1, 3, {-1, 3, -2, 4});
  chan::node(4, -3, 1, 4, {-3});
  chan::node(5, -4, 1, 5, {-4});
  s.VAL(1) = 20.0f;
}

TEST(Walks, DischargeWalkSharesTheArrivingDischarge) {
  const struct {
    const char* name;
    Split net;
    bool marked;
    double q3, q4;  // upstream discharges after the split
  } cases[] = {
      {"60 and 40 into 30 and 10", {60, 40, 30, 10}, true, 75, 25},
      {"the junction's own inflow of 20", {60, 40, 30, 10, 1}, true, 90, 30},
      {"nothing arrives", {0, 0, 30, 10}, false, 30, 10},
      {"nothing leaves to share by", {60, 40, 0, 0}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kav::units::reset();
    confluence(c.net);
    auto& s = st();
    kav::SEARCH1(3);
    EXPECT_FLOAT_EQ(s.Q(4, 3), c.q3);
    EXPECT_FLOAT_EQ(s.Q(4, 4), c.q4);
    // Every point shifted alike: the lateral gains stay.
    for (int L : {3, 4})
      for (int I = 1; I <= 3; ++I) EXPECT_FLOAT_EQ(s.Q(I, L), s.Q(4, L) + (4 - I)) << L << I;
    EXPECT_EQ(s.LDONE(3), c.marked ? 1 : 0);
    EXPECT_EQ(s.LDONE(4), c.marked ? 1 : 0);
    if (c.marked) {
      EXPECT_FLOAT_EQ(s.QINI(4, 3), c.q3);
      EXPECT_FLOAT_EQ(s.QINI(4, 4), c.q4);
    }
    // The arriving links leave inflow nodes: nothing arrives there, so they
    // stay as they are and unmarked (a later walk may visit them again).
    EXPECT_EQ(s.LDONE(1), 0);
    EXPECT_EQ(s.LDONE(2), 0);
    EXPECT_FLOAT_EQ(s.Q(1, 1), c.net.qa1);
  }
}

// The node above is balanced first: link 5 leaves node 6, which link 3 of
// the confluence reaches; SEARCH1(5) splits node 3 before it shares out
// what link 3 then brings.
TEST(Walks, DischargeWalkBalancesTheNodeAboveFirst) {
  kav::units::reset();
  confluence({60, 40, 30, 10});
  auto& s = st();
  link(5, 3, 6, 7, 90.0, 4.0, 5.0);
  s.MD(3) = 6;
  network(5, 7);
  chan::node(4, 0, 1, 4, {});
  chan::node(6, 0, 1, 6, {-3, 5});
  chan::node(7, -3, 1, 7, {-5});
  kav::SEARCH1(5);
  EXPECT_EQ(s.LDONE(3), 1);
  EXPECT_FLOAT_EQ(s.Q(4, 3), 75.0f);
  // Link 3 brings 75 plus its lateral gain of 3 to node 6.
  EXPECT_FLOAT_EQ(s.Q(3, 5), 78.0f);
  EXPECT_EQ(s.LDONE(5), 1);
}

TEST(Walks, DirectedCyclesAreFound) {
  const struct {
    const char* name;
    std::vector<std::vector<int>> lists;    // node lists
    std::vector<std::pair<int, int>> ends;  // (MU, MD) per link
    bool cycle;
  } cases[] = {
      {"chain", {{-1}, {1, -2}, {2}}, {{2, 1}, {3, 2}}, false},
      {"island: split and rejoin",
       {{-3}, {2, 1, -4}, {-1, -2, 3}, {4}},
       {{2, 3}, {2, 3}, {3, 1}, {4, 2}},
       false},
      {"two nodes feeding each other", {{1, -2}, {-1, 2}}, {{1, 2}, {2, 1}}, true},
      {"a link fed by itself", {{1, -1, -2}, {2}}, {{1, 1}, {2, 1}}, true},
      {"loop of three below an inflow",
       {{1}, {-1, 2, -4}, {-2, 3}, {-3, 4}},
       {{1, 2}, {2, 3}, {3, 4}, {4, 2}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kav::reset_state();
    kav::units::reset();
    auto& s = st();
    network(static_cast<int>(c.ends.size()), static_cast<int>(c.lists.size()));
    for (std::size_t l = 0; l < c.ends.size(); ++l) {
      s.MU(static_cast<int>(l + 1)) = c.ends[l].first;
      s.MD(static_cast<int>(l + 1)) = c.ends[l].second;
    }
    for (std::size_t n = 0; n < c.lists.size(); ++n) {
      s.KK(static_cast<int>(n + 1)) = static_cast<int>(c.lists[n].size());
      for (std::size_t k = 0; k < c.lists[n].size(); ++k)
        s.LL(static_cast<int>(n + 1), static_cast<int>(k + 1)) = c.lists[n][k];
    }
    int node = 0, lk = 0;
    EXPECT_EQ(kav::directed_cycle(node, lk), c.cycle);
    if (c.cycle) {
      // The link found lies on the cycle: it ends or starts at the node.
      EXPECT_TRUE(s.MU(lk) == node || s.MD(lk) == node) << node << " " << lk;
    }
  }
}

// On a cycle both walks end the run with a diagnostic instead of recursing
// without end.
TEST(Walks, WalksEndOnADirectedCycle) {
  for (int walk : {1, 2}) {
    SCOPED_TRACE(walk == 1 ? "SEARCH1" : "SEARCH2");
    proftest::Listings out;
    fresh(3);
    // Links 1 and 2 run between nodes 1 and 2 in opposite directions.
    link(1, 3, 1, 2, 100.0, 4.0, 100.0);
    link(2, 3, 2, 1, 100.0, 4.0, 100.0);
    network(2, 2);
    chan::node(1, 0, 1, 1, {1, -2});
    chan::node(2, 0, 1, 2, {-1, 2});
    st().LCUR = 1;
    testing::internal::CaptureStdout();
    try {
      if (walk == 1)
        kav::SEARCH1(1);
      else
        kav::SEARCH2(1, 2);
      captured();
      ADD_FAILURE() << "no stop";
    } catch (const kav::Fatal& f) {
      const std::string con = captured();
      EXPECT_EQ(f.status, kav::STATUS_NETWORK_CYCLE);
      EXPECT_NE(f.message.find("form a directed cycle"), std::string::npos) << f.message;
      EXPECT_NE(con.find("form a directed cycle"), std::string::npos);
      EXPECT_EQ(proftest::count_containing(out.main(), "form a directed cycle"), 1);
    }
  }
}

}  // namespace
