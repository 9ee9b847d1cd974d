// Whole-process comparison of two builds of the program on the full-capacity
// decks (bench/deckgen.h: 15 links x 200 points):
//
//   sed-50    sediment with the suspended load (15 classes, 9 stream tubes,
//             every process), 50-point sections
//   sed-497   the same with 497-point sections
//   hyd-497   water only, 497-point sections
//   hyd-50    water only, 50-point sections
//
// Every run executes a program binary as a process of its own in a fresh
// directory holding the deck. Per deck and program: the time per computing
// step (the process's wall time, and its processor time, over the steps;
// min and median of the runs), the section-kernel calls per point and step
// (from the program's probe file, KAV_PROBE_FILE; "-" for a build without
// the probe) and the peak memory (the child's maximum resident set). With a
// second program the runs go in pairs, A then B, deck after deck, round
// after round, so that a disturbance of the machine falls on both; the
// ratios A/B are taken pair by pair. Every output file (and the console
// output) of each A run is compared with its B run byte for byte: the table
// ends with "listings identical" or names the first difference.
//
// The load of the machine (/proc/loadavg) is printed at the start and the
// end. Pin the runs to one processor: --cpu N (or taskset -c N); or to a set
// of processors for runs on several threads: --cpus 0-7 (a list as taskset
// takes it, e.g. 0,2,4-6). The program's default thread count is the number
// of processors it may use, so --cpu N runs it on one thread.
//
// The decks run 12 simulated hours by default (--hours): through the first
// hours of the flood, and for the sediment decks the very decks that
// `suspended_bench --write DIR` writes. One run takes from about a second
// (hyd-50) to some 15 s (sed-497) on the commit before the speed work.
//
// --also DIR (repeatable) adds a deck directory of its own (an example deck,
// say) that each program runs once, untimed, for the byte-for-byte check.
//
// --env NAME=VALUE (repeatable) sets a variable in the environment of every
// run of both programs (a thread count, say).
//
// Usage: compare [--runs N] [--hours H] [--decks sed-50,hyd-497,...] [--cpu N | --cpus LIST]
//                [--also DIR]... [--env NAME=VALUE]... [--keep] PROGRAM_A [PROGRAM_B]
// A is the build under test, B the build it is compared with (the commit
// before). Exit status 0 when every run ended normally and every listing
// matched; 1 otherwise. bench/compare.sh builds both and runs this.
#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "deckgen.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Deck {
  std::string name;
  kavbench::DeckSpec spec;
};

kavbench::DeckSpec full_deck(bool sediment, int section_points, double hours) {
  kavbench::DeckSpec s;
  s.section_points = section_points;
  s.tend = hours;
  s.delt = 1.0;
  if (sediment) {
    s.sediment = true;
    s.size_classes = 15;
    s.tubes = 9;
    s.iso = 1;
    s.isusp2 = 15;
  }
  return s;
}

struct Run {
  int status = -1;
  double wall = 0, cpu = 0;  // seconds
  long maxrss_kb = 0;
  // From the probe file; calls < 0 when the program wrote none.
  long long calls = -1;
  long points = 0, steps = 0;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string loadavg() {
  std::string s = read_file("/proc/loadavg");
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "?" : s;
}

// Runs program in dir (standard output and error to console.out/.err beside
// the deck's files, in dir's parent), the probe file into probe.
Run run_program(const fs::path& program, const fs::path& dir, const fs::path& console,
                const fs::path& probe) {
  Run r;
  fs::remove(probe);
  const std::string out = console.string() + ".out", err = console.string() + ".err";
  malloc_trim(0);
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || fo < 0 || fe < 0) _exit(126);
    dup2(in, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    setenv("KAV_PROBE_FILE", probe.c_str(), 1);
    const std::string p = program.string();
    char* argv[] = {const_cast<char*>(p.c_str()), nullptr};
    execv(p.c_str(), argv);
    _exit(127);
  }
  int ws = 0;
  rusage ru{};
  if (wait4(pid, &ws, 0, &ru) != pid) {
    std::perror("wait4");
    std::exit(2);
  }
  r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  r.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  r.maxrss_kb = ru.ru_maxrss;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  std::ifstream pf(probe);
  std::string w1, w2, w3;
  long long calls = 0;
  long points = 0, steps = 0;
  if (pf >> w1 >> calls >> w2 >> points >> w3 >> steps && w1 == "geometry_calls" &&
      w2 == "points" && w3 == "steps") {
    r.calls = calls;
    r.points = points;
    r.steps = steps;
  }
  return r;
}

// The first difference between two files, or "" when they are the same.
// The files are read in blocks: the runner stays small, so that its own
// resident set (which a forked child starts from) stays below the peak of
// any run it measures.
std::string first_difference(const fs::path& a, const fs::path& b, const std::string& name) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return name + ": cannot be read";
  static char bx[1 << 16], by[1 << 16];
  std::size_t offset = 0;
  long line = 1;
  for (;;) {
    x.read(bx, sizeof bx);
    y.read(by, sizeof by);
    const std::size_t nx = static_cast<std::size_t>(x.gcount()),
                      ny = static_cast<std::size_t>(y.gcount());
    const std::size_t n = std::min(nx, ny);
    std::size_t k = 0;
    while (k < n && bx[k] == by[k]) ++k;
    line += std::count(bx, bx + k, '\n');
    if (k < n || nx != ny) {
      std::ostringstream os;
      os << name << ": differs at byte " << offset + k + 1 << ", line " << line;
      if (k == n) os << " (" << (nx < ny ? "A" : "B") << " ends there)";
      return os.str();
    }
    if (n == 0) return "";
    offset += n;
  }
}

// Every file of the two run directories, and the console output, compared.
std::string compare_runs(const fs::path& da, const fs::path& ca, const fs::path& db,
                         const fs::path& cb) {
  std::set<std::string> names;
  for (const fs::path& d : {da, db})
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
  for (const std::string& n : names) {
    const bool ina = fs::exists(da / n), inb = fs::exists(db / n);
    if (!ina || !inb) return n + ": only " + (ina ? "A" : "B") + " wrote it";
    const std::string d = first_difference(da / n, db / n, n);
    if (!d.empty()) return d;
  }
  for (const char* ext : {".out", ".err"}) {
    const std::string d =
        first_difference(ca.string() + ext, cb.string() + ext,
                         std::string("console") + (ext[1] == 'o' ? "" : " errors"));
    if (!d.empty()) return d;
  }
  return "";
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

double minimum(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

void copy_deck(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(from))
    fs::copy_file(e.path(), to / e.path().filename());
}

// The computing steps of a deck: the probe's count, else the deck's own
// (TEND / DELT; the first step only shows the initial state).
long steps_of(const Run& r, const Deck& d) {
  return r.calls >= 0 && r.steps > 0 ? r.steps : std::lround(d.spec.tend / d.spec.delt);
}

struct Series {
  std::vector<Run> runs;
  std::vector<double> ms_wall() const { return per_step(false); }
  std::vector<double> ms_cpu() const { return per_step(true); }
  const Deck* deck = nullptr;

 private:
  std::vector<double> per_step(bool cpu) const {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(1e3 * (cpu ? r.cpu : r.wall) / steps_of(r, *deck));
    return v;
  }
};

std::string calls_per(const Series& s) {
  if (s.runs.empty() || s.runs.front().calls < 0 || s.runs.front().points <= 0 ||
      s.runs.front().steps <= 0)
    return "-";
  const Run& r = s.runs.front();
  char b[32];
  std::snprintf(b, sizeof b, "%.2f",
                static_cast<double>(r.calls) / (static_cast<double>(r.points) * r.steps));
  return b;
}

double peak_mb(const Series& s) {
  long kb = 0;
  for (const Run& r : s.runs) kb = std::max(kb, r.maxrss_kb);
  return kb / 1024.0;
}

// A processor list such as 0-7 or 0,2,4-6 into set; false when it is not one.
bool parse_cpus(const std::string& list, cpu_set_t& set) {
  CPU_ZERO(&set);
  std::stringstream in(list);
  std::string part;
  int count = 0;
  while (std::getline(in, part, ',')) {
    const std::size_t dash = part.find('-');
    char* end = nullptr;
    const long lo = std::strtol(part.c_str(), &end, 10);
    long hi = lo;
    if (dash != std::string::npos) {
      if (end != part.c_str() + dash) return false;
      hi = std::strtol(part.c_str() + dash + 1, &end, 10);
    }
    if (part.empty() || *end != '\0' || lo < 0 || hi < lo || hi >= CPU_SETSIZE) return false;
    for (long c = lo; c <= hi; ++c) CPU_SET(static_cast<int>(c), &set);
    count += static_cast<int>(hi - lo + 1);
  }
  return count > 0;
}

void usage() {
  std::fprintf(
      stderr,
      "usage: compare [--runs N] [--hours H] [--decks sed-50,sed-497,hyd-497,hyd-50]\n"
      "               [--cpu N | --cpus LIST] [--also DIR]... [--env NAME=VALUE]... [--keep]\n"
      "               PROGRAM_A [PROGRAM_B]\n");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, cpu = -1;
  std::string cpus;
  double hours = 12.0;
  bool keep = false;
  std::string only, env;
  std::vector<fs::path> programs, also;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--runs" && k + 1 < argc) {
      runs = std::atoi(argv[++k]);
    } else if (a == "--hours" && k + 1 < argc) {
      hours = std::atof(argv[++k]);
    } else if (a == "--decks" && k + 1 < argc) {
      only = argv[++k];
    } else if (a == "--env" && k + 1 < argc) {
      const std::string e = argv[++k];
      const std::size_t eq = e.find('=');
      if (eq == 0 || eq == std::string::npos) {
        usage();
        return 2;
      }
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      env += " " + e;
    } else if (a == "--also" && k + 1 < argc) {
      also.push_back(fs::absolute(argv[++k]));
    } else if (a == "--cpu" && k + 1 < argc) {
      cpu = std::atoi(argv[++k]);
    } else if (a == "--cpus" && k + 1 < argc) {
      cpus = argv[++k];
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      usage();
      return 2;
    } else {
      programs.push_back(fs::absolute(a));
    }
  }
  if (programs.empty() || programs.size() > 2 || runs < 1 || hours < 1.0) {
    usage();
    return 2;
  }
  for (const fs::path& p : programs)
    if (access(p.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "compare: %s is not an executable program\n", p.c_str());
      return 2;
    }
  if (cpu >= 0 || !cpus.empty()) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu >= 0) {
      CPU_SET(cpu, &set);
      cpus = std::to_string(cpu);
    } else if (!parse_cpus(cpus, set)) {
      usage();
      return 2;
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      std::perror("sched_setaffinity");
      return 2;
    }
  }

  std::vector<Deck> decks = {{"sed-50", full_deck(true, 50, hours)},
                             {"sed-497", full_deck(true, 497, hours)},
                             {"hyd-497", full_deck(false, 497, hours)},
                             {"hyd-50", full_deck(false, 50, hours)}};
  if (!only.empty()) {
    std::vector<Deck> chosen;
    std::stringstream ss(only);
    std::string n;
    while (std::getline(ss, n, ',')) {
      auto it =
          std::find_if(decks.begin(), decks.end(), [&](const Deck& d) { return d.name == n; });
      if (it == decks.end()) {
        std::fprintf(stderr, "compare: no deck %s\n", n.c_str());
        return 2;
      }
      chosen.push_back(*it);
    }
    decks = chosen;
  }

  const fs::path root = fs::temp_directory_path() / ("kavcompare-" + std::to_string(getpid()));
  fs::create_directories(root);
  // The decks are written by a child process: their texts (several MB for
  // the 497-point sections) never enlarge the runner, whose resident set
  // every run it forks starts from.
  const pid_t writer = fork();
  if (writer == 0) {
    try {
      for (const Deck& d : decks) {
        fs::create_directories(root / d.name);
        kavbench::write_deck(d.spec, root / d.name);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "compare: %s\n", e.what());
      _exit(1);
    }
    _exit(0);
  }
  int wstatus = 0;
  if (writer < 0 || waitpid(writer, &wstatus, 0) != writer || !WIFEXITED(wstatus) ||
      WEXITSTATUS(wstatus) != 0) {
    std::fprintf(stderr, "compare: the decks could not be written in %s\n", root.c_str());
    return 2;
  }

  const std::size_t np = programs.size();
  std::printf("full-capacity decks: 15 links x 200 points, DELT 1 h, %g simulated hours, %d %s\n",
              hours, runs, np == 2 ? "pairs A B" : "runs");
  for (std::size_t p = 0; p < np; ++p)
    std::printf("  %c: %s\n", static_cast<char>('A' + p), programs[p].c_str());
  std::printf("  cpu: %s\n", cpus.empty() ? "not pinned" : cpus.c_str());
  if (!env.empty()) std::printf("  environment of the runs:%s\n", env.c_str());
  std::printf("  load at start (/proc/loadavg): %s, %ld processors online\n", loadavg().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
  std::fflush(stdout);

  std::vector<std::vector<Series>> series(decks.size(), std::vector<Series>(np));
  std::vector<std::string> verdict(decks.size());
  bool all_ok = true;
  for (int r = 0; r < runs; ++r)
    for (std::size_t d = 0; d < decks.size(); ++d) {
      fs::path dirs[2], console[2];
      for (std::size_t p = 0; p < np; ++p) {
        const std::string tag = decks[d].name + "-" + static_cast<char>('A' + p);
        dirs[p] = root / ("run-" + tag);
        console[p] = root / ("console-" + tag);
        copy_deck(root / decks[d].name, dirs[p]);
        Run run = run_program(programs[p], dirs[p], console[p], root / ("probe-" + tag));
        if (run.status != 0) {
          all_ok = false;
          std::printf("  %s, run %d of %c: exit status %d\n", decks[d].name.c_str(), r + 1,
                      static_cast<char>('A' + p), run.status);
        }
        series[d][p].deck = &decks[d];
        series[d][p].runs.push_back(run);
      }
      if (np == 2 && verdict[d].empty()) {
        const std::string diff = compare_runs(dirs[0], console[0], dirs[1], console[1]);
        if (!diff.empty()) {
          verdict[d] = diff;
          all_ok = false;
        }
      }
    }
  const std::string load_end = loadavg();

  std::printf(
      "\nper deck (time per computing step in ms: wall and processor time of the whole "
      "process over the steps)\n");
  std::printf("%-8s %5s %4s | %-21s | %-21s | %-15s | %-11s | %s\n", "deck", "steps", "prog",
              "wall ms/step min  med", "cpu ms/step min  med", "calls/pt/step", "peak MB", "");
  for (std::size_t d = 0; d < decks.size(); ++d)
    for (std::size_t p = 0; p < np; ++p) {
      const Series& s = series[d][p];
      const auto w = s.ms_wall(), c = s.ms_cpu();
      std::printf("%-8s %5ld %4c | %10.1f %10.1f | %10.1f %10.1f | %15s | %11.1f |\n",
                  p == 0 ? decks[d].name.c_str() : "", steps_of(s.runs.front(), decks[d]),
                  static_cast<char>('A' + p), minimum(w), median(w), minimum(c), median(c),
                  calls_per(s).c_str(), peak_mb(s));
    }
  if (np == 2) {
    std::printf(
        "\nratios A/B: pair by pair, min and median (wall, cpu); of the best runs (wall, cpu)\n");
    std::printf("%-8s | %-13s | %-13s | %-13s | %-9s | %s\n", "deck", "wall min  med",
                "cpu min  med", "best A/best B", "peak A/B", "pairs (wall)");
    for (std::size_t d = 0; d < decks.size(); ++d) {
      const auto wa = series[d][0].ms_wall(), wb = series[d][1].ms_wall();
      const auto ca = series[d][0].ms_cpu(), cb = series[d][1].ms_cpu();
      std::vector<double> rw, rc;
      for (std::size_t k = 0; k < wa.size() && k < wb.size(); ++k) {
        rw.push_back(wa[k] / wb[k]);
        rc.push_back(ca[k] / cb[k]);
      }
      std::string pairs;
      for (double x : rw) {
        char b[16];
        std::snprintf(b, sizeof b, " %.3f", x);
        pairs += b;
      }
      std::printf("%-8s | %6.3f %6.3f | %6.3f %6.3f | %6.3f %6.3f | %9.3f |%s\n",
                  decks[d].name.c_str(), minimum(rw), median(rw), minimum(rc), median(rc),
                  minimum(wa) / minimum(wb), minimum(ca) / minimum(cb),
                  peak_mb(series[d][0]) / peak_mb(series[d][1]), pairs.c_str());
    }
    std::printf("\nlistings (every output file and the console, A against B):\n");
    bool same = true;
    for (std::size_t d = 0; d < decks.size(); ++d) {
      std::printf("  %-8s %s\n", decks[d].name.c_str(),
                  verdict[d].empty() ? "identical" : verdict[d].c_str());
      same = same && verdict[d].empty();
    }
    // The further decks: one untimed run of each program.
    for (std::size_t e = 0; e < also.size(); ++e) {
      fs::path dirs[2], console[2];
      std::string status;
      for (std::size_t p = 0; p < 2; ++p) {
        const std::string tag = "also" + std::to_string(e) + "-" + static_cast<char>('A' + p);
        dirs[p] = root / ("run-" + tag);
        console[p] = root / ("console-" + tag);
        copy_deck(also[e], dirs[p]);
        const Run run = run_program(programs[p], dirs[p], console[p], root / ("probe-" + tag));
        status += (p == 0 ? "exit status " : " and ") + std::to_string(run.status);
      }
      const std::string diff = compare_runs(dirs[0], console[0], dirs[1], console[1]);
      std::printf("  %s (%s): %s\n", also[e].c_str(), status.c_str(),
                  diff.empty() ? "identical" : diff.c_str());
      same = same && diff.empty();
    }
    all_ok = all_ok && same;
    std::printf("%s\n", same ? "listings identical" : "LISTINGS DIFFER");
  }
  std::printf("load at end (/proc/loadavg): %s\n", load_end.c_str());
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  double least = 1e30;
  for (const auto& row : series)
    for (const Series& x : row) least = std::min(least, peak_mb(x));
  const double own = self.ru_maxrss / 1024.0;
  std::printf(
      "  min/med over the runs; peak MB: the largest maximum resident set of the runs\n"
      "  (a run starts from the runner's own resident set, %.1f MB: %s)\n",
      own, own < least ? "below every peak shown" : "SOME PEAKS SHOWN MAY BE THE RUNNER'S");

  if (!keep) {
    std::error_code ec;
    fs::remove_all(root, ec);
  } else {
    std::printf("decks and the last runs left in %s\n", root.c_str());
  }
  return all_ok ? 0 : 1;
}
