// The time loop: step levels of TMCHG and the pseudo-time march, the step
// head with its end test and time-step changes, the viscosity of the step.
#include "control/timeloop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"

using namespace kav;

namespace {

class TimeLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    units::reset();
  }
  void TearDown() override { units::reset(); }
};

// ---------------------------------------------------------------- TMCHG

struct LevelCase {
  int idt, idtt, idtmax;
  double f, g;  // expected factors of DELTBB and EPSYB; f < 0: no level
};

TEST_F(TimeLoopTest, TmchgTakesTheLevelFromIdtThenIdtt) {
  const LevelCase cases[] = {
      {1, 0, 20, 0.2, 50},
      {2, 0, 20, 0.5, 50},
      {3, 0, 20, 1, 50},
      {4, 0, 20, 2, 15},
      {5, 0, 20, 5, 7},
      {6, 0, 20, 10, 5},
      {7, 0, 20, 20, 4},
      {8, 0, 20, 30, 3},
      {9, 0, 20, 40, 2},
      {10, 0, 20, 50, 1},
      {11, 0, 20, 50, 1},
      {20, 0, 20, 50, 1},
      // Beyond IDTMAX the second counter names the level again from 1.
      {4, 1, 3, 0.2, 50},
      {5, 2, 3, 0.5, 50},
      {13, 10, 3, 50, 1},
      // IDT above 20 is no level even below IDTMAX; no IDTT level either.
      {21, 0, 30, -1, -1},
      {0, 0, 5, -1, -1},
      {4, 11, 3, -1, -1},
      {4, 0, 3, -1, -1},
  };
  for (const auto& c : cases) {
    State& s = st();
    s.IDT = c.idt;
    s.IDTT = c.idtt;
    s.IDTMAX = c.idtmax;
    s.DELTBB = 0.3f;
    s.EPSYB = 0.01f;
    s.DELTB = 7.0f;
    s.EPSY = 9.0f;
    TMCHG();
    SCOPED_TRACE("IDT=" + std::to_string(c.idt) + " IDTT=" + std::to_string(c.idtt));
    if (c.f < 0) {
      EXPECT_EQ(s.DELTB, 7.0f);
      EXPECT_EQ(s.EPSY, 9.0f);
    } else {
      // Level 1 divides by 5 (not a multiplication by 0.2).
      const float want = c.f == 0.2 ? static_cast<float>(0.3f / 5.0)
                                    : static_cast<float>(static_cast<double>(0.3f) * c.f);
      EXPECT_EQ(s.DELTB, want);
      EXPECT_EQ(s.EPSY, static_cast<float>(static_cast<double>(0.01f) * c.g));
    }
  }
}

// ---------------------------------------------------------------- march

// What the level control handed to each cycle.
struct CycleSeen {
  int idt, idtt, itglob;
  float deltb;
};

std::vector<CycleSeen> g_seen;
float g_dynmax = 0.0f, g_dqnmax = 0.0f;
CycleEnd g_end = CycleEnd::DONE;
int g_end_at = 0;  // the cycle (1-based) that returns g_end; the others DONE

CycleEnd fake_cycle() {
  State& s = st();
  g_seen.push_back({s.IDT, s.IDTT, s.ITGLOB, s.DELTB});
  ++s.ITER;
  s.DYNMAX = g_dynmax;
  s.DQNMAX = g_dqnmax;
  if (static_cast<int>(g_seen.size()) == g_end_at) return g_end;
  if (g_seen.size() > 1000) return CycleEnd::FAILED;  // a runaway march
  return CycleEnd::DONE;
}

struct MarchCase {
  const char* name;
  int iunst;
  float time;
  int idtmax, idttmx, itgmax;
  float dynmax;
  std::vector<int> idt, idtt;  // per cycle
  std::vector<float> deltb;    // per cycle
};

TEST_F(TimeLoopTest, MarchRunsTheLevelsInOrder) {
  // DELTBB 1, EPSYB 0.01 ft, EPSHYD 0.01 ft, EPSQ 1 cfs.
  const float L1 = 0.2f, L2 = 0.5f, L3 = 1.0f;
  const MarchCase cases[] = {
      // Levels 1, 2, 3, then IDTT 1 and 2 (levels 1 and 2 again), then FINISH.
      {"idtmax3-idttmx2",
       0,
       1.0f,
       3,
       2,
       0,
       5.0f,
       {1, 2, 3, 4, 5},
       {0, 0, 0, 1, 2},
       {L1, L2, L3, L1, L2}},
      // Not converged, IDTTMX 0: the levels up to IDTMAX, then FINISH.
      {"idttmx0-moving", 0, 1.0f, 3, 0, 0, 5.0f, {1, 2, 3}, {0, 0, 0}, {L1, L2, L3}},
      // Converged at once with IDTTMX 0: one cycle.
      {"idttmx0-still", 0, 1.0f, 3, 0, 0, 0.0f, {1}, {0}, {L1}},
      // ITGMAX 3 with the stages still moving: three cycles per level.
      {"itgmax3", 0, 1.0f, 1, 0, 3, 5.0f, {1, 1, 1}, {0, 0, 0}, {L1, L1, L1}},
      // Mode 1 after the start: one cycle with the true step DELT*UPD.
      {"mode1-true-step", 1, 0.5f, 3, 2, 3, 5.0f, {0}, {0}, {12.0f}},
      // Mode 1 at times of zero or less: the true step first, then the levels.
      {"mode1-pseudo", 1, 0.0f, 2, 0, 0, 5.0f, {0, 1, 2}, {0, 0, 0}, {12.0f, L1, L2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    State& s = st();
    s.iunst = c.iunst;
    s.TIME = c.time;
    s.DELT = 0.5f;
    s.UPD = 24.0f;
    s.IDTMAX = c.idtmax;
    s.IDTTMX = c.idttmx;
    s.ITGMAX = c.itgmax;
    s.DELTBB = 1.0f;
    s.EPSYB = 0.01f;
    s.EPSHYD = 0.01f;
    s.EPSQ = 1.0f;
    g_seen.clear();
    g_dynmax = c.dynmax;
    g_dqnmax = c.dynmax;
    g_end_at = 0;
    EXPECT_EQ(unsteady_march(fake_cycle), StepEnd::DONE);
    ASSERT_EQ(g_seen.size(), c.idt.size());
    for (std::size_t k = 0; k < g_seen.size(); ++k) {
      EXPECT_EQ(g_seen[k].idt, c.idt[k]) << "cycle " << k + 1;
      EXPECT_EQ(g_seen[k].idtt, c.idtt[k]) << "cycle " << k + 1;
      EXPECT_FLOAT_EQ(g_seen[k].deltb, c.deltb[k]) << "cycle " << k + 1;
    }
    // FINISH: the levels start afresh at the next step.
    EXPECT_EQ(s.IDT, 0);
    EXPECT_EQ(s.IDTT, 0);
    EXPECT_EQ(s.ITER, 0);
    EXPECT_EQ(s.ITGLOB, 0);
  }
}

TEST_F(TimeLoopTest, MarchEndsOnSettledSingularAndFailedCycles) {
  struct Case {
    CycleEnd end;
    StepEnd want;
    bool reset;  // counters cleared
  } cases[] = {
      {CycleEnd::SETTLED, StepEnd::DONE, true},
      {CycleEnd::SINGULAR, StepEnd::SINGULAR, false},
      {CycleEnd::FAILED, StepEnd::FAILED, false},
  };
  for (const auto& c : cases) {
    reset_state();
    State& s = st();
    s.IDTMAX = 6;
    s.IDTTMX = 2;
    s.ITGMAX = 0;
    s.DELTBB = 1.0f;
    s.EPSHYD = 0.01f;
    g_seen.clear();
    g_dynmax = 5.0f;
    g_end = c.end;
    g_end_at = 3;  // at level 3
    EXPECT_EQ(unsteady_march(fake_cycle), c.want);
    EXPECT_EQ(g_seen.size(), 3u);
    if (c.reset) {
      EXPECT_EQ(s.IDT, 0);
      EXPECT_EQ(s.IDTT, 0);
      EXPECT_EQ(s.ITGLOB, 0);
      EXPECT_EQ(s.ITER, 0);
    } else {
      EXPECT_EQ(s.IDT, 3);
    }
  }
}

// ------------------------------------------------------------ step head

// Runs step heads from the start values of the loop; returns the TIME of
// every step that runs.
std::vector<float> run_heads(float tbeg, float tend, float delt, int itmax) {
  State& s = st();
  s.TBEG = tbeg;
  s.TEND = tend;
  s.DELT = delt;
  s.DELT0 = delt;
  s.UPD = 1.0f;
  s.ITMAX = itmax;
  s.TIME = tbeg - delt;
  s.IT = 0;
  s.JCHG = 1;
  std::vector<float> times;
  while (step_head()) {
    EXPECT_EQ(s.ITPREV, s.IT - 1);
    times.push_back(s.TIME);
    if (times.size() > 1000) break;
  }
  return times;
}

TEST_F(TimeLoopTest, EndTestCountsStepsAndElapsedTime) {
  struct Case {
    float tbeg, tend, delt;
    int itmax;
    std::size_t steps;
  } cases[] = {
      {0, 10, 1, 12, 11},  // elapsed 11 > 10 at IT = 12
      {5, 10, 1, 7, 7},    // IT = 8 > ITMAX first
      {0, 5, 0.5f, 12, 11},
      {0, 0.5f, 1, 10, 1},  // elapsed 1 > 0.5 at the second step
  };
  for (const auto& c : cases) {
    reset_state();
    auto t = run_heads(c.tbeg, c.tend, c.delt, c.itmax);
    EXPECT_EQ(t.size(), c.steps) << "TBEG " << c.tbeg << " TEND " << c.tend;
    ASSERT_FALSE(t.empty());
    EXPECT_FLOAT_EQ(t.front(), c.tbeg);
  }
}

TEST_F(TimeLoopTest, StepChangesApplyOncePerStepFromTheirTime) {
  struct Case {
    const char* name;
    std::vector<float> tchg;
    std::vector<float> times;  // TIME of steps 1..n
  } cases[] = {
      {"two pairs", {2.0f, 0.5f, 3.0f, 0.25f}, {0, 1, 2, 2.5f, 3, 3.25f, 3.5f}},
      // The second pair is already due when the first applies: next step.
      {"due together", {1.0f, 0.5f, 1.2f, 0.25f}, {0, 1, 1.5f, 1.75f, 2, 2.25f, 2.5f}},
      // A pair before the start applies at the first step.
      {"before start", {-5.0f, 2.0f}, {1, 3, 5, 7, 9, 11, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    State& s = st();
    s.JNBDT = static_cast<int>(c.tchg.size());
    for (std::size_t j = 0; j < c.tchg.size(); ++j) s.TCHG(static_cast<int>(j + 1)) = c.tchg[j];
    auto t = run_heads(0, 100, 1, 7);
    ASSERT_EQ(t.size(), c.times.size());
    for (std::size_t k = 0; k < t.size(); ++k)
      EXPECT_FLOAT_EQ(t[k], c.times[k]) << "step " << k + 1;
  }
}

TEST_F(TimeLoopTest, HalvedStepEndsAfterAsManyStepsAtAnEarlierTime) {
  State& s = st();
  s.JNBDT = 2;
  s.TCHG(1) = 3.0f;
  s.TCHG(2) = 0.5f;
  auto t = run_heads(0, 10, 1, 12);
  ASSERT_EQ(t.size(), 11u);
  EXPECT_FLOAT_EQ(t.back(), 6.5f);
  EXPECT_EQ(s.JCHG, 3);
}

TEST_F(TimeLoopTest, OnlyTheFirstStepTakesTheFirstStepMode) {
  State& s = st();
  s.MODEFS = 2;
  s.ITMAX = 12;
  s.DELT = s.DELT0 = 1.0f;
  s.TEND = 10.0f;
  s.UPD = 1.0f;
  s.TIME = -1.0f;
  ASSERT_TRUE(step_head());
  EXPECT_EQ(s.MODEW, 2);
  ASSERT_TRUE(step_head());
  EXPECT_EQ(s.MODEW, 0);
}

// ------------------------------------------------------------ viscosity

TEST_F(TimeLoopTest, ViscosityIsTheNextTableTemperatureUp) {
  State& s = st();
  for (int k = 1; k <= 72; ++k) {
    s.TEMPT(k) = 31.0f + k;
    s.VISCT(k) = static_cast<float>(k);
  }
  const struct {
    float temp;
    float k;
  } cases[] = {
      {32.5f, 2},   {120.0f, 72}, {32.0f, 1}, {0.0f, 1},
      {103.0f, 72}, {102.5f, 72}, {33.0f, 2}, {std::numeric_limits<float>::quiet_NaN(), 72}};
  for (const auto& c : cases) {
    s.TEMPW = c.temp;
    viscosity_of_step();
    EXPECT_EQ(s.VISC, c.k) << "TEMPW " << c.temp;
  }
}

// --------------------------------------------------- input of the loop

TEST_F(TimeLoopTest, StationOutsideTheNetworkEndsBeforeTheLoop) {
  State& s = st();
  s.JLINKS = 1;
  s.II(1) = 5;
  s.nu1 = 2;
  s.NULINK(1) = 1;
  s.NUPT(1) = 5;
  s.NULINK(2) = 1;
  s.NUPT(2) = 6;
  try {
    check_loop_input();
    ADD_FAILURE() << "no stop";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.status, STATUS_INDEX);
    EXPECT_NE(f.message.find("output station 2"), std::string::npos) << f.message;
  }
}

}  // namespace
