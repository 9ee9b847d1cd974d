#include "control/errwar.h"

#include "common/layout.h"
#include "common/state.h"
#include "common/stop.h"

namespace kav {

// Report numbers of the system (routine: condition):
//   2 POINTS warning: a two-link node whose end points carry different sections
//   2 NODES1/TNODES1 error: singular node-group matrix (IT = step)
//   3 POINTS warning: BETA < 0.5          4 POINTS warning: link-end stages differ
//   4 main error: FACT = 0                5 POINTS warning: FACT <= 0
//   5 main error: median diameter 0       6 POINTS warning: APHA <= 0
//   6 TOPOLO error: link record count     7 POINTS warning: BETA <= 0
//   7 TOPOLO error: node record count     8 POINTS error: point names no link
//   8 TOPOLO warning: list sign disagrees 9 TOPOLO error: II > JIMAX
//  10 TOPOLO error: KK > JKMAX           11 TOPOLO error: MPOS > JMAXG
//  12 TOPOLO error: MGROUP > JNGROUP     13 TOPOLO error: MU/MD names no node
//  14 TOPOLO error: end-node groups differ by more than 1
//  15 TOPOLO error: list names no link   16 TOPOLO error: node is neither end
//  17 main error: no section at a point  18 TOPOLO error: repeated link number
//  19 main error: REACH <= 0             20 TOPOLO error: link missing from its node
//  21 main error: output station J outside the network (ID1 J, ID2 link, PARAM point)
//  22 main error: DELT <= 0 on the time card (PARAM DELT; ITMAX then 10)
//  23 SEDRED error: negative fraction    24 SEDRED error: unknown tributary node
//  25 main error: lateral-inflow record m outside the network (ID1 m, ID2 link, PARAM point)
//  26 main error: "scour.bri" record k outside the network, skipped (ID1 k, ID2 L, PARAM I)
//  27 main error: link of fewer than two points (ID1 LNUM, ID2 II)
//  28 POINTS error: point PT outside 1..200 or beyond II, not stored (ID1 PT, ID2 LNUM, PARAM II)
//  29 TOPOLO error: series beyond 32 (|NINQ|, NINQ+1, NINQS) or 15 (|NINC|) (ID2 field, PARAM series)
//  30 TOPOLO error: MGROUP outside 1..3, not counted into NG (ID1 NNUM, ID2 MGROUP)
//  31 TOPOLO error: MPOS < 1 (ID1 NNUM, ID2 MPOS); MPOS above JMAXG or 15 is number 11
//  32 TOPOLO error: II < 1 on a link record (ID1 LNUM, ID2 II); II above JIMAX or 200 is number 9
//  33 TOPOLO error: sediment series NINQ+1 used by another node (ID1 NNUM, ID2 series, PARAM other)
//  34 main error, severity 3 (stop 1002): a run that walks has links in a directed cycle
//     (ID1 NNUM, ID2 LNUM of a node and a link on it)
//  39 READSED error: nstube outside 1..9 with sediment routing on (PARAM nstube)
//  40 SEDRED error: gradation whose first CDF exceeds 0.5 (ID1 type or node, PARAM CDF(1))
//  41 READSED error: Nf < 1 with sediment routing on (PARAM Nf; read on with no class)
//  42 SEDRED warning: NSED of a point whose curve is used matches no bed gradation
//     (ID1 LNUM, ID2 point, PARAM NSED)
//  44..53 run-control switches (IFFACT, IBCTYP, IDISP, indti, iunst, JNITOUT,
//         JNBDT, ISUSP2, IZBM, IFRLAW); 52 TOPOLO error: NTYPE outside 0..2
// Numbers not listed here are free.
void ERRWAR(int ISEV, int NO, int IT, int ID1, int ID2, float PARAM) {
  State& s = st();
  if (ISEV < 2) {
    write(4,
          KAV_LAYOUT("(1X,20('-'),' WARNING NO. ',I2,' IT=',I3,' ID1=',I5,' ID2=',I5,' PARAM=',"
                     "G20.10)"),
          NO, IT, ID1, ID2, PARAM);
    s.NWARN = s.NWARN + 1;
    return;
  }
  write(4,
        KAV_LAYOUT("(/,1X,20('*'),' ERROR NO. ',I2,' IT=',I3,' ID1=',I5,' ID2=',I5,' PARAM=',"
                   "G20.10)"),
        NO, IT, ID1, ID2, PARAM);
  s.NERR = s.NERR + 1;
  if (ISEV > 2) stop(1002);
}

}  // namespace kav
