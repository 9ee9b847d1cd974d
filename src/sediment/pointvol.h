// What a point of a link stands for in the suspended load.
//
// Its length of channel: half the reaches to its neighbours, half the one
// reach at either end of the link. The standing suspended volume of a tube is
// the sum over the points of tube area x this length x concentration, and
// every exchange of a point with the bed is the change of that volume.
//
// The upstream end of a link that leaves an inflow node with a concentration
// series holds the concentration of the water flowing in: the advection's
// node condition sets it, and the other processes leave it as it is (water
// that has just entered has had no time to exchange or mix).
#pragma once

#include "common/state.h"

namespace kav {

inline double point_length(const State& s, int I, int L) {
  const int n = s.II(L);
  if (n < 2) return 0.0;
  if (I == 1) return 0.5 * static_cast<double>(s.REACH(1, L));
  if (I == n) return 0.5 * static_cast<double>(s.REACH(n - 1, L));
  return 0.5 * (static_cast<double>(s.REACH(I - 1, L)) + s.REACH(I, L));
}

inline bool inflow_point(const State& s, int I, int L) {
  if (I != s.II(L)) return false;
  const int n = s.MU(L);
  return n >= 1 && s.NTYPE(n) == 0 && s.NINC(n) < 0;
}

}  // namespace kav
