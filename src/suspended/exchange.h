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

// SOURCE(i): the reference concentration CA(k) and deposition factor ALF(k)
// of the current tube (DEP, VTUBE, SLO) at working section i.
void SOURCE(const int& i);

// REACT(I, L, K, J): pick-up and deposition over DTSUS at network point I of
// link L for class K and tube J: CSUS and GSUS from CSUSO and GSUSO.
void REACT(const int& I, const int& L, const int& K, const int& J);

}  // namespace kav
