#include "hydraulics/matrix.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "common/capacities.h"
#include "common/layout.h"
#include "common/stop.h"
#include "common/units.h"

namespace kav {

namespace matkit {

// The arrays are raw storage: their orders are checked once per call against
// the capacity of the node blocks.
void check_order(const char* routine, int dim, int n) {
  if (n > MAXG) [[unlikely]]
    index_fault(routine, dim, n, MAXG);
}

}  // namespace matkit

namespace {

using matkit::check_order;

// Element (i,j), 1-based, of a matrix stored by columns with leading
// dimension n.
inline double& at(double* a, int n, int i, int j) {
  return a[static_cast<std::size_t>(j - 1) * n + (i - 1)];
}

// Dump of a singular matrix as it stands at the failing step: the order, then
// every element by columns, eight a line (card echo, unit 3).
void dump_singular(const double* A, int N) {
  std::vector<OutArg> args;
  args.reserve(static_cast<std::size_t>(N) * N + 1);
  args.emplace_back(N);
  for (int e = 0; e < N * N; ++e) args.emplace_back(A[e]);
  write_args(UNIT_ECHO, KAV_LAYOUT("(1X,I5,/,1(8G10.3))"), args);
}

}  // namespace

namespace matkit {

double invert(const char* routine, double* A, int N, double* W1, int* W2, int* W3, int* W4,
              void (*dump)(const double* A, int N)) {
  check_order(routine, 1, N);
  double det = 1.0;
  if (N < 1) return det;

  // Rows and columns already used as pivots (the same information as
  // W2(1..k-1) and W3(1..k-1), kept as flags for the search).
  bool row_used[MAXG + 1] = {};
  bool col_used[MAXG + 1] = {};

  for (int k = 1; k <= N; ++k) {
    // Pivot search row by row; the first of equal magnitudes wins.
    double c = 0.0;
    int pi = 0;
    int pj = 0;
    for (int i = 1; i <= N; ++i) {
      if (row_used[i]) continue;
      for (int j = 1; j <= N; ++j) {
        if (col_used[j]) continue;
        const double a = at(A, N, i, j);
        if (std::fabs(a) > std::fabs(c)) {
          c = a;
          pi = i;
          pj = j;
        }
      }
    }
    if (!(std::fabs(c) > PIVOT_MIN)) {
      dump(A, N);
      return 0.0;
    }
    W2[k - 1] = pi;
    W3[k - 1] = pj;
    row_used[pi] = true;
    col_used[pj] = true;
    det *= c;

    for (int l = 1; l <= N; ++l) at(A, N, pi, l) /= c;
    at(A, N, pi, pj) = 1.0 / c;
    for (int r = 1; r <= N; ++r) {
      if (r == pi) continue;
      // The multiplier is held in 4 bytes.
      const double t = static_cast<float>(at(A, N, r, pj));
      at(A, N, r, pj) = -t / c;
      for (int l = 1; l <= N; ++l) {
        if (l == pj) continue;
        at(A, N, r, l) -= t * at(A, N, pi, l);
      }
    }
  }

  // Sign of the determinant: the parity of the permutation that takes the
  // pivot rows to the pivot columns, counted by exchanges while sorting.
  for (int k = 1; k <= N; ++k) W4[W2[k - 1] - 1] = W3[k - 1];
  int exchanges = 0;
  for (int i = 1; i < N; ++i) {
    for (int l = i + 1; l <= N; ++l) {
      if (W4[l - 1] < W4[i - 1]) {
        const int t = W4[l - 1];
        W4[l - 1] = W4[i - 1];
        W4[i - 1] = t;
        ++exchanges;
      }
    }
  }
  if (exchanges % 2 == 1) det = -det;

  // Reordering: row W2(k) moves to row W3(k), then column W3(k) to column
  // W2(k); A then holds the inverse of the matrix given.
  for (int l = 1; l <= N; ++l) {
    for (int k = 1; k <= N; ++k) W1[W3[k - 1] - 1] = at(A, N, W2[k - 1], l);
    for (int r = 1; r <= N; ++r) at(A, N, r, l) = W1[r - 1];
  }
  for (int r = 1; r <= N; ++r) {
    for (int k = 1; k <= N; ++k) W1[W2[k - 1] - 1] = at(A, N, r, W3[k - 1]);
    for (int l = 1; l <= N; ++l) at(A, N, r, l) = W1[l - 1];
  }
  return det;
}

float det4(double det) {
  const float d = static_cast<float>(det);
  // A regular matrix keeps a nonzero determinant below the 4-byte range.
  if (d == 0.0f && det != 0.0) return det > 0.0 ? FLT_MIN : -FLT_MIN;
  return d;
}

void multiply(const char* routine, const double* A, const double* B, double* C, int N, int K,
              int M) {
  check_order(routine, 1, N);
  check_order(routine, 2, K);
  check_order(routine, 3, M);
  if (N < 1 || M < 1) return;
  for (int e = 0; e < N * M; ++e) C[e] = 0.0;
  for (int j = 0; j < M; ++j) {
    for (int i = 0; i < N; ++i) {
      double sum = 0.0;
      for (int p = 0; p < K; ++p) sum += A[p * N + i] * B[j * K + p];
      C[j * N + i] = sum;
    }
  }
}

void add(const char* routine, const double* A, const double* B, double* C, int N, int M) {
  check_order(routine, 1, N);
  check_order(routine, 2, M);
  if (N < 1 || M < 1) return;
  for (int e = 0; e < N * M; ++e) C[e] = A[e] + B[e];
}

void subtract(const char* routine, const double* A, const double* B, double* C, int N, int M) {
  check_order(routine, 1, N);
  check_order(routine, 2, M);
  if (N < 1 || M < 1) return;
  for (int e = 0; e < N * M; ++e) C[e] = A[e] - B[e];
}

void scale(const char* routine, double S, const double* A, double* B, int N, int M) {
  check_order(routine, 1, N);
  check_order(routine, 2, M);
  if (N < 1 || M < 1) return;
  for (int e = 0; e < N * M; ++e) B[e] = S * A[e];
}

}  // namespace matkit

void INVERT(double* A, const int& N, double& DET8, double* W1, int* W2, int* W3, int* W4) {
  DET8 = matkit::invert("INVERT", A, N, W1, W2, W3, W4, dump_singular);
}

void INVERT(double* A, const int& N, float& DET, double* W1, int* W2, int* W3, int* W4) {
  DET = matkit::det4(matkit::invert("INVERT", A, N, W1, W2, W3, W4, dump_singular));
}

void MATMLT(const double* A, const double* B, double* C, const int& N, const int& K, const int& M) {
  matkit::multiply("MATMLT", A, B, C, N, K, M);
}

void MATADD(const double* A, const double* B, double* C, const int& N, const int& M) {
  matkit::add("MATADD", A, B, C, N, M);
}

void MATSUB(const double* A, const double* B, double* C, const int& N, const int& M) {
  matkit::subtract("MATSUB", A, B, C, N, M);
}

void SCAMAT(const double& S, double* A, const int& N, const int& M) {
  matkit::scale("SCAMAT", S, A, A, N, M);
}

}  // namespace kav
