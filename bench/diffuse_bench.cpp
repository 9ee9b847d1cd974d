// Timing of the implicit diffusion steps of the suspended load.
//
// 1. LONGDIFF on one link of 50, 100 and 200 points (two solves: gradient
//    and concentration) as called, against the same systems solved through
//    the inverse: the concentration system that LONGDIFF leaves in the work
//    matrix, twice per LONGDIFF, each time with the n x n block cleared, the
//    band set, INVERS1 and the product with the right-hand side.
// 2. One sub-step of longitudinal dispersion at full capacity: LONGDIFF for
//    15 links of 200 points x 15 classes x 10 tubes (4500 solves).
// 3. TRANS of one class with 10 tubes over 15 links x 200 points, and one
//    sub-step of transverse mixing (15 classes).
//
// The point values are those of a river: tube areas 100-500 ft2,
// dispersion 2-20 ft2/s, reaches 500-1500 ft, one-hour sub-steps. Each
// figure is the best of several rounds.
//
// Usage: diffuse_bench [seconds per case, default 0.5]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/state.h"
#include "suspended/diffuse.h"

using namespace kav;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 7;
volatile float g_sink;

// Best time of one call of f in microseconds, over ROUNDS rounds of about
// seconds / ROUNDS each.
template <class F>
double best_us(F&& f, double seconds) {
  int reps = 1;
  for (;;) {
    const auto t0 = Clock::now();
    for (int r = 0; r < reps; ++r) f();
    const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    if (dt >= seconds / ROUNDS / 4 || reps > (1 << 26)) {
      reps = std::max(1, static_cast<int>(reps * (seconds / ROUNDS) / std::max(dt, 1e-9)));
      break;
    }
    reps *= 2;
  }
  double best = 1e300;
  for (int round = 0; round < ROUNDS; ++round) {
    const auto t0 = Clock::now();
    for (int r = 0; r < reps; ++r) f();
    const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::min(best, dt / reps);
  }
  return best * 1e6;
}

// A deterministic spread of values in [lo, hi].
float spread(int i, int salt, float lo, float hi) {
  const double u = 0.5 + 0.5 * std::sin(0.7 * i + 1.3 * salt + 0.1 * i * salt);
  return static_cast<float>(lo + (hi - lo) * u);
}

// The whole network at full capacity: 15 links of 200 points, 10 tubes,
// 15 classes.
void fill_network() {
  reset_state();
  State& s = st();
  s.JLINKS = LINKS;
  s.nstube = NTUBE;
  s.Nf = Nnf;
  s.DTSUS = 3600.0f;
  for (int L = 1; L <= LINKS; ++L) {
    s.II(L) = IMAX;
    for (int I = 1; I <= IMAX; ++I) {
      s.DLONG(I, L) = spread(I, L, 2.0f, 20.0f);
      s.ETRAN(I, L) = spread(I, L + 3, 0.05f, 0.5f);
      s.REACH(I, L) = spread(I, L + 7, 500.0f, 1500.0f);
      for (int J = 1; J <= NTUBE; ++J) {
        s.ATS(I, L, J) = spread(I, 10 * L + J, 100.0f, 500.0f);
        s.HTS(I, L, J) = spread(I, 20 * L + J, 2.0f, 8.0f);
        s.WTS(I, L, J) = spread(I, 30 * L + J, 20.0f, 60.0f);
        for (int K = 1; K <= Nnf; ++K) {
          s.CSUSO(I, L, K, J) = spread(I, 40 * L + 3 * J + K, 1e-5f, 5e-4f);
          s.GSUSO(I, L, K, J) = spread(I, 50 * L + 3 * J + K, -5e-8f, 5e-8f);
        }
      }
    }
  }
}

// One solve through the inverse of the tridiagonal system (lo, di, up) of
// order n, right-hand side B, as the fallback of the solve does it.
void inverse_solve(SusMatrix& A, const SusVectorB& B, SusVectorX& X, int n,
                   const std::vector<float>& lo, const std::vector<float>& di,
                   const std::vector<float>& up) {
  for (int j = 1; j <= n; ++j) {
    float* col = &A(1, j);
    for (int i = 0; i < n; ++i) col[i] = 0.0f;
  }
  for (int j = 1; j <= n; ++j) {
    if (j > 1) A(j, j - 1) = lo[j - 1];
    A(j, j) = di[j - 1];
    if (j < n) A(j, j + 1) = up[j - 1];
  }
  INVERS1(A, n);
  double acc[IMAX] = {};
  for (int j = 1; j <= n; ++j) {
    const double b = B(j);
    const float* col = &A(1, j);
    for (int i = 0; i < n; ++i) acc[i] += static_cast<double>(col[i]) * b;
  }
  for (int i = 1; i <= n; ++i) X(i) = static_cast<float>(acc[i - 1]);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
  fill_network();
  State& s = st();
  SusMatrix& A = s.PRVA;
  SusVectorB& B = s.PRVB;
  SusVectorX& X = s.PRVX;

  std::printf("LONGDIFF, one link (2 solves), microseconds\n");
  std::printf("%6s %14s %14s %14s %14s %9s %12s\n", "n", "fast/LONGDIFF", "fast/solve",
              "inv/LONGDIFF", "inv/solve", "ratio", "max |dC|/C");
  for (int n : {50, 100, 200}) {
    const int L = 1, K = 1, J = 1;
    auto fast = [&] {
      LONGDIFF(K, J, L, n, A, B, X);
      g_sink = s.CSUS(n / 2, L, K, J);
    };
    const double t_fast = best_us(fast, seconds);
    // The concentration system LONGDIFF left in A and B.
    LONGDIFF(K, J, L, n, A, B, X);
    std::vector<float> lo(n), di(n), up(n), cfast(n);
    for (int j = 1; j <= n; ++j) {
      lo[j - 1] = j > 1 ? A(j, j - 1) : 0.0f;
      di[j - 1] = A(j, j);
      up[j - 1] = j < n ? A(j, j + 1) : 0.0f;
      cfast[j - 1] = X(j);
    }
    auto slow = [&] {
      inverse_solve(A, B, X, n, lo, di, up);
      g_sink = X(n / 2);
    };
    const double t_inv = best_us(slow, seconds);
    inverse_solve(A, B, X, n, lo, di, up);
    double dmax = 0.0;
    for (int j = 1; j <= n; ++j)
      dmax = std::max(dmax, std::fabs(static_cast<double>(X(j)) - cfast[j - 1]) /
                                std::fabs(static_cast<double>(X(j))));
    std::printf("%6d %14.2f %14.2f %14.1f %14.1f %9.0f %12.2e\n", n, t_fast, t_fast / 2, 2 * t_inv,
                t_inv, 2 * t_inv / t_fast, dmax);
  }

  auto longdiff_substep = [&] {
    for (int K = 1; K <= Nnf; ++K)
      for (int J = 1; J <= NTUBE; ++J)
        for (int L = LINKS; L >= 1; --L) LONGDIFF(K, J, L, s.II(L), A, B, X);
    g_sink = s.CSUS(100, 1, 1, 1);
  };
  const double t_ld = best_us(longdiff_substep, seconds * 4);
  std::printf(
      "\nLONGDIFF sub-step, 15 links x 200 points x 15 classes x 10 tubes:"
      " %.2f ms (%.1f ns per point and solve), %.2f s per simulated day\n",
      t_ld / 1e3, t_ld * 1e3 / (2.0 * LINKS * IMAX * Nnf * NTUBE), t_ld * 24 / 1e6);

  auto trans_one = [&] {
    TRANS(1, NTUBE, A, B, X);
    g_sink = s.CSUS(100, 1, 1, 1);
  };
  const double t_tr = best_us(trans_one, seconds);
  std::printf(
      "TRANS, one class, 10 tubes, 15 links x 200 points: %.1f us (%.1f ns per point"
      " and solve)\n",
      t_tr, t_tr * 1e3 / (2.0 * LINKS * IMAX));
  auto trans_substep = [&] {
    for (int K = 1; K <= Nnf; ++K) TRANS(K, NTUBE, A, B, X);
    g_sink = s.CSUS(100, 1, 1, 1);
  };
  const double t_trs = best_us(trans_substep, seconds * 2);
  std::printf("TRANS sub-step, 15 classes: %.2f ms, %.2f s per simulated day\n", t_trs / 1e3,
              t_trs * 24 / 1e6);
  return 0;
}
