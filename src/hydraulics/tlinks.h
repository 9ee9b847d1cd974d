// Link half of the steady network solver (run mode 2). Every iteration of a
// step runs TLINKS1, then the node solution TNODES1 (hydraulics/tnodes.h),
// then TLINKS2.
//
// The flow is steady, so every point of a link receives the same discharge
// correction dQ. Each reach I-1 -> I (lower point I-1, upper point I)
// contributes one steady energy equation linearised around the iterate,
//   a*dY(I-1) + c*dQ + b*dY(I) + r = 0,
// and a forward elimination from point 1 upwards turns the first k reaches
// of link L into the relation
//   dQ = X1(k,L)*dY(1) + X2(k,L) + X3(k,L)*dY(k+1),     k = 1..II(L)-1.
// Element k = II(L)-1 is the link relation of the node system: dY(1) is the
// correction of the downstream node MD(L), dY(II) that of the upstream node
// MU(L).
//
// The reach equation, with H = Y + APHA*V^2/(2g) and Sf = Q*|Q|/K^2:
//   energy form          H(I) = H(I-1) + REACH*Sf_w (+ the loss of a
//                        hydraulic jump between the two points), Sf_w the
//                        BETA-weighted mean of the friction slopes of the
//                        two points;
//   uniform-flow form    when both points are supercritical and the bed falls
//                        in the direction of flow: Sf = S0 at the point where
//                        the flow enters the reach (the upper point for Q > 0,
//                        the lower one for Q < 0); only on links without the
//                        regimes below (reverse flow), as the jump's loss.
// With Sf signed, the energy form lowers the head along the flow whichever
// its direction: for Q < 0 (flow from point 1 towards point II) the head of
// the lower point exceeds that of the upper one, the jump loss is taken in
// the direction of flow, and the uniform form of the lower point reads
// Sf(I-1) = S0 (both negative).
//
// Degenerate links: a first reach whose discharge coefficient c is exactly 0
// (no discharge at both of its points) takes c = 1, as a zero elimination
// denominator from the third point on does, so a link without flow behaves
// as a level pool with a unit conductance until it carries water. A link
// whose relation is not finite is left out of the node system: its end nodes
// are held for the iteration and their links are not corrected (see
// relation_finite and node_held).
#pragma once

namespace kav {

// TLINKS1(): sets the node levels YN from the link ends (L = 1..JLINKS, the
// link with the highest number setting a node where several meet), then for
// every link and point I = 1..II(L): LCUR := L, GEOBRA(I), SF(I,L) :=
// Q*|Q|/K^2, the reach equation of the reach below the point (I >= 2) and
// its elimination into X1, X2, X3. Links of fewer than two points have no
// relation.
void TLINKS1();

// TLINKS2(): back substitution of the node corrections DYN. For every link:
// dQ := X1*dY(MD) + X2 + X3*dY(MU) at element II-1; Y(1) += dY(MD), and at
// every point Q += dQ; the stage of point I >= 2 is corrected by the
// relation of element I-1 solved for dY(I) (no correction where X3 is 0 or
// the result is not finite); a point of a supercritical stretch (point 1
// included) by SA*dQ + SB. DYPMAX := the largest stage correction of a
// point, at point IDYP of link LDYP. The corrections are not limited. Then GEOBRA
// and VEL := Q/AP at every point. Links at a node held by the node solution
// keep their stages and discharges for the iteration. DQMAX := the largest
// |dQ| (NaN when a correction is not a number).
void TLINKS2();

// The regimes of the links whose flow runs downstream at every point (the
// others keep the forms above). A link takes supercritical stretches where
// its flow is supercritical; each has an anchor at its top point: a
// critical control (Q = Qc(Y), the top inside the link, or at its upper end
// where the bed turns there from mild above to steep below), or uniform
// flow at the link's upper end. The stretch takes its stages from the anchor
// downwards by the energy form of its reaches, dY = SA*dQ + SB; the
// subcritical points take theirs from below, by the chain from point 1 or
// from the control at the top of the stretch below them. The reach where a
// stretch ends above subcritical flow holds the jump and enters no equation;
// a stretch that reaches point 1 passes the link's downstream end, whose
// stage then comes from the stretch and not from its node.
//
// begin_steady_regimes(), before the iterations of a step: the sites where
// the bed turns from mild above to steep below, the critical slope of the
// discharge between the two; supercritical where the squared Froude number
// is 1 or more and from every site down its steep reaches; the stretches
// below the critical controls marched down from critical depth.
//
// move_steady_regimes(), after each TLINKS2: every jump moves to where the
// momentum of the subcritical flow from below meets that of the stretch
// (up while the subcritical flow, marched up by the energy form, carries
// more momentum at the next point than the stretch has there; else down
// while the stretch, marched down, carries more than the subcritical flow),
// and a stretch that passes the link's end jumps in where the water below
// it carries more momentum. Points that change their regime take the stage
// of the march. True when one did (the iterations go on).
void begin_steady_regimes();
bool move_steady_regimes();

// True when the link relation of link L (element II(L)-1) is a finite
// relation. A link of fewer than two points has none and counts as finite
// (it enters no node equation).
bool relation_finite(int L);

// True when node n is held for the iteration: one of its links has a
// relation that is not finite. Its row of the node system then keeps its
// level (correction 0) and its links are not corrected.
bool node_held(int n);

}  // namespace kav
