// STEPMTD: the steady mixed-regime water-surface profile of one link by the
// standard-step method.
//
// The current link LCUR is loaded into the working set (DATATR, section 1 =
// upstream end), every section gets its limits, bed, critical and normal
// depths (WSELIMT, BOTSLOP, CRITCLD, NORMALD), and the sections are swept
// from upstream to downstream: supercritical stretches are computed
// downstream from their controls, subcritical stretches upstream from
// theirs, with control sections placed where the flow passes through
// critical depth and hydraulic jumps located by the sequent depth (SEQUENT).
// Each single step is BACKWTR. The result is written back to the network
// point tables and the working set is stored back (DATATR(-1)).
//
// Callers: the steady walk of the main program and the network walk
// SEARCH2 / SEARCP2, in run mode 4, and the first-step profile.
#pragma once

namespace kav {

// STEPMTD(ITER): profile of the link LCUR; ITER is only printed.
//
// Before the call: LCUR set, Q of every point of the link set (the discharge
// of the profile), Y of every point holding a stage (the stages of the
// flagged control sections, ISWITCH = 1, are the controls of the profile,
// typically the stage handed over at the link's downstream node).
//
// Sets TOLWS := 0.01, GRAVS := 32.2, IFRLOS := 1 and IFRIC := 1 just before
// ROUGHNS, which sets the friction law again from FRMETH: the law of the
// input stays in force for this profile and afterwards.
//
// Writes, for every working section i and its point I (ws_point(i)):
// Y, VEL, AP, RH, HD, WIDTH, KP, and TALWEG when IZBM is 1 or 2, the
// working-set values of the section (WSE, ASEC, RSEC, TSEC, KSEC, FR, EG,
// ...), then stores the working set back with DATATR(-1). Control flags and
// types set during the profile live only in the working set.
//
// Listings: with IPRINT > 0 the section table "ISWITCH STA. Z WSE ITYP" and
// the results table on the main listing (unit 4) and a page line on the
// sediment listing (unit 18), besides the tables of CRITCLD and NORMALD; with
// IPRINT >= 2 the option line of BOTSLOP on "ws_depth.out" (unit 14). The
// console always receives " Praven Backwater computation at links ...".
void STEPMTD(const int& ITER);

}  // namespace kav
