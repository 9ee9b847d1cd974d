#include "hydraulics/walks.h"

#include <algorithm>
#include <string>

#include "common/capacities.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "hydraulics/initil.h"
#include "hydraulics/stepmtd.h"

namespace kav {

namespace {

// A walk met node n again on its own path, coming from link L.
[[noreturn]] void cycle_met(const char* walk, int n, int L) {
  const State& s = st();
  const std::string text = std::string("the ") + walk + " met node " + std::to_string(s.NNUM(n)) +
                           " again on its own path at link " + std::to_string(s.LNUM(L)) +
                           ": the links form a directed cycle";
  write(UNIT_MAIN, KAV_LAYOUT("(/,1X,20('*'),' ERROR: ',A)"), text);
  units::console(text);
  fatal(STATUS_NETWORK_CYCLE, text);
}

using ProfileStep = void (*)(const int&, const int&);
using DischargeStep = void (*)(const int&);

// The work of SEARCH2 and SEARCP2; next is the other name of the pair.
void profile_walk(int L, int MODE, ProfileStep next) {
  State& s = st();
  const int entry = s.LCUR;
  const int n = s.MD(L);
  if (s.NPATH2(n) != 0) cycle_met("profile walk", n, L);
  s.NPATH2(n) = 1;
  for (int k = 1; k <= s.KK(n); ++k) {
    const int l = s.LL(n, k);
    if (l <= 0) continue;  // arriving at n, L among them
    // The stage at the downstream end of l first.
    if (s.NDONE(s.MD(l)) == 0) next(l, MODE);
    s.LCUR = l;
    link_profile(MODE, 0);
    // Hand-over to the links arriving at the upstream node of l (n itself).
    const int nu = s.MU(l);
    const float yup = s.Y(s.II(l), l);
    for (int j = 1; j <= s.KK(nu); ++j) {
      const int m = s.LL(nu, j);
      if (m < 0) s.Y(1, -m) = yup;
    }
    s.NDONE(n) = 1;
  }
  s.NPATH2(n) = 0;
  s.LCUR = entry;
}

// The work of SEARCH1 and SEARCP1; next is the other name of the pair.
void discharge_walk(int L, DischargeStep next) {
  State& s = st();
  const int n = s.MU(L);
  if (s.NPATH1(n) != 0) cycle_met("discharge walk", n, L);
  s.NPATH1(n) = 1;
  float Qa = 0.0f, Ql = 0.0f;
  bool arriving = false;
  for (int k = 1; k <= s.KK(n); ++k) {
    const int l = s.LL(n, k);
    if (l < 0) {
      arriving = true;
      // The node above first.
      if (s.LDONE(-l) == 0) next(-l);
      Qa = r4(static_cast<double>(Qa) + s.Q(1, -l));
    } else if (l > 0) {
      Ql = r4(static_cast<double>(Ql) + s.Q(s.II(l), l));
    }
  }
  s.NPATH1(n) = 0;
  // A junction with a discharge series of its own passes that on as well.
  if (arriving && s.NINQ(n) > 0) Qa = r4(static_cast<double>(Qa) + s.VAL(s.NINQ(n)));
  // Nothing arrives, or the leaving links carry nothing to share it by.
  if (Qa == 0.0f || Ql == 0.0f) return;

  for (int k = 1; k <= s.KK(n); ++k) {
    const int l = s.LL(n, k);
    if (l <= 0) continue;
    take_junction_share(l, Qa, Ql);
    s.LDONE(l) = 1;
  }
}

// Depth-first search for a back edge. dir > 0 follows the flow (n to MD(l)
// of its leaving links), dir < 0 goes against it (n to MU(l) of its arriving
// links). colour: 0 not visited, 1 on the path, 2 finished.
bool cycle_from(int n, int dir, int (&colour)[NODES + 1], int& node, int& link) {
  const State& s = st();
  const int nlinks = std::min(s.JLINKS, LINKS);
  const int nnodes = std::min(s.JNODES, NODES);
  colour[n] = 1;
  const int kk = std::clamp(s.KK(n), 0, KMAX);
  for (int k = 1; k <= kk; ++k) {
    const int e = s.LL(n, k);
    const int l = e > 0 ? e : -e;
    if (e == 0 || (e > 0) != (dir > 0) || l > nlinks) continue;
    const int m = dir > 0 ? s.MD(l) : s.MU(l);
    if (m < 1 || m > nnodes) continue;
    if (colour[m] == 1) {
      node = m;
      link = l;
      return true;
    }
    if (colour[m] == 0 && cycle_from(m, dir, colour, node, link)) return true;
  }
  colour[n] = 2;
  return false;
}

}  // namespace

void link_profile(int MODE, int ITER) {
  const State& s = st();
  if (s.iunst == 4 || MODE == 1) STEPMTD(ITER);
  if (s.iunst == 3 || MODE == 2) INITIL(2, ITER);
}

void SEARCH2(const int& L, const int& MODE) { profile_walk(L, MODE, SEARCP2); }
void SEARCP2(const int& L, const int& MODE) { profile_walk(L, MODE, SEARCH2); }

void SEARCH1(const int& L) { discharge_walk(L, SEARCP1); }
void SEARCP1(const int& L) { discharge_walk(L, SEARCH1); }

void take_junction_share(int l, float Qa, float Ql) {
  State& s = st();
  const int top = s.II(l);
  const float Qu = s.Q(top, l);
  const float Qn = r4(static_cast<double>(Qa) * Qu / Ql);
  s.QINI(top, l) = Qn;
  // Every point shifted alike: the link keeps its lateral inflows.
  const double shift = static_cast<double>(Qn) - Qu;
  for (int I = top - 1; I >= 1; --I) s.Q(I, l) = r4(s.Q(I, l) + shift);
  s.Q(top, l) = Qn;
}

bool directed_cycle(int& node, int& link) {
  const int nnodes = std::min(st().JNODES, NODES);
  for (int dir : {1, -1}) {
    int colour[NODES + 1] = {};
    for (int n = 1; n <= nnodes; ++n)
      if (colour[n] == 0 && cycle_from(n, dir, colour, node, link)) return true;
  }
  return false;
}

}  // namespace kav
