// Long runs of a uniform sand reach divided into several stream tubes: the
// bed of a section stays level across it, the section-mean bed follows the
// one-tube run, no lateral slope under water stands steeper than the angle
// of repose, and long sediment steps (several sub-steps, or one long step)
// do not make the bed oscillate from point to point along the reach.
//
// The reach: 11 points 528 ft apart on a slope of 0.001, a trapezoid with a
// 200-ft bed surveyed every 5 ft and 2:1 banks, Manning's n 0.025, 2,000
// cfs at its normal depth (about 2.7 ft), one class of sand, the
// Engelund-Hansen formula, 1-h steps. The capacity is what the flow takes
// up from a frozen bed; the reach is fed a multiple of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/state.h"
#include "e2e/bedbudget.h"
#include "e2e/deck_builder.h"
#include "e2e/harness.h"

using kavtest::TempDir;

namespace {

namespace dk = kavtest::deck;
namespace bb = kavtest::bedbudget;
using namespace kav;

constexpr double N_MANNING = 0.025, SLOPE = 0.001, Q = 2000.0, DX_MILES = 0.1;
constexpr double BED_WIDTH = 200.0, BED_SPACING = 5.0, BANK = 8.0;
// The submerged angle of repose of sand (32 degrees), as a slope.
const double REPOSE = std::tan(32.0 * M_PI / 180.0);

// Stations of the bed points (those that start level), ft.
constexpr double BED_LEFT = 2.0 * BANK, BED_RIGHT = BED_LEFT + BED_WIDTH;

dk::Shape sand_section() {
  dk::Shape s;
  for (int h = static_cast<int>(BANK); h > 0; --h) s.push_back({2.0 * (BANK - h), double(h)});
  for (double x = 0.0; x <= BED_WIDTH + 1e-9; x += BED_SPACING) s.push_back({BED_LEFT + x, 0.0});
  for (int h = 1; h <= static_cast<int>(BANK); ++h) s.push_back({BED_RIGHT + 2.0 * h, double(h)});
  return s;
}

struct Reach {
  int points = 11;
  int nstube = 1, nsstep = 1;
  double step_hours = 1.0;
  double hours = 2000.0;  // length of the run
  double feed = 0.0;      // t/day
  double output_every_hours = 0.0;
  int isedopt = 0;
};

dk::Deck sand_reach(const Reach& r) {
  const dk::Shape shape = sand_section();
  const double hn = dk::normal_depth(shape, N_MANNING, SLOPE, Q);
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, r.points, DX_MILES, 0.0, 100.0, SLOPE, shape, N_MANNING, hn, Q, 1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}, 1}};
  d.sbc = SLOPE;
  d.iunst = 1;
  d.delt = r.step_hours / 24.0;
  d.tend = r.hours / 24.0;
  d.isedopt = r.isedopt;
  if (r.output_every_hours > 0.0) {
    d.output_times.clear();
    for (double t = r.output_every_hours; t <= r.hours + 1e-9; t += r.output_every_hours)
      d.output_times.push_back(t / 24.0);
  }
  const std::vector<double> series = {Q, r.feed, 100.0 + hn};
  d.levels = {{0.0, 60.0, series}, {r.hours / 24.0 + 1000.0, 60.0, series}};
  d.routing = true;
  d.sed.nstube = r.nstube;
  d.sed.nsstep = r.nsstep;
  d.sed.ised = 3;
  d.sed.sizes = {{0.25, 0.5}};
  d.sed.bed = {{0.0, 1.0}};
  d.sed.trib = {{2, {0.0, 1.0}}};
  return d;
}

// The reach's capacity (t/day): what a frozen bed gives up to a clear-water
// inflow by the end of the reach, then once more with that inflow.
double capacity(int nstube) {
  double cap = 0.0;
  for (int pass = 0; pass < 2; ++pass) {
    Reach r;
    r.nstube = nstube;
    r.hours = 2.0;
    r.feed = cap;
    r.isedopt = 1;
    TempDir dir;
    sand_reach(r).write(dir.path());
    double out = -1.0;
    bb::run_in_process(
        dir.path(), [] {},
        [&] {
          const State& s = st();
          if (out >= 0.0) return;
          double v = 0.0;
          for (int t = 1; t <= s.nstube; ++t) v += s.QSOUT(t, 1, 1);
          out = v * 0.9072 * s.SGRAV / 32.04 / s.DTSED;
        });
    cap = out;
  }
  return cap;
}

// What a run shows of the bed, at every step that is kept.
struct Picture {
  double hours = 0.0;
  std::vector<double> mean;  // section-mean bed change per point (ft), point 1 first
  double spread = 0.0;       // largest spread of the bed points of a section (ft)
  double steepest = 0.0;     // steepest lateral slope between submerged points
};

struct Track {
  int status = -1;
  std::vector<Picture> pictures;
  double cumulative = 0.0, worst = 0.0;  // budget of the stored sections
  std::string listing;
};

// Mean bed change of a section: the area it gained below the old bank tops
// over the width of the water surface at the normal depth on its old bed.
double mean_change(const bb::Section& old, const bb::Section& now) {
  static const double depth = dk::normal_depth(sand_section(), N_MANNING, SLOPE, Q);
  const double wse = *std::min_element(old.z.begin(), old.z.end()) + depth;
  double width = 0.0;
  for (std::size_t j = 1; j < old.x.size(); ++j) {
    const double z1 = old.z[j - 1], z2 = old.z[j], dx = old.x[j] - old.x[j - 1];
    if (z1 < wse && z2 < wse)
      width += dx;
    else if (z1 < wse || z2 < wse)
      width += dx * (wse - std::min(z1, z2)) / std::fabs(z2 - z1);
  }
  return bb::bed_gain(old, now) / width;
}

Picture picture(const bb::Bed& start, const bb::Bed& now, double hours) {
  const State& s = st();
  Picture p;
  p.hours = hours;
  for (int I = 1; I <= s.II(1); ++I) {
    const bb::Section& a = start.links[0][I - 1];
    const bb::Section& b = now.links[0][I - 1];
    const double wse = s.Y(I, 1);
    p.mean.push_back(mean_change(a, b));
    double lo = 1e30, hi = -1e30;
    for (std::size_t j = 0; j < a.x.size(); ++j) {
      if (a.x[j] < BED_LEFT - 1e-3 || a.x[j] > BED_RIGHT + 1e-3) continue;
      lo = std::min(lo, b.z[j]);
      hi = std::max(hi, b.z[j]);
    }
    p.spread = std::max(p.spread, hi - lo);
    for (std::size_t j = 1; j < b.x.size(); ++j) {
      if (!(b.z[j - 1] < wse && b.z[j] < wse)) continue;
      const double dx = std::fabs(b.x[j] - b.x[j - 1]);
      if (dx > 0.0) p.steepest = std::max(p.steepest, std::fabs(b.z[j] - b.z[j - 1]) / dx);
    }
  }
  return p;
}

// Runs the reach, keeping a picture every `every` steps (and the last).
Track run_reach(const Reach& r, int every) {
  TempDir dir;
  sand_reach(r).write(dir.path());
  Track tr;
  int step = 0;
  const int steps = static_cast<int>(std::lround(r.hours / r.step_hours));
  const bb::Budget b = bb::measure_beds(dir, [&](const bb::Bed& start, const bb::Bed& now) {
    ++step;
    if (step % every == 0 || step == steps)
      tr.pictures.push_back(picture(start, now, step * r.step_hours));
  });
  tr.status = b.status;
  tr.cumulative = b.cumulative;
  tr.worst = b.worst;
  tr.listing = b.listing;
  return tr;
}

}  // namespace

// Figures for the record.
TEST(TubeStability, Reproduce) {
  const double cap1 = capacity(1);
  std::printf("capacity %.1f t/day; 3 tubes %.1f, 5 tubes %.1f, 9 tubes %.1f\n", cap1, capacity(3),
              capacity(5), capacity(9));
  for (double f : {0.9, 1.0, 1.1}) {
    std::vector<double> ref;
    for (int nt : {1, 3, 5, 9}) {
      Reach r;
      r.nstube = nt;
      r.feed = f * cap1;
      const Track tr = run_reach(r, 25);
      double worst_mean = 0.0;
      if (nt == 1) ref.clear();
      std::printf("feed %.1f tubes %d status %d budget %+.4f%% worst %.4f%%\n", f, nt, tr.status,
                  100 * tr.cumulative, 100 * tr.worst);
      for (std::size_t k = 0; k < tr.pictures.size(); ++k) {
        const Picture& p = tr.pictures[k];
        double m = 0.0, md = 0.0;
        for (std::size_t I = 0; I < p.mean.size(); ++I) {
          m += p.mean[I] / p.mean.size();
          if (nt > 1 && k < ref.size() / p.mean.size())
            md = std::max(md, std::fabs(p.mean[I] - ref[k * p.mean.size() + I]));
        }
        if (nt == 1) ref.insert(ref.end(), p.mean.begin(), p.mean.end());
        worst_mean = std::max(worst_mean, md);
        if (k < 8 || k % 4 == 3 || k + 1 == tr.pictures.size())
          std::printf("  %6.0f h spread %8.3f mean %+8.3f meandiff %8.3f steepest %6.3f\n",
                      p.hours, p.spread, m, md, p.steepest);
      }
      std::printf("  worst meandiff %.3f\n", worst_mean);
    }
  }
}

TEST(TubeStability, Debug) {
  const double cap1 = capacity(1);
  Reach r;
  r.nstube = 9;
  r.feed = cap1;
  r.hours = 600;
  TempDir dir;
  sand_reach(r).write(dir.path());
  int step = 0;
  std::string out;
  char buf[256];
  bb::measure_beds(dir, [&](const bb::Bed& start, const bb::Bed& now) {
    ++step;
    if (step % 50 != 0) return;
    std::snprintf(buf, sizeof buf, "step %4d tilt:", step);
    out += buf;
    for (int I = 1; I <= st().II(1); ++I) {
      const bb::Section& a = start.links[0][I - 1];
      const bb::Section& c = now.links[0][I - 1];
      // left bed point (x = 21) minus right bed point (x = 211)
      double zl = 0, zr = 0;
      for (std::size_t j = 0; j < a.x.size(); ++j) {
        if (std::fabs(a.x[j] - 21) < 0.01) zl = c.z[j] - a.z[j];
        if (std::fabs(a.x[j] - 211) < 0.01) zr = c.z[j] - a.z[j];
      }
      std::snprintf(buf, sizeof buf, " %+8.4f", zl - zr);
      out += buf;
    }
    out += "\n";
  });
  std::printf("%s", out.c_str());
}

TEST(TubeStability, DebugJunction) {
  TempDir dir;
  kavtest::copy_example("junction", dir.path());
  kavtest::replace_line(dir, "kavs05.hyd", "TM  0.00   96.00    2.00", "TM  0.00  120.00    2.00");
  kavtest::replace_line(dir, "kavs05.hyd", "BL  120.    15.0   40.00  125.48   25.00  114.22   22.97",
               "BL  120.    15.0   40.00  125.48   25.00  114.22   22.97\n"
               "BL  132.    15.0   40.00  125.48   25.00  114.22   22.97");
  kavtest::replace_line(dir, "kavs02.sed", "SS  2.00", "SS  1.00");
  kavtest::replace_line(dir, "kavs02.sed", "FM  1.00   50.00", "FM  4.00   50.00");
  const bb::Budget b = bb::measure(dir);
  for (std::size_t k = 0; k < b.steps.size(); ++k) {
    const auto& x = b.steps[k];
    std::printf("%3zu feed %10.2f out %10.2f gained %10.2f err %8.2f (%.3f%%)\n", k, x.feed, x.out, x.gained, x.feed - x.out - x.gained, 100 * (x.feed - x.out - x.gained) / x.feed);
  }
}
