// Routing of the current link through one time step: the section and tube
// discharges, the stream tubes of the step, the tube tables on the sediment
// listing, NSSTEP sediment sub-steps (TIMESTP) and the changed sections
// (UPDATE).
#pragma once

namespace kav {

// SEDROUT: the link LCUR, loaded into the working set (DATATR(1)).
// ITPREV := IT - 1; IPRINT := IPRSED; QSEC(i) := Q of the point of working
// section i, QTUBE(i) := QSEC(i) / nstube; PREPDAT; at the first sediment
// step (ITPREV <= 1) every point of every section from its parent bed, once
// for the step; FALLVEL, STUBEE (one tube division per step); with IPSED !=
// 0 the conveyance table (IPRINT >= 2) and the tube tables (IPRINT >= 1) on
// unit 18; NSSTEP calls of TIMESTP (unless SEDYN is "NO  "), after which
// QSOUT holds the mean outflow of the sub-steps, so that the downstream node
// passes on all of it; then UPDATE.
void SEDROUT();

// PREPDAT: NSUB0(i) := NSUB(i), NPTS(i) := INT(ZSEC(i, 1)) for i = 1..NXS.
void PREPDAT();

// TIMESTP: one sediment sub-step of LCUR. READDAT; NSTUB1; the active-layer
// thickness ALT := ALTF(LCUR) * dD(Nf); the link's inflow (the sum of QSIN
// over the tubes, class by class) shared among the tubes by their capacity
// at the upstream section (equally where none carries the class), into
// QSIN; then for every tube K in order: the
// tube's bed composition BACT, CBED, PFRAC at every section, gathered from
// the points of the tube weighted by the wetted bed length each stands for
// (where the tubes routed before it left theirs), VCAP := 0 and TUBELOD(K).
// Last, QSLOAD of every point := the sum of QTUBLK over the tubes.
void TIMESTP();

// The tube composition of tube K at working section i gathered from the
// tube's points. The section is read, not changed: neighbours at equal
// stations or elevations stay as they are (a point on the tube boundary
// stands for nothing beyond it). Part of TIMESTP.
void tube_composition(int i, int K);

}  // namespace kav
