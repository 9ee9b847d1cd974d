// STUBEE: stream tubes. Divides every working section of the current link
// into nstube tubes of equal discharge and tabulates, per section and tube,
// the tube boundaries XTB, conveyance CONVT, area AREAT, hydraulic radius
// DEPT (the tube depth), top width WIDT, velocity VELT, friction slope SLOPT
// and the streamwise gradients TUBDVX, TUBDRX of velocity and hydraulic
// radius.
//
// The division works on conveyance: the section is cut into ten strips of
// equal width between its water edges, the kernel GEOMTRY gives each strip
// its share of the section discharge, and the tube boundaries are placed
// where the accumulated strip discharge reaches each multiple of the tube
// discharge, by linear interpolation inside a strip; each boundary is then
// refined on the conveyance accumulated across the section (regula falsi
// within its strip) until every tube conveys K/nstube within 0.01 %. A
// section without discharge, or with a negative one, places its boundaries
// the same way on the strips' conveyance, so that the tubes still share the
// conveyance equally.
//
// Callers: the sediment routing (once per link and step, after DATATR(1))
// and the suspended-load step.
#pragma once

namespace kav {

// STUBEE: sections 1..NXS of the current link LCUR, loaded by DATATR(1)
// (slots, WSE, XSUB, RNSEC), nstube between 1 and 9.
//
// Writes, per working section i (point ws_point(i)): QSEC(i) := Q of the
// point, QTUBE(i) := QSEC(i)/nstube, XTB(i, 1..nstube+1) (1 the left water
// edge, nstube+1 the right one), and for every tube t:
//   CONVT, AREAT, DEPT, WIDT  the tube's conveyance, area, hydraulic radius
//                             and top width; a tube without area or
//                             conveyance takes 1/nstube of the section's and
//                             the section's hydraulic radius;
//   VELT  = QSEC / (nstube AREAT),  SLOPT = (QSEC / (nstube CONVT))^2,
//           both 0 for a dry section (no wetted area);
//   TUBDVX, TUBDRX  (value of the next section downstream - value here) /
//           reach length; the downstream end section copies the section
//           above it (0 for a link of one section).
// Also NSTUB1 := nstube + 1, TALWEG of the point when IZBM is 1 or 2, and
// everything GEOMTRY writes. NSUB and XSUB of every section are as on entry,
// FLGSUB is 0.0 on return.
void STUBEE();

}  // namespace kav
