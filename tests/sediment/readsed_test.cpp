/*
 * Tests READSED by writing a fixed-column sediment deck, built by Deck::text, to a temporary
 * directory and checking the State it fills and the three listings it writes. The deck file is
 * opened on unit 2, and the echo, main listing and title listing on units 3, 4 and 18. SetUp
 * describes a two-link, three-node network with its point types and link and node numbers. Each
 * case copies the default Deck and changes only the fields it is about. run always closes the
 * units, even when READSED throws, so the listings can be read afterwards. Listings are compared
 * line by line after trailing blanks are stripped.
 */
#include "sediment/readsed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "e2e/harness.h"

namespace kav {
namespace {

// Right-justifies s in a field of width w and never cuts a longer string. For example, rj("0.0",
// 8) is five blanks followed by "0.0".
std::string rj(const std::string& s, std::size_t w) {
  return std::string(w > s.size() ? w - s.size() : 0, ' ') + s;
}

// A control card: label, a 6-column field and, when given, an 8-column one.
std::string control(const std::string& label, const std::string& a, const std::string& b = "") {
  // control("FO", "4") gives "FO     4", and control("FO", "4", "0") adds "       0". A blank b
  // leaves the second field out entirely, and the echo then shows it as 0.00.
  return label + rj(a, 6) + (b.empty() ? "" : rj(b, 8)) + "\n";
}

using Curve = std::vector<std::string>;

// The sediment deck of the tests; each case changes what it needs.
struct Deck {
  // The numbers are kept as text so a case can put a fraction, a blank or an out-of-range value
  // into a column. The defaults "2.7" and "4.9" check that the reader truncates.
  std::string print = "2.7", tubes = "4.9", substeps = "3", formula = "4", layer = "", nclass = "3";
  std::vector<std::pair<std::string, std::string>> classes = {
      {"1.0", "2.0"}, {"2.0", "4.0"}, {"4.0", "8.0"}};
  // Each entry is a type and its cumulative curve at the Nf+1 class limits. The last record of the
  // list carries a negative type, and -3 is read as type 3.
  std::vector<std::pair<int, Curve>> bed = {
      {1, {"0.0", "0.0", "0.0", "1.0"}},  // replaced by the later type 1
      {2, {"0.1", "0.5", "0.5", "1.0"}},
      {1, {"0.0", "0.4", "0.6", "1.0"}},
      {-3, {"0.0", "0.0", "0.2", "1.0"}},
  };
  // Each entry holds a node number, a second integer field and a curve. The last record's node is
  // negative, and -10 is stored for node 10.
  std::vector<std::tuple<int, int, Curve>> trib = {
      {20, 1, {"0.0", "0.2", "0.7", "1.0"}},
      {-10, 2, {"0.0", "0.6", "0.5", "1.0"}},
  };

  // With routing off, the deck ends after the print-level card, so it holds three titles and one
  // control card.
  std::string text(bool routing = true) const {
    std::string t = "T1SEDIMENT TEST DECK\nT2SECOND TITLE LINE\nT3THIRD\n";
    t += "PRINT LEVEL\n" + control("PL", print);
    if (!routing) return t;
    t += "STREAM TUBES\n" + control("TU", tubes);
    t += "SUB-STEPS\n" + control("SS", substeps);
    t += "FORMULA, ACTIVE LAYER\n" + control("FO", formula, layer);
    t += "SIZE CLASSES\n" + control("NF", nclass);
    t += "CLASS LIMITS (MM)\n";
    for (const auto& [lo, hi] : classes) t += control("CL", lo, hi);
    // Continuation lines carry text in the columns the reader skips.
    t += "BED GRADATIONS\n";
    // A bed card is "BD", the type in 6 columns, then 8-column values. After nine values a line
    // starting with the 8 characters "CONTINUE" begins, so the tenth value starts in column 9.
    for (const auto& [type, cdf] : bed) {
      t += "BD" + rj(std::to_string(type), 6);
      for (std::size_t i = 0; i < cdf.size(); ++i)
        t += (i > 0 && i % 9 == 0 ? "\nCONTINUE" : "") + rj(cdf[i], 8);
      t += "\n";
    }
    t += "TRIBUTARY GRADATIONS\n";
    // A tributary card has 16 columns of label, node and type before its values. The 16-character
    // "CONTINUATION    " prefix therefore puts the ninth value in column 17.
    for (const auto& [node, type, cdf] : trib) {
      t += "TR" + rj(std::to_string(node), 6) + rj(std::to_string(type), 8);
      for (std::size_t i = 0; i < cdf.size(); ++i)
        t += (i > 0 && i % 8 == 0 ? "\nCONTINUATION    " : "") + rj(cdf[i], 8);
      t += "\n";
    }
    t += "SEDIMENT RATING\nRA   0.0    1.00    2.00    0.00\n";
    return t;
  }
};

// Splits on newlines and strips trailing CR and blanks, so padded records compare with plain
// literals. A final newline adds no empty line, and an empty file gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(p, e - p);
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    out.push_back(l);
    p = e + 1;
  }
  return out;
}

// Whether the lines hold the expected ones in this order (others between).
bool in_order(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  // Greedy subsequence match: each expected line is taken at its first occurrence after the
  // previous match. A line expected twice must therefore occur twice.
  std::size_t j = 0;
  for (const auto& l : lines)
    if (j < expected.size() && l == expected[j]) ++j;
  return j == expected.size();
}

class ReadsedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    units::reset();
    State& s = st();
    // Routing is on. Link 1 has three points of types 1, 3 and 1, and link 2 has two points.
    s.isedi = 1;
    s.IPSED = 1;
    s.DELT = 0.5f;
    s.JLINKS = 2;
    s.II(1) = 3;
    s.II(2) = 2;
    // Link numbers 11 and 12 appear as ID1 in warnings. Node numbers 10, 20 and 30 map to indices
    // 1 to 3, which index TRIBPDF.
    s.LNUM(1) = 11;
    s.LNUM(2) = 12;
    const int nsed1[] = {1, 3, 1};
    for (int I = 1; I <= 3; ++I) s.NSED(I, 1) = nsed1[I - 1];
    s.NSED(1, 2) = 2;
    s.NSED(2, 2) = 5;  // upstream end: its own gradation is not used
    // A link's own active-layer multiplier is preset so the tests can show that the deck's default
    // does not overwrite it.
    s.ALTF(2) = 7.0f;
    s.JNODES = 3;
    s.NNUM(1) = 10;
    s.NNUM(2) = 20;
    s.NNUM(3) = 30;
  }
  void TearDown() override { units::reset(); }

  // Runs READSED on the deck; the listings are read back afterwards.
  void run(const std::string& deck) {
    dir_.write("sed.dat", deck);
    units::open_existing(2, path("sed.dat"));
    units::open_created(3, path("echo.out"));
    units::open_created(4, path("main.out"));
    units::open_created(18, path("sedlis.out"));
    // Units are closed before rethrowing, so tests that catch StopCode or Fatal still find
    // complete listings.
    try {
      READSED();
    } catch (...) {
      units::close_all();
      throw;
    }
    units::close_all();
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  std::vector<std::string> listing(const std::string& name) const {
    return lines_of(dir_.read(name));
  }

  // One directory per test object. Cases that call SetUp again inside a test overwrite the same
  // files.
  kavtest::TempDir dir_;
};

// dD and D50INI are stored in feet, so expected millimetre values are divided by this.
constexpr double FT = 304.8;  // mm per ft

TEST_F(ReadsedTest, ReadsControlClassesAndGradations) {
  State& s = st();
  s.D50INI(200, 15) = 9.0f;  // every slot is cleared first
  run(Deck().text());

  EXPECT_EQ(s.BOTOPT, "THALWEG ");
  EXPECT_EQ(s.SEDYN, "YES ");
  EXPECT_EQ(s.IPRSED, 2);  // 2.7 truncated
  EXPECT_EQ(s.IPRINT, 2);
  EXPECT_EQ(s.nstube, 4);  // 4.9 truncated
  // NSTUB1 is one more than the number of tubes: 4 gives 5, and 9 gives 10 in the nine-tube case.
  EXPECT_EQ(s.NSTUB1, 5);
  EXPECT_EQ(s.NSSTEP, 3);
  // The sediment step equals DELT, which SetUp set to 0.5.
  EXPECT_EQ(s.DTSED, 0.5f);
  EXPECT_EQ(s.ised, 4);
  EXPECT_EQ(s.tnalt, 50.0f);  // blank multiplier
  // Link 1 had no multiplier and takes the default of 50, while link 2 keeps its 7.
  EXPECT_EQ(s.ALTF(1), 50.0f);
  EXPECT_EQ(s.ALTF(2), 7.0f);
  ASSERT_EQ(s.Nf, 3);

  const float lim[] = {1, 2, 4, 8};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(s.DRL(k), lim[k - 1]);
    EXPECT_EQ(s.DRU(k), lim[k]);
    // The representative size is the geometric mean of the limits. For class 2 that is sqrt(2 x 4)
    // = 2.828 mm, or 2.828/304.8 ft.
    const double dmm = std::sqrt(static_cast<double>(lim[k - 1]) * lim[k]);
    EXPECT_NEAR(s.DMM(k), dmm, 1e-6 * dmm);
    EXPECT_NEAR(s.dD(k), dmm / FT, 1e-6 * dmm / FT);
  }
  // DB holds the Nf lower limits followed by the last upper limit, four values for three classes.
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(s.DB(k), lim[k - 1]);

  // Bed curves over the limits 1, 2, 4, 8 mm, median linear between limits:
  //   type 1: 0, .4, .6, 1   -> 2 + 2 (0.5-0.4)/0.2 = 3 mm; .4 .2 .4
  //   type 2: .1, .5, .5, 1  -> first above 0.5 is CDF(4), CDF(3) exactly
  //                             0.5: DB(3) = 4 mm; .4 0 .5
  //   type 3: 0, 0, .2, 1    -> 4 + 4 (0.5-0.2)/0.8 = 5.5 mm; 0 .2 .8
  struct Point {
    int I, L;
    double d50mm;
    float pdf[3];
  };
  // Each point's class fractions are the differences of neighbouring curve values. For type 2 (.1
  // .5 .5 1) that gives .4 0 .5, so the 0.1 below the finest limit belongs to no class.
  const Point points[] = {{1, 1, 3.0, {0.4f, 0.2f, 0.4f}},
                          {2, 1, 5.5, {0.0f, 0.2f, 0.8f}},
                          {3, 1, 3.0, {0.4f, 0.2f, 0.4f}},
                          {1, 2, 4.0, {0.4f, 0.0f, 0.5f}},
                          {2, 2, 0.0, {0.0f, 0.0f, 0.0f}}};  // NSED 5: no curve
  for (const auto& p : points) {
    SCOPED_TRACE("point " + std::to_string(p.I) + " link " + std::to_string(p.L));
    EXPECT_NEAR(s.D50INI(p.I, p.L), p.d50mm / FT, 1e-6 * p.d50mm / FT);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(s.BEDFRN(p.I, k, p.L), p.pdf[k - 1], 1e-6);
      EXPECT_EQ(s.PBED0N(p.I, k, p.L), s.BEDFRN(p.I, k, p.L));
    }
  }
  EXPECT_EQ(s.D50INI(200, 15), 0.0f);

  // Tributary curves: node 20 gets .2 .5 .3; node 10 (the last record, -10)
  // a decreasing curve, accepted without a report; node 30 nothing.
  const float t20[] = {0.2f, 0.5f, 0.3f}, t10[] = {0.6f, -0.1f, 0.5f};
  // TRIBPDF is indexed by node index, so node 20 is column 2 and node 10 is column 1.
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(s.TRIBPDF(k, 2), t20[k - 1], 1e-6);
    EXPECT_NEAR(s.TRIBPDF(k, 1), t10[k - 1], 1e-6);
    EXPECT_EQ(s.TRIBPDF(k, 3), 0.0f);
  }
  // The decreasing tributary curve is not counted, whereas a decreasing bed curve gives error 23.
  EXPECT_EQ(s.NERR, 0);
  EXPECT_EQ(s.NWARN, 0);

  // Every card echoed as understood: control cards with two decimals (the
  // blank multiplier as 0.00), the gradations with their own layouts.
  const std::vector<std::string> echo = {
      "T1SEDIMENT TEST DECK",
      "T2SECOND TITLE LINE",
      "T3THIRD",
      "PL  2.70",
      "TU  4.90",
      "SS  3.00",
      "FO  4.00    0.00",
      "NF  3.00",
      "CL  1.00    2.00",
      "CL  2.00    4.00",
      "CL  4.00    8.00",
      "BD     1    0.00    0.00    0.00    1.00",
      "BD     2    0.10    0.50    0.50    1.00",
      "BD     1    0.00    0.40    0.60    1.00",
      "BD    -3    0.00    0.00    0.20    1.00",
      "TR    20       1    0.00    0.20    0.70    1.00",
      "TR   -10       2    0.00    0.60    0.50    1.00",
  };
  // The whole echo must match exactly: control values with two decimals and each card type in its
  // own column layout.
  EXPECT_EQ(listing("echo.out"), echo);

  const std::string c29(29, ' ');
  // Tributary medians: .2 .7 1 over 1-2-4-8 mm gives 2 + 2 x 0.3/0.5 = 3.2 mm. The curve 0 .6 .5 1
  // first passes 0.5 at 2 mm, giving 1 + 0.5/0.6 = 1.833 mm.
  EXPECT_TRUE(
      in_order(listing("main.out"), {
                                        "1" + std::string(28, ' ') + "BED SEDIMENT DISTRIBUTIONS",
                                        c29 + std::string(28, '-'),
                                        "    SEDIMENT TYPE:    1 CDF:  0.000 0.400 0.600 1.000",
                                        "      D50R=   3.000 PDF:        0.400 0.200 0.400",
                                        "    SEDIMENT TYPE:    3 CDF:  0.000 0.000 0.200 1.000",
                                        "      D50R=   5.500 PDF:        0.000 0.200 0.800",
                                        c29 + "TRIBUTARY SEDIMENT DISTRIBUTION",
                                        c29 + std::string(40, '-'),
                                        "      D50R=   3.200 PDF:        0.200 0.500 0.300",
                                        "      D50R=   1.833 PDF:        0.600-0.100 0.500",
                                    }));

  const std::string frame = std::string(15, ' ') + std::string(60, '*');
  // The title listing repeats the titles without their T1 to T3 labels, indented 15 columns
  // between two frames of 60 asterisks.
  EXPECT_EQ(listing("sedlis.out"),
            (std::vector<std::string>{frame, std::string(15, ' ') + "SEDIMENT TEST DECK",
                                      std::string(15, ' ') + "SECOND TITLE LINE",
                                      std::string(15, ' ') + "THIRD", frame}));
}

// Classes with a gap between them (1-2 and 8-16 mm): the median lies inside
// the class where the curve passes 0.5, between that class's own limits.
//   0, 1.0, 1.0: all in 1-2 mm, 1 + 1 x 0.5/1.0 = 1.5 mm (4.5 if the class
//                reached up to 8 mm)
//   0, 0.8, 1.0: 1 + 1 x 0.5/0.8 = 1.625 mm
//   0, 0.2, 1.0: in the top class, 8 + 8 x 0.3/0.8 = 11 mm
TEST_F(ReadsedTest, MedianInsideItsClassWhereClassesLeaveGaps) {
  Deck d;
  d.nclass = "2";
  // Only two classes with a gap between 2 and 8 mm, so each curve has three values.
  d.classes = {{"1.0", "2.0"}, {"8.0", "16.0"}};
  d.bed = {{1, {"0.0", "1.0", "1.0"}}, {2, {"0.0", "0.8", "1.0"}}, {-3, {"0.0", "0.2", "1.0"}}};
  d.trib = {{-10, 1, {"0.0", "1.0", "1.0"}}};
  run(d.text());
  State& s = st();
  EXPECT_EQ(s.NERR, 0);
  // Point (1,1) uses type 1, point (2,1) the -3 card and point (1,2) type 2, matching the worked
  // values above.
  EXPECT_NEAR(s.D50INI(1, 1), 1.5 / FT, 1e-6 * 1.5 / FT);
  EXPECT_NEAR(s.D50INI(2, 1), 11.0 / FT, 1e-6 * 11.0 / FT);
  EXPECT_NEAR(s.D50INI(1, 2), 1.625 / FT, 1e-6 * 1.625 / FT);
  // The fourth line is the tributary, which has the same curve as bed type 1.
  EXPECT_TRUE(in_order(listing("main.out"), {
                                                "      D50R=   1.500 PDF:        1.000 0.000",
                                                "      D50R=   1.625 PDF:        0.800 0.200",
                                                "      D50R=  11.000 PDF:        0.200 0.800",
                                                "      D50R=   1.500 PDF:        1.000 0.000",
                                            }));
}

// Nine classes: a curve of ten values continues on a second line, from
// column 9 for the bed and from column 17 for the tributaries.
TEST_F(ReadsedTest, CurvesContinueOnFurtherLines) {
  Deck d;
  d.nclass = "9";
  d.classes.clear();
  for (int k = 1; k <= 9; ++k) d.classes.push_back({std::to_string(k), std::to_string(k + 1)});
  const Curve cdf = {"0.0",    "0.1111", "0.2222", "0.3333", "0.4444",
                     "0.5556", "0.6667", "0.7778", "0.8889", "1.0"};
  d.bed = {
      {-1, cdf},
  };
  d.trib = {{-20, 1, cdf}};
  State& s = st();
  // Every point is set to type 1, the only curve in this deck, so no point names a type without a
  // curve.
  for (int L = 1; L <= 2; ++L)
    for (int I = 1; I <= 3; ++I) s.NSED(I, L) = 1;
  run(d.text());

  ASSERT_EQ(s.Nf, 9);
  EXPECT_EQ(s.DB(10), 10.0f);
  // 5 + (0.5 - 0.4444) x 1 / (0.5556 - 0.4444) = 5.5 mm
  EXPECT_NEAR(s.D50INI(1, 1), 5.5 / FT, 1e-6);
  // CDF(10) - CDF(9) = 1.0 - 0.8889, where the 1.0 is read from the continuation line.
  EXPECT_NEAR(s.BEDFRN(1, 9, 1), 0.1111, 1e-6);  // from the continuation line
  EXPECT_NEAR(s.TRIBPDF(8, 2), 0.1111, 1e-6);    // CDF(9) - CDF(8): both lines
  EXPECT_NEAR(s.TRIBPDF(9, 2), 0.1111, 1e-6);
  EXPECT_EQ(s.NERR, 0);
  const auto echo = listing("echo.out");
  // The echo rounds to two decimals. Continuation values are reprinted in the columns they were
  // read from.
  EXPECT_TRUE(in_order(echo, {"BD    -1    0.00    0.11    0.22    0.33    0.44    0.56    0.67"
                              "    0.78    0.89",
                              "            1.00",
                              "TR   -20       1    0.00    0.11    0.22    0.33    0.44    0.56"
                              "    0.67    0.78",
                              "                    0.89    1.00"}));
}

TEST_F(ReadsedTest, ActiveLayerMultiplierDefault) {
  // A blank or zero field takes the default of 50, and any other value, negative included, is
  // kept.
  const std::pair<const char*, float> cases[] = {
      {"", 50.0f}, {"0", 50.0f}, {"-3", -3.0f}, {"2.5", 2.5f}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // SetUp is called again to clear the state between cases within one test.
    SetUp();
    Deck d;
    d.layer = text;
    run(d.text());
    EXPECT_EQ(st().tnalt, expected);
    EXPECT_EQ(st().ALTF(1), expected);
    EXPECT_EQ(st().ALTF(2), 7.0f);  // a link's own multiplier stays
  }
}

TEST_F(ReadsedTest, RoutingOffReadsTitlesAndPrintLevelOnly) {
  State& s = st();
  // Routing is off, but the iso flag is set.
  s.isedi = 0;
  s.iso = 1;
  run(Deck().text(false));  // the deck ends after the print-level card
  EXPECT_EQ(s.IPRSED, 2);
  EXPECT_EQ(s.SEDYN, "NO  ");
  EXPECT_EQ(s.BOTOPT, "THALWEG ");
  EXPECT_EQ(s.ised, 0);
  EXPECT_EQ(s.nstube, 0);
  EXPECT_EQ(s.Nf, 0);
  // Three titles and the print-level card.
  EXPECT_EQ(listing("echo.out").size(), 4u);
  EXPECT_TRUE(listing("main.out").empty());
  EXPECT_TRUE(listing("sedlis.out").empty());
}

// A suspended-load run needs a bed-load formula: the total-load formulas
// 1, 2, 3, 5 and 8 stop with 888 after the sediment input is read.
TEST_F(ReadsedTest, SuspendedLoadRefusesTotalLoadFormulas) {
  // Formulas 0 to 10 are run, and only the five listed total-load formulas must stop the run.
  for (int f = 0; f <= 10; ++f) {
    SCOPED_TRACE("formula " + std::to_string(f));
    SetUp();
    st().iso = 1;
    Deck d;
    d.formula = std::to_string(f);
    const bool refused = f == 1 || f == 2 || f == 3 || f == 5 || f == 8;
    ::testing::internal::CaptureStdout();
    int code = 0;
    try {
      run(d.text());
    } catch (const StopCode& e) {
      code = e.code;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, refused ? 888 : 0);
    EXPECT_EQ(out.find(" compute suspended load,you can not use total-load formula.") !=
                  std::string::npos,
              refused);
    // TRIBPDF(1,2) = 0.2 - 0.0 for node 20 shows the tributary curves were stored before the stop.
    EXPECT_NEAR(st().TRIBPDF(1, 2), 0.2, 1e-6);  // the gradations were read first
  }
}

TEST_F(ReadsedTest, MoreThanFifteenClassesEndTheRunBeforeStoring) {
  Deck d;
  d.nclass = "16";
  std::string deck = d.text();
  // The deck ends after the class count, so the reader must stop on the count before it looks for
  // limits. DRL and DB staying zero show that nothing was stored.
  deck = deck.substr(0, deck.find("CLASS LIMITS"));  // nothing after the count
  ::testing::internal::CaptureStdout();
  int status = 0;
  try {
    run(deck);
  } catch (const Fatal& f) {
    status = f.status;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, STATUS_CAPACITY);
  EXPECT_NE(out.find("Nf.gt.Nnf 16"), std::string::npos);
  EXPECT_EQ(st().DRL(1), 0.0f);
  EXPECT_EQ(st().DB(1), 0.0f);
}

// Input errors and warnings: each is listed on unit 4 and counted, and the
// input goes on to its end.
struct ReportCase {
  const char* name;
  // change edits the default deck, and check, when set, inspects the state after the run.
  std::function<void(Deck&)> change;
  std::vector<std::string> reports;  // in the listing, in this order
  int nerr, nwarn;
  std::function<void(const State&)> check;
};

TEST_F(ReadsedTest, InputErrorsAreReportedAndReadingGoesOn) {
  const ReportCase cases[] = {
      {"decreasing bed curve: negative class fraction",
       [](Deck& d) {
         // Class 2 gets 0.2 - 0.3 = -0.1, which is reported for type 2 and kept as read.
         d.bed[1].second = {"0.1", "0.3", "0.2", "1.0"};
       },  // -0.1 in class 2
       {" ERROR NO. 23 IT=  0 ID1=    2 ID2=    0 PARAM="},
       1,
       0,
       [](const State& s) { EXPECT_NEAR(s.BEDFRN(1, 2, 2), -0.1, 1e-6); }},
      {"no stream tube",
       [](Deck& d) { d.tubes = "0.5"; },
       {" ERROR NO. 39 IT=  0 ID1=    0 ID2=    0 PARAM="},
       1,
       0,
       nullptr},
      {"ten stream tubes",
       [](Deck& d) { d.tubes = "10"; },
       {" ERROR NO. 39 IT=  0 ID1=    0 ID2=    0 PARAM="},
       1,
       0,
       nullptr},
      {"nine stream tubes",
       [](Deck& d) { d.tubes = "9"; },
       {},
       0,
       0,
       [](const State& s) { EXPECT_EQ(s.NSTUB1, 10); }},
      {"bed curve above 0.5 at the finest limit",
       [](Deck& d) {
         // Type 3, read from -3, holds 0.6 at 1 mm, so the median for point (2,1) is the finest
         // limit of 1 mm.
         d.bed[3].second = {"0.6", "0.7", "0.8", "1.0"};
       },
       {" ERROR NO. 40 IT=  0 ID1=    3 ID2=    0 PARAM="},
       1,
       0,
       [](const State& s) { EXPECT_NEAR(s.D50INI(2, 1), 1.0 / FT, 1e-9); }},
      {"tributary curve above 0.5 at the finest limit",
       [](Deck& d) {
         // Error 40 names node 20 rather than a type. Class 1 gets 0.7 - 0.55 = 0.15.
         std::get<2>(d.trib[0]) = {"0.55", "0.7", "0.8", "1.0"};
       },
       {" ERROR NO. 40 IT=  0 ID1=   20 ID2=    0 PARAM="},
       1,
       0,
       [](const State& s) { EXPECT_NEAR(s.TRIBPDF(1, 2), 0.15, 1e-6); }},
      {"tributary node unknown",
       [](Deck& d) { std::get<0>(d.trib[0]) = 99; },
       {" ERROR NO. 24 IT=  0 ID1=   99 ID2=    0 PARAM="},
       1,
       0,
       [](const State& s) {
         // The curve for node 99 is stored nowhere. Only node 10, at index 1, holds its 0.6.
         for (int n = 1; n <= 15; ++n) EXPECT_EQ(s.TRIBPDF(1, n), n == 1 ? 0.6f : 0.0f);
       }},
      {"last tributary numbered 0 is looked up too",
       [](Deck& d) { std::get<0>(d.trib[1]) = 0; },
       {" ERROR NO. 24 IT=  0 ID1=    0 ID2=    0 PARAM="},
       1,
       0,
       nullptr},
      {"bed type of an inner point without a curve",
       [](Deck& d) {
         // With the -3 card removed and type 1 made last, inner point 2 of link 11 names type 3,
         // which has no curve. That gives warning 42 with ID1 the link number and ID2 the point,
         // and the point's median stays zero.
         d.bed.pop_back();
         d.bed.back().first = -1;
       },
       {" WARNING NO. 42 IT=  0 ID1=   11 ID2=    2 PARAM="},
       0,
       1,
       [](const State& s) { EXPECT_EQ(s.D50INI(2, 1), 0.0f); }},
      {"no size class",
       [](Deck& d) {
         // Each curve is cut to one value to match zero classes.
         d.nclass = "0";
         d.classes.clear();
         for (auto& b : d.bed) b.second = {"0.0"};
         for (auto& t : d.trib) std::get<2>(t) = {"0.0"};
       },
       {" ERROR NO. 41 IT=  0 ID1=    0 ID2=    0 PARAM="},
       1,
       0,
       [](const State& s) { EXPECT_EQ(s.Nf, 0); }},
      {"bed curve above the whole",
       [](Deck& d) {
         // A curve value of 9999 is the fourth value of type 2, so ID1 is 4 and ID2 is 2.
         d.bed[1].second = {"0.1", "0.5", "0.5", "9999."};
       },
       {" ERROR NO. 37 IT=  0 ID1=    4 ID2=    2 PARAM="},
       1,
       0,
       nullptr},
      {"tributary curve above the whole",
       [](Deck& d) {
         // Both values of 1.5, the third and fourth, are reported for node 20, giving two errors.
         std::get<2>(d.trib[0]) = {"0.0", "0.2", "1.5", "1.5"};
       },
       {" ERROR NO. 37 IT=  0 ID1=    3 ID2=   20 PARAM=", " ERROR NO. 37 IT=  0 ID1=    4"},
       2,
       0,
       nullptr},
      {"a curve reaching exactly 1 passes",
       [](Deck& d) {
         // Only values above 1 are errors, so a curve ending at exactly 1.0 passes.
         d.bed[1].second = {"0.1", "0.5", "1.0", "1.0"};
       },
       {},
       0,
       0,
       nullptr},
      {"size class without a size",
       [](Deck& d) {
         // Class 3 with blank limits gives error 38 with the class as ID1.
         d.classes[2] = {"", ""};
       },
       {" ERROR NO. 38 IT=  0 ID1=    3 ID2=    0 PARAM="},
       1,
       0,
       nullptr},
      {"size class upside down",
       [](Deck& d) {
         // A lower limit above the upper one gives the same error for class 1.
         d.classes[0] = {"2.0", "1.0"};
       },
       {" ERROR NO. 38 IT=  0 ID1=    1 ID2=    0 PARAM="},
       1,
       0,
       nullptr},
      {"several at once",
       [](Deck& d) {
         // Three errors are reported in deck order: tubes, then the bed curve, then the tributary
         // node.
         d.tubes = "12";
         d.bed[1].second = {"0.1", "0.3", "0.2", "1.0"};
         std::get<0>(d.trib[0]) = 77;
       },
       {" ERROR NO. 39", " ERROR NO. 23", " ERROR NO. 24 IT=  0 ID1=   77"},
       3,
       0,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Deck d;
    c.change(d);
    run(d.text());
    EXPECT_EQ(st().NERR, c.nerr);
    EXPECT_EQ(st().NWARN, c.nwarn);
    const std::string main = dir_.read("main.out");
    std::size_t at = 0;
    for (const auto& r : c.reports) {
      // Each search starts at the previous match, so the reports must appear in order. A missing
      // one leaves at at npos, and every later report in that case then fails too.
      at = main.find(r, at);
      EXPECT_NE(at, std::string::npos) << r;
    }
    if (c.check) c.check(st());
  }
}

}  // namespace
}  // namespace kav
