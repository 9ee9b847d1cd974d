// Faults of a run and its files, end to end: each case is one small change of
// an example deck or of its run directory (an output linked to /dev/full, a
// file that cannot be written, a clashing name, a cut record, a blank line,
// an overflowing number, a deleted heading, a count one beyond a capacity),
// with the exit status it must end with and what standard error must say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/stop.h"
#include "e2e/example_deck.h"
#include "e2e/harness.h"

namespace {

using kavtest::ExampleDeck;
using kavtest::find_card;
using kavtest::Lines;
using kavtest::RunResult;
using kavtest::set_columns;
using kavtest::set_int_field;
using kavtest::TempDir;
namespace fs = std::filesystem;

const char* HYD = "kavs05.hyd";
const char* SED = "kavs02.sed";
const char* CTL = "kavs23.ctl";
const char* LAT = "kavs88.lat";
const char* SUS = "kavs11.sus";

// A run being prepared: the deck, and changes of the directory made after
// the deck is written (links, directories).
struct FaultRun {
  ExampleDeck deck;
  TempDir dir;
  std::vector<std::function<void(const fs::path&)>> after;
  // Line k (1-based) of the control file.
  std::string& control(int k) { return deck[CTL][static_cast<std::size_t>(k - 1)]; }
};

struct Fault {
  const char* name;
  const char* example;
  std::function<void(FaultRun&)> edit;
  int status;
  std::vector<std::string> err;  // texts standard error must hold
  // Further checks of the run directory after the run.
  std::function<void(const FaultRun&, const RunResult&)> check = nullptr;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

// A symbolic link in the run directory.
void link_to(FaultRun& r, const std::string& name, const std::string& target) {
  r.after.push_back([name, target](const fs::path& d) {
    fs::remove(d / name);
    fs::create_symlink(target, d / name);
  });
}

// The main listing was never created: the run was refused before it wrote.
void nothing_written(const FaultRun& r, const RunResult&) {
  EXPECT_FALSE(r.dir.exists("kavs05.out"));
  EXPECT_FALSE(r.dir.exists("geometry.out"));
}

// The deck file is as the example holds it (no output overwrote it).
std::function<void(const FaultRun&, const RunResult&)> intact(const std::string& file) {
  return [file](const FaultRun& r, const RunResult&) {
    Lines now = kavtest::lines_of(r.dir.read(file));
    EXPECT_EQ(now, ExampleDeck::load("junction").files.at(file)) << file << " was overwritten";
    nothing_written(r, {});
  };
}

const Fault FAULTS[] = {
    // The normal end is the only success.
    {"NormalEndReturnsZero", "junction", [](FaultRun&) {}, 0, {"STOP 9999: normal end of the run"}},
    {"MoreThanFiftyStationsIsNotASuccess",
     "prismatic",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "NU", 1, 51); },
     12,
     {"STOP nu1.gt.itexil: unit 5 (file \"kavs05.hyd\"), line 5: 51 output stations"}},
    {"InputErrorsAreNamedOnStandardError",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "SW", 8, 7); },
     10,
     {"STOP 1000: 1 input error counted",
      "ERROR NO. 52 ID1=0 ID2=0 PARAM=7: switch IZBM outside 0..3"}},

    // Outputs that cannot be written.
    {"StationFileOnAFullDevice",
     "junction",
     [](FaultRun& r) { link_to(r, "kavl02.out", "/dev/full"); },
     6,
     {"unit 42 (file \"kavl02.out\" of output station 2): the output cannot be written: No space "
      "left on device"}},
    {"MainListingOnAFullDevice",
     "junction",
     [](FaultRun& r) { link_to(r, "kavs05.out", "/dev/full"); },
     6,
     {"unit 4 (file \"kavs05.out\"): the output cannot be written: No space left on device"}},
    {"EndOfRunFileInAMissingDirectory",
     "junction",
     [](FaultRun& r) { r.control(15) = "nodir/kavs55.out"; },
     6,
     {"line 15 of the control file \"kavs23.ctl\" (maximum-stage file, \"nodir/kavs55.out\"): the "
      "output file cannot be created: No such file or directory"},
     nothing_written},
    {"EndOfRunFileIsADirectory",
     "junction",
     [](FaultRun& r) {
       r.after.push_back([](const fs::path& d) { fs::create_directory(d / "kavs50.out"); });
     },
     6,
     {"(initial-gradation file, \"kavs50.out\"): the output file cannot be created: Is a "
      "directory"},
     nothing_written},

    // One file named for two roles.
    {"MainListingNamesTheHydraulicInput",
     "junction",
     [](FaultRun& r) { r.control(2) = HYD; },
     9,
     {"line 1 of the control file \"kavs23.ctl\" (hydraulic input, \"kavs05.hyd\") and line 2 of "
      "the control file \"kavs23.ctl\" (main listing, \"kavs05.hyd\") name one file"},
     intact(HYD)},
    {"SedimentListingNamesTheSedimentInput",
     "junction",
     [](FaultRun& r) { r.control(4) = SED; },
     9,
     {"(sediment input, \"kavs02.sed\") and line 4",
      "(sediment listing, \"kavs02.sed\") name one file"},
     intact(SED)},
    {"StationFileNamesTheLateralInput",
     "junction",
     [](FaultRun& r) { r.control(8) = LAT; },
     9,
     {"(file of output station 2, \"kavs88.lat\") and line 12",
      "(lateral-inflow input, \"kavs88.lat\") name one file"},
     intact(LAT)},
    {"TwoStationFilesOfOneName",
     "junction",
     [](FaultRun& r) { r.control(9) = "kavl01.out"; },
     9,
     {"(file of output station 1, \"kavl01.out\") and line 9"},
     nothing_written},
    {"OutputNamesAnInputThroughALink",
     "junction",
     [](FaultRun& r) {
       link_to(r, "deck.lnk", SUS);
       r.control(6) = "deck.lnk";
     },
     9,
     {"(suspended-load input, \"kavs11.sus\")", "(parameter and section listing, \"deck.lnk\")"},
     intact(SUS)},
    {"OutputNamesAnInputInAnotherSpelling",
     "junction",
     [](FaultRun& r) { r.control(5) = "./kavs05.hyd"; },
     9,
     {"(card echo, \"./kavs05.hyd\") name one file"},
     intact(HYD)},
    {"OutputNamesTheControlFile",
     "junction",
     [](FaultRun& r) { r.control(13) = CTL; },
     9,
     {"(initial-gradation file, \"kavs23.ctl\")", "the fixed name \"kavs23.ctl\" (control file)"},
     nothing_written},

    // Names of the control file.
    {"ControlFileOneNameShort",
     "junction",
     [](FaultRun& r) { r.deck[CTL].pop_back(); },
     9,
     {"the control file \"kavs23.ctl\" names 14 files; this run of 3 output stations needs 15: "
      "line 15 (maximum-stage file) and on are missing"},
     nothing_written},
    // With the hydraulic input missing the station count is unknown and the
    // later lines are checked as names only: a blank one names no file.
    {"BlankNameWhileTheStationCountIsUnknown",
     "junction",
     [](FaultRun& r) {
       r.control(1) = "kavs05Xhyd";
       r.control(8) = "";
     },
     2,
     {"unit 5 (file \"kavs05Xhyd\"): the input file does not exist or cannot be read"}},
    {"NameLongerThanTwentyColumns",
     "junction",
     [](FaultRun& r) {
       r.control(9) =
           "kavl03.out.long.name"
           "s";
     },
     9,
     {"line 9 of the control file \"kavs23.ctl\" (file of output station 3, "
      "\"kavl03.out.long.name\"): "
      "the name does not fit the 20 columns of a file name"},
     nothing_written},
    {"TrailingTabIsNotPartOfAName",
     "junction",
     [](FaultRun& r) { r.control(7) += "\t"; },
     0,
     {"STOP 9999"},
     [](const FaultRun& r, const RunResult&) {
       EXPECT_TRUE(r.dir.exists("kavl01.out"));
       EXPECT_FALSE(r.dir.exists("kavl01.out\t"));
     }},
};

// Replaces the whole line of a file that begins with a text.
void replace_card(Lines& lines, const std::string& begins, const std::string& with) {
  lines[find_card(lines, begins)] = with;
}

// Removes the line end of the last line of a file, after it is written, and
// cuts that line to its first n characters.
void cut_last_line(FaultRun& r, const std::string& file, std::size_t n) {
  r.after.push_back([file, n](const fs::path& d) {
    std::string text = TempDir::slurp(d / file);
    text.pop_back();  // the line feed
    const std::size_t start = text.rfind('\n') + 1;
    text.resize(std::min(text.size(), start + n));
    TempDir::put(d / file, text);
  });
}

// Every line of every deck file ends with CR CR LF.
void double_carriage_returns(FaultRun& r) {
  for (auto& [name, lines] : r.deck.files)
    for (auto& l : lines) l += "\r\r";
}

const Fault MORE_FAULTS[] = {
    // A step change to a step that is not positive would run the clock
    // backwards (or hold it) to a normal end.
    {"NegativeStepChange",
     "junction",
     [](FaultRun& r) { replace_card(r.deck[HYD], "DT", "DT   48.    -2.0"); },
     10,
     {"STOP 1000: 1 input error counted",
      "ERROR NO. 55 ID1=1 ID2=198 PARAM=-2: a new time step <= 0 on the time-step change card"}},
    {"ZeroStepChange",
     "junction",
     [](FaultRun& r) { replace_card(r.deck[HYD], "DT", "DT   48.     0.0"); },
     10,
     {"ERROR NO. 55 ID1=1 ID2=198 PARAM=0: a new time step <= 0"}},
    // Numbers beyond a 4-byte real.
    {"OverflowingExponentInALevel",
     "junction",
     [](FaultRun& r) {
       replace_card(r.deck[HYD], "BL   24.",
                    "BL   24.    15.0   1e999  354.29   25.00  114.22   22.97");
     },
     2,
     {"unit 5 (file \"kavs05.hyd\"), time level, line 202, columns 17-24: the field \"   1e999\" "
      "overflows a 4-byte real"}},
    {"JustBeyondTheLargestRealInAPoint",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[HYD], "PB", 3, 33, "  1.E39 "); },
     2,
     {"unit 5 (file \"kavs05.hyd\"), line 51, columns 33-40: the field \"  1.E39 \" overflows "
      "a 4-byte real"}},

    // Records that are not records.
    {"BlankLineInsideTheTimeLevels",
     "junction",
     [](FaultRun& r) {
       Lines& h = r.deck[HYD];
       h.insert(h.begin() + static_cast<long>(find_card(h, "BL   36.")), "");
     },
     2,
     {"unit 5 (file \"kavs05.hyd\"), line 203: a blank line inside the table of time levels"}},
    {"LastLevelCutShortByTheEndOfTheFile",
     "prismatic",
     [](FaultRun& r) {
       Lines& h = r.deck[HYD];
       while (h.back().rfind("BL    6.", 0) != 0) h.pop_back();  // the level at day 6 is the last
       cut_last_line(r, HYD, 32);  // its stage (columns 33-40) is gone
     },
     2,
     {"line 152: the record is cut short by the end of the file (columns 33-40 are missing)"}},

    // Headings and labels.
    {"DeletedHeadingBeforeTheTimeLevels",
     "junction",
     [](FaultRun& r) {
       Lines& h = r.deck[HYD];
       h.erase(h.begin() + static_cast<long>(find_card(h, "*  TDAT")));
     },
     2,
     {"unit 5 (file \"kavs05.hyd\"), line 199: the line read as a heading is a card like the one "
      "after it (label \"BL\", line 200)"}},
    {"DeletedHeadingBeforeTheStations",
     "junction",
     [](FaultRun& r) {
       Lines& h = r.deck[HYD];
       h.erase(h.begin() + static_cast<long>(find_card(h, "*  LINK   POINT  output")));
     },
     2,
     {"line 6: the line read as a heading is a card like the one after it (label \"ST\""}},
    {"DeletedHeadingBeforeTheLinks",
     "junction",
     [](FaultRun& r) {
       Lines& h = r.deck[HYD];
       h.erase(h.begin() + static_cast<long>(find_card(h, "*  LNUM")));
     },
     2,
     {"the line read as a heading is a card like the one after it (label \"LK\""}},
    {"SectionWithOneCoordinateRecordTooMany",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "NS   101", 2, 10); },  // 15 points on 3 records
     2,
     {"a coordinate record (GR) where the header (NS) of the next section is needed"}},
    {"SectionWithOneCoordinateRecordTooFew",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "NS   101", 2, 20); },
     2,
     {"a section header (NS) where coordinate record 4 of 4 of a section of 20 points is needed"}},

    // Capacities plus one.
    {"FiftyOneOutputTimes",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "SW", 1, 51); },
     5,
     {"unit 5 (file \"kavs05.hyd\"), line 13: JNITOUT = 51 output times, the tables hold 50"}},
    {"SixStepChangePairs",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "SW", 2, 6); },
     5,
     {"line 13: JNBDT = 6 time-step change pairs, the tables hold 5"}},
    {"SixteenNodesInAGroup",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "DM", 5, 16); },
     5,
     {"line 11: JMAXG = 16 nodes in one node group, the tables hold 15"}},
    {"FourNodeGroups",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "DM", 6, 4); },
     5,
     {"line 11: JNGROUP = 4 node groups, the tables hold 3"}},
    {"TwoHundredAndOnePointsALink",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "DM", 4, 201); },
     5,
     {"JIMAX = 201 points on one link, the tables hold 200"}},
    {"SixHundredAndOneSections",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "DM", 7, 601); },
     5,
     {"JNSECS = 601 section records, the tables hold 600"}},
    {"SixteenLinksAtANode",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "DM", 2, 16); },
     5,
     {"JKMAX = 16 links at one node, the tables hold 15"}},

    // The lateral inflow.
    {"LateralInputEndingEarlyNamesItselfAndItsLastTime",
     "junction",
     [](FaultRun& r) {
       set_int_field(r.deck[HYD], "SW", 7, 1);
       Lines& l = r.deck[LAT];
       l.resize(find_card(l, "LL 24.00"));
     },
     16,
     {"STOP 777: the simulated time 12 (input time units) lies beyond the last lateral-inflow time "
      "level of unit 88 (file \"kavs88.lat\"), at TDAT=12"}},

    // Lines ending CR CR LF read as the lines they hold.
    {"LinesEndingWithTwoCarriageReturns",
     "junction",
     double_carriage_returns,
     0,
     {"STOP 9999"},
     [](const FaultRun& r, const RunResult&) {
       EXPECT_NE(r.dir.read("kavs05.out").find("END OF SIMULATION"), std::string::npos);
     }},
};

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, EndWithTheirStatusAndSayWhy) {
  const Fault& f = GetParam();
  FaultRun run{ExampleDeck::load(f.example), {}, {}};
  f.edit(run);
  run.deck.write(run.dir);
  for (const auto& a : run.after) a(run.dir.path());
  const RunResult r = kavtest::run_program(run.dir.path());
  EXPECT_EQ(r.status, f.status) << r.err;
  for (const std::string& text : f.err)
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  if (f.check) f.check(run, r);
}

INSTANTIATE_TEST_SUITE_P(Runs, Faults, ::testing::ValuesIn(FAULTS),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Records, Faults, ::testing::ValuesIn(MORE_FAULTS),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace

namespace {

kavtest::RunResult run_deck(const ExampleDeck& deck, const TempDir& dir) {
  deck.write(dir);
  return kavtest::run_program(dir.path());
}

int count_lines_with(const std::string& text, const std::string& what) {
  int n = 0;
  for (const auto& l : kavtest::lines_of(text))
    if (l.find(what) != std::string::npos) ++n;
  return n;
}

}  // namespace

// Two lateral-inflow records at one point are two inflows into its reach:
// they add up, as one record of their sum would bring.
TEST(LateralInflow, TwoRecordsAtOnePointAddUp) {
  ExampleDeck one = ExampleDeck::load("junction");
  set_int_field(one[HYD], "SW", 7, 1);
  ExampleDeck two = one;
  for (auto& l : one[LAT])
    if (l.rfind("LL", 0) == 0) l.replace(8, 8, "    4.00");  // 4 m3/s at one record
  Lines& t = two[LAT];
  set_int_field(t, "NL", 1, 2);
  t.insert(t.begin() + static_cast<long>(find_card(t, "LR")), "LR     1       5  0.0000  0.0000");
  for (auto& l : t)
    if (l.rfind("LL", 0) == 0) l += "    2.00    5.00";  // 2 + 2 m3/s at the same point
  TempDir d1, d2;
  const RunResult r1 = run_deck(one, d1), r2 = run_deck(two, d2);
  ASSERT_EQ(r1.status, 0) << r1.err;
  ASSERT_EQ(r2.status, 0) << r2.err;
  // The discharges downstream of the inflow are those of the single record.
  const Lines s1 = kavtest::lines_of(d1.read("kavl01.out")),
              s2 = kavtest::lines_of(d2.read("kavl01.out"));
  ASSERT_EQ(s1.size(), s2.size());
  for (std::size_t k = 3; k < s1.size(); ++k)
    EXPECT_EQ(s1[k].substr(0, 24), s2[k].substr(0, 24)) << k;
}

// The steps and output times of the run control in 4-byte arithmetic:
// DELT0 = 0.35 puts the elapsed time 3*0.35 at 1.05, 10.5 tenths, which
// rounds to 11 (10 in wider arithmetic, where 3*0.35 is 10.4999998).
TEST(RunControlTimes, ElapsedTenthsInFourByteReals) {
  struct Case {
    const char* tm;  // the time card
    const char* to;  // the output times
    int nitout;
    int records;  // station records: steps run
    int tables;   // page tables: printed steps
  } cases[] = {
      // TEND 1.0: the step at 1.05 lies past it and is not run.
      {"TM  0.00    1.00    0.35", "TO  0.00    1.00", 2, 3, 2},
      // TEND 1.1: the step at 1.05 is the one of output time 1.1.
      {"TM  0.00    1.10    0.35", "TO  0.00    1.10", 2, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tm);
    ExampleDeck deck = ExampleDeck::load("prismatic");
    Lines& h = deck[HYD];
    h[find_card(h, "TM")] = c.tm;
    h[find_card(h, "TO")] = c.to;
    set_int_field(h, "SW", 1, c.nitout);
    TempDir d;
    const RunResult r = run_deck(deck, d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(kavtest::lines_of(d.read("kavl01.out")).size(), 3u + c.records);
    EXPECT_EQ(count_lines_with(d.read("kavs05.out"), " tTIME="), c.tables);
  }
}

// A time card whose end lies before the second step runs the first step
// only, which shows the initial state: the highest stage of every point is
// then the stage of that state, as the station files print it, and not the
// start value of the running maximum.
TEST(RunControlTimes, RunOfTheFirstStepOnlyHasItsStagesAsTheHighest) {
  for (const char* tm : {"TM  0.00    0.00    0.50", "TM  0.00    0.30    0.50"}) {
    SCOPED_TRACE(tm);
    ExampleDeck deck = ExampleDeck::load("prismatic");
    Lines& h = deck[HYD];
    h[find_card(h, "TM")] = tm;
    TempDir d;
    const RunResult r = run_deck(deck, d);
    ASSERT_EQ(r.status, 0) << r.err;
    const Lines maxstage = kavtest::lines_of(d.read("kavs55.out"));
    ASSERT_EQ(maxstage.size(), 21u);
    // Stations at points 1, 11 and 21 of the one link.
    const char* stations[] = {"kavl01.out", "kavl02.out", "kavl03.out"};
    const int points[] = {1, 11, 21};
    for (int j = 0; j < 3; ++j) {
      const Lines rec = kavtest::lines_of(d.read(stations[j]));
      ASSERT_EQ(rec.size(), 4u) << stations[j];  // three header lines, the first step
      const double y0 = std::atof(rec[3].substr(8, 8).c_str());
      const std::string& m = maxstage[static_cast<std::size_t>(points[j] - 1)];
      EXPECT_EQ(std::atoi(m.substr(10, 5).c_str()), points[j]);
      EXPECT_NEAR(std::atof(m.substr(15).c_str()), y0, 0.0015) << m;
    }
  }
}

// An output that exists but cannot be written is found at start-up. As root
// every file can be written, so a file of the system that no one may write
// stands in for it there.
TEST(ReadOnlyOutput, IsRefusedBeforeTheRun) {
  ExampleDeck deck = ExampleDeck::load("junction");
  TempDir d;
  std::string name = "kavs60.out";
  if (::geteuid() == 0) {
    name = "/sys/kernel/notes";
    const int fd = ::open(name.c_str(), O_WRONLY);
    if (fd >= 0) {
      ::close(fd);
      GTEST_SKIP() << "no read-only file for root here";
    }
  }
  deck[CTL][13] = name;
  deck.write(d);
  if (name == "kavs60.out") {
    d.write(name, "");
    fs::permissions(d.path() / name, fs::perms::owner_read);
  }
  const RunResult r = kavtest::run_program(d.path());
  EXPECT_EQ(r.status, kav::STATUS_WRITE) << r.err;
  EXPECT_NE(r.err.find("line 14 of the control file \"kavs23.ctl\" (final-gradation file"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("the output file cannot be created: Permission denied"), std::string::npos)
      << r.err;
  EXPECT_FALSE(d.exists("kavs05.out"));
}
