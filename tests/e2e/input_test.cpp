// The example decks as input: each reads without error, the card echo
// repeats every card as the program understood it, and small edits of the
// decks give the reports, stops and fatal diagnostics of broken input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"
#include "e2e/example_deck.h"
#include "e2e/harness.h"

using kavtest::run_program;
using kavtest::RunResult;
using kavtest::stop_code;
using kavtest::TempDir;
namespace fs = std::filesystem;

namespace {

using kavtest::find_card;
using kavtest::line_with;
using kavtest::Lines;
using kavtest::lines_of;
using kavtest::set_columns;
using kavtest::set_int_field;
using Deck = kavtest::ExampleDeck;

// Heading lines of the example decks begin with '*'; every other line is a card.
bool is_heading(const std::string& l) { return !l.empty() && l[0] == '*'; }

Lines cards(const Lines& lines) {
  Lines out;
  for (const auto& l : lines)
    if (!is_heading(l)) out.push_back(l);
  return out;
}

// The cards in the order in which the program reads and echoes them up to
// the time loop: the hydraulic input up to its cross sections (run control,
// network, points), the sediment input (read between the points and the
// sections), then the cross sections, the output times and the step changes.
Lines cards_in_reading_order(Deck& d) {
  Lines hyd = d["kavs05.hyd"];
  std::size_t sections = find_card(hyd, "NS"), steps = find_card(hyd, "DT");
  Lines out = cards(Lines(hyd.begin(), hyd.begin() + sections));
  for (const auto& l : cards(d["kavs02.sed"])) out.push_back(l);
  for (const auto& l : cards(Lines(hyd.begin() + sections, hyd.begin() + steps + 1)))
    out.push_back(l);
  return out;
}

RunResult run_deck(const Deck& d, TempDir& dir) {
  d.write(dir);
  return run_program(dir.path());
}

// The two numbers after a label in the physical data checks.
std::pair<double, double> min_max(const std::string& listing, const std::string& label) {
  std::string l = line_with(listing, label);
  if (l.empty()) return {NAN, NAN};
  std::istringstream in(l.substr(l.find(label) + label.size()));
  double a = NAN, b = NAN;
  in >> a >> b;
  return {a, b};
}

// ---------------------------------------------------------------------------
// The example decks read without error.

struct Example {
  const char* name;
  // Physical data checks of the preparatory report, in the input units.
  double talweg_min, talweg_max;  // lowest point of the sections
  double reach_min, reach_max;    // distances between points
};

void PrintTo(const Example& ex, std::ostream* os) { *os << ex.name; }

class ExampleDeck : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleDeck, ReadsWithoutErrorAndPassesThePreparatoryPhase) {
  const Example& ex = GetParam();
  TempDir dir;
  auto r = run_deck(Deck::load(ex.name), dir);
  std::string listing = dir.read("kavs05.out");
  EXPECT_NE(listing.find("PREPARATORY OPERATIONS COMPLETED WITH    0 ERRORS AND    0 WARNINGS"),
            std::string::npos)
      << listing;
  EXPECT_EQ(listing.find("ERROR NO."), std::string::npos);
  EXPECT_EQ(listing.find("WARNING NO."), std::string::npos);
  EXPECT_EQ(stop_code(r), 9999) << r.err << r.out;
  EXPECT_EQ(r.status, 0);

  // The model as read: the thalweg is the lowest point of each section; the
  // reach lengths come back from the stations in the input unit (5280 ft,
  // or 400 and 500 m).
  auto [zlo, zhi] = min_max(listing, "TALWEG:");
  EXPECT_NEAR(zlo, ex.talweg_min, 0.051);
  EXPECT_NEAR(zhi, ex.talweg_max, 0.51);
  auto [rlo, rhi] = min_max(listing, "REACH:");
  EXPECT_NEAR(rlo, ex.reach_min, 0.51);
  EXPECT_NEAR(rhi, ex.reach_max, 0.51);
}

TEST_P(ExampleDeck, CardEchoRepeatsEveryCardAsRead) {
  const Example& ex = GetParam();
  Deck deck = Deck::load(ex.name);
  TempDir dir;
  run_deck(deck, dir);
  // The decks write every number in the form its layout writes it, so the
  // echo of the cards as understood is the deck itself, card for card.
  Lines expected = cards_in_reading_order(deck);
  Lines echo = lines_of(dir.read("kavs03.out"));
  ASSERT_GE(echo.size(), expected.size()) << "the echo ends early";
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(echo[i], expected[i]) << "card " << i + 1 << " of the echo";
}

TEST_P(ExampleDeck, SectionFilesBeginWithTheDimensionSwitchLinkAndOutputTimeCards) {
  const Example& ex = GetParam();
  Deck deck = Deck::load(ex.name);
  TempDir dir;
  run_deck(deck, dir);
  Lines& hyd = deck["kavs05.hyd"];
  Lines expected = {hyd[find_card(hyd, "DM")], hyd[find_card(hyd, "SW")]};
  for (std::size_t i = find_card(hyd, "LK"); hyd[i].rfind("LK", 0) == 0; ++i)
    expected.push_back(hyd[i]);
  expected.push_back(hyd[find_card(hyd, "TO")]);
  for (const char* name : {"geometry.out", "ws_depth.out"}) {
    Lines got = lines_of(dir.read(name));
    ASSERT_GE(got.size(), expected.size()) << name;
    EXPECT_EQ(Lines(got.begin(), got.begin() + expected.size()), expected) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleDeck,
                         ::testing::Values(Example{"prismatic", 100.0, 206.0, 5280.0, 5280.0},
                                           Example{"junction", 20.0, 23.3, 400.0, 500.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// Broken decks: one small edit of an example each.

enum class Ends {
  REPORT,  // an "ERROR NO." line on the main listing, then stop 1000
  STOP,    // a stop code of its own, with a line on the main listing or the console
  FATAL,   // a record-layer diagnostic on standard error, status 2
  TEXT,    // a text stop, with a status of its own
};

struct Broken {
  const char* name;
  const char* example;
  std::function<void(Deck&)> edit;
  Ends ends;
  int number;  // REPORT: report number; STOP: stop code; FATAL: status
  // REPORT: the identifiers and value of the report line, and the number of
  // errors of the preparatory line (-1: not checked).
  int id1 = 0, id2 = 0;
  double param = 0.0;
  int errors = 1;
  // STOP: a line of the main listing (or, with on_console, of standard
  // output); FATAL: a text of the diagnostic; TEXT: the text of the stop.
  const char* text = "";
  bool on_console = false;
};

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

std::string report_prefix(int no, int id1, int id2) {
  char buf[128];
  std::snprintf(buf, sizeof buf,
                " ******************** ERROR NO. %2d IT=  0 ID1=%5d ID2=%5d PARAM=", no, id1, id2);
  return buf;
}

class BrokenDeck : public ::testing::TestWithParam<Broken> {};

TEST_P(BrokenDeck, EndsAsExpected) {
  const Broken& b = GetParam();
  Deck deck = Deck::load(b.example);
  b.edit(deck);
  TempDir dir;
  auto r = run_deck(deck, dir);
  std::string listing = dir.exists("kavs05.out") ? dir.read("kavs05.out") : "";
  switch (b.ends) {
    case Ends::REPORT: {
      EXPECT_EQ(stop_code(r), 1000) << r.err;
      EXPECT_EQ(r.status, kav::stop_status(1000));
      std::string report = line_with(listing, report_prefix(b.number, b.id1, b.id2));
      ASSERT_FALSE(report.empty()) << "no line " << report_prefix(b.number, b.id1, b.id2) << "\n"
                                   << listing;
      double param = std::strtod(report.c_str() + report.find("PARAM=") + 6, nullptr);
      EXPECT_NEAR(param, b.param, 1e-6) << report;
      std::string prep = line_with(listing, "PREPARATORY OPERATIONS COMPLETED WITH");
      ASSERT_FALSE(prep.empty()) << listing;
      if (b.errors >= 0) {
        char count[32];
        std::snprintf(count, sizeof count, "WITH%5d ERRORS", b.errors);
        EXPECT_NE(prep.find(count), std::string::npos) << prep;
      }
      // The run stops at the end of the preparatory phase: no parameter lines.
      EXPECT_EQ(listing.find("PARMETER READ"), std::string::npos);
      break;
    }
    case Ends::STOP:
      EXPECT_EQ(stop_code(r), b.number) << r.err;
      EXPECT_EQ(r.status, kav::stop_status(b.number));
      EXPECT_FALSE(line_with(b.on_console ? r.out : listing, b.text).empty())
          << "no line " << b.text << "\n"
          << (b.on_console ? r.out : listing);
      EXPECT_EQ(listing.find("PREPARATORY OPERATIONS COMPLETED WITH"), std::string::npos);
      break;
    case Ends::FATAL:
      EXPECT_EQ(r.status, b.number) << r.err;
      EXPECT_EQ(stop_code(r), -1) << r.err;
      EXPECT_NE(r.err.find(b.text), std::string::npos) << r.err;
      break;
    case Ends::TEXT:
      EXPECT_EQ(r.status, kav::text_stop_status(b.text));
      EXPECT_NE((r.err + r.out).find(b.text), std::string::npos) << r.err << r.out;
      EXPECT_FALSE(dir.exists("kavl01.out")) << "a station file was opened";
      break;
  }
}

const char* HYD = "kavs05.hyd";
const char* SED = "kavs02.sed";

const Broken BROKEN[] = {
    // Switches out of range: reported on the main listing with the value.
    {"IzbmSeven", "junction", [](Deck& d) { set_int_field(d[HYD], "SW", 8, 7); }, Ends::REPORT, 52,
     0, 0, 7.0},
    {"IsuspTwoZero", "prismatic", [](Deck& d) { set_int_field(d[HYD], "SW", 5, 0); }, Ends::REPORT,
     51, 0, 0, 0.0},
    {"IfrlawThree", "junction", [](Deck& d) { set_int_field(d[HYD], "SW", 9, 3); }, Ends::REPORT,
     53, 0, 0, 3.0},
    {"IndtiFive", "junction", [](Deck& d) { set_int_field(d[HYD], "OP", 2, 5); }, Ends::REPORT, 47,
     0, 0, 5.0},
    {"IunstNine", "prismatic", [](Deck& d) { set_int_field(d[HYD], "OP", 3, 9); }, Ends::REPORT, 48,
     0, 0, 9.0},
    {"IbctypMinusOne", "prismatic", [](Deck& d) { set_int_field(d[HYD], "BC", 1, -1); },
     Ends::REPORT, 45, 0, 0, -1.0},
    {"IdispFour", "junction", [](Deck& d) { set_int_field(d[HYD], "BC", 2, 4); }, Ends::REPORT, 46,
     0, 0, 4.0},
    {"IffactThree", "junction", [](Deck& d) { set_int_field(d[HYD], "IT", 2, 3); }, Ends::REPORT,
     44, 0, 0, 3.0},
    // No output times: reported, and reading goes on without the output-time
    // record and its heading.
    {"NoOutputTimes", "junction",
     [](Deck& d) {
       Lines& h = d[HYD];
       set_int_field(h, "SW", 1, 0);
       const std::size_t to = find_card(h, "TO");
       h.erase(h.begin() + static_cast<long>(to) - 1, h.begin() + static_cast<long>(to) + 1);
     },
     Ends::REPORT, 49, 0, 0, 0.0},
    // With the output-time card left in the deck, the step-change reader
    // would take it: its label tells it.
    {"NoOutputTimesButTheirCard", "junction", [](Deck& d) { set_int_field(d[HYD], "SW", 1, 0); },
     Ends::FATAL, 2, 0, 0, 0.0, 0,
     "line 196: a card labelled \"TO\" where the time-step change card (DT) is needed: JNITOUT = "
     "0 on the switch card (line 13) asks for no output times, so their card and its heading must "
     "be left out too"},
    {"OutputTimesWithoutTheirCard", "junction",
     [](Deck& d) {
       Lines& h = d[HYD];
       const std::size_t to = find_card(h, "TO");
       h.erase(h.begin() + static_cast<long>(to) - 1, h.begin() + static_cast<long>(to) + 1);
     },
     Ends::FATAL, 2, 0, 0, 0.0, 0,
     "a card labelled \"DT\" where the output-time card (TO) is needed: the output-time card and "
     "its heading are missing"},

    // Network and points.
    {"NodeTypeFive", "prismatic", [](Deck& d) { set_int_field(d[HYD], "ND", 2, 5); }, Ends::REPORT,
     52, 1, 1, 0.0},  // ID1 the node, ID2 its link count
    {"LinkMissingFromItsNodeList", "junction",
     [](Deck& d) {  // the junction lists the outlet and tributary A only
       Lines& h = d[HYD];
       h[find_card(h, "NL     3")] = "NL     2      -2       1";
     },
     Ends::REPORT, 20, 3, 2, 0.0},  // link 3 is missing at node index 2
    {"LinkRecordsFewerThanDeclared", "junction", [](Deck& d) { set_int_field(d[HYD], "DM", 3, 2); },
     Ends::REPORT, 6, 3, 0, 0.0, -1},  // three link records counted
    {"RepeatedLinkNumber", "junction", [](Deck& d) { set_columns(d[HYD], "LK", 2, 3, "    -2"); },
     Ends::REPORT, 18, -2, 0, 0.0, -1},
    {"PointRecordNamingNoLink", "junction",
     [](Deck& d) {  // an extra point record group for link 7, before the last group
       Lines& h = d[HYD];
       std::size_t last = find_card(h, "PA    -3");
       h.insert(h.begin() + last, {"PA     7       1     101       1       1       0",
                                   "PB    0.  20.000  22.970    65.0   0.030   1.000   0.500"});
     },
     Ends::REPORT, 8, 7, 0, 0.0},
    {"TwoPointsAtOneStation", "prismatic",
     [](Deck& d) { set_columns(d[HYD], "PB", 1, 3, "    0."); },  // point 2 moved onto point 1
     Ends::REPORT, 19, 1, 1, 0.0},
    {"PointNamingNoSection", "prismatic",
     [](Deck& d) { set_int_field(d[HYD], "PA", 3, 99); },  // PA of point 1 names section 99
     Ends::REPORT, 17, 1, 1, 0.0, 21},  // the attachment stops there: every point is reported

    // Sediment input.
    {"BedGradationDecreasing", "junction",
     [](Deck& d) { set_columns(d[SED], "BG", 1, 33, "    0.10"); },  // 0.15 then 0.10
     Ends::REPORT, 23, 3, 0, -0.05},
    {"TributaryGradationAtNoNode", "junction",
     [](Deck& d) { set_columns(d[SED], "TG", 0, 3, "     9"); }, Ends::REPORT, 24, 9, 0, 0.0},

    // Stops of their own.
    {"DecreasingStationsInASection", "junction",
     [](Deck& d) {  // the third station of section 105 falls below the second
       Lines& h = d[HYD];
       std::size_t ns = find_card(h, "NS   105");
       h[ns + 1].replace(40, 8, "   20.00");
     },
     Ends::STOP, 9000, 0, 0, 0.0, 0, "error: secnum=    105point=     15dist=   27.60   20.00"},
    {"SuspendedLoadWithTotalLoadFormula", "junction",
     [](Deck& d) { set_int_field(d[HYD], "SW", 4, 1); }, Ends::STOP, 888, 0, 0, 0.0, 0,
     " compute suspended load,you can not use total-load formula.", true},
    {"MoreThanFiftyStations", "prismatic", [](Deck& d) { set_int_field(d[HYD], "NU", 1, 51); },
     Ends::TEXT, 0, 0, 0, 0.0, 0, "nu1.gt.itexil"},

    // Record-layer failures: the diagnostic names the unit and the file.
    {"HydraulicInputEndsInThePoints", "prismatic",
     [](Deck& d) {
       Lines& h = d[HYD];
       h.resize(find_card(h, "PA", 4));
     },
     Ends::FATAL, 2, 0, 0, 0.0, 0, "unit 5 (file \"kavs05.hyd\"): end of file"},
    {"DecimalPointInAnIntegerField", "prismatic",
     [](Deck& d) { set_columns(d[HYD], "NU", 0, 3, "   3.0"); }, Ends::FATAL, 2, 0, 0, 0.0, 0,
     "unit 5 (file \"kavs05.hyd\")"},
    {"LetterInAnIntegerField", "junction",
     [](Deck& d) { set_columns(d[HYD], "LK", 1, 9, "      7x"); }, Ends::FATAL, 2, 0, 0, 0.0, 0,
     "unit 5 (file \"kavs05.hyd\")"},
    {"LetterInTheSedimentInput", "junction",
     [](Deck& d) { set_columns(d[SED], "NF", 0, 3, "  7.x0"); }, Ends::FATAL, 2, 0, 0, 0.0, 0,
     "unit 2 (file \"kavs02.sed\")"},
    {"MissingSuspendedLoadInput", "junction", [](Deck& d) { d.files.erase("kavs11.sus"); },
     Ends::FATAL, 2, 0, 0, 0.0, 0, "unit 11 (file \"kavs11.sus\")"},
    {"MissingLateralInflowInput", "prismatic", [](Deck& d) { d.files.erase("kavs88.lat"); },
     Ends::FATAL, 2, 0, 0, 0.0, 0, "unit 88 (file \"kavs88.lat\")"},
};

INSTANTIATE_TEST_SUITE_P(Decks, BrokenDeck, ::testing::ValuesIn(BROKEN),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
