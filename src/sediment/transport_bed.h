// Transport-capacity formulas 5 to 9: van Rijn (bed load, and bed plus
// suspended load), Schoklitsch in two forms and Toffaleti with its two
// curves. Each routine computes the capacity of every size class of the
// current tube at working section I from the current-tube values (VTUBE,
// DEP, WID, SLO, ARE, QTUBE(I)) and leaves it in QSK(1..Nf), never negative
// and together never more than the mass of the tube's water (see
// transport_ceiling.h); QSTOT receives the sum over the classes. The capacity step gives the loads
// the sign of the tube discharge.
#pragma once

namespace kav {

// van Rijn, in SI units inside; metric tonnes per day. ised = 5 adds the
// suspended load to the bed load, any other value gives the bed load only.
// Refreshes D16, D50SEC(I), DKS and D84 through DIST and VISC, WFALL through
// FALLVEL. The tube values, D50SEC(I), D16 and D84 are converted to metres
// for the call and back to feet on return, so they come back rounded through
// the conversion; a depth of zero or less comes back as 0.1 m in feet.
void VANRIJN(const int& I);

// Schoklitsch bed load with a critical unit discharge per class, from the
// active-layer fractions PFRAC(I, k); metric tonnes per day.
void SCHOKLI(const int& I);

// Schoklitsch bed load, second form, from the parent-bed fractions
// PBED0(I, k) and class diameters doubling from DRL(1); short tons per day.
// A class absent from the parent bed writes a console line.
void SCHOK(const int& I);

// Toffaleti four-zone total load from PFRAC(I, k), RSEC(I), S0(I) and the
// d65 of the section; short tons per day. Sets VISC from TEMPF. A class
// absent from the active layer writes a console line.
void TOFFA(const int& I);

// Toffaleti's curves: A of X = (100000 VISC)^(1/3) / (10 u*) and the
// correction K4 of Y = 100000 X S d65.
void F109A(const float& X, float& A);
void F109B(const float& Y, float& K4);

// Pieces of the van Rijn formula with boundaries that cannot be reached
// through the tube values exactly (used by VANRIJN; open for tests).
namespace vanrijn {
// Critical Shields parameter of the particle parameter D*.
double critical_shields(double dstar);
// Depth-integration factor F of the suspended load for the relative
// reference level a/h and the suspension number Z'.
double suspension_factor(double ah, double zp);
}  // namespace vanrijn

}  // namespace kav
