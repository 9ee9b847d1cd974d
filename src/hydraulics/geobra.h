// GEOBRA: the hydraulic state of one network point of the current link at
// its stage. The point's stored cross section is placed in its working slot
// and evaluated by the section kernel GEOMTRY at the stage Y and half a foot
// below it; the routine stores area, top width, hydraulic depth, hydraulic
// radius, conveyance, their one-sided stage derivatives over 0.5 ft, the
// velocity, the velocity gradient of the reach below the point and, when IZBM
// is 1 or 2, the mean bed elevation.
//
// Callers: the preparatory phase and the steady walk (once per point), the
// reach equations and their back substitution of the unsteady scheme, the
// steady network solver and the step-method profile, many times per step.
#pragma once

namespace kav {

// GEOBRA(I): point I of the link LCUR (the caller sets LCUR first); the
// point's working section is II(LCUR) + 1 - I.
//
// Reads Y, Q, FACT, REACH, the stored section NXN/XN/ZN of the point, IZBM.
// Writes AP, WIDTH, HD, RH, KP, VEL, DADY, DKDY, DRDY, DPDY, DVDX(I-1) for
// I > 1, TALWEG (IZBM 1 or 2), KLAST, DKLAST, the first filling of QOLD, YOLD,
// AOLD, WIDOLD, KOLD, DKDYO and RHOLD (each only while it is 0), and in the
// working set the slots XSEC/ZSEC/RNSEC and QSEC of the point's section plus
// everything GEOMTRY writes for that section.
//
// Fallbacks of a dry point (the kernel returns area and conveyance 0.01 and
// hydraulic radius 2.0): the top width becomes the previous-step width
// WIDOLD, a zero conveyance derivative the previous-step DKDYO, a zero
// hydraulic radius at Y - 0.5 the first nonzero radius RHOLD of the point, a
// zero radius at Y the lower one plus 0.5 ft. A point whose stored section
// holds no points is evaluated as dry without calling the kernel.
void GEOBRA(const int& I);

// The kernel evaluations that GEOBRA(1..n) of the current link will ask for,
// made ahead by the thread team (nothing with one thread) and kept by the
// geometry cache: each task places its points' stored sections in their
// working slots and evaluates them at the stage and below it. The GEOBRA
// calls that follow, in their own order, find the evaluations kept and
// write exactly what they would have written (a fault, or a line for the
// listing, comes from them in its place). Call it only where every point's
// stage and stored section stay as they are until its GEOBRA call.
void evaluate_points_ahead(int n);

}  // namespace kav
