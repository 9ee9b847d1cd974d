// The processes of the suspended-load scheme and the process combinations
// ISUSP2 (1..15) that run them.
#pragma once

namespace kav {

// Rows: 1 advection, 2 longitudinal dispersion, 3 transverse mixing,
// 4 bed exchange; each lists the eight combinations that run the process.
inline constexpr int PROCTAB[4][8] = {
    {1, 5, 6, 7, 11, 12, 13, 15},
    {2, 5, 8, 9, 11, 12, 14, 15},
    {3, 6, 8, 10, 11, 13, 14, 15},
    {4, 7, 9, 10, 12, 13, 14, 15},
};

// True when process p (1..4) runs under the combination isusp2.
inline constexpr bool process_selected(int p, int isusp2) {
  if (p < 1 || p > 4) return false;
  for (int v : PROCTAB[p - 1])
    if (v == isusp2) return true;
  return false;
}

}  // namespace kav
