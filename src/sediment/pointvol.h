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

#include "common/capacities.h"
#include "common/state.h"
#include "hydraulics/datatr.h"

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

// The link arriving at the upstream node of link L whose point 1 is the
// cross section at point II(L) of L: the node joins exactly these two links
// and the arriving one leaves its point 1 out of its working set (hydraulics/
// datatr.h), so that L routes the section, one bed for the water of both
// points. 0 when there is none.
inline int shared_arriving_link(const State& s, int L) {
  const int N = s.MU(L);
  if (N < 1 || N > NODES || s.KK(N) != 2) return 0;
  for (int k = 1; k <= 2; ++k) {
    const int e = s.LL(N, k);
    const int A = e < 0 ? -e : e;
    if (e > 0 || A == L || A < 1 || A > LINKS || s.MD(A) != N) continue;
    if (ws_count(A) < s.II(A)) return A;
  }
  return 0;
}

}  // namespace kav
