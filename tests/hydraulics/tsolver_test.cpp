// Steady network solver (mode 2): TLINKS1, TNODES1 and TLINKS2 iterated on
// prismatic links. Single links settle at the normal depth computed here
// from the section kernel's conveyance rules, for every downstream relation;
// a link without flow settles as a level pool; a junction passes the sum of
// its inflows in every node-group layout; reverse flow mirrors forward flow;
// the link relation has the root of uniform flow in both directions; a
// singular node block, a limited correction at the last iteration and a link
// whose relation is not finite are reported or contained.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>

#include "common/state.h"
#include "common/units.h"
#include "e2e/harness.h"
#include "hydraulics/channel.h"
#include "hydraulics/tlinks.h"
#include "hydraulics/tnodes.h"

namespace {

using chan::G;
using chan::node;
// Manning conveyance of the kernel: 1.486 a r^0.666667 / n per segment.
constexpr double R_EXP = 0.666667;

enum class Shape { RECT, TRAP };

// A prismatic link: every point stores the same section, the bed changes by
// slope*dx from point to point (point 1 downstream; a negative slope makes
// the bed fall towards point II).
struct Channel {
  int points;
  double dx;
  double slope;
  double zdown;
  Shape shape;
  double width;  // bottom width (ft); the trapezoid has 1:1 sides 10 ft high
  double n;      // Manning n
};

double bed(const Channel& c, int I) { return c.zdown + c.slope * c.dx * (I - 1); }

// Stored section of point I of link L with its lowest point at z.
void store_section(int I, int L, double z, const Channel& c) {
  auto& s = kav::st();
  double x[4], e[4];
  int np;
  if (c.shape == Shape::RECT) {
    np = 2;
    x[0] = 0.0, e[0] = z;
    x[1] = c.width, e[1] = z;
  } else {
    np = 4;
    x[0] = 0.0, e[0] = z + 10.0;
    x[1] = 10.0, e[1] = z;
    x[2] = 10.0 + c.width, e[2] = z;
    x[3] = 20.0 + c.width, e[3] = z + 10.0;
  }
  s.NXN(I, L) = np;
  s.XN(I, L, 1) = 0.0f;
  s.ZN(I, L, 1) = static_cast<float>(np);
  s.XN(I, L, 2) = static_cast<float>(x[0]);
  s.ZN(I, L, 2) = kav::WALLZ;
  for (int j = 0; j < np; ++j) {
    s.XN(I, L, j + 3) = static_cast<float>(x[j]);
    s.ZN(I, L, j + 3) = static_cast<float>(e[j]);
  }
  s.XN(I, L, np + 3) = static_cast<float>(x[np - 1] + 1.0);
  s.ZN(I, L, np + 3) = kav::WALLZ;
}

// Conveyance at depth h by the kernel's rules: the walls carry no perimeter,
// each wet segment its own Manning conveyance.
double conveyance(const Channel& c, double h) {
  auto k = [&](double a, double p) { return 1.486 * a * std::pow(a / p, R_EXP) / c.n; };
  double K = k(c.width * h, c.width);
  if (c.shape == Shape::TRAP) K += 2.0 * k(0.5 * h * h, h * std::sqrt(2.0));
  return K;
}

double area(const Channel& c, double h) {
  return c.width * h + (c.shape == Shape::TRAP ? h * h : 0.0);
}

// Normal depth K(h) sqrt(S) = |Q| by bisection.
double normal_depth(const Channel& c, double q) {
  const double S = std::fabs(c.slope);
  double lo = 1e-3, hi = 9.9;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (conveyance(c, mid) * std::sqrt(S) < std::fabs(q) ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Link L with depth h and discharge q at every point.
void make_link(int L, const Channel& c, double h, double q, int mu, int md) {
  auto& s = kav::st();
  s.II(L) = c.points;
  s.MU(L) = mu;
  s.MD(L) = md;
  for (int I = 1; I <= c.points; ++I) {
    store_section(I, L, bed(c, I), c);
    s.TALWG(I, L) = static_cast<float>(bed(c, I));
    s.REACH(I, L) = static_cast<float>(c.dx);
    s.FACT(I, L) = static_cast<float>(c.n);
    s.APHA(I, L) = 1.0f;
    s.BETA(I, L) = 0.5f;
    s.Y(I, L) = static_cast<float>(bed(c, I) + h);
    s.Q(I, L) = static_cast<float>(q);
  }
}

// Run values and the network counts.
void finish_network(int links, int nodes, int groups) {
  auto& s = kav::st();
  s.IFRIC = 1;
  s.GRAV = static_cast<float>(G);
  s.MITHYD = 1000;
  for (int k = 1; k <= 3; ++k) s.CONV(k) = 1.0f;
  s.JLINKS = links;
  s.JNODES = nodes;
  s.JNGROUP = groups;
  s.JMAXG = 0;
  for (int g = 1; g <= 3; ++g) s.NG(g) = 0;
  for (int n = 1; n <= nodes; ++n) s.NG(s.MGROUP(n)) += 1;
  for (int g = 1; g <= 3; ++g) s.JMAXG = std::max(s.JMAXG, s.NG(g));
}

float node_solution() {
  auto& s = kav::st();
  auto& ns = s.NODSYS;
  float det = -1.0f;
  kav::TNODES1(det, ns.L, ns.D, ns.U, ns.R, ns.E, ns.F, ns.W1, ns.W2, ns.W3, ns.W4, s.JMAXG,
               s.JNGROUP);
  return det;
}

// Iterations of one step until the discharge, node and point corrections
// vanish; returns the number made (limit + 1 when not converged, 0 on a
// singular system).
int iterate(int limit) {
  auto& s = kav::st();
  kav::begin_steady_regimes();
  for (int it = 1; it <= limit; ++it) {
    s.ITHYD = it;
    double ymove = 0.0;
    float before[kav::IMAX + 1][kav::LINKS + 1];
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I = 1; I <= s.II(L); ++I) before[I][L] = s.Y(I, L);
    kav::TLINKS1();
    if (node_solution() == 0.0f) return 0;
    kav::TLINKS2();
    const bool moved = kav::move_steady_regimes();
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I = 1; I <= s.II(L); ++I)
        ymove = std::max(ymove, std::fabs(static_cast<double>(s.Y(I, L)) - before[I][L]));
    if (!std::isfinite(s.DQMAX) || !std::isfinite(ymove)) return limit + 1;
    if (!moved && s.DQMAX < 0.01 && s.DYNMAX < 1e-4 && ymove < 1e-4) return it;
  }
  return limit + 1;
}

// ---------------------------------------------------------------------------

// One link from node 2 (discharge series 1) to node 1 (stage series 2),
// started off its normal depth, under every downstream relation: the stage
// series at the normal stage, uniform flow with SBC = S0 (DSBC), and the
// rating curve of normal flow (DSBC2). Every point ends at the normal depth
// and carries the inflow. The supercritical case takes the uniform-flow form
// of the reach equation.
TEST(SteadySolver, SingleLinkSettlesAtNormalDepth) {
  const Channel mild{21, 1000.0, 0.0005, 100.0, Shape::RECT, 100.0, 0.03};
  const Channel trap{21, 1000.0, 0.0005, 100.0, Shape::TRAP, 60.0, 0.03};
  const Channel steep{11, 200.0, 0.02, 100.0, Shape::RECT, 100.0, 0.015};
  struct Case {
    const char* name;
    Channel c;
    double q;
    double start;  // initial depth as a multiple of the normal depth
    int ibctyp;
  };
  const Case cases[] = {
      {"stage series, from above", mild, 2000.0, 1.4, 0},
      {"stage series, from below", mild, 2000.0, 0.8, 0},
      {"uniform-flow outlet", mild, 2000.0, 1.4, 1},
      {"uniform-flow outlet, trapezoid", trap, 1500.0, 0.7, 1},
      {"rating-curve outlet", mild, 2000.0, 1.3, 2},
      {"uniform-flow outlet, supercritical", steep, 1200.0, 1.2, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    kav::reset_state();
    auto& s = kav::st();
    const double hn = normal_depth(k.c, k.q);
    make_link(1, k.c, k.start * hn, k.q, 2, 1);
    node(1, -2, 1, 1, {-1});
    node(2, 1, 1, 2, {1});
    finish_network(1, 2, 1);
    s.VAL(1) = static_cast<float>(k.q);
    s.VAL(2) = static_cast<float>(bed(k.c, 1) + hn);
    s.IBCTYP = k.ibctyp;
    s.SBC = static_cast<float>(k.c.slope);
    // Normal flow at the outlet: Q = RATA * (Y - bed)^RATB with the outlet
    // bed at 0 for the rating.
    if (k.ibctyp == 2) {
      for (int I = 1; I <= k.c.points; ++I) {
        s.TALWG(I, 1) = static_cast<float>(bed(k.c, I) - k.c.zdown);
        store_section(I, 1, bed(k.c, I) - k.c.zdown, k.c);
        s.Y(I, 1) = static_cast<float>(bed(k.c, I) - k.c.zdown + k.start * hn);
      }
      s.RATA = static_cast<float>(1.486 / k.c.n * k.c.width * std::sqrt(k.c.slope));
      s.RATB = static_cast<float>(1.0 + R_EXP);
    }
    ASSERT_LE(iterate(60), 60);
    const double z1 = s.TALWG(1, 1);
    for (int I = 1; I <= k.c.points; ++I) {
      EXPECT_NEAR(s.Y(I, 1) - s.TALWG(I, 1), hn, 2e-3) << "point " << I;
      EXPECT_NEAR(s.Q(I, 1), k.q, 0.1) << "point " << I;
      EXPECT_NEAR(s.VEL(I, 1), k.q / area(k.c, hn), 1e-3) << "point " << I;
    }
    EXPECT_NEAR(s.YN(1), z1 + hn, 2e-3);
    // The supercritical case is the one with the uniform-flow form.
    const double top = k.c.width + (k.c.shape == Shape::TRAP ? 2.0 * hn : 0.0);
    const double fr2 = k.q * k.q * top / (G * std::pow(area(k.c, hn), 3));
    EXPECT_EQ(fr2 >= 1.0, k.c.slope > 0.01);
  }
}

// A link without discharge (inflow series 0) has no discharge term in its
// reach equations: it settles as a level pool at the outlet stage and stays
// without flow.
TEST(SteadySolver, LinkWithoutFlowSettlesAsALevelPool) {
  kav::reset_state();
  auto& s = kav::st();
  const Channel c{11, 1000.0, 0.0005, 100.0, Shape::RECT, 100.0, 0.03};
  make_link(1, c, 3.0, 0.0, 2, 1);
  node(1, -2, 1, 1, {-1});
  node(2, 1, 1, 2, {1});
  finish_network(1, 2, 1);
  s.VAL(1) = 0.0f;
  s.VAL(2) = 108.0f;
  ASSERT_LE(iterate(10), 10);
  for (int I = 1; I <= c.points; ++I) {
    EXPECT_NEAR(s.Y(I, 1), 108.0, 1e-4) << "point " << I;
    EXPECT_NEAR(s.Q(I, 1), 0.0, 1e-6) << "point " << I;
  }
}

// Two tributaries (1200 and 800 cfs on 60 and 40 ft) join at node 3 and
// leave by link 3 (100 ft) for the uniform-flow outlet node 4: every link
// has the same normal depth. Started with wrong discharges, the solution
// passes the sum of the inflows below the junction, the link ends at the
// junction share its stage, and the result is the same in every node-group
// layout (one block; three groups; two groups numbered downstream first),
// down to the corrections of the first iteration.
TEST(SteadySolver, JunctionPassesTheSumOfItsInflows) {
  const double q1 = 1200.0, q2 = 800.0, epshyd = 0.01;
  const Channel t1{11, 1000.0, 0.0005, 105.0, Shape::RECT, 60.0, 0.03};
  const Channel t2{8, 1000.0, 0.0005, 105.0, Shape::RECT, 40.0, 0.03};
  const Channel main{11, 1000.0, 0.0005, 100.0, Shape::RECT, 100.0, 0.03};
  const double hn = normal_depth(main, q1 + q2);
  ASSERT_NEAR(normal_depth(t1, q1), hn, 1e-6);
  ASSERT_NEAR(normal_depth(t2, q2), hn, 1e-6);
  float first_step[5] = {};
  for (const auto& lay : chan::JUNCTION_LAYOUTS) {
    SCOPED_TRACE(lay.name);
    kav::reset_state();
    auto& s = kav::st();
    // Level water at the junction stage to start with, wrong discharges.
    const double yj = bed(main, main.points) + 1.3 * hn;
    make_link(1, t1, 1.3 * hn, 900.0, 1, 3);
    make_link(2, t2, 1.3 * hn, 1100.0, 2, 3);
    make_link(3, main, 1.3 * hn, 1500.0, 3, 4);
    ASSERT_FLOAT_EQ(s.Y(1, 1), static_cast<float>(yj));
    ASSERT_FLOAT_EQ(s.Y(1, 2), static_cast<float>(yj));
    node(1, 1, lay.group[0], lay.pos[0], {1});
    node(2, 2, lay.group[1], lay.pos[1], {2});
    node(3, 0, lay.group[2], lay.pos[2], {-1, -2, 3});
    node(4, -3, lay.group[3], lay.pos[3], {-3});
    finish_network(3, 4, lay.groups);
    s.VAL(1) = static_cast<float>(q1);
    s.VAL(2) = static_cast<float>(q2);
    s.VAL(3) = static_cast<float>(hn);
    s.IBCTYP = 1;
    s.SBC = static_cast<float>(main.slope);
    // The first Newton step is the same in every layout.
    ASSERT_NE(iterate(1), 0);
    for (int n = 1; n <= 4; ++n) {
      if (&lay == &chan::JUNCTION_LAYOUTS[0]) first_step[n] = s.DYN(n);
      EXPECT_NEAR(s.DYN(n), first_step[n], 1e-5) << "node " << n;
    }
    ASSERT_LE(iterate(60), 60);

    for (int I = 1; I <= main.points; ++I) EXPECT_NEAR(s.Q(I, 3), q1 + q2, 0.1) << "point " << I;
    EXPECT_NEAR(s.Q(1, 1), q1, 0.1);
    EXPECT_NEAR(s.Q(1, 2), q2, 0.1);
    const double y3 = s.Y(main.points, 3);
    EXPECT_NEAR(s.Y(1, 1), y3, epshyd);
    EXPECT_NEAR(s.Y(1, 2), y3, epshyd);
    for (int L = 1; L <= 3; ++L) {
      const Channel& c = L == 1 ? t1 : L == 2 ? t2 : main;
      for (int I = 1; I <= c.points; ++I)
        EXPECT_NEAR(s.Y(I, L) - bed(c, I), hn, 2e-3) << "link " << L << " point " << I;
    }
  }
}

// Where several links meet at a node, TLINKS1 takes the node level from the
// link with the highest number.
TEST(SteadySolver, NodeLevelComesFromTheHighestLink) {
  kav::reset_state();
  auto& s = kav::st();
  const Channel c{3, 1000.0, 0.0005, 100.0, Shape::RECT, 50.0, 0.03};
  make_link(1, c, 5.0, 500.0, 1, 3);
  make_link(2, c, 6.0, 500.0, 2, 3);
  make_link(3, c, 4.0, 1000.0, 3, 4);
  node(1, 1, 1, 1, {1});
  node(2, 2, 1, 2, {2});
  node(3, 0, 1, 3, {-1, -2, 3});
  node(4, -3, 1, 4, {-3});
  finish_network(3, 4, 1);
  kav::TLINKS1();
  EXPECT_EQ(s.YN(3), s.Y(3, 3));  // the upstream end of link 3
  EXPECT_EQ(s.YN(1), s.Y(3, 1));
  EXPECT_EQ(s.YN(4), s.Y(1, 3));
}

// Flow in the opposite direction of the point numbering: the same channel
// with its bed mirrored (falling from point 1 to point II), fed at its node
// of point 1 and held at the stage of point II. The head falls along the
// flow, so the result is the mirror image of the forward solution: for
// uniform flow and for a backwater profile raised 3 ft at the outlet.
TEST(SteadySolver, ReverseFlowMirrorsForwardFlow) {
  const double q = 2000.0;
  for (const double raise : {0.0, 3.0}) {
    SCOPED_TRACE(raise);
    const Channel fwd{21, 1000.0, 0.0005, 100.0, Shape::RECT, 100.0, 0.03};
    const double hn = normal_depth(fwd, q);
    float yf[kav::IMAX + 1];

    kav::reset_state();
    auto& s = kav::st();
    make_link(1, fwd, 1.2 * hn, q, 2, 1);
    node(1, -2, 1, 1, {-1});
    node(2, 1, 1, 2, {1});
    finish_network(1, 2, 1);
    s.VAL(1) = static_cast<float>(q);
    s.VAL(2) = static_cast<float>(bed(fwd, 1) + hn + raise);
    ASSERT_LE(iterate(60), 60);
    for (int I = 1; I <= fwd.points; ++I) yf[I] = s.Y(I, 1) - s.TALWG(I, 1);

    // Mirrored: point I of the reverse link is point II+1-I of the forward.
    const int n = fwd.points;
    Channel rev = fwd;
    rev.slope = -fwd.slope;
    rev.zdown = bed(fwd, n);
    kav::reset_state();
    make_link(1, rev, 1.2 * hn, -q, 1, 2);
    node(1, -2, 1, 1, {1});
    node(2, 1, 1, 2, {-1});
    finish_network(1, 2, 1);
    s.VAL(1) = static_cast<float>(q);
    s.VAL(2) = static_cast<float>(bed(rev, n) + hn + raise);
    ASSERT_LE(iterate(60), 60);
    for (int I = 1; I <= n; ++I) {
      EXPECT_NEAR(s.Y(I, 1) - s.TALWG(I, 1), yf[n + 1 - I], 1e-3) << "point " << I;
      EXPECT_NEAR(s.Q(I, 1), -q, 0.1) << "point " << I;
    }
    if (raise > 0.0) {
      // A backwater profile: the depth grows along the flow.
      for (int I = 2; I <= n; ++I)
        EXPECT_GT(s.Y(I, 1) - s.TALWG(I, 1), s.Y(I - 1, 1) - s.TALWG(I - 1, 1));
    }
  }
}

// The link relation of one reach at a uniform depth h where the section
// could carry 1.1 times the discharge: X2, the discharge correction without
// level corrections, is the Newton step towards the uniform flow of that
// depth, (|S0| K^2 - Q^2) / (2|Q|) in the direction of flow, for the energy
// form (subcritical) and the uniform-flow form (supercritical) alike. In the
// uniform-flow form the level of the point the flow leaves does not enter:
// X1 = 0 for forward flow, X3 = 0 for reverse flow.
TEST(SteadySolver, ReachRelationHasTheRootOfUniformFlow) {
  struct Case {
    const char* name;
    Channel c;
    double h;
    double dir;  // +1 forward, -1 reverse
    bool uniform_form;
  };
  const Channel mild{2, 1000.0, 0.0005, 100.0, Shape::RECT, 100.0, 0.03};
  const Channel steep{2, 200.0, 0.02, 100.0, Shape::RECT, 100.0, 0.015};
  auto mirrored = [](Channel c) {
    c.slope = -c.slope;
    return c;
  };
  const Case cases[] = {
      {"subcritical, forward", mild, 5.0, 1.0, false},
      {"subcritical, reverse", mirrored(mild), 5.0, -1.0, false},
      {"supercritical, forward", steep, 1.0, 1.0, true},
      {"supercritical, reverse", mirrored(steep), 1.0, -1.0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    kav::reset_state();
    auto& s = kav::st();
    const double K = conveyance(k.c, k.h);
    const double S0 = std::fabs(k.c.slope);
    const double q = K * std::sqrt(S0) / 1.1;
    make_link(1, k.c, k.h, k.dir * q, 2, 1);
    node(1, -2, 1, 1, {-1});
    node(2, 1, 1, 2, {1});
    finish_network(1, 2, 1);
    const double fr2 = q * q * k.c.width / (G * std::pow(area(k.c, k.h), 3));
    ASSERT_EQ(fr2 >= 1.0, k.uniform_form);
    kav::TLINKS1();
    const double expect = k.dir * (S0 * K * K - q * q) / (2.0 * q);
    EXPECT_NEAR(s.X2(1, 1), expect, 2e-3 * std::fabs(expect));
    if (k.uniform_form) {
      EXPECT_EQ(k.dir > 0 ? s.X1(1, 1) : s.X3(1, 1), 0.0f);
    }
  }
}

// A hydraulic jump between the conjugate depths of a rectangle loses
// exactly (D2 - D1)^3 / (4 D1 D2) of head: on a short level reach with
// little friction, the reach equation with its jump term is then closed, so
// the level correction it asks of the subcritical point, -X2/X1 (= -r/a),
// is only the friction of the reach. Without the loss, or with the loss
// taken against the flow, it would be about the loss itself (0.45 ft).
TEST(SteadySolver, JumpBetweenConjugateDepthsClosesTheEnergyBalance) {
  const double h1 = 1.0, width = 100.0, fr1 = 2.5;
  const double q = fr1 * std::sqrt(G * h1) * h1 * width;
  const double h2 = 0.5 * h1 * (std::sqrt(1.0 + 8.0 * fr1 * fr1) - 1.0);
  const double loss = std::pow(h2 - h1, 3) / (4.0 * h1 * h2);
  ASSERT_GT(loss, 0.4);
  for (const double dir : {1.0, -1.0}) {
    SCOPED_TRACE(dir);
    kav::reset_state();
    auto& s = kav::st();
    const Channel c{2, 1.0, 0.0, 100.0, Shape::RECT, width, 0.01};
    make_link(1, c, 0.0, dir * q, 2, 1);
    // Forward flow jumps from point 2 down to point 1, reverse flow from
    // point 1 up to point 2.
    s.Y(1, 1) = static_cast<float>(100.0 + (dir > 0 ? h2 : h1));
    s.Y(2, 1) = static_cast<float>(100.0 + (dir > 0 ? h1 : h2));
    node(1, -2, 1, 1, {-1});
    node(2, 1, 1, 2, {1});
    finish_network(1, 2, 1);
    kav::TLINKS1();
    const double dy_sub = -static_cast<double>(s.X2(1, 1)) / s.X1(1, 1);
    EXPECT_LT(std::fabs(dy_sub), 0.02);
  }
}

class SteadyListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::reset_state();
    kav::units::reset();
    kav::units::open_created(3, (dir.path() / "echo.out").string());
    kav::units::open_created(4, (dir.path() / "main.out").string());
  }
  void TearDown() override { kav::units::reset(); }
  std::string listing() {
    kav::units::close(3);
    kav::units::close(4);
    return dir.read("main.out");
  }
  kavtest::TempDir dir;
};

// A link between an inflow node and a node without any series leaves the
// levels undetermined: the block of group 2 (the downstream node, after the
// elimination of group 1) is singular. TINVERT dumps it to the main listing,
// error 2 names the step and the group, DET is 0.0 and no node is corrected.
TEST_F(SteadyListingTest, SingularNodeBlockIsReportedAndChangesNothing) {
  auto& s = kav::st();
  const Channel c{5, 1000.0, 0.0005, 100.0, Shape::RECT, 100.0, 0.03};
  make_link(1, c, 5.0, 2000.0, 1, 2);
  node(1, 1, 1, 1, {1});
  node(2, 0, 2, 1, {-1});
  finish_network(1, 2, 2);
  s.VAL(1) = 2000.0f;
  s.IT = 7;
  s.DYN(1) = 0.3f;
  s.DYN(2) = 0.4f;
  s.DYNMAX = 0.123f;
  kav::TLINKS1();
  const float y1 = s.YN(1), y2 = s.YN(2);
  EXPECT_EQ(node_solution(), 0.0f);
  EXPECT_EQ(s.NERR, 1);
  EXPECT_EQ(s.YN(1), y1);
  EXPECT_EQ(s.YN(2), y2);
  EXPECT_EQ(s.DYN(1), 0.3f);
  EXPECT_EQ(s.DYN(2), 0.4f);
  EXPECT_EQ(s.DYNMAX, 0.123f);
  const std::string out = listing();
  EXPECT_EQ(out.substr(0, 8), "     1\r\n") << out;
  EXPECT_NE(out.find("\r\n ******************** ERROR NO.  2 IT=  7 ID1=    2 ID2=    0 "
                     "PARAM=     0.000000000"),
            std::string::npos)
      << out;
}

// A node correction above 1 ft is applied as exactly 1 ft; at the last
// permitted iteration the main listing shows it, in output units.
TEST_F(SteadyListingTest, LimitedCorrectionIsListedAtTheLastIteration) {
  struct Case {
    int ithyd;
    bool listed;
  };
  std::string expected;
  for (const Case k : {Case{3, false}, Case{5, true}}) {
    kav::reset_state();
    auto& s = kav::st();
    const Channel c{3, 1000.0, 0.0005, 100.0, Shape::RECT, 100.0, 0.03};
    make_link(1, c, 5.0, 2000.0, 2, 1);
    node(1, -2, 1, 1, {-1});
    node(2, 1, 1, 2, {1});
    finish_network(1, 2, 1);
    s.CONV(1) = 0.3048f;
    s.MITHYD = 5;
    s.ITHYD = k.ithyd;
    s.IT = 4;
    s.VAL(1) = 2000.0f;
    s.VAL(2) = s.Y(1, 1) - 2.5f;  // 2.5 ft below the outlet stage
    kav::TLINKS1();
    const float y = s.YN(1);
    ASSERT_NE(node_solution(), 0.0f);
    EXPECT_EQ(s.DYN(1), -1.0f);
    EXPECT_EQ(s.YN(1), y - 1.0f);
    EXPECT_EQ(s.DYNMAX, 1.0f);
    if (k.listed)
      expected =
          "\r\n    NODE-LEVEL CORRECTIONS AT IT=    4 ITHYD=    5 ngl=    0 ngr=    0\r\n"
          "      0.3\r\n";
  }
  const std::string out = listing();
  EXPECT_EQ(out, expected);
}

// A link whose relation is not a finite number (set by hand here) stays out
// of the node system: its end nodes keep their levels, its stages and
// discharges are not corrected, and the rest of the network is solved as
// without it.
TEST(SteadySolver, NonFiniteRelationDoesNotSpread) {
  kav::reset_state();
  auto& s = kav::st();
  const Channel c{11, 1000.0, 0.0005, 100.0, Shape::RECT, 100.0, 0.03};
  const double hn = normal_depth(c, 2000.0);
  make_link(1, c, 1.3 * hn, 2000.0, 2, 1);
  make_link(2, c, 1.3 * hn, 2000.0, 4, 3);
  node(1, -2, 1, 1, {-1});
  node(2, 1, 1, 2, {1});
  node(3, -4, 1, 3, {-2});
  node(4, 3, 1, 4, {2});
  finish_network(2, 4, 1);
  s.VAL(1) = 2000.0f;
  s.VAL(2) = static_cast<float>(bed(c, 1) + hn);
  s.VAL(3) = 2000.0f;
  s.VAL(4) = static_cast<float>(bed(c, 1) + hn);
  float y2[kav::IMAX + 1];
  for (int I = 1; I <= c.points; ++I) y2[I] = s.Y(I, 2);
  for (int it = 1; it <= 40; ++it) {
    kav::TLINKS1();
    s.X2(c.points - 1, 2) = std::numeric_limits<float>::quiet_NaN();
    ASSERT_NE(node_solution(), 0.0f);
    EXPECT_EQ(s.DYN(3), 0.0f);
    EXPECT_EQ(s.DYN(4), 0.0f);
    kav::TLINKS2();
    ASSERT_TRUE(std::isfinite(s.DQMAX));
  }
  for (int I = 1; I <= c.points; ++I) {
    EXPECT_NEAR(s.Y(I, 1) - bed(c, I), hn, 2e-3) << "point " << I;
    EXPECT_EQ(s.Y(I, 2), y2[I]) << "point " << I;
    EXPECT_EQ(s.Q(I, 2), 2000.0f) << "point " << I;
  }
}

}  // namespace
