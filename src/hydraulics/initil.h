// INITIL: the steady water-surface profile of the current link by the step
// method on the network points, without the working set.
//
// From the stage of point 1 (the downstream end, set by the caller: a stage
// series or the stage handed over at the link's downstream node) the march
// goes up the link point by point. Each point's depth is found by Newton
// steps so that its energy head equals the head of the point below plus the
// friction loss of the reach between them, with the friction slope averaged
// over the two points. Every evaluation of a point goes through GEOBRA.
//
// Quantities of one evaluation of point I (ft, s, g = 32.2 ft/s2):
//   depth D = Y - TALWG, velocity V = VEL, hydraulic radius R = RH,
//   Froude number F = V / sqrt(32.2 AP / WIDTH),
//   friction slope Sf = FACT^2 V^2 / (2.22 R^(4/3)) (Manning's form with
//     FACT taken as n, whatever friction law the run uses),
//   energy head H = TALWG + D + V^2 / 64.4.
// Residual E = H - (Hb + 0.5 (Sf + Sfb) REACH(I-1)) against the point
// accepted last (head Hb, slope Sfb); accepted when |E| <= 0.001 ft.
// Newton step S = E / (1 + 1.5 Sf REACH(I-1) / R - F^2), halved while it
// would empty the section (S >= D); D := D - S.
//
// No critical-depth control, no jump, no eddy losses: every point is treated
// alike whatever its Froude number.
//
// Callers: the steady walk (run mode 3, first-step mode 2) and the network
// walk SEARCH2 / SEARCP2.
#pragma once

namespace kav {

// INITIL(MODE, ITER): profile of the link LCUR. MODE is the direction of
// the march; every caller passes 2, the march from point 1 up to point II,
// and any value marches that way. ITER (the walk's iteration) is printed
// only.
//
// Before the call: LCUR set, Y(1, LCUR) the downstream stage, Q of every
// point the discharge of the profile (read by GEOBRA only; not changed).
// The stages the other points hold are the first evaluation of each point.
//
// Writes Y of every point of the link (point 1 as TALWG + its depth),
// everything GEOBRA writes for the points it evaluates, and TALWEG of every
// point when IZBM = 3 (the mean bed of hydraulics/meanbed.h).
//
// Listings: the console line " Backwater computation at section  1sec.= N
// iter= ITER" after every call. A point that misses the tolerance after 2000
// Newton steps keeps its last depth, with the line " Iteration > 2000,
// backwater computation may be error at section ..." on the main listing
// (unit 4). A Newton step without a finite value (a denominator of zero), or
// one that cannot be halved below the depth (no depth left at the point
// below), ends the search of that point at its current depth, with a line on
// the console and the main listing. The march goes on in both cases.
void INITIL(const int& MODE, const int& ITER);

}  // namespace kav
