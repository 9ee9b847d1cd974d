// The team of threads (common/parallel.h). The helpers are started on the
// first call that has work for them; between calls each looks out for the
// next one for some tens of microseconds (the calls of a step come close
// together, and a wake-up through the system costs more than many small
// tasks), then sleeps until the next call wakes it. A call hands out its task
// indices from one atomic counter, so a thread that finishes early takes the
// next task; one call slot serves every call, in turn.
#include "common/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/interrupt.h"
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
    quit_.store(true);
    wake_.fetch_add(1);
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
    // One call at a time in the one call slot.
    std::lock_guard<std::mutex> one(calls_);
    start_helpers(team - 1);
    Call& c = call_;
    c.task = task;
    c.n = n;
    c.next.store(0, std::memory_order_relaxed);
    c.helpers = team - 1;
    c.ran.store(0, std::memory_order_relaxed);
    c.failed = n;
    c.error = nullptr;
    // Open the call (a new generation, no helper in it); the helpers that
    // sleep are woken, those that still wait on the last call see it at once.
    const std::uint64_t gen = (state_.load() >> GEN_SHIFT) + 1;
    state_.store(gen << GEN_SHIFT);
    if (sleepers_.load() > 0) {
      wake_.fetch_add(1);
      wake_.notify_all();
    }
    work(c, 0);
    // Close it once every helper in it has left: none joins after that, so
    // the slot is free for the next call.
    for (;;) {
      std::uint64_t st = state_.load();
      if ((st & ACTIVE_MASK) == 0 && state_.compare_exchange_weak(st, st | CLOSED)) break;
      pause();
    }
    note(largest, c.ran.load());
    if (c.failed < n) *error = c.error;
    return c.failed;
  }

 private:
  struct Call {
    TaskRef task{[](int, int) {}};
    int n = 0;
    std::atomic<int> next{0};
    int helpers = 0;          // helpers 1..helpers may join
    std::atomic<int> ran{0};  // threads that ran a task
    int failed = 0;           // lowest task that threw (under m_)
    std::exception_ptr error;
  };

  // The state of the call slot: its generation, whether it is closed, and
  // the helpers in it.
  static constexpr int GEN_SHIFT = 32;
  static constexpr std::uint64_t CLOSED = std::uint64_t{1} << 31;
  static constexpr std::uint64_t ACTIVE_MASK = CLOSED - 1;

  // Rounds a helper looks for the next call before it sleeps (some tens of
  // microseconds: the calls of a step follow each other closely).
  static constexpr int SPIN_ROUNDS = 4000;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  static void note(std::atomic<int>& most, int k) {
    int cur = most.load();
    while (k > cur && !most.compare_exchange_weak(cur, k)) {
    }
  }

  void start_helpers(int k) {
    if (static_cast<int>(helpers_.size()) >= k) return;
    const interrupt::Blocked blocked;  // the signals that end a run go to the main thread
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

  // The generation of the slot once it differs from `seen` (or quitting).
  std::uint64_t next_call(std::uint64_t seen) {
    for (int r = 0; r < SPIN_ROUNDS; ++r) {
      const std::uint64_t st = state_.load();
      if ((st >> GEN_SHIFT) != seen || quit_.load()) return st;
      pause();
    }
    // Asleep until the wake-up count moves: a call opened after the count
    // was read moves it, or is seen before waiting.
    sleepers_.fetch_add(1);
    std::uint64_t st;
    for (;;) {
      const std::uint32_t w = wake_.load();
      st = state_.load();
      if ((st >> GEN_SHIFT) != seen || quit_.load()) break;
      wake_.wait(w);
    }
    sleepers_.fetch_sub(1);
    return st;
  }

  void helper(int worker) {
    std::uint64_t seen = 0;
    for (;;) {
      std::uint64_t st = next_call(seen);
      if (quit_.load()) return;
      seen = st >> GEN_SHIFT;
      // Join the call unless it has closed (or a newer one opened).
      bool joined = false;
      while ((st >> GEN_SHIFT) == seen && (st & CLOSED) == 0) {
        if (state_.compare_exchange_weak(st, st + 1)) {
          joined = true;
          break;
        }
      }
      if (!joined) continue;
      // Only workers below the call's team size: the callers' scratch is
      // sized to it.
      if (worker <= call_.helpers) work(call_, worker);
      // The section kernel's calls of this thread join the run's count.
      probe::flush_thread_counts();
      state_.fetch_sub(1);
    }
  }

  std::vector<std::thread> helpers_;
  std::mutex calls_;
  std::mutex m_;                        // a task's exception
  std::atomic<std::uint32_t> wake_{0};  // moved to wake the sleeping helpers
  Call call_;
  std::atomic<std::uint64_t> state_{CLOSED};
  std::atomic<int> sleepers_{0};
  std::atomic<bool> quit_{false};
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
