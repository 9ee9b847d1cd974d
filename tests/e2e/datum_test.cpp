// A deck's water levels do not depend on its datum, and every step of the
// unsteady scheme keeps its water.
//
// The reach: a wide rectangle 1000 ft across, 21 points 528 ft apart on a
// bed falling 0.25 ft a reach (the beds are exact binary fractions at every
// datum, so that a printed stage less its bed is the printed depth), Manning
// n 0.03, 5 cfs entering at its upper end and uniform flow at its outlet. It
// starts 2 ft deep and drains to its normal depth, 0.040 ft, where a step of
// 0.01 h changes the depth by about 1E-6 ft: less than a 4-byte stage
// resolves at 100 ft (7.6E-6 ft), far less than at 3,000 ft (2.4E-4 ft). The
// same reach at the datums 0, 100 and 3,000 ft must give the same depths at
// every point and step, keep its water from 16 to 48 h (the storage change
// from the stations' stages against the inflow less the outflow at the
// outlet's station) and reach the normal depth of the closed form.
//
// The program checks the water of every step itself: a run that does not
// keep it (one solver iteration per step through a flood) warns once on the
// listing and the console and gives the count at the end; the decks that keep
// it say nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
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

constexpr double MANNING = 1.486;
constexpr const char* NOT_KEPT = "WARNING: THE WATER VOLUME IS NOT KEPT AT IT=";
constexpr const char* COUNT = "WARNING: THE WATER VOLUME WAS NOT KEPT IN";

int count_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

struct Drain {
  double b = 1000.0, n = 0.03, dx = 528.0, fall = 0.25, Q = 5.0, h0 = 2.0;
  int npts = 21;
  double slope() const { return fall / dx; }
  // Normal depth of the wide rectangle (the walls carry no perimeter, so the
  // hydraulic radius is the depth).
  double normal_depth() const { return std::pow(Q / b * n / (MANNING * std::sqrt(slope())), 0.6); }
};

dk::Deck drain_deck(const Drain& k, double datum, double step) {
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, k.npts, k.dx / 5280.0, 0.0, datum, k.slope(), dk::rectangle(k.b),
                       k.n, k.h0, k.Q, 1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}}};
  d.sbc = k.slope();
  d.levels = {{-999.0, 60.0, {k.Q, 0.0, datum}}, {9999.0, 60.0, {k.Q, 0.0, datum}}};
  d.iunst = 1;
  d.indti = 1;
  d.tend = 48.0;
  d.delt = step;
  d.theta = 0.6;
  d.output_times = {0.0, 24.0, 48.0};
  for (int I = 1; I <= k.npts; ++I) d.stations.push_back({1, I});
  return d;
}

struct DrainRun {
  double datum, step;
  std::vector<std::vector<dk::Record>> depth;  // per point 1..npts: t, depth, q
  std::string listing, console;
  int status;
};

DrainRun run_drain(const Drain& k, double datum, double step) {
  const dk::Deck d = drain_deck(k, datum, step);
  TempDir dir;
  d.write(dir.path());
  const RunResult r = run_program(dir.path());
  DrainRun out{
      datum, step,        std::vector<std::vector<dk::Record>>(k.npts + 1), dir.read(dk::LISTING),
      r.out, stop_code(r)};
  for (int I = 1; I <= k.npts; ++I) {
    out.depth[I] = dk::station_records(dir.read(dk::station_file(I)));
    for (auto& rec : out.depth[I]) rec.y -= d.links[0].points[I - 1].talwg;
  }
  return out;
}

TEST(Datum, DrainingReachHasTheSameDepthsAtEveryDatumAndKeepsItsWater) {
  const Drain k;
  const double hn = k.normal_depth();
  for (double step : {0.01, 0.1}) {
    SCOPED_TRACE("step " + std::to_string(step) + " h");
    std::vector<DrainRun> runs;
    for (double datum : {0.0, 100.0, 3000.0}) runs.push_back(run_drain(k, datum, step));
    for (const DrainRun& run : runs) {
      SCOPED_TRACE("datum " + std::to_string(run.datum));
      ASSERT_EQ(run.status, 9999) << run.console;
      const auto& out = run.depth[1];
      ASSERT_GE(out.size(), 2u);
      ASSERT_NEAR(out.back().t, 48.0, 0.02);
      // The water stored between 16 and 48 h against what came in and left.
      std::size_t k16 = 0;
      while (k16 < out.size() && out[k16].t < 16.0 - 1e-6) ++k16;
      ASSERT_LT(k16, out.size());
      auto stored = [&](std::size_t j) {
        double v = 0.0;
        for (int I = 1; I < k.npts; ++I)
          v += 0.5 * k.dx *
               (dk::area(dk::rectangle(k.b), run.depth[I][j].y) +
                dk::area(dk::rectangle(k.b), run.depth[I + 1][j].y));
        return v;
      };
      double vout = 0.0;
      for (std::size_t j = k16 + 1; j < out.size(); ++j)
        vout += 0.5 * (out[j].q + out[j - 1].q) * (out[j].t - out[j - 1].t) * 3600.0;
      const double vin = k.Q * (out.back().t - out[k16].t) * 3600.0;
      const double change = stored(out.size() - 1) - stored(k16);
      const double miss = change - (vin - vout);
      double lo = 1e9, hi = -1e9;
      for (int I = 1; I <= k.npts; ++I) {
        lo = std::min(lo, run.depth[I].back().y);
        hi = std::max(hi, run.depth[I].back().y);
      }
      const std::vector<dk::Row> last = dk::last_table(run.listing, k.npts);
      ASSERT_EQ(last.size(), static_cast<std::size_t>(k.npts));
      std::printf(
          "[ datum ] %.2f-h steps at %6.0f ft: depths at 48 h %.3f to %.3f ft (normal %.4f), "
          "outflow %.2f cfs; 16 to 48 h: stored %+.0f ft3, in %.0f, out %.0f, miss %.2f %% "
          "of the inflow\n",
          step, run.datum, lo, hi, hn, last[0].q, change, vin, vout, 100.0 * miss / vin);
      EXPECT_LT(std::fabs(miss), 0.005 * vin);
      EXPECT_NEAR(last[0].q, k.Q, 0.01);
      EXPECT_NEAR(lo, hn, 0.0015);
      EXPECT_NEAR(hi, hn, 0.0015);
      EXPECT_EQ(count_with(run.listing, NOT_KEPT), 0) << run.listing;
      EXPECT_EQ(count_with(run.console, "water volume"), 0) << run.console;
    }
    // The same depth at every point and every step, whatever the datum.
    double worst = 0.0;
    for (std::size_t r = 1; r < runs.size(); ++r)
      for (int I = 1; I <= k.npts; ++I) {
        ASSERT_EQ(runs[r].depth[I].size(), runs[0].depth[I].size());
        for (std::size_t j = 0; j < runs[0].depth[I].size(); ++j)
          worst = std::max(worst, std::fabs(runs[r].depth[I][j].y - runs[0].depth[I][j].y));
      }
    std::printf("[ datum ] %.2f-h steps: largest depth difference between the datums %.4f ft\n",
                step, worst);
    EXPECT_LE(worst, 0.001 + 1e-9);
  }
}

// One solver iteration per step of 6 h through a flood on a five-point
// trapezoidal reach does not keep the water: the balance of every step,
// computed here from the station files, misses by far more than 0.1 % of
// the step's throughput at most steps. The program says so once, on the
// listing and the console, with the figures of the first such step, and
// counts the steps at the end.
TEST(Datum, StepsThatDoNotKeepTheirWaterAreSaidOnceAndCounted) {
  const dk::Shape shape = dk::trapezoid(50.0, 2.0, 30.0);
  const int npts = 5;
  const double dx = 5280.0, theta = 0.6, step_h = 6.0;
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, npts, 1.0, 0.0, 100.0, 0.0005, shape, 0.03, 5.0, 1000.0, 1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}}};
  d.sbc = 0.0005;
  d.levels = {{-999.0, 60.0, {1000.0, 0.0, 100.0}},
              {24.0, 60.0, {1000.0, 0.0, 100.0}},
              {48.0, 60.0, {5000.0, 0.0, 100.0}},
              {9999.0, 60.0, {5000.0, 0.0, 100.0}}};
  d.iunst = 1;
  d.indti = 1;
  d.tend = 96.0;
  d.delt = step_h;
  d.theta = theta;
  d.maxiter = 1;
  d.output_times = {0.0, 96.0};
  for (int I = 1; I <= npts; ++I) d.stations.push_back({1, I});
  TempDir dir;
  d.write(dir.path());
  const RunResult r = run_program(dir.path());
  ASSERT_EQ(stop_code(r), 9999) << r.err;
  const std::string listing = dir.read(dk::LISTING);

  // The balance of every step from the stations: the storage change by the
  // trapezoidal rule, the inflow and outflow weighted by THETA.
  std::vector<std::vector<dk::Record>> rec(npts + 1);
  for (int I = 1; I <= npts; ++I) {
    rec[I] = dk::station_records(dir.read(dk::station_file(I)));
    for (auto& x : rec[I]) x.y -= d.links[0].points[I - 1].talwg;
  }
  const std::size_t steps = rec[1].size();
  ASSERT_EQ(steps, 17u);
  auto stored = [&](std::size_t j) {
    double v = 0.0;
    for (int I = 1; I < npts; ++I)
      v += 0.5 * dx * (dk::area(shape, rec[I][j].y) + dk::area(shape, rec[I + 1][j].y));
    return v;
  };
  struct Step {
    double change, net, share;
  };
  std::vector<Step> bal(steps);
  int clear_misses = 0, first = 0;
  for (std::size_t j = 1; j < steps; ++j) {
    auto weighted = [&](int I) { return theta * rec[I][j].q + (1.0 - theta) * rec[I][j - 1].q; };
    const double dt = step_h * 3600.0;
    const double in = weighted(npts) * dt, out = weighted(1) * dt;
    bal[j].change = stored(j) - stored(j - 1);
    bal[j].net = in - out;
    bal[j].share = std::fabs(bal[j].change - bal[j].net) / std::max(in, out);
    if (bal[j].share > 0.01) {
      ++clear_misses;
      if (first == 0) first = static_cast<int>(j) + 1;  // IT of record j
    }
  }
  ASSERT_GT(clear_misses, 0);

  // One warning line on the listing and on the console, at the first step
  // that misses, with its figures.
  EXPECT_EQ(count_with(listing, NOT_KEPT), 1) << listing;
  EXPECT_EQ(count_with(r.out, "warning: the water volume is not kept at IT="), 1) << r.out;
  const std::regex said(
      R"(NOT KEPT AT IT= *(\d+): STORAGE CHANGE *(\S+) INFLOW - OUTFLOW *(\S+) FT3 \( *(\S+) % OF)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listing, m, said)) << listing;
  const int it = std::stoi(m[1]);
  EXPECT_LE(it, first);
  const Step& s = bal[static_cast<std::size_t>(it - 1)];
  const double scale = std::max(std::fabs(s.change), std::fabs(s.net));
  std::printf(
      "[ volume ] first step said IT=%d: storage change %s against %s ft3 (%s %%); from the "
      "stations %.5g against %.5g ft3; %d of %zu steps miss by more than 1 %% by the stations\n",
      it, m[2].str().c_str(), m[3].str().c_str(), m[4].str().c_str(), s.change, s.net, clear_misses,
      steps - 1);
  EXPECT_NEAR(std::stod(m[2]), s.change, 0.01 * scale);
  EXPECT_NEAR(std::stod(m[3]), s.net, 0.01 * scale);

  // The count at the end: every step that clearly misses among them.
  const std::regex count(R"(WAS NOT KEPT IN *(\d+) OF *(\d+) STEPS)");
  ASSERT_TRUE(std::regex_search(listing, m, count)) << listing;
  EXPECT_GE(std::stoi(m[1]), clear_misses);
  EXPECT_EQ(std::stoi(m[2]), static_cast<int>(steps) - 1);
  EXPECT_EQ(count_with(listing, COUNT), 1);
  EXPECT_LT(listing.find(COUNT), listing.find("END OF SIMULATION"));
  EXPECT_EQ(count_with(r.out, "warning: the water volume was not kept in " + m[1].str() + " of " +
                                  m[2].str() + " steps"),
            1)
      << r.out;
}

}  // namespace
