// A mutation fuzzer of the example decks (fixed seeds, so every run makes the
// same cases), each deck run by the program with a time limit: random edits
// of fields, lines and bytes, and structured edits that break a deck the way
// a person or a tool does (cards and sections swapped or doubled, counts
// huge or negative, numbers without a digit or beyond a 4-byte real, binary
// bytes, very long lines, sections of one point, links and files that lead
// to themselves, control-file names with paths). Whatever the deck holds,
// the program must end by itself with one of its statuses, without a crash
// or a sanitizer report, a nonzero end must say why on standard error, and a
// run that ends normally must not show a computed result that is not a
// number, an infinity or a field of asterisks: in the station and end-of-run
// files, and in the computed columns of the main listing's tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/stop.h"
#include "e2e/example_deck.h"
#include "e2e/harness.h"

namespace {

using kavtest::ExampleDeck;
using kavtest::Lines;
using kavtest::RunResult;
using kavtest::TempDir;

constexpr int SHARDS = 12;                // test cases, run side by side by ctest
constexpr int DECKS_PER_SHARD = 25;       // 300 mutated decks in all
constexpr int STRUCTURED_PER_SHARD = 20;  // 240 decks of structured edits
constexpr int TIME_LIMIT = 60;            // seconds a run may take (a hang is killed)

// Texts a field may be replaced by: numbers at and beyond the limits of the
// tables and of the 4-byte numbers, signs, letters, blanks.
const char* const TOKENS[] = {
    "0",     "-1",    "1",          "2",           "3",     "15",    "16",   "50",    "51",
    "200",   "201",   "600",        "601",         "-9999", "99999", "1e38", "1.e39", "1e999",
    "-1e30", "1e-40", "0.",         "-0.",         ".",     "+",     "-",    "abc",   "nan",
    "inf",   "1.5",   "2147483648", "-2147483648", "9.99",  "0.001", "1E5",  "1D2",   "  ",
};

struct Mutator {
  std::mt19937 rng;
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // A random field of a card line: the label, the first field (3-8) or one
  // of the 8-column fields.
  void field(std::string& line) {
    int col, w;
    const int k = pick(11);
    if (k == 0) {
      col = 0;
      w = 2;
    } else if (k == 1) {
      col = 2;
      w = 6;
    } else {
      col = 8 + 8 * (k - 2);
      w = 8;
    }
    std::string tok = TOKENS[pick(static_cast<int>(std::size(TOKENS)))];
    if (static_cast<int>(tok.size()) > w) tok = tok.substr(0, static_cast<std::size_t>(w));
    tok = std::string(static_cast<std::size_t>(w) - tok.size(), ' ') + tok;
    if (line.size() < static_cast<std::size_t>(col + w))
      line.resize(static_cast<std::size_t>(col + w), ' ');
    line.replace(static_cast<std::size_t>(col), static_cast<std::size_t>(w), tok);
  }

  void byte(std::string& line) {
    static const char BYTES[] = " 0123456789.-+eEdDxX*\t\r";
    if (line.empty()) {
      line.push_back(BYTES[pick(sizeof BYTES - 1)]);
      return;
    }
    const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(line.size())));
    switch (pick(3)) {
      case 0:
        line[at] = BYTES[pick(sizeof BYTES - 1)];
        break;
      case 1:
        line.erase(at, 1);
        break;
      default:
        line.insert(at, 1, BYTES[pick(sizeof BYTES - 1)]);
        break;
    }
  }

  // One edit of a file: a field, a byte, or a line deleted, doubled, moved,
  // blanked or cut.
  void edit(Lines& lines) {
    if (lines.empty()) return;
    const std::size_t i = static_cast<std::size_t>(pick(static_cast<int>(lines.size())));
    switch (pick(9)) {
      case 0:
      case 1:
      case 2:
        field(lines[i]);
        break;
      case 3:
        byte(lines[i]);
        break;
      case 4:
        lines.erase(lines.begin() + static_cast<long>(i));
        break;
      case 5:
        lines.insert(lines.begin() + static_cast<long>(i), lines[i]);
        break;
      case 6:
        if (i + 1 < lines.size()) std::swap(lines[i], lines[i + 1]);
        break;
      case 7:
        lines[i].clear();
        break;
      default:
        lines[i].resize(static_cast<std::size_t>(pick(static_cast<int>(lines[i].size()) + 1)));
        break;
    }
  }
};

// The files a deck is edited in, the hydraulic input most often.
const char* const FILES[] = {"kavs05.hyd", "kavs05.hyd", "kavs05.hyd", "kavs02.sed",
                             "kavs11.sus", "kavs88.lat", "kavs23.ctl"};

namespace fs = std::filesystem;

// Structured edits: each breaks one thing of a deck the way it happens.
struct Structured {
  std::mt19937 rng;
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  // Changes of the run folder after the deck is written (links).
  std::vector<std::function<void(const fs::path&)>> after;

  static bool is_card(const std::string& l) { return l.size() >= 2 && l[0] != '*'; }
  std::size_t any_card(const Lines& lines) {
    std::vector<std::size_t> cards;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (is_card(lines[i])) cards.push_back(i);
    return cards.empty() ? lines.size()
                         : cards[static_cast<std::size_t>(pick(static_cast<int>(cards.size())))];
  }
  // The cross sections of a hydraulic input: [header, end) of each.
  static std::vector<std::pair<std::size_t, std::size_t>> sections(const Lines& h) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t i = 0; i < h.size(); ++i) {
      if (h[i].rfind("NS", 0) != 0) continue;
      std::size_t e = i + 1;
      while (e < h.size() && h[e].rfind("GR", 0) == 0) ++e;
      out.emplace_back(i, e);
    }
    return out;
  }
  static void put_field(std::string& line, std::size_t col, std::size_t w, std::string tok) {
    if (tok.size() > w) tok.resize(w);
    tok = std::string(w - tok.size(), ' ') + tok;
    if (line.size() < col + w) line.resize(col + w, ' ');
    line.replace(col, w, tok);
  }
  // Field k of a card: 0 columns 3-8, k > 0 the k-th 8-column field.
  static std::pair<std::size_t, std::size_t> field_at(int k) {
    return k == 0 ? std::pair<std::size_t, std::size_t>{2, 6}
                  : std::pair<std::size_t, std::size_t>{8 + 8 * static_cast<std::size_t>(k - 1), 8};
  }

  void swap_cards(Lines& l) {
    const std::size_t a = any_card(l), b = any_card(l);
    if (a < l.size() && b < l.size()) std::swap(l[a], l[b]);
  }
  void duplicate_card(Lines& l) {
    const std::size_t a = any_card(l);
    if (a < l.size()) l.insert(l.begin() + static_cast<long>(a), l[a]);
  }
  void swap_or_duplicate_section(Lines& h) {
    auto secs = sections(h);
    if (secs.size() < 2) return;
    const std::size_t k = static_cast<std::size_t>(pick(static_cast<int>(secs.size()) - 1));
    const auto [a0, a1] = secs[k];
    const auto [b0, b1] = secs[k + 1];
    Lines a(h.begin() + static_cast<long>(a0), h.begin() + static_cast<long>(a1));
    Lines b(h.begin() + static_cast<long>(b0), h.begin() + static_cast<long>(b1));
    Lines both;
    if (pick(2)) {  // the two swapped
      both = b;
      both.insert(both.end(), a.begin(), a.end());
    } else {  // the first doubled
      both = a;
      both.insert(both.end(), a.begin(), a.end());
      both.insert(both.end(), b.begin(), b.end());
    }
    h.erase(h.begin() + static_cast<long>(a0), h.begin() + static_cast<long>(b1));
    h.insert(h.begin() + static_cast<long>(a0), both.begin(), both.end());
  }
  // A count out of all measure on the card that declares it.
  void count(ExampleDeck& d) {
    static const char* const HUGE[] = {"999999", "-99999", "99999999", "-9999999",
                                       "-1",     "0",      "100000"};
    struct Count {
      const char* file;
      const char* label;
      int field;
    };
    static const Count COUNTS[] = {
        {"kavs05.hyd", "NU", 0}, {"kavs05.hyd", "DM", 0}, {"kavs05.hyd", "DM", 2},
        {"kavs05.hyd", "DM", 3}, {"kavs05.hyd", "DM", 6}, {"kavs05.hyd", "SW", 0},
        {"kavs05.hyd", "SW", 1}, {"kavs05.hyd", "NS", 1}, {"kavs05.hyd", "NL", 0},
        {"kavs05.hyd", "LK", 1}, {"kavs05.hyd", "OP", 5}, {"kavs02.sed", "NF", 0},
        {"kavs02.sed", "NT", 0}, {"kavs88.lat", "NL", 0},
    };
    const Count& c = COUNTS[pick(static_cast<int>(std::size(COUNTS)))];
    Lines& l = d[c.file];
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i].rfind(c.label, 0) == 0) at.push_back(i);
    if (at.empty()) return;
    const auto [col, w] = field_at(c.field);
    put_field(l[at[static_cast<std::size_t>(pick(static_cast<int>(at.size())))]], col, w,
              HUGE[pick(static_cast<int>(std::size(HUGE)))]);
  }
  // A real field without a digit, or beyond a 4-byte real.
  void number(Lines& l) {
    static const char* const BAD[] = {"e5",    ".",      "+.",     ".e1",    "-.E2",   "d3",
                                      "1.E39", "-4.E38", "3.5E38", "1.E-45", "9.E-39", "-0.e0"};
    const std::size_t a = any_card(l);
    if (a >= l.size()) return;
    const auto [col, w] = field_at(1 + pick(9));
    put_field(l[a], col, w, BAD[pick(static_cast<int>(std::size(BAD)))]);
  }
  void binary(Lines& l) {
    if (l.empty()) return;
    std::string& line = l[static_cast<std::size_t>(pick(static_cast<int>(l.size())))];
    const int n = 1 + pick(8);
    for (int k = 0; k < n; ++k)
      line.insert(line.empty() ? 0 : static_cast<std::size_t>(pick(static_cast<int>(line.size()))),
                  1, static_cast<char>(pick(256)));
  }
  void long_line(Lines& l) {
    if (l.empty()) return;
    std::string& line = l[static_cast<std::size_t>(pick(static_cast<int>(l.size())))];
    static const int LENGTHS[] = {1023, 1024, 1025, 5000, 100000};
    const std::size_t n = static_cast<std::size_t>(LENGTHS[pick(5)]);
    if (line.size() < n) line.resize(n, pick(2) ? ' ' : '7');
  }
  void one_point_section(Lines& h) {
    auto secs = sections(h);
    if (secs.empty()) return;
    const auto [s0, s1] = secs[static_cast<std::size_t>(pick(static_cast<int>(secs.size())))];
    const int n = pick(2);  // 0 or 1 point
    h.erase(h.begin() + static_cast<long>(s0) + 1, h.begin() + static_cast<long>(s1));
    if (n == 1) h.insert(h.begin() + static_cast<long>(s0) + 1, "GR 14.00    0.00");
    put_field(h[s0], 8, 8, std::to_string(n));
  }
  // A link whose two ends are one node, or a file that is a link to itself.
  void to_itself(ExampleDeck& d) {
    if (pick(2)) {
      Lines& h = d["kavs05.hyd"];
      std::vector<std::size_t> lk;
      for (std::size_t i = 0; i < h.size(); ++i)
        if (h[i].rfind("LK", 0) == 0) lk.push_back(i);
      if (lk.empty()) return;
      std::string& l = h[lk[static_cast<std::size_t>(pick(static_cast<int>(lk.size())))]];
      if (l.size() >= 32) l.replace(16, 8, l.substr(24, 8));  // MU := MD
      return;
    }
    static const char* const NAMES[] = {"kavs05.hyd", "kavs02.sed", "kavs05.out", "kavs03.out",
                                        "kavl01.out", "kavs55.out", "kavs.dat",   "geometry.out"};
    const std::string name = NAMES[pick(static_cast<int>(std::size(NAMES)))];
    after.push_back([name](const fs::path& dir) {
      fs::remove(dir / name);
      fs::create_symlink(name, dir / name);
    });
  }
  // A control-file name with a path, all of them inside the run folder or
  // nowhere (refused unless paths are allowed).
  void path_name(ExampleDeck& d, const fs::path& dir) {
    Lines& c = d["kavs23.ctl"];
    if (c.empty()) return;
    const std::string names[] = {"./kavs05.out",
                                 "sub/kavs55.out",
                                 "../" + dir.filename().string() + "/kavs03.out",
                                 (dir / "kavs02.out").string(),
                                 "/dev/null",
                                 ".//kavl01.out"};
    c[static_cast<std::size_t>(pick(static_cast<int>(c.size())))] =
        names[pick(static_cast<int>(std::size(names)))];
  }

  void edit(ExampleDeck& d, const fs::path& dir) {
    Lines& file = d[FILES[pick(static_cast<int>(std::size(FILES)))]];
    switch (pick(12)) {
      case 0:
        swap_cards(file);
        break;
      case 1:
        duplicate_card(file);
        break;
      case 2:
        swap_or_duplicate_section(d["kavs05.hyd"]);
        break;
      case 3:
      case 4:
        count(d);
        break;
      case 5:
        number(pick(2) ? d["kavs05.hyd"] : file);
        break;
      case 6:
        binary(file);
        break;
      case 7:
        long_line(file);
        break;
      case 8:
        one_point_section(d["kavs05.hyd"]);
        break;
      case 9:
        to_itself(d);
        break;
      case 10:
        path_name(d, dir);
        break;
      default:
        number(d["kavs02.sed"]);
        break;
    }
  }
};

// Every status the program ends with (but the one of an interrupted run:
// no run here is signalled).
bool known_status(int s) { return s == 0 || (s >= 2 && s <= 14) || (s >= 16 && s <= 20); }

// Not a number, an infinity or asterisks in a result field of an output.
std::string bad_result(const TempDir& dir, const std::string& file, bool stars) {
  if (!dir.exists(file)) return "";
  const std::string text = dir.read(file);
  for (const std::string& l : kavtest::lines_of(text)) {
    if (l.find("NaN") != std::string::npos || l.find("Inf") != std::string::npos ||
        (stars && l.find('*') != std::string::npos))
      return file + ": \"" + l + "\"";
  }
  return "";
}

// The computed columns of the rows of the main listing's tables (stage,
// discharge, velocity, hydraulic radius, width, bed change, mean bed
// change, Froude number; the station, bed, roughness and grain size come
// from the input): no asterisks, and no NaN or infinity from the stage on.
std::string bad_table_row(const TempDir& dir) {
  if (!dir.exists("kavs05.out")) return "";
  static const std::pair<std::size_t, std::size_t> COMPUTED[] = {
      {22, 9}, {31, 10}, {41, 7}, {48, 6}, {54, 8}, {87, 6}, {93, 7}, {118, 8}};
  for (const std::string& l : kavtest::lines_of(dir.read("kavs05.out"))) {
    // A row: link and point numbers in columns 2-9, the columns up to FR2.
    if (l.size() < 100 || l.find_first_not_of(" 0123456789-", 0) < 9) continue;
    if (l.substr(1, 5).find_first_of("0123456789") == std::string::npos) continue;
    const std::string tail = l.substr(22);
    if (tail.find("NaN") != std::string::npos || tail.find("Inf") != std::string::npos)
      return "kavs05.out: \"" + l + "\"";
    for (const auto& [col, w] : COMPUTED)
      if (col < l.size() && l.substr(col, w).find('*') != std::string::npos)
        return "kavs05.out: \"" + l + "\"";
  }
  return "";
}

// The checks of one run of a deck.
void check_run(const TempDir& dir, const RunResult& r, const std::string& what) {
  if (std::getenv("KAV_FUZZ_LOG")) std::printf("fuzz %s status %d\n", what.c_str(), r.status);
  EXPECT_NE(r.status, 128 + 9) << "no end within " << TIME_LIMIT << " s";
  EXPECT_TRUE(known_status(r.status)) << "status " << r.status << "\n" << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  if (r.status != 0) {
    EXPECT_NE(r.err.find_first_not_of(" \n"), std::string::npos) << "no reason given";
    return;
  }
  EXPECT_EQ(bad_result(dir, "kavs05.out", false), "");
  EXPECT_EQ(bad_table_row(dir), "");
  for (const char* f :
       {"kavl01.out", "kavl02.out", "kavl03.out", "kavs50.out", "kavs60.out", "kavs55.out"})
    EXPECT_EQ(bad_result(dir, f, true), "");
}

const ExampleDeck& base(int k) {
  static const ExampleDeck bases[] = {ExampleDeck::load("junction"),
                                      ExampleDeck::load("prismatic")};
  return bases[k];
}

// One mutated deck of the seed, run and checked.
void run_seed(unsigned seed) {
  Mutator m{std::mt19937(seed)};
  ExampleDeck deck = base(m.pick(2));
  const int edits = 1 + m.pick(3);
  for (int e = 0; e < edits; ++e) m.edit(deck[FILES[m.pick(static_cast<int>(std::size(FILES)))]]);
  SCOPED_TRACE("seed " + std::to_string(seed));
  TempDir dir;
  deck.write(dir);
  const RunResult r = kavtest::run_program(dir.path(), TIME_LIMIT);
  check_run(dir, r, "seed " + std::to_string(seed));
}

// One deck of structured edits of the seed, run and checked.
void run_structured_seed(unsigned seed) {
  Structured m{std::mt19937(seed), {}};
  ExampleDeck deck = base(m.pick(2));
  TempDir dir;
  const int edits = 1 + m.pick(2);
  for (int e = 0; e < edits; ++e) m.edit(deck, dir.path());
  SCOPED_TRACE("structured seed " + std::to_string(seed));
  deck.write(dir);
  for (const auto& a : m.after) a(dir.path());
  const RunResult r = kavtest::run_program(dir.path(), TIME_LIMIT);
  check_run(dir, r, "structured seed " + std::to_string(seed));
  // Nothing is written where a refused path would lead.
  EXPECT_FALSE(dir.exists("sub")) << "a folder was made";
}

class Fuzz : public ::testing::TestWithParam<int> {};

// KAV_FUZZ_DECKS (decks per shard) and KAV_FUZZ_SEED (the first seed) widen
// a run by hand; the test run keeps the fixed defaults.
int from_env(const char* name, int dflt) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : dflt;
}

TEST_P(Fuzz, MutatedDecksEndByThemselvesWithAStatusAndNoNonsense) {
  const int shard = GetParam();
  const int decks = from_env("KAV_FUZZ_DECKS", DECKS_PER_SHARD);
  const int first = from_env("KAV_FUZZ_SEED", 1500);
  for (int k = 0; k < decks; ++k) run_seed(static_cast<unsigned>(first + shard * decks + k));
}

// Seeds of wider sweeps whose decks once ended in nonsense, one of each kind:
// a run of the first step only, a blank control-file line with the station
// count unknown, a section point at -1e28, a deposition ceiling below the
// bed, a station scale of 1e-42, a friction factor of 1e38, a gradation value
// of 1e38, a blank size class, iso far outside its switch, a river station of
// 1e38 miles.
TEST(FuzzFindings, EndByThemselvesWithAStatusAndNoNonsense) {
  for (unsigned seed :
       {22052u, 50039u, 30448u, 62071u, 51435u, 41554u, 70698u, 72331u, 104858u, 121524u})
    run_seed(seed);
}

INSTANTIATE_TEST_SUITE_P(Decks, Fuzz, ::testing::Range(0, SHARDS));

class StructuredFuzz : public ::testing::TestWithParam<int> {};

TEST_P(StructuredFuzz, BrokenDecksEndByThemselvesWithAStatusAndNoNonsense) {
  const int shard = GetParam();
  const int decks = from_env("KAV_FUZZ_DECKS", STRUCTURED_PER_SHARD);
  const int first = from_env("KAV_FUZZ_SEED", 90000);
  for (int k = 0; k < decks; ++k)
    run_structured_seed(static_cast<unsigned>(first + shard * decks + k));
}

INSTANTIATE_TEST_SUITE_P(Decks, StructuredFuzz, ::testing::Range(0, SHARDS));

}  // namespace
