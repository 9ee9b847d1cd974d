#include "hydraulics/nodes.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "common/capacities.h"
#include "common/errwar.h"
#include "common/mathx.h"
#include "common/reports.h"
#include "common/state.h"
#include "common/stop.h"
#include "hydraulics/inflow.h"
#include "hydraulics/matrix.h"

namespace kav {

namespace {

// Element (i,j), 1-based, of a block stored by columns with leading
// dimension ld.
inline double& at(double* a, int ld, int i, int j) {
  return a[static_cast<std::size_t>(j - 1) * ld + (i - 1)];
}

// The link whose point 1 lies at node n: the first arriving entry of its
// list, 0 when every link leaves the node.
int first_arriving(const State& s, int n) {
  for (int k = 1; k <= s.KK(n); ++k) {
    if (s.LL(n, k) < 0) return -s.LL(n, k);
  }
  return 0;
}

// Stage correction, series value and end relation of a downstream boundary
// node after one Newton step dY = num / den of its boundary relation. A zero
// denominator gives no step: the node stage is held for the iteration.
void boundary_step(State& s, int N, int b, double num, double den) {
  const double dY = den != 0.0 ? num / den : 0.0;
  s.DYN(N) = r4(dY);
  s.VAL(std::abs(s.NINQ(N))) = r4(static_cast<double>(s.YN(N)) + dY);
  s.X3(1, b) = 0.0f;
}

}  // namespace

double stage_node_row(int n) {
  const State& s = st();
  if ((s.IBCTYP == 1 || s.IBCTYP == 2) && first_arriving(s, n) != 0) return s.DYN(n);
  return static_cast<double>(s.VAL(-s.NINQ(n))) - s.YN(n);
}

void DSBC(const int& N) {
  State& s = st();
  const int b = first_arriving(s, N);
  if (b == 0) return;
  s.SF(1, b) = s.SBC;
  const double root = r4(xsqrt(s.SBC));
  // Q + dQ = sqrt(SBC) (K + K' dY), dQ = X1 dY + X2 at the downstream end.
  const double num = root * s.KP(1, b) - s.Q(1, b) - s.X2(1, b);
  const double den = s.X1(1, b) - root * s.DKDY(1, b);
  boundary_step(s, N, b, num, den);
}

void DSBC2(const int& N) {
  State& s = st();
  const int b = first_arriving(s, N);
  if (b == 0) return;
  const double y = s.YN(N);
  const double A = s.RATA;
  const double B = s.RATB;
  // Q + dQ = Qr + Qr' dY on the rating Q = RATA Y**RATB.
  const double Qr = r4(A * xpow(y, B));
  const double Qrp = r4(A * B * xpow(y, B - 1.0));
  const double num = Qr - s.Q(1, b) - s.X2(1, b);
  const double den = s.X1(1, b) - Qrp;
  boundary_step(s, N, b, num, den);
}

double& node_column(double* L, double* D, double* U, int MR, int nl, int nu, int G, int row,
                    int c) {
  const State& s = st();
  const int q = s.MPOS(c);
  const int gc = s.MGROUP(c);
  double* B;
  int cols;
  if (s.JNGROUP == 1 || gc == G) {
    B = D;
    cols = MR;
  } else if (gc > G) {
    B = U;
    cols = nu;
  } else {
    B = L;
    cols = nl;
  }
  if (q < 1 || q > cols) index_fault("MPOS", 1, q, cols);
  return at(B, MR, row, q);
}

void LODMAT(double* L, double* D, double* U, double* R, const int& MR, const int& NFIRST,
            const int& NLAST, const int& G) {
  State& s = st();
  const int nl = G > 1 ? s.NG(G - 1) : 0;
  const int nu = G < s.JNGROUP ? s.NG(G + 1) : 0;
  for (int n = NFIRST; n <= NLAST; ++n) {
    if (s.MGROUP(n) != G) continue;
    const int p = s.MPOS(n);
    if (p < 1 || p > MR) index_fault("MPOS", 1, p, MR);

    if (s.NINQ(n) < 0) {
      // Stage node: the row imposes the stage of its series, or of its
      // downstream boundary relation.
      at(D, MR, p, p) = 1.0;
      if (s.IBCTYP == 1) {
        DSBC(n);
      } else if (s.IBCTYP == 2) {
        DSBC2(n);
      }
      R[p - 1] = stage_node_row(n);
      continue;
    }

    // Continuity of the node: inflow series + arriving - leaving = 0.
    double r = s.NINQ(n) >= 1 ? -static_cast<double>(s.VAL(s.NINQ(n))) : 0.0;
    for (int k = 1; k <= s.KK(n); ++k) {
      const int l = s.LL(n, k);
      const int w = std::abs(l);
      const int c = s.MU(w) == n ? s.MD(w) : s.MU(w);
      double& other = node_column(L, D, U, MR, nl, nu, G, p, c);
      if (l > 0) {
        // Leaving: its point II lies at n, point 1 at c.
        other -= s.Y1(1, w);
        at(D, MR, p, p) -= s.Y3(1, w);
        r += static_cast<double>(s.Y2(1, w)) + s.Q(s.II(w), w);
      } else {
        // Arriving: its point 1 lies at n, point II at c.
        at(D, MR, p, p) += s.X1(1, w);
        other += s.X3(1, w);
        r -= static_cast<double>(s.X2(1, w)) + s.Q(1, w);
      }
    }
    R[p - 1] = r;
  }
}

bool solve_node_groups(const NodeSolve& how, float& DET, float& largest, double* L, double* D,
                       double* U, double* R, double* E, double* F, double* W1, int* W2, int* W3,
                       int* W4, int NMAX, int NGRMAX) {
  State& s = st();
  const int ngr = s.JNGROUP;
  // The storage diagnostics name the solver.
  auto fault = [&](const char* what, int dim, int value, int limit) {
    index_fault((std::string(how.routine) + what).c_str(), dim, value, limit);
  };
  if (NMAX < 1 || NMAX > MAXG) fault(" storage", 1, NMAX, MAXG);
  if (NGRMAX < 1 || NGRMAX > NGROUP) fault(" storage", 3, NGRMAX, NGROUP);
  if (ngr > NGRMAX) fault(" groups", 1, ngr, NGRMAX);
  for (int g = 1; g <= ngr; ++g) {
    if (s.NG(g) > NMAX) fault(" group order", 1, s.NG(g), NMAX);
  }
  const int blk = NMAX * NMAX;
  const double minus1 = -1.0;
  const int one = 1;
  const int first = 1;

  // Forward elimination group by group: x_g = E_g x_{g+1} + F_g.
  double det = 1.0;
  for (int g = 1; g <= ngr; ++g) {
    const int MR = s.NG(g);
    const int NL = g > 1 ? s.NG(g - 1) : 0;
    const int NU = g < ngr ? s.NG(g + 1) : 0;
    for (int e = 0; e < blk; ++e) {
      L[e] = 0.0;
      D[e] = 0.0;
      U[e] = 0.0;
    }
    if (how.clear_rhs)
      for (int e = 0; e < NMAX; ++e) R[e] = 0.0;
    how.load(L, D, U, R, MR, first, s.JNODES, g);
    double* Eg = E + static_cast<std::size_t>(g - 1) * blk;
    double* Fg = F + static_cast<std::size_t>(g - 1) * NMAX;
    if (g > 1) {
      // D := D + L E_{g-1}, built in slice g of E.
      const double* Ep = E + static_cast<std::size_t>(g - 2) * blk;
      how.multiply(L, Ep, Eg, MR, NL, MR);
      how.add(Eg, D, D, MR, MR);
    }
    how.invert(D, MR, det, W1, W2, W3, W4);
    if (det == 0.0) {
      DET = 0.0f;
      s.SINGRP = g;
      ERRWAR(2, report::SINGULAR_GROUP, s.IT, g, 0, DET);
      return false;
    }
    if (NU > 0) {
      how.multiply(D, U, Eg, MR, MR, NU);
      how.scale(minus1, Eg, MR, NU);
    }
    if (g == 1) {
      how.multiply(D, R, Fg, MR, MR, one);
    } else {
      // F_g := D^-1 (R - L F_{g-1}).
      const double* Fp = F + static_cast<std::size_t>(g - 2) * NMAX;
      how.multiply(L, Fp, Fg, MR, NL, one);
      how.subtract(Fg, R, R, MR, one);
      how.multiply(D, R, Fg, MR, MR, one);
      how.scale(minus1, Fg, MR, one);
    }
  }

  // Back substitution: F_v := F_v + E_v F_{v+1}.
  for (int v = ngr - 1; v >= 1; --v) {
    const int nv = s.NG(v);
    const int nw = s.NG(v + 1);
    double* Fv = F + static_cast<std::size_t>(v - 1) * NMAX;
    how.multiply(E + static_cast<std::size_t>(v - 1) * blk, Fv + NMAX, R, nv, nw, one);
    how.add(R, Fv, Fv, nv, one);
  }

  // Node corrections, each limited to 1 ft.
  float m = 0.0f;
  for (int n = 1; n <= s.JNODES; ++n) {
    const int g = s.MGROUP(n);
    if (g < 1 || g > ngr) index_fault("MGROUP", 1, g, ngr);
    const int p = s.MPOS(n);
    if (p < 1 || p > s.NG(g)) index_fault("MPOS", 1, p, s.NG(g));
    float c = r4(F[static_cast<std::size_t>(g - 1) * NMAX + (p - 1)]);
    if (std::fabs(c) > 1.0f) c = std::copysign(1.0f, c);
    s.DYN(n) = c;
    s.YN(n) = r4(static_cast<double>(s.YN(n)) + c);
    m = max_abs(m, c);
  }
  largest = m;
  // The determinant of the last block in 4 bytes, nonzero for a regular one.
  DET = matkit::det4(det);
  return true;
}

namespace {

// The unsteady solver's own loader and dense kit.
const NodeSolve UNSTEADY{
    "NODES1", LODMAT, false, INVERT, MATMLT, MATADD, MATSUB, SCAMAT,
};

}  // namespace

void solve_nodes(float& DET, double* L, double* D, double* U, double* R, double* E, double* F,
                 double* W1, int* W2, int* W3, int* W4, const int& NMAX, const int& NGRMAX) {
  float largest = 0.0f;
  if (solve_node_groups(UNSTEADY, DET, largest, L, D, U, R, E, F, W1, W2, W3, W4, NMAX, NGRMAX))
    st().DYMAX = largest;
}

void NODES1(float& DET, double* L, double* D, double* U, double* R, double* E, double* F,
            double* W1, int* W2, int* W3, int* W4, const int& NMAX, const int& NGRMAX) {
  INFLOW();
  solve_nodes(DET, L, D, U, R, E, F, W1, W2, W3, W4, NMAX, NGRMAX);
}

}  // namespace kav
