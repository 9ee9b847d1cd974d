// Dense matrix kit of the node system: small matrices of 8-byte reals (node
// blocks of order at most MAXG = 15), stored by columns with the row count as
// leading dimension: element (i,j) of an N x M matrix is a[(j-1)*N + (i-1)].
// A vector of N values is a matrix of one column.
//
//   INVERT  A := inverse of A (Gauss-Jordan in place, full pivoting), DET
//   MATMLT  C := A*B            (C must not share storage with A or B)
//   MATADD  C := A + B          (C may be A or B)
//   MATSUB  C := A - B          (C may be A or B)
//   SCAMAT  A := s*A
//
// Orders and counts are read only. A routine given N or M below 1 does
// nothing; MATMLT given K below 1 returns C cleared. An order above MAXG ends
// the run with an index diagnostic (the arrays are not checked element by
// element: every order is checked once per call).
//
// Callers: NODES1 (block elimination of the unsteady node system); the kit's
// core also serves the steady node solver TNODES1 (hydraulics/tnodes.h).
#pragma once

namespace kav {

// Pivot threshold of INVERT: a step whose largest remaining element does not
// exceed it in magnitude makes the matrix singular. It is the 4-byte value of
// 1.0E-5 (9.99999974737875E-6), compared with the 8-byte pivot.
inline constexpr double PIVOT_MIN = static_cast<double>(1.0e-5f);

// INVERT(A, N, DET, W1, W2, W3, W4): replaces the N x N matrix A by its
// inverse. DET := its determinant rounded to 4 bytes; 0.0 exactly when the
// matrix is singular (no pivot above PIVOT_MIN at some step). A regular
// matrix whose determinant lies below the 4-byte range gets the smallest
// normal 4-byte magnitude with the determinant's sign, so that DET = 0.0
// always means singular.
//
// Work storage of N entries each: W1 one row or column during the final
// reordering, W2 / W3 the pivot row / column of each step, W4 the pivot order
// used for the sign of the determinant.
//
// Singular: the record "(1X,I5,/,1(8G10.3))" with N and the N*N elements of
// A as they stand (partly reduced, by columns) goes to the card echo
// (unit 3); A is not restored. With N below 1, DET = 1.0 and nothing changes.
void INVERT(double* A, const int& N, float& DET, double* W1, int* W2, int* W3, int* W4);

// As INVERT, with the determinant in 8 bytes: DET8 = 0.0 exactly when the
// matrix is singular (a regular block of order <= 15 has |det| > 1e-75).
void INVERT(double* A, const int& N, double& DET8, double* W1, int* W2, int* W3, int* W4);

// MATMLT(A, B, C, N, K, M): C (N x M) := A (N x K) * B (K x M).
void MATMLT(const double* A, const double* B, double* C, const int& N, const int& K, const int& M);

// MATADD(A, B, C, N, M) and MATSUB(A, B, C, N, M): element by element over
// the N*M elements of N x M matrices.
void MATADD(const double* A, const double* B, double* C, const int& N, const int& M);
void MATSUB(const double* A, const double* B, double* C, const int& N, const int& M);

// SCAMAT(S, A, N, M): A (N x M) := S*A.
void SCAMAT(const double& S, double* A, const int& N, const int& M);

// The dense kit's core, shared with the steady twins of the node solver
// (TINVERT, TMATMLT, ...): each takes the name of the routine it serves for
// the diagnostic of an order beyond the node blocks.
namespace matkit {

// Order check of raw block storage (at most MAXG).
void check_order(const char* routine, int dim, int n);

// Gauss-Jordan inversion in place with full pivoting; returns the
// determinant in 8 bytes, 0.0 when a step finds no pivot above PIVOT_MIN,
// after dump(A, N) has written the matrix as it then stands.
double invert(const char* routine, double* A, int N, double* W1, int* W2, int* W3, int* W4,
              void (*dump)(const double* A, int N));

// The 4-byte determinant returned to the callers: 0.0 only for a singular
// matrix (a regular one whose value underflows keeps +-FLT_MIN).
float det4(double det);

void multiply(const char* routine, const double* A, const double* B, double* C, int N, int K,
              int M);
void add(const char* routine, const double* A, const double* B, double* C, int N, int M);
void subtract(const char* routine, const double* A, const double* B, double* C, int N, int M);
// B := S*A over N x M elements; B may be A.
void scale(const char* routine, double S, const double* A, double* B, int N, int M);

}  // namespace matkit

}  // namespace kav
