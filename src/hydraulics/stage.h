// The stage of a network point at the resolution of the network solvers.
//
// A 4-byte stage resolves 7.6E-6 ft at 100 ft and 2.4E-4 ft at 3,000 ft:
// the change of a slowly draining reach in one small step is below that, so
// that a stage held in Y alone would stand still while the water flows out,
// and the same deck would give other depths at another datum. The solvers
// carry the stage in 8 bytes (YD) next to the 4-byte Y that every other
// routine reads and the listings print: Y is always YD rounded to 4 bytes
// where the solvers set it. A routine that writes Y alone (a profile, a
// stage put back, a point kept wet) sets the stage to what it wrote: YD no
// longer rounds to Y and Y stands.
#pragma once

#include "common/state.h"

namespace kav {

// The stage of point I of link L (ft): YD where it rounds to Y, else Y.
inline double stage(const State& s, int I, int L) {
  const double y = s.YD(I, L);
  const float y4 = s.Y(I, L);
  return static_cast<float>(y) == y4 ? y : static_cast<double>(y4);
}

// Sets the stage of point I of link L to y: YD, and Y rounded from it. The
// depth below the stage is kept at the resolution of a 4-byte depth (YD is
// the bed plus the depth y - bed rounded to 4 bytes), which does not depend
// on the bed's elevation: increments that the water's depth cannot resolve
// are not carried, whatever the datum.
inline void set_stage(State& s, int I, int L, double y) {
  const double bed = s.TALWG(I, L);
  const double q = bed + static_cast<double>(static_cast<float>(y - bed));
  s.YD(I, L) = q;
  s.Y(I, L) = static_cast<float>(q);
}

// The previous-step stage of point I of link L, as stage() of YDOLD and YOLD.
inline double old_stage(const State& s, int I, int L) {
  const double y = s.YDOLD(I, L);
  const float y4 = s.YOLD(I, L);
  return static_cast<float>(y) == y4 ? y : static_cast<double>(y4);
}

// The stage of point I of link L becomes its previous-step stage.
inline void keep_old_stage(State& s, int I, int L) {
  s.YDOLD(I, L) = stage(s, I, L);
  s.YOLD(I, L) = s.Y(I, L);
}

}  // namespace kav
