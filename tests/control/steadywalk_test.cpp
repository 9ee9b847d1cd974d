// The steady walk driver: the discharge set-up over the network, the walk's
// iterations with the junction step and the relaxation, its two endings
// (convergence, iteration limit with the best iteration), the state it
// leaves, and the check of the network before the time loop.
#include "control/steadywalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "hydraulics/channel.h"
#include "hydraulics/profile_fixture.h"

namespace {

using kav::st;

// Link L of npts wide rectangles (100 ft, 1000-ft reaches, bed slope 0.001,
// point 1 at the bed zdown) from node mu to node md, depth h, discharge q.
void link(int L, int npts, int mu, int md, double zdown, double h, double q, float n = 0.03f) {
  auto& s = st();
  const chan::LinkSpec k{npts, 1000.0, 0.001, zdown, 100.0, n, 1.0f};
  chan::make_link(L, k, h, q);
  s.MU(L) = mu;
  s.MD(L) = md;
  s.LNUM(L) = L;
  for (int I = 1; I <= npts; ++I) s.TALWG(I, L) = static_cast<float>(chan::bed(k, I));
}

// Node n: type, boundary series, signed link list (one group).
void node(int n, int type, int ninq, std::initializer_list<int> links) {
  auto& s = st();
  chan::node(n, ninq, 1, n, links);
  s.NTYPE(n) = type;
  s.NNUM(n) = 10 * n;
}

void fresh() {
  kav::reset_state();
  auto& s = st();
  s.iunst = 3;
  s.IFRIC = 1;
  s.GRAV = 32.174f;
  s.IT = 1;
  s.EPSWIT = 0.01f;
  s.MAXWIT = 20;
  for (int c = 1; c <= 3; ++c) s.CONV(c) = 1.0f;
  s.UPD = 1.0f;
  s.DELT0 = 1.0f;
  s.TEND = 1.0f;
}

// Boundary series as INFLOW finds them between two levels with equal values
// (no level is read).
void series(std::initializer_list<float> v) {
  auto& s = st();
  s.NSER = static_cast<int>(v.size());
  int k = 0;
  for (float x : v) {
    ++k;
    s.VNEW(k) = s.VOLD(k) = x;
    s.VAL(k) = x;
  }
  s.TIME = 0.0f;
  s.TDATO = -1.0f;
  s.TDAT = 1.0e6f;
  s.TEMP = s.TEMPO = 60.0f;
}

// The listing units of a walk, and the console it writes.
struct WalkOut {
  proftest::Listings files;
  WalkOut() {
    kav::units::open_created(3, files.path("echo.out"));
    testing::internal::CaptureStdout();
  }
  std::string console;
  void end() {
    kav::units::flush_all();
    console = testing::internal::GetCapturedStdout();
  }
  std::vector<std::string> echo() const { return proftest::lines_of(files.path("echo.out")); }
};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// ------------------------------------------------------- discharge set-up

TEST(DischargeSetup, SingleLinkTakesTheSeriesAndItsLateralInflow) {
  kav::units::reset();
  fresh();
  link(1, 4, 2, 1, 100.0, 5.0, 77.0);
  kav::State& s = st();
  s.JLINKS = 1;
  s.JNODES = 2;
  node(1, 2, -2, {-1});
  node(2, 0, 1, {1});
  series({500.0f, 0.0f});
  s.QLAT(1, 1) = 0.01f;
  s.QLAT(3, 1) = 0.002f;
  EXPECT_TRUE(kav::discharge_setup());
  EXPECT_FLOAT_EQ(s.Q(4, 1), 500.0f);
  EXPECT_FLOAT_EQ(s.Q(3, 1), 502.0f);
  EXPECT_FLOAT_EQ(s.Q(2, 1), 502.0f);
  EXPECT_FLOAT_EQ(s.Q(1, 1), 512.0f);
  for (int I = 1; I <= 4; ++I) EXPECT_FLOAT_EQ(s.QINI(I, 1), 500.0f) << I;
}

// Node 3 joins the arriving links 1 and 2 (listed after its leaving links)
// into the leaving links 3 and 4, whose QINI at the upstream point are q3 and
// q4. Links 1 and 2 come from inflow nodes 1 and 2 (series 1 and 2), links 3
// and 4 go to outflow nodes 4 and 5. Node 3 may carry a discharge series 3.
struct Net {
  float in1, in2;     // inflow series
  float q3, q4;       // QINI at the upstream points of the leaving links
  float lat1 = 0.0f;  // lateral inflow per foot on the lowest reach of link 1
  int own = 0;        // series of node 3 (series 3 = 15)
  bool reached = true;
  float want3, want4;  // discharges of links 3 and 4 at their upstream points
};

void junction_network(const Net& c) {
  fresh();
  link(1, 3, 1, 3, 110.0, 4.0, 0.0);
  link(2, 3, 2, 3, 110.0, 4.0, 0.0);
  link(3, 4, 3, 4, 100.0, 4.0, 0.0);
  link(4, 4, 3, 5, 100.0, 4.0, 0.0);
  kav::State& s = st();
  s.JLINKS = 4;
  s.JNODES = 5;
  node(1, 0, 1, {1});
  node(2, 0, 2, {2});
  node(3, 1, c.own, {3, 4, -1, -2});
  node(4, 2, -4, {-3});
  node(5, 2, -5, {-4});
  series({c.in1, c.in2, 15.0f, 100.0f, 100.0f});
  s.QINI(4, 3) = c.q3;
  s.QINI(4, 4) = c.q4;
  s.QLAT(1, 1) = c.lat1;
}

TEST(DischargeSetup, JunctionsShareByTheirEarlierDischarges) {
  const Net cases[] = {
      // A confluence into a bifurcation: the leaving links become known only
      // once both arriving links have passed, and share their sum 75 / 25.
      {60, 40, 30, 10, 0.0f, 0, true, 75, 25},
      // No earlier discharge to share by: equal shares.
      {60, 40, 0, 0, 0.0f, 0, true, 50, 50},
      // The lateral gain of 10 cfs on link 1 is passed on as well, by the
      // same shares.
      {60, 40, 30, 10, 0.01f, 0, true, 82.5f, 27.5f},
      // A junction with its own inflow of 15 passes it on with the rest.
      {60, 40, 30, 10, 0.0f, 3, true, 86.25f, 28.75f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.q3 << "/" << c.q4 << " lat " << c.lat1 << " own " << c.own);
    kav::units::reset();
    junction_network(c);
    kav::State& s = st();
    EXPECT_EQ(kav::discharge_setup(), c.reached);
    EXPECT_FLOAT_EQ(s.Q(4, 3), c.want3);
    EXPECT_FLOAT_EQ(s.Q(4, 4), c.want4);
    // Continuity at the junction.
    const double own = c.own ? 15.0 : 0.0;
    EXPECT_NEAR(s.Q(4, 3) + s.Q(4, 4), s.Q(1, 1) + s.Q(1, 2) + own, 1e-3);
    for (int L = 1; L <= 4; ++L) {
      EXPECT_EQ(s.LKNOWN(L), 1) << L;
      EXPECT_EQ(s.LPASS(L), 1) << L;
    }
  }
}

TEST(DischargeSetup, InflowNodeSharesItsSeriesAmongItsLeavingLinks) {
  kav::units::reset();
  fresh();
  link(1, 3, 1, 2, 100.0, 4.0, 0.0);
  link(2, 3, 1, 3, 100.0, 4.0, 0.0);
  kav::State& s = st();
  s.JLINKS = 2;
  s.JNODES = 3;
  node(1, 0, 1, {1, 2});
  node(2, 2, -2, {-1});
  node(3, 2, -3, {-2});
  series({90.0f, 100.0f, 100.0f});
  s.QINI(3, 1) = 20.0f;
  s.QINI(3, 2) = 10.0f;
  EXPECT_TRUE(kav::discharge_setup());
  EXPECT_FLOAT_EQ(s.Q(3, 1), 60.0f);
  EXPECT_FLOAT_EQ(s.Q(3, 2), 30.0f);
}

// The junction step of every walk iteration splits what arrives at a node
// among its leaving links; a junction that has an inflow series of its own
// passes that inflow on too. Without it, the split would take the node's
// inflow back out of the network at every iteration.
TEST(SteadyWalk, JunctionPassesOnItsOwnInflow) {
  for (int own : {0, 3}) {
    SCOPED_TRACE(own ? "junction with an inflow of 15 cfs" : "junction without inflow");
    kav::units::reset();
    WalkOut out;
    junction_network({60, 40, 30, 10, 0.0f, own, true, 0, 0});
    series({60.0f, 40.0f, 15.0f, 104.0f, 104.0f});
    kav::steady_walk();
    out.end();
    const kav::State& s = st();
    // Continuity at the junction, from the state the walk leaves.
    const double arriving = static_cast<double>(s.Q(1, 1)) + s.Q(1, 2);
    const double leaving = static_cast<double>(s.Q(4, 3)) + s.Q(4, 4);
    EXPECT_NEAR(arriving, 100.0, 1e-3);
    EXPECT_NEAR(leaving, arriving + (own ? 15.0 : 0.0), 1e-2);
  }
}

// Links that can never become known end the passes, are named, and keep
// their discharges.
TEST(DischargeSetup, UnreachedLinksEndThePasses) {
  const struct {
    const char* name;
    int mu2, md2;
  } cases[] = {
      {"link fed by itself", 2, 2},
      {"loop back to the junction above", 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WalkOut out;
    fresh();
    link(1, 3, 1, 2, 104.0, 4.0, 0.0);
    link(2, 3, c.mu2, c.md2, 102.0, 4.0, 7.0);
    link(3, 3, 2, 3, 100.0, 4.0, 0.0);
    kav::State& s = st();
    s.JLINKS = 3;
    s.JNODES = 3;
    node(1, 0, 1, {1});
    if (c.mu2 == 2) {
      node(2, 1, 0, {-1, 2, -2, 3});
      node(3, 2, 0, {-3});
    } else {
      // Link 2 leads from node 3 back to node 2: no outflow is left.
      node(2, 1, 0, {-1, -2, 3});
      node(3, 1, 0, {-3, 2});
    }
    series({50.0f});
    EXPECT_FALSE(kav::discharge_setup());
    out.end();
    EXPECT_NE(out.console.find("are never reached from the inflow nodes"), std::string::npos)
        << out.console;
    EXPECT_EQ(proftest::count_containing(out.files.main(), "are never reached"), 2);
    EXPECT_FLOAT_EQ(s.Q(1, 1), 50.0f);
  }
}

// ------------------------------------------------------------------ walk

// Link 1 from the inflow node 1 (series 1) to the junction 2; links 2 and 3
// leave it for the outflow nodes 3 and 4 (stage series 2 and 3). Link 3 is
// rougher.
void bifurcation(float q = 1000.0f, float y3 = 106.0f, float y4 = 106.0f) {
  fresh();
  link(1, 5, 1, 2, 104.0, 4.0, q);
  link(2, 5, 2, 3, 100.0, 4.0, q / 2, 0.03f);
  link(3, 5, 2, 4, 100.0, 4.0, q / 2, 0.06f);
  kav::State& s = st();
  s.JLINKS = 3;
  s.JNODES = 4;
  node(1, 0, 1, {1});
  node(2, 1, 0, {-1, 2, 3});
  node(3, 2, -2, {-2});
  node(4, 2, -3, {-3});
  series({q, y3, y4});
  for (int L = 1; L <= 3; ++L)
    for (int I = 1; I <= 5; ++I) s.QINI(I, L) = s.Q(I, L);
}

// What every walk leaves: one stage at every node (YN), QINI = Q, the point
// values of the final state.
void expect_walk_state() {
  const kav::State& s = st();
  for (int n = 1; n <= s.JNODES; ++n)
    for (int k = 1; k <= s.KK(n); ++k) {
      const int l = s.LL(n, k);
      EXPECT_EQ(l > 0 ? s.Y(s.II(l), l) : s.Y(1, -l), s.YN(n)) << "node " << n;
    }
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      EXPECT_EQ(s.QINI(I, L), s.Q(I, L));
      EXPECT_FLOAT_EQ(s.VEL(I, L), s.Q(I, L) / s.AP(I, L));
    }
}

TEST(SteadyWalk, SingleLinkConvergesInTheFirstIteration) {
  WalkOut out;
  fresh();
  link(1, 4, 2, 1, 100.0, 5.0, 0.0);
  kav::State& s = st();
  s.JLINKS = 1;
  s.JNODES = 2;
  node(1, 2, -2, {-1});
  node(2, 0, 1, {1});
  series({800.0f, 104.0f});
  s.QLAT(2, 1) = 0.005f;
  kav::steady_walk();
  out.end();
  EXPECT_EQ(s.ITW, 1);
  EXPECT_EQ(s.dymax1(1), 0.0f);
  EXPECT_FLOAT_EQ(s.Y(1, 1), 104.0f);
  EXPECT_FLOAT_EQ(s.Q(4, 1), 800.0f);
  EXPECT_FLOAT_EQ(s.Q(1, 1), 805.0f);
  EXPECT_EQ(count(out.console, " water computation convergence, at it=    1iter=    1\n"), 1);
  EXPECT_EQ(proftest::count_containing(out.echo(),
                                       " water computation convergence, at it=    1iter=    1"),
            1);
  EXPECT_EQ(out.console.rfind("     0.0     1.0\n", 0), 0u);  // elapsed and end time first
  expect_walk_state();
}

TEST(SteadyWalk, BifurcationComesToOneStageAtTheJunction) {
  WalkOut out;
  bifurcation();
  kav::steady_walk();
  out.end();
  kav::State& s = st();
  EXPECT_GT(s.ITW, 1);
  EXPECT_EQ(count(out.console, " water computation convergence"), 1);
  EXPECT_LE(s.dymax1(2), s.EPSWIT);
  EXPECT_LE(s.dymax1(3), s.EPSWIT);
  EXPECT_EQ(s.DYMAX, 0.0f);
  // The corrections of the junction add up to zero: the leaving links carry
  // what arrives.
  EXPECT_NEAR(s.Q(5, 2) + s.Q(5, 3), s.Q(1, 1), 0.01);
  EXPECT_NEAR(s.DQLINK(2) + s.DQLINK(3), 0.0, 0.01);
  EXPECT_GT(s.Q(5, 2), 1.2 * s.Q(5, 3));  // the smoother link takes more
  expect_walk_state();
}

// MAXWIT 0 becomes 20 at its first use; with a tolerance no walk can meet,
// the walk ends at that limit and takes back its best iteration.
TEST(SteadyWalk, IterationLimitTakesBackTheBestIteration) {
  WalkOut out;
  bifurcation();
  kav::State& s = st();
  s.MAXWIT = 0;
  s.EPSWIT = -1.0f;  // never met
  for (int L = 1; L <= 3; ++L)
    for (int I = 1; I <= 5; ++I) s.QBEST(I, L) = 12345.0f;  // an earlier walk's
  kav::steady_walk();
  out.end();
  EXPECT_EQ(s.MAXWIT, 20);
  EXPECT_EQ(s.ITW, 20);
  EXPECT_EQ(count(out.console, " water computation iteration no.>   20, at it=    1\n"), 1);
  ASSERT_GE(s.BESTIT, 1);
  ASSERT_LE(s.BESTIT, 20);
  char best[80];
  std::snprintf(best, sizeof best, " ,and the lowest dymax1(l)=%10.4fm,iter=%5d\n", s.DYBEST,
                s.BESTIT);
  EXPECT_EQ(count(out.console, best), 1) << out.console;
  EXPECT_EQ(proftest::count_containing(out.echo(), " water computation iteration no.>   20"), 1);
  for (int L = 1; L <= 3; ++L)
    for (int I = 1; I <= 5; ++I) {
      EXPECT_EQ(s.Q(I, L), s.QBEST(I, L));
      if (I > 1 && I < 5) {
        EXPECT_EQ(s.Y(I, L), s.YBEST(I, L));
      }
    }
  EXPECT_NEAR(s.Q(5, 2) + s.Q(5, 3), s.Q(1, 1), 0.01);
  expect_walk_state();
}

// Mismatches beyond the start value of the best iteration: no iteration of
// the walk improves on it, and the last iteration stands (not the tables of
// an earlier walk).
TEST(SteadyWalk, WithoutABetterIterationTheLastOneStands) {
  WalkOut out;
  bifurcation(1000.0f, 106.0f, 3106.0f);
  kav::State& s = st();
  s.MAXWIT = 2;
  for (int L = 1; L <= 3; ++L)
    for (int I = 1; I <= 5; ++I) s.QBEST(I, L) = s.YBEST(I, L) = 12345.0f;
  kav::steady_walk();
  out.end();
  EXPECT_EQ(s.ITW, 2);
  EXPECT_EQ(s.BESTIT, 0);
  EXPECT_EQ(count(out.console,
                  " ,no iteration improved on dymax1(l)= 1000.0000m, the last iteration is kept"),
            1)
      << out.console;
  for (int L = 1; L <= 3; ++L)
    for (int I = 1; I <= 5; ++I) {
      EXPECT_NE(s.Q(I, L), 12345.0f);
      EXPECT_NE(s.Y(I, L), 12345.0f);
    }
  EXPECT_NEAR(s.Q(5, 2) + s.Q(5, 3), s.Q(1, 1), 0.01);
  EXPECT_GT(s.Q(5, 3), 0.0f);
}

TEST(SteadyWalk, RelaxationByIteration) {
  const struct {
    int itw;
    double relax;
  } cases[] = {
      {1, 0.975}, {20, 0.5}, {21, 0.975 * 0.5}, {99, 0.525 * 0.0625}, {104, 0.525 * 0.0625}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.itw);
    WalkOut out;
    bifurcation();
    st().EPSWIT = -1.0f;  // never met
    st().MAXWIT = c.itw;
    kav::steady_walk();
    out.end();
    EXPECT_EQ(st().ITW, c.itw);
    EXPECT_FLOAT_EQ(st().RELAX, static_cast<float>(c.relax));
  }
}

// A leaving link without discharge (QINI 0 beside a link that has some):
// the halving cannot give it a positive discharge, so the junction stays
// uncorrected, reported, and the walk ends at its limit.
TEST(SteadyWalk, JunctionThatCannotBeCorrectedIsReported) {
  WalkOut out;
  bifurcation();
  kav::State& s = st();
  for (int I = 1; I <= 5; ++I) s.QINI(I, 3) = 0.0f;
  s.MAXWIT = 3;
  kav::steady_walk();
  out.end();
  EXPECT_EQ(s.ITW, 3);
  EXPECT_EQ(count(out.console,
                  "node 20 left uncorrected: a leaving link has no positive "
                  "discharge"),
            3)
      << out.console;
  EXPECT_EQ(proftest::count_containing(out.files.main(), "node 20 left uncorrected"), 3);
  EXPECT_EQ(s.Q(5, 3), 0.0f);
  EXPECT_FLOAT_EQ(s.Q(5, 2), s.Q(1, 1));
  EXPECT_EQ(s.DQLINK(2), 0.0f);
}

// ------------------------------------------------ the network before the loop

// The cycle is counted as an input error (the run stops with 1000 after the
// preparatory report), not a stop of its own.
TEST(SteadyWalk, DirectedCycleIsCountedAsAnInputError) {
  const struct {
    int iunst, modefs;
    bool cycle, stops;
  } cases[] = {
      {3, 0, true, true},  {4, 0, true, true},  {0, 1, true, true},   {1, 2, true, true},
      {0, 0, true, false}, {2, 0, true, false}, {3, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "iunst " << c.iunst << " IFIRST " << c.modefs << (c.cycle ? " cycle" : ""));
    WalkOut out;
    fresh();
    kav::State& s = st();
    s.iunst = c.iunst;
    s.MODEFS = c.modefs;
    link(1, 3, 1, 2, 100.0, 4.0, 10.0);
    link(2, 3, 2, c.cycle ? 1 : 3, 100.0, 4.0, 10.0);
    s.JLINKS = 2;
    s.JNODES = 3;
    node(1, 0, 1, c.cycle ? std::initializer_list<int>{1, -2} : std::initializer_list<int>{1});
    node(2, 1, 0, {-1, 2});
    node(3, 2, -2, c.cycle ? std::initializer_list<int>{} : std::initializer_list<int>{-2});
    bool stopped = false;
    try {
      kav::check_walk_network();
    } catch (const kav::StopCode&) {
      stopped = true;
    }
    out.end();
    EXPECT_FALSE(stopped);
    EXPECT_EQ(s.NERR, c.stops ? 1 : 0);
    EXPECT_EQ(proftest::count_containing(out.files.main(), " ERROR NO. 34 IT=  0 ID1="),
              c.stops ? 1 : 0);
    if (c.stops) {
      EXPECT_NE(out.console.find("form a directed cycle"), std::string::npos);
    }
  }
}

}  // namespace
