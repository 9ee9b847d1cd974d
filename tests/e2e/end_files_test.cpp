// The files a run leaves for the next one: the final bed gradation of a bed
// that clear water has armoured, and the updated sections of a deck high
// above its datum, read back as the sections of a new deck.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

// A trapezoid 100 ft wide at the bed with 2:1 banks 14 ft high, surveyed
// every 10 ft across the bed and every foot up the banks: at the flows
// below, many bank points stand dry.
dk::Shape banked_trapezoid() {
  dk::Shape s;
  for (int h = 14; h > 0; --h) s.push_back({2.0 * (14 - h), static_cast<double>(h)});
  for (int x = 0; x <= 100; x += 10) s.push_back({28.0 + x, 0.0});
  for (int h = 1; h <= 14; ++h) s.push_back({128.0 + 2.0 * h, static_cast<double>(h)});
  return s;
}

// A channel of `points` points a quarter mile apart, bed at `datum` at the
// outlet rising by `slope`, from an inflow node (discharge series 1, its
// sediment series 2 as read, `feed` t/day) to a node held at normal depth.
dk::Deck channel(double datum, double slope, double q, int points, double feed) {
  const dk::Shape shape = banked_trapezoid();
  const double n = 0.03, hn = dk::normal_depth(shape, n, slope, q);
  dk::Deck d;
  d.add_prismatic_link(1, 2, 1, points, 0.25, 0.0, datum, slope, shape, n, hn, q, 1);
  d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}, 1}};
  d.sbc = slope;
  d.iunst = 1;
  d.delt = 0.5;
  const std::vector<double> series = {q, feed, datum + hn};
  d.levels = {{0.0, 60.0, series}, {1000.0, 60.0, series}};
  d.routing = true;
  return d;
}

// The lines of the last block of updated sections in a file: the NS and GR
// records after its last time line.
std::vector<std::string> last_block(const std::string& text) {
  const std::vector<std::string> lines = dk::lines_of(text);
  std::size_t from = lines.size();
  while (from > 0 && lines[from - 1].rfind(" ttime=", 0) != 0) --from;
  std::vector<std::string> block;
  for (std::size_t k = from; k < lines.size(); ++k)
    if (lines[k].rfind("NS", 0) == 0 || lines[k].rfind("GR", 0) == 0) block.push_back(lines[k]);
  return block;
}

// A field of a record read as the section reader takes it (two implied
// decimals when it has no point).
double field(const std::string& line, std::size_t at, std::size_t width) {
  const std::string f = line.substr(at, width);
  double v = std::strtod(f.c_str(), nullptr);
  if (f.find_first_of(".Ee") == std::string::npos) v /= 100.0;
  return v;
}

// The elevations of the GR records of a block, in order.
std::vector<double> elevations(const std::vector<std::string>& block) {
  std::vector<double> z;
  for (const std::string& l : block) {
    if (l.rfind("GR", 0) != 0) continue;
    for (std::size_t at = 2; at < l.size(); at += at == 2 ? 14 : 16)
      z.push_back(field(l, at, at == 2 ? 6 : 8));
  }
  return z;
}

// Clear water over a bed of two sand classes and a gravel too coarse to move
// (0.25-0.5, 0.5-1 and 16-32 mm, a gap between the sand and the gravel) digs
// the sand out of the wetted bed: upstream, where the scour has gone on
// longest, every point under water is gravel alone, while the dry bank points
// keep the sand they started with. The final gradation file gives the
// gradation of the bed the water works on, the one the point's median size
// is taken from: its median, interpolated in the written fractions inside
// each class's own limits, is the median written on the same line, and the
// armoured points show no sand.
TEST(EndFiles, FinalGradationOfAnArmouredBed) {
  dk::Deck d = channel(100.0, 0.001, 3000.0, 11, 0.0);
  d.tend = 30.0;
  d.sed.altf = 5.0;
  d.sed.sizes = {{0.25, 0.5}, {0.5, 1.0}, {16.0, 32.0}};
  d.sed.bed = {{0.0, 0.3, 0.6, 1.0}};
  d.sed.trib = {{2, {0.0, 0.5, 1.0, 1.0}}};
  TempDir dir;
  d.write(dir.path());
  const RunResult r = run_program(dir.path());
  ASSERT_EQ(stop_code(r), 9999) << r.err;

  // Median of the fractions f of the classes lo-hi (mm), linear inside the
  // class where the cumulative fraction reaches 0.5.
  const double lo[] = {0.25, 0.5, 16.0}, hi[] = {0.5, 1.0, 32.0};
  const auto median = [&](const double* f) {
    double below = 0.0;
    for (int k = 0; k < 3; ++k) {
      if (below + f[k] >= 0.5 && f[k] > 0.0) return lo[k] + (hi[k] - lo[k]) * (0.5 - below) / f[k];
      below += f[k];
    }
    return hi[2];
  };
  const std::vector<std::string> lines = dk::lines_of(dir.read("kavs60.out"));
  ASSERT_EQ(lines.size(), 3u + 11u);
  for (int I = 1; I <= 11; ++I) {
    const std::string& l = lines[static_cast<std::size_t>(2 + I)];
    SCOPED_TRACE(l);
    ASSERT_EQ(l.size(), 10u + 4 * 8);
    EXPECT_EQ(std::stoi(l.substr(5, 5)), I);
    const double d50 = field(l, 10, 8);
    const double f[] = {field(l, 18, 8), field(l, 26, 8), field(l, 34, 8)};
    EXPECT_NEAR(f[0] + f[1] + f[2], 1.0, 2e-4);
    // Four decimals of each fraction: about 16 mm / 0.8 x 1.5e-4 in the
    // gravel class.
    EXPECT_NEAR(d50, median(f), 5e-3);
    if (I >= 10) {
      EXPECT_EQ(l.substr(18, 16), "  0.0000  0.0000") << "sand left in an armoured bed";
    }
  }
}

// A deck whose bed lies at 1,250 ft: the updated sections the run writes
// read back as the cross sections of a new deck, which runs, and holds the
// same bed within the printed precision. The restarted deck freezes its bed,
// so that its first block of updated sections is the bed it read: the same
// text as the block it was given.
TEST(EndFiles, UpdatedSectionsHighAboveTheDatumRestartARun) {
  constexpr double DATUM = 1250.0;
  dk::Deck d = channel(DATUM, 0.001, 3000.0, 11, 0.0);
  d.tend = 10.0;
  d.output_times = {5.0, 10.0};
  d.sed.sizes = {{0.25, 0.5}, {0.5, 1.0}};
  d.sed.bed = {{0.0, 0.4, 1.0}};
  d.sed.trib = {{2, {0.0, 0.5, 1.0}}};
  TempDir first;
  d.write(first.path());
  const RunResult r1 = run_program(first.path());
  ASSERT_EQ(stop_code(r1), 9999) << r1.err;
  const std::string geometry = first.read("geometry.out");
  const std::vector<std::string> block = last_block(geometry);
  ASSERT_EQ(block.size(), 11u * (1 + 8));  // 39 points: 8 records each
  for (const char* f : {"geometry.out", "ws_depth.out", "kavs03.out"})
    EXPECT_EQ(first.read(f).find('*'), std::string::npos) << f;
  // The bed has moved: the block is not the deck's own sections.
  const std::vector<double> z = elevations(block);
  ASSERT_EQ(z.size(), 11u * 39);
  const dk::Shape shape = banked_trapezoid();
  double moved = 0.0;
  for (std::size_t k = 0; k < z.size(); ++k) {
    const std::size_t I = k / 39;  // the block runs from point 1 up
    const double surveyed =
        DATUM + 0.001 * 0.25 * 5280.0 * static_cast<double>(I) + shape[k % 39].z;
    moved = std::max(moved, std::fabs(z[k] - surveyed));
  }
  EXPECT_GT(moved, 0.05);

  // The new deck: the same, its sections those of the block (the last with
  // its number negative), its bed frozen.
  dk::Deck d2 = d;
  d2.isedopt = 1;
  std::vector<std::string> hyd = dk::lines_of(d2.hydraulic());
  std::string text;
  bool in_sections = false;
  for (const std::string& l : hyd) {
    if (l.rfind("NS", 0) == 0 || l.rfind("GR", 0) == 0) {
      if (!in_sections) {
        for (std::size_t k = 0; k < block.size(); ++k) {
          std::string b = block[k];
          if (k == block.size() - 9) {
            const std::string n = std::to_string(-std::stoi(b.substr(2, 6)));
            b.replace(2, 6, std::string(6 - n.size(), ' ') + n);
          }
          text += b + "\n";
        }
      }
      in_sections = true;
      continue;
    }
    text += l + "\n";
  }
  TempDir second;
  d2.write(second.path());
  second.write(dk::HYDRAULIC, text);
  const RunResult r2 = run_program(second.path());
  ASSERT_EQ(stop_code(r2), 9999) << r2.err;

  // Its first block (the first sediment step, before any time line) is the
  // block it read.
  const std::vector<std::string> again = dk::lines_of(second.read("geometry.out"));
  std::vector<std::string> first_block;
  for (const std::string& l : again) {
    if (l.rfind(" ttime=", 0) == 0) break;
    if (l.rfind("NS", 0) == 0 || l.rfind("GR", 0) == 0) first_block.push_back(l);
  }
  EXPECT_EQ(first_block, block);

  // The lowest points: the first run's at its end against the second's as
  // read, within the tenth of a foot the first value of a record keeps.
  const std::vector<dk::Row> end1 = dk::last_table(first.read(dk::LISTING), 11);
  const std::vector<dk::Row> start2 = dk::page_rows(second.read(dk::LISTING));
  ASSERT_EQ(end1.size(), 11u);
  ASSERT_GE(start2.size(), 11u);
  for (std::size_t k = 0; k < 11; ++k) {
    EXPECT_EQ(start2[k].pt, end1[k].pt);
    EXPECT_NEAR(start2[k].thalweg, end1[k].thalweg, 0.05 + 5e-4) << "point " << end1[k].pt;
  }
}

}  // namespace
