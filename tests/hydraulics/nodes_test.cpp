// Node system of the unsteady scheme and the downstream relations, alone
// with link relations set by hand, and with LINKS1 / LINKS2 around it on
// prismatic links: uniform flow, the backwater profile against the gradually
// varied flow equation, a junction in several node-group layouts, the volume
// balance of an unsteady step, the uniform-flow and rating-curve outlets, and
// the report of a singular node block.
#include "hydraulics/nodes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "e2e/harness.h"
#include "hydraulics/channel.h"
#include "hydraulics/links.h"

namespace {

constexpr double Q0 = 2000.0, MANNING = 0.03, WIDTH = 100.0, SLOPE = 0.001;

// One link of `points` points from node 2 (discharge series 1, Q0) down to
// node 1 (stage series 2), one node group; a steady Newton solve (a time
// step so long that the storage terms vanish).
chan::LinkSpec single_link(int points, double length) {
  kav::reset_state();
  chan::scheme(1.0, 0.5, 1e9, true);
  const chan::LinkSpec k{points, length / (points - 1),       SLOPE, 0.0,
                         WIDTH,  static_cast<float>(MANNING), 0.5f};
  chan::make_link(1, k, 6.0, 0.75 * Q0);
  chan::single_link_network();
  auto& s = kav::st();
  s.VAL(1) = static_cast<float>(Q0);
  return k;
}

TEST(NodeScheme, SingleLinkSettlesAtNormalDepth) {
  const chan::LinkSpec k = single_link(21, 20000.0);
  auto& s = kav::st();
  const double hn = chan::normal_depth(Q0, MANNING, WIDTH, SLOPE);
  s.VAL(2) = static_cast<float>(hn);  // bed 0 at the outlet
  EXPECT_LE(chan::iterate(30), 30);
  for (int I = 1; I <= k.points; ++I) {
    EXPECT_NEAR(s.Y(I, 1) - chan::bed(k, I), hn, 2e-3) << "point " << I;
    EXPECT_NEAR(s.Q(I, 1), Q0, 0.05) << "point " << I;
  }
  EXPECT_EQ(s.YN(1), s.Y(1, 1));
  EXPECT_EQ(s.YN(2), s.Y(k.points, 1));
}

// Gradually varied flow in the wide rectangle, from the outlet upstream:
//   dh/dx = -(S0 - Sf) / (1 - Fr^2),  Sf = (Q n / (1.486 B h^(5/3)))^2,
//   Fr^2 = Q^2 / (g B^2 h^3),
// by fourth-order Runge-Kutta in steps of 1 ft.
double gvf_depth(double h_outlet, double distance) {
  auto slope = [](double h) {
    const double sf = std::pow(Q0 * MANNING / (1.486 * WIDTH * std::pow(h, 5.0 / 3.0)), 2.0);
    const double fr2 = Q0 * Q0 / (chan::G * WIDTH * WIDTH * h * h * h);
    return -(SLOPE - sf) / (1.0 - fr2);
  };
  double h = h_outlet;
  const int steps = static_cast<int>(std::lround(distance));
  const double dx = distance / steps;
  for (int i = 0; i < steps; ++i) {
    const double k1 = slope(h), k2 = slope(h + dx / 2 * k1), k3 = slope(h + dx / 2 * k2),
                 k4 = slope(h + dx * k3);
    h += dx / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
  }
  return h;
}

// A raised outlet stage backs the water up (an M1 curve). With the friction
// slope centred in each reach (BETA = 0.5) the scheme is second order in the
// reach length: halving it cuts the largest departure from the profile of
// the differential equation by about four.
TEST(NodeScheme, BackwaterProfileFollowsTheGraduallyVariedFlowEquation) {
  const double length = 20000.0, h_outlet = 8.0;
  double worst[2] = {0, 0};
  const int points[2] = {21, 41};
  for (int m = 0; m < 2; ++m) {
    const chan::LinkSpec k = single_link(points[m], length);
    auto& s = kav::st();
    s.VAL(2) = static_cast<float>(h_outlet);
    ASSERT_LE(chan::iterate(40), 40);
    for (int I = 1; I <= k.points; ++I) {
      const double h = s.Y(I, 1) - chan::bed(k, I);
      worst[m] = std::max(worst[m], std::fabs(h - gvf_depth(h_outlet, k.dx * (I - 1))));
      EXPECT_NEAR(s.Q(I, 1), Q0, 0.05);
    }
    // The depth falls upstream towards normal depth, never below it.
    const double hn = chan::normal_depth(Q0, MANNING, WIDTH, SLOPE);
    for (int I = 2; I <= k.points; ++I) {
      EXPECT_LE(s.Y(I, 1) - chan::bed(k, I), s.Y(I - 1, 1) - chan::bed(k, I - 1) + 1e-5);
      EXPECT_GT(s.Y(I, 1) - chan::bed(k, I), hn - 1e-4);
    }
  }
  EXPECT_LT(worst[1], 0.003);  // reaches of 500 ft
  EXPECT_GT(worst[0] / worst[1], 3.5);
}

// The outlet held by its boundary relation instead of the stage series (whose
// value is then not used): uniform flow with the energy slope SBC gives normal
// depth; the rating curve gives the stage of its discharge.
TEST(NodeScheme, DownstreamRelationsHoldAtTheOutlet) {
  const double hn = chan::normal_depth(Q0, MANNING, WIDTH, SLOPE);
  const double h_rated = 7.0;
  for (int type : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "IBCTYP " << type);
    const chan::LinkSpec k = single_link(11, 10000.0);
    auto& s = kav::st();
    s.IBCTYP = type;
    s.SBC = static_cast<float>(SLOPE);
    s.RATA = static_cast<float>(Q0 / (h_rated * h_rated));
    s.RATB = 2.0f;
    s.VAL(2) = 20.0f;
    ASSERT_LE(chan::iterate(40), 40);
    const double h1 = s.Y(1, 1);  // bed 0
    EXPECT_NEAR(s.Q(1, 1), Q0, 0.05);
    if (type == 1) {
      EXPECT_NEAR(h1, hn, 2e-3);
      EXPECT_NEAR(s.Y(k.points, 1) - chan::bed(k, k.points), hn, 2e-3);
      EXPECT_EQ(s.SF(1, 1), s.SBC);
    } else {
      EXPECT_NEAR(h1, h_rated, 2e-3);
      EXPECT_NEAR(s.Q(1, 1), s.RATA * h1 * h1, 0.5);
    }
    EXPECT_NEAR(s.VAL(2), s.YN(1), 1e-3);  // the stage of the relation
  }
}

// DSBC and DSBC2 make one Newton step of their relation with the end relation
// dQ = X1 dY + X2 of the first link arriving at the node; the step solves the
// linearised relation.
TEST(BoundaryRelations, OneNewtonStepOfTheRelation) {
  struct Case {
    const char* name;
    int type;  // 1 DSBC, 2 DSBC2
    float rata, ratb, x1;
    int link_sign;  // -1 the link arrives, +1 it leaves
  };
  const Case cases[] = {
      {"uniform flow", 1, 0, 0, -350.0f, -1},
      {"linear rating", 2, 300.0f, 1.0f, -350.0f, -1},
      {"quadratic rating", 2, 50.0f, 2.0f, -350.0f, -1},
      {"zero denominator holds the stage", 2, 250.0f, 1.0f, 250.0f, -1},
      {"no arriving link", 1, 0, 0, -350.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kav::reset_state();
    auto& s = kav::st();
    chan::node(1, -3, 1, 1, {c.link_sign});
    s.YN(1) = 6.0f;
    s.DYN(1) = 0.7f;
    s.VAL(3) = 9.0f;
    s.SBC = 0.001f;
    s.RATA = c.rata;
    s.RATB = c.ratb;
    s.KP(1, 1) = 60000.0f;
    s.DKDY(1, 1) = 16000.0f;
    s.Q(1, 1) = 1900.0f;
    s.X1(1, 1) = c.x1;
    s.X2(1, 1) = 12.0f;
    s.X3(1, 1) = 5.0f;
    if (c.type == 1) {
      kav::DSBC(1);
    } else {
      kav::DSBC2(1);
    }
    if (c.link_sign > 0) {
      EXPECT_EQ(s.DYN(1), 0.7f);
      EXPECT_EQ(s.VAL(3), 9.0f);
      EXPECT_EQ(s.X3(1, 1), 5.0f);
      EXPECT_EQ(s.SF(1, 1), 0.0f);
      continue;
    }
    const double dY = s.DYN(1);
    const double q_new = s.Q(1, 1) + s.X1(1, 1) * dY + s.X2(1, 1);
    double q_rel;
    if (c.type == 1) {
      q_rel = std::sqrt(0.001) * (60000.0 + 16000.0 * dY);
      EXPECT_EQ(s.SF(1, 1), s.SBC);
    } else {
      const double y = 6.0;
      q_rel = c.rata * std::pow(y, c.ratb) + c.rata * c.ratb * std::pow(y, c.ratb - 1) * dY;
      EXPECT_EQ(s.SF(1, 1), 0.0f);
    }
    if (c.x1 == 250.0f) {
      EXPECT_EQ(dY, 0.0);
    } else {
      EXPECT_NEAR(q_new, q_rel, 1e-4 * std::fabs(q_rel));
    }
    EXPECT_FLOAT_EQ(s.VAL(3), static_cast<float>(6.0 + dY));
    EXPECT_EQ(s.X3(1, 1), 0.0f);
  }
}

// Hand-made link relations at a chain outlet <- junction <- inflow node:
//   link 1 from node 2 to node 1 (the outlet, a stage node),
//   link 2 from node 3 (discharge series 1) to node 2 (no series).
// The corrections must satisfy node continuity with the discharge
// corrections of the end relations, whatever the node-group layout,
// including records not in rising group order.
void junction_relations() {
  auto& s = kav::st();
  s.JLINKS = 2;
  s.II(1) = 5;
  s.II(2) = 4;
  s.MU(1) = 2;
  s.MD(1) = 1;
  s.MU(2) = 3;
  s.MD(2) = 2;
  const float rel[2][6] = {{-410.0f, 7.0f, 95.0f, 120.0f, -3.0f, -380.0f},
                           {-300.0f, -4.0f, 80.0f, 70.0f, 5.0f, -260.0f}};
  for (int L = 1; L <= 2; ++L) {
    s.X1(1, L) = rel[L - 1][0];
    s.X2(1, L) = rel[L - 1][1];
    s.X3(1, L) = rel[L - 1][2];
    s.Y1(1, L) = rel[L - 1][3];
    s.Y2(1, L) = rel[L - 1][4];
    s.Y3(1, L) = rel[L - 1][5];
  }
  s.Q(1, 1) = 1000.0f;
  s.Q(5, 1) = 1010.0f;
  s.Q(1, 2) = 1020.0f;
  s.Q(4, 2) = 990.0f;
  s.VAL(1) = 1005.0f;  // inflow
  s.VAL(2) = 10.3f;    // outlet stage
  s.YN(1) = 10.0f;
  s.YN(2) = 12.0f;
  s.YN(3) = 14.0f;
}

TEST(NodeSystem, CorrectionsSatisfyNodeContinuityInEveryGroupLayout) {
  struct Layout {
    const char* name;
    int groups;
    int group[3], pos[3];
  };
  const Layout layouts[] = {
      {"one group", 1, {1, 1, 1}, {1, 2, 3}},
      {"one group, other positions", 1, {1, 1, 1}, {3, 1, 2}},
      {"three groups", 3, {1, 2, 3}, {1, 1, 1}},
      {"two groups", 2, {1, 1, 2}, {2, 1, 1}},
      {"groups in falling order", 3, {3, 2, 1}, {1, 1, 1}},
  };
  for (const Layout& lay : layouts) {
    SCOPED_TRACE(lay.name);
    kav::reset_state();
    auto& s = kav::st();
    junction_relations();
    chan::node(1, -2, lay.group[0], lay.pos[0], {-1});
    chan::node(2, 0, lay.group[1], lay.pos[1], {1, -2});
    chan::node(3, 1, lay.group[2], lay.pos[2], {2});
    s.JNODES = 3;
    s.JNGROUP = lay.groups;
    s.JMAXG = 0;
    for (int n = 1; n <= 3; ++n) s.NG(s.MGROUP(n)) += 1;
    for (int g = 1; g <= 3; ++g) s.JMAXG = std::max(s.JMAXG, s.NG(g));
    const float det = chan::solve();
    EXPECT_NE(det, 0.0f);
    const double x1 = s.DYN(1), x2 = s.DYN(2), x3 = s.DYN(3);
    for (double x : {x1, x2, x3}) EXPECT_LT(std::fabs(x), 1.0);  // not limited
    EXPECT_NEAR(x1, 0.3, 1e-6);
    // Junction: arriving link 2 minus leaving link 1.
    const double arrive = s.Q(1, 2) + s.X1(1, 2) * x2 + s.X2(1, 2) + s.X3(1, 2) * x3;
    const double leave = s.Q(5, 1) + s.Y1(1, 1) * x1 + s.Y2(1, 1) + s.Y3(1, 1) * x2;
    EXPECT_NEAR(arrive - leave, 0.0, 1e-3);
    // Inflow node: the series value leaves through link 2.
    const double out = s.Q(4, 2) + s.Y1(1, 2) * x2 + s.Y2(1, 2) + s.Y3(1, 2) * x3;
    EXPECT_NEAR(s.VAL(1) - out, 0.0, 1e-3);
    EXPECT_FLOAT_EQ(s.YN(2), static_cast<float>(12.0 + x2));
    EXPECT_FLOAT_EQ(s.DYMAX,
                    static_cast<float>(std::max({std::fabs(x1), std::fabs(x2), std::fabs(x3)})));
  }
}

// A stage node with its series (IBCTYP = 0) corrects by the difference of
// series and stage, limited to 1 ft; a NaN series value passes into DYN, YN
// and DYMAX.
TEST(NodeSystem, StageNodeCorrection) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float val;
    float dyn;
  };
  const Case cases[] = {{10.2f, 0.2f}, {7.5f, -1.0f}, {12.5f, 1.0f}, {nan, nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "series " << c.val);
    kav::reset_state();
    auto& s = kav::st();
    junction_relations();
    chan::node(1, -2, 1, 1, {-1});
    chan::node(2, -1, 1, 2, {1});  // the upstream end held at its stage
    s.VAL(1) = 12.0f;
    s.VAL(2) = c.val;
    chan::finish_network(1, 2, 1);
    s.YN(1) = 10.0f;
    s.YN(2) = 12.0f;
    chan::solve();
    if (std::isnan(c.dyn)) {
      EXPECT_TRUE(std::isnan(s.DYN(1)));
      EXPECT_TRUE(std::isnan(s.YN(1)));
      EXPECT_TRUE(std::isnan(s.DYMAX));
      continue;
    }
    EXPECT_NEAR(s.DYN(1), c.dyn, 1e-6);
    EXPECT_NEAR(s.YN(1), 10.0 + c.dyn, 1e-6);
    EXPECT_EQ(s.DYN(2), 0.0f);
    EXPECT_NEAR(s.DYMAX, std::fabs(c.dyn), 1e-6);
  }
}

// NODES1 refreshes the boundary values first: between two data levels the
// stage series is interpolated to the current time before the node rows use
// it (no level is read while TIME < TDAT).
TEST(NodeSystem, Nodes1TakesTheBoundaryValuesOfTheCurrentTime) {
  kav::reset_state();
  auto& s = kav::st();
  junction_relations();
  chan::node(1, -2, 1, 1, {-1});
  chan::node(2, -1, 1, 2, {1});
  chan::finish_network(1, 2, 1);
  s.YN(1) = 10.0f;
  s.YN(2) = 12.0f;
  s.NSER = 2;
  s.TDATO = 0.0f;
  s.TDAT = 1.0f;
  s.TIME = 0.25f;
  s.VOLD(1) = 12.0f;
  s.VNEW(1) = 12.0f;
  s.VOLD(2) = 10.0f;
  s.VNEW(2) = 11.0f;
  s.VAL(2) = 99.0f;  // stale
  auto& ns = s.NODSYS;
  float det = 0.0f;
  kav::NODES1(det, ns.L, ns.D, ns.U, ns.R, ns.E, ns.F, ns.W1, ns.W2, ns.W3, ns.W4, s.JMAXG,
              s.JNGROUP);
  EXPECT_NE(det, 0.0f);
  EXPECT_FLOAT_EQ(s.VAL(2), 10.25f);
  EXPECT_NEAR(s.DYN(1), 0.25, 1e-6);
  EXPECT_EQ(s.DYN(2), 0.0f);
}

// With IBCTYP = 1 the uniform-flow relation applies where the link arrives;
// a stage node at the upstream end of its link keeps its series stage.
TEST(NodeSystem, DownstreamRelationOnlyWhereTheLinkArrives) {
  kav::reset_state();
  auto& s = kav::st();
  junction_relations();
  s.IBCTYP = 1;
  s.SBC = 0.001f;
  s.KP(1, 1) = 30000.0f;
  s.DKDY(1, 1) = 9000.0f;
  chan::node(1, -2, 1, 1, {-1});
  chan::node(2, -1, 1, 2, {1});
  s.VAL(1) = 12.4f;
  s.VAL(2) = 99.0f;  // not used
  chan::finish_network(1, 2, 1);
  s.YN(1) = 10.0f;
  s.YN(2) = 12.0f;
  chan::solve();
  EXPECT_NEAR(s.DYN(2), 0.4, 1e-6);
  EXPECT_EQ(s.VAL(1), 12.4f);
  const double dY = s.DYN(1);
  EXPECT_NEAR(s.Q(1, 1) + s.X1(1, 1) * dY + s.X2(1, 1), std::sqrt(0.001) * (30000.0 + 9000.0 * dY),
              1e-2);
  EXPECT_EQ(s.X3(1, 1), 0.0f);
  EXPECT_FLOAT_EQ(s.VAL(2), static_cast<float>(10.0 + dY));
}

// Fifteen pivots of 3e-4 give a determinant of 1.4e-53, below the 4-byte
// range; the block is regular and the solution goes on.
TEST(NodeSystem, RegularBlockWithATinyDeterminantIsSolved) {
  kav::reset_state();
  auto& s = kav::st();
  for (int n = 1; n <= 15; ++n) {
    // A link from the node back to itself with the relation
    // dQ(1) = 3e-4 dY - 3e-5: the node's correction is 0.1.
    s.MU(n) = n;
    s.MD(n) = n;
    s.II(n) = 2;
    s.X1(1, n) = 3e-4f;
    s.X2(1, n) = -3e-5f;
    chan::node(n, 0, 1, n, {-n});
  }
  s.JLINKS = 15;
  s.JNODES = 15;
  s.JNGROUP = 1;
  s.NG(1) = 15;
  s.JMAXG = 15;
  const float det = chan::solve();
  EXPECT_NE(det, 0.0f);
  for (int n = 1; n <= 15; ++n) EXPECT_NEAR(s.DYN(n), 0.1, 1e-5) << n;
}

class SingularTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::reset_state();
    kav::units::reset();
    kav::units::open_created(3, (dir.path() / "echo.out").string());
    kav::units::open_created(4, (dir.path() / "main.out").string());
  }
  void TearDown() override { kav::units::reset(); }
  kavtest::TempDir dir;
};

// A node without links or series in group 2 leaves its block singular:
// error 2 at the current step for group 2, the status 0.0, and the node
// state as before the call.
TEST_F(SingularTest, SingularBlockIsReportedAndChangesNothing) {
  auto& s = kav::st();
  junction_relations();
  chan::node(1, -2, 1, 1, {-1});
  chan::node(2, 0, 2, 1, {});
  s.JLINKS = 0;
  s.JNODES = 2;
  s.JNGROUP = 2;
  s.NG(1) = 1;
  s.NG(2) = 1;
  s.JMAXG = 1;
  s.IT = 7;
  s.DYN(1) = 0.3f;
  s.DYN(2) = 0.4f;
  s.DYMAX = 0.123f;
  const float det = chan::solve();
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(s.NERR, 1);
  EXPECT_EQ(s.YN(1), 10.0f);
  EXPECT_EQ(s.YN(2), 12.0f);
  EXPECT_EQ(s.DYN(1), 0.3f);
  EXPECT_EQ(s.DYN(2), 0.4f);
  EXPECT_EQ(s.DYMAX, 0.123f);
  kav::units::close(3);
  kav::units::close(4);
  const std::string listing = dir.read("main.out");
  EXPECT_NE(listing.find("\r\n ******************** ERROR NO.  2 IT=  7 ID1=    2 ID2=    0 "
                         "PARAM=     0.000000000"),
            std::string::npos)
      << listing;
  EXPECT_EQ(dir.read("echo.out").substr(0, 8), "     1\r\n");
}

// A junction of two links feeding a third. The widths follow the discharges
// (1200 and 800 cfs on 60 and 40 ft, 2000 cfs on 100 ft), so every link has
// the same normal depth: the whole network settles in uniform flow, the
// junction passes the sum of its inflows, and the result does not depend on
// how the nodes are grouped.
TEST(NodeScheme, JunctionOfTwoLinksInUniformFlow) {
  const double hn = chan::normal_depth(Q0, MANNING, WIDTH, SLOPE);
  std::vector<float> first;
  for (const auto& lay : chan::JUNCTION_LAYOUTS) {
    SCOPED_TRACE(lay.name);
    kav::reset_state();
    auto& s = kav::st();
    chan::scheme(1.0, 0.5, 1e9, true);
    const chan::LinkSpec spec[3] = {
        {11, 1000.0, SLOPE, 10.0, 60.0, static_cast<float>(MANNING), 0.5f},
        {11, 1000.0, SLOPE, 10.0, 40.0, static_cast<float>(MANNING), 0.5f},
        {11, 1000.0, SLOPE, 0.0, 100.0, static_cast<float>(MANNING), 0.5f},
    };
    for (int L = 1; L <= 3; ++L) chan::make_link(L, spec[L - 1], 6.0, 1000.0);
    // Nodes: 1 and 2 inflows, 3 the junction, 4 the outlet.
    s.MU(1) = 1;
    s.MD(1) = 3;
    s.MU(2) = 2;
    s.MD(2) = 3;
    s.MU(3) = 3;
    s.MD(3) = 4;
    chan::node(1, 1, lay.group[0], lay.pos[0], {1});
    chan::node(2, 2, lay.group[1], lay.pos[1], {2});
    chan::node(3, 0, lay.group[2], lay.pos[2], {-1, -2, 3});
    chan::node(4, -3, lay.group[3], lay.pos[3], {-3});
    chan::finish_network(3, 4, lay.groups);
    s.VAL(1) = 1200.0f;
    s.VAL(2) = 800.0f;
    s.VAL(3) = static_cast<float>(hn);
    ASSERT_LE(chan::iterate(40), 40);
    const double flows[3] = {1200.0, 800.0, 2000.0};
    std::vector<float> state;
    for (int L = 1; L <= 3; ++L) {
      for (int I = 1; I <= 11; ++I) {
        EXPECT_NEAR(s.Q(I, L), flows[L - 1], 0.05) << "link " << L << " point " << I;
        EXPECT_NEAR(s.Y(I, L) - chan::bed(spec[L - 1], I), hn, 2e-3)
            << "link " << L << " point " << I;
        state.push_back(s.Y(I, L));
        state.push_back(s.Q(I, L));
      }
    }
    EXPECT_EQ(s.Y(1, 1), s.YN(3));
    EXPECT_EQ(s.Y(1, 2), s.YN(3));
    EXPECT_EQ(s.Y(11, 3), s.YN(3));
    EXPECT_NEAR(s.Q(11, 3), s.Q(1, 1) + s.Q(1, 2), 0.01);
    if (first.empty()) {
      first = state;
    } else {
      for (std::size_t e = 0; e < state.size(); ++e) EXPECT_NEAR(state[e], first[e], 1e-3);
    }
  }
}

// One true time step after a rise of the inflow from 2000 to 3000 cfs: the
// converged step conserves volume, the storage gained in the reaches equals
// the time-weighted inflow less outflow, and the outlet rises less than the
// inflow.
TEST(NodeScheme, UnsteadyStepConservesVolume) {
  const double theta = 0.6, psi = 0.5, dt = 900.0;
  const chan::LinkSpec k = single_link(11, 10000.0);
  auto& s = kav::st();
  const double hn = chan::normal_depth(Q0, MANNING, WIDTH, SLOPE);
  s.VAL(2) = static_cast<float>(hn);
  ASSERT_LE(chan::iterate(30), 30);
  chan::new_step();
  chan::scheme(theta, psi, dt, true);
  s.VAL(1) = 3000.0f;
  ASSERT_LE(chan::iterate(30), 30);

  double storage = 0.0;
  for (int I = 1; I < k.points; ++I) {
    storage +=
        s.REACH(I, 1) *
        (psi * (s.AP(I + 1, 1) - s.AOLD(I + 1, 1)) + (1 - psi) * (s.AP(I, 1) - s.AOLD(I, 1))) / dt;
  }
  const int n = k.points;
  const double net = theta * (s.Q(n, 1) - s.Q(1, 1)) + (1 - theta) * (s.QOLD(n, 1) - s.QOLD(1, 1));
  EXPECT_NEAR(storage, net, 0.05);
  EXPECT_GT(storage, 100.0);
  EXPECT_NEAR(s.Q(n, 1), 3000.0, 0.01);
  EXPECT_GT(s.Q(1, 1), 2000.0);
  EXPECT_LT(s.Q(1, 1), 3000.0);
  EXPECT_NEAR(s.Y(1, 1), hn, 1e-4);  // the outlet keeps its stage
}

}  // namespace
