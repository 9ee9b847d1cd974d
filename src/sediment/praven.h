// The sediment step of the network: PRAVEN walks the nodes once per time
// step, DATAND balances the bed-material load at a node and shares it among
// the links that leave the node and their stream tubes, and every leaving
// link is loaded into the working set, routed for the step (SEDROUT) and
// stored back.
//
// The load passes from link to link through QSIN (entering each tube of a
// link at its upstream end in one sub-step) and QSOUT (leaving each tube at
// the downstream end, the mean of the sub-steps of the link's last routing).
// Nodes are visited from
// the highest index down, so a link whose upstream node has the higher index
// hands this step's outflow to its downstream node, and a link whose upstream
// node has the lower index hands on that of the previous step.
#pragma once

#include "common/state.h"

namespace kav {

// Work storage of the main program for the suspended-load step.
using PravenMatrix = decltype(State::PRVA);
using PravenVector = decltype(State::PRVB);
using PravenVectorX = decltype(State::PRVX);

// The suspended load sits above the bed material: the caller (the time
// loop) hands PRAVEN its routines. advance moves the suspended load of the
// whole network by one step (DISPER); exchange takes the grain sizes and
// fall velocities of working section i of link L after its routing
// (SOMAIN_SIZES); listing writes the suspended-load listing of the step
// (write_step_listing). All are called only with the suspended load on
// (iso = 1); a null routine is left out.
struct SuspendedCalls {
  void (*advance)(const int& N, PravenMatrix& A, PravenVector& B, PravenVectorX& X) = nullptr;
  void (*exchange)(const int& i, const int& L) = nullptr;
  void (*listing)() = nullptr;
};

// PRAVEN(N, A, B, X, sus): one sediment step over the whole network. N (200)
// and the work arrays are handed to the suspended-load step. Sets RMODE to
// "PRV "; with the suspended load on (iso = 1) writes the console line
// "suspension routine" and advances it (sus.advance); then writes "sediment
// routine" and for every node from JNODES down to 1 routes its leaving
// links, the last of the node's list first; with the suspended load on, the
// grain sizes and fall velocities that the exchange terms of every routed
// section leave follow its routing (sus.exchange; the terms themselves are
// formed by the next suspended-load step). Without the suspended load no
// exchange term is formed: nothing would carry what the bed gave up. After
// the routing of a link, whatever iso is, the median and roughness sizes of
// every routed section are taken from its active layer (section_sizes). A
// section shared at a two-link node, which only the leaving link routes, is
// copied after the store into the arriving link's point 1, so that both
// copies stay one bed. Last, with the suspended load on, the suspended-load
// listing of the step at its output times (sus.listing), after the routing
// has taken back what the beds could not give.
void PRAVEN(const int& N, PravenMatrix& A, PravenVector& B, PravenVectorX& X,
            const SuspendedCalls& sus);

// DATAND: for node NODE, the lists LEAVE(1..NLEAVE) (entries of LL(NODE, .)
// > 0) and ARRIVE(1..NARRIVE) (entries <= 0), the arriving volume SUMK(k)
// (QSOUT of the arriving links plus the tributary inflow of the node) and
// QSIN(t, k, L) of every leaving link L: its share of SUMK(k), split equally
// among its nstube tubes. The share of a link is its weight over the sum of
// the weights of the leaving links: |Q| at its upstream end (INODSED = 0), or
// the node rating SEDC1..SEDC3 of the link applied to that discharge in the
// units of the input. Changes nothing else.
void DATAND();

}  // namespace kav
