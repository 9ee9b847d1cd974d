// The network walks of the steady walk (modes 3 and 4 and the first-step
// profile): the order in which the links' profiles are computed and the
// junctions' discharges balanced.
//
//   profile walk    SEARCH2 / SEARCP2 go downstream from a link's downstream
//                   node, compute first the profiles of the links below it
//                   that are not done yet, and hand each computed link's
//                   upstream stage over to the links arriving at its
//                   upstream node;
//   discharge walk  SEARCH1 / SEARCP1 go upstream from a link's upstream
//                   node, balance first the junctions above it that are not
//                   done yet, and give the links leaving that node their
//                   shares of the arriving discharge.
//
// The two names of a pair do the same work; each recursive step goes to the
// other name of its pair. The steady walk calls SEARCH1 and SEARCH2.
//
// The flags NDONE (node stage known in this iteration) and LDONE (link has
// its share of the arriving discharge) are cleared by the steady walk and
// set by the walks.
//
// Networks are expected to be free of directed cycles (flow returning to a
// node it left): the walks recurse along the flow. A walk that meets a node
// again on its own path writes a line on the main listing and the console
// and ends the run with STATUS_NETWORK_CYCLE. The steady walk checks the
// network before the time loop (directed_cycle below) and reports a cycle as
// an input error, so the walks meet none in a checked run.
#pragma once

namespace kav {

// The profile of the current link LCUR as the steady walk computes it:
// STEPMTD(ITER) when iunst = 4 or MODE = 1; then INITIL(2, ITER) when
// iunst = 3 or MODE = 2 (both, in this order, when both hold).
void link_profile(int MODE, int ITER);

// SEARCH2(L, MODE): profiles of the links leaving the downstream node n of
// L, in list order; for each leaving link l, first SEARCP2(l, MODE) when the
// node below l is not done (NDONE(MD(l)) = 0), then link_profile(MODE, 0)
// of l, then Y(1, m) := Y(II(l), l) for every link m arriving at n (L among
// them: with several leaving links the last one's stage stays), and
// NDONE(n) := 1. A node without leaving links does nothing and is not
// marked. LCUR has on return the value it had on entry.
void SEARCH2(const int& L, const int& MODE);
void SEARCP2(const int& L, const int& MODE);

// SEARCH1(L): the discharge split at the upstream node n of L. First, over
// the links of n in list order, every arriving link whose LDONE is 0 gets
// SEARCP1 (the node above is balanced first); Qa := the arriving discharges
// Q(1, l), plus the node's own discharge series VAL(NINQ(n)) at a node that
// has arriving links and a series (continuity at a junction with an inflow
// of its own); Ql := the upstream discharges Q(II(l), l) of the leaving
// links. When Qa /= 0 and Ql /= 0, every leaving link l gets the share
// Qn = Qa Q(II(l), l) / Ql at its upstream point, QINI(II(l), l) := Qn, every
// other point shifted by the same amount (its lateral inflows kept), and
// LDONE(l) := 1. Otherwise nothing changes and no link is marked.
void SEARCH1(const int& L);
void SEARCP1(const int& L);

// Link l, leaving a junction, takes its share Qn = Qa Q(II(l), l) / Ql of
// the discharge Qa arriving there (Ql the sum of the leaving links' upstream
// discharges): Q(II(l), l) := Qn, QINI(II(l), l) := Qn, every other point of
// l shifted by the same amount (its lateral inflows kept). SEARCH1 and the
// junction step of the steady walk share it.
void take_junction_share(int l, float Qa, float Ql);

// Directed cycle of the network as the walks follow it (downstream: node n
// to MD(l) for the leaving entries l > 0 of its list; upstream: n to MU(|l|)
// for the arriving entries), a link fed by itself included. Returns true and
// a node and a link of the cycle when there is one. Entries naming no link
// or links with end nodes outside the network are passed over (the network
// input reports them).
bool directed_cycle(int& node, int& link);

}  // namespace kav
