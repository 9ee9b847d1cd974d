// Local scour at a bridge pier.
#pragma once

namespace kav {

// BRIDGE(i, K): pier-scour depth at working section i (1 = upstream end) of
// the current link LCUR for stream tube K, from the tube's approach flow (its
// mean depth AREAT/WIDT and the size of VELT), the bed gradation of the
// section (DIST: D50SEC(i), D84) and the pier data of the section's network
// point (BPIER, ISHAPE, PSKEW, KFR). Clear-water and live-bed scour are told
// apart by the flow intensity V/Vc, Vc the critical velocity of the bed
// under that depth. The depth is at least 0 and never falls as the velocity
// grows; it changes continuously with the depth, the velocity, the pier width
// and the bed. Leaves in DSPIER(i) the depth still available, the scour
// depth less the lowering already booked in DSPIER0(i). Refreshes D16,
// D50SEC(i), D84 and DKS through DIST. A pier coefficient KFR outside
// 0.3..2.3 where 1 < V/Vc <= 4 (where it is in force) stops the run with
// code 3000. A tube without water or a pier of no width has no scour.
void BRIDGE(const int& i, const int& K);

}  // namespace kav
