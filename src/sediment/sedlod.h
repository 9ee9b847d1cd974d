// Capacity, continuity and bed layers of one stream tube in one sediment
// sub-step.
#pragma once

namespace kav {

// SEDLOD(K) routes the bed material of stream tube K of the current link LCUR
// over working sections 1..NXS (upstream to downstream) through one sediment
// sub-step of DTSED days. Per section I: the capacity of every class by the
// formula chosen by ised (as a solid volume VCAP per sub-step, with the sign
// of the tube discharge), continuity over the control volume around the
// section with the volume arriving from upstream (QSIN at section 1, VCAP of
// the section above further down) and the lateral input QSLAT, the supply
// limit of the active layer, and the update of the active layer
// (BACT/PFRAC) and the storage layer (CBED) class by class. Leaves DZB(I),
// DZK, QTOT(I), QTUBLK and DZTUB of the section's network point, and
// QSOUT(K, ., LCUR) = VCAP(NXS, .). At a point with piers ("scour.bri")
// whose pier stations lie in the tube, BRIDGE gives the scour depth still
// allowed: a deeper scour of the tube is refused (DZB := 0), an accepted
// change is booked against DSPIER/DSPIER0. At output times prints the tube's routing
// table on the sediment listing (unit 18). Expects TIMESTP to have given the
// tube its composition (BACT, CBED, PFRAC, PBED0, ALT) and VCAP zeroed, and
// STUBEE the tube tables.
void SEDLOD(const int& K);

}  // namespace kav
