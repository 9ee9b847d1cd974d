// Faults of a run and its files, end to end: each case is one small change of
// an example deck or of its run directory (an output linked to /dev/full, a
// file that cannot be written, a clashing name, a name that leaves the run
// folder, an input that never ends, a cut record, a blank line, an
// overflowing number, a value no river has, a deleted heading, a count one
// beyond a capacity), with the exit status it must end with and what
// standard error must say; and runs ended by a signal mid-run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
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

// A run being prepared: the deck, changes of the directory made after the
// deck is written (links, directories), and environment variables set for
// the run.
struct FaultRun {
  ExampleDeck deck;
  TempDir dir;
  std::vector<std::function<void(const fs::path&)>> after;
  std::vector<std::pair<std::string, std::string>> env;
  // Line k (1-based) of the control file.
  std::string& control(int k) { return deck[CTL][static_cast<std::size_t>(k - 1)]; }
};

// Names with paths, and outputs out of the run folder, allowed for the run.
void allow_paths(FaultRun& r) { r.env.emplace_back("KAV_ALLOW_PATHS", "1"); }

// Environment variables set while a run goes (and unset again).
class Environment {
 public:
  explicit Environment(const std::vector<std::pair<std::string, std::string>>& vars) : vars_(vars) {
    for (const auto& [k, v] : vars_) ::setenv(k.c_str(), v.c_str(), 1);
  }
  ~Environment() {
    for (const auto& [k, v] : vars_) ::unsetenv(k.c_str());
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> vars_;
};

// Seconds an end-to-end fault run may take: a run that blocks is killed.
constexpr int FAULT_TIME_LIMIT = 120;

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
    // A run whose output could not be written is no success: the code of
    // the normal end does not stand on standard error.
    {"StationFileOnAFullDevice",
     "junction",
     [](FaultRun& r) {
       allow_paths(r);
       link_to(r, "kavl02.out", "/dev/full");
     },
     6,
     {"unit 42 (file \"kavl02.out\" of output station 2): the output cannot be written: No space "
      "left on device",
      "the run came to its end, but an output was not written (named above): the run failed"},
     [](const FaultRun&, const RunResult& res) {
       EXPECT_EQ(res.err.find("STOP 9999"), std::string::npos) << res.err;
     }},
    {"MainListingOnAFullDevice",
     "junction",
     [](FaultRun& r) {
       allow_paths(r);
       link_to(r, "kavs05.out", "/dev/full");
     },
     6,
     {"unit 4 (file \"kavs05.out\"): the output cannot be written: No space left on device"}},
    {"EndOfRunFileInAMissingDirectory",
     "junction",
     [](FaultRun& r) {
       allow_paths(r);
       r.control(15) = "nodir/kavs55.out";
     },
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
     [](FaultRun& r) {
       allow_paths(r);
       r.control(5) = "./kavs05.hyd";
     },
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
     {"STOP 777: the simulated time 12 (input time units) reaches the last lateral-inflow time "
      "level of unit 88 (file \"kavs88.lat\"), at TDAT=12; a later level is needed"}},
    {"BoundaryLevelsEndingBeforeTheEnd",
     "junction",
     [](FaultRun& r) {
       Lines& h = r.deck[HYD];
       h.resize(find_card(h, "BL   60.") + 1);
     },
     16,
     {"STOP 777: the simulated time 62 (input time units) lies beyond the last boundary time "
      "level of unit 5 (file \"kavs05.hyd\"), at TDAT=60; a later level is needed"}},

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

// Lines of a text that hold what.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (const auto& l : kavtest::lines_of(text))
    if (l.find(what) != std::string::npos) ++n;
  return n;
}

// A file beside the run folder, outside it (removed by the check).
fs::path outside(const fs::path& d, const std::string& name) {
  return d.parent_path() / (d.filename().string() + "-" + name);
}

// The run folder holds the files of an earlier run of the example: the
// example runs there to its end first (after the changes of the folder made
// so far), then the deck as edited is put back.
void earlier_run_in_the_folder(FaultRun& r, const std::string& example) {
  r.after.push_back([example](const fs::path& d) {
    const std::string edited = TempDir::slurp(d / HYD);
    ExampleDeck::load(example).write_file(d, HYD);
    const RunResult first = kavtest::run_program(d, FAULT_TIME_LIMIT);
    ASSERT_EQ(first.status, 0) << first.err;
    for (const char* f : {"kavs50.out", "kavs60.out", "kavs55.out"})
      ASSERT_GT(fs::file_size(d / f), 0u) << f;
    TempDir::put(d / HYD, edited);
  });
}

// The boundary levels end at hour 60 of the 96 of the run: STOP 777.
void levels_end_early(FaultRun& r) {
  Lines& h = r.deck[HYD];
  h.resize(find_card(h, "BL   60.") + 1);
}

const Fault FILE_FAULTS[] = {
    // An output linked to the name of another output that is not written
    // yet: the links are followed before the names are compared.
    {"MainListingLinkedToTheNameOfTheEcho",
     "junction",
     [](FaultRun& r) { link_to(r, "kavs05.out", "kavs03.out"); },
     9,
     {"line 2 of the control file \"kavs23.ctl\" (main listing, \"kavs05.out\") and line 5 of the "
      "control file \"kavs23.ctl\" (card echo, \"kavs03.out\") name one file"},
     [](const FaultRun& r, const RunResult&) {
       EXPECT_FALSE(r.dir.exists("kavs03.out"));
       nothing_written(r, {});
     }},
    {"StationFileLinkedToTheNameOfAnEndOfRunFile",
     "junction",
     [](FaultRun& r) { link_to(r, "kavl03.out", "kavs60.out"); },
     9,
     {"(file of output station 3, \"kavl03.out\") and line 14"},
     nothing_written},
    {"FixedOutputLinkedToTheMainListing",
     "junction",
     [](FaultRun& r) { link_to(r, "geometry.out", "kavs05.out"); },
     9,
     {"(main listing, \"kavs05.out\") and the fixed name \"geometry.out\" (updated sections) name "
      "one file"}},

    // Names that leave the run folder.
    {"NameWithAParentPath",
     "junction",
     [](FaultRun& r) { r.control(15) = "../kavs55.out"; },
     9,
     {"line 15 of the control file \"kavs23.ctl\" (maximum-stage file, \"../kavs55.out\"): the "
      "name holds a path (\"/\"); the files of a run are named in the folder it runs in "
      "(KAV_ALLOW_PATHS=1 allows paths)"},
     nothing_written},
    {"NameWithAnAbsolutePath",
     "junction",
     [](FaultRun& r) { r.control(4) = "/tmp/kavs02.out"; },
     9,
     {"line 4 of the control file \"kavs23.ctl\" (sediment listing, \"/tmp/kavs02.out\"): the name "
      "holds a path"},
     nothing_written},
    {"ControlFileNamedWithAPath",
     "junction",
     [](FaultRun& r) {
       r.after.push_back([](const fs::path& d) {
         fs::create_directory(d / "sub");
         fs::rename(d / CTL, d / "sub" / CTL);
         TempDir::put(d / "kavs.dat", "sub/kavs23.ctl\n");
       });
     },
     9,
     {"line 1 of \"kavs.dat\": the name of the control file \"sub/kavs23.ctl\" holds a path"},
     nothing_written},
    {"OutputLinkedOutOfTheFolder",
     "junction",
     [](FaultRun& r) {
       r.after.push_back([](const fs::path& d) {
         TempDir::put(outside(d, "kept.txt"), "kept\n");
         fs::remove(d / "kavs08.out");
         fs::create_symlink(outside(d, "kept.txt"), d / "kavs08.out");
       });
     },
     9,
     {"line 6 of the control file \"kavs23.ctl\" (parameter and section listing, \"kavs08.out\"): "
      "the output leads out of the folder of the run, to \"",
      "(KAV_ALLOW_PATHS=1 allows it)"},
     [](const FaultRun& r, const RunResult&) {
       const fs::path kept = outside(r.dir.path(), "kept.txt");
       EXPECT_EQ(TempDir::slurp(kept), "kept\n") << "the file outside the folder was changed";
       fs::remove(kept);
       nothing_written(r, {});
     }},
    {"PathsAllowedByTheirVariable",
     "junction",
     [](FaultRun& r) {
       allow_paths(r);
       r.control(15) = "sub/kavs55.out";
       r.after.push_back([](const fs::path& d) { fs::create_directory(d / "sub"); });
     },
     0,
     {"STOP 9999"},
     [](const FaultRun& r, const RunResult&) { EXPECT_TRUE(r.dir.exists("sub/kavs55.out")); }},
    {"ThePathVariableTakesOneOrZero",
     "junction",
     [](FaultRun& r) { r.env.emplace_back("KAV_ALLOW_PATHS", "yes"); },
     2,
     {"environment variable KAV_ALLOW_PATHS = \"yes\": 1 allows names with paths and outputs out "
      "of the run folder, 0 or unset refuses them"},
     nothing_written},
    // An input may be a link to a file elsewhere: it is only read.
    {"InputLinkedFromOutsideTheFolder",
     "junction",
     [](FaultRun& r) {
       r.after.push_back([](const fs::path& d) {
         fs::rename(d / SED, outside(d, SED));
         fs::create_symlink(outside(d, SED), d / SED);
       });
     },
     0,
     {"STOP 9999"},
     [](const FaultRun& r, const RunResult&) { fs::remove(outside(r.dir.path(), SED)); }},

    // No end-of-run file of an earlier run stays beside the listings of a
    // run that stops early.
    {"RerunStoppingEarlyLeavesNoEndOfRunFileOfTheEarlierRun",
     "junction",
     [](FaultRun& r) {
       levels_end_early(r);
       earlier_run_in_the_folder(r, "junction");
     },
     16,
     {"STOP 777"},
     [](const FaultRun& r, const RunResult&) {
       for (const char* f : {"kavs50.out", "kavs60.out", "kavs55.out"})
         EXPECT_FALSE(r.dir.exists(f)) << f << " of the earlier run is still there";
       EXPECT_NE(r.dir.read("kavs05.out").find("EXCEEDS LAST INFLOW DATA"), std::string::npos);
     }},
    {"RerunStoppingEarlyEmptiesTheFileAnEndOfRunLinkLeadsTo",
     "junction",
     [](FaultRun& r) {
       levels_end_early(r);
       link_to(r, "kavs55.out", "max-stage.txt");
       earlier_run_in_the_folder(r, "junction");
     },
     16,
     {"STOP 777"},
     [](const FaultRun& r, const RunResult&) {
       EXPECT_TRUE(fs::is_symlink(r.dir.path() / "kavs55.out"));
       EXPECT_EQ(r.dir.read("max-stage.txt"), "");
     }},

    // Inputs that never end or block: refused before they are read.
    {"PointerFileOnADevice",
     "junction",
     [](FaultRun& r) { link_to(r, "kavs.dat", "/dev/zero"); },
     2,
     {"unit 98 (file \"kavs.dat\"): the input is a character device, not a regular file"},
     nothing_written},
    {"SedimentInputOnADevice",
     "junction",
     [](FaultRun& r) { link_to(r, SED, "/dev/zero"); },
     2,
     {"unit 2 (file \"kavs02.sed\"): the input is a character device, not a regular file (named "
      "by line 3 of the control file \"kavs23.ctl\"): an input must be a file of cards"}},
    {"HydraulicInputIsAFifoWithoutWriter",
     "junction",
     [](FaultRun& r) {
       r.after.push_back([](const fs::path& d) {
         fs::remove(d / HYD);
         ASSERT_EQ(::mkfifo((d / HYD).c_str(), 0644), 0);
       });
     },
     2,
     {"unit 5 (file \"kavs05.hyd\"): the input is a FIFO, not a regular file"},
     nothing_written},
    {"InputIsADirectory",
     "junction",
     [](FaultRun& r) {
       r.after.push_back([](const fs::path& d) {
         fs::remove(d / LAT);
         fs::create_directory(d / LAT);
       });
     },
     2,
     {"unit 88 (file \"kavs88.lat\"): the input is a directory, not a regular file"}},
    {"LineLongerThanAnyCard",
     "junction",
     [](FaultRun& r) { r.deck[HYD][0] += std::string(5000, 'x'); },
     2,
     {"unit 5 (file \"kavs05.hyd\"): line 1 is longer than 1024 characters"}},
    {"DeckWithoutLineEnds",
     "junction",
     [](FaultRun& r) {
       r.after.push_back(
           [](const fs::path& d) { TempDir::put(d / SED, std::string(3000000, '\0')); });
     },
     2,
     {"unit 2 (file \"kavs02.sed\"): line 1 is longer than 1024 characters"}},
    {"ControlFileWithoutLineEnds",
     "junction",
     [](FaultRun& r) {
       r.after.push_back(
           [](const fs::path& d) { TempDir::put(d / CTL, std::string(100000, 'x')); });
     },
     9,
     {"the control file \"kavs23.ctl\" names 1 file; a run needs at least 6"},
     nothing_written},
};

// Replaces the coordinate records of the section whose header begins with
// `header` by one record of `pairs` pairs (none for 0).
void cut_section(Lines& h, const std::string& header, int pairs) {
  const std::size_t ns = find_card(h, header);
  std::size_t end = ns + 1;
  while (end < h.size() && h[end].rfind("GR", 0) == 0) ++end;
  h.erase(h.begin() + static_cast<long>(ns) + 1, h.begin() + static_cast<long>(end));
  std::string gr = "GR 24.00    0.00";
  if (pairs == 2) gr += "   24.00   10.00";
  if (pairs > 0) h.insert(h.begin() + static_cast<long>(ns) + 1, gr);
  h[ns].replace(8, 8, kavtest::right(std::to_string(pairs), 8));
}

const Fault VALUE_FAULTS[] = {
    // A section that a point takes holds water between two points at least.
    {"SectionOfOnePoint",
     "junction",
     [](FaultRun& r) { cut_section(r.deck[HYD], "NS   105", 1); },
     2,
     {"unit 5 (file \"kavs05.hyd\"), line 110: section 105: it has 1 point and point 5 of link 1 "
      "takes it: a section needs at least two points to hold water"}},
    {"SectionOfNoPoint",
     "prismatic",
     [](FaultRun& r) { cut_section(r.deck[HYD], "NS", 0); },
     2,
     {"it has 0 points and point 1 of link 1 takes it"}},
    // A real field without a digit is no number.
    {"ThalwegWithoutADigit",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[HYD], "PB", 2, 9, "      e5"); },
     2,
     {"columns 9-16: the field \"      e5\" is not a valid F8.3 value"}},
    {"StageOfALoneDecimalPoint",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[HYD], "PB", 0, 17, "       ."); },
     2,
     {"columns 17-24: the field \"       .\" is not a valid F8.3 value"}},
    // Numbers beyond a 4-byte real where no decimals are implied.
    {"BeyondTheLargestRealInAWholeField",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[SED], "FM", 0, 9, "    4e38"); },
     2,
     {"unit 2 (file \"kavs02.sed\"), line 11, columns 9-16: the field \"    4e38\" overflows a "
      "4-byte real"}},
    // Values no river has, named by line and columns.
    {"SedimentAsLightAsWater",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[HYD], "PC", 0, 3, "1.0000"); },
     2,
     {"unit 5 (file \"kavs05.hyd\"), line 27, columns 3-8: the specific gravity of the sediment "
      "SGRAV = 1: a sediment is heavier than water"}},
    {"NegativeSpecificGravity",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[HYD], "PC", 0, 3, "-2.650"); },
     2,
     {"line 27, columns 3-8: the specific gravity of the sediment SGRAV = -2.65"}},
    {"WaterFarBelowFreezing",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[HYD], "BL   24.", 0, 9, "  -500.0"); },
     2,
     {"unit 5 (file \"kavs05.hyd\"), line 202, columns 9-16: the water temperature -500 degC of "
      "the time level at TDAT=24 lies outside 0..100 degC, where water is liquid"}},
    {"WaterHotterThanBoiling",
     "prismatic",
     [](FaultRun& r) { set_columns(r.deck[HYD], "BL    3.", 0, 9, "  5000.0"); },
     2,
     {"columns 9-16: the water temperature 5000 degF of the time level at TDAT=3 lies outside "
      "32..212 degF"}},
    {"EndBeforeTheStart",
     "junction",
     [](FaultRun& r) { replace_card(r.deck[HYD], "TM", "TM 96.00    0.00    2.00"); },
     2,
     {"unit 5 (file \"kavs05.hyd\"), line 15, columns 9-16: the end time TEND = 0 lies before the "
      "start time TBEG = 96"}},
    {"NoNodeGroup",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "DM", 6, 0); },
     2,
     {"line 11, columns 41-48: JNGROUP = 0 node groups"}},
    {"NegativeSectionCount",
     "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "DM", 7, -24); },
     2,
     {"line 11, columns 49-56: JNSECS = -24 section records"}},
    {"NegativeFractionFiner",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[SED], "BG", 1, 9, "   -0.10"); },
     2,
     {"unit 2 (file \"kavs02.sed\"), line 24, columns 9-16: bed gradation 2: the fraction finer "
      "than limit 1 is -0.1"}},
    {"NegativeTributaryFractionFiner",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[SED], "TG", 1, 25, "   -0.25"); },
     2,
     {"line 28, columns 25-32: tributary gradation of node 4: the fraction finer than limit 2"}},
    // The nodes of a group are numbered 1, 2, ... without a gap: a gap left
    // a row of the node system without a node (an index beyond its table).
    {"NodePositionWithAGap",
     "prismatic",
     [](FaultRun& r) {
       set_int_field(r.deck[HYD], "DM", 5, 3);
       set_int_field(r.deck[HYD], "ND    -2", 7, 3);
     },
     10,
     {"ERROR NO. 57 ID1=2 ID2=3 PARAM=2: a node's MPOS beyond the number of nodes of its group"}},
    // A level without the stage of the outlet's stage series would hold the
    // outlet at 0.
    {"LevelWithoutItsStage",
     "junction",
     [](FaultRun& r) {
       replace_card(r.deck[HYD], "BL   24.", "BL   24.    15.0   95.00  354.29   25.00  114.22");
     },
     2,
     {"unit 5 (file \"kavs05.hyd\"), line 202, columns 49-56: the time level at TDAT=24 gives no "
      "stage for stage series 5 of node 1 (the field is blank or the line ends before it)"}},
    // A station out of order is named on standard error too.
    {"StationOrderNamesTheSection",
     "junction",
     [](FaultRun& r) {
       Lines& h = r.deck[HYD];
       h[find_card(h, "NS   105") + 1].replace(40, 8, "   20.00");
     },
     13,
     {"STOP 9000: 1 station smaller than the one before it in a cross section of unit 5 (file "
      "\"kavs05.hyd\"), the first in section 105, station 20 after 27.6 (points 2 and 3, line "
      "111); every one is listed in the main listing \"kavs05.out\""}},
    // A card read in a heading's place says that a heading may be missing.
    {"HeadingMissingBeforeTheSwitchCard",
     "junction",
     [](FaultRun& r) {
       Lines& h = r.deck[HYD];
       h.erase(h.begin() + static_cast<long>(find_card(h, "*NITOUT")));
     },
     2,
     {"line 13, columns 3-8: the field \" TBEG \" is not a valid I6 value",
      "the card follows a heading line (line 12): if a heading line is missing before it or one "
      "too many stands there, a heading and a card are read in each other's place"}},
    // The values of a metric deck are named in metres.
    {"MetricSectionNamedInMetres",
     "junction",
     [](FaultRun& r) { set_columns(r.deck[HYD], "NS   105", 0, 49, "  9000.0"); },
     2,
     {"section 105: the non-erodible elevation ZHARD 9000 m lies above the highest point of the "
      "section, 27.44 m"}},
    // The thalweg of a point card is replaced by its section's lowest point,
    // and so is the start of the bed change the listing shows: a blank card
    // value gives no change where no bed moves (the prismatic deck routes no
    // sediment).
    {"BlankThalwegOfAPointCardShowsNoBedChange",
     "prismatic",
     [](FaultRun& r) { set_columns(r.deck[HYD], "PB", 14, 9, "        "); },
     0,
     {"STOP 9999"},
     [](const FaultRun& r, const RunResult&) {
       int rows = 0;
       for (const std::string& l : kavtest::lines_of(r.dir.read("kavs05.out"))) {
         if (l.size() < 100 || l.substr(0, 9) != "     1 15") continue;
         ++rows;
         const double deg = std::atof(l.substr(87, 6).c_str());
         EXPECT_EQ(l.substr(87, 6).find('*'), std::string::npos) << l;
         EXPECT_EQ(deg, 0.0) << l;
       }
       EXPECT_GE(rows, 2);
     }},
    // Output times after the end are never printed: a warning, and the run
    // goes on.
    {"OutputTimesAfterTheEnd",
     "junction",
     [](FaultRun& r) { replace_card(r.deck[HYD], "TM", "TM  0.00      24    2.00"); },
     0,
     {"STOP 9999"},
     [](const FaultRun& r, const RunResult& res) {
       EXPECT_NE(res.out.find("warning: 4 of the 5 output times (the first 24 hours) lie after the "
                              "end of the run, 0.24 hours: they are never printed"),
                 std::string::npos)
           << res.out;
       EXPECT_EQ(count_of(r.dir.read("kavs05.out"), "WARNING NO. 56"), 4);
     }},
};

class Faults : public ::testing::TestWithParam<Fault> {};

TEST_P(Faults, EndWithTheirStatusAndSayWhy) {
  const Fault& f = GetParam();
  FaultRun run{ExampleDeck::load(f.example), {}, {}, {}};
  f.edit(run);
  run.deck.write(run.dir);
  for (const auto& a : run.after) a(run.dir.path());
  const Environment env(run.env);
  const RunResult r = kavtest::run_program(run.dir.path(), FAULT_TIME_LIMIT);
  EXPECT_EQ(r.status, f.status) << r.err;
  for (const std::string& text : f.err)
    EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  if (f.check) f.check(run, r);
}

INSTANTIATE_TEST_SUITE_P(Runs, Faults, ::testing::ValuesIn(FAULTS),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Records, Faults, ::testing::ValuesIn(MORE_FAULTS),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Files, Faults, ::testing::ValuesIn(FILE_FAULTS),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
INSTANTIATE_TEST_SUITE_P(Values, Faults, ::testing::ValuesIn(VALUE_FAULTS),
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
  const std::vector<std::pair<std::string, std::string>> vars = {
      {"KAV_ALLOW_PATHS", name == "kavs60.out" ? "0" : "1"}};
  const Environment env(vars);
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

namespace {

// Every output of the junction deck: its control-file line (0 for a fixed
// name) and its name.
struct Output {
  int line;
  const char* name;
};
constexpr Output OUTPUTS[] = {
    {2, "kavs05.out"},   {4, "kavs02.out"},  {5, "kavs03.out"},  {6, "kavs08.out"},
    {7, "kavl01.out"},   {8, "kavl02.out"},  {9, "kavl03.out"},  {11, "kavs11.out"},
    {13, "kavs50.out"},  {14, "kavs60.out"}, {15, "kavs55.out"}, {0, "geometry.out"},
    {0, "ws_depth.out"},
};

std::string named_by(const Output& o) {
  return o.line > 0 ? "line " + std::to_string(o.line) + " of the control file \"kavs23.ctl\" ("
                    : std::string("the fixed name \"") + o.name + "\" (";
}

}  // namespace

// An output that is a link to the name of another output, not written yet:
// every ordered pair of outputs is refused before anything is written,
// naming both, and the other output's file is not created (one case for
// each output that is the link).
class OutputLinks : public ::testing::TestWithParam<int> {};

TEST_P(OutputLinks, ToTheNameOfAnyOtherOutputAreRefusedBeforeTheRun) {
  const ExampleDeck deck = ExampleDeck::load("junction");
  const Output& a = OUTPUTS[GetParam()];
  {
    for (const Output& b : OUTPUTS) {
      if (&a == &b) continue;
      SCOPED_TRACE(std::string(a.name) + " -> " + b.name);
      TempDir d;
      deck.write(d);
      fs::create_symlink(b.name, d.path() / a.name);
      const RunResult r = kavtest::run_program(d.path(), FAULT_TIME_LIMIT);
      EXPECT_EQ(r.status, kav::STATUS_FILESET) << r.err;
      EXPECT_NE(r.err.find(named_by(a)), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(named_by(b)), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("name one file"), std::string::npos) << r.err;
      EXPECT_FALSE(d.exists(b.name)) << "the output was written";
      EXPECT_FALSE(d.exists("kavs05.out"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputLinks,
                         ::testing::Range(0, static_cast<int>(std::size(OUTPUTS))));

// A directed cycle of links is an input error in every run mode, named on
// the console: no mode can route water round a closed loop.
TEST(NetworkCycle, IsAnInputErrorInEveryMode) {
  for (int iunst = 0; iunst <= 4; ++iunst) {
    SCOPED_TRACE("iunst " + std::to_string(iunst));
    ExampleDeck deck = ExampleDeck::load("junction");
    Lines& h = deck[HYD];
    // Link 2 leaves the junction for node 4, and link 3 comes back.
    replace_card(h, "LK     2", "LK     2       7       2       4    1.00    0.00");
    h[find_card(h, "ND     2") + 1] = "NL     3      -3       1       2";
    h[find_card(h, "ND     3") + 1] = "NL     0";
    h[find_card(h, "ND    -4") + 1] = "NL     2       3      -2";
    set_int_field(h, "OP", 3, iunst);
    TempDir d;
    deck.write(d);
    const RunResult r = kavtest::run_program(d.path(), FAULT_TIME_LIMIT);
    EXPECT_EQ(r.status, kav::stop_status(kav::STOP_INPUT_ERRORS)) << r.err;
    EXPECT_NE(r.err.find("ERROR NO. 34 ID1="), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("the links of the network form a directed cycle through node"),
              std::string::npos)
        << r.out;
  }
}

namespace {

// The prismatic deck run for 99999 days in steps of half a day: long enough
// that a signal sent after its 41st step finds it running.
ExampleDeck long_prismatic_run() {
  ExampleDeck deck = ExampleDeck::load("prismatic");
  Lines& h = deck[HYD];
  replace_card(h, "TM", "TM  0.0099999.00    0.50");
  h[find_card(h, "BL    6.")].replace(0, 8, "BL99999.");
  return deck;
}

// Waits until the running program has written `text` to standard output, or
// has ended; false when it ended first (r then holds its end).
bool wait_for_output(const kavtest::Started& run, const std::string& text, RunResult& r) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(FAULT_TIME_LIMIT);
  while (std::chrono::steady_clock::now() < limit) {
    if (kavtest::output_so_far(run).find(text) != std::string::npos) return true;
    if (kavtest::has_ended(run, r)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(run.pid, SIGKILL);
  r = kavtest::wait_program(run);
  return false;
}

}  // namespace

// SIGTERM, SIGINT and SIGHUP in mid-run: the run ends after the step it is
// in, with everything computed written, a line on the console and at the end
// of the main listing saying where it was interrupted, and a status of its
// own. It runs in a folder of an earlier run, whose end-of-run files do not
// stay. The signal is sent once the console shows step 41 (20 days).
TEST(Interrupt, SignalEndsTheRunAfterItsStepWithEverythingWritten) {
  const struct {
    int sig;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    ExampleDeck::load("prismatic").write(d);
    const RunResult first = kavtest::run_program(d.path(), FAULT_TIME_LIMIT);
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_TRUE(d.exists("kavs55.out"));
    long_prismatic_run().write(d);

    const kavtest::Started run = kavtest::start_program(d.path());
    RunResult r;
    ASSERT_TRUE(wait_for_output(run, "\n    20.0 99999.0\n", r))
        << "the run ended before step 41: " << r.status << "\n"
        << r.err;
    ASSERT_EQ(::kill(run.pid, c.sig), 0);
    r = kavtest::wait_program(run);

    EXPECT_EQ(r.status, kav::STATUS_INTERRUPTED) << r.err;
    const std::string head = std::string("RUN INTERRUPTED by ") + c.name + " after step IT=";
    const Lines out = kavtest::lines_of(r.out);
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.back().rfind(head, 0), 0u) << out.back();
    const int it = std::atoi(out.back().c_str() + head.size());
    EXPECT_GE(it, 41);
    char when[64];
    std::snprintf(when, sizeof when, ", at the elapsed time %g days (the end is 99999)",
                  0.5 * (it - 1));
    EXPECT_NE(out.back().find(when), std::string::npos) << out.back();
    EXPECT_NE(r.err.find("kavelton: " + out.back()), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("STOP 9999"), std::string::npos) << r.err;

    // The main listing ends with the same line.
    Lines listing = kavtest::lines_of(d.read("kavs05.out"));
    while (!listing.empty() && listing.back().empty()) listing.pop_back();
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing.back(), " " + out.back());
    // Every station file holds a record of every step run, the last one at
    // the step named.
    for (const char* f : {"kavl01.out", "kavl02.out", "kavl03.out"}) {
      const Lines rec = kavtest::lines_of(d.read(f));
      ASSERT_EQ(rec.size(), static_cast<std::size_t>(3 + it)) << f;
      EXPECT_NEAR(std::atof(rec.back().substr(0, 8).c_str()), 0.5 * (it - 1), 1e-9) << f;
    }
    for (const char* f : {"kavs50.out", "kavs60.out", "kavs55.out"})
      EXPECT_FALSE(d.exists(f)) << f << " of the earlier run is still there";
  }
}
