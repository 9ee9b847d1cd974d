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

#include <cmath>
#include <cstddef>

#include "common/capacities.h"
#include "common/state.h"
#include "suspended/pointvol.h"

namespace kav {

namespace {

inline float f4(double x) { return static_cast<float>(x); }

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
  if (j > 1) a[at(j, j - 1)] = f4(lo);
  a[at(j, j)] = f4(di);
  if (j < n) a[at(j, j + 1)] = f4(up);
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
    const float scaled = f4(static_cast<double>(up) / piv);
    piv = f4(static_cast<double>(di) - static_cast<double>(lo) * scaled);
    if (piv == 0.0f || !std::isfinite(piv)) return false;
    up = k < n ? a[at(k, k + 1)] : 0.0f;
    rm = 1.0 / (di - lo * cp[k - 2]);
    cp[k - 1] = up * rm;
    dp[k - 1] = (b[k - 1] - lo * dp[k - 2]) * rm;
  }
  double v = dp[n - 1];
  x[n - 1] = f4(v);
  if (!std::isfinite(x[n - 1])) return false;
  for (int k = n - 1; k >= 1; --k) {
    v = dp[k - 1] - cp[k - 1] * v;
    x[k - 1] = f4(v);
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
  for (int i = 1; i <= n; ++i) X(i) = f4(acc[i - 1]);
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
    for (int j = 0; j < N; ++j) col[j][r] = f4(col[j][r] / pd);
    float* ck = col[r];
    for (int i = 0; i < N; ++i) f[i] = ck[i];
    for (int i = 0; i < N; ++i)
      if (i != r) ck[i] = 0.0f;
    for (int j = 0; j < N; ++j) {
      float* cj = col[j];
      const double a = cj[r];
      for (int i = 0; i < r; ++i) cj[i] = f4(cj[i] - static_cast<double>(f[i]) * a);
      for (int i = r + 1; i < N; ++i) cj[i] = f4(cj[i] - static_cast<double>(f[i]) * a);
    }
  }
}

// A link of one point has no system (the end rows read the second point):
// its values are left as they are. A point of zero tube area or reach
// length makes coefficients of the link's systems unbounded; such a link is
// left as it is for this class and tube (a dry point has no sediment to
// disperse, and an unbounded row would spread inf/NaN over the whole link).
// The last row reads REACH(N, L), which for N = II(L) repeats the reach
// before it.
void LONGDIFF(const int& K, const int& J, const int& L, const int& N, SusMatrix& A,
              SusVectorB& B, SusVectorX& X) {
  State& s = st();
  const int n = N;
  if (n < 2) return;
  (void)A(n, n);
  float* m = &A(1, 1);
  float* b = points(B, n);
  const float* x = points(X, n);
  const float* ats = points(s.ATS, n, L, J);
  const float* dlong = points(s.DLONG, n, L);
  const float* reach = points(s.REACH, n, L);
  // Point values, 1-based: area, area times dispersion, reach.
  double a[IMAX + 1], ad[IMAX + 1], r[IMAX + 1];
  for (int j = 1; j <= n; ++j) {
    a[j] = ats[j - 1];
    ad[j] = a[j] * dlong[j - 1];
    r[j] = reach[j - 1];
    if (a[j] == 0.0 || r[j] == 0.0) return;
  }
  const double dt = s.DTSUS;

  // Gradient: dG/dt = d/dx[(1/A) d(A D G)/dx], face areas the mean of their
  // two points.
  {
    const double c = 2.0 * dt * ad[2] / ((a[1] + a[2]) * r[1] * r[1]);
    set_row(m, n, 1, 0.0, 1.0 + c, -c);
  }
  for (int j = 2; j < n; ++j) {
    const double dxm = (r[j - 1] + r[j]) / 2.0;
    const double fl = (a[j] + a[j - 1]) * dxm * r[j - 1];  // lower face
    const double fu = (a[j] + a[j + 1]) * dxm * r[j];      // upper face
    const double lower = 2.0 * dt * ad[j - 1] / fl;
    const double upper = 2.0 * dt * ad[j + 1] / fu;
    const double diag = 1.0 + 2.0 * dt * ad[j] / fl + 2.0 * dt * ad[j] / fu;
    set_row(m, n, j, -lower, diag, -upper);
  }
  {
    const double c = 2.0 * dt * ad[n - 1] / ((a[n] + a[n - 1]) * r[n] * r[n - 1]);
    set_row(m, n, n, -c, 1.0 + c, 0.0);
  }
  const float* gso = points(s.GSUSO, n, L, K, J);
  float* gs = points(s.GSUS, n, L, K, J);
  for (int j = 0; j < n; ++j) b[j] = gso[j];
  solve(A, B, X, n);
  for (int j = 0; j < n; ++j) gs[j] = limit_gradient(x[j]);

  // Concentration: dC/dt = (1/A) d(A D dC/dx)/dx, face values of A D the
  // mean of their two points. An end whose new gradient is not exactly zero
  // keeps its old concentration.
  if (gs[0] == 0.0f) {
    const double c = (ad[2] + ad[1]) * dt / 2.0 / a[1] / r[1] / r[1];
    set_row(m, n, 1, 0.0, 1.0 + c, -c);
  } else {
    set_row(m, n, 1, 0.0, 1.0, 0.0);
  }
  for (int j = 2; j < n; ++j) {
    const double dxm = (r[j - 1] + r[j]) / 2.0;
    const double lower = (ad[j - 1] + ad[j]) * dt / 2.0 / a[j] / dxm / r[j - 1];
    const double upper = (ad[j + 1] + ad[j]) * dt / 2.0 / a[j] / dxm / r[j];
    set_row(m, n, j, -lower, 1.0 + lower + upper, -upper);
  }
  if (gs[n - 1] == 0.0f) {
    const double c = (ad[n - 1] + ad[n]) * dt / 2.0 / a[n] / r[n] / r[n - 1];
    set_row(m, n, n, -c, 1.0 + c, 0.0);
  } else {
    set_row(m, n, n, 0.0, 1.0, 0.0);
  }
  const float* cso = points(s.CSUSO, n, L, K, J);
  float* cs = points(s.CSUS, n, L, K, J);
  for (int j = 0; j < n; ++j) b[j] = cso[j];
  solve(A, B, X, n);
  for (int j = 0; j < n; ++j) cs[j] = x[j] <= 0.0f ? 0.0f : x[j];
}

// A point where a tube has zero area or depth, or (below the upstream end)
// zero reach length, has unbounded coefficients or gradient terms; such a
// point is left as it is, with its tube widths (a dry tube has nothing to
// mix).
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
  const float cmax = f4(0.01 / s.Nf);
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
  double c[NTUBE + 1];  // new concentrations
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
      bool skip = (!top && reach[p] == 0.0f) || (top && inflow_point(s, ii, L));
      for (int j = 1; j <= n && !skip; ++j) skip = ats[j][p] == 0.0f || hts[j][p] == 0.0f;
      if (skip) continue;
      const double e = etran[p];
      // Conductance of the face between tubes j and j+1 (ft2/s per ft of
      // channel): the mixing coefficient times the face's depth, the mean
      // of the two tubes', over the distance between the tubes' middles,
      // half the sum of their widths. Tube j changes by the fluxes through
      // its faces over its own area: the mixing keeps sum A C.
      for (int j = 1; j < n; ++j) {
        if (wts[j][p] == 0.0f) wts[j][p] = f4(static_cast<double>(ats[j][p]) / hts[j][p]);
        if (wts[j + 1][p] == 0.0f)
          wts[j + 1][p] = f4(static_cast<double>(ats[j + 1][p]) / hts[j + 1][p]);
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
        b[j - 1] = f4(gso[j][p] + v * dhda[j]);
      }
      solve(A, B, X, n);
      for (int j = 1; j <= n; ++j) gs[j][p] = limit_gradient(x[j - 1]);
    }
  }
}

}  // namespace kav
