// Whole runs of steep, shallow and mixed-regime rivers, each against a
// reference computed here without the program: normal and critical depth of
// a wide rectangle in closed form, gradually varied profiles by an
// independent standard step, the equal-head split of a loop. Rectangles
// carry no perimeter on their walls, so the hydraulic radius is the depth.
//
// Also: a run whose stages become impossible ends with a diagnostic and a
// nonzero status, never normally; a deck that leaves a link without a
// downstream stage is refused in the steady walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/deck_builder.h"
#include "e2e/harness.h"

using kavtest::run_program;
using kavtest::RunResult;
using kavtest::stop_code;
using kavtest::TempDir;
namespace dk = kavtest::deck;

namespace {

constexpr double G = 32.2;  // ft/s2
constexpr double MANNING = 1.486;
constexpr double FT_PER_MILE = 5280.0;

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

int count_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

struct DeckRun {
  TempDir dir;
  RunResult r;
  // ifirst: the first-step profile switch of the OP card (1 the standard
  // step of STEPMTD, 2 the step method of INITIL).
  explicit DeckRun(const dk::Deck& d, int ifirst = 0) {
    d.write(dir.path());
    if (ifirst != 0) {
      char from[64], to[64];
      std::snprintf(from, sizeof from, "OP%6d%8d%8d%8d%8d%8d", 0, d.indti, d.iunst, 0, 0, 0);
      std::snprintf(to, sizeof to, "OP%6d%8d%8d%8d%8d%8d", 0, d.indti, d.iunst, 0, ifirst, 0);
      kavtest::replace_line(dir, dk::HYDRAULIC, from, to);
    }
    r = run_program(dir.path());
  }
  std::string listing() const { return dir.read(dk::LISTING); }
};

using Table = std::map<std::pair<int, int>, dk::Row>;
Table table_of(const std::string& listing, std::size_t rows) {
  Table t;
  for (const auto& r : dk::last_table(listing, rows)) t[{r.link, r.pt}] = r;
  return t;
}

// ---------------------------------------------------------------------------
// Closed forms of a wide rectangle (discharge per foot of width q).

double normal_depth_rect(double q, double n, double slope) {
  return std::pow(q * n / (MANNING * std::sqrt(slope)), 0.6);
}
double critical_depth_rect(double q) { return std::cbrt(q * q / G); }
// Friction slope of depth h: Manning with R = h.
double sf_rect(double q, double n, double h) {
  const double v = q / h;
  return std::pow(n * v / MANNING, 2.0) / std::pow(h, 4.0 / 3.0);
}
double specific_energy(double q, double h) { return h + q * q / (2.0 * G * h * h); }

// The subcritical depth upstream of a known depth hd by the standard step
// over a reach of length dx whose bed rises by dz: energy of the upper point
// = energy of the lower + dx times the mean of the two friction slopes.
// Critical depth where no subcritical depth balances the energy. The eddy
// loss of the standard-step method, ce times the change of the velocity
// head, is added when ce > 0 (0.1 for a contraction, as the flow
// accelerates downstream towards a control).
double step_up(double q, double n, double hd, double dx, double dz, double ce = 0.0) {
  const double hc = critical_depth_rect(q);
  const double target0 = specific_energy(q, hd) - dz;
  const double sfd = sf_rect(q, n, hd);
  auto residual = [&](double h) {
    const double eddy = ce * std::fabs(specific_energy(q, h) - h - (specific_energy(q, hd) - hd));
    return specific_energy(q, h) - (target0 + 0.5 * dx * (sfd + sf_rect(q, n, h)) + eddy);
  };
  if (residual(hc) > 0.0) return hc;
  double lo = hc, hi = hc + 1.0;
  while (residual(hi) < 0.0) hi += 1.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (residual(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The supercritical depth downstream of a known depth hu (downstream step,
// the bed falling by dz), with the eddy loss as in step_up.
double step_down(double q, double n, double hu, double dx, double dz, double ce = 0.0) {
  const double hc = critical_depth_rect(q);
  const double target0 = specific_energy(q, hu) + dz;
  const double sfu = sf_rect(q, n, hu);
  auto residual = [&](double h) {
    const double eddy = ce * std::fabs(specific_energy(q, h) - h - (specific_energy(q, hu) - hu));
    return specific_energy(q, h) - (target0 - 0.5 * dx * (sfu + sf_rect(q, n, h)) - eddy);
  };
  if (residual(hc) > 0.0) return hc;
  double lo = 0.05 * hc, hi = hc;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (residual(mid) > 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

dk::Deck single_rectangle(double b, double n, double slope, double q, int npts, double dx_miles,
                          double depth0) {
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, npts, dx_miles, 0.0, 100.0, slope, dk::rectangle(b), n, depth0, q,
                       1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}}};
  d.sbc = slope;
  return d;
}

void constant_levels(dk::Deck& d, double q, double stage) {
  d.levels = {{-999.0, 60.0, {q, 0.0, stage}}, {9999.0, 60.0, {q, 0.0, stage}}};
}

// The unsteady flow of mode 1 by hours.
void hourly(dk::Deck& d, double hours, double step) {
  d.iunst = 1;
  d.indti = 1;
  d.tbeg = 0.0;
  d.tend = hours;
  d.delt = step;
  d.theta = 0.6;
  d.output_times = {0.0, hours};
}

// A steady run in mode 2, 3 or 4 of one step after the initial one, the
// outlet on its stage series, the steady solver's tolerances tight.
void steady_run(dk::Deck& d, int mode) {
  d.iunst = mode;
  d.ibctyp = 0;
  d.mithyd = 50;
  d.epshyd = 0.001;
  d.epsq = 0.1;
  d.tend = 1.0;
  d.output_times = {0.0, 1.0};
}

// ---------------------------------------------------------------------------
// (1) A steep prismatic channel started at its normal depth keeps it.

TEST(Regime, SteepChannelHoldsItsNormalDepth) {
  const double b = 100.0, n = 0.03, Q = 1500.0, q = Q / b;
  for (double fr : {1.1, 1.3, 1.6}) {
    SCOPED_TRACE("Froude " + std::to_string(fr));
    // Normal depth at this Froude number, and the slope that carries it.
    const double hn = std::pow(q / (fr * std::sqrt(G)), 2.0 / 3.0);
    const double slope = std::pow(q * n / (MANNING * std::pow(hn, 5.0 / 3.0)), 2.0);
    ASSERT_NEAR(normal_depth_rect(q, n, slope), hn, 1e-9);
    const int npts = 21;
    dk::Deck d = single_rectangle(b, n, slope, Q, npts, 0.1, hn);
    constant_levels(d, Q, 100.0 + hn);
    hourly(d, 24.0, 0.25);
    d.stations = {{1, 1}, {1, 6}, {1, 11}, {1, 16}, {1, 21}};
    DeckRun run(d);
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    double worst = 0.0, worst_q = 0.0;
    const int at[] = {1, 6, 11, 16, 21};
    for (int j = 1; j <= 5; ++j) {
      const double bed = d.links[0].points[at[j - 1] - 1].talwg;
      for (const auto& r : dk::station_records(run.dir.read(dk::station_file(j)))) {
        worst = std::max(worst, std::isfinite(r.y) ? std::fabs(r.y - bed - hn) / hn : 1e9);
        worst_q = std::max(worst_q, std::isfinite(r.q) ? std::fabs(r.q - Q) / Q : 1e9);
      }
    }
    std::printf(
        "[ steep ] Froude %.1f: hn = %.3f ft, S0 = %.5f; over 24 h largest depth error "
        "%.3f %%, largest discharge error %.3f %%\n",
        fr, hn, slope, 100.0 * worst, 100.0 * worst_q);
    EXPECT_LT(worst, 0.01);
    EXPECT_LT(worst_q, 0.01);
  }
}

// ---------------------------------------------------------------------------
// (1, 4) A mild reach above a steep one: critical depth at the break, the
// mild reach drawn down to it (M2), the steep reach falling to its normal
// depth below (S2).

struct Break {
  double b = 100.0, n = 0.03, Q = 1500.0;
  double s_mild = 0.0008, s_steep = 0.02;
  int n_mild = 16, n_steep = 11;
  double dx_mild = 0.1, dx_steep = 0.005;  // miles
  double q() const { return Q / b; }
  double bed_break() const { return 100.0 + s_steep * dx_steep * FT_PER_MILE * (n_steep - 1); }
};

dk::Deck break_deck(const Break& k) {
  dk::Deck d;
  const double hn_s = normal_depth_rect(k.q(), k.n, k.s_steep);
  const double hn_m = normal_depth_rect(k.q(), k.n, k.s_mild);
  d.add_prismatic_link(1, 2, 1, k.n_steep, k.dx_steep, 0.0, 100.0, k.s_steep, dk::rectangle(k.b),
                       k.n, hn_s, k.Q, 1);
  d.add_prismatic_link(2, 3, 2, k.n_mild, k.dx_mild, k.dx_steep * (k.n_steep - 1), k.bed_break(),
                       k.s_mild, dk::rectangle(k.b), k.n, hn_m, k.Q, 101);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 1, 0, 1, 2, {-2, 1}}, {3, 0, 1, 1, 3, {2}}};
  d.sbc = k.s_steep;
  constant_levels(d, k.Q, 100.0 + hn_s);
  return d;
}

// Reference depths of the break by the standard step with the eddy loss of
// the accelerating flow: (link, point) -> depth.
std::map<std::pair<int, int>, double> break_reference(const Break& k) {
  std::map<std::pair<int, int>, double> h;
  const double hc = critical_depth_rect(k.q());
  // Steep link 1: critical at its upstream end, downstream steps.
  h[{1, k.n_steep}] = hc;
  for (int I = k.n_steep - 1; I >= 1; --I) {
    const double dx = k.dx_steep * FT_PER_MILE;
    h[{1, I}] = step_down(k.q(), k.n, h[{1, I + 1}], dx, k.s_steep * dx, 0.1);
  }
  // Mild link 2: critical at its downstream end, upstream steps.
  h[{2, 1}] = hc;
  for (int I = 2; I <= k.n_mild; ++I) {
    const double dx = k.dx_mild * FT_PER_MILE;
    h[{2, I}] = step_up(k.q(), k.n, h[{2, I - 1}], dx, k.s_mild * dx, 0.1);
  }
  return h;
}

TEST(Regime, MildToSteepBreakSettlesToTheCriticalControl) {
  const Break k;
  const auto ref = break_reference(k);
  const std::size_t rows = k.n_steep + k.n_mild;
  const double hc = critical_depth_rect(k.q());
  std::printf("[ break ] hc = %.3f ft, steep hn = %.3f ft, mild hn = %.3f ft\n", hc,
              normal_depth_rect(k.q(), k.n, k.s_steep), normal_depth_rect(k.q(), k.n, k.s_mild));

  // Mode 4: the steady profile with its critical control.
  dk::Deck d4 = break_deck(k);
  steady_run(d4, 4);
  DeckRun r4(d4);
  EXPECT_EQ(stop_code(r4.r), 9999) << r4.r.err;
  const Table t4 = table_of(r4.listing(), rows);
  ASSERT_EQ(t4.size(), rows);
  double worst4 = 0.0;
  for (const auto& [key, h] : ref)
    worst4 = std::max(worst4, std::fabs(t4.at(key).stage - t4.at(key).thalweg - h));
  std::printf(
      "[ break ] mode 4 against the standard step: largest difference %.3f ft; depth at "
      "the break %.3f ft\n",
      worst4, t4.at({2, 1}).stage - t4.at({2, 1}).thalweg);
  EXPECT_LT(worst4, 0.05);

  // Mode 1 from the first-step profile of the standard step, 48 hours.
  dk::Deck d1 = break_deck(k);
  hourly(d1, 48.0, 0.5);
  d1.stations = {{2, 1}, {2, k.n_mild}};
  DeckRun r1(d1, 1);
  EXPECT_EQ(stop_code(r1.r), 9999) << r1.r.err << r1.r.out.substr(0, 3000);
  const Table t1 = table_of(r1.listing(), rows);
  ASSERT_EQ(t1.size(), rows);
  double worst1 = 0.0;
  std::pair<int, int> where{0, 0};
  for (const auto& [key, row] : t4) {
    const double e =
        std::isfinite(t1.at(key).stage) ? std::fabs(t1.at(key).stage - row.stage) : 1e9;
    if (e > worst1) {
      worst1 = e;
      where = key;
    }
  }
  std::printf("[ break ] largest difference at link %d point %d: mode 1 %.3f, mode 4 %.3f ft\n",
              where.first, where.second, t1.at(where).stage, t4.at(where).stage);
  // Rate of rise of the upstream end over the last 24 hours.
  const auto rec = dk::station_records(r1.dir.read(dk::station_file(2)));
  ASSERT_GE(rec.size(), 50u);
  const double rise = (rec.back().y - rec[rec.size() - 49].y) / 24.0;
  std::printf(
      "[ break ] mode 1 after 48 h against mode 4: largest difference %.3f ft; depth at "
      "the break %.3f ft; upstream end rising %.4f ft/h\n",
      worst1, t1.at({2, 1}).stage - t1.at({2, 1}).thalweg, rise);
  EXPECT_LT(worst1, 0.1);
  EXPECT_LT(std::fabs(rise), 0.001);
}

// ---------------------------------------------------------------------------
// (2) Shallow flow holds its normal depth; a reach without inflow drains
// towards its bed and never below it.

TEST(Regime, ShallowFlowHoldsItsNormalDepth) {
  const double b = 1000.0, n = 0.03, slope = 0.0005;
  for (double Q : {5.0, 100.0}) {
    SCOPED_TRACE("Q " + std::to_string(Q));
    const double hn = normal_depth_rect(Q / b, n, slope);
    const int npts = 21;
    dk::Deck d = single_rectangle(b, n, slope, Q, npts, 0.1, hn);
    constant_levels(d, Q, 100.0 + hn);
    hourly(d, 48.0, 0.5);
    d.stations = {{1, 1}, {1, 11}, {1, 21}};
    DeckRun run(d);
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    double worst = 0.0, lowest = 1e9, worst_q = 0.0;
    const int at[] = {1, 11, 21};
    for (int j = 1; j <= 3; ++j) {
      const double bed = d.links[0].points[at[j - 1] - 1].talwg;
      for (const auto& r : dk::station_records(run.dir.read(dk::station_file(j)))) {
        const double h = std::isfinite(r.y) ? r.y - bed : -1e9;
        worst = std::max(worst, std::fabs(h - hn) / hn);
        lowest = std::min(lowest, h);
        worst_q = std::max(worst_q, std::isfinite(r.q) ? std::fabs(r.q - Q) / Q : 1e9);
      }
    }
    std::printf(
        "[ shallow ] Q %.0f cfs, hn = %.4f ft: largest depth error %.2f %%, lowest depth "
        "%.4f ft, largest discharge error %.2f %%\n",
        Q, hn, 100.0 * worst, lowest, 100.0 * worst_q);
    EXPECT_LT(worst, 0.02);
    EXPECT_GE(lowest, 0.0);
  }
}

// Drainage of a plane without inflow by the kinematic wave (Manning, wide
// channel): q = a h^(5/3) with a = 1.486 sqrt(S0) / n; from a uniform depth,
// once the wave from the dry upstream end has passed, the depth at the
// distance x below that end is h = (3 x / (5 a t))^(3/2).
double kinematic_drain_depth(double n, double slope, double x, double t) {
  const double a = MANNING * std::sqrt(slope) / n;
  return std::pow(3.0 * x / (5.0 * a * t), 1.5);
}

// The water of a reach without inflow: every point is a station, the stored
// volume is taken from the stations' stages and beds (the rectangle's area
// b h, the trapezoidal rule over the reaches), the outflow from the outlet's
// discharges (trapezoidal in time). What leaves must be what the reach lost.
TEST(Regime, ReachWithoutInflowDrainsTowardsItsBed) {
  const double b = 1000.0, n = 0.03, slope = 0.0005, h0 = 2.0, hours = 48.0;
  const int npts = 21;
  const double dx = 0.1 * FT_PER_MILE;
  for (double step : {0.1, 0.5}) {
    SCOPED_TRACE("step " + std::to_string(step) + " h");
    dk::Deck d = single_rectangle(b, n, slope, 0.0, npts, 0.1, h0);
    constant_levels(d, 0.0, 100.0);
    hourly(d, hours, step);
    for (int I = 1; I <= npts; ++I) d.stations.push_back({1, I});
    DeckRun run(d);
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    std::vector<std::vector<dk::Record>> rec(npts + 1);
    std::vector<double> bed(npts + 1);
    double lowest = 1e9;
    for (int I = 1; I <= npts; ++I) {
      bed[I] = d.links[0].points[I - 1].talwg;
      rec[I] = dk::station_records(run.dir.read(dk::station_file(I)));
      ASSERT_FALSE(rec[I].empty());
      for (const auto& r : rec[I])
        lowest = std::min(lowest, std::isfinite(r.y) ? r.y - bed[I] : -1e9);
    }
    const std::size_t last = rec[1].size() - 1;
    for (int I = 1; I <= npts; ++I) ASSERT_EQ(rec[I].size(), last + 1);
    EXPECT_NEAR(rec[1][last].t, hours, 1e-6);
    auto stored = [&](std::size_t k) {
      double v = 0.0;
      for (int I = 1; I < npts; ++I)
        v += 0.5 * dx * b * ((rec[I][k].y - bed[I]) + (rec[I + 1][k].y - bed[I + 1]));
      return v;
    };
    double vout = 0.0;
    for (std::size_t k = 1; k <= last; ++k)
      vout += 0.5 * (rec[1][k].q + rec[1][k - 1].q) * (rec[1][k].t - rec[1][k - 1].t) * 3600.0;
    const double v0 = stored(0), v1 = stored(last);
    const double mid = rec[11][last].y - bed[11], end = rec[1][last].y - bed[1];
    const double kin = kinematic_drain_depth(n, slope, 0.5 * dx * (npts - 1), hours * 3600.0);
    const double kin_end = kinematic_drain_depth(n, slope, dx * (npts - 1), hours * 3600.0);
    const double error = (vout - (v0 - v1)) / v0;
    std::printf(
        "[ drain ] %.1f-h steps from %.1f ft: lowest depth %.4f ft; after %.0f h middle "
        "depth %.4f ft (kinematic %.4f), outlet %.4f ft (kinematic %.4f); outflow %.5e "
        "ft3, store %.5e -> %.5e ft3; balance %+.3f %% of the store\n",
        step, h0, lowest, hours, mid, kin, end, kin_end, vout, v0, v1, 100.0 * error);
    EXPECT_GE(lowest, 0.0);
    EXPECT_LT(std::fabs(error), 0.005);
    EXPECT_LT(mid, 3.0 * kin);
    EXPECT_NEAR(end, kin_end, 0.25 * kin_end);
  }
}

// ---------------------------------------------------------------------------
// (3) A loop: the inflow splits at node 3 into links 2 and 3, which rejoin at
// node 2 above the outlet link 1. The steady split gives both links one
// stage at node 3, computed here by the standard step up each link from the
// stage at node 2 (itself the standard step up link 1 from the outlet).

struct Loop {
  double Q = 3000.0, n1 = 0.03, n2 = 0.03, n3 = 0.035;
  double b1 = 300.0, b2 = 200.0, b3 = 100.0, b4 = 300.0;
  double slope = 0.0005;
  int n_out = 11, n_par = 11, n_in = 6;
  double dx = 0.2;            // miles
  double outlet_depth = 4.5;  // above the outlet's bed
};

// Depth at the upper end of a prismatic rectangular link from its depth at
// the lower end (npts points dx_ft apart).
double profile_up(double q, double n, double slope, double h1, int npts, double dx_ft) {
  double h = h1;
  for (int I = 2; I <= npts; ++I) h = step_up(q, n, h, dx_ft, slope * dx_ft);
  return h;
}

dk::Deck loop_deck(const Loop& k, int mode) {
  dk::Deck d;
  const double dxf = k.dx * FT_PER_MILE;
  const double top1 = 100.0 + k.slope * dxf * (k.n_out - 1);
  const double top2 = top1 + k.slope * dxf * (k.n_par - 1);
  const double rm1 = k.dx * (k.n_out - 1), rm2 = rm1 + k.dx * (k.n_par - 1);
  const double h1 = normal_depth_rect(k.Q / k.b1, k.n1, k.slope);
  d.add_prismatic_link(1, 2, 1, k.n_out, k.dx, 0.0, 100.0, k.slope, dk::rectangle(k.b1), k.n1, h1,
                       k.Q, 1);
  // The point cards split 2000 / 1000.
  d.add_prismatic_link(2, 3, 2, k.n_par, k.dx, rm1, top1, k.slope, dk::rectangle(k.b2), k.n2,
                       normal_depth_rect(2000.0 / k.b2, k.n2, k.slope), 2000.0, 101);
  d.add_prismatic_link(3, 3, 2, k.n_par, k.dx, rm1, top1, k.slope, dk::rectangle(k.b3), k.n3,
                       normal_depth_rect(1000.0 / k.b3, k.n3, k.slope), 1000.0, 201);
  d.add_prismatic_link(4, 4, 3, k.n_in, k.dx, rm2, top2, k.slope, dk::rectangle(k.b4), k.n1,
                       normal_depth_rect(k.Q / k.b4, k.n1, k.slope), k.Q, 301);
  // The link ends at a node start at one stage, as a user would give them.
  auto set_end = [&](int link, int pt, double y) { d.links[link - 1].points[pt - 1].y = y; };
  set_end(2, k.n_par, top2 + 4.0);
  set_end(3, k.n_par, top2 + 4.0);
  set_end(4, 1, top2 + 4.0);
  set_end(2, 1, top1 + 4.0);
  set_end(3, 1, top1 + 4.0);
  set_end(1, k.n_out, top1 + 4.0);
  d.nodes = {{1, 2, -3, 1, 1, {-1}},
             {2, 1, 0, 1, 2, {-2, -3, 1}},
             {3, 1, 0, 1, 3, {-4, 2, 3}},
             {4, 0, 1, 1, 4, {4}}};
  steady_run(d, mode);
  d.maxwit = 100;
  d.tend = 2.0;
  d.output_times = {0.0, 2.0};
  const double stage = 100.0 + k.outlet_depth;
  d.levels = {{-999.0, 60.0, {k.Q, 0.0, stage}}, {9999.0, 60.0, {k.Q, 0.0, stage}}};
  return d;
}

TEST(Regime, LoopSplitsToOneStageInEverySteadyMode) {
  const Loop k;
  const double dxf = k.dx * FT_PER_MILE;
  // Stage at node 2, then the split with one stage at node 3.
  const double hB = profile_up(k.Q / k.b1, k.n1, k.slope, k.outlet_depth, k.n_out, dxf);
  auto mismatch = [&](double q2) {
    return profile_up(q2 / k.b2, k.n2, k.slope, hB, k.n_par, dxf) -
           profile_up((k.Q - q2) / k.b3, k.n3, k.slope, hB, k.n_par, dxf);
  };
  double lo = 1.0, hi = k.Q - 1.0;
  for (int it = 0; it < 100; ++it) {
    const double mid = 0.5 * (lo + hi);
    (mismatch(mid) < 0.0 ? lo : hi) = mid;
  }
  const double q2 = 0.5 * (lo + hi);
  std::printf("[ loop ] equal-stage split %.1f / %.1f cfs\n", q2, k.Q - q2);

  for (int mode : {0, 2, 3, 4}) {
    SCOPED_TRACE("iunst " + std::to_string(mode));
    dk::Deck d = loop_deck(k, mode);
    if (mode == 0) {
      d.deltbb = 0.02;
      d.idtmax = 6;
      d.idttmx = 2;
      d.epsdyn = 0.0;
      d.tend = 4.0;
      d.output_times = {0.0, 4.0};
    }
    DeckRun run(d);
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    const std::size_t rows = k.n_out + 2 * k.n_par + k.n_in;
    const Table t = table_of(run.listing(), rows);
    ASSERT_EQ(t.size(), rows);
    const double got2 = t.at({2, k.n_par}).q, got3 = t.at({3, k.n_par}).q;
    std::printf(
        "[ loop ] mode %d: split %.1f / %.1f cfs (%+.2f %% of the reference); stages at "
        "node 3: %.3f %.3f ft\n",
        mode, got2, got3, 100.0 * (got2 - q2) / q2, t.at({2, k.n_par}).stage,
        t.at({3, k.n_par}).stage);
    EXPECT_NEAR(got2, q2, 0.005 * q2);
    EXPECT_NEAR(got3, k.Q - q2, 0.005 * (k.Q - q2));
    EXPECT_NEAR(got2 + got3, k.Q, 0.001 * k.Q);
  }
}

// A link whose downstream end is an outflow node without a stage series has
// no control for the steady walk: the deck is refused, the link named.
TEST(Regime, SteadyWalkRefusesALinkWithoutADownstreamStage) {
  for (int mode : {3, 4}) {
    SCOPED_TRACE("iunst " + std::to_string(mode));
    dk::Deck d = single_rectangle(100.0, 0.03, 0.0008, 1500.0, 11, 0.1, 4.0);
    d.nodes[0].ninq = 0;
    d.iunst = mode;
    d.levels = {{-999.0, 60.0, {1500.0, 0.0}}, {9999.0, 60.0, {1500.0, 0.0}}};
    DeckRun run(d);
    EXPECT_EQ(stop_code(run.r), 1000) << run.r.err << run.r.out;
    EXPECT_TRUE(contains(run.r.out, "link 1 has no stage at its downstream end")) << run.r.out;
    EXPECT_FALSE(contains(run.listing(), "END OF SIMULATION"));
  }
}

// ---------------------------------------------------------------------------
// (4) A mild reach to a free overfall: the outlet stage lies below critical
// depth, so critical depth is the control, and the M2 profile rises from it.

TEST(Regime, FreeOverfallGivesTheM2ProfileInEverySteadyMode) {
  const double b = 100.0, n = 0.03, Q = 1500.0, q = Q / b, slope = 0.0008;
  const int npts = 21;
  const double dx = 0.05;  // miles
  const double hc = critical_depth_rect(q), hn = normal_depth_rect(q, n, slope);
  // The standard step of mode 4 counts the eddy loss of the contraction
  // towards the brink; the energy balances of modes 2 and 3 count friction
  // alone.
  auto m2_profile = [&](double ce) {
    std::vector<double> ref(npts + 1);
    ref[1] = hc;
    for (int I = 2; I <= npts; ++I)
      ref[I] = step_up(q, n, ref[I - 1], dx * FT_PER_MILE, slope * dx * FT_PER_MILE, ce);
    return ref;
  };
  const std::vector<double> friction_only = m2_profile(0.0), with_eddy = m2_profile(0.1);
  // The M2 curve itself: the same balance in 1-ft steps. The walk of mode 3
  // goes in pieces above the critical control, so it follows the curve, not
  // the balance over whole reaches (which stands 0.77 ft deep at point 2).
  std::vector<double> m2(npts + 1);
  m2[1] = hc;
  const int feet = static_cast<int>(dx * FT_PER_MILE);
  for (int I = 2; I <= npts; ++I) {
    double h = m2[I - 1];
    for (int k = 0; k < feet; ++k) h = step_up(q, n, h, 1.0, slope, 0.0);
    m2[I] = h;
  }
  std::printf(
      "[ overfall ] hc = %.3f ft, hn = %.3f ft, M2 depth at the upstream end %.3f ft "
      "(%.3f with the eddy loss)\n",
      hc, hn, friction_only[npts], with_eddy[npts]);
  for (int mode : {2, 3, 4}) {
    SCOPED_TRACE("iunst " + std::to_string(mode));
    const std::vector<double>& ref = mode == 4 ? with_eddy : mode == 3 ? m2 : friction_only;
    dk::Deck d = single_rectangle(b, n, slope, Q, npts, dx, hn);
    steady_run(d, mode);
    // The outlet drops to a pool half a foot above its bed.
    constant_levels(d, Q, 100.5);
    DeckRun run(d);
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    const Table t = table_of(run.listing(), npts);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(npts));
    double worst = 0.0;
    int where = 0;
    for (int I = 1; I <= npts; ++I) {
      const double h = t.at({1, I}).stage - t.at({1, I}).thalweg;
      const double e = std::isfinite(h) ? std::fabs(h - ref[I]) : 1e9;
      if (e > worst) {
        worst = e;
        where = I;
      }
    }
    std::printf(
        "[ overfall ] mode %d: depth at the outlet %.3f ft, next point %.3f ft (its "
        "reference %.3f); largest difference %.3f ft at point %d\n",
        mode, t.at({1, 1}).stage - t.at({1, 1}).thalweg, t.at({1, 2}).stage - t.at({1, 2}).thalweg,
        ref[2], worst, where);
    EXPECT_LT(worst, 0.05);
    EXPECT_TRUE(contains(run.listing(), "CRITICAL DEPTH TAKEN AT LINK    1 POINT    1"))
        << "the listing says where critical depth was taken";
  }
}

// A steep reach computed as a subcritical profile has no subcritical depth
// anywhere: every point takes critical depth, never alternating between the
// two branches from point to point.
TEST(Regime, SteepReachInTheSubcriticalProfilesHasNoSawtooth) {
  const double b = 100.0, n = 0.03, Q = 1500.0, q = Q / b, slope = 0.02;
  const int npts = 21;
  const double hc = critical_depth_rect(q), hn = normal_depth_rect(q, n, slope);
  for (int mode : {2, 3}) {
    SCOPED_TRACE("iunst " + std::to_string(mode));
    dk::Deck d = single_rectangle(b, n, slope, Q, npts, 0.05, hn);
    steady_run(d, mode);
    constant_levels(d, Q, 100.0 + hn);
    DeckRun run(d);
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    const Table t = table_of(run.listing(), npts);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(npts));
    double lo = 1e9, hi = -1e9;
    int turns = 0;
    double prev_step = 0.0;
    for (int I = 1; I <= npts; ++I) {
      const double h = t.at({1, I}).stage - t.at({1, I}).thalweg;
      lo = std::min(lo, std::isfinite(h) ? h : -1e9);
      hi = std::max(hi, std::isfinite(h) ? h : 1e9);
      if (I > 1) {
        const double step = h - (t.at({1, I - 1}).stage - t.at({1, I - 1}).thalweg);
        if (std::fabs(step) > 0.01 && prev_step * step < 0.0) ++turns;
        if (std::fabs(step) > 0.01) prev_step = step;
      }
    }
    std::printf(
        "[ steep profile ] mode %d: hn = %.3f, hc = %.3f ft; depths from %.3f to %.3f ft, "
        "%d reversals of the depth change\n",
        mode, hn, hc, lo, hi, turns);
    EXPECT_EQ(turns, 0);
    EXPECT_GT(lo, hn - 0.02);
    EXPECT_LT(hi, hc + 0.02);
  }
}

// ---------------------------------------------------------------------------
// (5) A stage that becomes impossible ends the run with a diagnostic naming
// where and when, and the status of a failed hydraulic solution.

TEST(Regime, StageBelowTheBedEndsTheRun) {
  const double b = 100.0, n = 0.03, Q = 1500.0, slope = 0.0008;
  const double hn = normal_depth_rect(Q / b, n, slope);
  dk::Deck d = single_rectangle(b, n, slope, Q, 11, 0.1, hn);
  hourly(d, 24.0, 1.0);
  d.ibctyp = 0;
  // The outlet's stage series falls below its bed by hour 10.
  d.levels = {{-999.0, 60.0, {Q, 0.0, 100.0 + hn}},
              {2.0, 60.0, {Q, 0.0, 100.0 + hn}},
              {10.0, 60.0, {Q, 0.0, 98.0}},
              {9999.0, 60.0, {Q, 0.0, 98.0}}};
  DeckRun run(d);
  EXPECT_EQ(run.r.status, 7) << run.r.err;
  EXPECT_NE(stop_code(run.r), 9999);
  // The outlet below its bed, or a stage thrown further by the drop than
  // the section is high, whichever comes first.
  EXPECT_TRUE(contains(run.r.err, "below its bed") ||
              contains(run.r.err, "more than the section's height"))
      << run.r.err;
  EXPECT_TRUE(contains(run.r.err, "the stage of link 1 point ")) << run.r.err;
  EXPECT_TRUE(contains(run.r.err, " hour ")) << run.r.err;
  EXPECT_TRUE(contains(run.listing(), "ERROR: THE HYDRAULIC SOLUTION FAILED")) << run.listing();
  EXPECT_FALSE(contains(run.listing(), "END OF SIMULATION"));
}

// An outlet whose stage series lies at its bed: the simple-method first
// profile takes critical depth there (the stage at the bed has no top width
// to give a Froude number); the unsteady steps hold the series, and a point
// at its bed that passes the flow ends the run naming it.
TEST(Regime, OutletStageAtTheBedTakesCriticalDepthThenEndsTheRun) {
  const double b = 100.0, n = 0.03, Q = 1500.0, slope = 0.0008;
  const double hn = normal_depth_rect(Q / b, n, slope), hc = critical_depth_rect(Q / b);
  dk::Deck d = single_rectangle(b, n, slope, Q, 11, 0.1, hn);
  hourly(d, 6.0, 1.0);
  d.ibctyp = 0;
  constant_levels(d, Q, 100.0);
  DeckRun run(d, 2);
  const std::string listing = run.listing();
  EXPECT_TRUE(contains(listing, "CRITICAL DEPTH TAKEN AT LINK    1 POINT    1 AT IT=    1"))
      << listing;
  const std::vector<dk::Row> rows = dk::page_rows(listing);
  ASSERT_GE(rows.size(), 11u);
  EXPECT_NEAR(rows[0].stage - rows[0].thalweg, hc, 0.01);
  // The next point, 528 ft up, on the M2 curve (the energy balance in 1-ft
  // steps), not stood high by the friction slope of the control.
  double m2 = hc;
  for (int k = 0; k < 528; ++k) m2 = step_up(Q / b, n, m2, 1.0, slope, 0.0);
  EXPECT_NEAR(rows[1].stage - rows[1].thalweg, m2, 0.02);
  for (std::size_t k = 0; k < 11; ++k) {
    EXPECT_TRUE(std::isfinite(rows[k].stage)) << "point " << rows[k].pt;
    EXPECT_GT(rows[k].stage - rows[k].thalweg, 0.9 * hc) << "point " << rows[k].pt;
  }
  EXPECT_EQ(run.r.status, 7) << run.r.err;
  EXPECT_TRUE(contains(run.r.err, "the stage of link 1 point 1 at time ")) << run.r.err;
  EXPECT_TRUE(contains(run.r.err, "is at its bed 100.000 ft while the point passes ")) << run.r.err;
  EXPECT_FALSE(contains(listing, "END OF SIMULATION"));
}

// Water above the top of a section (the lower of its end points) is held by
// the walls: the listing says so once for every point that reaches it, the
// first time, and not again at the later steps.
TEST(Regime, StageAboveTheTopOfItsSectionIsSaidOnce) {
  const double n = 0.03, slope = 0.0008;
  const int npts = 11;
  for (double bank : {3.0, 12.0}) {
    SCOPED_TRACE("bank height " + std::to_string(bank));
    const dk::Shape shape = dk::trapezoid(50.0, 2.0, bank);
    const double Q = 1500.0, hn = dk::normal_depth(shape, n, slope, Q);
    dk::Deck d;
    d.add_prismatic_link(1, 2, 1, npts, 0.1, 0.0, 100.0, slope, shape, n, hn, Q, 1);
    d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}}};
    d.sbc = slope;
    constant_levels(d, Q, 100.0 + hn);
    hourly(d, 6.0, 1.0);
    DeckRun run(d);
    EXPECT_EQ(stop_code(run.r), 9999) << run.r.err;
    const std::string listing = run.listing();
    const int said =
        count_with(listing, "WARNING: STAGE ABOVE THE TOP OF THE SECTION AT LINK    1");
    std::printf("[ above top ] bank %.0f ft, normal depth %.3f ft: %d warning lines\n", bank, hn,
                said);
    EXPECT_EQ(said, hn > bank ? npts : 0);
    if (hn > bank) {
      EXPECT_TRUE(contains(listing, "AT LINK    1 POINT    1 AT IT=    1"));
      EXPECT_TRUE(contains(listing, "AT LINK    1 POINT   11 AT IT=    1"));
    }
  }
}

}  // namespace
