// Cost of the suspended-sediment step on generated decks (bench/deckgen.h,
// DeckSpec::sediment): the full network (15 links x 200 points, 50-point
// sections) with sediment routing by hours (DELT 1 h, one suspended-load
// sub-step per step) through the rise of the flood.
//
//  (i)   whole runs of the program in-process: the suspended load at full
//        capacity (15 classes, 9 stream tubes, every process), the same deck
//        with iso 0 (bed material only), each process alone (ISUSP2 1..4),
//        3 classes x 3 tubes, and the deck without sediment; per step the
//        water levels, the sediment hook (PRAVEN, which runs DISPER) and the
//        output, from a replay of the run through the loop's own routines
//        that ends bit for bit where the program ended;
//  (ii)  DISPER per step, timed in the replay on the state of every step:
//        with no process (ISUSP2 0: the tube hydraulics, the mixing and
//        exchange coefficients of every section), with each process alone
//        and with all of them; the suspended-load state is put back after
//        every timed call, so that PRAVEN then runs as in the program;
//  (iii) checks of every run, and of one more with the pick-up and
//        deposition unlimited (ISEDB 1, ISEDA 1): the stop, NaN or
//        infinities in kavs05.out and kavs11.out, every concentration within
//        0 .. 0.01/Nf (the state at the end and every value of kavs11.out),
//        the console lines and listing diagnostics beyond those of a normal
//        run, and how many concentrations sit at 0.01/Nf.
//
// Every figure is the best of several runs (3, --quick 1), made in rounds
// over all the decks. Pin the bench to one processor (taskset -c N). The
// decks are written under /tmp/susbench-PID, which is removed at the end
// unless a check failed or --keep is given.
//
// Usage: suspended_bench [--quick] [--hours H] [--keep]
//        suspended_bench --write DIR [CLASSES TUBES ISO ISUSP2]   (deck only)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/capacities.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/kavelton.h"
#include "control/output.h"
#include "control/steadywalk.h"
#include "control/timeloop.h"
#include "deckgen.h"
#include "sediment/praven.h"
#include "suspended/disper.h"

using namespace kav;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using kavbench::in_dir;
using kavbench::seconds_since;

// Standard output and error of the program sent to a file (or /dev/null)
// while an object lives.
class Redirect {
 public:
  explicit Redirect(const fs::path& to) {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = dup(1);
    err_ = dup(2);
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  ~Redirect() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out_, 1);
    dup2(err_, 2);
    close(out_);
    close(err_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int out_, err_;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Case {
  std::string name;
  kavbench::DeckSpec spec;
  bool breakdown = false;  // (ii) on this deck
};

kavbench::DeckSpec sediment_spec(int classes, int tubes, int iso, int isusp2, double hours) {
  kavbench::DeckSpec s;
  s.sediment = true;
  s.size_classes = classes;
  s.tubes = tubes;
  s.iso = iso;
  s.isusp2 = isusp2;
  s.tend = hours;
  s.delt = 1.0;
  return s;
}

// ---------------------------------------------------------------------------
// The program's run and its checks.

struct Checks {
  int status = -1;
  int steps = 0;      // computing steps (from the second)
  int sus_steps = 0;  // console "suspension routine" lines
  bool nan_listing = false, nan_sus = false;
  double cmin = 0, cmax = 0;  // CSUS at the end, every point, class and tube
  double fmin = 0, fmax = 0;  // every concentration of kavs11.out
  long fvalues = 0;           // values read from kavs11.out
  long at_cap = 0;            // CSUS at the end exactly at 0.01/Nf
  double cap = 0;             // 0.01/Nf as stored
  double cout_mean = 0;       // mean over classes and tubes at the outlet (sum of classes)
  double exch_eq = 0;         // median of ERSRC/DEPCF: the concentration the bed exchange drives to
  std::map<std::string, int> console_other;  // console lines of no normal run
  std::map<std::string, int> diagnostics;    // "WARNING NO. n" / "ERROR NO. n" of the listing
};

bool has_nonfinite_token(const std::string& text) {
  // "NaN", "nan", "Inf", "inf", "Infinity" as words of the listing.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    const char b = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 2])));
    const bool word_start = i == 0 || !std::isalpha(static_cast<unsigned char>(text[i - 1]));
    const bool word_end = i + 3 >= text.size() ||
                          !std::isalpha(static_cast<unsigned char>(text[i + 3])) ||
                          (a == 'i' && text.compare(i, 8, "Infinity") == 0);
    if (word_start && word_end &&
        ((a == 'n' && b == 'a' && c == 'n') || (a == 'i' && b == 'n' && c == 'f')))
      return true;
  }
  return false;
}

// Concentrations of kavs11.out: the lines of E-format values.
void scan_sus_listing(const std::string& text, Checks& c) {
  std::istringstream in(text);
  std::string line;
  c.fmin = 1e30;
  c.fmax = -1e30;
  while (std::getline(in, line)) {
    if (line.find('E') == std::string::npos || line.find("this") != std::string::npos) continue;
    std::istringstream ls(line);
    std::string tok;
    while (ls >> tok) {
      char* end = nullptr;
      const double v = std::strtod(tok.c_str(), &end);
      if (end == tok.c_str()) continue;
      ++c.fvalues;
      if (!std::isfinite(v)) c.nan_sus = true;
      c.fmin = std::min(c.fmin, v);
      c.fmax = std::max(c.fmax, v);
    }
  }
}

void scan_console(const std::string& text, Checks& c) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "suspension routine") {
      ++c.sus_steps;
      continue;
    }
    if (line == "sediment routine" || line == "hydraulic routine (unsteady)" ||
        line == "CALLING READSED........." || line == "CALLING READCRO........." ||
        line.rfind("STOP 9999", 0) == 0)
      continue;
    // The step lines "(2F8.1)": elapsed time and end time.
    double a, b;
    char rest;
    if (std::sscanf(line.c_str(), "%lf %lf %c", &a, &b, &rest) == 2) continue;
    ++c.console_other[line.substr(0, 80)];
  }
}

void scan_diagnostics(const std::string& text, Checks& c) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    for (const char* kind : {"WARNING NO.", "ERROR NO."}) {
      const auto p = line.find(kind);
      if (p == std::string::npos) continue;
      const int n = std::atoi(line.c_str() + p + std::strlen(kind));
      ++c.diagnostics[std::string(kind) + " " + std::to_string(n)];
    }
  }
}

// The state the program ended with, for the replay to match.
struct EndState {
  decltype(State::Y) y;
  decltype(State::Q) q;
  decltype(State::BEAVG) beavg;
  decltype(State::CSUS) csus;
};

struct RunFigures {
  double wall = 1e300;  // best whole run of the program
  Checks checks;
  std::unique_ptr<EndState> end;
};

// The program in-process from a fresh state, its console in console.txt of
// the deck, and the checks of the run.
RunFigures program_run(const fs::path& dir) {
  RunFigures f;
  reset_state();
  units::reset();
  {
    const auto t0 = Clock::now();
    Redirect to(dir / "console.txt");
    f.checks.status = in_dir(dir, [] { return KAVELTON1_0(); });
    f.wall = seconds_since(t0);
  }
  const State& s = st();
  Checks& c = f.checks;
  c.steps = s.ITPREV - 1;
  // The cap as the tables store it: 0.01/Nf rounded to a 4-byte real.
  c.cap = s.Nf > 0 ? static_cast<float>(0.01 / s.Nf) : 0.0;
  c.cmin = 1e30;
  c.cmax = -1e30;
  double outlet = 0;
  std::vector<double> eq;
  if (s.iso == 1) {
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I = 1; I <= s.II(L); ++I)
        for (int K = 1; K <= s.Nf; ++K)
          for (int J = 1; J <= s.nstube; ++J) {
            const double v = s.CSUS(I, L, K, J);
            if (!std::isfinite(v)) c.nan_sus = true;
            c.cmin = std::min(c.cmin, v);
            c.cmax = std::max(c.cmax, v);
            if (v == c.cap) ++c.at_cap;
            if (L == 1 && I == 1) outlet += v;
            if (s.DEPCF(I, L, K, J) > 0.0f)
              eq.push_back(static_cast<double>(s.ERSRC(I, L, K, J)) / s.DEPCF(I, L, K, J));
          }
    c.cout_mean = outlet / s.nstube;
    c.exch_eq = median(eq);
  }
  f.end = std::make_unique<EndState>();
  f.end->y = s.Y;
  f.end->q = s.Q;
  f.end->beavg = s.BEAVG;
  f.end->csus = s.CSUS;
  c.nan_listing = has_nonfinite_token(read_file(dir / "kavs05.out"));
  if (s.iso == 1) {
    const std::string sus = read_file(dir / "kavs11.out");
    c.nan_sus = c.nan_sus || has_nonfinite_token(sus);
    scan_sus_listing(sus, c);
  }
  scan_console(read_file(dir / "console.txt"), c);
  scan_diagnostics(read_file(dir / "kavs05.out"), c);
  return f;
}

bool checks_pass(const Checks& c, bool sus) {
  bool ok = c.status == 0 && !c.nan_listing && !c.nan_sus && c.console_other.empty();
  if (sus)
    ok = ok && c.sus_steps == c.steps && c.cmin >= 0.0 && c.cmax <= c.cap && c.fmin >= 0.0 &&
         c.fmax <= c.cap * 1.0001;  // printed to four digits
  return ok;
}

// ---------------------------------------------------------------------------
// The replay: the time loop of run mode 1 through its own routines, each
// part of a step timed, and DISPER timed on the state of every step.

// What DISPER reads and writes of the suspended load, kept while the timed
// calls run and put back before PRAVEN.
struct SusSnapshot {
  decltype(State::CSUS) csus;
  decltype(State::GSUS) gsus;
  decltype(State::CSUSO) csuso;
  decltype(State::GSUSO) gsuso;
  decltype(State::ERSRC) ersrc;
  decltype(State::DEPCF) depcf;
  decltype(State::UTS) uts;
  decltype(State::UTSO) utso;
  decltype(State::ATS) ats;
  decltype(State::HTS) hts;
  decltype(State::QTS) qts;
  decltype(State::WTS) wts;
  decltype(State::DLONG) dlong;
  decltype(State::ETRAN) etran;
  decltype(State::CWK) cwk;
  decltype(State::GWK) gwk;
  decltype(State::ATSO) atso;
  decltype(State::ATSN) atsn;
  decltype(State::EXVOL) exvol;
  decltype(State::EXBED) exbed;
  float dtsus;
  int lcur, node, nxs, isubs, nsubs;

  void take(const State& s) {
    csus = s.CSUS;
    gsus = s.GSUS;
    csuso = s.CSUSO;
    gsuso = s.GSUSO;
    ersrc = s.ERSRC;
    depcf = s.DEPCF;
    uts = s.UTS;
    utso = s.UTSO;
    ats = s.ATS;
    hts = s.HTS;
    qts = s.QTS;
    wts = s.WTS;
    dlong = s.DLONG;
    etran = s.ETRAN;
    cwk = s.CWK;
    gwk = s.GWK;
    atso = s.ATSO;
    atsn = s.ATSN;
    exvol = s.EXVOL;
    exbed = s.EXBED;
    dtsus = s.DTSUS;
    lcur = s.LCUR;
    node = s.NODE;
    nxs = s.NXS;
    isubs = s.ISUBS;
    nsubs = s.NSUBS;
  }
  void put(State& s) const {
    s.CSUS = csus;
    s.GSUS = gsus;
    s.CSUSO = csuso;
    s.GSUSO = gsuso;
    s.ERSRC = ersrc;
    s.DEPCF = depcf;
    s.UTS = uts;
    s.UTSO = utso;
    s.ATS = ats;
    s.HTS = hts;
    s.QTS = qts;
    s.WTS = wts;
    s.DLONG = dlong;
    s.ETRAN = etran;
    s.CWK = cwk;
    s.GWK = gwk;
    s.ATSO = atso;
    s.ATSN = atsn;
    s.EXVOL = exvol;
    s.EXBED = exbed;
    s.DTSUS = dtsus;
    s.LCUR = lcur;
    s.NODE = node;
    s.NXS = nxs;
    s.ISUBS = isubs;
    s.NSUBS = nsubs;
  }
};

// Process combinations of the timed DISPER calls: none, each alone, all.
constexpr int VARIANTS[] = {0, 1, 2, 3, 4, 15};
constexpr int NVAR = 6;

struct ReplayFigures {
  bool loaded = false, same = false;
  int steps = 0;
  double hyd = 0, praven = 0, output = 0, total = 0;  // seconds over the steps
  std::vector<double> step;                           // seconds of every step
  std::vector<double> disper[NVAR];                   // seconds of every step's call
};

bool load(const fs::path& dir) {
  reset_state();
  units::reset();
  return in_dir(dir, [] {
    return run_with_stops([] {
             startup();
             read_run_control();
             read_model_input();
             preparatory_phase();
           }) == 0;
  });
}

ReplayFigures replay(const fs::path& dir, const EndState& end, bool breakdown) {
  ReplayFigures f;
  {
    Redirect quiet("/dev/null");
    f.loaded = load(dir);
  }
  if (!f.loaded) return f;
  auto snap = std::make_unique<SusSnapshot>();
  Redirect quiet("/dev/null");
  in_dir(dir, [&] {
    run_with_stops([&] {
      State& s = st();
      check_loop_input();
      while (step_head()) {
        const auto t0 = Clock::now();
        save_previous_step();
        StepEnd e = StepEnd::DONE;
        if (s.MODEW == 1 || s.MODEW == 2) steady_walk();
        s.STFLAG = 1.0f;
        if (s.IZBM == 3) update_mean_bed();
        if (s.IT > 1) {
          s.ITHYD = 0;
          s.ISKGEO = 0;
          e = unsteady_march();
        }
        const auto t1 = Clock::now();
        if (e != StepEnd::DONE) break;
        double t_praven = 0;
        if (s.IT > 1) {
          update_max_stage();
          if (s.isedi > 0) {
            s.DTSUS = static_cast<float>(static_cast<double>(s.DELTB) * s.TUNIT);
            s.ISKGEO = 1;
            if (breakdown && s.iso == 1) {
              snap->take(s);
              const int isusp2 = s.ISUSP2;
              for (int v = 0; v < NVAR; ++v) {
                snap->put(s);
                s.ISUSP2 = VARIANTS[v];
                const auto td = Clock::now();
                DISPER(IMAX, s.PRVA, s.PRVB, s.PRVX);
                f.disper[v].push_back(seconds_since(td));
              }
              s.ISUSP2 = isusp2;
              snap->put(s);
            }
            const auto tp = Clock::now();
            sediment_step();
            t_praven = seconds_since(tp);
          }
        }
        const auto t2 = Clock::now();
        step_output(false);
        const double t_out = seconds_since(t2);
        if (s.IT > 1) {
          ++f.steps;
          f.hyd += std::chrono::duration<double>(t1 - t0).count();
          f.praven += t_praven;
          f.output += t_out;
          f.step.push_back(std::chrono::duration<double>(t1 - t0).count() + t_praven + t_out);
        }
      }
      f.same = true;
      for (int L = 1; L <= s.JLINKS; ++L)
        for (int I = 1; I <= s.II(L); ++I) {
          f.same = f.same && std::memcmp(&s.Y(I, L), &end.y(I, L), sizeof(float)) == 0 &&
                   std::memcmp(&s.Q(I, L), &end.q(I, L), sizeof(float)) == 0 &&
                   std::memcmp(&s.BEAVG(I, L), &end.beavg(I, L), sizeof(float)) == 0;
          for (int K = 1; K <= s.Nf && s.iso == 1; ++K)
            for (int J = 1; J <= s.nstube; ++J)
              f.same = f.same &&
                       std::memcmp(&s.CSUS(I, L, K, J), &end.csus(I, L, K, J), sizeof(float)) == 0;
        }
    });
    units::close_all();
    return 0;
  });
  f.total = f.hyd + f.praven + f.output;
  return f;
}

// The best of each figure over several replays.
void keep_best(ReplayFigures& best, const ReplayFigures& r, bool first) {
  if (first) {
    best = r;
    return;
  }
  best.same = best.same && r.same;
  best.hyd = std::min(best.hyd, r.hyd);
  best.praven = std::min(best.praven, r.praven);
  best.output = std::min(best.output, r.output);
  best.total = std::min(best.total, r.total);
  // Step by step, the best of every step.
  auto each = [](std::vector<double>& b, const std::vector<double>& x) {
    for (std::size_t k = 0; k < b.size() && k < x.size(); ++k) b[k] = std::min(b[k], x[k]);
  };
  each(best.step, r.step);
  for (int v = 0; v < NVAR; ++v) each(best.disper[v], r.disper[v]);
}

double ms(double seconds, int steps) { return steps > 0 ? 1e3 * seconds / steps : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
    const int classes = argc > 3 ? std::atoi(argv[3]) : 15;
    const int tubes = argc > 4 ? std::atoi(argv[4]) : 9;
    const int iso = argc > 5 ? std::atoi(argv[5]) : 1;
    const int isusp2 = argc > 6 ? std::atoi(argv[6]) : 15;
    fs::create_directories(argv[2]);
    kavbench::write_deck(sediment_spec(classes, tubes, iso, isusp2, 12.0), argv[2]);
    return 0;
  }
  bool quick = false, keep = false;
  double hours = 12.0;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--quick") == 0) quick = true;
    if (std::strcmp(argv[k], "--keep") == 0) keep = true;
    if (std::strcmp(argv[k], "--hours") == 0 && k + 1 < argc) hours = std::atof(argv[++k]);
  }
  if (quick && hours == 12.0) hours = 6.0;
  const int runs = quick ? 1 : 3;

  const fs::path root = fs::temp_directory_path() / ("susbench-" + std::to_string(::getpid()));
  fs::create_directories(root);

  std::vector<Case> cases;
  cases.push_back({"15x9 all", sediment_spec(15, 9, 1, 15, hours), true});
  cases.push_back({"15x9 iso 0", sediment_spec(15, 9, 0, 15, hours)});
  for (int p = 1; p <= 4; ++p)
    cases.push_back({"15x9 ISUSP2 " + std::to_string(p), sediment_spec(15, 9, 1, p, hours)});
  cases.push_back({"3x3 all", sediment_spec(3, 3, 1, 15, hours), true});
  cases.push_back({"3x3 iso 0", sediment_spec(3, 3, 0, 15, hours)});
  {
    // The pick-up and deposition unlimited (ISEDB 1) and the source form of
    // the continuity (ISEDA 1): a check of the concentration bounds.
    Case c{"15x9 ISEDA/B 1", sediment_spec(15, 9, 1, 15, hours)};
    c.spec.iseda = 1;
    c.spec.isedb = 1;
    cases.push_back(c);
  }
  {
    kavbench::DeckSpec h;
    h.tend = hours;
    cases.push_back({"no sediment", h});
  }

  std::printf(
      "suspended-load step, full network 15 links x 200 points, 50-point sections, "
      "DELT 1 h, %g simulated hours (flood rising from hour 6), best of %d\n",
      hours, runs);
  std::printf(
      "\n(i) whole runs: the program's wall time, and the replay's steps split into the "
      "water levels, the sediment hook and the output (ms per step)\n");
  std::printf("%-16s %3s %5s %5s %5s %8s %8s %8s %8s %8s %8s %8s %9s %4s\n", "deck", "Nf", "tubes",
              "stop", "steps", "wall(s)", "program", "step", "hyd", "PRAVEN", "output", "step med",
              "s/sim.day", "same");
  bool all_ok = true;
  std::vector<std::pair<std::string, Checks>> checks;
  std::vector<std::pair<std::string, ReplayFigures>> breakdowns;
  std::map<std::string, ReplayFigures> by_name;
  // The rounds go over every deck in turn, so that a disturbance of the
  // machine touches one run of a deck rather than all of them.
  const std::size_t ncase = cases.size();
  std::vector<RunFigures> program(ncase);
  std::vector<ReplayFigures> replayed(ncase);
  auto deck_dir = [&](std::size_t k) { return root / ("deck-" + std::to_string(k)); };
  for (std::size_t k = 0; k < ncase; ++k) {
    const fs::path d = deck_dir(k), d2 = d.string() + "-replay";
    fs::create_directories(d);
    fs::create_directories(d2);
    kavbench::write_deck(cases[k].spec, d);
    kavbench::write_deck(cases[k].spec, d2);
  }
  for (int r = 0; r < runs; ++r)
    for (std::size_t k = 0; k < ncase; ++k) {
      const fs::path d = deck_dir(k), d2 = d.string() + "-replay";
      RunFigures pr = program_run(d);
      pr.wall = std::min(pr.wall, program[k].wall);
      program[k] = std::move(pr);
      keep_best(replayed[k], replay(d2, *program[k].end, cases[k].breakdown), r == 0);
    }
  for (std::size_t k = 0; k < ncase; ++k) {
    const Case& c = cases[k];
    const RunFigures& pr = program[k];
    const ReplayFigures& best = replayed[k];
    const Checks& ch = pr.checks;
    const int steps = ch.steps;
    const double step_ms = ms(best.total, best.steps);
    std::printf("%-16s %3d %5d %5d %5d %8.3f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %9.2f %4s\n",
                c.name.c_str(), c.spec.sediment ? c.spec.size_classes : 0,
                c.spec.sediment ? c.spec.tubes : 0, ch.status, steps, pr.wall, ms(pr.wall, steps),
                step_ms, ms(best.hyd, best.steps), ms(best.praven, best.steps),
                ms(best.output, best.steps), 1e3 * median(best.step), step_ms * 24.0 / 1e3,
                best.loaded && best.same && best.steps == steps ? "yes" : "NO");
    std::fflush(stdout);
    const bool sus = c.spec.sediment && c.spec.iso == 1;
    const bool ok = checks_pass(ch, sus) && best.same;
    all_ok = all_ok && ok;
    checks.push_back({c.name, ch});
    if (c.breakdown) breakdowns.push_back({c.name, best});
    by_name[c.name] = best;
  }
  std::printf(
      "  program: the program's wall time (input, steps, end of run) per computing step\n"
      "  step: one step in the replay = hyd (water levels) + PRAVEN (the sediment hook with its\n"
      "        DISPER) + output, mean over the steps; step med: the median step (the first\n"
      "        sediment step is the dearest: it touches the bed-layer tables for the first time)\n"
      "  s/sim.day: step x 24 steps; same: the replay ends with the program's stages,\n"
      "        discharges, mean bed changes and concentrations, bit for bit\n");
  auto diff = [&](const char* a, const char* b) {
    const ReplayFigures& x = by_name[a];
    const ReplayFigures& y = by_name[b];
    std::printf("  %s - %s: %.1f ms per step (mean), %.1f ms (median step)\n", a, b,
                ms(x.total, x.steps) - ms(y.total, y.steps),
                1e3 * (median(x.step) - median(y.step)));
  };
  std::printf("  the suspended-load step, (a) - (b):\n");
  diff("15x9 all", "15x9 iso 0");
  diff("3x3 all", "3x3 iso 0");

  std::printf(
      "\n(ii) DISPER on the state of every step of the run, by the processes it runs "
      "(ms, median over the steps)\n");
  std::printf("%-10s %8s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "deck", "none", "advect",
              "longdiff", "trans", "react", "sum", "all", "all mean", "all 1st", "PRAVEN");
  for (const auto& [name, b] : breakdowns) {
    double med[NVAR];
    for (int v = 0; v < NVAR; ++v) med[v] = 1e3 * median(b.disper[v]);
    double sum = med[0];
    std::printf("%-10s %8.1f", name.c_str(), med[0]);
    for (int v = 1; v <= 4; ++v) {
      sum += med[v] - med[0];
      std::printf(" %8.1f", med[v] - med[0]);
    }
    const std::vector<double>& all = b.disper[NVAR - 1];
    double mean = 0;
    for (double t : all) mean += t;
    std::printf(" %8.1f %8.1f %8.1f %8.1f %8.1f\n", sum, med[NVAR - 1],
                all.empty() ? 0.0 : 1e3 * mean / all.size(), all.empty() ? 0.0 : 1e3 * all.front(),
                ms(b.praven, b.steps));
  }
  std::printf(
      "  none: ISUSP2 0, no process: the tube hydraulics of every point (DATATR, STUBEE) and\n"
      "        SOMAIN at every section; advect ... react: DISPER with that process alone, less\n"
      "        none; sum: none + the four; all: DISPER with every process (ISUSP2 15), its mean\n"
      "        and its first step; PRAVEN: the sediment hook with its DISPER, mean\n");

  std::printf("\n(iii) checks\n");
  std::printf("%-16s %5s %5s %4s %4s %11s %11s %11s %11s %10s %7s %11s %11s  %s\n", "deck", "stop",
              "susp", "NaN5", "NaN1", "CSUS min", "CSUS max", "0.01/Nf", "listing max", "values",
              "at cap", "outlet C", "exch C", "verdict");
  for (std::size_t k = 0; k < checks.size(); ++k) {
    const auto& [name, c] = checks[k];
    const bool sus = cases[k].spec.sediment && cases[k].spec.iso == 1;
    std::printf("%-16s %5d %5d %4s %4s ", name.c_str(), c.status, c.sus_steps,
                c.nan_listing ? "YES" : "no", c.nan_sus ? "YES" : "no");
    if (sus)
      std::printf("%11.4e %11.4e %11.4e %11.4e %10ld %7ld %11.4e %11.4e", c.cmin, c.cmax, c.cap,
                  c.fmax, c.fvalues, c.at_cap, c.cout_mean, c.exch_eq);
    else
      std::printf("%11s %11s %11s %11s %10s %7s %11s %11s", "-", "-", "-", "-", "-", "-", "-", "-");
    std::printf("  %s\n", checks_pass(c, sus) ? "ok" : "FAILED");
    for (const auto& [line, n] : c.console_other)
      std::printf("    console x%d: %s\n", n, line.c_str());
  }
  std::printf(
      "  stop: the exit status, 0 the normal end (STOP 9999); susp: console \"suspension "
      "routine\"\n"
      "  lines (one a step)\n"
      "  NaN5 / NaN1: NaN or Inf in kavs05.out / kavs11.out (or in the concentrations)\n"
      "  listing max: largest concentration printed in kavs11.out; values: how many it holds\n"
      "  at cap: concentrations at the end equal to 0.01/Nf; outlet C: sum over the classes,\n"
      "  mean over the tubes, at link 1 point 1 (volumetric); exch C: median over points,\n"
      "  tubes and classes of ERSRC/DEPCF at the end, the concentration the bed exchange\n"
      "  drives to (van Rijn's depth mean of the class at its bed fraction)\n");
  std::printf("  listing diagnostics (kavs05.out):\n");
  for (std::size_t k = 0; k < checks.size(); ++k) {
    std::string line;
    for (const auto& [what, n] : checks[k].second.diagnostics)
      line += "  " + what + " x" + std::to_string(n);
    std::printf("    %-16s%s\n", checks[k].first.c_str(), line.empty() ? "  none" : line.c_str());
  }

  if (all_ok && !keep) {
    std::error_code ec;
    fs::remove_all(root, ec);
  } else {
    std::printf("\ndecks left in %s (deck-N in the order of the table)\n", root.c_str());
  }
  return all_ok ? 0 : 1;
}
