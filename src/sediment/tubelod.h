// Bed change of one stream tube in a sediment sub-step: the capacity step of
// the tube (SEDLOD), the vertical move of the tube's submerged points at
// every working section, and the write-back of the tube's bed composition to
// its points, where the next sub-step gathers it from.
//
// The points of tube K at working section I are the coordinate slots
// j = 3..NPTS(I)+2 with XTB(I, K) <= XSEC(I, j) <= XTB(I, K+1): a point on a
// boundary shared by two tubes belongs to both and is moved by both.
#pragma once

namespace kav {

// TUBELOD(K): NSTUB1 := nstube + 1; DIRLAB(I) := "DEPTH"; SEDLOD(K); unless
// the bed is frozen (ISEDOPT != 0), RAISE or DEEPEN every section by DZB(I);
// then PJ, BJ, CJ of every point of the tube at or below the water surface
// := PFRAC, BACT, CBED of the section.
void TUBELOD(const int& K);

// RAISE(I, K, DZ): every submerged point of tube K at section I rises by DZ
// >= 0, unless that would lift it above the water surface (then it stays);
// every point of the tube is then held at or below the deposition ceiling
// ZFILL(I).
void RAISE(const int& I, const int& K, const float& DZ);

// DEEPEN(I, K, DZ): every submerged point of tube K at section I falls by
// DZ > 0; every point of the tube is then held above the non-erodible floor
// ZHARD(I) (a point at or below it is set to it).
void DEEPEN(const int& I, const int& K, const float& DZ);

}  // namespace kav
