// A mutation fuzzer of the example decks: random edits of fields, lines and
// bytes (fixed seeds, so every run makes the same cases), each deck run by the
// program with a time limit. Whatever the deck holds, the program must end by
// itself with one of its statuses, without a crash or a sanitizer report, and
// a run that ends normally must not show a result that is not a number, an
// infinity or a field of asterisks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

constexpr int SHARDS = 12;           // test cases, run side by side by ctest
constexpr int DECKS_PER_SHARD = 25;  // 300 mutated decks in all
constexpr int TIME_LIMIT = 60;       // seconds a run may take (a hang is killed)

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

// Every status the program ends with.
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

class Fuzz : public ::testing::TestWithParam<int> {};

// KAV_FUZZ_DECKS (decks per shard) and KAV_FUZZ_SEED (the first seed) widen
// a run by hand; the test run keeps the fixed defaults.
int from_env(const char* name, int dflt) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : dflt;
}

// One mutated deck of the seed, run and checked.
void run_seed(unsigned seed) {
  static const ExampleDeck bases[] = {ExampleDeck::load("junction"),
                                      ExampleDeck::load("prismatic")};
  Mutator m{std::mt19937(seed)};
  ExampleDeck deck = bases[m.pick(2)];
  const int edits = 1 + m.pick(3);
  for (int e = 0; e < edits; ++e) m.edit(deck[FILES[m.pick(static_cast<int>(std::size(FILES)))]]);
  SCOPED_TRACE("seed " + std::to_string(seed));
  TempDir dir;
  deck.write(dir);
  const RunResult r = kavtest::run_program(dir.path(), TIME_LIMIT);
  if (std::getenv("KAV_FUZZ_LOG")) std::printf("fuzz seed %u status %d\n", seed, r.status);
  EXPECT_NE(r.status, 128 + 9) << "no end within " << TIME_LIMIT << " s";
  EXPECT_TRUE(known_status(r.status)) << "status " << r.status << "\n" << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  if (r.status != 0) return;
  EXPECT_EQ(bad_result(dir, "kavs05.out", false), "");
  for (const char* f :
       {"kavl01.out", "kavl02.out", "kavl03.out", "kavs50.out", "kavs60.out", "kavs55.out"})
    EXPECT_EQ(bad_result(dir, f, true), "");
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

}  // namespace
