// Implicit diffusion steps of the suspended load: the in-place inverse with
// its zero-pivot rule, the tridiagonal solve against the inverse (random
// systems and the zero-pivot fallback), longitudinal dispersion (end rows,
// end coupling, limits, mass and spreading of a spike) and transverse mixing
// (closed form of two tubes, mass, limits, tube widths).
#include "suspended/diffuse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "common/state.h"

using namespace kav;

namespace {

inline float f4(double x) { return static_cast<float>(x); }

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
    if (j > 1) (*M)(j, j - 1) = f4(t.lo[j - 1]);
    (*M)(j, j) = f4(t.di[j - 1]);
    if (j < n) (*M)(j, j + 1) = f4(t.up[j - 1]);
  }
  INVERS1(*M, n);
  std::vector<float> x(n);
  for (int i = 1; i <= n; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= n; ++j) sum += static_cast<double>((*M)(i, j)) * b[j - 1];
    x[i - 1] = f4(sum);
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
      if (i != j) row += std::fabs(m[i * n + j] = f4(u(rng)));
    m[i * n + i] = f4(row + 1.0);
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

// Link 1 of n points, class 1, tube 1.
struct Link {
  std::vector<double> a, d, r, c0, g0;  // 0-based points
  double dt = 3600.0;
};

void place(const Link& k) {
  State& s = st();
  const int n = static_cast<int>(k.a.size());
  s.II(1) = n;
  s.JLINKS = 1;
  s.DTSUS = f4(k.dt);
  for (int j = 1; j <= n; ++j) {
    s.ATS(j, 1, 1) = f4(k.a[j - 1]);
    s.DLONG(j, 1) = f4(k.d[j - 1]);
    s.REACH(j, 1) = f4(k.r[j - 1]);
    s.CSUSO(j, 1, 1, 1) = f4(k.c0[j - 1]);
    s.GSUSO(j, 1, 1, 1) = f4(k.g0[j - 1]);
  }
}

void longdiff(int n) {
  State& s = st();
  LONGDIFF(1, 1, 1, n, s.PRVA, s.PRVB, s.PRVX);
}

std::vector<float> column(int n, bool conc) {
  State& s = st();
  std::vector<float> v(n);
  for (int j = 1; j <= n; ++j) v[j - 1] = conc ? s.CSUS(j, 1, 1, 1) : s.GSUS(j, 1, 1, 1);
  return v;
}

// The two systems of a link, from the stored 4-byte point values.
Tri gradient_matrix(const Link& k) {
  const int n = static_cast<int>(k.a.size());
  std::vector<double> A(n + 1), D(n + 1), R(n + 1);
  for (int j = 1; j <= n; ++j) {
    A[j] = f4(k.a[j - 1]);
    D[j] = f4(k.d[j - 1]);
    R[j] = f4(k.r[j - 1]);
  }
  const double dt = f4(k.dt);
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

Tri concentration_matrix(const Link& k, bool couple1, bool couplen) {
  const int n = static_cast<int>(k.a.size());
  std::vector<double> A(n + 1), D(n + 1), R(n + 1);
  for (int j = 1; j <= n; ++j) {
    A[j] = f4(k.a[j - 1]);
    D[j] = f4(k.d[j - 1]);
    R[j] = f4(k.r[j - 1]);
  }
  const double dt = f4(k.dt);
  Tri t(n);
  double c = (A[2] * D[2] + A[1] * D[1]) * dt / 2 / A[1] / R[1] / R[1];
  t.di[0] = couple1 ? 1 + c : 1;
  t.up[0] = couple1 ? -c : 0;
  for (int j = 2; j < n; ++j) {
    const double dxm = (R[j - 1] + R[j]) / 2;
    const double lower = (A[j - 1] * D[j - 1] + A[j] * D[j]) * dt / 2 / A[j] / dxm / R[j - 1];
    const double upper = (A[j + 1] * D[j + 1] + A[j] * D[j]) * dt / 2 / A[j] / dxm / R[j];
    t.lo[j - 1] = -lower;
    t.di[j - 1] = 1 + lower + upper;
    t.up[j - 1] = -upper;
  }
  c = (A[n - 1] * D[n - 1] + A[n] * D[n]) * dt / 2 / A[n] / R[n] / R[n - 1];
  t.lo[n - 1] = couplen ? -c : 0;
  t.di[n - 1] = couplen ? 1 + c : 1;
  return t;
}

std::vector<float> as_floats(const std::vector<double>& v) {
  std::vector<float> f(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) f[i] = f4(v[i]);
  return f;
}

Link random_link(std::mt19937& rng, int n, bool zero_gradients) {
  std::uniform_real_distribution<double> ua(50, 200), ud(1, 50), ur(200, 2000), uc(1e-5, 1e-3),
      ug(-5e-9, 5e-9);
  Link k;
  for (int j = 0; j < n; ++j) {
    k.a.push_back(ua(rng));
    k.d.push_back(ud(rng));
    k.r.push_back(ur(rng));
    k.c0.push_back(uc(rng));
    k.g0.push_back(zero_gradients ? 0.0 : ug(rng));
  }
  // Old end gradients 0: the new ones are not (they spread from inside).
  k.g0.front() = k.g0.back() = 0.0;
  return k;
}

// Links of 2..200 points with random areas, dispersion and reaches: the
// elimination agrees with the inverse of the same 4-byte matrices, with the
// ends coupled (all gradients 0) or not (gradients inside).
TEST(Longdiff, SolveAgreesWithTheInverseOnRandomLinks) {
  std::mt19937 rng(2024);
  for (int n : {2, 3, 4, 7, 16, 50, 101, 199, 200}) {
    for (bool zero_g : {false, true}) {
      SCOPED_TRACE(testing::Message() << "n " << n << (zero_g ? " coupled" : " decoupled"));
      reset_state();
      const Link k = random_link(rng, n, zero_g);
      place(k);
      longdiff(n);
      const auto g_ref = inverse_solve(gradient_matrix(k), as_floats(k.g0));
      const auto g = column(n, false);
      for (int j = 0; j < n; ++j) EXPECT_NEAR(g[j], g_ref[j], 1e-5 * max_abs(g_ref)) << j;
      const auto c_ref =
          inverse_solve(concentration_matrix(k, g_ref[0] == 0, g_ref[n - 1] == 0), as_floats(k.c0));
      const auto c = column(n, true);
      for (int j = 0; j < n; ++j) EXPECT_NEAR(c[j], c_ref[j], 1e-5 * max_abs(c_ref)) << j;
    }
  }
}

// Negative dispersion at the first two points makes the first pivot of both
// systems exactly 0 (1 + c with c = -1); the result is INVERS1's, bit for bit.
TEST(Longdiff, ZeroPivotIsSolvedThroughTheInverse) {
  reset_state();
  Link k;
  k.a = {1, 1, 1, 1, 1};
  k.d = {-1, -1, 1, 2, 1};
  k.r = {1, 1, 1, 1, 1};
  k.c0 = {1e-3, 2e-3, 3e-3, 4e-3, 5e-3};
  k.g0 = {0, 0, 0, 0, 0};
  k.dt = 1.0;
  place(k);
  longdiff(5);
  auto want = inverse_solve(concentration_matrix(k, true, true), as_floats(k.c0));
  for (auto& x : want) x = x <= 0 ? 0.0f : x;
  const auto c = column(5, true);
  for (int j = 0; j < 5; ++j) {
    EXPECT_EQ(c[j], want[j]) << j;
    EXPECT_TRUE(std::isfinite(c[j])) << j;
  }
  for (float g : column(5, false)) EXPECT_EQ(g, 0.0f);
}

// Two points: both systems are their end rows, solved by Cramer's rule.
TEST(Longdiff, LinkOfTwoPoints) {
  reset_state();
  Link k;
  k.a = {80, 120};
  k.d = {10, 30};
  k.r = {1500, 1500};
  k.c0 = {2e-4, 6e-4};
  k.g0 = {3e-8, -1e-8};
  place(k);
  longdiff(2);
  const double dt = 3600, A1 = 80, A2 = 120, D1 = 10, D2 = 30, R = 1500;
  // Gradient rows: (1+c1) g1 - c1 g2 = b1, -c2 g1 + (1+c2) g2 = b2.
  double c1 = 2 * dt * A2 * D2 / ((A1 + A2) * R * R);
  double c2 = 2 * dt * A1 * D1 / ((A1 + A2) * R * R);
  double det = 1 + c1 + c2;
  const double b1 = f4(3e-8), b2 = f4(-1e-8);
  EXPECT_NEAR(st().GSUS(1, 1, 1, 1), ((1 + c2) * b1 + c1 * b2) / det, 1e-6 * 3e-8);
  EXPECT_NEAR(st().GSUS(2, 1, 1, 1), (c2 * b1 + (1 + c1) * b2) / det, 1e-6 * 3e-8);
  // Nonzero end gradients: both ends keep their old concentration.
  EXPECT_EQ(st().CSUS(1, 1, 1, 1), f4(2e-4));
  EXPECT_EQ(st().CSUS(2, 1, 1, 1), f4(6e-4));

  // Zero gradients: both ends coupled through the one face.
  k.g0 = {0, 0};
  place(k);
  longdiff(2);
  c1 = (A2 * D2 + A1 * D1) * dt / 2 / A1 / R / R;
  c2 = (A1 * D1 + A2 * D2) * dt / 2 / A2 / R / R;
  det = 1 + c1 + c2;
  const double e1 = f4(2e-4), e2 = f4(6e-4);
  EXPECT_NEAR(st().CSUS(1, 1, 1, 1), ((1 + c2) * e1 + c1 * e2) / det, 1e-6 * 6e-4);
  EXPECT_NEAR(st().CSUS(2, 1, 1, 1), (c2 * e1 + (1 + c1) * e2) / det, 1e-6 * 6e-4);
  // Mass of the one face: A1 C1 + A2 C2 conserved.
  EXPECT_NEAR(A1 * st().CSUS(1, 1, 1, 1) + A2 * st().CSUS(2, 1, 1, 1), A1 * e1 + A2 * e2,
              1e-6 * A2 * e2);
}

struct CouplingCase {
  const char* name;
  float g1, gn;  // old gradient at the two ends
};

// Dispersion only at points 1, 3, 5 of five: the end rows of the gradient
// system are then the identity, so the new end gradients are the old ones,
// while the end rows of the concentration system do couple.
TEST(Longdiff, EndCouplesOnlyWhenItsNewGradientIsExactlyZero) {
  const CouplingCase cases[] = {
      {"both zero", 0.0f, 0.0f},
      {"first nonzero", 1e-8f, 0.0f},
      {"last nonzero", 0.0f, -1e-8f},
      {"both nonzero", 1e-8f, 1e-8f},
      {"negative zero couples", -0.0f, 0.0f},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    reset_state();
    Link k;
    k.a = {100, 100, 100, 100, 100};
    k.d = {20, 0, 20, 0, 20};
    k.r = {1000, 1000, 1000, 1000, 1000};
    k.c0 = {1e-4, 2e-4, 3e-4, 4e-4, 5e-4};
    k.g0 = {cs.g1, 0, 0, 0, cs.gn};
    place(k);
    longdiff(5);
    const State& s = st();
    EXPECT_EQ(s.GSUS(1, 1, 1, 1), cs.g1);
    EXPECT_EQ(s.GSUS(5, 1, 1, 1), cs.gn);
    // End row: (1 + c) C(end) - c C(next) = old C(end), c = A D dt / 2 / A / R^2.
    const double c = 100.0 * 20 * 3600 / 2 / 100 / 1000 / 1000;
    const float old1 = f4(1e-4), old5 = f4(5e-4);
    if (cs.g1 == 0.0f) {
      EXPECT_NE(s.CSUS(1, 1, 1, 1), old1);
      EXPECT_NEAR((1 + c) * s.CSUS(1, 1, 1, 1) - c * s.CSUS(2, 1, 1, 1), old1, 1e-6 * old1);
    } else {
      EXPECT_EQ(s.CSUS(1, 1, 1, 1), old1);
    }
    if (cs.gn == 0.0f) {
      EXPECT_NE(s.CSUS(5, 1, 1, 1), old5);
      EXPECT_NEAR((1 + c) * s.CSUS(5, 1, 1, 1) - c * s.CSUS(4, 1, 1, 1), old5, 1e-6 * old5);
    } else {
      EXPECT_EQ(s.CSUS(5, 1, 1, 1), old5);
    }
  }
}

Link uniform_link(int n, double c0, double g0) {
  Link k;
  k.a.assign(n, 100);
  k.d.assign(n, 20);
  k.r.assign(n, 800);
  k.c0.assign(n, c0);
  k.g0.assign(n, g0);
  return k;
}

struct LimitCase {
  const char* name;
  double c0, g0;   // uniform old values
  double c, g;     // expected new values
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
    place(uniform_link(9, cs.c0, cs.g0));
    longdiff(9);
    const State& s = st();
    for (int j = 1; j <= 9; ++j) {
      if (cs.exact) {
        EXPECT_EQ(s.GSUS(j, 1, 1, 1), f4(cs.g)) << j;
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

// A spike in the middle of a uniform link with both ends coupled: the mass
// sum A C R stays, the profile stays symmetric, and each implicit step adds
// exactly 2 D dt to its variance (the discrete Laplacian of x^2 is 2).
TEST(Longdiff, SpikeSpreadsSymmetricallyAndKeepsItsMass) {
  reset_state();
  const int n = 61, mid = 31, steps = 10;
  Link k = uniform_link(n, 0, 0);
  k.c0[mid - 1] = 1e-3;
  place(k);
  State& s = st();
  auto moments = [&](double& mass, double& var) {
    mass = 0;
    double m2 = 0;
    for (int j = 1; j <= n; ++j) {
      const double c = s.CSUS(j, 1, 1, 1);
      mass += 100.0 * c * 800.0;
      m2 += c * (j - mid) * 800.0 * (j - mid) * 800.0;
    }
    var = m2 / (mass / (100.0 * 800.0));
  };
  for (int j = 1; j <= n; ++j) s.CSUS(j, 1, 1, 1) = s.CSUSO(j, 1, 1, 1);
  double mass0, var0;
  moments(mass0, var0);
  for (int t = 0; t < steps; ++t) {
    for (int j = 1; j <= n; ++j) s.CSUSO(j, 1, 1, 1) = s.CSUS(j, 1, 1, 1);
    longdiff(n);
  }
  double mass, var;
  moments(mass, var);
  EXPECT_NEAR(mass, mass0, 1e-5 * mass0);
  EXPECT_NEAR(var - var0, 2.0 * 20.0 * 3600.0 * steps, 1e-4 * 2.0 * 20.0 * 3600.0 * steps);
  for (int d = 1; d < mid; ++d)
    EXPECT_NEAR(s.CSUS(mid - d, 1, 1, 1), s.CSUS(mid + d, 1, 1, 1), 1e-6 * s.CSUS(mid, 1, 1, 1))
        << d;
  EXPECT_LT(s.CSUS(mid, 1, 1, 1), 1e-3f * 0.5f);
  for (float g : column(n, false)) EXPECT_EQ(g, 0.0f);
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
    place(uniform_link(cs.n, 1e-4, 1e-8));
    State& s = st();
    if (cs.zero_area_at) s.ATS(cs.zero_area_at, 1, 1) = 0;
    if (cs.zero_reach_at) s.REACH(cs.zero_reach_at, 1) = 0;
    for (int j = 1; j <= cs.n; ++j) {
      s.CSUS(j, 1, 1, 1) = 7e-4f;
      s.GSUS(j, 1, 1, 1) = 3e-9f;
    }
    longdiff(cs.n);
    for (int j = 1; j <= cs.n; ++j) {
      EXPECT_EQ(s.CSUS(j, 1, 1, 1), 7e-4f) << j;
      EXPECT_EQ(s.GSUS(j, 1, 1, 1), 3e-9f) << j;
    }
  }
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
    s.ATS(I, 1, j) = f4(sec.a[j - 1]);
    s.HTS(I, 1, j) = f4(sec.h[j - 1]);
    s.WTS(I, 1, j) = f4(sec.w[j - 1]);
  }
  s.ETRAN(I, 1) = f4(e);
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
  s.DTSUS = f4(dt);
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

// Two tubes, one face of coefficient a: ((1+a) -a; -a (1+a)), solved by
// hand, with the gradient source of the streamwise change of depth and area
// below the upstream end and none at it.
TEST(Trans, TwoTubesShareOneFace) {
  tube_link(2, 2);
  State& s = st();
  place_point(1, {{40, 60}, {2, 3}, {20, 30}}, 0.5);
  place_point(2, {{50, 45}, {2.2, 2.5}, {20, 20}}, 0.4);
  const double c0[2] = {f4(1e-5), f4(2e-5)}, g0[2] = {f4(1e-9), f4(-2e-9)};
  for (int I = 1; I <= 2; ++I)
    for (int j = 1; j <= 2; ++j) {
      s.CSUSO(I, 1, 1, j) = f4(c0[j - 1]);
      s.GSUSO(I, 1, 1, j) = f4(g0[j - 1]);
    }
  trans(2);
  for (int I = 1; I <= 2; ++I) {
    SCOPED_TRACE(I);
    const double A1 = s.ATS(I, 1, 1), A2 = s.ATS(I, 1, 2), H1 = s.HTS(I, 1, 1),
                 H2 = s.HTS(I, 1, 2), W1 = s.WTS(I, 1, 1), E = s.ETRAN(I, 1);
    const double a = (H1 + H2) / 2 * E / W1 * 3600 * 2 / (A1 + A2);
    const double det = 1 + 2 * a;
    const double C1 = ((1 + a) * c0[0] + a * c0[1]) / det;
    const double C2 = (a * c0[0] + (1 + a) * c0[1]) / det;
    EXPECT_NEAR(s.CSUS(I, 1, 1, 1), C1, 1e-6 * C2);
    EXPECT_NEAR(s.CSUS(I, 1, 1, 2), C2, 1e-6 * C2);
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
    const double b1 = g0[0] + a * dc * src[0];
    const double b2 = g0[1] - a * dc * src[1];
    EXPECT_NEAR(s.GSUS(I, 1, 1, 1), ((1 + a) * b1 + a * b2) / det, 1e-6 * 2e-9);
    EXPECT_NEAR(s.GSUS(I, 1, 1, 2), (a * b1 + (1 + a) * b2) / det, 1e-6 * 2e-9);
  }
}

// Five tubes of equal area, different depths and widths: mixing keeps the
// sum of A C over the tubes, and every new value lies between the old
// extremes, which draw together.
TEST(Trans, MixingKeepsTheMassOfTheSection) {
  tube_link(1, 5);
  State& s = st();
  place_point(1, {{30, 30, 30, 30, 30}, {1, 2, 3, 2.5, 1.2}, {30, 15, 10, 12, 25}}, 0.8);
  const double c0[5] = {1e-4, 9e-4, 3e-5, 5e-4, 2e-4};
  double mass0 = 0;
  for (int j = 1; j <= 5; ++j) {
    s.CSUSO(1, 1, 1, j) = f4(c0[j - 1]);
    mass0 += 30.0 * s.CSUSO(1, 1, 1, j);
  }
  trans(5);
  double mass = 0, lo = 1, hi = 0;
  for (int j = 1; j <= 5; ++j) {
    const double c = s.CSUS(1, 1, 1, j);
    mass += 30.0 * c;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  EXPECT_NEAR(mass, mass0, 1e-6 * mass0);
  EXPECT_GT(lo, f4(3e-5));
  EXPECT_LT(hi, f4(9e-4));
}

struct CapCase {
  const char* name;
  int nf;
  float c0;
  float want;
};

TEST(Trans, ConcentrationBetweenZeroAndItsCap) {
  const CapCase cases[] = {
      {"three classes", 3, 0.02f, f4(0.01 / 3)},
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
        s.GSUSO(I, 1, 1, j) = f4(g0);
      }
    trans(3);
    for (int I = 1; I <= 2; ++I)
      for (int j = 1; j <= 3; ++j) EXPECT_EQ(s.GSUS(I, 1, 1, j), g0 > 0 ? 1e-7f : -1e-7f);
  }
}

// A zero tube width is replaced by area over depth and stored, for the
// tubes left of a face; the last tube's width is not needed and stays 0.
TEST(Trans, ZeroWidthIsReplacedByAreaOverDepth) {
  const Section given = {{40, 60, 30}, {2, 3, 1.5}, {20, 20, 20}};
  const Section zero = {{40, 60, 30}, {2, 3, 1.5}, {0, 0, 0}};
  std::vector<float> c_given, c_zero;
  for (const Section* sec : {&given, &zero}) {
    tube_link(1, 3);
    State& s = st();
    place_point(1, *sec, 0.5);
    for (int j = 1; j <= 3; ++j) s.CSUSO(1, 1, 1, j) = f4(1e-4 * j);
    trans(3);
    auto& out = sec == &given ? c_given : c_zero;
    for (int j = 1; j <= 3; ++j) out.push_back(s.CSUS(1, 1, 1, j));
    if (sec == &zero) {
      EXPECT_EQ(s.WTS(1, 1, 1), 20.0f);
      EXPECT_EQ(s.WTS(1, 1, 2), 20.0f);
      EXPECT_EQ(s.WTS(1, 1, 3), 0.0f);
    }
  }
  EXPECT_EQ(c_zero, c_given);
  EXPECT_NE(c_given[0], f4(1e-4));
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
        s.CSUSO(I, 1, 1, j) = f4(1e-4 * j);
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
// inverse.
Tri mixing_matrix(const Section& sec, double e, double dt, std::vector<double>& a) {
  const int n = static_cast<int>(sec.a.size());
  a.assign(n + 1, 0.0);  // a[j]: face between tubes j and j+1, 1-based
  for (int j = 1; j < n; ++j) {
    const double A0 = f4(sec.a[j - 1]), A1 = f4(sec.a[j]);
    const double H0 = f4(sec.h[j - 1]), H1 = f4(sec.h[j]), W0 = f4(sec.w[j - 1]);
    a[j] = (H0 + H1) / 2 * f4(e) / W0 * dt * 2 / (A0 + A1);
  }
  Tri t(n);
  for (int j = 1; j <= n; ++j) {
    t.lo[j - 1] = -a[j - 1];
    t.di[j - 1] = 1 + a[j - 1] + (j < n ? a[j] : 0.0);
    t.up[j - 1] = j < n ? -a[j] : 0.0;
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
        c0[I - 1].push_back(f4(uc(rng)));
        g0[I - 1].push_back(f4(ug(rng)));
        s.CSUSO(I, 1, 1, j) = c0[I - 1].back();
        s.GSUSO(I, 1, 1, j) = g0[I - 1].back();
      }
      place_point(I, sec[I - 1], 2.0);
    }
    trans(n);
    for (int I = 1; I <= 2; ++I) {
      SCOPED_TRACE(I);
      std::vector<double> a;
      const Tri t = mixing_matrix(sec[I - 1], 2.0, 3600.0, a);
      const auto c_ref = inverse_solve(t, c0[I - 1]);
      std::vector<float> b(n);
      for (int j = 1; j <= n; ++j) {
        const double c = s.CSUS(I, 1, 1, j);
        const double up = j < n ? s.CSUS(I, 1, 1, j + 1) : c;
        const double down = j > 1 ? s.CSUS(I, 1, 1, j - 1) : c;
        const double v = a[j] * (up - c) - a[j - 1] * (c - down);
        double src = 0.0;
        if (I == 1) {
          const double h0 = s.HTS(1, 1, j), h1 = s.HTS(2, 1, j);
          const double a0 = s.ATS(1, 1, j), a1 = s.ATS(2, 1, j);
          src = (h0 - h1) / (1000 * h0) - (a0 - a1) / (1000 * a0);
        }
        b[j - 1] = f4(g0[I - 1][j - 1] + v * src);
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
  std::vector<double> a;
  const Tri t = mixing_matrix(sec, -0.5, 1.0, a);
  ASSERT_EQ(t.di[1] - t.lo[1] * t.up[0] / t.di[0], 0.0);
  auto c_ref = inverse_solve(t, c0);
  for (auto& x : c_ref) x = std::clamp(x, 0.0f, 0.01f);
  const auto g_ref = inverse_solve(t, g0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(s.CSUS(1, 1, 1, j + 1), c_ref[j]) << j;
    EXPECT_EQ(s.GSUS(1, 1, 1, j + 1), g_ref[j]) << j;
  }
}

// Three tubes whose second pivot is 0 only in 4-byte arithmetic: face
// coefficients 2 and 2/W2 with W2 = -1.2 give the pivots 3 and
// A(2,2) - 2 * f4(2/3) = 0 exactly, while the elimination in double sees a
// pivot of about 1e-8. The solve must follow INVERS1's pivots and take the
// inverse with its zero-pivot rule.
TEST(Trans, PivotZeroBy4ByteRoundingIsSolvedThroughTheInverse) {
  tube_link(1, 3, 1.0, 1);
  State& s = st();
  const Section sec = {{1, 1, 1}, {1, 1, 1}, {1, f4(-1.2), 1}};
  place_point(1, sec, 2.0);
  const std::vector<float> c0 = {1e-3f, 3e-3f, 2e-3f}, g0 = {2e-8f, -1e-8f, 4e-8f};
  for (int j = 1; j <= 3; ++j) {
    s.CSUSO(1, 1, 1, j) = c0[j - 1];
    s.GSUSO(1, 1, 1, j) = g0[j - 1];
  }
  trans(3);
  std::vector<double> a;
  const Tri t = mixing_matrix(sec, 2.0, 1.0, a);
  // The case is the intended one: pivot 2 of INVERS1 is 0, in double not.
  const float p1 = f4(t.di[0]);
  const float scaled = f4(static_cast<double>(f4(t.up[0])) / p1);
  ASSERT_EQ(f4(static_cast<double>(f4(t.di[1])) - static_cast<double>(f4(t.lo[1])) * scaled),
            0.0f);
  ASSERT_NE(static_cast<double>(f4(t.di[1])) -
                static_cast<double>(f4(t.lo[1])) * (static_cast<double>(f4(t.up[0])) / p1),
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
