// The thread count (KAV_THREADS) changes nothing a run writes: the junction
// example with the suspended load and every process (three links of 7 to 10
// points, 7 size classes, 3 stream tubes) gives the same output files and
// console, byte for byte, with one thread and with several; the run really
// spreads its work over the team asked for; and a thread count that is not
// a whole number from 1 up ends the run as an input error naming the
// variable.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "common/parallel.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/kavelton.h"
#include "e2e/harness.h"

using kavtest::copy_example;
using kavtest::replace_line;
using kavtest::run_program;
using kavtest::RunResult;
using kavtest::TempDir;
namespace fs = std::filesystem;

namespace {

// KAV_THREADS set to a value while an object lives (unset with nullptr),
// as it was afterwards.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const char* value) {
    const char* was = std::getenv("KAV_THREADS");
    had_ = was != nullptr;
    if (had_) old_ = was;
    if (value)
      setenv("KAV_THREADS", value, 1);
    else
      unsetenv("KAV_THREADS");
  }
  ~ThreadsVariable() {
    if (had_)
      setenv("KAV_THREADS", old_.c_str(), 1);
    else
      unsetenv("KAV_THREADS");
  }
  ThreadsVariable(const ThreadsVariable&) = delete;
  ThreadsVariable& operator=(const ThreadsVariable&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// The junction example with the suspended load and every process (ISUSP2
// 15), the mixing coefficients from the shear velocity (ISUSP3 1), a
// bed-load formula (4).
void suspended_junction(const TempDir& dir) {
  copy_example("junction", dir.path());
  replace_line(dir, "kavs02.sed", "FM  1.00   50.00", "FM  4.00   50.00");
  replace_line(dir, "kavs05.hyd",
               "SW     5       1       1       0      15       0       0       1       0",
               "SW     5       1       1       1      15       1       0       1       0");
}

// Every file of a directory, by name.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> f;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) f[e.path().filename().string()] = TempDir::slurp(e.path());
  return f;
}

struct Outcome {
  RunResult run;
  std::map<std::string, std::string> files;
};

// The run `many` wrote what the run `one` wrote: status, console, every file.
void expect_same_run(const Outcome& many, const Outcome& one) {
  ASSERT_EQ(many.run.status, one.run.status);
  EXPECT_EQ(many.run.out, one.run.out);
  EXPECT_EQ(many.run.err, one.run.err);
  ASSERT_EQ(many.files.size(), one.files.size());
  for (const auto& [name, bytes] : one.files) {
    ASSERT_NE(many.files.count(name), 0u) << name;
    EXPECT_TRUE(many.files.at(name) == bytes) << name << " differs";
  }
}

Outcome run_with_threads(const char* threads) {
  TempDir dir;
  suspended_junction(dir);
  const ThreadsVariable v(threads);
  Outcome o;
  o.run = run_program(dir.path());
  o.files = files_of(dir.path());
  return o;
}

TEST(Threads, AnyThreadCountWritesTheSameRunByteForByte) {
  const Outcome one = run_with_threads("1");
  ASSERT_EQ(one.run.status, 0) << one.run.err;
  ASSERT_NE(one.files.count("kavs11.out"), 0u);
  // The suspended-load listing holds concentrations (the run has them).
  ASSERT_GT(one.files.at("kavs11.out").size(), 10000u);
  for (const char* n : {"4", "3", "8"}) {
    SCOPED_TRACE(std::string("KAV_THREADS ") + n);
    expect_same_run(run_with_threads(n), one);
  }
}

// The same run in-process with 4 threads: the suspended-load step handed
// its work to a team of 4, and its listing is the one of the program with
// one thread.
TEST(Threads, TheRunSpreadsOverTheTeamAskedFor) {
  const Outcome one = run_with_threads("1");
  ASSERT_EQ(one.run.status, 0);
  TempDir dir;
  suspended_junction(dir);
  const ThreadsVariable v("4");
  kav::reset_state();
  kav::units::reset();
  kav::parallel::reset_stats();
  const fs::path here = fs::current_path();
  fs::current_path(dir.path());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = kav::KAVELTON1_0();
  static_cast<void>(testing::internal::GetCapturedStdout());
  static_cast<void>(testing::internal::GetCapturedStderr());
  fs::current_path(here);
  const int team = kav::parallel::team_size();
  const int asked = kav::parallel::largest_team_asked();
  const int seen = kav::parallel::largest_team_seen();
  kav::parallel::set_team_size(1);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(team, 4);
  // The deck has the work for 4 threads at once (7 classes, 7 to 10
  // sections a link), and some of it ran on more than one thread (on a busy
  // machine a helper may find every task of a call taken).
  EXPECT_EQ(asked, 4);
  EXPECT_GE(seen, 2);
  EXPECT_LE(seen, 4);
  EXPECT_TRUE(files_of(dir.path()).at("kavs11.out") == one.files.at("kavs11.out"));
}

TEST(Threads, ABadThreadCountIsAnInputErrorNamingTheVariable) {
  for (const char* bad : {"0", "-2", "four", "4x", " 4", "2.5", "100000"}) {
    SCOPED_TRACE(std::string("KAV_THREADS \"") + bad + "\"");
    TempDir dir;
    suspended_junction(dir);
    const ThreadsVariable v(bad);
    const RunResult r = run_program(dir.path());
    EXPECT_EQ(r.status, kav::STATUS_RECORD);
    EXPECT_NE(r.err.find("KAV_THREADS"), std::string::npos) << r.err;
    // Nothing is written before the thread count is known.
    EXPECT_FALSE(dir.exists("kavs11.out"));
  }
  // Unset or empty: the processors the run may use; a run ends normally.
  for (const char* fine : {"", "1"}) {
    TempDir dir;
    suspended_junction(dir);
    const ThreadsVariable v(fine);
    EXPECT_EQ(run_program(dir.path()).status, 0);
  }
}

}  // namespace

namespace {

// A section of the junction with two coincident points under water: the
// section kernel writes a line to the main listing at every evaluation of it.
// The evaluations made ahead by the thread team write none (and keep none of
// them), so the lines come out where a serial run writes them, as many.
TEST(Threads, TheKernelsListingLinesComeOutInTheirPlaceAtAnyThreadCount) {
  const auto run = [](const char* threads) {
    TempDir dir;
    suspended_junction(dir);
    replace_line(
        dir, "kavs05.hyd",
        "GR 22.22   81.80   21.86   84.60   21.26   90.50   21.01   93.40   20.00  109.40",
        "GR 22.22   81.80   22.22   81.80   21.26   90.50   21.01   93.40   20.00  109.40");
    const ThreadsVariable v(threads);
    Outcome o;
    o.run = run_program(dir.path());
    o.files = files_of(dir.path());
    return o;
  };
  const Outcome one = run("1");
  ASSERT_EQ(one.run.status, 0) << one.run.err;
  std::size_t lines = 0;
  for (const auto& [name, bytes] : one.files)
    for (std::size_t at = bytes.find("dper=0"); at != std::string::npos;
         at = bytes.find("dper=0", at + 1))
      ++lines;
  ASSERT_GT(lines, 10u);
  expect_same_run(run("4"), one);
}

}  // namespace
