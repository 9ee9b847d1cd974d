// TOPOLO: network topology input. Reads the link records and the two records
// of every node from the hydraulic input (unit 5), echoes them (unit 3; the
// link records also to "geometry.out" and "ws_depth.out", units 13 and 14),
// prints the link and node tables on request (unit 4), checks the network
// through ERRWAR and replaces the user numbers of MU, MD and LL by table
// indices. Fills NETTOP (with NG, NSER, NCSER), LFAC and ALTF.
//
//   link record    (A2,I6,3I8,6F8.2)   label, LNUM, II, MU, MD, LFAC, ALTF
//   node record 1  (A2,I6,1(T9,9I8))   label, NNUM, NTYPE, NINQ, NINC, NINQS,
//                                      MGROUP, MPOS
//   node record 2  (A2,I6,1(T9,9I8))   label, KK, LL(1..KK), nine a line;
//                                      further lines from column 9
//
// One heading line stands before the link records, two before the node
// records. The last link record and the last node record carry a negative
// number, used with its absolute value.
#pragma once

namespace kav {

void TOPOLO();

}  // namespace kav
