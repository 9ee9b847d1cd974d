// The section kernel's call counter: a run with KAV_PROBE_FILE set writes
// the count, the network's points and the computing steps to that file, and
// every output file of the run is the same byte for byte as without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "e2e/harness.h"

using kavtest::copy_example;
using kavtest::run_program;
using kavtest::RunResult;
using kavtest::TempDir;

namespace {

struct Probe {
  bool read = false;
  unsigned long long calls = 0;
  long points = 0, steps = 0;
};

Probe read_probe(const kavtest::fs::path& p) {
  Probe r;
  std::ifstream in(p);
  std::string w1, w2, w3;
  if (in >> w1 >> r.calls >> w2 >> r.points >> w3 >> r.steps)
    r.read = w1 == "geometry_calls" && w2 == "points" && w3 == "steps";
  return r;
}

// The examples: their points (sum over the links) and their computing steps
// (TEND / DELT: the steps after the first, which shows the initial state).
struct Case {
  const char* example;
  long points, steps;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.example; }

class ProbeFile : public ::testing::TestWithParam<Case> {};

TEST_P(ProbeFile, CountsCallsAndLeavesTheOutputAlone) {
  const Case c = GetParam();
  TempDir plain, probed, elsewhere;
  copy_example(c.example, plain.path());
  copy_example(c.example, probed.path());
  const RunResult a = run_program(plain.path());
  const auto probe_path = elsewhere.path() / "probe.txt";
  ::setenv("KAV_PROBE_FILE", probe_path.c_str(), 1);
  const RunResult b = run_program(probed.path());
  ::unsetenv("KAV_PROBE_FILE");
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);

  // Without the variable no probe file appears; with it, the deck's files
  // are those of the plain run, byte for byte.
  int files = 0;
  for (const auto& e : kavtest::fs::directory_iterator(plain.path())) {
    const auto name = e.path().filename().string();
    ASSERT_TRUE(probed.exists(name)) << name;
    EXPECT_EQ(plain.read(name), probed.read(name)) << name;
    ++files;
  }
  for ([[maybe_unused]] const auto& e : kavtest::fs::directory_iterator(probed.path())) --files;
  EXPECT_EQ(files, 0) << "the probed run wrote files of its own into the deck";

  const Probe p = read_probe(probe_path);
  ASSERT_TRUE(p.read) << "probe file unreadable";
  EXPECT_EQ(p.points, c.points);
  EXPECT_EQ(p.steps, c.steps);
  // Every point is evaluated at least once a step, and a step of the
  // implicit scheme takes a few iterations of a few evaluations each.
  const double per = static_cast<double>(p.calls) / (p.points * p.steps);
  EXPECT_GE(per, 1.0);
  EXPECT_LE(per, 200.0);
}

INSTANTIATE_TEST_SUITE_P(Examples, ProbeFile,
                         ::testing::Values(Case{"junction", 24, 48}, Case{"prismatic", 21, 10}),
                         [](const auto& param_info) {
                           return std::string(param_info.param.example);
                         });

}  // namespace
