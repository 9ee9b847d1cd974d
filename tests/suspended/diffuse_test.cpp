// Implicit diffusion steps of the suspended load: the in-place inverse with
// its zero-pivot rule, longitudinal dispersion (the volume balance of every
// cell, the gradient system, limits, spreading of a spike, the conditions
// of the outflow and inflow ends, the coupling of the links at a junction)
// and transverse mixing (closed form of two tubes, the suspended volume of
// a section, limits, tube widths, the solve against the inverse with the
// zero-pivot fallback).
#include "suspended/diffuse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/mathx.h"
#include "common/state.h"
#include "suspended/network.h"

using namespace kav;

namespace {

// A tridiagonal matrix of order n: lo[j] = A(j,j-1), di[j] = A(j,j),
// up[j] = A(j,j+1), 0-based rows (lo[0] and up[n-1] unused).
struct Tri {
  std::vector<double> lo, di, up;
  explicit Tri(int n) : lo(n, 0.0), di(n, 0.0), up(n, 0.0) {}
  int n() const { return static_cast<int>(di.size()); }
};

// X = A^-1 B with the matrix stored as 4-byte values and inverted by
// INVERS1, the product summed in double.
std::vector<float> inverse_solve(const Tri& t, const std::vector<float>& b) {
  const int n = t.n();
  auto M = std::make_unique<SusMatrix>();
  for (int j = 1; j <= n; ++j) {
    if (j > 1) (*M)(j, j - 1) = r4(t.lo[j - 1]);
    (*M)(j, j) = r4(t.di[j - 1]);
    if (j < n) (*M)(j, j + 1) = r4(t.up[j - 1]);
  }
  INVERS1(*M, n);
  std::vector<float> x(n);
  for (int i = 1; i <= n; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) sum += static_cast<double>((*M)(i, j)) * b[j - 1];
    x[i - 1] = r4(sum);
  }
  return x;
}

double max_abs(const std::vector<float>& v) {
  double m = 0.0;
  for (float x : v) m = std::max(m, std::fabs(static_cast<double>(x)));
  return m;
}

// ---------------------------------------------------------------- INVERS1

TEST(Invers1, KnownInverseOfATridiagonalMatrix) {
  reset_state();
  SusMatrix& A = st().PRVA;
  const float m[3][3] = {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) A(i, j) = m[i - 1][j - 1];
  INVERS1(A, 3);
  // det = 56; the inverse is the adjugate over 56.
  const double inv[3][3] = {{15, -4, 1}, {-4, 16, -4}, {1, -4, 15}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(A(i, j), inv[i - 1][j - 1] / 56.0, 1e-7);
}

TEST(Invers1, DenseMatrixTimesItsInverseIsTheIdentity) {
  reset_state();
  const int n = 40;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<float> m(n * n);
  for (int i = 0; i < n; ++i) {
    double row = 0.0;
    for (int j = 0; j < n; ++j)
      if (i != j) row += std::fabs(m[i * n + j] = r4(u(rng)));
    m[i * n + i] = r4(row + 1.0);
  }
  SusMatrix& A = st().PRVA;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) A(i, j) = m[(i - 1) * n + (j - 1)];
  INVERS1(A, n);
  double worst = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int k = 0; k < n; ++k) sum += static_cast<double>(m[i * n + k]) * A(k + 1, j + 1);
      worst = std::max(worst, std::fabs(sum - (i == j ? 1.0 : 0.0)));
    }
  EXPECT_LT(worst, 1e-5);
}

struct ZeroPivotCase {
  const char* name;
  int n;
  std::vector<float> a;     // by rows
  std::vector<float> want;  // by rows
};

// Worked by hand through the elimination: the zero pivot is taken as 1
// after its row's diagonal neighbours are cleared.
TEST(Invers1, ZeroPivotDecouplesItsRow) {
  const ZeroPivotCase cases[] = {
      {"order 1", 1, {0}, {1}},
      {"row 1", 2, {0, 2, 3, 4}, {1, 0, -0.75f, 0.25f}},
      {"inside row", 3, {2, 1, 0, 1, 0.5f, 1, 0, 1, 2}, {0.5f, -0.5f, 0, 0, 1, 0, 0, -0.5f, 0.5f}},
      {"row N", 2, {1, 1, 1, 1}, {1, -1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    SusMatrix& A = st().PRVA;
    // Entries next to the block are not part of the matrix.
    A(c.n + 1, 1) = 7.0f;
    A(1, c.n + 1) = 7.0f;
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= c.n; ++j) A(i, j) = c.a[(i - 1) * c.n + (j - 1)];
    INVERS1(A, c.n);
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= c.n; ++j)
        EXPECT_EQ(A(i, j), c.want[(i - 1) * c.n + (j - 1)]) << i << "," << j;
    EXPECT_EQ(A(c.n + 1, 1), 7.0f);
    EXPECT_EQ(A(1, c.n + 1), 7.0f);
  }
}

// ---------------------------------------------------------------- LONGDIFF

// Link 1 of n points, class 1, tube 1, without nodes (both ends closed).
struct Link {
  std::vector<double> a, d, r, c0, g0;  // 0-based points
  double dt = 3600.0;
};

void place(const Link& k) {
  State& s = st();
  const int n = static_cast<int>(k.a.size());
  s.II(1) = n;
  s.JLINKS = 1;
  s.DTSUS = r4(k.dt);
  for (int j = 1; j <= n; ++j) {
    s.ATS(j, 1, 1) = r4(k.a[j - 1]);
    s.DLONG(j, 1) = r4(k.d[j - 1]);
    s.REACH(j, 1) = r4(k.r[j - 1]);
    s.CSUS(j, 1, 1, 1) = r4(k.c0[j - 1]);
    s.GSUS(j, 1, 1, 1) = r4(k.g0[j - 1]);
  }
}

void longdiff(int n) {
  State& s = st();
  LONGDIFF(1, 1, 1, n, s.PRVA, s.PRVB, s.PRVX);
}

std::vector<float> column(int n, bool conc, int L = 1) {
  State& s = st();
  std::vector<float> v(n);
  for (int j = 1; j <= n; ++j) v[j - 1] = conc ? s.CSUS(j, L, 1, 1) : s.GSUS(j, L, 1, 1);
  return v;
}

// The gradient system of a link, from the stored 4-byte point values.
Tri gradient_matrix(const Link& k) {
  const int n = static_cast<int>(k.a.size());
  std::vector<double> A(n + 1), D(n + 1), R(n + 1);
  for (int j = 1; j <= n; ++j) {
    A[j] = r4(k.a[j - 1]);
    D[j] = r4(k.d[j - 1]);
    R[j] = r4(k.r[j - 1]);
  }
  const double dt = r4(k.dt);
  Tri t(n);
  double c = 2 * dt * A[2] * D[2] / ((A[1] + A[2]) * R[1] * R[1]);
  t.di[0] = 1 + c;
  t.up[0] = -c;
  for (int j = 2; j < n; ++j) {
    const double dxm = (R[j - 1] + R[j]) / 2;
    t.lo[j - 1] = -2 * dt * A[j - 1] * D[j - 1] / ((A[j] + A[j - 1]) * dxm * R[j - 1]);
    t.up[j - 1] = -2 * dt * A[j + 1] * D[j + 1] / ((A[j] + A[j + 1]) * dxm * R[j]);
    t.di[j - 1] = 1 + 2 * dt * A[j] * D[j] / ((A[j] + A[j - 1]) * dxm * R[j - 1]) +
                  2 * dt * A[j] * D[j] / ((A[j] + A[j + 1]) * dxm * R[j]);
  }
  c = 2 * dt * A[n - 1] * D[n - 1] / ((A[n] + A[n - 1]) * R[n] * R[n - 1]);
  t.lo[n - 1] = -c;
  t.di[n - 1] = 1 + c;
  return t;
}

// Water of every cell (tube area x half the reaches to the neighbours, the
// end cells half of their one reach) and the conductance of every face
// (mean of A D over the reach), 1-based, from the stored 4-byte values.
void cells_and_faces(int L, std::vector<double>& v, std::vector<double>& kf) {
  const State& s = st();
  const int n = s.II(L);
  v.assign(n + 1, 0.0);
  kf.assign(n + 1, 0.0);
  for (int j = 1; j <= n; ++j) {
    const double lo = j > 1 ? 0.5 * s.REACH(j - 1, L) : 0.0, up = j < n ? 0.5 * s.REACH(j, L) : 0.0;
    v[j] = s.ATS(j, L, 1) * (lo + up);
  }
  for (int j = 1; j < n; ++j)
    kf[j] = 0.5 *
            (static_cast<double>(s.ATS(j, L, 1)) * s.DLONG(j, L) +
             static_cast<double>(s.ATS(j + 1, L, 1)) * s.DLONG(j + 1, L)) /
            s.REACH(j, L);
}

// Largest imbalance of the implicit step at the cells of link L, relative
// to the largest flux: v (C - C0) / dt against the fluxes of the new
// concentrations through the two faces of every cell; the ends take the
// given fluxes into the link (f1 at point 1, fn at point n).
double imbalance(int L, const std::vector<float>& c0, double f1, double fn, int first = 1,
                 int last = 0) {
  const State& s = st();
  const int n = s.II(L);
  if (last == 0) last = n;
  std::vector<double> v, kf;
  cells_and_faces(L, v, kf);
  const double dt = s.DTSUS;
  double worst = 0.0, scale = 1e-30;
  for (int j = first; j <= last; ++j) {
    const double c = s.CSUS(j, L, 1, 1);
    double in = 0.0;
    if (j > 1) in += kf[j - 1] * (s.CSUS(j - 1, L, 1, 1) - c);
    if (j < n) in += kf[j] * (s.CSUS(j + 1, L, 1, 1) - c);
    if (j == 1) in += f1;
    if (j == n) in += fn;
    const double change = v[j] * (c - c0[j - 1]) / dt;
    worst = std::max(worst, std::fabs(change - in));
    scale = std::max(scale, std::fabs(in));
  }
  return worst / scale;
}

double suspended_volume(int L) {
  std::vector<double> v, kf;
  cells_and_faces(L, v, kf);
  double m = 0.0;
  for (int j = 1; j < static_cast<int>(v.size()); ++j) m += v[j] * st().CSUS(j, L, 1, 1);
  return m;
}

Link random_link(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> ua(50, 200), ud(1, 50), ur(200, 2000), uc(1e-5, 1e-3),
      ug(-5e-9, 5e-9);
  Link k;
  for (int j = 0; j < n; ++j) {
    k.a.push_back(ua(rng));
    k.d.push_back(ud(rng));
    k.r.push_back(ur(rng));
    k.c0.push_back(uc(rng));
    k.g0.push_back(ug(rng));
  }
  return k;
}

std::vector<float> as_floats(const std::vector<double>& v) {
  std::vector<float> f(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) f[i] = r4(v[i]);
  return f;
}

// Links of 2..200 points with random areas, dispersion and reaches, ends
// closed: every cell changes by the fluxes through its faces (the implicit
// step of the volume balance), so the suspended volume stays; the gradient
// is the solution of its system through the inverse.
TEST(Longdiff, CellsBalanceTheirFacesAndTheVolumeStays) {
  std::mt19937 rng(2024);
  for (int n : {2, 3, 4, 7, 16, 50, 101, 199, 200}) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    reset_state();
    const Link k = random_link(rng, n);
    place(k);
    const auto c0 = column(n, true);
    const double before = suspended_volume(1);
    longdiff(n);
    EXPECT_LT(imbalance(1, c0, 0.0, 0.0), 1e-4);
    EXPECT_NEAR(suspended_volume(1), before, 1e-6 * before);
    const auto g_ref = inverse_solve(gradient_matrix(k), as_floats(k.g0));
    const auto g = column(n, false);
    for (int j = 0; j < n; ++j) EXPECT_NEAR(g[j], g_ref[j], 1e-5 * max_abs(g_ref)) << j;
  }
}

// A spike in the middle of a uniform link with closed ends: the suspended
// volume stays, the profile stays symmetric, and each implicit step adds
// exactly 2 D dt to its variance (the discrete Laplacian of x^2 is 2) while
// it is far from the ends.
TEST(Longdiff, SpikeSpreadsSymmetricallyAndKeepsItsVolume) {
  reset_state();
  const int n = 61, mid = 31, steps = 10;
  Link k;
  k.a.assign(n, 100);
  k.d.assign(n, 20);
  k.r.assign(n, 800);
  k.c0.assign(n, 0.0);
  k.g0.assign(n, 0.0);
  k.c0[mid - 1] = 1e-3;
  place(k);
  State& s = st();
  auto moments = [&](double& mass, double& var) {
    mass = 0;
    double m2 = 0;
    for (int j = 1; j <= n; ++j) {
      const double c = s.CSUS(j, 1, 1, 1);
      mass += c;
      m2 += c * (j - mid) * 800.0 * (j - mid) * 800.0;
    }
    var = m2 / mass;
  };
  double mass0, var0;
  moments(mass0, var0);
  const double vol0 = suspended_volume(1);
  for (int t = 0; t < steps; ++t) longdiff(n);
  double mass, var;
  moments(mass, var);
  EXPECT_NEAR(suspended_volume(1), vol0, 1e-5 * vol0);
  EXPECT_NEAR(var - var0, 2.0 * 20.0 * 3600.0 * steps, 1e-4 * 2.0 * 20.0 * 3600.0 * steps);
  for (int d = 1; d < mid; ++d)
    EXPECT_NEAR(s.CSUS(mid - d, 1, 1, 1), s.CSUS(mid + d, 1, 1, 1), 1e-6 * s.CSUS(mid, 1, 1, 1))
        << d;
  EXPECT_LT(s.CSUS(mid, 1, 1, 1), 1e-3f * 0.5f);
  for (float g : column(n, false)) EXPECT_EQ(g, 0.0f);
}

struct LimitCase {
  const char* name;
  double c0, g0;  // uniform old values
  double c, g;    // expected new values
  bool exact;
};

// Uniform values are the uniform solution of both systems (unit row sums);
// the limits then act on it. No upper limit on the concentration.
TEST(Longdiff, ConcentrationAboveZeroAndGradientWithinLimits) {
  const LimitCase cases[] = {
      {"negative concentration", -1e-4, 0, 0, 0, true},
      {"no upper limit", 0.5, 0, 0.5, 0, false},
      {"gradient 5e-7", 1e-4, 5e-7, 1e-4, 1e-7, true},
      {"gradient -5e-7", 1e-4, -5e-7, 1e-4, -1e-7, true},
      {"gradient 5e-8 stays", 1e-4, 5e-8, 1e-4, 5e-8, false},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    reset_state();
    st().Nf = 3;
    Link k;
    k.a.assign(9, 100);
    k.d.assign(9, 20);
    k.r.assign(9, 800);
    k.c0.assign(9, cs.c0);
    k.g0.assign(9, cs.g0);
    place(k);
    longdiff(9);
    const State& s = st();
    for (int j = 1; j <= 9; ++j) {
      if (cs.exact) {
        EXPECT_EQ(s.GSUS(j, 1, 1, 1), r4(cs.g)) << j;
        if (cs.c == 0) {
          EXPECT_EQ(s.CSUS(j, 1, 1, 1), 0.0f) << j;
        }
      } else {
        EXPECT_NEAR(s.GSUS(j, 1, 1, 1), cs.g, 1e-6 * std::fabs(cs.g)) << j;
        EXPECT_NEAR(s.CSUS(j, 1, 1, 1), cs.c, 1e-6 * cs.c) << j;
      }
    }
  }
}

struct UnchangedCase {
  const char* name;
  int n;
  int zero_area_at, zero_reach_at;  // 0: none
};

// A link of one point, or with a point of zero tube area or reach, keeps
// its values.
TEST(Longdiff, LinkWithoutASystemKeepsItsValues) {
  const UnchangedCase cases[] = {
      {"one point", 1, 0, 0},
      {"zero area", 6, 3, 0},
      {"zero reach", 6, 0, 2},
      {"zero reach of the last point", 6, 0, 6},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    reset_state();
    Link k;
    k.a.assign(cs.n, 100);
    k.d.assign(cs.n, 20);
    k.r.assign(cs.n, 800);
    k.c0.assign(cs.n, 7e-4);
    k.g0.assign(cs.n, 3e-9);
    place(k);
    State& s = st();
    if (cs.zero_area_at) s.ATS(cs.zero_area_at, 1, 1) = 0;
    if (cs.zero_reach_at) s.REACH(cs.zero_reach_at, 1) = 0;
    longdiff(cs.n);
    for (int j = 1; j <= cs.n; ++j) {
      EXPECT_EQ(s.CSUS(j, 1, 1, 1), 7e-4f) << j;
      EXPECT_EQ(s.GSUS(j, 1, 1, 1), 3e-9f) << j;
    }
    LONGDIFF_NETWORK(1, 1);
    for (int j = 1; j <= cs.n; ++j) EXPECT_EQ(s.CSUS(j, 1, 1, 1), 7e-4f) << j;
  }
}

// ------------------------------------------------- conditions at the ends

// One link of 12 points from inflow node 2 (at point 12) to outflow node 1
// (at point 1), a linear profile, the outflow option idisp and the series
// ninc of the nodes (series 1: a concentration or gradient of 3e-4 or
// -2e-9 per ft).
void conditions_link(int idisp, int ninc_out, int ninc_in) {
  reset_state();
  State& s = st();
  kavtest::susnet::single_link(12);
  s.NINC(1) = ninc_out;
  s.NINC(2) = ninc_in;
  s.IDISP = idisp;
  s.Nf = 1;
  s.nstube = 1;
  s.DTSUS = 3600.0f;
  s.CFR(1, 1) = ninc_out > 0 || ninc_in > 0 ? -2e-9f : 3e-4f;
  for (int j = 1; j <= 12; ++j) {
    s.ATS(j, 1, 1) = 150.0f;
    s.DLONG(j, 1) = 400.0f;
    s.REACH(j, 1) = 1000.0f;
    s.CSUS(j, 1, 1, 1) = r4(1e-4 + 2e-5 * j);  // rising upstream
    s.GSUS(j, 1, 1, 1) = -2e-8f;
  }
}

// The outflow options: 0 with a concentration series holds the series'
// concentration at the outlet; 1 passes no dispersive flux; 2 with a
// gradient series g passes -A D g (the cell balance of point 1 with that
// flux) and holds g; 3 keeps the outlet's concentration, passing on what
// reaches it. Every other cell balances its faces.
TEST(LongdiffEnds, TheOutletPassesTheFluxTheOptionChooses) {
  enum Kind { SERIES_C, CLOSED, SERIES_G, UNCHANGED };
  struct Case {
    const char* name;
    int idisp, ninc;
    Kind kind;
  } cases[] = {
      {"series concentration", 0, -1, SERIES_C},    {"zero gradient", 1, 0, CLOSED},
      {"series gradient", 2, 1, SERIES_G},          {"outlet unchanged", 3, 0, UNCHANGED},
      {"0 without a series: closed", 0, 0, CLOSED}, {"2 without a series: closed", 2, -1, CLOSED}};
  double outflow[6];
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conditions_link(c.idisp, c.ninc, 0);
    const auto c0 = column(12, true);
    const double before = suspended_volume(1);
    LONGDIFF_NETWORK(1, 1);
    const State& s = st();
    // Cells 2..12 balance their faces; the upstream end is closed.
    EXPECT_LT(imbalance(1, c0, 0.0, 0.0, 2, 12), 1e-4);
    outflow[k] = (before - suspended_volume(1)) / 3600.0;  // ft3/s out through the outlet
    const double tol = 1e-6 * before / 3600.0;             // the volume's rounding
    std::vector<double> v, kf;
    cells_and_faces(1, v, kf);
    const double to_outlet = kf[1] * (s.CSUS(2, 1, 1, 1) - s.CSUS(1, 1, 1, 1));
    switch (c.kind) {
      case SERIES_C:
        EXPECT_FLOAT_EQ(s.CSUS(1, 1, 1, 1), 3e-4f);
        break;
      case CLOSED:
        EXPECT_NEAR(outflow[k], 0.0, tol);
        if (c.idisp == 1) {
          EXPECT_EQ(s.GSUS(1, 1, 1, 1), 0.0f);
        }
        break;
      case SERIES_G:
        EXPECT_NEAR(outflow[k], -150.0 * 400.0 * -2e-9, tol);
        EXPECT_EQ(s.GSUS(1, 1, 1, 1), -2e-9f);
        break;
      case UNCHANGED:
        EXPECT_EQ(s.CSUS(1, 1, 1, 1), c0[0]);
        EXPECT_NEAR(outflow[k], to_outlet, 1e-4 * std::fabs(to_outlet) + tol);
        break;
    }
    ++k;
  }
  // The four options give four different outflows.
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_GT(std::fabs(outflow[a] - outflow[b]), 1e-7) << a << b;
}

// The inflow end: with a concentration series it keeps the inflow's
// concentration and no dispersive flux crosses to the next point (cell 11
// balances a closed face above); with a gradient series g the flux -A D g
// enters.
TEST(LongdiffEnds, TheInflowEnd) {
  conditions_link(1, 0, -1);
  auto c0 = column(12, true);
  double before = suspended_volume(1);
  LONGDIFF_NETWORK(1, 1);
  EXPECT_EQ(st().CSUS(12, 1, 1, 1), c0[11]);
  EXPECT_LT(imbalance(1, c0, 0.0, 0.0, 1, 10), 1e-4);
  {
    // Cell 11: its upper face closed.
    std::vector<double> v, kf;
    cells_and_faces(1, v, kf);
    const State& s = st();
    const double in = kf[10] * (s.CSUS(10, 1, 1, 1) - s.CSUS(11, 1, 1, 1));
    EXPECT_NEAR(v[11] * (s.CSUS(11, 1, 1, 1) - c0[10]) / 3600.0, in, 1e-4 * std::fabs(in));
  }
  EXPECT_NEAR(suspended_volume(1), before, 1e-6 * before);

  conditions_link(1, 0, 1);
  c0 = column(12, true);
  before = suspended_volume(1);
  LONGDIFF_NETWORK(1, 1);
  const double in = -150.0 * 400.0 * -2e-9;  // ft3/s into the link
  EXPECT_NEAR((suspended_volume(1) - before) / 3600.0, in, 1e-4 * in);
  EXPECT_LT(imbalance(1, c0, 0.0, in), 1e-4);
  EXPECT_EQ(st().GSUS(12, 1, 1, 1), -2e-9f);
}

// ------------------------------------------------------------- junctions

// Links 2 and 3 arrive at junction 2, link 1 leaves it; the other ends are
// closed (no nodes). A pulse next to the junction in link 2 crosses into
// both other links; the ends at the junction share one concentration, the
// node's cell (the three end cells) balances the fluxes from the three
// neighbouring points, and the suspended volume of the network stays.
TEST(LongdiffJunction, APulseCrossesIntoTheOtherLinks) {
  reset_state();
  State& s = st();
  kavtest::susnet::node(2, 1, {-2, -3, 1});
  for (int L = 1; L <= 3; ++L) kavtest::susnet::link(L, L == 1 ? 2 : 0, L == 1 ? 0 : 2, 8);
  s.Nf = 1;
  s.nstube = 1;
  s.DTSUS = 3600.0f;
  const float area[4] = {0, 200.0f, 120.0f, 80.0f}, reach[4] = {0, 1200.0f, 900.0f, 700.0f},
              disp[4] = {0, 300.0f, 500.0f, 200.0f};
  for (int L = 1; L <= 3; ++L) {
    for (int j = 1; j <= 8; ++j) {
      s.ATS(j, L, 1) = area[L];
      s.REACH(j, L) = reach[L];
      s.DLONG(j, L) = disp[L];
      s.CSUS(j, L, 1, 1) = 0.0f;
    }
  }
  s.CSUS(2, 2, 1, 1) = 1e-3f;  // next to the junction end (point 1) of link 2
  const double before = suspended_volume(1) + suspended_volume(2) + suspended_volume(3);
  std::vector<std::vector<float>> c0 = {
      {}, column(8, true, 1), column(8, true, 2), column(8, true, 3)};
  LONGDIFF_NETWORK(1, 1);
  const double after = suspended_volume(1) + suspended_volume(2) + suspended_volume(3);
  EXPECT_NEAR(after, before, 1e-6 * before);
  const double cn = s.CSUS(8, 1, 1, 1);
  EXPECT_GT(cn, 0.0f);
  EXPECT_EQ(s.CSUS(1, 2, 1, 1), cn);
  EXPECT_EQ(s.CSUS(1, 3, 1, 1), cn);
  EXPECT_GT(s.CSUS(7, 1, 1, 1), 0.0f);
  EXPECT_GT(s.CSUS(2, 3, 1, 1), 0.0f);
  // The node's cell: the end cells of the three links together.
  std::vector<double> v[4], kf[4];
  for (int L = 1; L <= 3; ++L) cells_and_faces(L, v[L], kf[L]);
  const double vol = v[1][8] + v[2][1] + v[3][1];
  const double in = kf[1][7] * (s.CSUS(7, 1, 1, 1) - cn) + kf[2][1] * (s.CSUS(2, 2, 1, 1) - cn) +
                    kf[3][1] * (s.CSUS(2, 3, 1, 1) - cn);
  EXPECT_NEAR(vol * (cn - 0.0) / 3600.0, in, 1e-4 * std::fabs(in));
  // Every other cell balances its faces.
  EXPECT_LT(imbalance(1, c0[1], 0.0, 0.0, 1, 7), 1e-4);
  EXPECT_LT(imbalance(2, c0[2], 0.0, 0.0, 2, 8), 1e-4);
  EXPECT_LT(imbalance(3, c0[3], 0.0, 0.0, 2, 8), 1e-4);
}

// ---------------------------------------------------------------- TRANS

// Point I of link 1 (of np points) with n tubes, class 1.
struct Section {
  std::vector<double> a, h, w;  // per tube
};

void place_point(int I, const Section& sec, double e) {
  State& s = st();
  const int n = static_cast<int>(sec.a.size());
  for (int j = 1; j <= n; ++j) {
    s.ATS(I, 1, j) = r4(sec.a[j - 1]);
    s.HTS(I, 1, j) = r4(sec.h[j - 1]);
    s.WTS(I, 1, j) = r4(sec.w[j - 1]);
  }
  s.ETRAN(I, 1) = r4(e);
}

void trans(int n) {
  State& s = st();
  TRANS(1, n, s.PRVA, s.PRVB, s.PRVX);
}

void tube_link(int np, int n, double dt = 3600.0, int nf = 1) {
  reset_state();
  State& s = st();
  s.JLINKS = 1;
  s.II(1) = np;
  s.nstube = n;
  s.Nf = nf;
  s.DTSUS = r4(dt);
  for (int I = 1; I <= np; ++I) s.REACH(I, 1) = 1000.0f;
}

TEST(Trans, OneTubeChangesNothing) {
  tube_link(3, 1);
  State& s = st();
  for (int I = 1; I <= 3; ++I) {
    place_point(I, {{50}, {2}, {0}}, 0.5);
    s.CSUSO(I, 1, 1, 1) = 1e-3f;
    s.CSUS(I, 1, 1, 1) = 2e-3f;
    s.GSUS(I, 1, 1, 1) = 5e-7f;
  }
  trans(1);
  for (int I = 1; I <= 3; ++I) {
    EXPECT_EQ(s.CSUS(I, 1, 1, 1), 2e-3f);
    EXPECT_EQ(s.GSUS(I, 1, 1, 1), 5e-7f);
    EXPECT_EQ(s.WTS(I, 1, 1), 0.0f);
  }
}

// Two tubes of different areas, one face of conductance E h / dy (h the
// mean depth, dy half the sum of the widths: both tubes alike): rows
// ((1 + a/A1) -a/A1; -a/A2 (1 + a/A2)), solved by hand; A1 C1 + A2 C2
// stays. The gradient takes the source of the streamwise change of depth
// and area below the upstream end and none at it.
TEST(Trans, TwoTubesShareOneFace) {
  tube_link(2, 2);
  State& s = st();
  place_point(1, {{40, 60}, {2, 3}, {20, 30}}, 0.5);
  place_point(2, {{50, 45}, {2.2, 2.5}, {20, 20}}, 0.4);
  const double c0[2] = {r4(1e-5), r4(2e-5)}, g0[2] = {r4(1e-9), r4(-2e-9)};
  for (int I = 1; I <= 2; ++I)
    for (int j = 1; j <= 2; ++j) {
      s.CSUSO(I, 1, 1, j) = r4(c0[j - 1]);
      s.GSUSO(I, 1, 1, j) = r4(g0[j - 1]);
    }
  trans(2);
  for (int I = 1; I <= 2; ++I) {
    SCOPED_TRACE(I);
    const double A1 = s.ATS(I, 1, 1), A2 = s.ATS(I, 1, 2), H1 = s.HTS(I, 1, 1), H2 = s.HTS(I, 1, 2),
                 W1 = s.WTS(I, 1, 1), W2 = s.WTS(I, 1, 2), E = s.ETRAN(I, 1);
    const double a = E * (H1 + H2) / 2 / ((W1 + W2) / 2) * 3600;
    const double u1 = a / A1, l2 = a / A2;
    const double det = (1 + u1) * (1 + l2) - u1 * l2;
    const double C1 = ((1 + l2) * c0[0] + u1 * c0[1]) / det;
    const double C2 = (l2 * c0[0] + (1 + u1) * c0[1]) / det;
    EXPECT_NEAR(s.CSUS(I, 1, 1, 1), C1, 1e-6 * C2);
    EXPECT_NEAR(s.CSUS(I, 1, 1, 2), C2, 1e-6 * C2);
    EXPECT_NEAR(A1 * s.CSUS(I, 1, 1, 1) + A2 * s.CSUS(I, 1, 1, 2), A1 * c0[0] + A2 * c0[1],
                1e-6 * A2 * c0[1]);
    double src[2] = {0, 0};
    if (I == 1) {
      for (int j = 0; j < 2; ++j) {
        const double h0 = s.HTS(1, 1, j + 1), h1 = s.HTS(2, 1, j + 1);
        const double a0 = s.ATS(1, 1, j + 1), a1 = s.ATS(2, 1, j + 1);
        src[j] = (h0 - h1) / (1000 * h0) - (a0 - a1) / (1000 * a0);
      }
      ASSERT_NE(src[0], 0.0);
      ASSERT_NE(src[1], 0.0);
    }
    // Source of the gradient from the new (stored) concentrations.
    const double dc = static_cast<double>(s.CSUS(I, 1, 1, 2)) - s.CSUS(I, 1, 1, 1);
    const double b1 = g0[0] + u1 * dc * src[0];
    const double b2 = g0[1] - l2 * dc * src[1];
    EXPECT_NEAR(s.GSUS(I, 1, 1, 1), ((1 + l2) * b1 + u1 * b2) / det, 1e-6 * 2e-9);
    EXPECT_NEAR(s.GSUS(I, 1, 1, 2), (l2 * b1 + (1 + u1) * b2) / det, 1e-6 * 2e-9);
  }
}

// Five tubes of different areas, depths and widths: mixing keeps the sum
// of A C over the tubes (not the sum of C), and every new value lies
// between the old extremes, which draw together.
TEST(Trans, MixingKeepsTheSuspendedVolumeOfTheSection) {
  tube_link(1, 5);
  State& s = st();
  const double area[5] = {30, 55, 80, 45, 20};
  place_point(1, {{30, 55, 80, 45, 20}, {1, 2, 3, 2.5, 1.2}, {30, 15, 10, 12, 25}}, 0.8);
  const double c0[5] = {1e-4, 9e-4, 3e-5, 5e-4, 2e-4};
  double mass0 = 0;
  for (int j = 1; j <= 5; ++j) {
    s.CSUSO(1, 1, 1, j) = r4(c0[j - 1]);
    mass0 += area[j - 1] * s.CSUSO(1, 1, 1, j);
  }
  trans(5);
  double mass = 0, lo = 1, hi = 0;
  for (int j = 1; j <= 5; ++j) {
    const double c = s.CSUS(1, 1, 1, j);
    mass += area[j - 1] * c;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  EXPECT_NEAR(mass, mass0, 1e-6 * mass0);
  EXPECT_GT(lo, r4(3e-5));
  EXPECT_LT(hi, r4(9e-4));
}

struct CapCase {
  const char* name;
  int nf;
  float c0;
  float want;
};

TEST(Trans, ConcentrationBetweenZeroAndItsCap) {
  const CapCase cases[] = {
      {"three classes", 3, 0.02f, r4(0.01 / 3)},
      {"one class", 1, 0.02f, 0.01f},
      {"negative", 3, -1e-3f, 0.0f},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    tube_link(1, 2, 3600.0, cs.nf);
    State& s = st();
    place_point(1, {{40, 40}, {2, 2}, {20, 20}}, 0.5);
    s.CSUSO(1, 1, 1, 1) = s.CSUSO(1, 1, 1, 2) = cs.c0;
    trans(2);
    EXPECT_EQ(s.CSUS(1, 1, 1, 1), cs.want);
    EXPECT_EQ(s.CSUS(1, 1, 1, 2), cs.want);
  }
}

// Uniform concentrations give no gradient source; a uniform old gradient is
// the solution, then limited.
TEST(Trans, GradientWithinLimits) {
  for (double g0 : {5e-7, -5e-7}) {
    SCOPED_TRACE(g0);
    tube_link(2, 3);
    State& s = st();
    place_point(1, {{40, 50, 40}, {2, 2.5, 2}, {20, 20, 20}}, 0.5);
    place_point(2, {{45, 55, 30}, {2.1, 2.4, 1.5}, {20, 20, 20}}, 0.5);
    for (int I = 1; I <= 2; ++I)
      for (int j = 1; j <= 3; ++j) {
        s.CSUSO(I, 1, 1, j) = 1e-4f;
        s.GSUSO(I, 1, 1, j) = r4(g0);
      }
    trans(3);
    for (int I = 1; I <= 2; ++I)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(s.GSUS(I, 1, 1, j), g0 > 0 ? 1e-7f : -1e-7f);
  }
}

// A zero tube width is replaced by area over depth and stored, for the
// tubes on both sides of every face.
TEST(Trans, ZeroWidthIsReplacedByAreaOverDepth) {
  const Section given = {{40, 60, 30}, {2, 3, 1.5}, {20, 20, 20}};
  const Section zero = {{40, 60, 30}, {2, 3, 1.5}, {0, 0, 0}};
  std::vector<float> c_given, c_zero;
  for (const Section* sec : {&given, &zero}) {
    tube_link(1, 3);
    State& s = st();
    place_point(1, *sec, 0.5);
    for (int j = 1; j <= 3; ++j) s.CSUSO(1, 1, 1, j) = r4(1e-4 * j);
    trans(3);
    auto& out = sec == &given ? c_given : c_zero;
    for (int j = 1; j <= 3; ++j) out.push_back(s.CSUS(1, 1, 1, j));
    if (sec == &zero) {
      EXPECT_EQ(s.WTS(1, 1, 1), 20.0f);
      EXPECT_EQ(s.WTS(1, 1, 2), 20.0f);
      EXPECT_EQ(s.WTS(1, 1, 3), 20.0f);
    }
  }
  EXPECT_EQ(c_zero, c_given);
  EXPECT_NE(c_given[0], r4(1e-4));
}

// A point with a dry tube (zero area or depth) keeps its values and widths;
// the other points mix.
TEST(Trans, PointWithADryTubeKeepsItsValues) {
  for (bool depth : {false, true}) {
    SCOPED_TRACE(depth ? "zero depth" : "zero area");
    tube_link(2, 3);
    State& s = st();
    place_point(1, {{40, 50, 40}, {2, 2.5, 2}, {0, 0, 0}}, 0.5);
    place_point(2, {{40, 50, 40}, {2, 2.5, 2}, {20, 20, 20}}, 0.5);
    if (depth)
      s.HTS(1, 1, 3) = 0;
    else
      s.ATS(1, 1, 2) = 0;
    for (int I = 1; I <= 2; ++I)
      for (int j = 1; j <= 3; ++j) {
        s.CSUSO(I, 1, 1, j) = r4(1e-4 * j);
        s.CSUS(I, 1, 1, j) = 9e-4f;
        s.GSUS(I, 1, 1, j) = 3e-9f;
      }
    trans(3);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(s.CSUS(1, 1, 1, j), 9e-4f);
      EXPECT_EQ(s.GSUS(1, 1, 1, j), 3e-9f);
      EXPECT_EQ(s.WTS(1, 1, j), 0.0f);
      EXPECT_NE(s.CSUS(2, 1, 1, j), 9e-4f);
    }
  }
}

// Reference of one point: the mixing matrix and the two solves through the
// inverse. The face between tubes j and j+1 conducts E h / dy per foot of
// channel, h the mean of the two depths, dy the distance between the tubes'
// middles (half the sum of their widths); tube j changes by the fluxes
// through its faces over its own area. lo[j], up[j]: the coefficients of
// row j (1-based), the fluxes over the area times dt.
Tri mixing_matrix(const Section& sec, double e, double dt, std::vector<double>& lo,
                  std::vector<double>& up) {
  const int n = static_cast<int>(sec.a.size());
  std::vector<double> a(n + 1, 0.0);  // a[j]: face between tubes j and j+1, 1-based
  for (int j = 1; j < n; ++j) {
    const double H0 = r4(sec.h[j - 1]), H1 = r4(sec.h[j]);
    const double W0 = r4(sec.w[j - 1]), W1 = r4(sec.w[j]);
    a[j] = r4(e) * (H0 + H1) / 2 / ((W0 + W1) / 2) * dt;
  }
  lo.assign(n + 1, 0.0);
  up.assign(n + 1, 0.0);
  Tri t(n);
  for (int j = 1; j <= n; ++j) {
    const double A = r4(sec.a[j - 1]);
    lo[j] = a[j - 1] / A;
    up[j] = a[j] / A;
    t.lo[j - 1] = -lo[j];
    t.di[j - 1] = 1 + lo[j] + up[j];
    t.up[j - 1] = -up[j];
  }
  return t;
}

// Random sections of 2..10 tubes at the two points of a link: the
// elimination agrees with the inverse. Below the upstream end the gradient
// takes the source of the mixing fluxes acting on the change of depth and
// area towards the point upstream.
TEST(Trans, SolveAgreesWithTheInverseOnRandomSections) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> ua(10, 100), uh(0.5, 5), uw(5, 40), uc(1e-5, 1e-3),
      ug(-5e-8, 5e-8), change(0.9, 1.1);
  for (int n = 2; n <= 10; ++n) {
    SCOPED_TRACE(n);
    tube_link(2, n);
    State& s = st();
    Section sec[2];
    std::vector<float> c0[2], g0[2];
    for (int I = 1; I <= 2; ++I) {
      // The point upstream differs by up to 10 % in area and depth.
      for (int j = 1; j <= n; ++j) {
        sec[I - 1].a.push_back(I == 1 ? ua(rng) : sec[0].a[j - 1] * change(rng));
        sec[I - 1].h.push_back(I == 1 ? uh(rng) : sec[0].h[j - 1] * change(rng));
        sec[I - 1].w.push_back(uw(rng));
        c0[I - 1].push_back(r4(uc(rng)));
        g0[I - 1].push_back(r4(ug(rng)));
        s.CSUSO(I, 1, 1, j) = c0[I - 1].back();
        s.GSUSO(I, 1, 1, j) = g0[I - 1].back();
      }
      place_point(I, sec[I - 1], 2.0);
    }
    trans(n);
    for (int I = 1; I <= 2; ++I) {
      SCOPED_TRACE(I);
      std::vector<double> lo, up;
      const Tri t = mixing_matrix(sec[I - 1], 2.0, 3600.0, lo, up);
      const auto c_ref = inverse_solve(t, c0[I - 1]);
      std::vector<float> b(n);
      for (int j = 1; j <= n; ++j) {
        const double c = s.CSUS(I, 1, 1, j);
        const double above = j < n ? s.CSUS(I, 1, 1, j + 1) : c;
        const double below = j > 1 ? s.CSUS(I, 1, 1, j - 1) : c;
        const double v = up[j] * (above - c) - lo[j] * (c - below);
        double src = 0.0;
        if (I == 1) {
          const double h0 = s.HTS(1, 1, j), h1 = s.HTS(2, 1, j);
          const double a0 = s.ATS(1, 1, j), a1 = s.ATS(2, 1, j);
          src = (h0 - h1) / (1000 * h0) - (a0 - a1) / (1000 * a0);
        }
        b[j - 1] = r4(g0[I - 1][j - 1] + v * src);
      }
      const auto g_ref = inverse_solve(t, b);
      ASSERT_LT(max_abs(g_ref), 1e-7);
      for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(s.CSUS(I, 1, 1, j + 1), c_ref[j], 1e-5 * max_abs(c_ref)) << j;
        EXPECT_NEAR(s.GSUS(I, 1, 1, j + 1), g_ref[j], 1e-5 * max_abs(g_ref)) << j;
      }
    }
  }
}

// Three tubes whose second pivot is exactly 0: face coefficients -0.5 and 0
// (depths 1, 1, -1) give rows (0.5 0.5 0), (0.5 0.5 0), (0 0 1). The result
// is INVERS1's, bit for bit.
TEST(Trans, ZeroPivotInsideIsSolvedThroughTheInverse) {
  tube_link(1, 3, 1.0, 1);
  State& s = st();
  const Section sec = {{1, 1, 1}, {1, 1, -1}, {1, 1, 1}};
  place_point(1, sec, -0.5);
  const std::vector<float> c0 = {1e-3f, 3e-3f, 2e-3f}, g0 = {2e-8f, -1e-8f, 4e-8f};
  for (int j = 1; j <= 3; ++j) {
    s.CSUSO(1, 1, 1, j) = c0[j - 1];
    s.GSUSO(1, 1, 1, j) = g0[j - 1];
  }
  trans(3);
  std::vector<double> lo, up;
  const Tri t = mixing_matrix(sec, -0.5, 1.0, lo, up);
  ASSERT_EQ(t.di[1] - t.lo[1] * t.up[0] / t.di[0], 0.0);
  auto c_ref = inverse_solve(t, c0);
  for (auto& x : c_ref) x = std::clamp(x, 0.0f, 0.01f);
  const auto g_ref = inverse_solve(t, g0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(s.CSUS(1, 1, 1, j + 1), c_ref[j]) << j;
    EXPECT_EQ(s.GSUS(1, 1, 1, j + 1), g_ref[j]) << j;
  }
}

// Three tubes whose second pivot is 0 only in 4-byte arithmetic: widths 1,
// 1 and -3.4 give the face conductances 2 and 2 / ((1 - 3.4) / 2), the pivots
// 3 and A(2,2) - 2 * r4(2/3) = 0 exactly, while the elimination in double
// sees a pivot of about 4e-8. The solve must follow INVERS1's pivots and
// take the inverse with its zero-pivot rule.
TEST(Trans, PivotZeroBy4ByteRoundingIsSolvedThroughTheInverse) {
  tube_link(1, 3, 1.0, 1);
  State& s = st();
  const Section sec = {{1, 1, 1}, {1, 1, 1}, {1, 1, r4(-3.4)}};
  place_point(1, sec, 2.0);
  const std::vector<float> c0 = {1e-3f, 3e-3f, 2e-3f}, g0 = {2e-8f, -1e-8f, 4e-8f};
  for (int j = 1; j <= 3; ++j) {
    s.CSUSO(1, 1, 1, j) = c0[j - 1];
    s.GSUSO(1, 1, 1, j) = g0[j - 1];
  }
  trans(3);
  std::vector<double> lo, up;
  const Tri t = mixing_matrix(sec, 2.0, 1.0, lo, up);
  // The case is the intended one: pivot 2 of INVERS1 is 0, in double not.
  const float p1 = r4(t.di[0]);
  const float scaled = r4(static_cast<double>(r4(t.up[0])) / p1);
  ASSERT_EQ(r4(static_cast<double>(r4(t.di[1])) - static_cast<double>(r4(t.lo[1])) * scaled), 0.0f);
  ASSERT_NE(static_cast<double>(r4(t.di[1])) -
                static_cast<double>(r4(t.lo[1])) * (static_cast<double>(r4(t.up[0])) / p1),
            0.0);
  auto c_ref = inverse_solve(t, c0);
  for (auto& x : c_ref) x = std::clamp(x, 0.0f, 0.01f);
  const auto g_ref = inverse_solve(t, g0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(s.CSUS(1, 1, 1, j + 1), c_ref[j]) << j;
    EXPECT_EQ(s.GSUS(1, 1, 1, j + 1), std::clamp(g_ref[j], -1e-7f, 1e-7f)) << j;
  }
}

}  // namespace
