// Timing and memory of whole runs in every run mode on generated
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
//  (iii) whole runs: steps, iterations per step, convergence of every step
//        and time per step and per simulated day, modes 0 (days, pseudo-time
//        march to the steady state), 1 (hours, a flood), 2 (steady network
//        solver), 3 and 4 (steady walk with INITIL / STEPMTD profiles), the
//        steady modes by hours through the same flood; each run is replayed
//        through the loop's own routines for the counts and the checks of
//        the steady solutions (discharge balance and stage spread at the
//        nodes, the walk's stage mismatch, the corrections one more steady
//        solver iteration would make);
//  (iv)  peak resident memory of a spawned run of the program against the
//        pages of the shared tables the run writes (measured in a child that
//        runs the program in-process and reads its own /proc/self/smaps);
//  (v)   one steady solver iteration (TLINKS1, TNODES1, TLINKS2) of mode 2
//        against the GEOBRA passes it makes, as (i);
//  (vi)  time per step of the steady walk (modes 3 and 4) at 50/100/200
//        points a link.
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/kavelton.h"
#include "control/output.h"
#include "control/steadywalk.h"
#include "control/timeloop.h"
#include "deckgen.h"
#include "hydraulics/geobra.h"
#include "hydraulics/inflow.h"
#include "hydraulics/links.h"
#include "hydraulics/nodes.h"
#include "hydraulics/tlinks.h"
#include "hydraulics/tnodes.h"

extern char** environ;

using namespace kav;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using kavbench::in_dir;
using kavbench::seconds_since;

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

// One solver iteration and its parts against a geometry pass, side by side
// in one process on the deck in dir: begin() brings the run to its first
// computing step; after each round, between() (the steady solver makes one
// more iteration there) keeps the state where a run would have it.
template <class Begin, class Iteration, class Links1, class Nodes, class Links2, class Between>
IterFigures time_solver(const fs::path& dir, bool quick, Begin begin, Iteration iteration,
                        Links1 links1, Nodes nodes, Links2 links2, Between between) {
  IterFigures f;
  if (!load(dir)) return f;
  in_dir(dir, [&] {
    run_with_stops([&] {
      begin();
      f.points = point_count();
      for (int k = 0; k < 5; ++k) iteration();  // converge the step first
      const int reps = quick ? 5 : 20, rounds = quick ? 3 : 7;
      // Side by side, alternating, the best of each.
      double it = 1e300, pa = 1e300, l1 = 1e300, n1 = 1e300, l2 = 1e300;
      for (int r = 0; r < rounds; ++r) {
        it = std::min(it, best_per_call(iteration, reps, 1));
        pa = std::min(pa, best_per_call(geometry_pass, reps, 1));
        l1 = std::min(l1, best_per_call(links1, reps, 1));
        n1 = std::min(n1, best_per_call(nodes, reps, 1));
        l2 = std::min(l2, best_per_call(links2, reps, 1));
        between();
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

IterFigures time_iteration(const fs::path& dir, bool quick) {
  return time_solver(dir, quick, begin_second_step, iteration, LINKS1, nodes_only, LINKS2, [] {});
}

// ---------------------------------------------------------------------------
// (v) The steady network solver of mode 2: one iteration (TLINKS1, TNODES1,
// TLINKS2) against the GEOBRA passes it makes.

void tnodes() {
  State& s = st();
  auto& ns = s.NODSYS;
  TNODES1(s.STFLAG, ns.L, ns.D, ns.U, ns.R, ns.E, ns.F, ns.W1, ns.W2, ns.W3, ns.W4, s.JMAXG,
          s.JNGROUP);
}

void steady_iteration() {
  TLINKS1();
  tnodes();
  viscosity_of_step();
  TLINKS2();
}

// TLINKS2 alone, with the node corrections cleared so that repeated calls
// leave the stages where they are.
void tlinks2_alone() {
  State& s = st();
  for (int n = 1; n <= s.JNODES; ++n) s.DYN(n) = 0.0f;
  TLINKS2();
}

// The first computing step of mode 2 (after the first-step profile when the
// deck asks for one), its discharges set up.
void begin_steady_step() {
  State& s = st();
  step_head();
  save_previous_step();
  if (s.MODEW == 1 || s.MODEW == 2) steady_walk();
  step_head();
  save_previous_step();
  s.STFLAG = 1.0f;
  s.ITHYD = 0;
  s.ISKGEO = 0;
  steady_network_setup();
}

IterFigures time_steady_iteration(const fs::path& dir, bool quick) {
  return time_solver(dir, quick, begin_steady_step, steady_iteration, TLINKS1, tnodes,
                     tlinks2_alone, steady_iteration);
}

// ---------------------------------------------------------------------------
// (iii) Whole runs.

// Checks of a steady solution, the largest over the steps of a run.
struct SteadyChecks {
  double dq_node = 0;  // |leaving - arriving - node inflow| at a node (cfs)
  double dq_rel = 0;   // the same relative to the discharge leaving the node
  double dy_node = 0;  // spread of the stages of the link ends at a node (ft)
  double walk_dy = 0;  // the walk's largest upstream-stage mismatch (dymax1, ft)
  double next_dy = 0;  // mode 2: node correction one more iteration would make (ft)
  double next_dq = 0;  // mode 2: discharge correction it would make (cfs)
  double y_top = 0;    // highest stage at the inflow end of link 11 (ft)
  double y_out = 0;    // highest stage at the outlet (ft)
  double split = 0;    // share of link 3 in the discharge leaving node 3, last step
};

double worse(double m, double x) { return (std::isnan(x) || x > m) ? x : m; }

// Discharge balance and stage spread at every node of the present state.
void node_checks(SteadyChecks& c) {
  const State& s = st();
  for (int n = 1; n <= s.JNODES; ++n) {
    if (s.KK(n) < 1) continue;
    double leave = 0, arrive = 0, ymin = 1e30, ymax = -1e30;
    for (int k = 1; k <= s.KK(n); ++k) {
      const int l = s.LL(n, k);
      const double y = l > 0 ? s.Y(s.II(l), l) : s.Y(1, -l);
      if (l > 0) leave += s.Q(s.II(l), l);
      if (l < 0) arrive += s.Q(1, -l);
      ymin = std::min(ymin, y);
      ymax = std::max(ymax, y);
    }
    if (s.KK(n) >= 2) c.dy_node = worse(c.dy_node, ymax - ymin);
    if (n == 1) c.y_out = std::max(c.y_out, ymax);
    if (n == 3) c.split = s.Q(s.II(3), 3) / std::max(1e-30, leave);
    if (s.NINQ(n) < 0) continue;  // a stage node takes what arrives
    const double inflow = s.NINQ(n) > 0 ? s.VAL(s.NINQ(n)) : 0.0;
    const double res = std::fabs(leave - arrive - inflow);
    c.dq_node = worse(c.dq_node, res);
    c.dq_rel = worse(c.dq_rel, res / std::max(1.0, std::fabs(leave)));
  }
}

void walk_checks(SteadyChecks& c) {
  const State& s = st();
  c.y_top = std::max(c.y_top, static_cast<double>(s.Y(s.II(11), 11)));
  for (int L = 1; L <= s.JLINKS; ++L) c.walk_dy = worse(c.walk_dy, s.dymax1(L));
}

// Mode 2: the corrections that one more iteration would make from the
// step's solution (TLINKS1 and TNODES1 without the back substitution); what
// they touch is put back, so the run goes on as the program's.
void newton_residual(SteadyChecks& c) {
  State& s = st();
  const auto sf = s.SF;
  const auto yn = s.YN;
  const auto dyn = s.DYN;
  const auto val = s.VAL;
  const auto x1 = s.X1;
  const auto x2 = s.X2;
  const auto x3 = s.X3;
  const float dynmax = s.DYNMAX, stflag = s.STFLAG;
  const int lcur = s.LCUR;
  const float y_top = s.Y(s.II(11), 11);
  TLINKS1();
  tnodes();
  c.next_dy = worse(c.next_dy, s.DYNMAX);
  c.y_top = std::max(c.y_top, static_cast<double>(y_top));
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int k = s.II(L) - 1;
    if (k < 1) continue;
    const double dq = static_cast<double>(s.X1(k, L)) * s.DYN(s.MD(L)) + s.X2(k, L) +
                      static_cast<double>(s.X3(k, L)) * s.DYN(s.MU(L));
    c.next_dq = worse(c.next_dq, std::fabs(dq));
  }
  s.SF = sf;
  s.YN = yn;
  s.DYN = dyn;
  s.VAL = val;
  s.X1 = x1;
  s.X2 = x2;
  s.X3 = x3;
  s.DYNMAX = dynmax;
  s.STFLAG = stflag;
  s.LCUR = lcur;
}

// One mode-2 step by the time loop's own parts; iters and converged (the
// iterations ended by a tolerance, not by MITHYD) reported.
StepEnd steady_network_step(int& iters, bool& converged) {
  const State& s = st();
  steady_network_setup();
  const StepEnd end = steady_network_solve();
  iters = s.ITHYD;
  converged = s.ITHYD < s.MITHYD || (s.DQMAX <= s.EPSQ && std::max(s.DYNMAX, s.DYPMAX) <= s.EPSHYD);
  if (end != StepEnd::DONE) return end;
  return steady_network_finish();
}

long g_iterations = 0, g_cycles = 0;
bool g_cycle_converged = true;

CycleEnd counting_cycle() {
  const State& s = st();
  const CycleEnd e = unsteady_cycle();
  g_iterations += s.ITER;
  ++g_cycles;
  // Iterations cut off by MAXITER with both tolerances missed.
  if (e == CycleEnd::DONE && s.DQMAX > s.DQTOL && s.DYMAX > s.EPSHYD) g_cycle_converged = false;
  return e;
}

struct RunFigures {
  int status = -1;
  double wall = 0;    // the whole program in-process
  double days = 0;    // simulated days
  int steps = 0;      // hydraulic solutions: computing steps, or walks (modes 3, 4)
  int converged = 0;  // steps that converged
  long iterations = 0, cycles = 0;
  int max_iters = 0;
  double solve = 0;                 // time of the hydraulic solutions alone (loop replayed)
  std::vector<double> solve_times;  // of every step
  bool same = false;        // the replayed loop ends with the program's stages and discharges
  std::string conv_source;  // where "converged" was read
  SteadyChecks checks;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The walks of a run from the program's console: converged walks with
// their iterations, and walks cut off at the iteration limit.
void walks_from_console(const std::string& out, int maxwit, RunFigures& f) {
  const std::regex conv(R"(water computation convergence, at it= *(\d+)iter= *(\d+))");
  const std::regex limit(R"(water computation iteration no\.>)");
  f.steps = f.converged = 0;
  f.iterations = 0;
  f.max_iters = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), conv); it != std::sregex_iterator();
       ++it) {
    const int n = std::stoi((*it)[2]);
    ++f.steps;
    ++f.converged;
    f.iterations += n;
    f.max_iters = std::max(f.max_iters, n);
  }
  for (auto it = std::sregex_iterator(out.begin(), out.end(), limit); it != std::sregex_iterator();
       ++it) {
    ++f.steps;
    f.iterations += maxwit;
    f.max_iters = std::max(f.max_iters, maxwit);
  }
}

// Mode 2 steps converged by the listing: every step of a step line but those
// the listing says have not settled by MITHYD.
int converged_from_listing(const std::string& listing) {
  const std::regex line(R"(IT= *(\d+) +t[tT]IME=)");
  const std::regex unsettled(R"(HAS NOT SETTLED AT IT= *(\d+))");
  std::map<int, bool> steps;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), line);
       it != std::sregex_iterator(); ++it) {
    const int IT = std::stoi((*it)[1]);
    if (IT >= 2) steps[IT] = true;
  }
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), unsettled);
       it != std::sregex_iterator(); ++it)
    steps[std::stoi((*it)[1])] = false;
  int n = 0;
  for (const auto& [IT, ok] : steps) n += ok;
  return n;
}

RunFigures whole_run(const fs::path& dir) {
  RunFigures f;
  // The program itself, in-process, from a fresh state; its console goes to
  // a file of the deck's directory.
  reset_state();
  units::reset();
  {
    std::fflush(stdout);
    const int saved = dup(1);
    const int con = open((dir / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(con, 1);
    close(con);
    const auto t0 = Clock::now();
    f.status = in_dir(dir, [] { return KAVELTON1_0(); });
    f.wall = seconds_since(t0);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
  const auto y_prog = st().Y;
  const auto q_prog = st().Q;
  const int iunst = st().iunst;
  const std::string listing = read_file(dir / "kavs05.out");

  // The same run through the loop's own routines: iterations and convergence
  // of every step, the time of the hydraulic solutions, and the checks of
  // the steady solutions.
  if (!load(dir)) return f;
  g_iterations = g_cycles = 0;
  bool same = false;
  in_dir(dir, [&] {
    run_with_stops([&] {
      State& s = st();
      check_loop_input();
      const bool walks = s.iunst == 3 || s.iunst == 4;
      while (step_head()) {
        save_previous_step();
        const auto t0 = Clock::now();
        StepEnd end = StepEnd::DONE;
        int iters = 0;
        bool conv = true;
        if (walks || s.MODEW == 1 || s.MODEW == 2) {
          steady_walk();
          if (walks) {
            iters = s.ITW;
            conv = s.DYMAX == 0.0f;
          }
        }
        s.STFLAG = 1.0f;
        if (s.IZBM == 3) update_mean_bed();
        const bool solves = walks || s.IT > 1;
        if (s.IT > 1 && walks) {
          s.DELTB = static_cast<float>(static_cast<double>(s.DELT) * s.UPD);
        } else if (s.IT > 1) {
          s.ITHYD = 0;
          s.ISKGEO = 0;
          if (s.iunst == 2) {
            end = steady_network_step(iters, conv);
          } else {
            const long before = g_iterations;
            g_cycle_converged = true;
            end = unsteady_march(counting_cycle);
            iters = static_cast<int>(g_iterations - before);
            conv = g_cycle_converged;
          }
        }
        if (solves) {
          f.solve_times.push_back(seconds_since(t0));
          f.solve += f.solve_times.back();
          ++f.steps;
          f.converged += conv;
          f.iterations += iters;
          f.max_iters = std::max(f.max_iters, iters);
          if (walks || s.iunst == 2) node_checks(f.checks);
          if (walks) walk_checks(f.checks);
          if (s.iunst == 2 && end == StepEnd::DONE) newton_residual(f.checks);
        }
        if (end != StepEnd::DONE) break;
        if (s.IT > 1) update_max_stage();
        step_output(false);
      }
      f.days = static_cast<double>(s.ITPREV - 1) * s.DELT0 / s.UPD;
      same = true;
      for (int L = 1; L <= s.JLINKS; ++L)
        for (int I = 1; I <= s.II(L); ++I)
          same = same && std::memcmp(&s.Y(I, L), &y_prog(I, L), sizeof(float)) == 0 &&
                 std::memcmp(&s.Q(I, L), &q_prog(I, L), sizeof(float)) == 0;
    });
    units::close_all();
    return 0;
  });
  f.same = same;
  f.cycles = g_cycles;
  f.conv_source = "loop";
  if (iunst == 3 || iunst == 4) {
    // Walks, iterations and convergence as the program's console tells them.
    RunFigures c;
    walks_from_console(read_file(dir / "console.txt"), st().MAXWIT, c);
    f.same =
        f.same && c.steps == f.steps && c.iterations == f.iterations && c.converged == f.converged;
    f.steps = c.steps;
    f.iterations = c.iterations;
    f.max_iters = c.max_iters;
    f.converged = c.converged;
    f.conv_source = "console";
  } else if (iunst == 2) {
    const int c = converged_from_listing(listing);
    f.same = f.same && c == f.converged;
    f.converged = c;
    f.conv_source = "listing";
  }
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

    // (iii) Whole runs, every run mode on the full network.
    struct RunCase {
      const char* name;
      DeckSpec spec;
    };
    auto run_spec = [&](int iunst, int nsp, double tend, int indti) {
      DeckSpec spec;
      spec.iunst = iunst;
      spec.section_points = nsp;
      spec.tend = tend;
      spec.indti = indti;
      return spec;
    };
    // Steady modes by hours through the flood of the hourly runs; mode 2
    // starts from the first-step profile of INITIL and takes up to 20
    // iterations a step.
    auto steady_spec = [&](int iunst, int nsp, double tend) {
      DeckSpec spec = run_spec(iunst, nsp, tend, 1);
      spec.mithyd = 20;
      if (iunst == 2) spec.ifirst = 2;
      return spec;
    };
    std::vector<RunCase> runs = {{"0 days", run_spec(0, 50, 5.0, -1)},
                                 {"1 hours", run_spec(1, 50, 48.0, -1)},
                                 {"1 hours", run_spec(1, 497, quick ? 12.0 : 48.0, -1)}};
    {
      const double ts = quick ? 12.0 : 48.0;
      RunCase r{"2 EPSQ 1", steady_spec(2, 50, ts)};
      runs.push_back(r);
      r.name = "2 EPSQ 0";
      r.spec.epsq = 1e-20;
      runs.push_back(r);
      r.name = "2 EPSQ 0 stage";
      r.spec.ibctyp = 0;
      runs.push_back(r);
      runs.push_back({"3 INITIL", steady_spec(3, 50, ts)});
      runs.push_back({"4 STEPMTD", steady_spec(4, 50, ts)});
      // The second parallel link rougher (n 0.045): the split at node 3
      // has to be found by the walk's junction iterations.
      for (int m : {2, 3, 4}) {
        RunCase rb{m == 2   ? "2 EPSQ 0 rough"
                   : m == 3 ? "3 rough"
                            : "4 rough",
                   steady_spec(m, 50, ts)};
        if (m == 2) rb.spec.epsq = 1e-20;
        rb.spec.rough_branch = 1.5;
        runs.push_back(rb);
      }
      // 497-point sections: through the flood peak (hour 18) and back.
      const double t497 = quick ? 6.0 : 24.0;
      RunCase r2{"2 EPSQ 0", steady_spec(2, 497, t497)};
      r2.spec.epsq = 1e-20;
      runs.push_back(r2);
      runs.push_back({"3 INITIL", steady_spec(3, 497, t497)});
      if (!quick) runs.push_back({"4 STEPMTD", steady_spec(4, 497, t497)});
    }
    std::printf(
        "\n(iii) whole runs, full network, 200 points a link; modes 0/1 as before, "
        "2/3/4 steady by hours through the flood\n");
    std::printf("%-15s %4s %5s %5s %6s %7s %6s %4s %9s %8s %9s %9s %10s %4s\n", "mode, deck", "sec",
                "stop", "steps", "conv", "iters", "it/st", "max", "wall(s)", "ms/step", "solve ms",
                "s/sim.day", "iters(s)", "same");
    std::vector<std::pair<std::string, RunFigures>> steady_rows;
    int k_run = 0;
    for (const RunCase& rc : runs) {
      const fs::path d = scratch.deck("run-" + std::to_string(k_run++), rc.spec);
      mute();
      const RunFigures f = whole_run(d);
      unmute();
      const int nsp = rc.spec.section_points;
      double iters_s = 0;
      if (rc.spec.iunst <= 1) iters_s = f.iterations * (nsp == 497 ? iters[4] : iters[0]).iter;
      char conv[16];
      std::snprintf(conv, sizeof conv, "%d/%d", f.converged, f.steps);
      std::printf("%-15s %4d %5d %5d %6s %7ld %6.2f %4d %9.3f %8.2f %9.2f %9.3f ", rc.name, nsp,
                  f.status, f.steps, conv, f.iterations,
                  f.steps ? static_cast<double>(f.iterations) / f.steps : 0.0, f.max_iters, f.wall,
                  f.steps ? 1e3 * f.wall / f.steps : 0.0, f.steps ? 1e3 * f.solve / f.steps : 0.0,
                  f.days > 0 ? f.wall / f.days : 0.0);
      if (rc.spec.iunst <= 1)
        std::printf("%10.3f", iters_s);
      else
        std::printf("%10s", "-");
      std::printf(" %4s\n", f.same ? "yes" : "NO");
      if (rc.spec.iunst >= 2)
        steady_rows.push_back({std::string(rc.name) + (nsp == 497 ? " 497" : ""), f});
    }
    std::printf(
        "  steps: computing steps (modes 0-2; from the second) or walks (modes 3/4, one every "
        "step)\n"
        "  conv: steps whose iterations ended by their tolerance (modes 0/1: no cycle cut off at\n"
        "        MAXITER; mode 2, from the listing: not said to have not settled by MITHYD =\n"
        "        20; modes 3/4, from the console: \"water computation convergence\")\n"
        "  iters: solver iterations (modes 0-2) or walk iterations (3/4); max: most in one step\n"
        "  ms/step: the program's wall time per step; solve ms: the hydraulic solution alone\n"
        "  iters(s): the solver iterations of the run at the time of one iteration of (i)\n"
        "  same: the run replayed through the loop's routines ends with the program's stages and\n"
        "        discharges, bit for bit, and with the same counts\n"
        "  EPSQ 1: the deck's 1 cfs; EPSQ 0: 1E-20 cfs, which no iteration reaches (every\n"
        "  step runs to MITHYD: the cost of MITHYD iterations);\n"
        "  stage: the outlet on its stage series (IBCTYP 0) instead of uniform flow (IBCTYP 1; "
        "the\n"
        "  walks of modes 3/4 always take the series); rough: n 0.045 on link 3 instead of 0.03\n");

    // Checks of the steady solutions.
    std::printf(
        "\n(iii) checks of the steady solutions, largest over the steps of a run "
        "(EPSWIT = EPSHYD = 0.01 ft)\n");
    std::printf("%-19s %11s %8s %10s %10s %10s %11s %9s %9s %6s  %s\n", "mode, deck", "dQ node cfs",
                "dQ/Q", "dY node ft", "walk dY ft", "next dY ft", "next dQ cfs", "Y top ft",
                "Y out ft", "split", "verdict");
    for (const auto& [name, f] : steady_rows) {
      const SteadyChecks& c = f.checks;
      const bool walk = name[0] != '2';
      const bool ok = f.converged == f.steps && c.dq_rel <= 1e-4 && c.dy_node <= 0.01 &&
                      (walk ? c.walk_dy <= 0.01 : c.next_dy <= 0.01);
      std::printf("%-19s %11.3g %8.2g %10.4f ", name.c_str(), c.dq_node, c.dq_rel, c.dy_node);
      if (walk)
        std::printf("%10.4f %10s %11s", c.walk_dy, "-", "-");
      else
        std::printf("%10s %10.4f %11.3g", "-", c.next_dy, c.next_dq);
      std::printf(" %9.3f %9.3f %6.3f  %s\n", c.y_top, c.y_out, c.split,
                  ok ? "steady" : "NOT STEADY");
    }
    std::printf(
        "  dQ node: discharge leaving a node minus arriving minus its inflow series (stage node\n"
        "           excluded); dY node: spread of the stages of the link ends meeting at a node\n"
        "  walk dY: the walk's stage mismatch at the upstream nodes (dymax1) in its last "
        "iteration\n"
        "  next dY / dQ: the node and discharge corrections one more TLINKS1 + TNODES1 would make\n"
        "  Y top / Y out: highest stage over the run at the inflow end of link 11 and at the "
        "outlet\n"
        "  split: share of link 3 in the discharge leaving node 3 (links 2 and 3 in parallel)\n"
        "  steady: every step converged, dQ/Q <= 1e-4, dY node <= EPSWIT, and walk dY (3/4) or\n"
        "          next dY (2) <= 0.01 ft\n");

    // (v) One iteration of the steady network solver.
    struct SteadyCase {
      const char* name;
      int npl, nsp;
    };
    std::vector<SteadyCase> scases = {{"full capacity", 200, 50}, {"497 sec pts", 200, 497}};
    if (!quick) {
      scases.push_back({"50 pts/link", 50, 50});
      scases.push_back({"100 pts/link", 100, 50});
    }
    std::printf(
        "\n(v) one steady solver iteration (TLINKS1 + TNODES1 + TLINKS2, mode 2) and one GEOBRA "
        "pass over every point\n");
    std::printf("%-14s %5s %4s %6s %10s %10s %8s %8s %9s %9s %9s %12s\n", "deck", "pts/L", "sec",
                "points", "iter(us)", "pass(us)", "it/pass", "it/2pass", "TLINKS1", "TNODES1",
                "TLINKS2", "iter ns/pt/sp");
    for (const SteadyCase& c : scases) {
      DeckSpec spec = steady_spec(2, c.nsp, 48.0);
      spec.points_per_link = c.npl;
      spec.epsq = 1e-20;
      const fs::path d =
          scratch.deck("steady-" + std::to_string(c.npl) + "-" + std::to_string(c.nsp), spec);
      mute();
      const IterFigures f = time_steady_iteration(d, quick);
      unmute();
      if (f.points == 0) {
        std::printf("%-14s did not load\n", c.name);
        continue;
      }
      std::printf("%-14s %5d %4d %6d %10.1f %10.1f %8.3f %8.3f %9.1f %9.1f %9.1f %12.3f\n", c.name,
                  c.npl, c.nsp, f.points, 1e6 * f.iter, 1e6 * f.pass, f.iter / f.pass,
                  f.iter / (2.0 * f.pass), 1e6 * f.links1, 1e6 * f.nodes1, 1e6 * f.links2,
                  1e9 * f.iter / (f.points * static_cast<double>(c.nsp)));
    }
    std::printf(
        "  the iteration evaluates every point twice (GEOBRA in TLINKS1 and in TLINKS2): "
        "it/2pass is the figure of merit\n");

    // (vi) Cost growth of the steady walk with the points of a link.
    std::printf(
        "\n(vi) steady walk, time per step against the points of a link (50-point sections, "
        "%g hours)\n",
        quick ? 6.0 : 24.0);
    std::printf("%-10s %6s %6s %6s %9s %10s %10s %11s %8s %8s %10s\n", "mode", "pts/L", "points",
                "walks", "it/walk", "ms/step", "walk ms", "walk us/pt", "x 50pts", "pass ms",
                "walk/pass");
    for (int m : {3, 4}) {
      double base = 0;
      for (int npl : {50, 100, 200}) {
        DeckSpec spec = steady_spec(m, 50, quick ? 6.0 : 24.0);
        spec.points_per_link = npl;
        const fs::path d =
            scratch.deck("grow-" + std::to_string(m) + "-" + std::to_string(npl), spec);
        mute();
        const RunFigures f = whole_run(d);
        unmute();
        const double per = median(f.solve_times);
        if (npl == 50) base = per;
        // One GEOBRA pass over the points of the deck, as a unit of the walk.
        double pass = 0;
        mute();
        if (load(d)) {
          in_dir(d, [&] {
            run_with_stops([&] { pass = best_per_call(geometry_pass, 5, quick ? 3 : 7); });
            units::close_all();
            return 0;
          });
        }
        unmute();
        std::printf("%-10s %6d %6d %6d %9.2f %10.3f %10.3f %11.3f %8.2f %8.3f %10.2f%s\n",
                    m == 3 ? "3 INITIL" : "4 STEPMTD", npl, 15 * npl, f.steps,
                    f.steps ? static_cast<double>(f.iterations) / f.steps : 0.0,
                    f.steps ? 1e3 * f.wall / f.steps : 0.0, 1e3 * per, 1e6 * per / (15.0 * npl),
                    base > 0 ? per / base : 0.0, 1e3 * pass, pass > 0 ? per / pass : 0.0,
                    f.status == 9999 && f.converged == f.steps ? "" : "  (not all converged)");
      }
    }
    std::printf(
        "  ms/step: the program's wall time per step; walk ms: the median time of one walk\n"
        "  walk/pass: one walk in GEOBRA passes over every point (section evaluations per point)\n"
        "  linear growth: x 50pts = 2 at 100 and 4 at 200 points a link\n");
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
