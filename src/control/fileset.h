// The file set of a run checked before it is used: every name of the control
// file fits its 20 columns, the control file holds a name for every file the
// run opens, no output names an input or another output, and every output
// that the run opens only later (station files, the suspended-load listing,
// the end-of-run files) can be created.
//
// The roles of the control-file lines depend on the number of output
// stations nu1 (card 2 of the hydraulic input):
//   1 hydraulic input       2 main listing          3 sediment input
//   4 sediment listing      5 card echo             6 parameter listing
//   6+J station file J      7+nu1 suspended-load input
//   8+nu1 suspended-load listing                    9+nu1 lateral-inflow input
//   10+nu1, 11+nu1, 12+nu1  initial gradation, final gradation, maximum stage
// Files with fixed names take part too: "kavs.dat" and the control file
// itself (inputs), "geometry.out" and "ws_depth.out" (outputs), and the pier
// files "scour.bri", "bridge.dat", "bridge.out", which no output of the
// control file may take.
//
// Names are compared as files, their symbolic links followed to the end:
// two names that reach one existing file (a link, another spelling of its
// path) clash, and so do two names of one path that does not exist yet (a
// link to the name of an output not written yet among them). Two inputs may
// share a file.
//
// Names stay in the folder the run is started in: a name that holds a path
// ("/") is refused, and so is an output whose links lead out of the folder
// (an input may be a link to a file elsewhere: it is only read). The
// environment variable KAV_ALLOW_PATHS=1 allows both.
//
// Once every name is known, the end-of-run files of an earlier run are
// removed (a link keeps its link, the file it leads to is emptied): a run
// that stops before its end leaves none of an earlier run beside its
// listings.
#pragma once

#include <string>
#include <vector>

namespace kav::fileset {

// One name of the control file as the program reads it: the first 20
// columns, without trailing blanks and tabs. A line whose text goes on past
// column 20 does not fit (fits is false).
struct Name {
  std::string name;
  bool fits;
};

// The environment variable that allows paths in names and outputs out of the
// run folder; paths_allowed() reads it ("1" allows, unset, empty or "0"
// refuses; another value ends the run with STATUS_RECORD naming it).
inline constexpr const char* ALLOW_PATHS = "KAV_ALLOW_PATHS";
bool paths_allowed();

// The lines of a control file (or of "kavs.dat"), read as names.
std::vector<Name> read_names(const std::string& file);

// At start-up, once the control file is open and before any output is opened:
// the station count is taken from the hydraulic input when it can be read
// there; with it every name of the run is checked (FSETCHK = 2), without it
// the start-up outputs only (FSETCHK = 1). A refused file set ends the run
// with STATUS_FILESET; an output that cannot be created, with STATUS_WRITE.
void check_at_startup(const std::string& control_file);

// After the station card count nu1 is read, before any station file is
// opened: the check of every name when start-up could not make it.
void check_with_station_count(int nu1);

}  // namespace kav::fileset
