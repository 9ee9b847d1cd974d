/*
 * Reports input errors and warnings on the main listing and counts them, keeping the first errors
 * in a bounded log for later summaries. ERRWAR treats a severity below 2 as a warning, 2 as a
 * counted and logged error, and above 2 as an immediate stop whose reason comes from
 * report_meaning.
 */
#include "common/errwar.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/layout.h"
#include "common/reports.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"

namespace kav {

// Joins every REPORTS entry whose number and severity both match, so a number shared by several
// checks yields all their texts.
std::string report_meaning(int no, bool error) {
  const Severity want = error ? Severity::ERROR : Severity::WARNING;
  std::string out;
  for (const Report& r : REPORTS) {
    if (r.no != no || r.severity != want) continue;
    if (!out.empty()) out += ", or ";
    out += r.text;
  }
  return out.empty() ? "see the main listing" : out;
}

std::string error_summary() {
  const State& s = st();
  const auto& log = s.ERRLOG;
  std::string out;
  char buf[64];
  for (int k = 0; k < std::min(log.count, log.KEEP); ++k) {
    const auto& e = log.e[k];
    std::snprintf(buf, sizeof buf, "\n  ERROR NO. %d ID1=%d ID2=%d PARAM=%g: ", e.no, e.id1, e.id2,
                  static_cast<double>(e.param));
    out += buf;
    out += report_meaning(e.no, true);
  }
  // NERR counts every error while log.count stops at KEEP, so the difference is the errors left
  // unlogged.
  if (s.NERR > log.count)
    out += "\n  ... and " + std::to_string(s.NERR - log.count) + " more (see the main listing)";
  return out;
}

void ERRWAR(int ISEV, int NO, int IT, int ID1, int ID2, float PARAM) {
  State& s = st();
  if (ISEV < 2) {
    write(UNIT_MAIN,
          KAV_LAYOUT("(1X,20('-'),' WARNING NO. ',I2,' IT=',I3,' ID1=',I5,' ID2=',I5,' PARAM=',"
                     "G20.10)"),
          NO, IT, ID1, ID2, PARAM);
    s.NWARN = s.NWARN + 1;
    return;
  }
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,1X,20('*'),' ERROR NO. ',I2,' IT=',I3,' ID1=',I5,' ID2=',I5,' PARAM=',"
                   "G20.10)"),
        NO, IT, ID1, ID2, PARAM);
  s.NERR = s.NERR + 1;
  auto& log = s.ERRLOG;
  // Errors beyond KEEP are counted in NERR but not stored.
  if (log.count >= 0 && log.count < log.KEEP) log.e[log.count++] = {NO, ID1, ID2, PARAM};
  if (ISEV > 2) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ERROR NO. %d ID1=%d ID2=%d PARAM=%g: ", NO, ID1, ID2,
                  static_cast<double>(PARAM));
    stop(STOP_INPUT_ERROR_NOW, std::string("an input error that ends the run at once, ") + buf +
                                   report_meaning(NO, true));
  }
}

}  // namespace kav
