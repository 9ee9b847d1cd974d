// Node half of the steady network solver (run mode 2) and its dense matrix
// kit.
//
// TNODES1 writes one Newton-linearised continuity equation per node from the
// link relations of TLINKS1 (TLODMA1; a stage node imposes its stage, or
// with IBCTYP 1 / 2 the uniform-flow / rating-curve relation of DSBC /
// DSBC2), solves the block-tridiagonal system over the node groups, limits
// every node correction to 1.0 ft, applies it to YN and records the largest
// in DYNMAX. Unlike NODES1 it does not refresh the boundary values: the time
// loop calls INFLOW once per step.
//
// The storage is the node system of the unsteady solver (st().NODSYS, layout
// in hydraulics/nodes.h), handed over by the time loop with NMAX = JMAXG and
// NGRMAX = JNGROUP.
//
// Node groups: as in NODES1, a node belongs to the group MGROUP and to the
// row and column MPOS of its group's blocks; the node records need not be
// given group by group. MPOS of a group must be 1..NG(g), each once.
//
// Matrices of the kit are 8-byte reals stored by columns with the row count
// as leading dimension (element (i,j) of an N x M matrix is the
// ((j-1)*N + i)-th value). Orders and counts are read only; an order above
// MAXG ends the run with an index diagnostic; N or M below 1 does nothing.
#pragma once

namespace kav {

// TNODES1(DET, L, D, U, R, E, F, W1, W2, W3, W4, NMAX, NGRMAX): one node
// solution. DET := the determinant of the last block inverted (4 bytes,
// nonzero), or 0.0 when a block is singular: TINVERT then dumps the block to
// the main listing, error 2 is reported through ERRWAR (IT = the step, ID1 =
// the group, PARAM = 0.0) and the routine returns at once: no node is
// corrected, DYN, YN and DYNMAX keep their values. Regularity is judged in
// 8 bytes, so a regular block never returns 0.0 through 4-byte underflow.
//
// When the largest correction is exactly 1.0 ft (a limited one) at the last
// permitted iteration (ITHYD = MITHYD), the main listing receives
// "NODE-LEVEL CORRECTIONS AT IT=..." with IT, ITHYD, the last group orders
// ngl and ngr of the elimination and the correction in output units.
void TNODES1(float& DET, double* L, double* D, double* U, double* R, double* E, double* F,
             double* W1, int* W2, int* W3, int* W4, const int& NMAX, const int& NGRMAX);

// TLODMA1(L, D, U, R, MR, NFIRST, NLAST, K): the equations of those nodes
// NFIRST..NLAST that belong to group K (MGROUP = K), MR = NG(K) being the
// order and leading dimension of the blocks. Expects L, D and U cleared;
// sets the rows of R of the group's nodes. For node n in row m = MPOS(n):
//   stage node (NINQ < 0)  D(m,m) = 1, R(m) = VAL(-NINQ) - YN(n), after DSBC
//                          (IBCTYP 1) or DSBC2 (IBCTYP 2); the link relations
//                          stay as TLINKS1 built them (DSBC clears X3(1) of
//                          the outlet link for the unsteady scheme; here it
//                          is kept for the stage of point 2)
//   other node             sum over its links l (s = +1 leaving, -1
//                          arriving, k = II(|l|)-1):
//                          -s*X1(k,|l|) in the column of MD(|l|),
//                          -s*X3(k,|l|) in the column of MU(|l|),
//                          R(m) = -VAL(NINQ) (NINQ > 0) + sum s*(X2 + Q(k,|l|))
//                          so that leaving minus arriving discharge after the
//                          corrections equals the node inflow
//   held node (node_held)  D(m,m) = 1, R(m) = 0
// A column belongs to D when its node is in group K, to L when in a lower
// group, to U when in a higher one.
void TLODMA1(double* L, double* D, double* U, double* R, const int& MR, const int& NFIRST,
             const int& NLAST, const int& K);

// TINVERT(A, W1, W2, W3, W4, N, DET): A (N x N) := its inverse by Gauss-Jordan
// elimination with full pivoting, as INVERT (hydraulics/matrix.h), DET := its
// determinant in 4 bytes (a regular matrix below the 4-byte range gets the
// smallest normal magnitude with its sign). Singular (no pivot above
// PIVOT_MIN at some step): the record "(1X,I5,/,1(10G10.3))" with N and the
// N*N elements as they stand (by columns, ten a line) goes to the main
// listing (unit 4), DET := 0.0, A stays partly reduced.
void TINVERT(double* A, double* W1, int* W2, int* W3, int* W4, const int& N, float& DET);

// As TINVERT, with the determinant in 8 bytes: 0.0 exactly when singular.
void TINVERT(double* A, double* W1, int* W2, int* W3, int* W4, const int& N, double& DET8);

// C (N x M) := A (N x K) * B (K x M); C cleared first, not shared with A or B.
void TMATMLT(const double* A, const double* B, double* C, const int& N, const int& K, const int& M);
// C := A + B and C := A - B over N x M elements; C may be A or B.
void TMATADD(const double* A, const double* B, double* C, const int& N, const int& M);
void TMATSUB(const double* A, const double* B, double* C, const int& N, const int& M);
// y (N) := A (N x M) * x (M); y cleared first, not shared with A or x.
void TMATVEC(const double* A, const double* x, double* y, const int& N, const int& M);
// y (N) := s*x; y may be x.
void TSCAVEC(const double& S, const double* x, double* y, const int& N);
// B (N x M) := s*A; B may be A.
void TSCAMAT(const double& S, const double* A, double* B, const int& N, const int& M);

}  // namespace kav
