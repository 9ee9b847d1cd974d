// Physical checks of whole unsteady runs on generated decks: a long
// prismatic channel settles at its normal depth, a junction passes the sum of
// its inflows with one stage at the junction, a flood hydrograph through a
// reach keeps its water volume, and the stops of the boundary data end the
// run with their code or a diagnostic, everything written before flushed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/stop.h"
#include "e2e/deck_builder.h"
#include "e2e/harness.h"

using kavtest::run_program;
using kavtest::RunResult;
using kavtest::stop_code;
using kavtest::TempDir;
namespace dk = kavtest::deck;

namespace {

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Index of the first line holding a text, or -1.
long line_index(const std::vector<std::string>& lines, const std::string& what) {
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (contains(lines[k], what)) return static_cast<long>(k);
  return -1;
}

// A run of a deck in a fresh directory; the directory lives with the result.
struct DeckRun {
  TempDir dir;
  RunResult r;
  explicit DeckRun(const dk::Deck& d) {
    d.write(dir.path());
    r = run_program(dir.path());
  }
  std::string listing() const { return dir.read(dk::LISTING); }
  void expect_normal_end() const {
    EXPECT_EQ(stop_code(r), 9999) << r.err;
    const auto lines = dk::lines_of(listing());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], std::string(29, ' ') + "END OF SIMULATION");
  }
};

// A single-link channel from an inflow node (discharge series 1) to an
// outflow node held at uniform flow (stage series 3, unused by the relation).
dk::Deck single_channel(const dk::Shape& shape, double n, double slope, double q, int npts,
                        double dx_miles, double depth0, double stage_series) {
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, npts, dx_miles, 0.0, 100.0, slope, shape, n, depth0, q, 1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}}};
  d.sbc = slope;
  d.levels = {{0.0, 60.0, {q, 0.0, stage_series}}, {1000.0, 60.0, {q, 0.0, stage_series}}};
  return d;
}

// Mode 0 marches in pseudo time through the step levels. Two settings: the
// levels rising to IDTMAX (10 x DELTBB = 5 days of pseudo time) and ending
// there, and levels rising from a small base step and then starting again
// from the small levels (IDTTMX 2). The march must come to rest at the
// steady state in both: every cycle carries its stages, discharges and
// areas into the next one.
struct March {
  const char* name;
  double deltbb;
  int idtmax, idttmx;
};
const March MARCHES[] = {{"levels up to IDTMAX", 0.5, 6, 0},
                         {"small levels again after IDTMAX", 0.02, 6, 2}};

void settle(dk::Deck& d, const March& m) {
  d.iunst = 0;
  d.deltbb = m.deltbb;
  d.idtmax = m.idtmax;
  d.idttmx = m.idttmx;
  d.epsdyn = 0.0;
}

// ---------------------------------------------------------------------------
// (a) Normal depth of a long prismatic channel.

struct Uniform {
  const char* name;
  dk::Shape shape;
  double n, slope, q;
  // Normal depth computed here without the program: for the rectangle the
  // closed form, since walls carry no perimeter and R equals the depth.
  double closed_form;  // 0: none, the segment-by-segment conveyance alone
};

TEST(Physics, LongPrismaticChannelSettlesAtItsNormalDepth) {
  const Uniform cases[] = {
      {"trapezoid 100 ft, 2:1 banks", dk::trapezoid(100.0, 2.0, 14.0), 0.035, 0.0005, 3000.0, 0},
      {"rectangle 300 ft", dk::rectangle(300.0), 0.030, 0.0008, 4000.0,
       std::pow(4000.0 * 0.030 / (1.486 * 300.0 * std::sqrt(0.0008)), 0.6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double hn = dk::normal_depth(c.shape, c.n, c.slope, c.q);
    if (c.closed_form > 0) {
      EXPECT_NEAR(hn, c.closed_form, 1e-6 * c.closed_form);
    } else {
      // Manning's formula on the whole trapezoid (one perimeter, one radius)
      // gives a depth more than 2 % deeper: the check tells the two apart.
      double lo = 0.1, hi = 14.0;
      for (int it = 0; it < 100; ++it) {
        const double h = 0.5 * (lo + hi), a = (100.0 + 2.0 * h) * h;
        const double p = 100.0 + 2.0 * h * std::sqrt(5.0);
        (1.486 / c.n * a * std::pow(a / p, 2.0 / 3.0) * std::sqrt(c.slope) < c.q ? lo : hi) = h;
      }
      EXPECT_GT(lo / hn, 1.02) << "whole-section depth " << lo;
    }

    // 41 points a quarter mile apart (10 miles), starting 30 % too deep.
    for (const March& m : MARCHES) {
      SCOPED_TRACE(m.name);
      const int npts = 41;
      dk::Deck d = single_channel(c.shape, c.n, c.slope, c.q, npts, 0.25, 1.3 * hn, 100.0 + hn);
      settle(d, m);
      d.tend = 4.0;
      d.delt = 1.0;
      d.output_times = {0.0, 1.0, 2.0, 3.0, 4.0};
      DeckRun run(d);
      run.expect_normal_end();

      const auto rows = dk::last_table(run.listing(), npts);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(npts));
      double worst = 0.0, worst_q = 0.0;
      for (const auto& row : rows) {
        const double depth = row.stage - row.thalweg;
        worst = std::max(worst, std::fabs(depth - hn) / hn);
        worst_q = std::max(worst_q, std::fabs(row.q - c.q) / c.q);
      }
      std::printf(
          "[ normal depth ] %s, %s: hn = %.4f ft, largest depth error %.3f %%, "
          "largest discharge error %.3f %%\n",
          c.name, m.name, hn, 100.0 * worst, 100.0 * worst_q);
      EXPECT_LT(worst, 0.01) << "normal depth " << hn;
      EXPECT_LT(worst_q, 0.005);
    }
  }
}

// ---------------------------------------------------------------------------
// (b) A junction of two tributaries.

TEST(Physics, JunctionPassesTheSumOfItsInflowsAtOneStage) {
  const double qa = 3000.0, qb = 2000.0, q = qa + qb;
  const double n = 0.03, s_out = 0.0005, s_trib = 0.0006;
  const dk::Shape outlet = dk::trapezoid(150.0, 2.0, 16.0);
  const dk::Shape trib_a = dk::trapezoid(100.0, 2.0, 16.0);
  const dk::Shape trib_b = dk::trapezoid(80.0, 2.0, 16.0);
  const double h_out = dk::normal_depth(outlet, n, s_out, q);
  const double h_a = dk::normal_depth(trib_a, n, s_trib, qa);
  const double h_b = dk::normal_depth(trib_b, n, s_trib, qb);

  dk::Deck d;
  const int n_out = 21, n_trib = 15;
  const double dx = 0.25, top = 100.0 + s_out * dx * 5280.0 * (n_out - 1);
  d.add_prismatic_link(1, 2, 1, n_out, dx, 0.0, 100.0, s_out, outlet, n, h_out, q, 101);
  const double rm_j = dx * (n_out - 1);
  d.add_prismatic_link(2, 3, 2, n_trib, dx, rm_j, top, s_trib, trib_a, n, h_a, qa, 201);
  d.add_prismatic_link(3, 4, 2, n_trib, dx, rm_j, top, s_trib, trib_b, n, h_b, qb, 301);
  // Nodes from the outlet up: the lake end at uniform flow (stage series 5),
  // the junction, the two inflows (discharge series 1 and 3).
  d.nodes = {{1, 2, -5, 1, 1, {-1}},
             {2, 1, 0, 1, 2, {-2, -3, 1}},
             {3, 0, 1, 1, 3, {2}},
             {4, 0, 3, 1, 4, {3}}};
  d.sbc = s_out;
  const std::vector<double> series = {qa, 0.0, qb, 0.0, 100.0 + h_out};
  d.levels = {{0.0, 60.0, series}, {1000.0, 60.0, series}};
  d.stations = {{1, 1}, {1, n_out}, {2, 1}, {3, 1}};
  settle(d, MARCHES[1]);
  d.tend = 4.0;
  d.delt = 1.0;
  d.output_times = {0.0, 1.0, 2.0, 3.0, 4.0};
  DeckRun run(d);
  run.expect_normal_end();

  const std::size_t total = n_out + 2 * n_trib;
  const auto rows = dk::last_table(run.listing(), total);
  ASSERT_EQ(rows.size(), total);
  auto at = [&](int link, int pt) {
    for (const auto& r : rows)
      if (r.link == link && r.pt == pt) return r;
    ADD_FAILURE() << "no row of link " << link << " point " << pt;
    return dk::Row{};
  };
  const double balance = (at(1, 1).q - q) / q;
  const double y_out = at(1, n_out).stage, y_a = at(2, 1).stage, y_b = at(3, 1).stage;
  const double spread = std::max({y_out, y_a, y_b}) - std::min({y_out, y_a, y_b});
  std::printf(
      "[ junction ] outflow %.2f cfs for %.0f in: %+.4f %%; junction stages %.3f %.3f "
      "%.3f ft, spread %.4f ft\n",
      at(1, 1).q, q, 100.0 * balance, y_out, y_a, y_b, spread);
  EXPECT_LT(std::fabs(balance), 0.005);
  EXPECT_LE(spread, d.epshyd);
  // The tributaries carry their own inflows, the outlet their sum throughout.
  EXPECT_NEAR(at(2, n_trib).q, qa, 0.005 * qa);
  EXPECT_NEAR(at(3, n_trib).q, qb, 0.005 * qb);
  EXPECT_NEAR(at(1, n_out).q, q, 0.005 * q);
  // The outlet runs at its normal depth away from the junction.
  EXPECT_NEAR(at(1, 1).stage - at(1, 1).thalweg, h_out, 0.01 * h_out);

  // The station files at the three link ends of the junction agree at every
  // step, to the stage tolerance.
  const auto s_out_end = dk::station_records(run.dir.read(dk::station_file(2)));
  const auto s_a = dk::station_records(run.dir.read(dk::station_file(3)));
  const auto s_b = dk::station_records(run.dir.read(dk::station_file(4)));
  ASSERT_EQ(s_out_end.size(), 5u);
  ASSERT_EQ(s_a.size(), 5u);
  ASSERT_EQ(s_b.size(), 5u);
  for (std::size_t k = 0; k < s_a.size(); ++k) {
    EXPECT_NEAR(s_a[k].y, s_out_end[k].y, d.epshyd) << "record " << k;
    EXPECT_NEAR(s_b[k].y, s_out_end[k].y, d.epshyd) << "record " << k;
  }
}

// ---------------------------------------------------------------------------
// (c) Water volume of a flood hydrograph through a reach.
//
// The four-point scheme keeps the volume that its continuity equation
// weights: the storage of reach I is its length times psi*A(I+1) +
// (1-psi)*A(I), and the boundary flows are weighted theta (new step) and
// 1-theta (previous step). The storage is recomputed here from the stages
// of the station files (one station per point) with the section rules; the
// volumes in and out from the discharges at the two ends.

struct Balance {
  double vin = 0, vout = 0, dstore = 0;
  double error() const { return (vin - vout - dstore) / vin; }
};

TEST(Physics, FloodHydrographKeepsItsWaterVolume) {
  const dk::Shape shape = dk::trapezoid(100.0, 2.0, 20.0);
  const double n = 0.035, slope = 0.0005, qbase = 2000.0, qpeak = 8000.0;
  const int npts = 21;
  const double dx_miles = 0.5;
  const double hn = dk::normal_depth(shape, n, slope, qbase);

  dk::Deck d = single_channel(shape, n, slope, qbase, npts, dx_miles, hn, 100.0 + hn);
  d.indti = 1;  // hours
  d.iunst = 1;
  d.tbeg = 0.0;
  d.tend = 72.0;
  d.delt = 0.5;
  d.theta = 0.6;
  d.output_times = {0.0, 24.0, 48.0, 72.0};
  // 2000 cfs, rising from hour 6 to 8000 cfs at hour 18, back by hour 30.
  auto lv = [&](double t, double qq) { return dk::Level{t, 60.0, {qq, 0.0, 100.0 + hn}}; };
  d.levels = {lv(0.0, qbase), lv(6.0, qbase), lv(18.0, qpeak), lv(30.0, qbase), lv(1000.0, qbase)};
  for (int I = 1; I <= npts; ++I) d.stations.push_back({1, I});
  DeckRun run(d);
  run.expect_normal_end();

  std::vector<std::vector<dk::Record>> sta;
  for (int I = 1; I <= npts; ++I)
    sta.push_back(dk::station_records(run.dir.read(dk::station_file(I))));
  const std::size_t steps = sta[0].size();
  ASSERT_EQ(steps, 145u);  // 0 to 72 hours by half an hour
  for (const auto& s : sta) ASSERT_EQ(s.size(), steps);

  const auto& pts = d.links[0].points;
  const double dx = dx_miles * 5280.0, dt = d.delt * 3600.0;
  auto storage = [&](std::size_t k) {
    double v = 0;
    for (int I = 1; I < npts; ++I) {
      const double ad = dk::area(shape, sta[I - 1][k].y - pts[I - 1].talwg);
      const double au = dk::area(shape, sta[I][k].y - pts[I].talwg);
      v += dx * (d.psi * au + (1.0 - d.psi) * ad);
    }
    return v;
  };
  Balance scheme, trapezoidal;
  double peak_out = 0, worst = 0, worst_t = 0, peak_store = 0;
  const double store0 = storage(0);
  for (std::size_t k = 1; k < steps; ++k) {
    const double qin = sta[npts - 1][k].q, qin0 = sta[npts - 1][k - 1].q;
    const double qout = sta[0][k].q, qout0 = sta[0][k - 1].q;
    peak_out = std::max(peak_out, qout);
    scheme.vin += dt * (d.theta * qin + (1.0 - d.theta) * qin0);
    scheme.vout += dt * (d.theta * qout + (1.0 - d.theta) * qout0);
    trapezoidal.vin += dt * 0.5 * (qin + qin0);
    trapezoidal.vout += dt * 0.5 * (qout + qout0);
    // The balance at every step, while the flood is stored in the reach.
    const double stored = storage(k) - store0;
    peak_store = std::max(peak_store, stored);
    const double miss = std::fabs(scheme.vin - scheme.vout - stored);
    if (miss > worst) {
      worst = miss;
      worst_t = sta[0][k].t;
    }
  }
  scheme.dstore = trapezoidal.dstore = storage(steps - 1) - storage(0);
  // The flood volume above the base flow, for scale.
  const double flood = 0.5 * (qpeak - qbase) * 24.0 * 3600.0;
  std::printf(
      "[ volume ] in %.4e ft3 (flood %.4e), out %.4e, storage change %.4e; "
      "balance %+.4f %% of the inflow (%+.3f %% of the flood volume); "
      "time-trapezoidal fluxes %+.4f %%; peak outflow %.0f cfs\n",
      scheme.vin, flood, scheme.vout, scheme.dstore, 100.0 * scheme.error(),
      100.0 * scheme.error() * scheme.vin / flood, 100.0 * trapezoidal.error(), peak_out);
  std::printf(
      "[ volume ] largest imbalance during the run %.4e ft3 at hour %.1f: %.4f %% of the "
      "inflow, %.4f %% of the largest storage gain %.4e ft3\n",
      worst, worst_t, 100.0 * worst / scheme.vin, 100.0 * worst / peak_store, peak_store);
  // The flood passed: the outflow peaked and came back to the base flow.
  EXPECT_GT(peak_out, qbase + 0.5 * (qpeak - qbase));
  EXPECT_NEAR(sta[0].back().q, qbase, 0.01 * qbase);
  EXPECT_LT(std::fabs(scheme.error()), 0.01);
  EXPECT_LT(std::fabs(trapezoidal.error()), 0.01);
  EXPECT_LT(worst / scheme.vin, 0.01);
  EXPECT_GT(peak_store, 0.1 * flood);  // the reach did store a good part of the flood
}

// ---------------------------------------------------------------------------
// (d) How the boundary data end a run.

enum class End { NORMAL, STOP777, DIAGNOSTIC };

struct DataEnd {
  const char* name;
  std::vector<dk::Level> levels;
  std::vector<std::string> raw;  // lines after the levels
  bool long_levels;              // nine series: every level takes two lines
  End end;
  int last_step;     // the last step whose output is written
  const char* text;  // in the listing (777) or the diagnostic
};

TEST(Physics, BoundaryDataEndTheRunWithTheirStopOrADiagnostic) {
  const dk::Shape shape = dk::rectangle(200.0);
  const double n = 0.03, slope = 0.0005, q = 2000.0;
  const double hn = dk::normal_depth(shape, n, slope, q);
  auto lv = [&](double t, bool long_levels) {
    std::vector<double> v(long_levels ? 9 : 3, 0.0);
    v.front() = q;
    v.back() = 100.0 + hn;
    return dk::Level{t, 60.0, v};
  };
  auto levels = [&](std::vector<double> ts, bool long_levels) {
    std::vector<dk::Level> out;
    for (double t : ts) out.push_back(lv(t, long_levels));
    return out;
  };
  // Days 0 to 5 by 1: step k runs at TIME = k-1. The step that starts with
  // TIME at the newest data time reads the next level.
  const DataEnd cases[] = {
      {"complete data", levels({0, 3, 6}, false), {}, false, End::NORMAL, 6, "END OF SIMULATION"},
      {"data end at day 2",
       levels({0, 2}, false),
       {},
       false,
       End::STOP777,
       2,
       "******************** ERROR: tTIME=   2.0 EXCEEDS LAST INFLOW DATA TDAT=   2.0"},
      // A level cut short by the end of the file is unreadable input, not
      // the end of the data.
      {"last level without its second line",
       levels({0, 2}, true),
       {"BL  4.00    60.0 2000.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00"},
       true,
       End::DIAGNOSTIC,
       2,
       "needs 2 lines; the file ends after its line 1"},
      {"time going backwards",
       levels({0, 3, 2, 9}, false),
       {},
       false,
       End::DIAGNOSTIC,
       3,
       "data times must increase"},
      {"non-numeric value",
       levels({0, 3}, false),
       {"BL  6.00    60.0 2000.00    0.00  1O8.52"},
       false,
       End::DIAGNOSTIC,
       3,
       "time level, line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dk::Deck d = single_channel(shape, n, slope, q, 11, 0.25, hn, 100.0 + hn);
    if (c.long_levels) d.nodes[0].ninq = -9;
    d.levels = c.levels;
    d.raw_level_lines = c.raw;
    d.tend = 5.0;
    d.delt = 1.0;
    d.output_times = {0.0, 5.0};
    d.stations = {{1, 1}};
    DeckRun run(d);
    const std::string listing = run.listing();
    const auto lines = dk::lines_of(listing);
    switch (c.end) {
      case End::NORMAL:
        run.expect_normal_end();
        break;
      case End::STOP777:
        EXPECT_EQ(stop_code(run.r), 777) << run.r.err;
        EXPECT_EQ(run.r.status, kav::stop_status(777));
        EXPECT_GE(line_index(lines, c.text), 0) << listing;
        // The error line is the last thing written.
        EXPECT_EQ(line_index(lines, c.text) + 1, static_cast<long>(lines.size()));
        break;
      case End::DIAGNOSTIC:
        EXPECT_EQ(run.r.status, 2) << run.r.err;
        EXPECT_EQ(stop_code(run.r), -1) << run.r.err;
        EXPECT_TRUE(contains(run.r.err, "unit 5")) << run.r.err;
        EXPECT_TRUE(contains(run.r.err, "kavs05.hyd")) << run.r.err;
        EXPECT_TRUE(contains(run.r.err, c.text)) << run.r.err;
        break;
    }
    // Everything of the steps before the end is in the files: the full
    // table of step 2, the step lines of the steps after it, one station
    // record per step.
    EXPECT_GE(line_index(lines, " IT=   2 tTIME="), 0);
    for (int k = 3; k <= std::min(c.last_step, 5); ++k) {
      char step_line[32];
      std::snprintf(step_line, sizeof step_line, " IT=%4d ttIME=", k);
      EXPECT_GE(line_index(lines, step_line), 0) << "step " << k;
    }
    const auto rec = dk::station_records(run.dir.read(dk::station_file(1)));
    EXPECT_EQ(rec.size(), static_cast<std::size_t>(c.last_step));
    for (const auto& r : rec) EXPECT_NEAR(r.y - 100.0, hn, 0.01 * hn);
    if (c.end != End::NORMAL) {
      EXPECT_FALSE(contains(listing, "END OF SIMULATION"));
      EXPECT_FALSE(run.dir.exists(dk::MAXSTAGE));
    }
  }
}

}  // namespace
