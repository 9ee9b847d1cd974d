// The working set: one link of the network at a time, its cross sections in
// working order, from upstream to downstream, for the sediment routing, the
// suspended-load step and the standard-step profile.
//
//   DATATR(1)   loads the current link LCUR from the network tables;
//   DATATR(-1)  stores the changed sections, thalwegs, mean beds (IZBM = 3),
//               median sizes, pier-scour state and bed composition back;
//   READDAT     re-prepares the working sections after the bed routines
//               changed them: CROSSEC, then ROUGHNS;
//   CROSSEC     heading slot, walls and subsection count of every section,
//               the last subsection boundary clipped to the right wall;
//   ROUGHNS     roughness of the heading and wall slots, and the friction
//               law IFRIC from the word FRMETH;
//   BOTSLOP     the bed ZBOT of every section: its lowest point.
//
// Working-section order. Working section i of the current link is network
// point II(LCUR) + 1 - i: section 1 is the upstream end. The number of
// working sections NXS is II(LCUR), one less when the link's downstream node
// joins it to exactly one other link and the two link ends there have the
// same thalweg (the two links share one cross section at the node): the
// shared section is then routed once, as the upstream end of the other link,
// and point 1 of this link stays out of the working set. Under that rule the
// sections 1..NXS are points II..2, with the same map; point 1 is neither
// loaded nor stored. The steady profile (STEPMTD) loads and stores the whole
// link instead (load_whole_link): the shared section is its downstream
// control.
//
// Every routine that goes between working sections and network points uses
// ws_point / point_ws below, and ws_count for the number of sections.
#pragma once

namespace kav {

// Number of working sections of link L: II(L), or II(L) - 1 under the
// two-link node rule (only for links of two points or more).
int ws_count(int L);

// Network point of working section i of the current link LCUR.
int ws_point(int i);

// Working section of network point I of the current link LCUR (above
// ws_count(LCUR) for point 1 under the two-link node rule).
int point_ws(int I);

// DATATR(IDIR): -1 stores the working set of LCUR back into the network
// tables; any other value (1 is used) loads LCUR. The caller sets LCUR and
// does not change it between a load and its store. Both directions set
// ITPREV := IT - 1 and NXS := ws_count(LCUR).
//
// Load, for every working section i (point I = ws_point(i)): the slots
// XSEC/ZSEC (1..n+3) with RNSEC = FACT of the point in every slot, NPTS,
// DSPIER, DSPIER0, QSLAT (lateral sediment of the point shared equally among
// the tubes, by the class fractions of its first slot), XSUB, NSUB0, NSUB,
// D50SEC, WSE = Y, STA = RM * 5280, ZBOT = TALWG, CLOC, ITYPW, ISWITW,
// PBED0; the bed slope S0 from the mean beds of the point and the point
// upstream of it (the upstream section takes the slope of the reach below
// it); from the second time step on (IT >= 2) XBL, XBR, ZHARD, ZFILL. The
// layer tables PJ/BJ/CJ of the working set are bound as windows on the
// stored PJN/BJN/CJN of the link: PJ(i, j, k) is PJN(ws_point(i), j, k,
// LCUR), read and written in place, so the layers are neither copied in nor
// back. (The first sediment step writes its parent bed through them.)
//
// Store, for every working section i: XN/ZN (1..n+3), TALWG = the lowest
// section point, TALWEG = the mean bed when IZBM = 3, D50, DSPIERN and
// DSPIER0N; the layers are already in place. Point counts, subsections,
// limits, roughness and PBED0N are not written back.
//
// The mean beds are those of hydraulics/meanbed.h (IZBM = 3): at the load
// from the stored sections, at the store from the working slots.
void DATATR(const int& IDIR);

// The same load and store over every point of the link, the section it
// shares with another link at a two-link node included: a steady profile
// needs that section, whose stage is the link's downstream control. NXS :=
// II(LCUR), section i is point ws_point(i) as above. Without storage_layers
// only the fractions PJ are bound to the link, not the class thicknesses of
// the layers (BJ, CJ): for a reader of the bed composition that routes
// nothing.
void load_whole_link(bool storage_layers = true);
void store_whole_link();

// CROSSEC then ROUGHNS.
void READDAT();

// For every working section i = 1..NXS with n = NPTS(i): XSEC(i,1) := STA(i),
// ZSEC(i,1) := n, NSUB(i) := NSUB0(i), the walls (slot 2 at the first
// point's station, slot n+3 one foot right of the last point, both at
// 99999), and a last subsection boundary at or beyond the last point moved
// to the right wall's station.
void CROSSEC();

// For every working section: the heading and left-wall slots take the
// roughness of the first point, the right wall that of the last point.
// IFRIC := 1, 2, 3 for FRMETH "MANNING ", "CHEZY   ", "DARCY   "; any
// other word leaves IFRIC as it is. The law of the input therefore stays in
// force also when a caller has set IFRIC just before.
void ROUGHNS();

// ZBOT(i) := the lowest elevation of the points of working section i, for
// i = 1..NXS, whatever BOTOPT holds; with IPRINT >= 2 the line naming the
// bed-elevation option BOTOPT goes to "ws_depth.out" (unit 14) first.
void BOTSLOP();

}  // namespace kav
