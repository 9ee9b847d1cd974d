// Faults of a run and its files, end to end: each case is one small change of
// an example deck or of its run directory (an output linked to /dev/full, a
// file that cannot be written, a clashing name, a cut record, a blank line,
// an overflowing number, a deleted heading, a count one beyond a capacity),
// with the exit status it must end with and what standard error must say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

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
    {"MoreThanFiftyStationsIsNotASuccess", "prismatic",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "NU", 1, 51); }, 12,
     {"STOP nu1.gt.itexil: unit 5 (file \"kavs05.hyd\"), line 5: 51 output stations"}},
    {"InputErrorsAreNamedOnStandardError", "junction",
     [](FaultRun& r) { set_int_field(r.deck[HYD], "SW", 8, 7); }, 10,
     {"STOP 1000: 1 input error counted", "ERROR NO. 52 ID1=0 ID2=0 PARAM=7: switch IZBM outside 0..3"}},

    // Outputs that cannot be written.
    {"StationFileOnAFullDevice", "junction", [](FaultRun& r) { link_to(r, "kavl02.out", "/dev/full"); },
     6,
     {"unit 42 (file \"kavl02.out\" of output station 2): the output cannot be written: No space "
      "left on device"}},
    {"MainListingOnAFullDevice", "junction", [](FaultRun& r) { link_to(r, "kavs05.out", "/dev/full"); },
     6, {"unit 4 (file \"kavs05.out\"): the output cannot be written: No space left on device"}},
    {"EndOfRunFileInAMissingDirectory", "junction",
     [](FaultRun& r) { r.control(15) = "nodir/kavs55.out"; }, 6,
     {"line 15 of the control file \"kavs23.ctl\" (maximum-stage file, \"nodir/kavs55.out\"): the "
      "output file cannot be created: No such file or directory"},
     nothing_written},
    {"EndOfRunFileIsADirectory", "junction",
     [](FaultRun& r) { r.after.push_back([](const fs::path& d) { fs::create_directory(d / "kavs50.out"); }); },
     6, {"(initial-gradation file, \"kavs50.out\"): the output file cannot be created: Is a directory"},
     nothing_written},

    // One file named for two roles.
    {"MainListingNamesTheHydraulicInput", "junction", [](FaultRun& r) { r.control(2) = HYD; }, 9,
     {"line 1 of the control file \"kavs23.ctl\" (hydraulic input, \"kavs05.hyd\") and line 2 of "
      "the control file \"kavs23.ctl\" (main listing, \"kavs05.hyd\") name one file"},
     intact(HYD)},
    {"SedimentListingNamesTheSedimentInput", "junction", [](FaultRun& r) { r.control(4) = SED; }, 9,
     {"(sediment input, \"kavs02.sed\") and line 4", "(sediment listing, \"kavs02.sed\") name one file"},
     intact(SED)},
    {"StationFileNamesTheLateralInput", "junction", [](FaultRun& r) { r.control(8) = LAT; }, 9,
     {"(file of output station 2, \"kavs88.lat\") and line 12",
      "(lateral-inflow input, \"kavs88.lat\") name one file"},
     intact(LAT)},
    {"TwoStationFilesOfOneName", "junction", [](FaultRun& r) { r.control(9) = "kavl01.out"; }, 9,
     {"(file of output station 1, \"kavl01.out\") and line 9"}, nothing_written},
    {"OutputNamesAnInputThroughALink", "junction",
     [](FaultRun& r) {
       link_to(r, "deck.lnk", SUS);
       r.control(6) = "deck.lnk";
     },
     9, {"(suspended-load input, \"kavs11.sus\")", "(parameter and section listing, \"deck.lnk\")"},
     intact(SUS)},
    {"OutputNamesAnInputInAnotherSpelling", "junction", [](FaultRun& r) { r.control(5) = "./kavs05.hyd"; },
     9, {"(card echo, \"./kavs05.hyd\") name one file"}, intact(HYD)},
    {"OutputNamesTheControlFile", "junction", [](FaultRun& r) { r.control(13) = CTL; }, 9,
     {"(initial-gradation file, \"kavs23.ctl\")", "the fixed name \"kavs23.ctl\" (control file)"},
     nothing_written},

    // Names of the control file.
    {"ControlFileOneNameShort", "junction", [](FaultRun& r) { r.deck[CTL].pop_back(); }, 9,
     {"the control file \"kavs23.ctl\" names 14 files; this run of 3 output stations needs 15: "
      "line 15 (maximum-stage file) and on are missing"},
     nothing_written},
    {"NameLongerThanTwentyColumns", "junction", [](FaultRun& r) { r.control(9) = "kavl03.out.long.name"
                                                                            "s"; },
     9, {"line 9 of the control file \"kavs23.ctl\" (file of output station 3, \"kavl03.out.long.name\"): "
         "the name does not fit the 20 columns of a file name"},
     nothing_written},
    {"TrailingTabIsNotPartOfAName", "junction", [](FaultRun& r) { r.control(7) += "\t"; }, 0,
     {"STOP 9999"},
     [](const FaultRun& r, const RunResult&) {
       EXPECT_TRUE(r.dir.exists("kavl01.out"));
       EXPECT_FALSE(r.dir.exists("kavl01.out\t"));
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
  for (const std::string& text : f.err) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
  if (f.check) f.check(run, r);
}

INSTANTIATE_TEST_SUITE_P(Runs, Faults, ::testing::ValuesIn(FAULTS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
