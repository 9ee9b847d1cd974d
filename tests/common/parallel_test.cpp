// The thread team: every task runs once, on a worker below the team size;
// the exception of the lowest task that threw is the one handed back, as a
// serial loop would meet it, after every other task has run; a call from
// inside a task runs on the task's own thread.
#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace par = kav::parallel;

namespace {

// The team size set for a test, 1 again afterwards.
struct Team {
  explicit Team(int n) {
    par::set_team_size(n);
    par::reset_stats();
  }
  ~Team() { par::set_team_size(1); }
};

TEST(ThreadTeam, EveryTaskRunsOnceOnAWorkerOfTheTeam) {
  const struct { int team, tasks; } cases[] = {{1, 5}, {4, 1}, {4, 3}, {4, 64}, {8, 1000}, {3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.team) + " threads, " + std::to_string(c.tasks) + " tasks");
    const Team t(c.team);
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(c.tasks));
    std::atomic<int> bad_worker{0};
    par::for_each(c.tasks, [&](int k, int w) {
      runs[static_cast<std::size_t>(k)].fetch_add(1);
      if (w < 0 || w >= c.team) bad_worker.fetch_add(1);
    });
    for (int k = 0; k < c.tasks; ++k) EXPECT_EQ(runs[static_cast<std::size_t>(k)].load(), 1) << k;
    EXPECT_EQ(bad_worker.load(), 0);
    EXPECT_LE(par::largest_team_seen(), std::max(1, std::min(c.team, c.tasks)));
    EXPECT_EQ(par::largest_team_asked(), c.tasks > 0 ? std::min(c.team, c.tasks) : 0);
  }
}

// Tasks that wait for each other can only end when several run at once.
TEST(ThreadTeam, TheTasksOfACallRunAtTheSameTime) {
  const Team t(4);
  std::atomic<int> arrived{0};
  par::for_each(4, [&](int, int) {
    arrived.fetch_add(1);
    while (arrived.load() < 4) {
    }
  });
  EXPECT_EQ(par::largest_team_seen(), 4);
}

TEST(ThreadTeam, TheLowestTaskThatThrewIsTheOneHandedBack) {
  for (int team : {1, 4}) {
    SCOPED_TRACE(std::to_string(team) + " threads");
    const Team t(team);
    std::atomic<int> ran{0};
    std::exception_ptr e;
    const int failed = par::run_tasks(
        40,
        [&](int k, int) {
          if (k == 31 || k == 7 || k == 12) throw std::runtime_error("task " + std::to_string(k));
          ran.fetch_add(1);
        },
        &e);
    EXPECT_EQ(failed, 7);
    ASSERT_TRUE(e);
    try {
      std::rethrow_exception(e);
    } catch (const std::runtime_error& x) {
      EXPECT_STREQ(x.what(), "task 7");
    }
    // With several threads the tasks after the first failure still run;
    // serially the call stops there, as a loop would.
    if (team == 1)
      EXPECT_EQ(ran.load(), 7);
    else
      EXPECT_EQ(ran.load(), 37);
    EXPECT_THROW(par::for_each(3,
                               [](int k, int) {
                                 if (k == 2) throw std::runtime_error("x");
                               }),
                 std::runtime_error);
  }
}

TEST(ThreadTeam, ACallFromATaskRunsOnItsThread) {
  const Team t(4);
  std::atomic<int> inner{0}, foreign{0};
  par::for_each(8, [&](int, int w) {
    par::for_each(5, [&](int, int wi) {
      inner.fetch_add(1);
      if (wi != w) foreign.fetch_add(1);
    });
  });
  EXPECT_EQ(inner.load(), 40);
  EXPECT_EQ(foreign.load(), 0);
}

}  // namespace
