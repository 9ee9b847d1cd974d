// Hand-built links for the tests of the working set and the stream tubes:
// stored sections of given points at the network points of a link, in the
// stored-section form (slot 1 the heading, slot 2 the left wall at the first
// point's station, the points, the right wall one foot right of the last).
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "common/state.h"

namespace wsfix {

using Points = std::vector<std::pair<float, float>>;  // (station, elevation)

inline const Points RECTANGLE = {{0, 0}, {100, 0}};
inline const Points TRAPEZOID = {{0, 10}, {10, 0}, {30, 0}, {40, 10}};

// The section of point I of link L, with its thalweg (lowest point) and one
// subsection ending at the last station, as the section input leaves them.
inline void store_section(int I, int L, const Points& pts) {
  auto& s = kav::st();
  const int n = static_cast<int>(pts.size());
  s.NXN(I, L) = n;
  s.XN(I, L, 1) = s.RM(I, L) * 5280.0f;
  s.ZN(I, L, 1) = static_cast<float>(n);
  float low = kav::WALLZ;
  for (int j = 0; j < n; ++j) {
    s.XN(I, L, j + 3) = pts[j].first;
    s.ZN(I, L, j + 3) = pts[j].second;
    low = std::min(low, pts[j].second);
  }
  s.XN(I, L, 2) = n > 0 ? pts.front().first : 0.0f;
  s.ZN(I, L, 2) = kav::WALLZ;
  s.XN(I, L, n + 3) = n > 0 ? pts.back().first + 1.0f : 1.0f;
  s.ZN(I, L, n + 3) = kav::WALLZ;
  if (n > 0) s.TALWG(I, L) = low;
  s.NSUBN(I, L) = 1;
  s.XSUBN(I, L, 1) = n > 0 ? pts.back().first : 0.0f;
}

// Link L of `points` points between the nodes mu (upstream, at point II)
// and md (downstream, at point 1), reaches of dx ft, Manning n = 0.03 at
// every point. The nodes are not listed (KK stays as it is).
inline void make_link(int L, int points, int mu, int md, float dx = 1000.0f) {
  auto& s = kav::st();
  s.II(L) = points;
  s.MU(L) = mu;
  s.MD(L) = md;
  for (int I = 1; I <= points; ++I) {
    s.RM(I, L) = static_cast<float>((I - 1) * static_cast<double>(dx) / 5280.0);
    s.REACH(I, L) = dx;
    s.FACT(I, L) = 0.03f;
  }
}

// Lists the signed links of node n (positive: the link leaves the node).
inline void list_node(int n, std::vector<int> links) {
  auto& s = kav::st();
  s.KK(n) = static_cast<int>(links.size());
  for (std::size_t k = 0; k < links.size(); ++k) s.LL(n, static_cast<int>(k) + 1) = links[k];
}

}  // namespace wsfix
