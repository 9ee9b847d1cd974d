// The team of threads (common/parallel.h). The helpers are started on the
// first call that has work for them and wait on a condition variable
// between calls; a call hands out its task indices from one atomic counter,
// so a thread that finishes early takes the next task.
#include "common/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/probe.h"
#include "common/stop.h"

namespace kav::parallel {

namespace {

int processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n;
  }
  const unsigned h = std::thread::hardware_concurrency();
  return h >= 1 ? static_cast<int>(h) : 1;
}

// Whether this thread is running a task (a call from a task runs its tasks
// on the thread itself).
thread_local bool t_in_task = false;
thread_local int t_worker = 0;

class Team {
 public:
  ~Team() {
    {
      std::lock_guard<std::mutex> g(m_);
      quit_ = true;
    }
    wake_.notify_all();
    for (auto& t : helpers_) t.join();
  }

  int size = 1;
  std::atomic<int> largest{0}, asked{0};

  int run(int n, TaskRef task, std::exception_ptr* error) {
    if (n <= 0) return n;
    const int team = t_in_task ? 1 : std::min(size, n);
    if (!t_in_task) note(asked, team);
    if (team <= 1) {
      if (!t_in_task) note(largest, 1);
      for (int t = 0; t < n; ++t) {
        try {
          task(t, t_in_task ? t_worker : 0);
        } catch (...) {
          *error = std::current_exception();
          return t;
        }
      }
      return n;
    }
    start_helpers(team - 1);
    Call call(task, n, team - 1);
    {
      std::lock_guard<std::mutex> g(m_);
      call_ = &call;
      ++generation_;
    }
    wake_.notify_all();
    work(call, 0);
    {
      // Every helper that joined has left the call before it ends.
      std::unique_lock<std::mutex> g(m_);
      done_.wait(g, [&] { return call.active == 0 && call.next.load() >= n; });
      call_ = nullptr;
    }
    note(largest, call.ran.load());
    if (call.failed < n) *error = call.error;
    return call.failed;
  }

 private:
  struct Call {
    Call(TaskRef t, int count, int h) : task(t), n(count), helpers(h), failed(count) {}
    TaskRef task;
    int n;
    std::atomic<int> next{0};
    int helpers;              // helpers 1..helpers may join
    std::atomic<int> ran{0};  // threads that ran a task
    int active = 0;           // helpers in the call (under the mutex)
    int failed;               // lowest task that threw (under the mutex)
    std::exception_ptr error;
  };

  static void note(std::atomic<int>& most, int k) {
    int cur = most.load();
    while (k > cur && !most.compare_exchange_weak(cur, k)) {
    }
  }

  void start_helpers(int k) {
    while (static_cast<int>(helpers_.size()) < k) {
      const int worker = static_cast<int>(helpers_.size()) + 1;
      helpers_.emplace_back([this, worker] { helper(worker); });
    }
  }

  // Takes tasks of the call until none is left.
  void work(Call& c, int worker) {
    for (bool first = true;; first = false) {
      const int t = c.next.fetch_add(1);
      if (t >= c.n) break;
      if (first) c.ran.fetch_add(1);
      t_in_task = true;
      t_worker = worker;
      try {
        c.task(t, worker);
        t_in_task = false;
      } catch (...) {
        t_in_task = false;
        std::lock_guard<std::mutex> g(m_);
        if (t < c.failed) {
          c.failed = t;
          c.error = std::current_exception();
        }
      }
    }
  }

  void helper(int worker) {
    unsigned long seen = 0;
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      wake_.wait(g, [&] { return quit_ || (generation_ != seen && call_ != nullptr); });
      if (quit_) return;
      seen = generation_;
      Call& c = *call_;
      // Only workers below the call's team size: the callers' scratch is
      // sized to it.
      if (worker > c.helpers) continue;
      ++c.active;
      g.unlock();
      work(c, worker);
      // The section kernel's calls of this thread join the run's count.
      probe::flush_thread_counts();
      g.lock();
      if (--c.active == 0) done_.notify_all();
    }
  }

  std::vector<std::thread> helpers_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  Call* call_ = nullptr;
  unsigned long generation_ = 0;
  bool quit_ = false;
};

Team& team() {
  static Team t;
  return t;
}

}  // namespace

void configure() {
  const char* v = std::getenv("KAV_THREADS");
  if (v == nullptr || *v == '\0') {
    set_team_size(std::min(processors_available(), MAX_THREADS));
    return;
  }
  const std::string text = v;
  bool digits = true;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  long n = 0;
  if (digits && text.size() <= 9) n = std::strtol(text.c_str(), nullptr, 10);
  if (!digits || n < 1 || n > MAX_THREADS)
    fatal(STATUS_RECORD, "environment variable KAV_THREADS = \"" + text +
                             "\": the thread count must be a whole number from 1 to " +
                             std::to_string(MAX_THREADS));
  set_team_size(static_cast<int>(n));
}

int team_size() { return team().size; }

void set_team_size(int n) { team().size = std::clamp(n, 1, MAX_THREADS); }

int largest_team_asked() { return team().asked.load(); }

int largest_team_seen() { return team().largest.load(); }

void reset_stats() {
  team().largest.store(0);
  team().asked.store(0);
}

int run_tasks(int n, TaskRef task, std::exception_ptr* error) { return team().run(n, task, error); }

}  // namespace kav::parallel
