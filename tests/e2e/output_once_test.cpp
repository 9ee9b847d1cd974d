// Every output time is printed once, at the step nearest to it, however
// small the step: at DELT 0.01 h ten consecutive steps match an output time
// to tenths, and only the one whose elapsed time is the output time prints
// the page table and the updated sections.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(OutputTimes, EachIsPrintedOnceAtTheNearestStep) {
  const struct {
    double delt;  // h
    std::vector<double> tout;
    // The steps (IT) whose page tables the listing holds: the first (an
    // output time at 0), the second (always) and the nearest to each other
    // output time.
    std::vector<int> printed;
  } cases[] = {
      {0.01, {0.0, 1.0, 2.0}, {1, 2, 101, 201}},
      {0.03, {0.0, 0.5, 1.5}, {1, 2, 18, 51}},  // 0.51 and 1.50 h
      {0.5, {0.0, 1.0, 2.0}, {1, 2, 3, 5}},     // one step a time, as ever
  };
  const dk::Shape shape = dk::trapezoid(100.0, 2.0, 14.0);
  const double n = 0.03, slope = 0.0005, q = 2000.0;
  const double hn = dk::normal_depth(shape, n, slope, q);
  for (const auto& c : cases) {
    SCOPED_TRACE("DELT " + std::to_string(c.delt) + " h");
    dk::Deck d;
    d.add_prismatic_link(1, 2, 1, 5, 0.25, 0.0, 100.0, slope, shape, n, hn, q, 1);
    d.nodes = {{1, 2, -3, 1, 1, {-1}}, {2, 0, 1, 1, 2, {1}, 1}};
    d.sbc = slope;
    d.iunst = 1;
    d.indti = 1;
    d.tend = c.tout.back();
    d.delt = c.delt;
    d.output_times = c.tout;
    const std::vector<double> series = {q, 100.0, 100.0 + hn};
    d.levels = {{-999.0, 60.0, series}, {1000.0, 60.0, series}};
    d.routing = true;
    d.sed.sizes = {{0.25, 0.5}, {0.5, 1.0}};
    d.sed.bed = {{0.0, 0.4, 1.0}};
    d.sed.trib = {{2, {0.0, 0.5, 1.0}}};
    TempDir dir;
    d.write(dir.path());
    const RunResult r = run_program(dir.path());
    ASSERT_EQ(stop_code(r), 9999) << r.err;

    std::vector<int> printed;
    const std::regex page(R"(^1 +IT= *(\d+) tTIME=)");
    for (const auto& l : dk::lines_of(dir.read(dk::LISTING))) {
      std::smatch m;
      if (std::regex_search(l, m, page)) printed.push_back(std::stoi(m[1]));
    }
    EXPECT_EQ(printed, c.printed);

    // The updated sections: one time line per output time from the second
    // step on (the first sediment step is the second step).
    std::vector<std::string> times;
    for (const auto& l : dk::lines_of(dir.read("geometry.out")))
      if (l.rfind(" ttime=", 0) == 0) times.push_back(l);
    std::vector<std::string> want;
    for (std::size_t j = 1; j < c.tout.size(); ++j) {
      char b[32];
      std::snprintf(b, sizeof b, " ttime= %8.2f", c.tout[j]);
      want.push_back(b);
    }
    EXPECT_EQ(times, want);
  }
}

}  // namespace
