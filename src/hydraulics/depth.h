// Depth solvers and section limits of the steady standard-step profile.
//
// Before the profile of a link is computed (STEPMTD), every working section
// gets its elevation limits (WSELIMT), its critical depth (CRITCLD) and,
// where its bed falls, its normal depth (NORMALD); during the profile the
// sequent depth of a hydraulic jump is found on demand (SEQUENT). The bed
// ZBOT comes from BOTSLOP (hydraulics/datatr.h).
//
// All searches are bisections on the water-surface elevation, with fixed
// brackets, tolerances and limits, and every trial goes through the section
// kernel GEOMTRY (so through its friction law IFRIC, its conveyance summed by
// segment and its energy coefficient ALPHA). None of them stops the run: a
// bracket without a root is widened, a search that does not settle within
// its limit takes its last trial, and the lines below go to the main listing
// (unit 4) by the print level IPRINT.
//
// Gravity is GRAVS (32.2 ft/s2) and the tolerance TOLWS (0.01), both set by
// STEPMTD before it calls these routines.
#pragma once

namespace kav {

// WSELIMT: for every working section i = 1..NXS, NPTS(i) := the integer part
// of ZSEC(i,1), and ZMIN(i), ZMAX(i) := the lowest and highest elevation of
// its points (slots 3..NPTS+2); a section without points keeps 99999/-99999.
void WSELIMT();

// CRITCLD: critical water surface WSC(i) and depth DC(i) = WSC - ZBOT of
// every working section, the root of f = 1 - ALPHA Q^2 B / (g A^3) (B the
// water-surface width A/D, Q = QSEC(i)), bracketed from ZMIN + 0.05 ft up to
// ZTOP + 20 ft. A bracket whose top lies below the root is raised by 20 ft
// (ZTOP with it) at most ten times, then the last midpoint is taken. A
// critical depth below the bottom of the bracket (a very thin sheet of water,
// or no discharge) is searched between the lowest bed point and the bracket's
// bottom, so it ends within a few thousandths of a foot of the bed, not above
// it. The sequent values start equal: WSSEQ := WSC, DSEQ := DC.
// Lines (unit 4): the heading and one line per section with IPRINT > 0, the
// raised-bracket note with IPRINT >= 2.
void CRITCLD();

// NORMALD: normal water surface WSN(i), depth DN(i) and the Froude number
// FR(i) of normal flow, the root of f = Q - K sqrt(S0) bracketed as in
// CRITCLD (a normal depth below the bracket's bottom is searched down to the
// bed likewise). A section whose bed does not fall (S0 <= 0) has no normal
// depth: WSN := 99999.0, DN := 999.9, FR := 0.001, ALPHA := 1.0.
// Then every flagged control section (ISWITW = 1) is evaluated at its stage
// WSE and gets its Froude number FR; it is turned into a critical control
// (WSE := WSC + 0.001, FR := 1.0) when it is an inner section, the upstream
// end in subcritical flow or the downstream end in supercritical flow. A
// link of one section gets no control.
// Lines (unit 4): the table of normal-depth properties with IPRINT > 0, the
// raised-bracket note with IPRINT >= 2.
void NORMALD();

// SEQUENT(I, J): the sequent (conjugate) water surface WSSEQ(I) and depth
// DSEQ(I) of section I in supercritical flow, by the momentum function
// M = Q^2/(g A) + A YBAR of section I, Q = QSEC(I): the elevation above
// critical whose momentum equals that of section I at the area A1 the caller
// last obtained for it (A1, with YBAR(I) of that evaluation). J is the
// neighbouring section of the jump test. A section within 0.05 ft of critical
// takes the critical values; a section just below a neighbour J (within
// 0.05 ft) takes J's sequent. The bracket reaches 40 ft above ZTOP (0.1 ft
// below ZTOP when J is a control section); a sequent that cannot be
// bracketed or found within 60 bisections becomes the critical elevation,
// with a line on unit 4 when IPRINT > 0.
void SEQUENT(const int& I, const int& J);

}  // namespace kav
