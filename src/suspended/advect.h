// Advection of the suspended load along the stream tubes of the network by
// characteristics traced back over one sub-step, with the concentrations
// mixed at the junctions in proportion to the tube discharges.
#pragma once

namespace kav {

// ADVECT(K, J): advects CSUS and GSUS of class K in tube J over DTSUS at
// every point of every link. The boundary points hold the values set by the
// node conditions in CSUS, GSUS, CWK and GWK on entry.
void ADVECT(const int& K, const int& J);

}  // namespace kav
