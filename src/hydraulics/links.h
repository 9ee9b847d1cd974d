// Link half of the implicit four-point scheme for unsteady flow (run modes 0
// and 1). Every iteration of a time step runs LINKS1, then the node solution
// NODES1, then LINKS2:
//
//   LINKS1  linearises continuity and momentum of every reach around the
//           current iterate (COEFF) and eliminates the interior corrections of
//           each link by a double sweep from its upstream end, leaving at
//           entry 1 of the link relations (X1..X3, Y1..Y3 in the shared state)
//             dQ(1)  = X1*dY(1) + X2 + X3*dY(II)   (downstream end, node MD)
//             dQ(II) = Y1*dY(1) + Y2 + Y3*dY(II)   (upstream end, node MU)
//           and per reach I the stage relation
//             dY(I+1) = P1*dY(I) + P2*dQ(I) + P3.
//   LINKS2  takes the node corrections DYN, corrects stage and discharge at
//           every point, records the largest corrections DYMAX / DQMAX and
//           refreshes the point geometry (unless ISKGEO = 1).
//
// Failed iteration: a correction that is not a number propagates into DYMAX
// or DQMAX (the largest correction is then NaN, never hidden by a max), and
// an infinite one makes it infinite. The time loop must test
// iteration_failed() after LINKS2 before any convergence test: the ordinary
// tests (DYMAX > EPSHYD ...) are false for NaN and would end the iterations
// as if converged.
#pragma once

namespace kav {

struct State;

// COEFF(L, I, C1..C10): the Newton coefficients of reach I of link L (from
// point d = I to point u = I+1), for the corrections dY, dQ of the iterate:
//   continuity  C1*dY(u) + C2*dQ(u) = C3*dY(d) + C4*dQ(d) + C5
//   momentum    C6*dY(u) + C7*dQ(u) = C8*dY(d) + C9*dQ(d) + C10
// C5 and C10 are the negated residuals of the two equations. Where point u
// is held dry (IDRY) the momentum equation gives way to its film stage
// (mark_dry_points below); a reach with one point dry has the friction of
// its wet point, and a reach with a dry point no convective terms.
// Sets LCUR := L and DTSUS := DELTB*TUNIT, evaluates GEOBRA at both points,
// replaces a conveyance KP <= 0 by KOLD, and writes "rkp(i,l)=0" or
// "rkp(i+1,l)=0" on the console for a zero previous-step conveyance.
void COEFF(const int& L, const int& I, double& C1, double& C2, double& C3, double& C4, double& C5,
           double& C6, double& C7, double& C8, double& C9, double& C10);

// LINKS1(): the double sweep of every link L = 1..JLINKS (links of fewer than
// two points are skipped). A relation whose determinant is zero keeps its
// previous values.
void LINKS1();

// LINKS2(): back substitution of the node corrections DYN(MU), DYN(MD) along
// every link. Sets DQMAX (reset here) and raises DYMAX (set by NODES1) by the
// interior stage corrections. Unless ISKGEO = 1, runs GEOBRA at every point
// (not on a link whose corrections are not finite: the iteration has failed
// and the section kernel cannot take a stage that is not a number).
void LINKS2();

// The critical controls of the unsteady scheme for the step (ICRCTL): a
// point where the bed turns from mild above to steep below, the critical
// slope of its discharge lying between the two bed slopes, passes its
// discharge at critical depth. There COEFF replaces the momentum equation of
// the reach below the point by the critical-flow condition
//   Q(u) = Qc(Y(u)) = sqrt(g A^3 / B),   linearised with dQc/dY = 1.5 Qc B / A,
// which gives the mild reach above its control; the steep reach below,
// where local partial inertia leaves no convective terms, takes its depth
// from its downstream end. The reach above a link's upstream end is the
// first reach of a link arriving at its upstream node. Only points whose
// Froude number is 0.5 or more at the start of the step, below a rise of the
// bed slope, are tested (the critical depth is a search).
void mark_critical_controls();

// The mildest bed slope above point u of link L: the link's own next reach,
// or at its upstream end the first reach of the links arriving there; false
// where no link arrives there.
bool bed_slope_above(const State& s, int u, int L, double& above);

// Wetting and drying in the unsteady scheme. A point held dry (IDRY) stays at
// its film, bed + 0.001 ft, for the cycle: its stage takes the place of the
// momentum equation of its reach below, so that the point gives that reach
// no water while the reach's wet part below drains by its continuity (at a
// link's upstream end the node's continuity sets the discharge, and the
// stage enters through the relation Q(II) = Qin + KAPPA (Y(II) - film), Qin
// the node's discharge series, KAPPA the discharge that would fill half the
// reach by a foot in one step). The continuity of every reach holds as
// ever, so no water is made or lost.
//
// mark_dry_points(), at the start of a cycle: the points held from its first
// iteration, the dry run that begins at the upstream end of a link (a point
// at or below its film whose upper neighbour is held, from an end at or
// below its film whose node joins no other link and gives no water). Every
// other point starts the cycle free.
void mark_dry_points();

// update_dry_points(), after every iteration: a held point lets go where
// water passes it, the water coming from a wet point above it, or rising to
// it from below, more than its film would pass at a friction slope of 1E-4
// (the upstream end where its node gives water); it is not held again in the
// cycle (the value 2 of IDRY). A free point that the iteration left below
// its film is held from the next iteration to the end of the cycle (points
// 2..II-1 of every link, and the upstream end where it may dry). True when
// a point was held or let go: the cycle then needs one more iteration.
bool update_dry_points();

// Wetting and drying, after the iterations of a cycle: no point is left
// below its film (its geometry evaluated again unless ISKGEO = 1). A held
// point is there already, within the rounding of its stage; what this raises
// is a point that cannot be held (a link's downstream end, an upstream end
// at a junction or with inflow) or one that the last permitted iteration
// dried, and only that water is added. A stage imposed by a stage series
// (IBCTYP 0) stays as it is: one below the bed ends the run in the time
// loop's guard.
void keep_points_wet();

// True when the last iteration's largest stage or discharge correction
// (DYMAX, DQMAX) is not finite: some stage or discharge became NaN or
// infinite. The step has then failed and must be reported, not taken as
// converged.
bool iteration_failed();

}  // namespace kav
