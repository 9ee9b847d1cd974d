// Timing and memory of whole unsteady runs (modes 0 and 1) on generated
// full-capacity decks (bench/deckgen.h): 15 links with a split that rejoins,
// 15 nodes in three node groups, up to 200 points a link and 497 points a
// section.
//
//  (i)   one solver iteration (LINKS1, NODES1, LINKS2) against the section
//        geometry passes it makes (GEOBRA at every point), side by side in
//        the same process on a deck loaded through the program's input phases;
//        the iteration evaluates every point twice (LINKS1 once per point,
//        LINKS2 once), so the figure of merit is iteration / (2 passes);
//  (ii)  the cost per iteration at 50/100/200 points a link and at 50/200/497
//        points a section;
//  (iii) whole runs: iterations per step and time per simulated day, modes 0
//        (days, pseudo-time march to the steady state) and 1 (hours, a flood);
//  (iv)  peak resident memory of a spawned run of the program against the
//        pages of the shared tables the run writes (measured in a child that
//        runs the program in-process and reads its own /proc/self/smaps).
//
// Usage: unsteady_bench [--quick] [--memory]   (--memory: (iv) alone)
//        unsteady_bench --measure DIR OUT PROGRAM   (child of (iv))
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/kavelton.h"
#include "control/output.h"
#include "control/timeloop.h"
#include "deckgen.h"
#include "hydraulics/geobra.h"
#include "hydraulics/links.h"
#include "hydraulics/nodes.h"

extern char** environ;

using namespace kav;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A scratch directory for the generated decks, removed at the end.
struct Scratch {
  fs::path root;
  Scratch() {
    root = fs::temp_directory_path() / ("kavbench-" + std::to_string(::getpid()));
    fs::create_directories(root);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path deck(const std::string& name, const kavbench::DeckSpec& spec) const {
    fs::path d = root / name;
    fs::create_directories(d);
    kavbench::write_deck(spec, d);
    return d;
  }
};

// Runs f with the working directory set to dir.
template <class F>
auto in_dir(const fs::path& dir, F&& f) {
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  struct Back {
    fs::path p;
    ~Back() { fs::current_path(p); }
  } back{here};
  return f();
}

// Loads a deck through the program's input phases into a fresh state.
bool load(const fs::path& dir) {
  reset_state();
  units::reset();
  return in_dir(dir, [] {
    const int status = run_with_stops([] {
      startup();
      read_run_control();
      read_model_input();
      preparatory_phase();
    });
    if (status != 0) {
      std::fprintf(stderr, "the deck did not load (status %d)\n", status);
      return false;
    }
    return true;
  });
}

int point_count() {
  const State& s = st();
  int n = 0;
  for (int L = 1; L <= s.JLINKS; ++L) n += s.II(L);
  return n;
}

// The state of the first computing step of mode 1: steps 1 and 2 begun,
// the previous-step copies made, the true step of the scheme.
void begin_second_step() {
  State& s = st();
  step_head();
  save_previous_step();
  step_head();
  save_previous_step();
  s.STFLAG = 1.0f;
  s.ITHYD = 0;
  s.ISKGEO = 0;
  s.DELTB = static_cast<float>(static_cast<double>(s.DELT) * s.UPD);
}

void iteration() {
  State& s = st();
  auto& ns = s.NODSYS;
  LINKS1();
  NODES1(s.STFLAG, ns.L, ns.D, ns.U, ns.R, ns.E, ns.F, ns.W1, ns.W2, ns.W3, ns.W4, s.JMAXG,
         s.JNGROUP);
  viscosity_of_step();
  LINKS2();
}

void nodes_only() {
  State& s = st();
  auto& ns = s.NODSYS;
  NODES1(s.STFLAG, ns.L, ns.D, ns.U, ns.R, ns.E, ns.F, ns.W1, ns.W2, ns.W3, ns.W4, s.JMAXG,
         s.JNGROUP);
}

void geometry_pass() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    s.LCUR = L;
    for (int I = 1; I <= s.II(L); ++I) GEOBRA(I);
  }
}

// Best time per call of f over rounds of `reps` calls.
template <class F>
double best_per_call(F&& f, int reps, int rounds) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    for (int k = 0; k < reps; ++k) f();
    best = std::min(best, seconds_since(t0) / reps);
  }
  return best;
}

struct IterFigures {
  int points = 0;
  double iter = 0, pass = 0, links1 = 0, nodes1 = 0, links2 = 0;
};

IterFigures time_iteration(const fs::path& dir, bool quick) {
  IterFigures f;
  if (!load(dir)) return f;
  in_dir(dir, [&] {
    run_with_stops([&] {
      begin_second_step();
      f.points = point_count();
      for (int k = 0; k < 5; ++k) iteration();  // converge the step first
      const int reps = quick ? 5 : 20, rounds = quick ? 3 : 7;
      // Side by side, alternating, the best of each.
      double it = 1e300, pa = 1e300, l1 = 1e300, n1 = 1e300, l2 = 1e300;
      for (int r = 0; r < rounds; ++r) {
        it = std::min(it, best_per_call(iteration, reps, 1));
        pa = std::min(pa, best_per_call(geometry_pass, reps, 1));
        l1 = std::min(l1, best_per_call(LINKS1, reps, 1));
        n1 = std::min(n1, best_per_call(nodes_only, reps, 1));
        l2 = std::min(l2, best_per_call(LINKS2, reps, 1));
      }
      f.iter = it;
      f.pass = pa;
      f.links1 = l1;
      f.nodes1 = n1;
      f.links2 = l2;
    });
    units::close_all();
    return 0;
  });
  return f;
}

// ---------------------------------------------------------------------------
// (iii) Whole runs.

long g_iterations = 0, g_cycles = 0;

CycleEnd counting_cycle() {
  const CycleEnd e = unsteady_cycle();
  g_iterations += st().ITER;
  ++g_cycles;
  return e;
}

struct RunFigures {
  int status = -1;
  double wall = 0;  // the whole program in-process
  double days = 0;  // simulated days
  int steps = 0;    // computing steps (from the second)
  long iterations = 0, cycles = 0;
};

RunFigures whole_run(const fs::path& dir) {
  RunFigures f;
  // The program itself, in-process, from a fresh state.
  reset_state();
  units::reset();
  {
    const auto t0 = Clock::now();
    f.status = in_dir(dir, [] { return KAVELTON1_0(); });
    f.wall = seconds_since(t0);
  }
  // The same run through the loop's own routines, counting the solver
  // iterations of every cycle.
  if (!load(dir)) return f;
  g_iterations = g_cycles = 0;
  in_dir(dir, [&] {
    run_with_stops([&] {
      State& s = st();
      check_loop_input();
      while (step_head()) {
        save_previous_step();
        s.STFLAG = 1.0f;
        if (s.IT > 1) {
          s.ITHYD = 0;
          s.ISKGEO = 0;
          if (unsteady_march(counting_cycle) != StepEnd::DONE) break;
          update_max_stage();
          ++f.steps;
        }
        step_output(false);
      }
      f.days = static_cast<double>(s.ITPREV - 1) * s.DELT0 / s.UPD;
    });
    units::close_all();
    return 0;
  });
  f.iterations = g_iterations;
  f.cycles = g_cycles;
  return f;
}

// ---------------------------------------------------------------------------
// (iv) Memory.

fs::path self_exe() { return fs::read_symlink("/proc/self/exe"); }

// Spawns argv in dir; returns the exit status and the child's peak resident
// memory in bytes.
std::pair<int, long> spawn_measured(const std::vector<std::string>& args, const fs::path& dir) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  fs::current_path(here);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return {-1, 0};
  int ws = 0;
  struct rusage ru {};
  wait4(pid, &ws, 0, &ru);
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, ru.ru_maxrss * 1024L};
}

// Resident bytes of the mapping that starts at addr, from /proc/self/smaps.
long resident_of_mapping(const void* addr) {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  char want[32];
  std::snprintf(want, sizeof want, "%lx-", reinterpret_cast<unsigned long>(addr));
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.find('-') != std::string::npos && line.find(' ') > line.find('-') &&
        std::isxdigit(static_cast<unsigned char>(line[0]))) {
      inside = line.rfind(want, 0) == 0;
      continue;
    }
    if (inside && line.rfind("Rss:", 0) == 0) return std::atol(line.c_str() + 4) * 1024L;
  }
  return -1;
}

// Peak resident memory of this process's current image (VmHWM): unlike
// ru_maxrss it does not carry the peak of the process image it was spawned
// from.
long own_peak() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024L;
  return -1;
}

// Child of (iv), a fresh small process: spawns the program in dir and
// measures its peak (wait4; the peak of a spawned child starts from the
// image of its spawner, which is this small one), then runs the program
// in-process and measures the resident pages of the shared tables and its
// own peak. Writes the figures to out.
int measure_child(const char* dir, const char* out, const char* program) {
  const auto spawned = spawn_measured({program}, dir);
  fs::current_path(dir);
  const long before = own_peak();
  const int status = KAVELTON1_0();
  const long tables = resident_of_mapping(&st());
  std::ofstream o(out);
  o << spawned.first << " " << spawned.second << " " << status << " " << tables << " " << own_peak()
    << " " << before << "\n";
  return 0;
}

struct MemFigures {
  int status = -1;
  long program_peak = 0;  // the spawned program
  long tables = 0;        // resident pages of the shared tables (in-process run)
  long inproc_peak = 0;   // peak of the in-process run
  long inproc_base = 0;   // peak of the child before the run
};

MemFigures memory(const fs::path& dir, const fs::path& program) {
  MemFigures m;
  const fs::path out = dir / "measured.txt";
  spawn_measured({self_exe().string(), "--measure", dir.string(), out.string(), program.string()},
                 dir);
  std::ifstream in(out);
  int in_status = 0;
  in >> m.status >> m.program_peak >> in_status >> m.tables >> m.inproc_peak >> m.inproc_base;
  return m;
}

double mb(long b) { return static_cast<double>(b) / (1024.0 * 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--measure") == 0)
    return measure_child(argv[2], argv[3], argv[4]);
  bool quick = false, memory_only = false;
  for (int k = 1; k < argc; ++k) {
    quick = quick || std::strcmp(argv[k], "--quick") == 0;
    memory_only = memory_only || std::strcmp(argv[k], "--memory") == 0;
  }
  // Console lines of the program go to standard output; keep the tables
  // readable by sending them away.
  std::fflush(stdout);
  const int saved_stdout = dup(1), saved_stderr = dup(2);
  auto mute = [&] {
    std::fflush(stdout);
    std::fflush(stderr);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    close(devnull);
  };
  auto unmute = [&] {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_stdout, 1);
    dup2(saved_stderr, 2);
  };

  Scratch scratch;
  using kavbench::DeckSpec;

  // (i) and (ii).
  struct Case {
    const char* name;
    int npl, nsp;
  };
  const Case cases[] = {{"full capacity", 200, 50},
                        {"50 pts/link", 50, 50},
                        {"100 pts/link", 100, 50},
                        {"200 sec pts", 200, 200},
                        {"497 sec pts", 200, 497}};
  std::vector<IterFigures> iters;
  for (const Case& c : cases) {
    if (memory_only) break;
    DeckSpec spec;
    spec.points_per_link = c.npl;
    spec.section_points = c.nsp;
    const fs::path d = scratch.deck(
        std::string("iter-") + std::to_string(c.npl) + "-" + std::to_string(c.nsp), spec);
    mute();
    iters.push_back(time_iteration(d, quick));
    unmute();
  }
  if (!memory_only) {
    std::printf(
        "\n(i)/(ii) one solver iteration (LINKS1 + NODES1 + LINKS2) and one GEOBRA pass "
        "over every point\n");
    std::printf("%-14s %5s %4s %6s %10s %10s %8s %8s %9s %9s %9s %12s\n", "deck", "pts/L", "sec",
                "points", "iter(us)", "pass(us)", "it/pass", "it/2pass", "LINKS1", "NODES1",
                "LINKS2", "iter ns/pt/sp");
    for (std::size_t k = 0; k < iters.size(); ++k) {
      const IterFigures& f = iters[k];
      if (f.points == 0) {
        std::printf("%-14s did not load\n", cases[k].name);
        continue;
      }
      std::printf("%-14s %5d %4d %6d %10.1f %10.1f %8.3f %8.3f %9.1f %9.1f %9.1f %12.3f\n",
                  cases[k].name, cases[k].npl, cases[k].nsp, f.points, 1e6 * f.iter, 1e6 * f.pass,
                  f.iter / f.pass, f.iter / (2.0 * f.pass), 1e6 * f.links1, 1e6 * f.nodes1,
                  1e6 * f.links2, 1e9 * f.iter / (f.points * static_cast<double>(cases[k].nsp)));
    }
    std::printf(
        "  target (i): iteration <= 1.5 x the geometry passes it makes (it/2pass <= 1.5)\n");
    std::printf("  (ii) per point: ");
    for (std::size_t k = 0; k < 3 && k < iters.size(); ++k)
      if (iters[k].points)
        std::printf("%d pts/L %.3f us  ", cases[k].npl, 1e6 * iters[k].iter / iters[k].points);
    std::printf("\n");

    // (iii) Whole runs.
    struct RunCase {
      const char* name;
      int iunst, nsp;
      double tend, delt;
    };
    const RunCase runs[] = {{"mode 0, days", 0, 50, 5.0, 1.0},
                            {"mode 1, hours", 1, 50, 48.0, 1.0},
                            {"mode 1, 497 sp", 1, 497, quick ? 12.0 : 48.0, 1.0}};
    std::printf("\n(iii) whole runs, full network, 200 points a link\n");
    std::printf("%-16s %4s %6s %6s %7s %8s %9s %10s %12s %10s\n", "run", "sec", "stop", "steps",
                "cycles", "iters", "it/step", "wall(s)", "s/sim.day", "iters(s)");
    for (const RunCase& rc : runs) {
      DeckSpec spec;
      spec.iunst = rc.iunst;
      spec.section_points = rc.nsp;
      spec.tend = rc.tend;
      spec.delt = rc.delt;
      const fs::path d = scratch.deck(
          std::string("run-") + std::to_string(rc.iunst) + "-" + std::to_string(rc.nsp), spec);
      mute();
      const RunFigures f = whole_run(d);
      unmute();
      const IterFigures& it = rc.nsp == 497 ? iters[4] : iters[0];
      std::printf("%-16s %4d %6d %6d %7ld %8ld %9.2f %10.3f %12.3f %10.3f\n", rc.name, rc.nsp,
                  f.status, f.steps, f.cycles, f.iterations,
                  f.steps ? static_cast<double>(f.iterations) / f.steps : 0.0, f.wall,
                  f.days > 0 ? f.wall / f.days : 0.0, f.iterations * it.iter);
    }
    std::printf(
        "  iters(s): the solver iterations of the run at the time of one iteration of (i)\n");
  }

  // (iv) Memory.
  const fs::path program = self_exe().parent_path() / "kavelton";
  std::printf("\n(iv) peak resident memory of a spawned run of %s\n", program.c_str());
  if (!fs::exists(program)) {
    std::printf("  the program is not built next to the benchmark\n");
    return 0;
  }
  struct MemCase {
    const char* name;
    DeckSpec spec;
  };
  DeckSpec small;
  small.full_network = false;
  small.points_per_link = 21;
  small.section_points = 7;
  small.tend = 12.0;
  DeckSpec full50;
  full50.tend = 6.0;
  DeckSpec full497 = full50;
  full497.section_points = 497;
  const MemCase mems[] = {
      {"small deck", small}, {"full, 50 sp", full50}, {"full, 497 sp", full497}};
  // The program without a deck: it ends at the missing "kavs.dat".
  const fs::path empty = scratch.root / "empty";
  fs::create_directories(empty);
  const MemFigures none = memory(empty, program);
  const long base = none.program_peak;
  std::printf(
      "  program without a deck (ends at kavs.dat): peak %.1f MB; shared tables %.1f MB "
      "mapped as zero pages\n",
      mb(base), mb(static_cast<long>(sizeof(State))));
  std::printf("%-14s %6s %12s %11s %10s %14s %16s %12s\n", "deck", "status", "peak RSS MB",
              "tables MB", "peak/tabl", "(peak-base)/t", "in-proc peak MB", "hyd input MB");
  for (const MemCase& mc : mems) {
    const fs::path d = scratch.deck(std::string("mem-") + mc.name, mc.spec);
    const MemFigures m = memory(d, program);
    std::printf("%-14s %6d %12.1f %11.1f %10.3f %14.3f %16.1f %12.1f\n", mc.name, m.status,
                mb(m.program_peak), mb(m.tables), static_cast<double>(m.program_peak) / m.tables,
                static_cast<double>(m.program_peak - base) / m.tables, mb(m.inproc_peak),
                mb(static_cast<long>(fs::file_size(d / "kavs05.hyd"))));
  }
  std::printf(
      "  tables: resident pages of the shared-table mapping at the end of the run "
      "(pages written)\n  target (iv): peak <= 1.1 x tables\n");
  return 0;
}
