// The suspended-load step of the network: tube hydraulics of every point,
// mixing and exchange coefficients, one-hour sub-steps running the processes
// that ISUSP2 selects, node conditions, and the suspended-load listing.
#pragma once

#include "suspended/diffuse.h"

namespace kav {

// DISPER(N, A, B, X): advances the suspended load of the whole network by
// one hydraulic step. N is not used; A, B, X are the work storage of the
// diffusion steps.
void DISPER(const int& N, SusMatrix& A, SusVectorB& B, SusVectorX& X);

// WRTC: the concentration of every point, tube and class on unit 21.
void WRTC();

}  // namespace kav
