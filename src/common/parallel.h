// A team of threads for independent work: run_tasks(n, task) calls
// task(t, worker) once for every t = 0..n-1, spread over the team; the
// caller's thread is worker 0 and takes tasks too. The tasks of one call
// must be independent of each other (no task reads what another writes, and
// no two write the same value); a task that needs scratch storage takes the
// worker's own (worker < team_size()). Every result that sums or orders
// over tasks is put together by the caller after the call, in task order,
// so that a run gives the same numbers at any thread count.
//
// The team size is read from the environment variable KAV_THREADS by
// configure() at the start of a run: a positive integer (at most
// MAX_THREADS; 1 runs every task on the caller's thread). Unset or empty,
// the team has one thread per processor the process may run on (its
// affinity mask, so a run pinned to one processor runs serially). Any other
// value is an input error naming the variable.
//
// A task that throws does not stop the others of its call; after every task
// has ended, the exception of the lowest task index that threw is rethrown
// (for_each) or handed back (run_tasks), as a serial loop over the tasks
// would have met it first.
#pragma once

#include <algorithm>
#include <exception>
#include <type_traits>
#include <utility>

namespace kav::parallel {

inline constexpr int MAX_THREADS = 256;

// Reads KAV_THREADS (see above); a bad value ends the run with
// STATUS_RECORD and a diagnostic naming the variable.
void configure();

// The team size configured (1 before configure()).
int team_size();
// Sets the team size directly (tests and benchmarks), 1..MAX_THREADS.
void set_team_size(int n);

// Since the last reset_stats() (tests: the work really went to the team):
// the largest team a call was handed to (the team size, or fewer when the
// call had fewer tasks), and the largest number of threads that ran tasks
// of one call (a helper that wakes after the other threads have taken every
// task runs none).
int largest_team_asked();
int largest_team_seen();
void reset_stats();

// A non-owning reference to a callable void(int task, int worker).
class TaskRef {
 public:
  // The callable lives at least as long as the call it is handed to (a
  // temporary: to the end of the full expression).
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TaskRef>>>
  TaskRef(F&& f)  // NOLINT: implicit, as a function reference
      : obj_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, int t, int w) { (*static_cast<std::remove_reference_t<F>*>(o))(t, w); }) {
  }
  void operator()(int t, int w) const { call_(obj_, t, w); }

 private:
  void* obj_;
  void (*call_)(void*, int, int);
};

// Runs task(t, worker) for t = 0..n-1. Returns the lowest t whose task
// threw, its exception in *error; n when none threw.
int run_tasks(int n, TaskRef task, std::exception_ptr* error);

// As run_tasks, rethrowing the exception of the lowest task that threw.
template <class F>
void for_each(int n, F&& task) {
  std::exception_ptr e;
  if (run_tasks(n, TaskRef(task), &e) < n) std::rethrow_exception(e);
}

// task(i, worker) for the items i = 1..n, `per_task` neighbouring items to a
// task (at least one), each part in order: the points or sections of a link
// in parts large enough to outweigh taking them. As for_each otherwise.
template <class F>
void for_each_part(int n, int per_task, F&& task) {
  if (n < 1) return;
  const int k = std::max(per_task, 1);
  for_each((n + k - 1) / k, [&](int t, int worker) {
    const int last = std::min(n, (t + 1) * k);
    for (int i = t * k + 1; i <= last; ++i) task(i, worker);
  });
}

}  // namespace kav::parallel
