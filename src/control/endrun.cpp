// End of run: the initial and the final bed gradation and the maximum stage
// of every point, "END OF SIMULATION" and the normal-end stop 9999.
//
// The three files are named by the next three lines of the control file:
//   unit 50  initial gradation  (A47) (A38) (5I4,F8.0,F8.2), per point
//            (2I5,16F8.4)  L, I, D50INI (mm), PBED0N(1..Nf)
//   unit 60  final gradation    the same header, per point
//            (2I5,16F8.4)  L, I, D50 (mm), mean active-layer fractions of
//            the points under water at the last stage (of all points
//            when none is)
//   unit 55  maximum stage      per point (3I5,15F8.3)  L, NSECN, I, YMAX
//            (the stage at the end counts among the stages reached: a run
//            that ends after its first step, which shows only the initial
//            state, has that state's stages as its highest)
// A line holds the median diameter and up to 15 fractions.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "common/capacities.h"
#include "common/interrupt.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"

namespace kav {

namespace {

constexpr double FT_PER_MM = 0.0032808396;

void write_gradation_header(int unit, const char* first) {
  const State& s = st();
  write(unit, KAV_LAYOUT("(A47)"), first);
  write(unit, KAV_LAYOUT("(A38)"), "nstube,iunst,isedi,iso,ised,ttend,tnalt");
  write(unit, KAV_LAYOUT("(5I4,F8.0,F8.2)"), s.nstube, s.iunst, s.isedi, s.iso, s.ised,
        static_cast<double>(s.TEND) * s.UPD, s.tnalt);
}

// Mean active-layer fractions of point I of link L over the section's
// points under water at the last stage Y (slots 3..NXN+2 whose elevation
// lies below it; the heading and wall slots carry no bed), or over all its
// points when none is under water, scaled to add up to 1: the points whose
// layers the median size D50 of the point is taken from. The dry bank
// points, on which no tube works, are left out. A point without fractions
// gets zeros.
void mean_fractions(int I, int L, int nf, float* frmean) {
  const State& s = st();
  const int np = std::clamp(s.NXN(I, L), 0, NXMAX);
  const float y = s.Y(I, L);
  int wet = 0;
  for (int j = 3; j <= np + 2; ++j)
    if (s.ZN(I, L, j) < y) ++wet;
  const bool all = wet == 0;
  const int count = all ? np : wet;
  double total = 0.0;
  for (int c = 1; c <= nf; ++c) {
    double sum = 0.0;
    for (int j = 3; j <= np + 2; ++j)
      if (all || s.ZN(I, L, j) < y) sum += s.PJN(I, j, c, L);
    frmean[c - 1] = count > 0 ? r4(sum / count) : 0.0f;
    total += frmean[c - 1];
  }
  for (int c = 1; c <= nf; ++c) frmean[c - 1] = total != 0.0 ? r4(frmean[c - 1] / total) : 0.0f;
}

}  // namespace

void end_of_run() {
  State& s = st();
  open_next_created(UNIT_GRADATION_START);
  open_next_created(UNIT_GRADATION_END);
  open_next_created(UNIT_MAX_STAGE);

  write_gradation_header(UNIT_GRADATION_START, "start link  sec   d50(mm)  size fraction------");
  write_gradation_header(UNIT_GRADATION_END, "end   link  sec   d50(mm)  size fraction------");

  const int nf = std::clamp(s.Nf, 0, Nnf);
  const double c1 = s.CONV(1);
  float v[1 + Nnf];
  for (int L = 1; L <= s.JLINKS; ++L) {
    for (int I = 1; I <= s.II(L); ++I) {
      v[0] = r4(s.D50INI(I, L) / FT_PER_MM);
      for (int c = 1; c <= nf; ++c) v[c] = s.PBED0N(I, c, L);
      write(UNIT_GRADATION_START, KAV_LAYOUT("(2I5,16F8.4)"), L, I,
            std::span<const float>(v, 1 + nf));

      v[0] = r4(s.D50(I, L) / FT_PER_MM);
      mean_fractions(I, L, nf, v + 1);
      write(UNIT_GRADATION_END, KAV_LAYOUT("(2I5,16F8.4)"), L, I,
            std::span<const float>(v, 1 + nf));

      const float ymax = std::max(s.YMAX(I, L), s.Y(I, L));
      write(UNIT_MAX_STAGE, KAV_LAYOUT("(3I5,15F8.3)"), L, s.NSECN(I, L), I, ymax * c1);
    }
  }

  units::close(UNIT_GRADATION_START);
  units::close(UNIT_GRADATION_END);
  units::close(UNIT_GEOMETRY);
  units::close(UNIT_WS_DEPTH);
  write(UNIT_MAIN, KAV_LAYOUT("(/,/,/,T30,'END OF SIMULATION',/,T30,17('-'))"));
  stop(STOP_NORMAL_END);
}

void stop_if_interrupted() {
  const int sig = interrupt::pending();
  if (sig == 0) return;
  const State& s = st();
  char when[160];
  if (s.IT <= 0) {
    std::snprintf(when, sizeof when, "before its first step");
  } else {
    std::string unit(s.TUNITW.view());
    unit.erase(0, unit.find_first_not_of(' '));
    std::snprintf(when, sizeof when,
                  "after step IT=%d, at the elapsed time %.6g %s%s (the end is %.6g)", s.IT,
                  static_cast<double>(s.ITPREV) * s.DELT0, unit.c_str(), unit.empty() ? "" : "s",
                  static_cast<double>(s.TEND) * s.UPD);
  }
  const std::string line = std::string("RUN INTERRUPTED by ") + interrupt::signal_name(sig) + " " +
                           when + ": the outputs hold what was computed up to there";
  if (units::is_open(UNIT_MAIN)) write(UNIT_MAIN, KAV_LAYOUT("(/,/,1X,A)"), line);
  units::console(line);
  fatal(STATUS_INTERRUPTED, line);
}

}  // namespace kav
