// Node balance of the sediment step and the walk over the network: shares of
// the leaving links, tributary inflow, and the order in which links pass
// their load on within a step.
#include "sediment/praven.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/state.h"
#include "hydraulics/workset_fixture.h"
#include "sediment/sediment_fixture.h"

using namespace kav;

namespace {

struct ShareCase {
  const char* name;
  std::vector<int> list;  // LL(1, .) of node 1
  int inodsed;
  float conv3;
  float c1, c2, c3;     // rating of both leaving links
  float q2, q3;         // discharge at the upstream end of links 2 and 3
  double want2, want3;  // share of the node's load
};

// Node 1 receives 30 ft3 of class 1 and 60 ft3 of class 2 from link 1 (three
// tubes) and shares it among links 2 and 3.
TEST(Datand, SharesOfTheLeavingLinks) {
  const ShareCase cases[] = {
      {"by discharge", {-1, 2, 3}, 0, 1.0f, 0, 0, 0, 300, 100, 0.75, 0.25},
      {"arriving link last", {3, 2, -1}, 0, 1.0f, 0, 0, 0, 300, 100, 0.75, 0.25},
      {"discharge sign ignored", {2, -1, 3}, 0, 1.0f, 0, 0, 0, -300, 100, 0.75, 0.25},
      {"power rating 2 q", {-1, 2, 3}, 1, 1.0f, 2, 1, 0, 300, 100, 0.75, 0.25},
      // 1 + 0 q + 1 q^2 with q in the input units: 0.02831685 * 300 = 8.495,
      // 0.02831685 * 100 = 2.832.
      {"quadratic rating, metric",
       {-1, 2, 3},
       1,
       0.02831685f,
       1,
       0,
       1,
       300,
       100,
       (1 + 8.4950550 * 8.4950550) / (2 + 8.4950550 * 8.4950550 + 2.831685 * 2.831685),
       (1 + 2.831685 * 2.831685) / (2 + 8.4950550 * 8.4950550 + 2.831685 * 2.831685)},
      {"no weight at all: equal shares", {-1, 2, 3}, 0, 1.0f, 0, 0, 0, 0, 0, 0.5, 0.5},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    State& s = st();
    s.Nf = 2;
    s.nstube = 3;
    s.INODSED = c.inodsed;
    s.CONV(3) = c.conv3;
    wsfix::list_node(1, c.list);
    for (int L = 1; L <= 3; ++L) s.II(L) = 4;
    s.Q(4, 2) = c.q2;
    s.Q(4, 3) = c.q3;
    for (int L = 2; L <= 3; ++L) {
      s.SEDC1(L) = c.c1;
      s.SEDC2(L) = c.c2;
      s.SEDC3(L) = c.c3;
    }
    for (int t = 1; t <= 3; ++t) {
      s.QSOUT(t, 1, 1) = 10.0f;
      s.QSOUT(t, 2, 1) = 20.0f;
    }
    s.NODE = 1;
    DATAND();
    EXPECT_EQ(s.NLEAVE, 2);
    EXPECT_EQ(s.NARRIVE, 1);
    EXPECT_EQ(s.ARRIVE(1), 1);
    EXPECT_FLOAT_EQ(s.SUMK(1), 30.0f);
    EXPECT_FLOAT_EQ(s.SUMK(2), 60.0f);
    for (int t = 1; t <= 3; ++t) {
      EXPECT_NEAR(s.QSIN(t, 1, 2), c.want2 * 30.0 / 3, 1e-5);
      EXPECT_NEAR(s.QSIN(t, 2, 2), c.want2 * 60.0 / 3, 1e-5);
      EXPECT_NEAR(s.QSIN(t, 1, 3), c.want3 * 30.0 / 3, 1e-5);
      EXPECT_NEAR(s.QSIN(t, 2, 3), c.want3 * 60.0 / 3, 1e-5);
    }
    // The arriving link receives nothing.
    EXPECT_EQ(s.QSIN(1, 1, 1), 0.0f);
    // A second call with the same inputs gives the same result.
    const float before = s.QSIN(2, 2, 3);
    DATAND();
    EXPECT_EQ(s.QSIN(2, 2, 3), before);
  }
}

// Tributary inflow of an inflow node: VAL(NINQ + 1) split by the node's
// fractions, only with NINQ > 0 and NINQS != 0.
TEST(Datand, TributaryInflow) {
  struct Case {
    int ninq, ninqs;
    double want1, want2;  // QSIN of each of the two tubes of the leaving link
  } const cases[] = {
      {2, 1, 0.5 * 120 * 0.25, 0.5 * 120 * 0.75},
      {2, -1, 0.5 * 120 * 0.25, 0.5 * 120 * 0.75},
      {2, 0, 0, 0},
      {0, 1, 0, 0},
      {-2, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("NINQ " + std::to_string(c.ninq) + ", NINQS " + std::to_string(c.ninqs));
    reset_state();
    State& s = st();
    s.Nf = 2;
    s.nstube = 2;
    wsfix::list_node(4, {1});
    s.II(1) = 3;
    s.Q(3, 1) = 50.0f;
    s.NINQ(4) = c.ninq;
    s.NINQS(4) = c.ninqs;
    s.VAL(3) = 120.0f;  // the sediment slot after discharge series 2
    s.VAL(2) = 999.0f;  // the discharge series itself
    s.VAL(1) = 999.0f;
    s.TRIBPDF(1, 4) = 0.25f;
    s.TRIBPDF(2, 4) = 0.75f;
    s.NODE = 4;
    DATAND();
    EXPECT_EQ(s.NLEAVE, 1);
    EXPECT_EQ(s.NARRIVE, 0);
    for (int t = 1; t <= 2; ++t) {
      EXPECT_FLOAT_EQ(s.QSIN(t, 1, 1), static_cast<float>(c.want1));
      EXPECT_FLOAT_EQ(s.QSIN(t, 2, 1), static_cast<float>(c.want2));
    }
  }
}

// Two links in series, each of three points, a tributary load entering at the
// upstream node. `down_higher`: the downstream node has the higher index.
void series_network(bool down_higher) {
  reset_state();
  State& s = st();
  s.JNODES = 3;
  s.JLINKS = 2;
  s.IT = 2;
  s.MODESW = 2;
  sedfix::engelund_two_classes(s);
  s.nstube = 2;
  s.DTSED = 0.1f;
  const int up = down_higher ? 1 : 3, mid = 2, down = down_higher ? 3 : 1;
  // Link 1 from `up` to `mid`, link 2 from `mid` to `down`; link 2 lies
  // 1 ft lower so that the links do not share a section at the middle node.
  wsfix::make_link(1, 3, up, mid);
  wsfix::make_link(2, 3, mid, down);
  wsfix::list_node(up, {1});
  wsfix::list_node(mid, {-1, 2});
  wsfix::list_node(down, {-2});
  for (int L = 1; L <= 2; ++L) {
    s.ALTF(L) = 50.0f;
    for (int I = 1; I <= 3; ++I) {
      const float drop = L == 2 ? 1.0f : 0.0f;
      wsfix::store_section(I, L, {{0, 10 - drop}, {10, 0 - drop}, {30, 0 - drop}, {40, 10 - drop}});
      s.Y(I, L) = 5.0f - drop;
      s.Q(I, L) = 600.0f;
      s.ZFILLN(I, L) = 9999.0f;
      s.ZHARDN(I, L) = -9999.0f;
      s.PBED0N(I, 1, L) = 0.4f;
      s.PBED0N(I, 2, L) = 0.6f;
    }
  }
  s.NINQ(up) = 1;
  s.NINQS(up) = 1;
  s.VAL(2) = 40.0f;
  s.TRIBPDF(1, up) = 0.5f;
  s.TRIBPDF(2, up) = 0.5f;
}

float total_qsin(int L) {
  double v = 0;
  for (int t = 1; t <= st().nstube; ++t)
    for (int k = 1; k <= st().Nf; ++k) v += st().QSIN(t, k, L);
  return static_cast<float>(v);
}

float total_qsout(int L) {
  double v = 0;
  for (int t = 1; t <= st().nstube; ++t)
    for (int k = 1; k <= st().Nf; ++k) v += st().QSOUT(t, k, L);
  return static_cast<float>(v);
}

void step() {
  State& s = st();
  ::testing::internal::CaptureStdout();
  PRAVEN(200, s.PRVA, s.PRVB, s.PRVX, SuspendedCalls{});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "sediment routine\n");
  s.IT += 1;
}

// The downstream link gets the upstream link's outflow of the same step when
// its upstream node has the higher index, of the previous step otherwise.
TEST(Praven, NodeOrderDecidesWhenTheLoadPasses) {
  for (bool down_higher : {true, false}) {
    SCOPED_TRACE(down_higher ? "downstream node higher" : "downstream node lower");
    series_network(down_higher);
    State& s = st();
    step();
    EXPECT_TRUE(s.RMODE == "PRV ");
    EXPECT_FLOAT_EQ(total_qsin(1), 40.0f);
    const float out1 = total_qsout(1);
    ASSERT_GT(out1, 0.0f);
    if (down_higher) {
      EXPECT_EQ(total_qsin(2), 0.0f);
      step();
      EXPECT_FLOAT_EQ(total_qsin(2), out1);
    } else {
      EXPECT_FLOAT_EQ(total_qsin(2), out1);
    }
    // The routed links were stored back: their bed moved.
    EXPECT_NE(s.ZN(3, 1, 4), 0.0f);
  }
}

}  // namespace
