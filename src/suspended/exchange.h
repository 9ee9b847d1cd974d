// Exchange of the suspended load with the bed: the mixing coefficients of a
// section and the pick-up and deposition terms of its stream tubes, and the
// implicit exchange at one point over a sub-step.
#pragma once

namespace kav {

// SOMAIN(i, L): for working section i of link L (held in the working set with
// its stream tubes; PFRAC(i, .) set) and its network point II(L)+1-i: DLONG
// and ETRAN when ISUSP3 = 1; ERSRC and DEPCF of every tube and class. Leaves
// DTSUS at the full hydraulic step DELTB*TUNIT.
void SOMAIN(const int& i, const int& L);

// SOMAIN(1, L) .. SOMAIN(n, L) of the working set of link L at once, each
// section's PFRAC set by prepare(i) (when given) just before: the same
// tables, values and console lines as the calls in turn. The sections are
// spread over the thread team (common/parallel.h).
void SOMAIN_SECTIONS(const int& L, const int& n, void (*prepare)(int i));

// What SOMAIN(i, L) leaves that is read before the next suspended-load
// step computes the exchange terms afresh: the grain sizes of the section's
// active layer (DIST: D16, D50SEC(i), D84, D90, DKS of the point) and the
// fall velocities of the classes (FALLVEL), DTSUS at the full step, and its
// console lines. The exchange terms and mixing coefficients themselves are
// not formed.
void SOMAIN_SIZES(const int& i, const int& L);

// SOURCE(i): the reference concentration CA(k) and deposition factor ALF(k)
// of the current tube (DEP, VTUBE, SLO) at working section i.
void SOURCE(const int& i);

// REACT(I, L, K, J): pick-up and deposition over DTSUS at network point I of
// link L for class K and tube J: CSUS and GSUS from CSUSO and GSUSO.
void REACT(const int& I, const int& L, const int& K, const int& J);

// REACT at every point of link L for class K and tube J, from the upstream
// end down.
void REACT_LINK(const int& L, const int& K, const int& J);

}  // namespace kav
