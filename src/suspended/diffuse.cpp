// Implicit diffusion steps of the suspended load.
//
// Every system here is tridiagonal: of order II(L) for the longitudinal
// dispersion along a link, of order nstube for the transverse mixing at a
// point. The defined solution is X = A^-1 B with the inverse formed by
// INVERS1 (Gauss-Jordan in place, no pivoting, a zero pivot decouples its
// row). Forming the inverse costs O(n^3) and LONGDIFF runs two systems of
// up to 200 unknowns per link, class, tube and sub-step, so the systems are
// solved by a tridiagonal elimination in O(n) instead, and through INVERS1
// only when the elimination would not give the same solution.
//
// Why that is the same solution: without pivoting, the Gauss-Jordan pivot k
// of a tridiagonal matrix is changed only by pivot k-1 (every other row has
// a zero in the pivot column when its turn comes), so the pivots of INVERS1
// are those of the tridiagonal elimination. While every pivot is nonzero
// and finite, INVERS1 forms the true inverse (up to rounding), and the
// elimination gives the same A^-1 B up to rounding. The pivots are therefore
// followed as INVERS1 forms them (4-byte values: row k-1 divided by its
// pivot, then a(k,k) - a(k,k-1) times that), and a zero or non-finite pivot,
// or a solution that is not finite, sends the system to INVERS1 so that the
// zero-pivot rule and the inf/NaN arithmetic keep their defined effect.
//
// The work storage A, B, X is the caller's. The elimination reads only the
// band of A, so only the band is set when a system is built; the rest of
// the n x n block is cleared when INVERS1 is needed.
#include "suspended/diffuse.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "common/capacities.h"
#include "common/mathx.h"
#include "common/state.h"
#include "sediment/pointvol.h"

namespace kav {

namespace {

// Points 1..n of one row of a per-point table (the point index first, so
// contiguous): the row is checked against the table once, at both ends, and
// then walked as p[I - 1] in the inner loops.
template <class Tab, class... Rest>
auto points(Tab& t, int n, Rest... rest) {
  static_assert(Tab::stride(0) == 1);
  (void)t(n, rest...);
  return &t(1, rest...);
}

// The band of the work matrix, A(i,j) = a[(i-1) + (j-1)*LD], checked once
// for the order n.
constexpr std::size_t LD = SusMatrix::stride(1);
inline std::size_t at(int i, int j) {
  return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * LD;
}

// Largest magnitude of a concentration gradient after a diffusion step.
constexpr float GMAX = 1.0e-7f;

inline float limit_gradient(float g) {
  if (std::fabs(g) > GMAX) return g >= 0.0f ? GMAX : -GMAX;
  return g;
}

// Row j of the band of a system of order n in the work matrix a (checked
// for the order by the caller): A(j,j-1) = lo, A(j,j) = di, A(j,j+1) = up;
// the entries outside the matrix are not touched.
inline void set_row(float* a, int n, int j, double lo, double di, double up) {
  if (j > 1) a[at(j, j - 1)] = r4(lo);
  a[at(j, j)] = r4(di);
  if (j < n) a[at(j, j + 1)] = r4(up);
}

// Tridiagonal elimination of the system of order n >= 2 held in the band of
// A, in double, the solution rounded into X. Returns false, with X
// undefined, when INVERS1 would meet a zero or non-finite pivot or when the
// solution is not finite.
bool solve_band(const SusMatrix& A, const SusVectorB& B, SusVectorX& X, int n) {
  (void)A(n, n);
  const float* a = &A(1, 1);
  const float* b = points(B, n);
  float* x = points(X, n);
  double cp[IMAX];  // upper coefficients of the eliminated rows
  double dp[IMAX];  // right-hand sides of the eliminated rows
  float piv = a[at(1, 1)];
  if (piv == 0.0f || !std::isfinite(piv)) return false;
  float up = a[at(1, 2)];
  double rm = 1.0 / piv;
  cp[0] = up * rm;
  dp[0] = b[0] * rm;
  for (int k = 2; k <= n; ++k) {
    const float lo = a[at(k, k - 1)];
    const float di = a[at(k, k)];
    // Pivot k of INVERS1: row k-1 divided by its pivot, then eliminated.
    const float scaled = r4(static_cast<double>(up) / piv);
    piv = r4(static_cast<double>(di) - static_cast<double>(lo) * scaled);
    if (piv == 0.0f || !std::isfinite(piv)) return false;
    up = k < n ? a[at(k, k + 1)] : 0.0f;
    rm = 1.0 / (di - lo * cp[k - 2]);
    cp[k - 1] = up * rm;
    dp[k - 1] = (b[k - 1] - lo * dp[k - 2]) * rm;
  }
  double v = dp[n - 1];
  x[n - 1] = r4(v);
  if (!std::isfinite(x[n - 1])) return false;
  for (int k = n - 1; k >= 1; --k) {
    v = dp[k - 1] - cp[k - 1] * v;
    x[k - 1] = r4(v);
    if (!std::isfinite(x[k - 1])) return false;
  }
  return true;
}

// X = A^-1 B through INVERS1 for the system of order n whose band is set in
// A: the rest of the n x n block is cleared first.
void solve_by_inverse(SusMatrix& A, const SusVectorB& B, SusVectorX& X, int n) {
  (void)A(n, n);  // the n x n block lies inside the table
  for (int j = 1; j <= n; ++j) {
    float* col = &A(1, j);
    for (int i = 1; i < j - 1; ++i) col[i - 1] = 0.0f;
    for (int i = j + 2; i <= n; ++i) col[i - 1] = 0.0f;
  }
  INVERS1(A, n);
  // X(i) = sum over j of A(i,j) B(j), j ascending, walked by columns.
  double acc[IMAX];
  for (int i = 0; i < n; ++i) acc[i] = 0.0;
  for (int j = 1; j <= n; ++j) {
    const double b = B(j);
    const float* col = &A(1, j);
    for (int i = 0; i < n; ++i) acc[i] += static_cast<double>(col[i]) * b;
  }
  for (int i = 1; i <= n; ++i) X(i) = r4(acc[i - 1]);
}

// Solves the system of order n >= 2 whose band is set in A, right-hand side
// B, into X.
void solve(SusMatrix& A, const SusVectorB& B, SusVectorX& X, int n) {
  if (!solve_band(A, B, X, n)) solve_by_inverse(A, B, X, n);
}

}  // namespace

void INVERS1(SusMatrix& A, int N) {
  if (N < 1) return;
  (void)A(N, N);  // the N x N block lies inside the table
  // The matrix is walked by columns (the table's storage order); each
  // element receives one update per pivot, as in the row-by-row form.
  float* col[IMAX];
  for (int j = 1; j <= N; ++j) col[j - 1] = &A(1, j);
  float f[IMAX];  // multipliers: column k before the elimination
  for (int k = 1; k <= N; ++k) {
    const int r = k - 1;  // row k in the column storage
    float p = col[r][r];
    if (p == 0.0f) {
      // A zero pivot decouples its row from its neighbours.
      p = 1.0f;
      if (k > 1) col[r - 1][r] = 0.0f;
      if (k < N) col[r + 1][r] = 0.0f;
    }
    col[r][r] = 1.0f;
    const double pd = p;
    for (int j = 0; j < N; ++j) col[j][r] = r4(col[j][r] / pd);
    float* ck = col[r];
    for (int i = 0; i < N; ++i) f[i] = ck[i];
    for (int i = 0; i < N; ++i)
      if (i != r) ck[i] = 0.0f;
    for (int j = 0; j < N; ++j) {
      float* cj = col[j];
      const double a = cj[r];
      for (int i = 0; i < r; ++i) cj[i] = r4(cj[i] - static_cast<double>(f[i]) * a);
      for (int i = r + 1; i < N; ++i) cj[i] = r4(cj[i] - static_cast<double>(f[i]) * a);
    }
  }
}

// ------------------------------------------------------------ dispersion
//
// Longitudinal dispersion keeps the suspended volume of the tube: every
// point's cell (tube area x its length of channel, sediment/pointvol.h)
// changes by the dispersive fluxes through its faces, the flux between two
// points their mean of A D times the concentration difference over the
// reach. The link ends take the condition of their node:
//   - at a junction the ends of all its links form one cell of the node
//     (their cells together), with one concentration, coupled to the point
//     next to every end: the links are solved together;
//   - at an outflow node (point 1 of an arriving link) the option IDISP:
//     0 with a concentration series at the node: the end holds the series'
//     concentration (the dispersive flux through the outlet is what that
//     takes); 1: no dispersive flux through the outlet (zero gradient);
//     2 with a gradient series: the flux -A D g of the series' gradient g
//     (per foot downstream); 3: the end keeps its concentration, so the
//     outlet passes on the dispersive flux that reaches it; any other
//     combination: no flux;
//   - at an inflow node: with a concentration series the end point holds
//     the concentration of the water flowing in and no dispersive flux
//     crosses to the next point (what enters is what the advection
//     brings); with a gradient series g the flux -A D g enters; without a
//     series no flux.
// The gradient GSUS follows dG/dt = d/dx[(1/A) d(A D G)/dx] on every link,
// with the face areas the mean of their two points; an outlet of zero or
// series gradient (IDISP 1, 2) and an inflow end with a gradient series
// hold that gradient. Both start from the current CSUS and GSUS (the node
// means of the step included). A link of one point, or with a point of zero
// tube area or reach length (unbounded coefficients), is left as it is for
// this class and tube, and its ends take no part at their nodes.

namespace {

// The condition of an end of a link in the dispersion.
enum class EndKind {
  CLOSED,  // no dispersive flux through the end
  FLUX,    // a given flux into the link
  FIXED,   // the end point holds a given concentration
  HELD,    // the end point holds its concentration, the face next to it is closed
  NODE,    // one cell with the other ends of its junction
};

struct EndRule {
  EndKind kind = EndKind::CLOSED;
  double value = 0.0;  // FLUX: sediment flux into the link (ft3/s); FIXED, HELD: concentration
  double grad = 0.0;   // the gradient the end holds (with hold_grad)
  bool hold_grad = false;
};

// The condition of the upstream (up) or downstream end of link L for class K,
// tube J.
EndRule end_rule(const State& s, int L, bool up, int K, int J) {
  EndRule r;
  const int n = up ? s.MU(L) : s.MD(L);
  const int I = up ? s.II(L) : 1;
  if (n < 1) return r;
  const int type = s.NTYPE(n), ninc = s.NINC(n);
  const double ad = static_cast<double>(s.ATS(I, L, J)) * s.DLONG(I, L);
  if (type == 1) {
    r.kind = EndKind::NODE;
  } else if (up && type == 0) {
    if (ninc < 0) {
      r.kind = EndKind::HELD;
      r.value = s.CSUS(I, L, K, J);
    } else if (ninc > 0) {
      const double g = s.CFR(ninc, K);
      r.kind = EndKind::FLUX;
      r.value = -ad * g;  // the downstream flux at the upstream end
      r.hold_grad = true;
      r.grad = g;
    }
  } else if (!up && type == 2) {
    const int idisp = s.IDISP;
    if (idisp == 0 && ninc < 0) {
      r.kind = EndKind::FIXED;
      r.value = s.CFR(-ninc, K);
    } else if (idisp == 1) {
      r.hold_grad = true;
      r.grad = 0.0;
    } else if (idisp == 2 && ninc > 0) {
      const double g = s.CFR(ninc, K);
      r.kind = EndKind::FLUX;
      r.value = ad * g;  // the flux into the link: the outflow -A D g, reversed
      r.hold_grad = true;
      r.grad = g;
    } else if (idisp == 3) {
      r.kind = EndKind::FIXED;
      r.value = s.CSUS(I, L, K, J);
    }
  }
  return r;
}

// The concentration rows of one link: A(j,j-1) = -lo, A(j,j) = di,
// A(j,j+1) = -up, right-hand side rhs, and the conductances of its end faces.
struct LinkRows {
  int n = 0;
  bool usable = false;
  EndRule down, up_end;
  double lo[IMAX + 1], di[IMAX + 1], up[IMAX + 1], rhs[IMAX + 1];
  double k_down = 0.0, k_up = 0.0;  // A D / R of the first and the last face (ft2/s)
  double v_down = 0.0, v_up = 0.0;  // water of the end cells (ft3)
};

// Area, area times dispersion and reach of the points of link L, tube J;
// false when a point has no area or reach.
bool link_values(const State& s, int L, int J, double* a, double* ad, double* r) {
  const int n = s.II(L);
  for (int j = 1; j <= n; ++j) {
    a[j] = s.ATS(j, L, J);
    ad[j] = a[j] * s.DLONG(j, L);
    r[j] = s.REACH(j, L);
    if (a[j] == 0.0 || r[j] == 0.0) return false;
  }
  return true;
}

// Builds the concentration rows of link L from the current CSUS over dt.
void concentration_rows(const State& s, int L, int K, int J, double dt, LinkRows& w) {
  const int n = s.II(L);
  w.n = n;
  w.usable = false;
  if (n < 2 || n > IMAX) return;
  double a[IMAX + 1], ad[IMAX + 1], r[IMAX + 1];
  if (!link_values(s, L, J, a, ad, r)) return;
  w.usable = true;
  w.down = end_rule(s, L, false, K, J);
  w.up_end = end_rule(s, L, true, K, J);
  // Conductance of face j+1/2 (ft2/s) and water of cell j (ft3).
  double kf[IMAX + 1], v[IMAX + 1];
  for (int j = 1; j < n; ++j) kf[j] = 0.5 * (ad[j] + ad[j + 1]) / r[j];
  for (int j = 1; j <= n; ++j) v[j] = a[j] * point_length(s, j, L);
  if (w.up_end.kind == EndKind::HELD) kf[n - 1] = 0.0;
  w.k_down = kf[1];
  w.k_up = kf[n - 1];
  w.v_down = v[1];
  w.v_up = v[n];
  for (int j = 1; j <= n; ++j) {
    const double kl = j > 1 ? kf[j - 1] : 0.0, ku = j < n ? kf[j] : 0.0;
    w.lo[j] = dt * kl / v[j];
    w.up[j] = dt * ku / v[j];
    w.di[j] = 1.0 + w.lo[j] + w.up[j];
    w.rhs[j] = s.CSUS(j, L, K, J);
  }
  const auto end_row = [&](int j, const EndRule& e) {
    switch (e.kind) {
      case EndKind::CLOSED:
        break;
      case EndKind::FLUX:
        w.rhs[j] += dt * e.value / v[j];
        break;
      case EndKind::FIXED:
      case EndKind::HELD:
      case EndKind::NODE:
        w.lo[j] = w.up[j] = 0.0;
        w.di[j] = 1.0;
        w.rhs[j] = e.kind == EndKind::NODE ? 0.0 : e.value;
        break;
    }
  };
  end_row(1, w.down);
  end_row(n, w.up_end);
}

// Thomas elimination of the rows (lo, di, up) of order n for nr right-hand
// sides rhs[k] (1-based), solutions in place.
void thomas(const LinkRows& w, double* const* rhs, int nr) {
  const int n = w.n;
  double cp[IMAX + 1];
  double d = w.di[1];
  cp[1] = -w.up[1] / d;
  for (int k = 0; k < nr; ++k) rhs[k][1] /= d;
  for (int j = 2; j <= n; ++j) {
    d = w.di[j] + w.lo[j] * cp[j - 1];
    cp[j] = -w.up[j] / d;
    for (int k = 0; k < nr; ++k) rhs[k][j] = (rhs[k][j] + w.lo[j] * rhs[k][j - 1]) / d;
  }
  for (int j = n - 1; j >= 1; --j)
    for (int k = 0; k < nr; ++k) rhs[k][j] -= cp[j] * rhs[k][j + 1];
}

// The gradient of link L over dt, from the current GSUS, into GSUS.
void gradient_step(State& s, int L, int K, int J, double dt, const LinkRows& cw) {
  const int n = s.II(L);
  double a[IMAX + 1], ad[IMAX + 1], r[IMAX + 1];
  if (!link_values(s, L, J, a, ad, r)) return;
  LinkRows w;
  w.n = n;
  {
    const double c = 2.0 * dt * ad[2] / ((a[1] + a[2]) * r[1] * r[1]);
    w.lo[1] = 0.0;
    w.di[1] = 1.0 + c;
    w.up[1] = c;
  }
  for (int j = 2; j < n; ++j) {
    const double dxm = (r[j - 1] + r[j]) / 2.0;
    const double fl = (a[j] + a[j - 1]) * dxm * r[j - 1];  // lower face
    const double fu = (a[j] + a[j + 1]) * dxm * r[j];      // upper face
    w.lo[j] = 2.0 * dt * ad[j - 1] / fl;
    w.up[j] = 2.0 * dt * ad[j + 1] / fu;
    w.di[j] = 1.0 + 2.0 * dt * ad[j] / fl + 2.0 * dt * ad[j] / fu;
  }
  {
    const double c = 2.0 * dt * ad[n - 1] / ((a[n] + a[n - 1]) * r[n] * r[n - 1]);
    w.lo[n] = c;
    w.di[n] = 1.0 + c;
    w.up[n] = 0.0;
  }
  double g[IMAX + 1];
  for (int j = 1; j <= n; ++j) g[j] = s.GSUS(j, L, K, J);
  const auto hold = [&](int j, const EndRule& e) {
    if (!e.hold_grad) return;
    w.lo[j] = w.up[j] = 0.0;
    w.di[j] = 1.0;
    g[j] = e.grad;
  };
  hold(1, cw.down);
  hold(n, cw.up_end);
  double* rhs[1] = {g};
  thomas(w, rhs, 1);
  for (int j = 1; j <= n; ++j) s.GSUS(j, L, K, J) = limit_gradient(static_cast<float>(g[j]));
}

void store_concentrations(State& s, int L, int K, int J, const double* c) {
  for (int j = 1; j <= s.II(L); ++j) {
    const float v = static_cast<float>(c[j]);
    s.CSUS(j, L, K, J) = v <= 0.0f ? 0.0f : v;
  }
}

}  // namespace

void LONGDIFF(const int& K, const int& J, const int& L, const int& N, SusMatrix& A, SusVectorB& B,
              SusVectorX& X) {
  State& s = st();
  const int n = N;
  if (n < 2 || n != s.II(L)) return;
  const double dt = s.DTSUS;
  LinkRows w;
  concentration_rows(s, L, K, J, dt, w);
  if (!w.usable) return;
  // A junction end holds its concentration (the node's) here.
  if (w.down.kind == EndKind::NODE) w.rhs[1] = s.CSUS(1, L, K, J);
  if (w.up_end.kind == EndKind::NODE) w.rhs[n] = s.CSUS(n, L, K, J);
  gradient_step(s, L, K, J, dt, w);
  (void)A(n, n);
  float* m = &A(1, 1);
  float* b = points(B, n);
  const float* x = points(X, n);
  for (int j = 1; j <= n; ++j) {
    set_row(m, n, j, -w.lo[j], w.di[j], -w.up[j]);
    b[j - 1] = r4(w.rhs[j]);
  }
  solve(A, B, X, n);
  double c[IMAX + 1];
  for (int j = 1; j <= n; ++j) c[j] = x[j - 1];
  store_concentrations(s, L, K, J, c);
}

void LONGDIFF_NETWORK(const int& K, const int& J) {
  State& s = st();
  const int nl = std::min(s.JLINKS, LINKS);
  const double dt = s.DTSUS;
  // Every link's rows and its responses: the solution with the junction
  // ends at 0, and with 1 at its downstream or upstream junction end.
  struct Work {
    LinkRows rows[LINKS + 1];
    double x0[LINKS + 1][IMAX + 1], pd[LINKS + 1][IMAX + 1], pu[LINKS + 1][IMAX + 1];
  };
  Work wk;                    // on the stack (about 180 KB)
  int index[NODES + 1] = {};  // junction node -> unknown 1..m
  int node_of[NODES + 1] = {};
  int m = 0;
  for (int L = 1; L <= nl; ++L) {
    LinkRows& w = wk.rows[L];
    concentration_rows(s, L, K, J, dt, w);
    if (!w.usable) continue;
    gradient_step(s, L, K, J, dt, w);
    const int n = w.n;
    for (int j = 1; j <= n; ++j) {
      wk.x0[L][j] = w.rhs[j];
      wk.pd[L][j] = 0.0;
      wk.pu[L][j] = 0.0;
    }
    wk.pd[L][1] = w.down.kind == EndKind::NODE ? 1.0 : 0.0;
    wk.pu[L][n] = w.up_end.kind == EndKind::NODE ? 1.0 : 0.0;
    double* rhs[3] = {wk.x0[L], wk.pd[L], wk.pu[L]};
    thomas(w, rhs, 3);
    for (int e = 0; e < 2; ++e) {
      const int nd = e == 0 ? s.MD(L) : s.MU(L);
      const EndKind kind = e == 0 ? w.down.kind : w.up_end.kind;
      if (kind == EndKind::NODE && nd >= 1 && nd <= NODES && index[nd] == 0) {
        index[nd] = ++m;
        node_of[m] = nd;
      }
    }
  }

  // The junction cells: (V/dt + sum k) C_n - sum k C_next = V/dt C_old with
  // C_next, the point next to an end, linear in the node concentrations.
  double M[NODES + 1][NODES + 2] = {};
  for (int q = 1; q <= m; ++q) {
    const int nd = node_of[q];
    double vol = 0.0, content = 0.0;
    for (int k = 1; k <= s.KK(nd); ++k) {
      const int ll = s.LL(nd, k), L = std::abs(ll);
      const LinkRows& w = wk.rows[L];
      if (!w.usable) continue;
      const bool up = ll > 0;  // the link leaves the node: its upstream end is here
      const int e = up ? w.n : 1, nb = up ? w.n - 1 : 2;
      const double kf = up ? w.k_up : w.k_down, v = up ? w.v_up : w.v_down;
      vol += v;
      content += v * s.CSUS(e, L, K, J);
      M[q][q] += kf;
      M[q][m + 1] += kf * wk.x0[L][nb];
      const int dn = s.MD(L), un = s.MU(L);
      if (w.down.kind == EndKind::NODE) M[q][index[dn]] -= kf * wk.pd[L][nb];
      if (w.up_end.kind == EndKind::NODE) M[q][index[un]] -= kf * wk.pu[L][nb];
    }
    M[q][q] += vol / dt;
    M[q][m + 1] += content / dt;
  }
  // Gauss elimination with partial pivoting.
  double cn[NODES + 1] = {};
  for (int c = 1; c <= m; ++c) {
    int p = c;
    for (int r = c + 1; r <= m; ++r)
      if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
    if (p != c)
      for (int k = 1; k <= m + 1; ++k) std::swap(M[c][k], M[p][k]);
    const double piv = M[c][c];
    if (piv == 0.0) continue;
    for (int r = c + 1; r <= m; ++r) {
      const double f = M[r][c] / piv;
      if (f == 0.0) continue;
      for (int k = c; k <= m + 1; ++k) M[r][k] -= f * M[c][k];
    }
  }
  for (int c = m; c >= 1; --c) {
    double v = M[c][m + 1];
    for (int k = c + 1; k <= m; ++k) v -= M[c][k] * cn[k];
    cn[c] = M[c][c] != 0.0 ? v / M[c][c] : 0.0;
  }

  for (int L = 1; L <= nl; ++L) {
    const LinkRows& w = wk.rows[L];
    if (!w.usable) continue;
    const double cd = w.down.kind == EndKind::NODE ? cn[index[s.MD(L)]] : 0.0;
    const double cu = w.up_end.kind == EndKind::NODE ? cn[index[s.MU(L)]] : 0.0;
    double c[IMAX + 1];
    for (int j = 1; j <= w.n; ++j) c[j] = wk.x0[L][j] + wk.pd[L][j] * cd + wk.pu[L][j] * cu;
    store_concentrations(s, L, K, J, c);
  }
}

// A point where a tube has zero area or depth, or (below the upstream end)
// zero reach length, has unbounded coefficients or gradient terms; such a
// point is left as it is, with its tube widths (a dry tube has nothing to
// mix).
namespace {

// Whether TRANS leaves point p (I = p + 1) of a link of ii points as it is.
inline bool trans_skips(const State& s, int L, int ii, int p, int n, const float* const* ats,
                        const float* const* hts, const float* reach) {
  const bool top = p == ii - 1;
  bool skip = (!top && reach[p] == 0.0f) || (top && inflow_point(s, ii, L));
  for (int j = 1; j <= n && !skip; ++j) skip = ats[j][p] == 0.0f || hts[j][p] == 0.0f;
  return skip;
}

}  // namespace

void TRANS_WIDTHS(const int& NT) {
  State& s = st();
  const int n = NT;
  if (n < 2) return;
  (void)s.ATS(1, 1, n);
  const float* ats[NTUBE + 1];
  const float* hts[NTUBE + 1];
  float* wts[NTUBE + 1];
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int ii = s.II(L);
    if (ii < 1) continue;
    for (int j = 1; j <= n; ++j) {
      ats[j] = points(s.ATS, ii, L, j);
      hts[j] = points(s.HTS, ii, L, j);
      wts[j] = points(s.WTS, ii, L, j);
    }
    const float* reach = points(s.REACH, ii, L);
    for (int p = 0; p < ii; ++p) {
      if (trans_skips(s, L, ii, p, n, ats, hts, reach)) continue;
      for (int j = 1; j <= n; ++j)
        if (wts[j][p] == 0.0f) wts[j][p] = r4(static_cast<double>(ats[j][p]) / hts[j][p]);
    }
  }
}

void TRANS(const int& K, const int& NT, SusMatrix& A, SusVectorB& B, SusVectorX& X) {
  State& s = st();
  const int n = NT;
  if (n < 2) return;
  (void)A(n, n);
  (void)s.ATS(1, 1, n);  // the tubes lie inside the tube tables
  float* m = &A(1, 1);
  float* b = points(B, n);
  const float* x = points(X, n);
  const double dt = s.DTSUS;
  const float cmax = r4(0.01 / s.Nf);
  // Rows of the tubes of the current link, tube j at index j.
  const float* ats[NTUBE + 1];
  const float* hts[NTUBE + 1];
  float* wts[NTUBE + 1];
  const float* cso[NTUBE + 1];
  const float* gso[NTUBE + 1];
  float* cs[NTUBE + 1];
  float* gs[NTUBE + 1];
  double a[NTUBE + 1];  // face conductances times dt; a[0] and a[n] are the missing faces
  double lo[NTUBE + 1], up[NTUBE + 1];  // the row coefficients of tube j
  double c[NTUBE + 1];                  // new concentrations
  double dhda[NTUBE + 1];
  a[0] = 0.0;
  a[n] = 0.0;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int ii = s.II(L);
    if (ii < 1) continue;
    for (int j = 1; j <= n; ++j) {
      ats[j] = points(s.ATS, ii, L, j);
      hts[j] = points(s.HTS, ii, L, j);
      wts[j] = points(s.WTS, ii, L, j);
      cso[j] = points(s.CSUSO, ii, L, K, j);
      gso[j] = points(s.GSUSO, ii, L, K, j);
      cs[j] = points(s.CSUS, ii, L, K, j);
      gs[j] = points(s.GSUS, ii, L, K, j);
    }
    const float* etran = points(s.ETRAN, ii, L);
    const float* reach = points(s.REACH, ii, L);
    for (int p = 0; p < ii; ++p) {  // point I = p + 1
      const bool top = p == ii - 1;
      if (trans_skips(s, L, ii, p, n, ats, hts, reach)) continue;
      const double e = etran[p];
      // Conductance of the face between tubes j and j+1 (ft2/s per ft of
      // channel): the mixing coefficient times the face's depth, the mean
      // of the two tubes', over the distance between the tubes' middles,
      // half the sum of their widths. Tube j changes by the fluxes through
      // its faces over its own area: the mixing keeps sum A C.
      for (int j = 1; j < n; ++j) {
        if (wts[j][p] == 0.0f) wts[j][p] = r4(static_cast<double>(ats[j][p]) / hts[j][p]);
        if (wts[j + 1][p] == 0.0f)
          wts[j + 1][p] = r4(static_cast<double>(ats[j + 1][p]) / hts[j + 1][p]);
        const double h = (static_cast<double>(hts[j][p]) + hts[j + 1][p]) / 2.0;
        const double dy = (static_cast<double>(wts[j][p]) + wts[j + 1][p]) / 2.0;
        a[j] = e * h / dy * dt;
      }
      for (int j = 1; j <= n; ++j) {
        const double aj = ats[j][p];
        lo[j] = a[j - 1] / aj;
        up[j] = a[j] / aj;
      }

      // Concentration.
      for (int j = 1; j <= n; ++j) {
        set_row(m, n, j, -lo[j], 1.0 + lo[j] + up[j], -up[j]);
        b[j - 1] = cso[j][p];
      }
      solve(A, B, X, n);
      for (int j = 1; j <= n; ++j) {
        float cj = x[j - 1];
        if (cj <= 0.0f) cj = 0.0f;
        if (cj > cmax) cj = cmax;
        cs[j][p] = cj;
        c[j] = cj;
      }

      // Gradient: the mixing fluxes act on the streamwise change of the
      // tube depth and area towards the point upstream.
      if (!top) {
        const double rl = std::fabs(static_cast<double>(reach[p]));
        for (int j = 1; j <= n; ++j) {
          const double h0 = hts[j][p], h1 = hts[j][p + 1];
          const double a0 = ats[j][p], a1 = ats[j][p + 1];
          dhda[j] = (h0 - h1) / (rl * h0) - (a0 - a1) / (rl * a0);
        }
      } else {
        for (int j = 1; j <= n; ++j) dhda[j] = 0.0;
      }
      for (int j = 1; j <= n; ++j) {
        double v = 0.0;
        if (j < n) v += up[j] * (c[j + 1] - c[j]);
        if (j > 1) v -= lo[j] * (c[j] - c[j - 1]);
        set_row(m, n, j, -lo[j], 1.0 + lo[j] + up[j], -up[j]);
        b[j - 1] = r4(gso[j][p] + v * dhda[j]);
      }
      solve(A, B, X, n);
      for (int j = 1; j <= n; ++j) gs[j][p] = limit_gradient(x[j - 1]);
    }
  }
}

}  // namespace kav
