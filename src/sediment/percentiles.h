// Grain-size percentiles (D16, D50, D84, D90) of the active-layer
// composition of a working section of the current link. The routine keeps
// its own name, DIST, by which the callers and the routine table of
// docs/architecture.md name it.
#pragma once

namespace kav {

struct State;

// Upper limit (mm) of size class k (1..Nf) as the grain sizes take it. A
// class spans its own limits: where its upper limit DRU(k) lies below the
// next class's lower limit, the gap between them holds no material, and the
// fraction finer than the gap is the fraction finer than either side. Where
// the classes touch or overlap, the class ends at the next class limit
// DB(k+1) (the next lower limit, or the last upper limit).
double class_top(const State& s, int k);

// From PFRAC(I, 1..Nf), linear inside each class between its lower limit
// DB(k) and class_top(k): D16 -> D16, D50 -> D50SEC(I),
// D84 -> D84 and DKS at the network point of section I (NXS+1-I, LCUR),
// D90 -> the argument. All in feet.
void DIST(float& D90, int I);

// The sizes DIST finds for working section I, nothing stored (several
// sections may be sized at once).
struct GrainSizes {
  float d16, d50, d84, d90;
};
GrainSizes grain_sizes(int I);

// The median and roughness sizes of working section I from its active layer
// as a whole: DIST on the mean layer fractions PJ of the section's submerged
// points (of all its points when none is submerged), scaled to add up to 1.
// Sets D50SEC(I), DKS of its network point, D16, D84 and D90; PFRAC(I, .)
// is left as it was. A section without fractions keeps its sizes.
void section_sizes(int I);

// section_sizes(I) for I = 1..n, the sections spread over the thread team:
// every section's sizes stored, and D16, D84 and D90 those of the last
// section that has fractions, as the loop over the sections leaves them.
void sections_sizes(int n);

}  // namespace kav
