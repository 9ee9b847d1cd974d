// Local scour at a bridge pier.
#pragma once

namespace kav {

// BRIDGE(i, K): pier-scour depth at working section i (1 = upstream end) of
// the current link LCUR for stream tube K, from the tube's Froude number
// (VELT, AREAT, WIDT), its depth DEPT, the bed gradation of the section (DIST:
// D50SEC(i), D84) and the pier data of the section's network point (BPIER,
// ISHAPE, PSKEW, KFR). Leaves in DSPIER(i) the depth still available, the
// scour depth less the lowering already booked in DSPIER0(i). Refreshes D16,
// D50SEC(i), D84 and DKS through DIST. A pier coefficient KFR outside
// 0.3..2.3 where 1 < Froude <= 4 stops the run with code 3000. Expects the
// tube to carry water (area and top width above 0).
void BRIDGE(const int& i, const int& K);

}  // namespace kav
