// Section evaluations per point and step of whole runs: the first pass of an
// iteration takes back what the last pass of the one before evaluated, the
// stream tubes take the section totals from the point's hydraulics, and the
// suspended load and the routing share one tube division per section and
// step. Without any of that the examples evaluated a section 37.0 times
// (prismatic) and 14.1 times (junction) per point and step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e/harness.h"

using kavtest::copy_example;
using kavtest::run_program;
using kavtest::TempDir;

TEST(SectionCalls, EvaluationsPerPointAndStep) {
  const struct {
    const char* example;
    double most;  // kernel calls per point and step
  } cases[] = {{"prismatic", 6.0}, {"junction", 12.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.example);
    TempDir deck, elsewhere;
    copy_example(c.example, deck.path());
    const auto probe = elsewhere.path() / "probe.txt";
    ::setenv("KAV_PROBE_FILE", probe.c_str(), 1);
    const kavtest::RunResult r = run_program(deck.path());
    ::unsetenv("KAV_PROBE_FILE");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(probe);
    std::string w1, w2, w3;
    double calls = 0, points = 0, steps = 0;
    ASSERT_TRUE(in >> w1 >> calls >> w2 >> points >> w3 >> steps);
    ASSERT_GT(points * steps, 0.0);
    const double per = calls / (points * steps);
    EXPECT_LE(per, c.most);
    EXPECT_GE(per, 2.0);  // at least the last pass of one iteration
  }
}
