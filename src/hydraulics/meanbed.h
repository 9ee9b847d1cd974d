// Mean bed elevation of a stored cross section for the option IZBM = 3: the
// width-weighted mean of the bed between the section's second point and its
// second-last point (trapezoidal rule over the intervals between them), so
// that the first and the last interval, usually the steep banks up to the
// walls, are not part of the mean.
//
// A section too narrow for that rule (fewer than four points, or no width
// between the second and the second-last point) takes the width-weighted
// mean over all its points; a section with no width at all (one point, or
// every point at one station) takes its thalweg.
//
// Callers: the time loop (every step, every point) and the working-set store.
#pragma once

namespace kav {

// x, z: the coordinate slots of one section from slot 1 on (x[0] is slot 1,
// x[2] the first point); np the number of points (slot 1 of the elevation
// table), which lie in slots 3..np+2; thalweg the fallback elevation.
// A count outside 0..497 is taken as 0 or 497.
float section_mean_bed(const float* x, const float* z, int np, float thalweg);

// The mean bed of the stored section of point I of link L (XN, ZN, TALWG).
float point_mean_bed(int I, int L);

}  // namespace kav
