// Transport-capacity formulas 1 to 4: Yang unit stream power, Ackers-White,
// the Engelund-Hansen type total load and Meyer-Peter Mueller bed load. Each
// routine computes the capacity of every size class of the current tube at
// working section I from the current-tube values (magnitude of VTUBE, DEP,
// WID, SLO, magnitude of QTUBE(I)) and the active-layer fractions FRAC, and
// leaves it in QSK(1..Nf) in short tons per day, never negative and together
// never more than the mass of the tube's water (see transport_ceiling.h);
// QSTOT receives the sum over the classes. The capacity step gives the loads the
// sign of the tube discharge. With IPRINT >= 2 and IPSED != 0 the class table
// goes to the sediment listing (unit 18).
//
// All four work in feet, seconds and pounds with the specific gravity 2.65
// inside their constants. A tube without velocity, slope or depth carries
// nothing: every class gets 0 and the run goes on.
#pragma once

namespace kav {

// Yang unit stream power, total bed-material load: the sand set below 2 mm,
// the coarse set from 2 mm up. Overwrites WFALL(1..Nf) with the fall
// velocities of the table FVTAB at the water temperature TEMPF.
void YANG(const int& I);

// Ackers-White total load.
void ACKERS(const int& I);

// Total load of the Engelund-Hansen type with this program's constants.
void ENGHANS(const int& I);

// Meyer-Peter Mueller bed load with the grain-roughness correction of the bed
// shear stress. Calls DIST for section I, which refreshes D16, D50SEC(I), DKS
// and D84.
void MYPTMU(const int& I);

}  // namespace kav
