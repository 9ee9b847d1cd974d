// Characteristic grain sizes of the active-layer composition of a working
// section of the current link.
#pragma once

namespace kav {

// From PFRAC(I, 1..Nf) and the class limits DB: D16 -> D16, D50 -> D50SEC(I),
// D84 -> D84 and DKS at the network point of section I (NXS+1-I, LCUR),
// D90 -> the argument. All in feet.
void DIST(float& D90, int I);

}  // namespace kav
