// Start-up and file set of the main program.
#include <cstring>
#include <string>
#include <string_view>

#include "common/layout.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/fileset.h"

namespace kav {

namespace {

// Left box of the banner: 50 columns.
constexpr const char* BANNER_LEFT[8] = {
    " *************************************************",
    " *  SCOUR AND DEPOSITION IN RIVER AND RESERVOIRS *",
    " *        KAVELTON  VERSION 1.0  (BATCH)         *",
    " * INPUT FILE: kavs05.hyd, kavs02.sed            *",
    " *             kavs11.sus, kavs88.lat            *",
    " * INPUT FILE:kavs05.out, kavs02.out, kavs08.out *",
    " *            kavs11.out, kavs03.out, kavl01.out *",
    " *************************************************",
};

// Right box: 30 columns, six inner lines of 24 characters.
constexpr const char* BANNER_RIGHT[8] = {
    "    **************************", "    * RIVER AND RESERVOIR    *",
    "    * SEDIMENT MODELLING     *", "    * NETWORK SCOUR AND      *",
    "    * DEPOSITION PROGRAM     *", "    * SUPPORT: SEE THE       *",
    "    * PROJECT README         *", "    **************************",
};

// KAVELTON in block letters, each line a 62- and a 10-character piece.
constexpr const char* BLOCK_NAME[7][2] = {
    {"  K   K     A     V     V  EEEEE  L      TTTTT   OOO   N   N  ", "          "},
    {"  K  K     A A    V     V  E      L        T    O   O  NN  N  ", "          "},
    {"  K K     A   A   V     V  E      L        T    O   O  N N N  ", "          "},
    {"  KK      AAAAA    V   V   EEEE   L        T    O   O  N  NN  ", "          "},
    {"  K K     A   A    V   V   E      L        T    O   O  N   N  ", "          "},
    {"  K  K    A   A     V V    E      L        T    O   O  N   N  ", "          "},
    {"  K   K   A   A      V     EEEEE  LLLLL    T     OOO   N   N  ", "          "},
};

}  // namespace

namespace {

// A name is read with "(A20)": text past its 20 columns (other than blanks
// and tabs) would be cut off silently, so such a line is refused.
void check_name_fits(int unit) {
  // The name just read is checked against the whole line it came from, because the (A20) read
  // itself keeps only the first 20 columns.
  std::string_view line = units::last_line(unit);
  // Trailing blanks, tabs and NULs are dropped before measuring, so padding past column 20 is
  // allowed and only real text there ends the run.
  std::size_t n = line.size();
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\0')) --n;
  if (n > 20)
    fatal(STATUS_FILESET, "unit " + std::to_string(unit) + " (file \"" + units::file_name(unit) +
                              "\"), line " + std::to_string(units::line_number(unit)) +
                              ": the name \"" + std::string(line.substr(0, n)) +
                              "\" does not fit the 20 columns of a file name");
}

}  // namespace

// Reads the next line of the control file into the 20-character buffer. The buffer is blank-padded
// by the format, not NUL-terminated, so callers pass all 20 characters on as a string_view.
void read_control_name(char (&fname)[20]) {
  read(UNIT_CONTROL, KAV_LAYOUT("(A20)"), std::span<char>(fname, 20));
  check_name_fits(UNIT_CONTROL);
}

// Names the control-file line last read, so an open failure points at the card that named the
// file.
std::string control_line_origin() {
  return "line " + std::to_string(units::line_number(UNIT_CONTROL)) + " of the control file \"" +
         units::file_name(UNIT_CONTROL) + "\"";
}

// Each call uses up one control-file line. Reordering the open_next calls, or the later ones in
// read_run_control, pairs names with the wrong units.
void open_next_existing(int unit) {
  char fname[20];
  read_control_name(fname);
  units::open_existing(unit, std::string_view(fname, 20), control_line_origin());
}

void open_next_created(int unit) {
  char fname[20];
  read_control_name(fname);
  units::open_created(unit, std::string_view(fname, 20), control_line_origin());
}

// Resets the error and warning counts and opens the whole fixed file set. It must run before
// read_run_control, which goes on reading names from the control file.
void startup() {
  State& s = st();
  s.TDAT = -9999.0f;
  s.NERR = 0;
  s.NWARN = 0;
  s.GRAV = 32.174f;

  char fname[20];
  units::open_existing(UNIT_START, "kavs.dat");
  read(UNIT_START, KAV_LAYOUT("(A20)"), std::span<char>(fname, 20));
  check_name_fits(UNIT_START);
  // An all-blank name leaves find_last_not_of at npos, and npos+1 wraps to 0, so the trimmed name
  // is empty.
  std::string control(fname, 20);
  control.erase(control.find_last_not_of(" \t") + 1);
  // A "/" marks a path, which is refused unless fileset allows paths. Only the control file's own
  // name is checked here; the names in it are left to fileset::check_at_startup.
  if (control.find('/') != std::string::npos && !fileset::paths_allowed())
    fatal(STATUS_FILESET, "line 1 of \"kavs.dat\": the name of the control file \"" + control +
                              "\" holds a path (\"/\"); the files of a run are named in the "
                              "folder it runs in (" +
                              fileset::ALLOW_PATHS + "=1 allows paths)");
  units::close(UNIT_START);
  // The untrimmed 20 columns are passed on; the trimmed copy serves only the path check and the
  // message.
  units::open_existing(UNIT_CONTROL, std::string_view(fname, 20), "line 1 of \"kavs.dat\"");
  // Nothing is opened for writing before the file set is checked.
  fileset::check_at_startup(units::file_name(UNIT_CONTROL));

  // These six names follow the control file's order: hydraulic input, main listing, sediment
  // input, sediment listing, card echo, sections.
  open_next_existing(UNIT_HYDRAULIC_IN);
  open_next_created(UNIT_MAIN);
  open_next_existing(UNIT_SEDIMENT_IN);
  open_next_created(UNIT_SEDIMENT_LIST);
  open_next_created(UNIT_ECHO);
  open_next_created(UNIT_SECTIONS);
  // These two outputs have fixed names and use no line of the control file.
  units::open_created(UNIT_GEOMETRY, "geometry.out", "its fixed name");
  units::open_created(UNIT_WS_DEPTH, "ws_depth.out", "its fixed name");

  const Layout& blank = KAV_LAYOUT("(/,1X)");
  write(UNIT_MAIN, blank);
  // The banner has eight rows, each a 50-column left box beside a 30-column right box. The block
  // name that follows has seven rows of 62 and 10 columns.
  for (int k = 0; k < 8; ++k)
    write(UNIT_MAIN, KAV_LAYOUT("(A50,A30)"), BANNER_LEFT[k], BANNER_RIGHT[k]);
  write(UNIT_MAIN, blank);
  for (int k = 0; k < 7; ++k)
    write(UNIT_MAIN, KAV_LAYOUT("(1(A62,A10))"), BLOCK_NAME[k][0], BLOCK_NAME[k][1]);
  write(UNIT_MAIN, blank);
  write(UNIT_MAIN, KAV_LAYOUT("(15X,50('*'))"));
}

}  // namespace kav
