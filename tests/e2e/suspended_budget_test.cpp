// The suspended-load budget over whole runs, from the tables of the program
// run step by step (e2e/susbudget.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "e2e/harness.h"
#include "e2e/susbudget.h"

using kavtest::copy_example;
using kavtest::replace_line;
using kavtest::TempDir;
namespace sb = kavtest::susbudget;

namespace {

const char* SWITCHES = "SW     5       1       1       0      15       0       0       1       0";
const char* BOUNDARY = "BC     0       0       0       0       0       0";

void print(const sb::Run& r) {
  if (!std::getenv("KAV_BUDGET_PRINT")) return;
  std::printf("%4s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %9s\n", "step", "m_start",
              "m_end", "in", "out", "adv", "disp", "trans", "react", "back", "bed", "clip", "resid",
              "res/thr");
  sb::StepBudget t;
  double worst = 0.0;
  for (const auto& b : r.steps) {
    const double rel = b.residual() / b.throughput();
    worst = std::max(worst, std::fabs(rel));
    std::printf("%4d %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %9.5f\n",
                b.step, b.m_start, b.m_end, b.in, b.out, b.adv, b.disp, b.trans, b.react, b.back, b.bed,
                b.clip, b.residual(), rel);
    if (std::getenv("KAV_WATER")) std::printf("      water in %.1f out %.1f dV %.1f  res %.5f\n", b.win, b.wout, b.dvol, (b.dvol - b.win + b.wout) / b.win);
    t.in += b.in;
    t.out += b.out;
    t.adv += b.adv;
    t.disp += b.disp;
    t.trans += b.trans;
    t.react += b.react;
    t.back += b.back;
    t.bed += b.bed;
    t.clip += b.clip;
  }
  std::printf("tot  %10s %10s %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f %10.1f  worst %.5f\n", "",
              "", t.in, t.out, t.adv, t.disp, t.trans, t.react, t.back, t.bed, t.clip, worst);
}

TEST(SuspendedBudget, JunctionWithEveryProcess) {
  TempDir dir;
  copy_example("junction", dir.path());
  replace_line(dir, "kavs02.sed", "FM  1.00   50.00", "FM  4.00   50.00");
  const char* isusp = std::getenv("KAV_ISUSP2") ? std::getenv("KAV_ISUSP2") : "15";
  char sw[100];
  std::snprintf(sw, sizeof sw, "SW     5       1       1       1%8s       0       0       1       0", isusp);
  replace_line(dir, "kavs05.hyd", SWITCHES, sw);
  replace_line(dir, "kavs05.hyd", BOUNDARY, "BC     0       0       0       1       0       0");
  const sb::Run r = sb::run(dir.path());
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.steps.size(), 48u);
  print(r);
}

}  // namespace
