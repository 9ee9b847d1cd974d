// KAVELTON1_0: scour and deposition in networks of alluvial rivers and
// reservoirs. No arguments; run in the directory that holds "kavs.dat".
#include <algorithm>

#include "common/capacities.h"
#include "common/probe.h"
#include "common/state.h"
#include "control/kavelton.h"

int main() {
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
