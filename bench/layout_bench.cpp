// Timing of the layout interpreter against the C library and gfortran.
//
// Five workloads, each over a pool of distinct records cycled through:
//   write  the page-table row of the time loop (two integers, a 4-character
//          word, eleven F9 fields placed by T items) to a unit on /dev/null;
//   write  the coordinate record of the section listings, "(A2,F6.2,9F8.2)"
//          with five (elevation, station) pairs, and a row of the suspended-
//          load listing, "(10E11.4)" with ten concentrations;
//   read   "(A2,I6,9I8)" cards and "(A2,F6.2,9F8.2)" cards held in memory.
// Beside each: the same work by snprintf + fwrite (write) or strtol / strtod
// on each field (read), and, where gfortran is installed, by a Fortran
// program compiled with -O2 that times its own loops (formatted WRITE to
// /dev/null, internal READ from the card texts) and prints ns per record.
//
// Each figure is the best of three runs. Usage: layout_bench [records, default 1000000]
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/layout.h"
#include "common/units.h"

using namespace kav;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int POOL = 1000;
constexpr int ROUNDS = 3;  // each figure is the best of this many runs
// Unit number that ours_write and ours_write_list open on /dev/null before their clock starts and
// close before they read it, so each timed run reopens it and pays for the close.
constexpr int UNIT = 40;

// T items put each field at an absolute column: I5 fills columns 2-6, I3 7-9, A4 10-13, and the F9
// fields start at 14, 24, ..., 114, leaving one blank column between them from 23 on. The same
// text goes into the Fortran source, so both interpreters format identical rows.
const char* ROW_LAYOUT =
    "(T2,I5,T7,I3,T10,A4,T14,F9.3,T24,F9.3,T34,F9.2,T44,F9.3,T54,F9.3,T64,F9.3,T74,F9.3,T84,F9.4,"
    "T94,F9.3,T104,F9.4,T114,F9.4)";

// One page-table row. word holds four characters plus the terminator copied from the literals, and
// only the four are written.
struct Row {
  int link, pt;
  char word[5];
  float v[11];
};

volatile double g_sink;

// Measures from t0 to now, so whatever runs between the loop and this call counts too:
// units::close in ours_write and fclose in c_write.
double ns_per(Clock::time_point t0, long n) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
         static_cast<double>(n);
}

// link cycles 1..15 and pt 1..200, so k = 203 gives link 9, point 4. Each value is uniform in [0,
// scale), and the seventh (thalweg) is negated into (-500, 0].
std::vector<Row> make_rows(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Row> rows(POOL);
  const char* words[] = {"YES ", "NO  ", "    ", "DEP "};
  for (int k = 0; k < POOL; ++k) {
    Row& r = rows[static_cast<std::size_t>(k)];
    r.link = 1 + k % 15;
    r.pt = 1 + k % 200;
    std::memcpy(r.word, words[k % 4], 5);
    // station, stage, discharge, velocity, radius, width, thalweg, load, factor, slope, Froude
    const double scale[11] = {50, 500, 20000, 8, 20, 900, 500, 50, 0.05, 0.002, 0.8};
    for (int j = 0; j < 11; ++j) r.v[j] = static_cast<float>(scale[j] * u(rng) * (j == 6 ? -1 : 1));
  }
  return rows;
}

// The first field d % 1000 lies in -999..999, which fits I6. The nine draws of at most five digits
// fit I8, so each card is 2 + 6 + 72 = 80 columns, matching character(len=80) in the Fortran
// program.
std::vector<std::string> make_int_cards(std::mt19937& rng) {
  std::uniform_int_distribution<int> d(-9999, 99999);
  std::vector<std::string> cards;
  char buf[100];
  for (int k = 0; k < POOL; ++k) {
    int n = std::snprintf(buf, sizeof buf, "XX%6d", d(rng) % 1000);
    for (int j = 0; j < 9; ++j) n += std::snprintf(buf + n, sizeof buf - n, "%8d", d(rng));
    cards.emplace_back(buf);
  }
  return cards;
}

// u / 100 lies in [-5, 50), at most "-5.00" or "49.99", which fits F6.2. The largest F8.2 text,
// "4999.99", fits as well, so cards stay 80 columns wide.
std::vector<std::string> make_real_cards(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-500.0, 5000.0);
  std::vector<std::string> cards;
  char buf[100];
  for (int k = 0; k < POOL; ++k) {
    int n = std::snprintf(buf, sizeof buf, "XX%6.2f", u(rng) / 100);
    for (int j = 0; j < 9; ++j) n += std::snprintf(buf + n, sizeof buf - n, "%8.2f", u(rng));
    cards.emplace_back(buf);
  }
  return cards;
}

// Five (elevation, station) pairs per record, as the section listings hold.
std::vector<std::array<float, 10>> make_pairs(std::mt19937& rng) {
  std::uniform_real_distribution<double> z(100.0, 600.0), x(0.0, 5000.0);
  std::vector<std::array<float, 10>> recs(POOL);
  for (auto& r : recs)
    for (int j = 0; j < 10; j += 2) {
      r[static_cast<std::size_t>(j)] = static_cast<float>(z(rng));
      r[static_cast<std::size_t>(j + 1)] = static_cast<float>(x(rng));
    }
  return recs;
}

// Ten concentrations from 1e-9 to 1e-3 (and some zeros).
std::vector<std::array<float, 10>> make_concentrations(std::mt19937& rng) {
  // The counter k runs across all records, so every 17th value overall is zero. For example, k =
  // 17 is the seventh value of the second record.
  std::uniform_real_distribution<double> e(-9.0, -3.0);
  std::vector<std::array<float, 10>> recs(POOL);
  int k = 0;
  for (auto& r : recs)
    for (float& v : r) v = ++k % 17 == 0 ? 0.0f : static_cast<float>(std::pow(10.0, e(rng)));
  return recs;
}

// ---- ours

double ours_write_list(const std::vector<std::array<float, 10>>& recs, const char* layout,
                       const char* label, long n) {
  // The layout is parsed and the unit opened before the clock starts, so only formatting, writing
  // and the close are timed. A non-null label selects the overload that writes a text field before
  // the ten floats.
  const Layout L(layout);
  units::open_created(UNIT, "/dev/null");
  auto t0 = Clock::now();
  for (long k = 0; k < n; ++k) {
    const auto& r = recs[static_cast<std::size_t>(k % POOL)];
    if (label)
      write(UNIT, L, label, std::span<const float>(r));
    else
      write(UNIT, L, std::span<const float>(r));
  }
  units::close(UNIT);
  return ns_per(t0, n);
}

double ours_write(const std::vector<Row>& rows, long n) {
  const Layout L(ROW_LAYOUT);
  units::open_created(UNIT, "/dev/null");
  auto t0 = Clock::now();
  for (long k = 0; k < n; ++k) {
    const Row& r = rows[static_cast<std::size_t>(k % POOL)];
    write(UNIT, L, r.link, r.pt, std::string_view(r.word, 4), r.v[0], r.v[1], r.v[2], r.v[3],
          r.v[4], r.v[5], r.v[6], r.v[7], r.v[8], r.v[9], r.v[10]);
  }
  units::close(UNIT);
  return ns_per(t0, n);
}

double ours_read_int(const std::vector<std::string>& cards, long n) {
  const Layout L("(A2,I6,9I8)");
  Text<2> lab;
  int a, v[9];
  long sum = 0;
  auto t0 = Clock::now();
  for (long k = 0; k < n; ++k) {
    // Each pass wraps one card as a one-line input. The arguments take A2, I6 and the nine I8
    // fields in that order, and sum keeps the values read in use.
    std::string_view line[] = {cards[static_cast<std::size_t>(k % POOL)]};
    const InArg args[] = {InArg(lab), InArg(a), InArg(std::span<int>(v))};
    read_lines(line, L, args);
    sum += a + v[8];
  }
  double t = ns_per(t0, n);
  g_sink = static_cast<double>(sum);
  return t;
}

double ours_read_real(const std::vector<std::string>& cards, long n) {
  const Layout L("(A2,F6.2,9F8.2)");
  Text<2> lab;
  float a, v[9];
  double sum = 0;
  auto t0 = Clock::now();
  for (long k = 0; k < n; ++k) {
    std::string_view line[] = {cards[static_cast<std::size_t>(k % POOL)]};
    const InArg args[] = {InArg(lab), InArg(a), InArg(std::span<float>(v))};
    read_lines(line, L, args);
    sum += a + v[8];
  }
  double t = ns_per(t0, n);
  g_sink = sum;
  return t;
}

// ---- the C library

double c_write(const std::vector<Row>& rows, long n) {
  std::FILE* fp = std::fopen("/dev/null", "wb");
  char line[160];
  auto t0 = Clock::now();
  for (long k = 0; k < n; ++k) {
    const Row& r = rows[static_cast<std::size_t>(k % POOL)];
    const float* v = r.v;
    // Built to match ROW_LAYOUT column for column. The leading space is column 1 (skipped by T2),
    // %-4.4s prints exactly four characters, and the space before each later %9 field fills the
    // blank columns 23, 33 and so on.
    int len = std::snprintf(line, sizeof line,
                            " %5d%3d%-4.4s%9.3f %9.3f %9.2f %9.3f %9.3f %9.3f %9.3f %9.4f %9.3f "
                            "%9.4f %9.4f\r\n",
                            r.link, r.pt, r.word, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                            v[8], v[9], v[10]);
    std::fwrite(line, 1, static_cast<std::size_t>(len), fp);
  }
  std::fclose(fp);
  return ns_per(t0, n);
}

double c_write_list(const std::vector<std::array<float, 10>>& recs, bool pairs, long n) {
  std::FILE* fp = std::fopen("/dev/null", "wb");
  char line[160];
  auto t0 = Clock::now();
  for (long k = 0; k < n; ++k) {
    const float* v = recs[static_cast<std::size_t>(k % POOL)].data();
    int len =
        pairs ? std::snprintf(line, sizeof line,
                              "GR%6.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f%8.2f\r\n", v[0],
                              v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9])
              : std::snprintf(line, sizeof line,
                              "%11.4E%11.4E%11.4E%11.4E%11.4E%11.4E%11.4E%11.4E%11.4E%11.4E\r\n",
                              v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    std::fwrite(line, 1, static_cast<std::size_t>(len), fp);
  }
  std::fclose(fp);
  return ns_per(t0, n);
}

// Each field copied out and converted, as a C reader of fixed columns must.
template <class Conv>
double c_read(const std::vector<std::string>& cards, long n, Conv conv) {
  double sum = 0;
  char f[16];
  auto t0 = Clock::now();
  for (long k = 0; k < n; ++k) {
    const std::string& c = cards[static_cast<std::size_t>(k % POOL)];
    char lab[2];
    // Fields are copied into a NUL-terminated buffer because the card has no separators: the
    // 6-column field at offset 2, then nine 8-column fields at 8 + 8j, the last (j = 8) ending at
    // column 80. The label is not converted, and only its first character enters the sum.
    std::memcpy(lab, c.data(), 2);
    std::memcpy(f, c.data() + 2, 6);
    f[6] = '\0';
    sum += conv(f) + lab[0];
    for (int j = 0; j < 9; ++j) {
      std::memcpy(f, c.data() + 8 + 8 * j, 8);
      f[8] = '\0';
      sum += conv(f);
    }
  }
  double t = ns_per(t0, n);
  g_sink = sum;
  return t;
}

// ---- gfortran

std::map<std::string, double> gfortran_times(const std::vector<Row>& rows,
                                             const std::vector<std::string>& icards,
                                             const std::vector<std::string>& rcards, long n,
                                             std::string& why) {
  // On any failure this returns an empty map and sets why. main then prints "-" for each gfortran
  // column.
  std::map<std::string, double> t;
  if (std::system("command -v gfortran >/dev/null 2>&1") != 0) {
    why = "gfortran not installed";
    return t;
  }
  std::string tmpl = (fs::temp_directory_path() / "kav_layout_bench_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in tmpl's own buffer, so tmpl becomes the path of the created
  // directory.
  if (!mkdtemp(tmpl.data())) {
    why = "no temporary directory";
    return t;
  }
  fs::path dir = tmpl;
  {
    // The word is quoted so that list-directed input reads it as one character item, trailing
    // blanks included. Nine significant digits carry each float to the Fortran side unchanged.
    std::ofstream o(dir / "rows.txt");
    o.precision(9);
    for (const Row& r : rows) {
      o << r.link << " " << r.pt << " '" << std::string(r.word, 4) << "'";
      for (float v : r.v) o << " " << v;
      o << "\n";
    }
  }
  {
    std::ofstream o(dir / "icards.txt");
    for (const auto& c : icards) o << c << "\n";
  }
  {
    std::ofstream o(dir / "rcards.txt");
    for (const auto& c : rcards) o << c << "\n";
  }
  // The generated program loads the three pools, then over ROUNDS rounds times the formatted
  // write, the integer internal read and the real internal read, keeping each minimum. It prints
  // "name ns" per line, adding isum or s so the read results are used. k = mod(i, pool) + 1 is the
  // 1-based form of k % POOL.
  std::ostringstream f;
  f << "program bench\n  implicit none\n  integer, parameter :: pool = " << POOL << "\n"
    << "  integer(8), parameter :: n = " << n << "_8\n"
    << "  integer :: link(pool), pt(pool), iv(9), ia, k, j\n  character(len=4) :: word(pool)\n"
    << "  character(len=2) :: lab\n  real :: v(11, pool), rv(9), ra, s\n"
    << "  character(len=80) :: icard(pool), rcard(pool)\n"
    << "  integer(8) :: i, t0, t1, rate, isum\n  integer :: r\n  real(8) :: bw, bi, br\n"
    << "  open(10, file='rows.txt')\n  do k = 1, pool\n"
    << "    read(10, *) link(k), pt(k), word(k), v(:, k)\n  end do\n  close(10)\n"
    << "  open(10, file='icards.txt'); read(10, '(A)') icard; close(10)\n"
    << "  open(10, file='rcards.txt'); read(10, '(A)') rcard; close(10)\n"
    << "  open(20, file='/dev/null')\n"
    << "  bw = huge(bw); bi = huge(bi); br = huge(br); isum = 0; s = 0\n"
    << "  do r = 1, " << ROUNDS << "\n"
    << "    call system_clock(t0, rate)\n"
    << "    do i = 0, n - 1\n      k = int(mod(i, int(pool, 8))) + 1\n"
    << "      write(20, '" << ROW_LAYOUT << "') link(k), pt(k), word(k), v(:, k)\n    end do\n"
    << "    call system_clock(t1)\n    bw = min(bw, real(t1 - t0, 8) / real(rate, 8))\n"
    << "    call system_clock(t0)\n"
    << "    do i = 0, n - 1\n      k = int(mod(i, int(pool, 8))) + 1\n"
    << "      read(icard(k), '(A2,I6,9I8)') lab, ia, iv\n      isum = isum + ia + iv(9)\n    end "
       "do\n"
    << "    call system_clock(t1)\n    bi = min(bi, real(t1 - t0, 8) / real(rate, 8))\n"
    << "    call system_clock(t0)\n"
    << "    do i = 0, n - 1\n      k = int(mod(i, int(pool, 8))) + 1\n"
    << "      read(rcard(k), '(A2,F6.2,9F8.2)') lab, ra, rv\n      s = s + ra + rv(9)\n    end do\n"
    << "    call system_clock(t1)\n    br = min(br, real(t1 - t0, 8) / real(rate, 8))\n"
    << "  end do\n"
    << "  print '(A,1X,F12.1)', 'write', bw * 1d9 / real(n, 8)\n"
    << "  print '(A,1X,F12.1,1X,I0)', 'read_int', bi * 1d9 / real(n, 8), isum\n"
    << "  print '(A,1X,F12.1,1X,G14.6)', 'read_real', br * 1d9 / real(n, 8), s\n"
    << "end program\n";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // source before gfortran compiles it.
  std::ofstream(dir / "bench.f90") << f.str();
  // -ffree-line-length-none is needed because the WRITE line carrying ROW_LAYOUT is longer than
  // gfortran's default free-form line limit. Build and run output go to logs in the same
  // directory.
  std::string cmd =
      "cd '" + dir.string() +
      "' && gfortran -O2 -ffree-line-length-none bench.f90 -o bench > build.log 2>&1 && "
      "./bench > times.txt 2> run.log";
  // On failure the directory is kept for inspection. It is removed only after a successful run.
  if (std::system(cmd.c_str()) != 0) {
    why = "the gfortran program failed (see " + dir.string() + ")";
    return t;
  }
  std::ifstream in(dir / "times.txt");
  std::string name;
  double ns;
  std::string rest;
  // Reads the name and time, then discards the rest of the line (the printed sum) before the next
  // record.
  while (in >> name >> ns) {
    t[name] = ns;
    std::getline(in, rest);
  }
  fs::remove_all(dir);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  // A non-numeric or non-positive argument parses to zero or less and falls back to the default.
  if (n <= 0) n = 1000000;
  // The five generators share this fixed-seed engine, so the pools, and therefore the figures,
  // depend on the order of the calls below.
  std::mt19937 rng(7);
  std::vector<Row> rows = make_rows(rng);
  std::vector<std::string> icards = make_int_cards(rng);
  std::vector<std::string> rcards = make_real_cards(rng);
  std::vector<std::array<float, 10>> pairs = make_pairs(rng);
  std::vector<std::array<float, 10>> concs = make_concentrations(rng);

  // Returns the least of ROUNDS calls of run. Each call builds, opens and times a whole run of n
  // records.
  auto best = [](auto&& run) {
    double t = 1e30;
    for (int r = 0; r < ROUNDS; ++r) t = std::min(t, run());
    return t;
  };
  // Both converters return double so one c_read template can sum either kind of field.
  auto to_long = [](const char* s) { return static_cast<double>(std::strtol(s, nullptr, 10)); };
  auto to_float = [](const char* s) { return static_cast<double>(std::strtof(s, nullptr)); };
  double ow = best([&] { return ours_write(rows, n); });
  double cw = best([&] { return c_write(rows, n); });
  double og = best([&] { return ours_write_list(pairs, "(A2,F6.2,9F8.2)", "GR", n); });
  double cg = best([&] { return c_write_list(pairs, true, n); });
  double oe = best([&] { return ours_write_list(concs, "(10E11.4)", nullptr, n); });
  double ce = best([&] { return c_write_list(concs, false, n); });
  double oi = best([&] { return ours_read_int(icards, n); });
  double ci = best([&] { return c_read(icards, n, to_long); });
  double orl = best([&] { return ours_read_real(rcards, n); });
  double cr = best([&] { return c_read(rcards, n, to_float); });
  std::string why;
  auto g = gfortran_times(rows, icards, rcards, n, why);

  // The Fortran program times only three workloads, so the list-write rows and any failed or
  // absent run show a dash.
  auto gf = [&](const char* k) -> std::string {
    auto it = g.find(k);
    if (it == g.end()) return "      -";
    char b[32];
    std::snprintf(b, sizeof b, "%7.1f", it->second);
    return b;
  };
  std::printf("layout interpreter, ns per record (%ld records)\n", n);
  std::printf("%-34s %8s %16s %9s\n", "workload", "ours", "snprintf/strto*", "gfortran");
  std::printf("%-34s %8.1f %16.1f %9s\n", "write page-table row (16 fields)", ow, cw,
              gf("write").c_str());
  std::printf("%-34s %8.1f %16.1f %9s\n", "write (A2,F6.2,9F8.2) GR record", og, cg, "      -");
  std::printf("%-34s %8.1f %16.1f %9s\n", "write (10E11.4) record", oe, ce, "      -");
  std::printf("%-34s %8.1f %16.1f %9s\n", "read (A2,I6,9I8) card", oi, ci, gf("read_int").c_str());
  std::printf("%-34s %8.1f %16.1f %9s\n", "read (A2,F6.2,9F8.2) card", orl, cr,
              gf("read_real").c_str());
  if (!why.empty()) std::printf("gfortran: %s\n", why.c_str());
  return 0;
}
