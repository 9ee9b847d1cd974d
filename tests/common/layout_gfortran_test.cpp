// Differential check of the field editing against gfortran, where it is
// installed: a generated Fortran program writes random values through every
// edit item the listings use, and reads generated field texts back to their
// exact bits; our writer and reader must give the same bytes and bits.
//
// Where this program's rule differs from gfortran the case is counted and
// reported, not failed:
//   - Iw field holding only a sign: reads as zero here, gfortran rejects it.
//   - Gw.d just below a boundary 10^k - 0.5*10^(k-d): here the form follows
//     the value rounded to d significant digits exactly; gfortran can take
//     the form of the next range (99.95 as a 4-byte real is 99.9499969...:
//     "  99.9    " here, "  100.    " by gfortran with G10.3).
//   - A real field whose exponent has five digits or more: read here (to
//     zero, when it underflows), rejected by gfortran.
//   - A real field beyond the range of its variable ("1e39" into a 4-byte
//     real): rejected here as unreadable, read as infinity by gfortran.
//   - A real field with a point or an exponent but no digit before the
//     exponent (".", "+.", "e5"): rejected here, read as zero by gfortran.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/layout.h"
#include "common/stop.h"

namespace kav {
namespace {

// File name of case c: prefix, number, ".txt". (Built by appending: g++ 12
// warns falsely on a literal added to a temporary string here.)
std::string numbered(const char* prefix, std::size_t c) {
  std::string name(prefix);
  name += std::to_string(c);
  name += ".txt";
  return name;
}

namespace fs = std::filesystem;

constexpr int NV = 3000;      // values per single-field case
constexpr int NREC = 200;     // rows per record case
constexpr int NFIELD = 4000;  // field texts per reading case

// Single-value write cases: layout and whether the value is a 4-byte real,
// an 8-byte real or an integer.
enum VKind { R4, R8, INT };
struct WriteCase {
  const char* layout;
  VKind kind;
};
const WriteCase WRITE_CASES[] = {
    {"(F9.3)", R4},  {"(F8.2)", R4},   {"(F5.2)", R4},   {"(F4.3)", R4},   {"(F6.0)", R4},
    {"(F10.4)", R4}, {"(F12.7)", R4},  {"(F3.1)", R4},   {"(F2.0)", R4},   {"(F15.5)", R4},
    {"(E10.3)", R4}, {"(E12.5)", R4},  {"(E9.2)", R4},   {"(E11.4)", R4},  {"(E20.8)", R4},
    {"(E15.7)", R4}, {"(E8.3)", R4},   {"(E10.1)", R4},  {"(G10.3)", R4},  {"(G10.2)", R4},
    {"(G8.2)", R4},  {"(G13.6)", R4},  {"(G20.10)", R4}, {"(G11.2)", R4},  {"(G6.1)", R4},
    {"(G7.3)", R4},  {"(I5)", R4},     {"(F12.5)", R8},  {"(F25.10)", R8}, {"(F7.0)", R8},
    {"(E15.7)", R8}, {"(E25.17)", R8}, {"(E9.2)", R8},   {"(G20.10)", R8}, {"(G12.4)", R8},
    {"(G10.3)", R8}, {"(I5)", INT},    {"(I3)", INT},    {"(I12)", INT},   {"(I1)", INT},
};

// Reading cases: layout, target kind, field width.
struct ReadCase {
  const char* layout;
  VKind kind;
  int w;
};
const ReadCase READ_CASES[] = {
    {"(F8.2)", R4, 8},   {"(F6.0)", R4, 6},   {"(F8.0)", R4, 8},   {"(F6.3)", R4, 6},
    {"(F12.4)", R4, 12}, {"(E12.3)", R4, 12}, {"(G10.2)", R4, 10}, {"(F8.5)", R4, 8},
    {"(F20.3)", R4, 20}, {"(F8.2)", R8, 8},   {"(F24.6)", R8, 24}, {"(E12.3)", R8, 12},
    {"(I6)", INT, 6},    {"(I8)", INT, 8},    {"(I12)", INT, 12},
};

// Record cases: hand-written statements over rows of random values, the same
// statement in Fortran and here.
struct Row {
  int i1, i2;
  char tx[5];
  float f[25];
  double d[3];
};

struct RecordCase {
  const char* layout;
  const char* fortran_list;  // the Fortran output list, over row variables
  std::vector<OutArg> (*args)(const Row&);
};

const RecordCase RECORD_CASES[] = {
    {"(A2,1(F6.2,9F8.2))", "'XX', (f(k), k=1,25)",
     [](const Row& r) {
       return std::vector<OutArg>{"XX", std::span<const float>(r.f, 25)};
     }},
    {"(T2,I5,T7,I3,T10,A4,T14,F9.3,T24,F9.3,T34,F9.2,T44,F9.3,T54,F9.3,T64,F9.3,T74,F9.3,T84,"
     "F9.4,T94,F9.3,T104,F9.4,T114,F9.4)",
     "i1, i2, tx, (f(k), k=1,11)",
     [](const Row& r) {
       return std::vector<OutArg>{r.i1, r.i2, std::string_view(r.tx, 4),
                                  std::span<const float>(r.f, 11)};
     }},
    {"(T2,I5,T7,I3,T10,A4,T14,F9.3,T23,F9.3,T32,F10.2,T42,F7.2,T49,F6.2,T55,F8.2,T63,F9.3,T72,"
     "G10.2,T82,F6.3,T88,F6.2,T94,F7.3,T101,F8.3,T109,G10.3,T119,F8.3)",
     "i1, i2, tx, (f(k), k=1,14)",
     [](const Row& r) {
       return std::vector<OutArg>{r.i1, r.i2, std::string_view(r.tx, 4),
                                  std::span<const float>(r.f, 14)};
     }},
    {"(I4,2(I3,'x'),I2)", "i1, i2, i1, i2, i1, i2, i1, i2, i1",
     [](const Row& r) {
       return std::vector<OutArg>{r.i1, r.i2, r.i1, r.i2, r.i1, r.i2, r.i1, r.i2, r.i1};
     }},
    {"(T2,18(I5,2X))", "i1, i2, i2",
     [](const Row& r) {
       return std::vector<OutArg>{r.i1, r.i2, r.i2};
     }},
    {"(1X,I5,/,1(10G10.3))", "i1, (f(k), k=1,23)",
     [](const Row& r) {
       return std::vector<OutArg>{r.i1, std::span<const float>(r.f, 23)};
     }},
    {"(5X,I5,E10.2,F9.2,5X,A5,1(T40,10E9.2))", "i2, f(1), f(2), tx, (f(k), k=3,24)",
     [](const Row& r) {
       return std::vector<OutArg>{r.i2, r.f[0], r.f[1], std::string_view(r.tx, 4),
                                  std::span<const float>(r.f + 2, 22)};
     }},
    {"(1X,20('*'),' ERROR NO. ',I2,' IT=',I3,' PARAM=',G20.10)", "i2, i1, f(1)",
     [](const Row& r) {
       return std::vector<OutArg>{r.i2, r.i1, r.f[0]};
     }},
    {"(/,T5,'TIME-DEPENDENT DATAREAD FOR TDAT=',F6.1,':',T46,F6.1,F8.2,1(T61,5G13.6))",
     "f(1), f(2), f(3), (f(k), k=4,15)",
     [](const Row& r) {
       return std::vector<OutArg>{r.f[0], r.f[1], r.f[2], std::span<const float>(r.f + 3, 12)};
     }},
    {"(5X,I4,3E14.7)", "i1, d(1), d(2), d(3)",
     [](const Row& r) {
       return std::vector<OutArg>{r.i1, r.d[0], r.d[1], r.d[2]};
     }},
    {"('1',T30,'IT=',I4,' DYNMAX=',G10.3,T5,'<',F5.2)", "i1, f(1), f(2)",
     [](const Row& r) {
       return std::vector<OutArg>{r.i1, r.f[0], r.f[1]};
     }},
};

std::uint32_t bits_of(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}
std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, 8);
  return b;
}

// Values that exercise rounding: wide ranges, exact binary ties, values near
// powers of ten and near the form boundaries of G, zeros, tiny and huge.
std::vector<double> value_pool(std::mt19937_64& rng, bool single) {
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<double> v;
  const double special[] = {0.0,       -0.0,   0.5,   -0.5,  0.125, 0.375, 2.5,     1e5,
                            99999.995, -0.001, 0.05,  9.5,   99.95, 999.5, 0.09995, 0.0995,
                            12.5,      1e30,   -1e30, 1e-30, 1e-38, 1e-42, 3.4e38,  INFINITY,
                            -INFINITY, NAN,    1.0,   10.0,  0.1,   1e10};
  for (double s : special) v.push_back(s);
  while (static_cast<int>(v.size()) < NV) {
    double x;
    switch (pick(rng)) {
      case 0:
      case 1:
      case 2:  // any magnitude
        x = std::pow(10.0, -8 + 16 * u01(rng));
        break;
      case 3:
      case 4:  // listing magnitudes
        x = std::pow(10.0, -2 + 6 * u01(rng));
        break;
      case 5:  // exact binary ties of the decimals
        x = static_cast<double>(static_cast<int>(u01(rng) * 200000)) / (1 << (1 + pick(rng)));
        break;
      case 6: {  // near G boundaries 10^k - 0.5*10^(k-d) and powers of ten
        int k = -2 + pick(rng) % 8, d = 1 + pick(rng) % 6;
        double b = std::pow(10.0, k) - 0.5 * std::pow(10.0, k - d);
        if (pick(rng) < 3) b = std::pow(10.0, k);
        x = b * (1 + (u01(rng) - 0.5) * 1e-6);
        if (pick(rng) < 5) x = b;
        break;
      }
      case 7:  // integers
        x = std::floor(u01(rng) * 100000);
        break;
      case 8:  // extremes
        x = std::pow(10.0, single ? -45 + 84 * u01(rng) : -320 + 628 * u01(rng));
        break;
      default:  // decimals of a few digits
        x = std::floor(u01(rng) * 1e6) / std::pow(10.0, pick(rng) % 7);
        break;
    }
    if (pick(rng) < 4) x = -x;
    v.push_back(x);
  }
  if (single)
    for (double& x : v) x = static_cast<float>(x);
  return v;
}

// A field text for a reading case: mostly valid numbers in the forms cards
// carry, with blanks inside, implied decimals, exponents, and some faults.
std::string field_text(std::mt19937_64& rng, int w, bool integer) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::string s;
  auto digits = [&](int n) {
    for (int k = 0; k < n; ++k) s.push_back(static_cast<char>('0' + pick(rng) % 10));
  };
  int r = pick(rng);
  if (r < 5) return std::string(static_cast<std::size_t>(pick(rng) % (w + 1)), ' ');
  if (pick(rng) < 40) s.push_back(pick(rng) < 60 ? '-' : '+');
  if (integer) {
    if (!s.empty() && pick(rng) < 5)
      return std::string(static_cast<std::size_t>(pick(rng) % w), ' ') + s;
    digits(1 + pick(rng) % std::min(w - static_cast<int>(s.size()), 10));
  } else {
    int nd = 1 + pick(rng) % 9;
    int point = pick(rng) < 60 ? pick(rng) % (nd + 1) : -1;
    for (int k = 0; k < nd; ++k) {
      if (k == point) s.push_back('.');
      digits(1);
    }
    if (point == nd) s.push_back('.');
    int e = pick(rng);
    if (e < 25) {
      const char L[] = "EeDd";
      s.push_back(L[pick(rng) % 4]);
      if (pick(rng) < 70) s.push_back(pick(rng) < 50 ? '-' : '+');
      digits(1 + pick(rng) % 2);
    } else if (e < 32) {
      s.push_back(pick(rng) < 50 ? '-' : '+');
      digits(1 + pick(rng) % 2);
    }
  }
  // blanks inside, and now and then a stray character
  if (pick(rng) < 15) s.insert(static_cast<std::size_t>(pick(rng)) % (s.size() + 1), 1, ' ');
  if (pick(rng) < 4) {
    const char BAD[] = ".x/,*";
    s.insert(static_cast<std::size_t>(pick(rng)) % (s.size() + 1), 1, BAD[pick(rng) % 5]);
  }
  if (static_cast<int>(s.size()) > w) s.resize(static_cast<std::size_t>(w));
  int lead = w - static_cast<int>(s.size());
  if (pick(rng) < 70)
    return std::string(static_cast<std::size_t>(lead), ' ') + s;  // right-justified
  return s;
}

// Whether a real field has no digit before its exponent (or none at all).
bool digitless(const std::string& f) {
  const std::size_t lead = f.find_first_not_of(' ');
  for (std::size_t k = 0; k < f.size(); ++k) {
    const char c = f[k];
    if (c >= '0' && c <= '9') return false;
    if (std::strchr("EeDd", c) || ((c == '+' || c == '-') && k != lead)) return true;
  }
  return true;
}

bool sign_only(const std::string& f) {
  int signs = 0, other = 0;
  for (char c : f) {
    if (c == '+' || c == '-')
      ++signs;
    else if (c != ' ')
      ++other;
  }
  return signs == 1 && other == 0;
}

// Whether the exponent of a real field (the digits after its last exponent
// letter or inner sign) has five digits or more.
bool long_exponent(const std::string& f) {
  std::size_t at = std::string::npos;
  for (std::size_t k = 1; k < f.size(); ++k)
    if (std::strchr("EeDd+-", f[k])) at = k;
  if (at == std::string::npos) return false;
  int n = 0;
  for (std::size_t k = at + 1; k < f.size(); ++k) n += f[k] >= '0' && f[k] <= '9';
  return n >= 5;
}

// Whether x lies next to a boundary of the forms of Gw.d.
bool near_g_boundary(double x, int d) {
  double a = std::fabs(x);
  for (int k = 0; k <= d; ++k) {
    double b = std::pow(10.0, k) - 0.5 * std::pow(10.0, k - d);
    if (std::fabs(a - b) <= 1e-6 * b) return true;
  }
  double lo = 0.1 - 0.5 * std::pow(10.0, -d - 1);
  return std::fabs(a - lo) <= 1e-6 * lo;
}

std::vector<std::string> read_all(const fs::path& p) {
  std::vector<std::string> lines;
  std::ifstream in(p);
  std::string s;
  while (std::getline(in, s)) lines.push_back(s);
  return lines;
}

std::string fortran_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    q.push_back(c);
    if (c == '\'') q.push_back('\'');
  }
  return q + "'";
}

class LayoutGfortran : public ::testing::Test {
 protected:
  static inline fs::path dir_;
  static inline bool ready_ = false;
  static inline std::string why_;     // reason to skip
  static inline std::string broken_;  // gfortran is there but the oracle failed
  static inline std::vector<double> v4_, v8_;
  static inline std::vector<long> vi_;
  static inline std::vector<Row> rows_;
  static inline std::vector<std::vector<std::string>> fields_;

  static void SetUpTestSuite() {
    if (std::system("command -v gfortran >/dev/null 2>&1") != 0) {
      why_ = "gfortran is not installed";
      return;
    }
    std::string tmpl = (fs::temp_directory_path() / "kav_layout_gf_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
      broken_ = "no temporary directory";
      return;
    }
    dir_ = tmpl;
    std::mt19937_64 rng(20240611);
    v4_ = value_pool(rng, true);
    v8_ = value_pool(rng, false);
    std::uniform_int_distribution<long> ui(-2000000000L, 2000000000L);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int k = 0; k < NV; ++k) {
      long x = ui(rng);
      x /= static_cast<long>(std::pow(10.0, pick(rng)));
      vi_.push_back(x);
    }
    for (long s : {0L, -1L, 9L, -9L, 99L, -99L, 999L, -999L, 1000L, 2147483647L, -2147483647L})
      vi_[static_cast<std::size_t>(pick(rng) * 13 + s % 7 + 7)] = s;
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    for (int k = 0; k < NREC; ++k) {
      Row r{};
      r.i1 = static_cast<int>(ui(rng) % 20000);
      r.i2 = static_cast<int>(ui(rng) % 2000);
      const char* words[] = {"YES ", "NO  ", "ab'c", "    "};
      std::memcpy(r.tx, words[k % 4], 4);
      // the boundary values of G are the single-field case's; rows avoid them
      auto pick_value = [&]() {
        for (;;) {
          double x = v4_[static_cast<std::size_t>(rng() % NV)];
          bool boundary = false;
          for (int d : {2, 3, 6, 10}) boundary = boundary || near_g_boundary(x, d);
          if (!boundary) return static_cast<float>(x);
        }
      };
      for (float& f : r.f) f = pick_value();
      for (double& d : r.d) d = v8_[static_cast<std::size_t>(rng() % NV)];
      if (k % 3 == 0)
        for (float& f : r.f) f = static_cast<float>((u01(rng) - 0.3) * 2000);
      rows_.push_back(r);
    }
    for (const ReadCase& c : READ_CASES) {
      std::vector<std::string> f;
      for (int k = 0; k < NFIELD; ++k) f.push_back(field_text(rng, c.w, c.kind == INT));
      fields_.push_back(f);
    }
    write_inputs();
    std::string cmd = "cd '" + dir_.string() +
                      "' && gfortran -O0 -ffree-line-length-none oracle.f90 -o oracle > build.log "
                      "2>&1 && ./oracle > run.log 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      broken_ = "the oracle program failed to build or run; see " + dir_.string();
      return;
    }
    ready_ = true;
  }

  static void TearDownTestSuite() {
    if (ready_) fs::remove_all(dir_);
  }

  void SetUp() override {
    if (!why_.empty()) GTEST_SKIP() << why_;
    ASSERT_TRUE(broken_.empty()) << broken_;
  }

  static void write_inputs() {
    {
      std::ofstream o(dir_ / "v4.txt");
      for (double x : v4_) o << static_cast<std::int32_t>(bits_of(static_cast<float>(x))) << "\n";
    }
    {
      std::ofstream o(dir_ / "v8.txt");
      for (double x : v8_) o << static_cast<std::int64_t>(bits_of(x)) << "\n";
    }
    {
      std::ofstream o(dir_ / "vi.txt");
      for (long x : vi_) o << x << "\n";
    }
    {
      std::ofstream o(dir_ / "rows.txt");
      for (const Row& r : rows_) {
        o << r.i1 << " " << r.i2 << " " << fortran_quote(std::string(r.tx, 4));
        for (float f : r.f) o << " " << static_cast<std::int32_t>(bits_of(f));
        for (double d : r.d) o << " " << static_cast<std::int64_t>(bits_of(d));
        o << "\n";
      }
    }
    for (std::size_t c = 0; c < std::size(READ_CASES); ++c) {
      std::ofstream o(dir_ / numbered("f", c));
      for (const std::string& s : fields_[c]) o << s << "\n";
    }

    std::ostringstream f;
    f << "program oracle\n  implicit none\n"
      << "  integer, parameter :: nv = " << NV << ", nrec = " << NREC << ", nfield = " << NFIELD
      << "\n"
      << "  integer(4) :: b4(nv), ib4, fb4(25)\n  integer(8) :: b8(nv), ib8, db8(3)\n"
      << "  real(4) :: x4(nv), y4, f(25)\n  real(8) :: x8(nv), y8, d(3)\n"
      << "  integer :: vi(nv), i, k, ios, iy, i1, i2\n  character(len=4) :: tx\n"
      << "  character(len=64) :: line\n"
      << "  open(10, file='v4.txt'); read(10,*) b4; close(10); x4 = transfer(b4, x4)\n"
      << "  open(10, file='v8.txt'); read(10,*) b8; close(10); x8 = transfer(b8, x8)\n"
      << "  open(10, file='vi.txt'); read(10,*) vi; close(10)\n"
      << "  open(20, file='write.txt')\n";
    for (const WriteCase& c : WRITE_CASES) {
      if (c.kind == R4 && c.layout[1] == 'I') {
        // a real under I is written as its whole part (where that fits 4 bytes)
        f << "  do i = 1, nv\n    if (abs(x4(i)) < 2.0e9) then\n      write(20, '" << c.layout
          << "') int(x4(i))\n    else\n      write(20, '(A)') 'skip'\n    end if\n  end do\n";
        continue;
      }
      const char* var = c.kind == R4 ? "x4(i)" : c.kind == R8 ? "x8(i)" : "vi(i)";
      f << "  do i = 1, nv\n    write(20, '" << c.layout << "') " << var << "\n  end do\n";
    }
    f << "  close(20)\n  open(10, file='rows.txt'); open(20, file='records.txt')\n"
      << "  do i = 1, nrec\n    read(10,*) i1, i2, tx, fb4, db8\n"
      << "    f = transfer(fb4, f); d = transfer(db8, d)\n";
    for (const RecordCase& c : RECORD_CASES)
      f << "    write(20, " << fortran_quote(c.layout) << ") " << c.fortran_list << "\n";
    f << "  end do\n  close(10); close(20)\n";
    for (std::size_t c = 0; c < std::size(READ_CASES); ++c) {
      const ReadCase& rc = READ_CASES[c];
      f << "  open(10, file='f" << c << ".txt'); open(20, file='r" << c << ".txt')\n"
        << "  do i = 1, nfield\n    read(10, '(A)') line\n";
      if (rc.kind == R4) {
        f << "    y4 = 0; read(line, '" << rc.layout << "', iostat=ios) y4\n"
          << "    ib4 = transfer(y4, ib4); write(20, '(I0,1X,Z8.8)') ios, ib4\n";
      } else if (rc.kind == R8) {
        f << "    y8 = 0; read(line, '" << rc.layout << "', iostat=ios) y8\n"
          << "    ib8 = transfer(y8, ib8); write(20, '(I0,1X,Z16.16)') ios, ib8\n";
      } else {
        f << "    iy = 0; read(line, '" << rc.layout << "', iostat=ios) iy\n"
          << "    write(20, '(I0,1X,I0)') ios, iy\n";
      }
      f << "  end do\n  close(10); close(20)\n";
    }
    f << "end program\n";
    std::ofstream(dir_ / "oracle.f90") << f.str();
  }
};

TEST_F(LayoutGfortran, SingleFieldsWriteAsGfortranDoes) {
  std::vector<std::string> got = read_all(dir_ / "write.txt");
  std::size_t line = 0, mismatches = 0, g_quirk = 0;
  std::ostringstream examples;
  for (const WriteCase& c : WRITE_CASES) {
    Layout L(c.layout);
    const Layout::Item& t = L.items()[0];
    for (int i = 0; i < NV; ++i, ++line) {
      ASSERT_LT(line, got.size());
      std::string ours;
      double x = 0;
      if (c.kind == INT) {
        ours = format(L, {vi_[static_cast<std::size_t>(i)]});
      } else if (c.kind == R4) {
        float v = static_cast<float>(v4_[static_cast<std::size_t>(i)]);
        x = v;
        if (t.op == Layout::Item::I && !(std::fabs(v) < 2.0e9f)) continue;
        ours = format(L, {v});
      } else {
        x = v8_[static_cast<std::size_t>(i)];
        ours = format(L, {x});
      }
      if (ours == got[line]) continue;
      if (t.op == Layout::Item::G && near_g_boundary(x, t.d)) {
        if (++g_quirk <= 3)
          examples << "\n         " << c.layout << " of " << x << ": \"" << ours << "\" here, \""
                   << got[line] << "\" by gfortran";
        continue;
      }
      if (++mismatches <= 20)
        ADD_FAILURE() << c.layout << " of " << std::hexfloat << x << std::defaultfloat << " (" << x
                      << "): ours \"" << ours << "\" gfortran \"" << got[line] << "\"";
    }
  }
  EXPECT_EQ(mismatches, 0u);
  std::cout << "[ info ] Gw.d boundary values where gfortran picks the other form: " << g_quirk
            << examples.str() << "\n";
}

TEST_F(LayoutGfortran, RecordsWithTabsGroupsAndReversionWriteAsGfortranDoes) {
  std::vector<std::string> got = read_all(dir_ / "records.txt");
  std::size_t line = 0, mismatches = 0;
  std::vector<std::string> ours;
  for (const Row& r : rows_) {
    for (const RecordCase& c : RECORD_CASES) {
      Layout L(c.layout);
      std::vector<OutArg> args = c.args(r);
      format_lines(L, args, ours);
      for (const std::string& s : ours) {
        ASSERT_LT(line, got.size());
        if (s != got[line] && ++mismatches <= 20)
          ADD_FAILURE() << c.layout << ": ours \"" << s << "\" gfortran \"" << got[line] << "\"";
        ++line;
      }
    }
  }
  EXPECT_EQ(line, got.size());
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(LayoutGfortran, FieldsReadToTheSameBitsAsGfortran) {
  std::size_t mismatches = 0, sign_only_fields = 0, long_exponents = 0, overflows = 0,
              digitless_fields = 0;
  for (std::size_t c = 0; c < std::size(READ_CASES); ++c) {
    const ReadCase& rc = READ_CASES[c];
    Layout L(rc.layout);
    std::vector<std::string> got = read_all(dir_ / numbered("r", c));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(NFIELD));
    for (int k = 0; k < NFIELD; ++k) {
      const std::string& field = fields_[c][static_cast<std::size_t>(k)];
      std::istringstream gs(got[static_cast<std::size_t>(k)]);
      int gios;
      std::string gval;
      gs >> gios >> gval;
      float y4 = 0;
      double y8 = 0;
      int yi = 0;
      bool ok = true;
      std::string_view lines[] = {field};
      try {
        if (rc.kind == R4) {
          InArg a[] = {InArg(y4)};
          read_lines(lines, L, a);
        } else if (rc.kind == R8) {
          InArg a[] = {InArg(y8)};
          read_lines(lines, L, a);
        } else {
          InArg a[] = {InArg(yi)};
          read_lines(lines, L, a);
        }
      } catch (const Fatal&) {
        ok = false;
      }
      std::string ours;
      char buf[40];
      if (rc.kind == R4) {
        std::snprintf(buf, sizeof buf, "%08X", bits_of(y4));
      } else if (rc.kind == R8) {
        std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(bits_of(y8)));
      } else {
        std::snprintf(buf, sizeof buf, "%d", yi);
      }
      ours = buf;
      bool same = (ok == (gios == 0)) && (!ok || ours == gval);
      if (same) continue;
      if (rc.kind == INT && ok && yi == 0 && gios != 0 && sign_only(field)) {
        ++sign_only_fields;
        continue;
      }
      if (ok && gios != 0 && long_exponent(field)) {
        ++long_exponents;
        continue;
      }
      if (!ok && gios == 0 &&
          (gval == "7F800000" || gval == "FF800000" || gval == "7FF0000000000000" ||
           gval == "FFF0000000000000")) {
        ++overflows;
        continue;
      }
      if (rc.kind != INT && !ok && gios == 0 && digitless(field)) {
        ++digitless_fields;
        continue;
      }
      if (rc.kind != INT && !ok && gios == 0 && digitless(field)) {
        ++digitless_fields;
        continue;
      }
      if (++mismatches <= 20)
        ADD_FAILURE() << rc.layout << " field \"" << field << "\": ours " << (ok ? ours : "error")
                      << ", gfortran " << (gios == 0 ? gval : "error " + std::to_string(gios));
    }
  }
  EXPECT_EQ(mismatches, 0u);
  std::cout << "[ info ] Iw fields holding only a sign (zero here, rejected by gfortran): "
            << sign_only_fields << "\n";
  std::cout
      << "[ info ] Fw.d fields with an exponent of five digits or more (read here, rejected by "
         "gfortran): "
      << long_exponents << "\n";
  std::cout << "[ info ] Fw.d fields beyond the range of the real (rejected here, infinity by "
               "gfortran): "
            << overflows << "\n";
  std::cout << "[ info ] Fw.d fields without a digit (rejected here, zero by gfortran): "
            << digitless_fields << "\n";
}

}  // namespace
}  // namespace kav
