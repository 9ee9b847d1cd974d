/*
 * ERRWAR writes one warning or error line to the main listing (unit 4) and counts it in NWARN or
 * NERR. Errors are also kept in ERRLOG up to its KEEP slots, and severity above 2 ends the run
 * with stop 1002. report_meaning gives the reason text from the REPORTS table by number and kind.
 * error_summary turns the kept errors back into text for a stop message.
 */
#include "control/errwar.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/layout.h"
#include "common/state.h"
#include "common/stop.h"

namespace kav {

namespace {

// Every report number of the system with its meaning, for the reason of a
// stop on standard error (the listing line itself carries the number only).
// kind 1 a warning, 2 an error. A number may mean different checks in
// different readers; the listing's position tells which.
struct Report {
  int no;
  int kind;
  const char* meaning;
};

// One number can appear twice, once per kind (2, 4, 5, 6 and 7 do), so a lookup needs both the
// number and the kind to find its text.
constexpr Report REPORTS[] = {
    {2, 1, "a two-link node whose end points carry different sections (POINTS)"},
    {2, 2, "the node-group matrix is singular (node solver)"},
    {3, 1, "BETA below 0.5 (POINTS)"},
    {4, 1, "link-end stages at a node differ (POINTS)"},
    {4, 2, "a point without friction factor: FACT = 0"},
    {5, 1, "FACT <= 0, replaced by the default (POINTS)"},
    {5, 2, "median diameter 0 at a point of a link with sediment routing"},
    {6, 1, "APHA <= 0, replaced by the default (POINTS)"},
    {6, 2, "the number of link records differs from JLINKS (TOPOLO)"},
    {7, 1, "BETA <= 0, replaced by the default (POINTS)"},
    {7, 2, "the number of node records differs from JNODES (TOPOLO)"},
    {8, 1, "the sign of a node's list entry disagrees with the link's end nodes (TOPOLO)"},
    {8, 2, "a point record names no link (POINTS)"},
    {9, 2, "a link has more points than JIMAX (TOPOLO)"},
    {10, 2, "a node lists more links than JKMAX (TOPOLO)"},
    {11, 2, "a node's MPOS above JMAXG (TOPOLO)"},
    {12, 2, "a node's MGROUP above JNGROUP (TOPOLO)"},
    {13, 2, "MU or MD of a link names no node (TOPOLO)"},
    {14, 2, "the groups of a link's end nodes differ by more than 1 (TOPOLO)"},
    {15, 2, "a node's list names no link (TOPOLO)"},
    {16, 2, "a node is neither end of a link in its list (TOPOLO)"},
    {17, 2, "a point without a cross section (no section record carries its number)"},
    {18, 2, "a link number repeats an earlier one (TOPOLO)"},
    {19, 2, "a reach length <= 0: two points at one river station"},
    {20, 2, "a link is missing from the list of its upstream or downstream node (TOPOLO)"},
    {21, 2, "an output station outside the network"},
    {22, 2, "a time step DELT <= 0 on the time card"},
    {23, 2, "a bed gradation gives a negative class fraction (SEDRED)"},
    {24, 2, "a tributary gradation names no node (SEDRED)"},
    {25, 2, "a lateral-inflow record outside the network"},
    {26, 2, "a pier record of \"scour.bri\" outside the network"},
    {27, 2, "a link of fewer than two points"},
    {28, 2, "a point number outside its link (POINTS)"},
    {29, 2, "a boundary or concentration series beyond its table (TOPOLO)"},
    {30, 2, "a node's MGROUP outside 1..3 (TOPOLO)"},
    {31, 2, "a node's MPOS below 1 (TOPOLO)"},
    {32, 2, "a link record with fewer than one point (TOPOLO)"},
    {33, 2, "a tributary sediment series used by another node (TOPOLO)"},
    {34, 2, "the links of the network form a directed cycle, which the steady walk cannot order"},
    {35, 2, "a link's downstream node has no stage series and no leaving link: the steady walk has no "
            "stage to start its profile from"},
    {36, 2, "a friction factor FACT above 1000: no channel has such a Manning n, Chezy C or Darcy f "
            "(POINTS)"},
    {37, 2, "a gradation value above 1: a fraction finer than a class limit exceeds the whole "
            "(SEDRED)"},
    {38, 2, "a size class whose limits are not 0 < lower < upper (READSED)"},
    {39, 2, "nstube outside 1..9 with sediment routing on (READSED)"},
    {40, 2, "a gradation whose first fraction exceeds 0.5 (SEDRED)"},
    {41, 2, "fewer than one size class with sediment routing on (READSED)"},
    {42, 1, "a point whose NSED matches no bed gradation (SEDRED)"},
    {43, 2, "a river station RM beyond 100000 miles (POINTS)"},
    {44, 2, "switch IFFACT outside 0..2"},
    {45, 2, "switch IBCTYP outside 0..2"},
    {46, 2, "switch IDISP outside 0..3"},
    {47, 2, "switch indti outside 0..3"},
    {48, 2, "switch iunst outside 0..4"},
    {49, 2, "JNITOUT <= 0: no output times"},
    {50, 2, "JNBDT <= 0: no time-step change pairs"},
    {51, 2, "switch ISUSP2 outside 1..15"},
    {52, 2, "switch IZBM outside 0..3 (switch card), or a node type NTYPE outside 0..2 (TOPOLO)"},
    {53, 2, "switch IFRLAW outside 0..2"},
    {54, 2, "switch iso outside 0..1"},
};

}  // namespace

// A linear scan for the first entry with this number whose kind matches: kind 2 or more counts as
// an error. For example, (5, false) gives the FACT warning and (5, true) gives the median-diameter
// error. A number with no entry of that kind gives "see the main listing".
const char* report_meaning(int no, bool error) {
  for (const Report& r : REPORTS)
    if (r.no == no && (r.kind >= 2) == error) return r.meaning;
  return "see the main listing";
}

std::string error_summary() {
  const State& s = st();
  const auto& log = s.ERRLOG;
  std::string out;
  char buf[64];
  // Only the kept entries are read: count can be below KEEP, and the entries past KEEP were never
  // stored.
  for (int k = 0; k < std::min(log.count, log.KEEP); ++k) {
    const auto& e = log.e[k];
    std::snprintf(buf, sizeof buf, "\n  ERROR NO. %d ID1=%d ID2=%d PARAM=%g: ", e.no, e.id1, e.id2,
                  static_cast<double>(e.param));
    out += buf;
    out += report_meaning(e.no, true);
  }
  // NERR counts every error, but log.count stops at KEEP. With 12 errors and 10 slots, the text
  // ends "... and 2 more".
  if (s.NERR > log.count)
    out += "\n  ... and " + std::to_string(s.NERR - log.count) + " more (see the main listing)";
  return out;
}

void ERRWAR(int ISEV, int NO, int IT, int ID1, int ID2, float PARAM) {
  State& s = st();
  // Any ISEV below 2, zero and negative included, is a warning: it is counted and listed, but
  // never logged and never stops the run.
  if (ISEV < 2) {
    write(4,
          KAV_LAYOUT("(1X,20('-'),' WARNING NO. ',I2,' IT=',I3,' ID1=',I5,' ID2=',I5,' PARAM=',"
                     "G20.10)"),
          NO, IT, ID1, ID2, PARAM);
    s.NWARN = s.NWARN + 1;
    return;
  }
  write(4,
        KAV_LAYOUT("(/,1X,20('*'),' ERROR NO. ',I2,' IT=',I3,' ID1=',I5,' ID2=',I5,' PARAM=',"
                   "G20.10)"),
        NO, IT, ID1, ID2, PARAM);
  s.NERR = s.NERR + 1;
  auto& log = s.ERRLOG;
  // Once the KEEP slots are full, further errors still raise NERR but are not kept, so
  // error_summary reports them only as a count.
  if (log.count >= 0 && log.count < log.KEEP) log.e[log.count++] = {NO, ID1, ID2, PARAM};
  // Severity 2 is recorded and the run goes on. Above 2, the stop comes only after the listing
  // line, the count and the log entry, so all three show the error that ended the run.
  if (ISEV > 2) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ERROR NO. %d ID1=%d ID2=%d PARAM=%g: ", NO, ID1, ID2,
                  static_cast<double>(PARAM));
    stop(1002, std::string("an input error that ends the run at once, ") + buf +
                   report_meaning(NO, true));
  }
}

}  // namespace kav
