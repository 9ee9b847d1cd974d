#include "hydraulics/tnodes.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/capacities.h"
#include "common/errwar.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "hydraulics/matrix.h"
#include "hydraulics/nodes.h"
#include "hydraulics/tlinks.h"

namespace kav {

namespace {

// Element (i,j), 1-based, of a matrix stored by columns with leading
// dimension ld.
inline double& at(double* a, int ld, int i, int j) {
  return a[static_cast<std::size_t>(j - 1) * ld + (i - 1)];
}

using matkit::check_order;
using matkit::det4;

// Dump of a singular block as it stands at the failing step: the order, then
// every element by columns, ten a line (main listing).
void dump_singular(const double* A, int N) {
  std::vector<OutArg> args;
  args.reserve(static_cast<std::size_t>(N) * N + 1);
  args.emplace_back(N);
  for (int e = 0; e < N * N; ++e) args.emplace_back(A[e]);
  write_args(UNIT_MAIN, KAV_LAYOUT("(1X,I5,/,1(10G10.3))"), args);
}

// The links arriving at node n whose X3(1) DSBC / DSBC2 may clear, with
// their values, so that the steady relations survive the boundary step.
struct SavedX3 {
  int n = 0;
  int link[KMAX];
  float x3[KMAX];
};

void save_x3(const State& s, int node, SavedX3& v) {
  v.n = 0;
  for (int j = 1; j <= s.KK(node) && v.n < KMAX; ++j) {
    const int l = s.LL(node, j);
    if (l < 0) {
      v.link[v.n] = -l;
      v.x3[v.n] = s.X3(1, -l);
      ++v.n;
    }
  }
}

void restore_x3(State& s, const SavedX3& v) {
  for (int j = 0; j < v.n; ++j) s.X3(1, v.link[j]) = v.x3[j];
}

}  // namespace

void TINVERT(double* A, double* W1, int* W2, int* W3, int* W4, const int& N, double& DET8) {
  DET8 = matkit::invert("TINVERT", A, N, W1, W2, W3, W4, dump_singular);
}

void TINVERT(double* A, double* W1, int* W2, int* W3, int* W4, const int& N, float& DET) {
  DET = det4(matkit::invert("TINVERT", A, N, W1, W2, W3, W4, dump_singular));
}

void TMATMLT(const double* A, const double* B, double* C, const int& N, const int& K,
             const int& M) {
  matkit::multiply("TMATMLT", A, B, C, N, K, M);
}

void TMATADD(const double* A, const double* B, double* C, const int& N, const int& M) {
  matkit::add("TMATADD", A, B, C, N, M);
}

void TMATSUB(const double* A, const double* B, double* C, const int& N, const int& M) {
  matkit::subtract("TMATSUB", A, B, C, N, M);
}

void TMATVEC(const double* A, const double* x, double* y, const int& N, const int& M) {
  matkit::multiply("TMATVEC", A, x, y, N, M, 1);
}

void TSCAVEC(const double& S, const double* x, double* y, const int& N) {
  matkit::scale("TSCAVEC", S, x, y, N, 1);
}

void TSCAMAT(const double& S, const double* A, double* B, const int& N, const int& M) {
  matkit::scale("TSCAMAT", S, A, B, N, M);
}

void TLODMA1(double* L, double* D, double* U, double* R, const int& MR, const int& NFIRST,
             const int& NLAST, const int& K) {
  State& s = st();
  const int ngl = K > 1 ? s.NG(K - 1) : 0;
  const int ngr = K < s.JNGROUP ? s.NG(K + 1) : 0;
  for (int n = NFIRST; n <= NLAST; ++n) {
    if (s.MGROUP(n) != K) continue;
    const int m = s.MPOS(n);
    if (m < 1 || m > MR) index_fault("MPOS", 1, m, MR);

    // A link without a finite relation holds the node's level.
    if (node_held(n)) {
      at(D, MR, m, m) = 1.0;
      R[m - 1] = 0.0;
      continue;
    }

    if (s.NINQ(n) < 0) {
      // Stage node: the row imposes the stage of its series or of the
      // downstream boundary relation. DSBC / DSBC2 clear X3(1) of the
      // outlet link for the unsteady back substitution; the steady relation
      // needs it to correct the stage of the link's point 2.
      at(D, MR, m, m) = 1.0;
      if (s.IBCTYP == 1 || s.IBCTYP == 2) {
        SavedX3 saved;
        save_x3(s, n, saved);
        if (s.IBCTYP == 1)
          DSBC(n);
        else
          DSBC2(n);
        restore_x3(s, saved);
      }
      R[m - 1] = stage_node_row(n);
      continue;
    }

    // Continuity: leaving minus arriving discharge equals the node inflow.
    double r = s.NINQ(n) > 0 ? -static_cast<double>(s.VAL(s.NINQ(n))) : 0.0;
    for (int j = 1; j <= s.KK(n); ++j) {
      const int l = s.LL(n, j);
      const int lam = std::abs(l);
      const int kap = s.II(lam) - 1;
      if (kap < 1) continue;
      const double sg = l > 0 ? 1.0 : -1.0;
      node_column(L, D, U, MR, ngl, ngr, K, m, s.MD(lam)) -= sg * s.X1(kap, lam);
      node_column(L, D, U, MR, ngl, ngr, K, m, s.MU(lam)) -= sg * s.X3(kap, lam);
      // The link discharge at its point II-1, the lower point of its last
      // reach, for arriving and leaving links alike.
      r += sg * (static_cast<double>(s.X2(kap, lam)) + s.Q(kap, lam));
    }
    R[m - 1] = r;
  }
}

namespace {

// The steady solver's own loader and dense kit (the blocks it cannot invert
// go to the main listing).
const NodeSolve STEADY{
    "TNODES1",
    TLODMA1,
    true,
    [](double* A, const int& N, double& det, double* W1, int* W2, int* W3, int* W4) {
      TINVERT(A, W1, W2, W3, W4, N, det);
    },
    TMATMLT,
    TMATADD,
    TMATSUB,
    [](const double& S, double* A, const int& N, const int& M) { TSCAMAT(S, A, A, N, M); },
};

}  // namespace

void TNODES1(float& DET, double* L, double* D, double* U, double* R, double* E, double* F,
             double* W1, int* W2, int* W3, int* W4, const int& NMAX, const int& NGRMAX) {
  State& s = st();
  float m = 0.0f;
  if (!solve_node_groups(STEADY, DET, m, L, D, U, R, E, F, W1, W2, W3, W4, NMAX, NGRMAX)) return;

  // A limited correction at the last permitted iteration is listed, with the
  // orders of the groups below the last one and above the first one.
  if (m == 1.0f && s.ITHYD == s.MITHYD) {
    const int ngroups = s.JNGROUP;
    const int ngl = ngroups > 1 ? s.NG(ngroups - 1) : 0;
    const int ngr = ngroups > 1 ? s.NG(2) : 0;
    write(UNIT_MAIN,
          KAV_LAYOUT("(/,T5,'NODE-LEVEL CORRECTIONS AT IT=',I5,' ITHYD=',I5,' ngl=',I5,"
                     "' ngr=',I5,/,1(T5,25F5.1))"),
          s.IT, s.ITHYD, ngl, ngr, r4(static_cast<double>(m) * s.CONV(1)));
  }
  s.DYNMAX = m;
}

}  // namespace kav
