// Networks of the suspended-load tests: nodes with their signed links and
// links between two nodes, set straight into the tables.
#pragma once

#include <vector>

#include "common/state.h"

namespace kavtest::susnet {

// Node n of type (0 inflow, 1 junction, 2 outflow) with its signed links
// (positive: the link leaves the node at its point II).
inline void node(int n, int type, const std::vector<int>& links) {
  kav::State& s = kav::st();
  s.NTYPE(n) = type;
  s.KK(n) = static_cast<int>(links.size());
  for (std::size_t k = 0; k < links.size(); ++k) s.LL(n, static_cast<int>(k) + 1) = links[k];
  if (n > s.JNODES) s.JNODES = n;
}

// Link L of n points from node mu (at point n) to node md (at point 1).
inline void link(int L, int mu, int md, int n) {
  kav::State& s = kav::st();
  s.II(L) = n;
  s.MU(L) = mu;
  s.MD(L) = md;
  if (L > s.JLINKS) s.JLINKS = L;
}

// One link of n points from inflow node 2 to outflow node 1.
inline void single_link(int n) {
  node(1, 2, {-1});
  node(2, 0, {1});
  link(1, 2, 1, n);
}

}  // namespace kavtest::susnet
