// The steady walk of the main program: a steady state of the whole network
// computed link by link, in run modes 3 and 4 at every step and at the first
// step when IFIRST asks for a first-step profile; and the discharge set-up
// over the network that run mode 2 uses as well.
//
// The walk: INFLOW for the boundary values; the discharge set-up; then
// iterations: the stage series at the outflow nodes, the profile of every
// link from its downstream end upwards (SEARCH2 and link_profile, the stages
// handed on from link to link at the nodes), the relaxation factor, and the
// junction step, which splits the arriving discharge of every node among its
// leaving links and corrects the split so that the leaving links come to a
// common stage at the node. The walk ends when every link's stage mismatch
// at its upstream node is within EPSWIT, or at the iteration limit MAXWIT
// (0 becomes 20 at its first use), taking back the best iteration of the
// walk. After either ending every node gets the mean stage of its link ends
// (and YN that stage), QINI := Q, and every point is evaluated by GEOBRA at
// its final stage and discharge.
//
// Console and card-echo listing (unit 3):
//   " water computation convergence, at it=  IT iter=  ITW"
//   " water computation iteration no.> MAXWIT, at it=  IT"
//   " ,and the lowest dymax1(l)=  DYBEST m,iter= BESTIT"
// Conditions the walk cannot resolve (a link never reached by the discharge
// set-up, a junction whose corrections have no finite value or would leave a
// link without positive discharge, no iteration better than the start) are
// reported on the console and the main listing (unit 4); the walk goes on.
#pragma once

namespace kav {

// The discharge set-up (modes 2, 3 and 4). The boundary values of the time
// (INFLOW) must be in VAL and QLAT.
//  1. Q := 0; at every node with a discharge series m = NINQ(n) > 0 the
//     leaving links carry VAL(m) at all points (several leaving links share
//     it by their QINI at the upstream point, equally when those are 0).
//  2. Flags: LKNOWN(L) = 1 when MU(L) is an inflow node (NTYPE 0), LPASS(L)
//     = 1 when MD(L) is an outflow node (NTYPE 2).
//  3. Pass A, repeated while a flag is 0, links JLINKS down to 1: a known
//     link that has not passed adds its downstream discharge Q(1, L) to the
//     links leaving MD(L), shared by their QINI at the upstream point
//     (equally when those add up to 0), and is marked passed; when every
//     link arriving at a node has passed, the links leaving it are known.
//  4. QINI := Q.
//  5. Lateral inflow: Q(i, L) := Q(i+1, L) + QLAT(i, L) REACH(i, L) from the
//     upstream end down.
//  6. Flags as in 2; pass B as pass A, passing on only the lateral gain
//     Q(1, L) - QINI(1, L) of each link, by the same shares.
// A pass that changes no flag while some are still 0 (links in a closed
// loop, a link fed by itself) ends the repetition: the links never reached
// are named on the console and the main listing and keep the discharges
// they have. Returns false then, true otherwise.
bool discharge_setup();

// The steady walk of one step with the walk mode MODEW of the step (0, 1 or
// 2, see link_profile in hydraulics/walks.h). Leaves Y, Q and QINI of every
// point at the steady state, YN of every node at its stage.
void steady_walk();

// In the preparatory phase of a run that walks (iunst 3 or 4, or a
// first-step profile): a directed cycle in the network is an input error,
// report 34 of ERRWAR (ID1 a node, ID2 a link of the cycle), counted with the
// other input errors before the preparatory report (the run stops with 1000).
// A console line names the cycle first. So is a link whose downstream node
// has neither a stage series nor a leaving link (no stage to start its
// profile from): report 35 (ID1 the link, ID2 the node), after a console line
// naming the link.
void check_walk_network();

}  // namespace kav
