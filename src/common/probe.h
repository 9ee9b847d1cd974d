// Call counter of the section geometry kernel, for the benchmarks: how many
// times a run evaluates a cross section per point and per step.
//
// The kernel's entry adds one to geometry_calls (a plain increment, nothing
// else, so the count costs nothing that shows in a run). At the end of the
// program's run the entry point hands the count to write_report(), which
// writes one line to the file named by the environment variable
// KAV_PROBE_FILE:
//
//   geometry_calls <calls> points <points> steps <steps>
//
// points: the computational points of the network; steps: the computing
// steps (the first step, which only shows the initial state, not counted).
// Without the variable nothing is written, so the listings of a run do not
// depend on the probe.
//
// The counter is per thread: the helpers of the thread team
// (common/parallel.h) add theirs to other_threads_calls when they end a
// call's tasks, and the report gives the sum.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kav::probe {

inline thread_local std::uint64_t geometry_calls = 0;
inline std::atomic<std::uint64_t> other_threads_calls{0};

// Moves the calling thread's count into other_threads_calls.
inline void flush_thread_counts() {
  if (geometry_calls == 0) return;
  other_threads_calls.fetch_add(geometry_calls);
  geometry_calls = 0;
}

// The calls of the run: this thread's and those the helpers handed in.
inline std::uint64_t total_geometry_calls() { return geometry_calls + other_threads_calls.load(); }

inline void write_report(long points, long steps) {
  const char* path = std::getenv("KAV_PROBE_FILE");
  if (path == nullptr || *path == '\0') return;
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return;
  std::fprintf(f, "geometry_calls %llu points %ld steps %ld\n",
               static_cast<unsigned long long>(total_geometry_calls()), points, steps);
  std::fclose(f);
}

}  // namespace kav::probe
