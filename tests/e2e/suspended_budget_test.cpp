// The suspended load over whole runs, from the tables of the program run
// step by step (e2e/susbudget.h):
//   - its budget on the junction example with every process (the bed
//     exchange in source form, limited, formula 4, two sediment sub-steps)
//     and on a single reach: every step, the change of the standing volume
//     is what came in less what went out plus what the bed gave, the bed
//     gave what the suspension received, and nothing is set to 0 or cut;
//   - a uniform reach fed with clear water reaches, downstream, the
//     depth-mean concentration of van Rijn (1984) for its sand and flow;
//   - the outflow options of the dispersion pass the fluxes they choose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/state.h"
#include "e2e/deck_builder.h"
#include "e2e/harness.h"
#include "e2e/susbudget.h"
#include "sediment/pointvol.h"
#include "suspended/vanrijn1984.h"

using kavtest::copy_example;
using kavtest::replace_line;
using kavtest::TempDir;
namespace sb = kavtest::susbudget;
namespace vr = kavtest::vanrijn1984;
namespace dk = kavtest::deck;

namespace {

constexpr double FT = 0.3048;

// The budget table of a run on standard output when KAV_BUDGET_PRINT is set.
void print(const sb::Run& r) {
  if (!std::getenv("KAV_BUDGET_PRINT")) return;
  std::printf("%4s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %9s %9s\n", "step", "m_start",
              "m_end", "in", "out", "adv", "disp", "trans", "exchange", "bed", "clip", "resid/thr",
              "bed-susp");
  sb::StepBudget t;
  double worst = 0.0, mean = 0.0, cap = 0.0;
  for (const auto& b : r.steps) {
    const double rel = b.residual() / b.throughput();
    worst = std::max(worst, std::fabs(rel));
    mean += b.m_end / r.steps.size();
    std::printf(
        "%4d %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.3g %9.5f %9.2e\n",
        b.step, b.m_start, b.m_end, b.in, b.out, b.adv, b.disp, b.trans, b.exchange(), b.bed,
        b.clip, rel, b.bed - b.exchange());
    t.in += b.in;
    t.out += b.out;
    t.bed += b.bed;
    t.clip += b.clip;
    t.react += b.exchange();
    cap = std::max(cap, b.peak_cap);
  }
  std::printf(
      "run: in %.1f out %.1f bed gave %.1f suspension received %.1f clip %.3g mean standing %.1f"
      " worst |residual|/throughput %.5f, largest share at 0.01/Nf %.4f\n",
      t.in, t.out, t.bed, t.react, t.clip, mean, worst, cap);
}

// Every step of a run: the budget closes within 0.5 % of the step's
// throughput, the bed gives what the suspension receives within 0.1 %, and
// setting negative values to 0 changes the standing volume by less than
// 0.1 %.
void expect_budget(const sb::Run& r) {
  for (const auto& b : r.steps) {
    SCOPED_TRACE("step " + std::to_string(b.step));
    const double thr = b.throughput();
    ASSERT_GT(thr, 0.0);
    EXPECT_LE(std::fabs(b.residual()), 0.005 * thr);
    EXPECT_LE(std::fabs(b.bed - b.exchange()), 0.001 * std::fabs(b.exchange()) + 1e-6 * thr);
    EXPECT_LE(b.clip, 0.001 * std::max(b.m_start, b.m_end));
  }
}

// The junction example with the suspended load as its user sets it up: every
// process (ISUSP2 15), the exchange limited (ISEDB 0), a bed-load formula
// (4), two sediment sub-steps a step, 48 steps of 2 h through the flood of
// tributary A.
void junction_deck(const TempDir& dir, int isusp2, int isusp3, int iseda, int iso = 1) {
  copy_example("junction", dir.path());
  replace_line(dir, "kavs02.sed", "FM  1.00   50.00", "FM  4.00   50.00");
  char line[100];
  std::snprintf(line, sizeof line, "SW     5       1       1%8d%8d%8d       0       1       0", iso,
                isusp2, isusp3);
  replace_line(dir, "kavs05.hyd",
               "SW     5       1       1       0      15       0       0       1       0", line);
  std::snprintf(line, sizeof line, "BC     0       0       0%8d       0       0", iseda);
  replace_line(dir, "kavs05.hyd", "BC     0       0       0       0       0       0", line);
}

// The junction run, with the mixing coefficients of the points (as read: the
// defaults 5.93 and 0.23 ft2/s) and from the shear velocity (ISUSP3 1, 5.93
// h u* and 0.23 h u*, larger), and with either ISEDA: the bed gives what the
// exchange moved whichever form ISEDA names (with ISEDA 0 the growth of the
// tube's suspended flux between sections used to stand for it, and the bed
// gave nothing the budget could see).
TEST(SuspendedBudget, JunctionWithEveryProcess) {
  const struct { int isusp3, iseda; } cases[] = {{0, 1}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ISUSP3 " + std::to_string(c.isusp3) + ", ISEDA " + std::to_string(c.iseda));
    TempDir dir;
    junction_deck(dir, 15, c.isusp3, c.iseda);
    const sb::Run r = sb::run(dir.path());
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.steps.size(), 48u);
    print(r);
    expect_budget(r);
    // The exchange matters: the bed gives a good part of what leaves.
    double out = 0.0, bed = 0.0;
    for (const auto& b : r.steps) {
      out += b.out;
      bed += b.bed;
    }
    EXPECT_GT(bed, 0.2 * out);
    if (c.isusp3 == 1) {
      const kav::State& s = kav::st();
      EXPECT_GT(s.DLONG(5, 1), 5.93f);
      EXPECT_GT(s.ETRAN(5, 1), 0.23f);
    }
  }
}

// The bed of every point at the end of a run: its thalweg and every
// elevation of its section.
std::vector<float> beds() {
  const kav::State& s = kav::st();
  std::vector<float> z;
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      z.push_back(s.TALWG(I, L));
      for (int j = 3; j <= s.NXN(I, L) + 2; ++j) z.push_back(s.ZN(I, L, j));
    }
  return z;
}

// ISEDA is read and listed but chooses nothing: the junction run with
// ISEDA 0 ends with the beds and the concentrations of the run with ISEDA 1,
// to the bit, with every process and without the exchange process (ISUSP2
// 11: advection, dispersion and mixing), where the suspended load neither
// takes from the beds nor gives to them.
TEST(SuspendedBudget, IsedaChoosesNothing) {
  for (int isusp2 : {15, 11}) {
    SCOPED_TRACE("ISUSP2 " + std::to_string(isusp2));
    std::vector<float> z[2], c[2];
    for (int iseda : {0, 1}) {
      TempDir dir;
      junction_deck(dir, isusp2, 0, iseda);
      const sb::Run r = sb::run(dir.path());
      ASSERT_EQ(r.status, 0);
      ASSERT_EQ(r.steps.size(), 48u);
      z[iseda] = beds();
      c[iseda] = r.steps.back().csus;
      double given = 0.0;
      for (const auto& b : r.steps) given += std::fabs(b.bed);
      if (isusp2 == 11) {
        EXPECT_EQ(given, 0.0);
      } else {
        EXPECT_GT(given, 0.0);
      }
    }
    EXPECT_EQ(z[0], z[1]);
    EXPECT_EQ(c[0], c[1]);
  }
}

// The suspended-load listing at its output times shows the concentrations
// each step ends with: after the bed-material routing, which takes back out
// of the water what the beds could not give (the first steps of the
// junction run), every value of every block is the state the step ends
// with, to the four digits of the listing.
TEST(SuspendedBudget, ListingShowsTheConcentrationsTheStepEndsWith) {
  TempDir dir;
  junction_deck(dir, 15, 0, 1);
  const sb::Run r = sb::run(dir.path());
  ASSERT_EQ(r.status, 0);
  const std::vector<sb::Block> listed = sb::blocks(dir.read("kavs11.out"));
  int matched = 0, after_give_back = 0;
  for (std::size_t b = 0; b < listed.size(); ++b) {
    const sb::Block& blk = listed[b];
    // The first block, of the first step's end, has the time of the first
    // suspended step's block after it: the latter is the step's.
    if (b + 1 < listed.size() && listed[b + 1].time == blk.time) continue;
    const auto it = std::find_if(
        r.steps.begin(), r.steps.end(),
        [&](const sb::StepBudget& sb_step) { return std::fabs(sb_step.time - blk.time) < 0.005; });
    if (it == r.steps.end()) continue;  // the block of the first step, before any suspended step
    SCOPED_TRACE("block of time " + std::to_string(blk.time));
    ++matched;
    if (std::fabs(it->back) > 1e-6 * it->m_end) ++after_give_back;
    std::size_t n = 0;
    for (int L = 1; L < static_cast<int>(blk.c.size()); ++L)
      for (int I = 1; I < static_cast<int>(blk.c[L].size()); ++I)
        for (int J = 1; J <= blk.tubes; ++J)
          for (int K = 1; K <= blk.classes; ++K) {
            ASSERT_LT(n, it->csus.size());
            // The value to the four digits of the listing.
            char four[32];
            std::snprintf(four, sizeof four, "%.3e", static_cast<double>(it->csus[n++]));
            const double c = std::stod(four);
            EXPECT_NEAR(blk.c[L][I][J][K], c, 1e-6 * std::fabs(c))
                << "link " << L << " point " << I << " tube " << J << " class " << K;
          }
    EXPECT_EQ(n, it->csus.size());
  }
  EXPECT_GE(matched, 4);
  EXPECT_GE(after_give_back, 1);  // a listed step where the routing took some back
}

// ---------------------------------------------------------------------------
// The prismatic example (one link of 21 points a mile apart, 5000 cfs at
// normal depth) with sediment routing and the suspended load: one sand
// class, one stream tube.

struct Reach {
  int isusp2 = 15, isusp3 = 1, iseda = 1, isedb = 0, idisp = 0;
  int ninc_in = -1, ninc_out = 0;
  double d_lo = 0.2, d_hi = 0.3;  // class limits (mm)
  double c_in = 0.0;              // concentration series of the inflow node (ppm)
  double c_out = 0.0;             // series of the outflow node (ppm, or ppm per ft)
  std::vector<double> con0;       // start concentration per point (ppm), empty: 0
  double dlong = 0.0;             // dispersion coefficient of every point (0: the default)
  bool frozen = false;            // the bed does not move (ISEDOPT 1)
  double q = 5000.0;              // inflow (cfs)
  const char* time = "TM  0.00    5.00    0.50";  // days: start, end, step
};

void write_reach(const TempDir& dir, const Reach& r) {
  copy_example("prismatic", dir.path());
  char line[100];
  std::snprintf(line, sizeof line, "SW     6       1       0       1%8d%8d       0       0       0",
                r.isusp2, r.isusp3);
  replace_line(dir, "kavs05.hyd",
               "SW     6       1       0       0      15       0       0       0       0", line);
  replace_line(dir, "kavs05.hyd", "TM  0.00    5.00    0.50", r.time);
  for (const char* day : {"0.", "3.", "6."}) {
    char was[60], now[60];
    std::snprintf(was, sizeof was, "BL%6s    60.0 5000.00    0.00  108.52", day);
    std::snprintf(now, sizeof now, "BL%6s    60.0%8.2f    0.00  108.52", day, r.q);
    replace_line(dir, "kavs05.hyd", was, now);
  }
  if (r.frozen)
    replace_line(dir, "kavs05.hyd",
                 "DM     2       1       1      21       2       1      21       0",
                 "DM     2       1       1      21       2       1      21       1");
  std::snprintf(line, sizeof line, "BC     1%8d       0%8d%8d       0", r.idisp, r.iseda, r.isedb);
  replace_line(dir, "kavs05.hyd", "BC     1       0       0       0       0       0", line);
  replace_line(dir, "kavs05.hyd",
               "IT     5       0       0      10       5       6       2       0      20",
               "IT     5       0       1      10       5       6       2       0      20");
  std::snprintf(line, sizeof line, "ND     1       2      -3%8d       0       1       1",
                r.ninc_out);
  replace_line(dir, "kavs05.hyd", "ND     1       2      -3       0       0       1       1", line);
  std::snprintf(line, sizeof line, "ND    -2       0       1%8d       0       1       2",
                r.ninc_in);
  replace_line(dir, "kavs05.hyd", "ND    -2       0       1       0       0       1       2", line);
  char sz[80];
  std::snprintf(sz, sizeof sz, "SZ%6.2f%8.2f", r.d_lo, r.d_hi);
  dir.write(
      "kavs02.sed",
      std::string("T1PRISMATIC CHANNEL: ONE SAND CLASS\nT2\nT3\n*  print level\nPL  0.00\n"
                  "*  stream tubes\nNT  1.00\n*  sediment sub-steps\nSS  1.00\n"
                  "*  formula  active-layer multiplier\nFM  4.00   50.00\n*  classes\nNF  1.00\n"
                  "*  class limits (mm)\n") +
          sz +
          "\n*  bed gradation\nBG    -1    0.00    1.00\n*  tributary gradation\n"
          "TG    -2       1    0.00    1.00\n*  sediment rating\nSR 1.000 0.0       1.000   "
          "0.000\n");
  std::string sus =
      "T1PRISMATIC CHANNEL: SUSPENDED LOAD\nT2\nT3\n*  LINK      PT     CON   DLONG   ETRAN\n";
  for (int I = 1; I <= 21; ++I) {
    std::snprintf(line, sizeof line, "SP     1%8d%8.2f%8.2f    0.00\n", I,
                  r.con0.empty() ? 0.0 : r.con0[I - 1], r.dlong);
    sus += line;
  }
  sus += "*  TIME   C(1)\n";
  for (double t : {0.0, 3.0, 6.0}) {
    std::snprintf(line, sizeof line, "SL%6.2f%8.2f\n", t, r.ninc_in != 0 ? r.c_in : r.c_out);
    sus += line;
  }
  dir.write("kavs11.sus", sus);
}

// The single reach with every process, a suspended inflow of 50 ppm into
// clear water over a sand bed, ten steps of half a day.
TEST(SuspendedBudget, SingleReachWithEveryProcess) {
  TempDir dir;
  Reach r;
  r.c_in = 50.0;
  write_reach(dir, r);
  const sb::Run run = sb::run(dir.path());
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.steps.size(), 10u);
  print(run);
  expect_budget(run);
}

// ---------------------------------------------------------------------------

// Clear water enters the 20-mile reach over a bed of one sand class: the
// concentration grows along the reach to the equilibrium of pick-up and
// deposition, the same at the last points, and that is van Rijn's (1984)
// depth-mean concentration of the suspended load of the sand in the flow at
// the outlet within a factor of 2 (his formulas written in
// suspended/vanrijn1984.h, the fall velocity his too; the flow's mean depth
// A/B, velocity Q/A and friction slope from the outlet point).
TEST(SuspendedEquilibrium, UniformReachReachesVanRijnsConcentration) {
  const struct {
    double lo, hi;  // mm
    double q;       // cfs
    int isedb;
  } cases[] = {{0.10, 0.15, 5000, 0},  {0.20, 0.30, 5000, 0}, {0.35, 0.50, 5000, 0},
               {0.20, 0.30, 5000, 1},  {0.10, 0.15, 1500, 0}, {0.35, 0.50, 1500, 0},
               {0.20, 0.30, 12000, 0}, {0.35, 0.50, 12000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("sand " + std::to_string(c.lo) + "-" + std::to_string(c.hi) + " mm, " +
                 std::to_string(c.q) + " cfs, ISEDB " + std::to_string(c.isedb));
    TempDir dir;
    Reach r;
    r.d_lo = c.lo;
    r.d_hi = c.hi;
    r.q = c.q;
    r.isedb = c.isedb;
    write_reach(dir, r);
    const sb::Run run = sb::run(dir.path());
    ASSERT_EQ(run.status, 0);
    const kav::State& s = kav::st();
    const double c1 = s.CSUS(1, 1, 1, 1), c2 = s.CSUS(2, 1, 1, 1), c20 = s.CSUS(20, 1, 1, 1);
    // Grown from clear water, and steady at the outlet.
    EXPECT_GT(c1, 0.0);
    EXPECT_GT(c1, c20);
    EXPECT_NEAR(c2, c1, 0.02 * c1);
    // Van Rijn's depth mean for the flow at the outlet.
    const double h = s.AP(1, 1) / s.WIDTH(1, 1) * FT, u = s.Q(1, 1) / s.AP(1, 1) * FT;
    const double slope = s.SF(1, 1);
    const double d = std::sqrt(c.lo * c.hi) * 1e-3;
    const double nu = vr::viscosity((60.0 - 32.0) / 1.8);
    const double ws = vr::fall_velocity(d, nu);
    const vr::Suspension v = vr::suspension(h, u, slope, d, d, ws, nu);
    ASSERT_GT(v.mean, 0.0);
    if (std::getenv("KAV_BUDGET_PRINT"))
      std::printf(
          "sand %.2f-%.2f mm %5.0f cfs ISEDB %d: h %.2f m u %.2f m/s S %.5f u* %.3f ws %.4f"
          " Z' %.2f ca %.3e F %.3f -> van Rijn %.3e, program %.3e (ratio %.2f)\n",
          c.lo, c.hi, c.q, c.isedb, h, u, slope, v.ustar, ws, v.zp, v.ca, v.F, v.mean, c1,
          c1 / v.mean);
    EXPECT_GT(c1, 0.5 * v.mean);
    EXPECT_LT(c1, 2.0 * v.mean);
  }
}

// ---------------------------------------------------------------------------

// Dispersion alone (D = 2000 ft2/s at every point) on the reach whose start
// concentration rises upstream, 1000 ppm at the outlet and 100 ppm more
// every mile, over a bed that does not move, for two days: the suspended
// volume that leaves through the outlet, from the standing volume of the
// tables, against the known answers of every outflow option:
//   0 with a concentration series of 0 at the outlet: the flux of a
//     half-infinite reach held at 0, A D b t + 2 A c0 sqrt(D t / pi);
//   1: nothing (zero gradient);
//   2 with a gradient series g: -A D g t;
//   3 (the outlet keeps its concentration): the flux of the profile, A D b t.
TEST(SuspendedDispersion, OutflowOptionsPassTheirFluxes) {
  const double D = 2000.0, c0 = 1000e-6, b = 100e-6 / 5280.0, t = 2.0 * 86400.0;
  const double g = -0.03e-6;  // the gradient series: -0.03 ppm per ft
  const struct {
    int idisp, ninc;
    double series;
  } cases[] = {{0, -1, 0.0}, {1, 0, 0.0}, {2, 1, -0.03}, {3, 0, 0.0}};
  double out[4];
  for (const auto& c : cases) {
    SCOPED_TRACE("IDISP " + std::to_string(c.idisp));
    TempDir dir;
    Reach r;
    r.isusp2 = 2;
    r.isusp3 = 0;
    r.idisp = c.idisp;
    r.ninc_in = 0;
    r.ninc_out = c.ninc;
    r.c_out = c.series;
    r.dlong = D;
    r.frozen = true;
    r.time = "TM  0.00    2.00    0.50";
    for (int I = 1; I <= 21; ++I) r.con0.push_back(1000.0 + 100.0 * (I - 1));
    write_reach(dir, r);
    const sb::Run run = sb::run(dir.path());
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(run.steps.size(), 4u);
    // What the dispersion took out of the standing volume (the areas of the
    // tubes change a little as the reach drains to its normal depth).
    double left = 0.0;
    for (const auto& step : run.steps) left -= step.disp;
    const double A = kav::st().ATS(1, 1, 1);
    double want = 0.0;
    switch (c.idisp) {
      case 0:
        want = A * D * b * t + 2.0 * A * c0 * std::sqrt(D * t / M_PI);
        break;
      case 1:
        want = 0.0;
        break;
      case 2:
        want = -A * D * g * t;
        break;
      case 3:
        want = A * D * b * t;
        break;
    }
    if (std::getenv("KAV_BUDGET_PRINT"))
      std::printf("IDISP %d: left %.3f ft3, known answer %.3f ft3\n", c.idisp, left, want);
    const double tol = c.idisp == 0 ? 0.03 * want : 0.01 * want + 1e-6 * run.steps.front().m_start;
    EXPECT_NEAR(left, want, tol);
    out[c.idisp] = left;
  }
  for (int a = 0; a < 4; ++a)
    for (int k = a + 1; k < 4; ++k)
      EXPECT_GT(std::fabs(out[a] - out[k]), 0.05 * std::fabs(out[a])) << a << k;
}

// ---------------------------------------------------------------------------

// The junction example with every process, per link and per step, from the
// stored state: the solids its stored sections gained, plus the change of
// its standing suspended volume, plus the bed material and suspended load
// that left it, less what entered it, is nothing, within 0.5 % of what passed
// through the network in the step. The bed material entering and leaving a
// link is the node's share and the link's outflow; the suspended load
// crossing a junction is what the transport moved through the link's ends
// there. With one sediment sub-step and with two (each moves a full step's
// bed material, the suspension's exchange is given once a step). Over the
// whole run each link closes to 0.05 % of its throughput, and the
// suspension took a good part of what every link's bed gave.
TEST(SuspendedBudget, JunctionPerLinkFromTheStoredState) {
  for (const char* ss : {"SS  1.00", "SS  2.00"}) {
    SCOPED_TRACE(ss);
    TempDir dir;
    junction_deck(dir, 15, 0, 1);
    replace_line(dir, "kavs02.sed", "SS  2.00", ss);
    const sb::Run r = sb::run(dir.path());
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.steps.size(), 48u);
    double worst = 0.0, worst_own = 0.0;
    std::vector<double> res(3, 0.0), thr(3, 0.0), bed(3, 0.0), sus(3, 0.0);
    for (const auto& b : r.steps) {
      ASSERT_EQ(b.links.size(), 3u);
      const double net = b.network_throughput();
      ASSERT_GT(net, 0.0);
      for (std::size_t L = 0; L < 3; ++L) {
        SCOPED_TRACE("step " + std::to_string(b.step) + " link " + std::to_string(L + 1));
        const sb::LinkBudget& k = b.links[L];
        EXPECT_LE(std::fabs(k.residual()), 0.005 * net);
        worst = std::max(worst, std::fabs(k.residual()) / net);
        worst_own = std::max(worst_own, std::fabs(k.residual()) / k.throughput());
        res[L] += k.residual();
        thr[L] += k.throughput();
        bed[L] += k.bed;
        sus[L] += k.exchange + k.back;
      }
    }
    for (std::size_t L = 0; L < 3; ++L) {
      SCOPED_TRACE("link " + std::to_string(L + 1));
      EXPECT_LE(std::fabs(res[L]), 5e-4 * thr[L]);
      EXPECT_LT(bed[L], 0.0);  // the beds scour
      EXPECT_GT(sus[L], 0.2 * -bed[L]);
    }
    if (std::getenv("KAV_BUDGET_PRINT"))
      std::printf(
          "%s: worst link residual %.4f of the network's throughput, %.4f of the link's own;"
          " beds gave %.0f / %.0f / %.0f ft3, the suspension received %.0f / %.0f / %.0f ft3\n",
          ss, worst, worst_own, -bed[0], -bed[1], -bed[2], sus[0], sus[1], sus[2]);
  }
}

// ---------------------------------------------------------------------------

// The line of a deck file that begins with `head` replaced by `line`.
void set_card(const TempDir& dir, const std::string& file, const std::string& head,
              const std::string& line) {
  std::string text = dir.read(file), out;
  bool done = false;
  for (const std::string& l : kavtest::lines_of(text)) {
    const bool hit = !done && l.rfind(head, 0) == 0;
    out += (hit ? line : l) + "\n";
    done = done || hit;
  }
  ASSERT_TRUE(done) << head;
  dir.write(file, out);
}

// Two links in series (8 points a quarter mile apart each, 3000 cfs, sand
// of two classes in two tubes) with the suspended load and every process, 50
// ppm flowing in. Where the links meet, their ends are one cross section
// (shared: the downstream link routes it as its upstream end, the upstream
// link leaves it out of its working set), or two sections 0.5 ft apart in
// height that each link routes as its own.
void chain_deck(const TempDir& dir, bool shared) {
  dk::Shape shape;
  for (int h = 12; h > 0; --h) shape.push_back({2.0 * (12 - h), static_cast<double>(h)});
  for (int x = 0; x <= 80; x += 5) shape.push_back({24.0 + x, 0.0});
  for (int h = 1; h <= 12; ++h) shape.push_back({104.0 + 2.0 * h, static_cast<double>(h)});
  const double n = 0.03, slope = 0.0005, q = 3000.0;
  const double hn = dk::normal_depth(shape, n, slope, q);
  dk::Deck d;
  const int np = 8;
  const double dx = 0.25, top = 100.0 + slope * dx * 5280.0 * (np - 1);
  d.add_prismatic_link(1, 2, 1, np, dx, 0.0, 100.0, slope, shape, n, hn, q, 1);
  d.add_prismatic_link(2, 3, 2, np, dx, dx * (np - 1), shared ? top : top + 0.5, slope, shape, n,
                       hn, q, 101);
  if (shared) d.links[1].points[0].section = np;
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 1, 0, 1, 2, {-2, 1}}, {3, 0, 1, 1, 3, {2}, 1}};
  d.sbc = slope;
  d.iunst = 1;
  d.delt = 0.5;
  d.tend = 5.0;
  const std::vector<double> series = {q, 2000.0, 100.0 + hn};
  d.levels = {{0.0, 60.0, series}, {100.0, 60.0, series}};
  d.routing = true;
  d.sed.nstube = 2;
  d.sed.nsstep = 2;
  d.sed.sizes = {{0.15, 0.25}, {0.25, 0.4}};
  d.sed.bed = {{0.0, 0.4, 1.0}};
  d.sed.trib = {{3, {0.0, 0.6, 1.0}}};
  d.write(dir.path());
  // The suspended load: every process, mixing from the shear velocity, the
  // exchange limited; the inflow node's concentration series 1.
  set_card(dir, "kavs05.hyd", "SW",
           "SW     1       1       0       1      15       1       0       0       0");
  set_card(dir, "kavs05.hyd", "BC", "BC     1       0       0       1       0       0");
  set_card(dir, "kavs05.hyd", "ND    -3",
           "ND    -3       0       1      -1       1       1       3");
  std::string sus =
      "T1TWO LINKS IN SERIES: SUSPENDED LOAD\nT2\nT3\n*  LINK      PT     CON   DLONG   ETRAN\n";
  char line[100];
  for (int L = 1; L <= 2; ++L)
    for (int I = 1; I <= np; ++I) {
      std::snprintf(line, sizeof line, "SP%6d%8d   50.00    0.00    0.00\n", L, I);
      sus += line;
    }
  sus += "*  TIME   C(1)\nSL  0.00   50.00\nSL100.00   50.00\n";
  dir.write("kavs11.sus", sus);
}

// At a node joining two links, the water of both link ends exchanges with
// the bed there. Where the ends are one section, that bed is the one the
// downstream link routes, and it takes the exchange of both ends' water
// (counted once: not left out, not twice); where they are two sections, each
// link's own. Either way the budget closes every step and the beds give what
// the suspension received.
TEST(SuspendedBudget, TwoLinkNodeCountsTheExchangeOfItsSectionOnce) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "one section" : "two sections");
    TempDir dir;
    chain_deck(dir, shared);
    const sb::Run r = sb::run(dir.path());
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.steps.size(), 10u);
    print(r);
    expect_budget(r);
    const kav::State& s = kav::st();
    // As set up: the upstream link leaves its point 1 out only when shared.
    EXPECT_EQ(s.TALWG(1, 2) == s.TALWG(8, 1), shared);
    // The exchange at the node's water is a good part of the whole.
    double at_node = 0.0, all = 0.0;
    for (int J = 1; J <= 2; ++J)
      for (int K = 1; K <= 2; ++K) {
        at_node += std::fabs(s.EXVOL(1, 2, K, J)) * 0.5 * s.REACH(1, 2);
        for (int L = 1; L <= 2; ++L)
          for (int I = 1; I <= 8; ++I)
            all += std::fabs(s.EXVOL(I, L, K, J)) * kav::point_length(s, I, L);
      }
    EXPECT_GT(at_node, 0.01 * all);
  }
}

}  // namespace
