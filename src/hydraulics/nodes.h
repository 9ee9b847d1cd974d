// Node half of the unsteady network solver (run modes 0 and 1) and the
// downstream boundary relations.
//
// NODES1 refreshes the boundary values (INFLOW), writes one Newton-linearised
// continuity equation per node (LODMAT; a stage node imposes its stage, or
// with IBCTYP 1 / 2 the uniform-flow / rating-curve relation of DSBC / DSBC2),
// solves the block-tridiagonal system over the node groups with the dense
// matrix kit, limits every node stage correction to 1.0 ft, applies it to YN
// and records the largest in DYMAX. LINKS2 then carries the corrections into
// the links.
//
// Node-system storage (8-byte reals; the time loop owns it for the whole run,
// st().NODSYS, and hands it to NODES1 at every call), NMAX = JMAXG the leading
// dimension, NGRMAX = JNGROUP the number of group slices:
//   L, D, U  NMAX*NMAX each: lower, diagonal and upper block of the group
//            being solved, NG(g) x NG(g-1), NG(g) x NG(g), NG(g) x NG(g+1),
//            by columns with leading dimension NG(g)
//   R        NMAX: right side of the group; work vector of the back substitution
//   E        NMAX*NMAX*NGRMAX: slice g (offset (g-1)*NMAX*NMAX) holds
//            E_g = -(D + L*E_{g-1})^-1 * U
//   F        NMAX*NGRMAX: column g (offset (g-1)*NMAX) holds F_g, after the
//            back substitution the corrections of group g
//   W1 (8-byte), W2, W3, W4 (4-byte integers): NMAX each, work of INVERT
//
// Node groups: nodes are assigned to groups by MGROUP and to rows and columns
// by MPOS; the node records need not be given group by group. MPOS of a group
// must be 1..NG(g), each once: a repeated position leaves a row empty and the
// block singular (error 2); a position outside 1..NG(g) ends the run with an
// index diagnostic.
#pragma once

namespace kav {

// NODES1(DET, L, D, U, R, E, F, W1, W2, W3, W4, NMAX, NGRMAX): one node
// solution. DET := the determinant of the last block inverted (4 bytes,
// nonzero), or 0.0 when a block is singular: then error 2 is reported through
// ERRWAR (IT = the step, ID1 = the group, PARAM = 0.0) and the routine
// returns at once, YN, DYN and DYMAX as before the call. Regularity is judged
// in 8 bytes, so a regular block never returns 0.0 through 4-byte underflow.
// A node correction that is NaN passes into DYN, YN and DYMAX (see
// iteration_failed() in hydraulics/links.h).
void NODES1(float& DET, double* L, double* D, double* U, double* R, double* E, double* F,
            double* W1, int* W2, int* W3, int* W4, const int& NMAX, const int& NGRMAX);

// The block elimination over the node groups that NODES1 and TNODES1 share:
// each group's blocks are cleared (and R with clear_rhs) and loaded, the
// groups eliminated in order (x_g = E_g x_{g+1} + F_g), substituted back, and
// every node correction limited to 1.0 ft and applied to DYN and YN; largest
// := the largest correction, DET := the determinant of the last block in
// 4 bytes (nonzero when regular). A singular block: DET := 0.0, SINGRP := its
// group, error 2 reported, no node corrected, false returned. The storage
// checks name the routine ("NODES1 storage", ...).
struct NodeSolve {
  const char* routine;
  void (*load)(double* L, double* D, double* U, double* R, const int& MR, const int& NFIRST,
               const int& NLAST, const int& G);
  bool clear_rhs;
  void (*invert)(double* A, const int& N, double& DET8, double* W1, int* W2, int* W3, int* W4);
  void (*multiply)(const double* A, const double* B, double* C, const int& N, const int& K,
                   const int& M);
  void (*add)(const double* A, const double* B, double* C, const int& N, const int& M);
  void (*subtract)(const double* A, const double* B, double* C, const int& N, const int& M);
  void (*scale)(const double& S, double* A, const int& N, const int& M);
};
bool solve_node_groups(const NodeSolve& how, float& DET, float& largest, double* L, double* D,
                       double* U, double* R, double* E, double* F, double* W1, int* W2, int* W3,
                       int* W4, int NMAX, int NGRMAX);

// NODES1 without its INFLOW call: the node system with the boundary values
// VAL as they stand (unit tests set VAL by hand).
void solve_nodes(float& DET, double* L, double* D, double* U, double* R, double* E, double* F,
                 double* W1, int* W2, int* W3, int* W4, const int& NMAX, const int& NGRMAX);

// LODMAT(L, D, U, R, MR, NFIRST, NLAST, G): the equations of those nodes
// NFIRST..NLAST that belong to group G (MGROUP = G), MR = NG(G) being the
// order and leading dimension of the blocks. Expects L, D and U cleared;
// sets the rows of R of the group's nodes and adds the link terms.
//   stage node (NINQ < 0): D(p,p) = 1, R(p) = VAL(-NINQ) - YN, or after
//     DSBC (IBCTYP = 1) or DSBC2 (IBCTYP = 2) where a link arrives at the node
//     the correction they computed (stage_node_row)
//   other node: continuity VAL(NINQ) + sum arriving (Q(1) + dQ(1))
//     - sum leaving (Q(II) + dQ(II)) = 0 in the corrections of the end nodes
void LODMAT(double* L, double* D, double* U, double* R, const int& MR, const int& NFIRST,
            const int& NLAST, const int& G);

// The element of row `row` in the column of node c among the blocks of group
// G (order and leading dimension MR): in D when c belongs to G (or there is one
// group), in U (nu columns) when to a higher group, in L (nl columns) when to
// a lower one. A position MPOS(c) beyond its block ends the run with an index
// diagnostic. Shared by LODMAT and TLODMA1.
double& node_column(double* L, double* D, double* U, int MR, int nl, int nu, int G, int row, int c);

// The right side of the row of stage node n once DSBC or DSBC2 has run for
// it (IBCTYP 1 or 2, a link arriving at the node): the correction DYN(n) of
// the boundary relation, which VAL - YN, a difference of two 4-byte stages,
// would round to the resolution of a stage at the node's elevation; without
// a boundary relation the series stage less the node stage, VAL - YN.
double stage_node_row(int n);

// DSBC(N): uniform flow Q = KP*sqrt(SBC) at point 1 of the first link that
// arrives at node N (b): one Newton step with the downstream end relation of
// b without its upstream term. DYN(N) := the stage correction, VAL(|NINQ(N)|)
// := YN(N) + correction, X3(1,b) := 0 (LINKS2 then uses the same relation),
// SF(1,b) := SBC. A node where no link arrives keeps its series stage.
// A zero denominator holds the node stage for the iteration (correction 0).
void DSBC(const int& N);

// DSBC2(N): as DSBC with the rating curve Q = RATA*Y**RATB at the node stage
// (SF is not set).
void DSBC2(const int& N);

}  // namespace kav
