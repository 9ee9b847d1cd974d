// KAVELTON1_0: scour and deposition in networks of alluvial rivers and
// reservoirs. Run in the directory that holds "kavs.dat"; the program takes
// no arguments but --help and --version.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/capacities.h"
#include "common/interrupt.h"
#include "common/probe.h"
#include "common/state.h"
#include "common/stop.h"
#include "control/kavelton.h"

namespace {

constexpr const char* USAGE =
    "usage: kavelton [--help | --version]\n"
    "\n"
    "Scour and deposition in networks of alluvial rivers and reservoirs. Run it,\n"
    "without arguments, in the folder of a deck: it reads kavs.dat there, whose\n"
    "first line names the control file; the control file names the input decks\n"
    "and the listings, one name per line, all in that folder. The listings, the\n"
    "station files, the end-of-run files, geometry.out and ws_depth.out are\n"
    "written there; the progress goes to standard output, the stop and its\n"
    "reason to standard error, and the exit status says how the run ended\n"
    "(0 its normal end). See README.md and docs/input.md of the program.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version of the program\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kavelton %s\n", kav::VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr,
                 "kavelton: \"%s\" is not an argument of the program: it takes none (it runs the "
                 "deck of the folder it is started in), or --help, or --version\n",
                 argv[1]);
    return kav::STATUS_RECORD;
  }
  // The progress lines show as the run goes, line by line.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 12);
  kav::interrupt::install();
  const int status = kav::KAVELTON1_0();
  // The section kernel's call count, when KAV_PROBE_FILE asks for it: the
  // points of the network, and the computing steps (the loop's counter ends
  // one past the last step; the first step only shows the initial state).
  const kav::State& s = kav::st();
  long points = 0;
  for (int L = 1; L <= std::min(s.JLINKS, kav::LINKS); ++L) points += s.II(L);
  kav::probe::write_report(points, std::max(0, s.IT - 2));
  return status;
}
