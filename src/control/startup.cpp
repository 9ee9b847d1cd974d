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
    "    **************************",
    "    * RIVER AND RESERVOIR    *",
    "    * SEDIMENT MODELLING     *",
    "    * NETWORK SCOUR AND      *",
    "    * DEPOSITION PROGRAM     *",
    "    * SUPPORT: SEE THE       *",
    "    * PROJECT README         *",
    "    **************************",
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
  std::string_view line = units::last_line(unit);
  std::size_t n = line.size();
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\0')) --n;
  if (n > 20)
    fatal(STATUS_FILESET, "unit " + std::to_string(unit) + " (file \"" + units::file_name(unit) +
                              "\"), line " + std::to_string(units::line_number(unit)) +
                              ": the name \"" + std::string(line.substr(0, n)) +
                              "\" does not fit the 20 columns of a file name");
}

}  // namespace

void read_control_name(char (&fname)[20]) {
  read(23, KAV_LAYOUT("(A20)"), std::span<char>(fname, 20));
  check_name_fits(23);
}

void open_next_existing(int unit) {
  char fname[20];
  read_control_name(fname);
  units::open_existing(unit, std::string_view(fname, 20));
}

void open_next_created(int unit) {
  char fname[20];
  read_control_name(fname);
  units::open_created(unit, std::string_view(fname, 20));
}

void startup() {
  State& s = st();
  s.TDAT = -9999.0f;
  s.NERR = 0;
  s.NWARN = 0;
  s.GRAV = 32.174f;

  char fname[20];
  units::open_existing(98, "kavs.dat");
  read(98, KAV_LAYOUT("(A20)"), std::span<char>(fname, 20));
  check_name_fits(98);
  units::close(98);
  units::open_existing(23, std::string_view(fname, 20));
  // Nothing is opened for writing before the file set is checked.
  fileset::check_at_startup(units::file_name(23));

  open_next_existing(5);
  open_next_created(4);
  open_next_existing(2);
  open_next_created(18);
  open_next_created(3);
  open_next_created(8);
  units::open_created(13, "geometry.out");
  units::open_created(14, "ws_depth.out");

  const Layout& blank = KAV_LAYOUT("(/,1X)");
  write(4, blank);
  for (int k = 0; k < 8; ++k) write(4, KAV_LAYOUT("(A50,A30)"), BANNER_LEFT[k], BANNER_RIGHT[k]);
  write(4, blank);
  for (int k = 0; k < 7; ++k)
    write(4, KAV_LAYOUT("(1(A62,A10))"), BLOCK_NAME[k][0], BLOCK_NAME[k][1]);
  write(4, blank);
  write(4, KAV_LAYOUT("(15X,50('*'))"));
}

}  // namespace kav
