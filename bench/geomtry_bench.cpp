// Timing of the section geometry kernel GEOMTRY.
//
// Sections of 20, 100 and 497 points (a valley with a rough bed) are
// evaluated at several stages; the cost is reported in nanoseconds per wet
// section point, side by side with a loop of the elementary functions the
// kernel cannot avoid (one square root for the segment length and the
// conveyance law's power or square root per conveying segment, and the two
// powers of the mean-bed sums when IZBM = 1) over the same number of
// segments. With the subsection split (FLGSUB = 1) every boundary that cuts
// a wet segment adds the square root of the cut part's perimeter and the
// law's function for each of the two parts, by whose conveyances the
// segment's conveyance is shared. The ratio kernel / elementary functions is
// the figure of merit.
//
// Usage: geomtry_bench [seconds per case and function, default 0.3]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/state.h"
#include "hydraulics/geomtry.h"

using namespace kav;
using Clock = std::chrono::steady_clock;

namespace {

volatile double g_sink;
constexpr int ROUNDS = 15;

// A valley 20 ft deep and 10 ft per point wide with a rough bed, placed in
// working section isec of link 1.
void place_valley(int isec, int n) {
  State& s = st();
  s.XSEC(isec, 1) = 5280.0f;
  s.ZSEC(isec, 1) = static_cast<float>(n);
  for (int k = 0; k < n; ++k) {
    const double u = 2.0 * k / (n - 1) - 1.0;
    s.XSEC(isec, k + 3) = static_cast<float>(10.0 * k);
    s.ZSEC(isec, k + 3) = static_cast<float>(20.0 * u * u + 0.3 * std::sin(1.7 * k));
  }
  s.XSEC(isec, 2) = s.XSEC(isec, 3);
  s.ZSEC(isec, 2) = 99999.0f;
  s.XSEC(isec, n + 3) = s.XSEC(isec, n + 2) + 1.0f;
  s.ZSEC(isec, n + 3) = 99999.0f;
  for (int j = 1; j <= n + 3; ++j) s.RNSEC(isec, j) = 0.03f;
}

// The elementary-function workload of one evaluation: for every segment with
// a wet end, the square root of its squared length and the argument of the
// law's function (and of the two mean-bed powers).
struct Workload {
  int wet_points = 0;
  std::vector<double> len2, radius, depth;
  std::vector<double> cut_len2, cut_radius;  // per cut: one length, two radii
};

Workload workload(int isec, float ws, bool sub) {
  const State& s = st();
  const int n = static_cast<int>(s.ZSEC(isec, 1));
  Workload w;
  for (int j = 3; j <= n + 2; ++j) {
    const bool wet = s.ZSEC(isec, j) < ws;
    if (wet) ++w.wet_points;
    if (j == 3) continue;
    const bool wet1 = s.ZSEC(isec, j - 1) < ws;
    if (!wet && !wet1) continue;
    const double dx = s.XSEC(isec, j) - s.XSEC(isec, j - 1);
    const double dz = s.ZSEC(isec, j) - s.ZSEC(isec, j - 1);
    const double h =
        0.5 * (std::fmax(0.0, ws - s.ZSEC(isec, j)) + std::fmax(0.0, ws - s.ZSEC(isec, j - 1)));
    w.len2.push_back(dx * dx + dz * dz);
    w.radius.push_back(h + 0.01);
    if (wet && wet1) w.depth.push_back(h);
    if (!sub) continue;
    // Boundaries strictly inside the wet part of the segment.
    const double x1 = s.XSEC(isec, j - 1), x2 = s.XSEC(isec, j);
    const double z1 = s.ZSEC(isec, j - 1), z2 = s.ZSEC(isec, j);
    double xa = x1, xb = x2;
    if (!wet1) xa = x2 - (x2 - x1) * (ws - z2) / (z1 - z2);
    if (!wet) xb = x1 + (x2 - x1) * (ws - z1) / (z2 - z1);
    for (int k = 1; k <= s.NSUB(isec); ++k) {
      const double xs = s.XSUB(isec, k);
      if (!(xa < xs && xs < xb)) continue;
      const double f = (xb - xs) / (x2 - x1);
      w.cut_len2.push_back(f * f * (dx * dx + dz * dz));
      w.cut_radius.push_back(0.5 * h + 0.01);
      w.cut_radius.push_back(h + 0.02);
    }
  }
  return w;
}

// Elementary functions alone, as the kernel needs them.
double elementary(const Workload& w, int law, bool meanbed) {
  double acc = 0;
  const std::size_t m = w.len2.size();
  for (std::size_t i = 0; i < m; ++i) {
    acc += std::sqrt(w.len2[i]);
    acc += law == 1 ? std::pow(w.radius[i], 0.666667) : std::sqrt(w.radius[i]);
  }
  if (meanbed)
    for (const double h : w.depth) acc += std::pow(h, 1.6666666) + std::pow(h, 0.6666667);
  for (const double l2 : w.cut_len2) acc += std::sqrt(l2);
  for (const double r : w.cut_radius) acc += law == 1 ? std::pow(r, 0.666667) : std::sqrt(r);
  return acc;
}

// Nanoseconds per call of body, the best of several rounds (the least
// disturbed by other work on the machine).
template <class F>
double ns_per_call(F&& body, long reps, int rounds) {
  double best = 1e300;
  for (int k = 0; k < rounds; ++k) {
    const auto t0 = Clock::now();
    for (long r = 0; r < reps; ++r) body();
    const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    if (dt < best) best = dt;
  }
  return best * 1e9 / reps;
}

// Repetitions of body that take about the given time.
template <class F>
long calibrate(F&& body, double seconds) {
  long reps = 1;
  for (;;) {
    const auto t0 = Clock::now();
    for (long r = 0; r < reps; ++r) body();
    const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    if (dt >= 0.005) return static_cast<long>(reps * seconds / dt) + 1;
    reps *= 4;
  }
}

struct Mode {
  const char* name;
  int law;
  int izbm;
  float flgsub;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 0.3;
  reset_state();
  State& s = st();
  s.LCUR = 1;
  s.II(1) = 3;
  for (int i = 1; i <= 3; ++i) s.FACT(i, 1) = 0.03f;
  const int sizes[] = {20, 100, 497};
  for (int k = 0; k < 3; ++k) {
    place_valley(k + 1, sizes[k]);
    s.QSEC(k + 1) = 1000.0f;
    s.NSUB(k + 1) = 10;
  }
  const float stages[] = {2.0f, 8.0f, 14.0f, 19.5f};
  const Mode modes[] = {{"Manning", 1, 0, 0.0f},
                        {"Chezy", 2, 0, 0.0f},
                        {"Darcy", 3, 0, 0.0f},
                        {"Manning IZBM=1", 1, 1, 0.0f},
                        {"Chezy IZBM=1", 2, 1, 0.0f},
                        {"Darcy IZBM=1", 3, 1, 0.0f},
                        {"Manning FLGSUB=1", 1, 0, 1.0f},
                        {"Chezy FLGSUB=1", 2, 0, 1.0f},
                        {"Darcy FLGSUB=1", 3, 0, 1.0f}};

  std::printf("GEOMTRY: ns per wet section point (kernel | elementary functions alone | ratio)\n");
  double worst = 0;
  for (const Mode& md : modes) {
    s.IFRIC = md.law;
    s.IZBM = md.izbm;
    s.FLGSUB = md.flgsub;
    std::printf("\n%s\n%8s %8s %10s %10s %10s %7s\n", md.name, "points", "stage", "wet pts",
                "kernel", "elem.", "ratio");
    double lo = 1e300, hi = 0;
    for (int k = 0; k < 3; ++k) {
      const int isec = k + 1;
      // Strips across the section for the subsection split.
      for (int b = 1; b <= 10; ++b)
        s.XSUB(isec, b) = static_cast<float>(10.0 * (sizes[k] - 1) * b / 10);
      for (const float ws : stages) {
        const Workload w = workload(isec, ws, md.flgsub == 1.0f);
        if (w.wet_points == 0) continue;
        float A, R, D, T, K;
        const auto kernel = [&] {
          GEOMTRY(isec, A, R, D, T, K, ws);
          g_sink = g_sink + K;
        };
        const auto elem = [&] { g_sink = g_sink + elementary(w, md.law, md.izbm == 1); };
        // Interleaved rounds, so that both see the same machine.
        const long rk = calibrate(kernel, seconds / ROUNDS);
        const long re = calibrate(elem, seconds / ROUNDS);
        double tk = 1e300, te = 1e300;
        for (int r = 0; r < ROUNDS; ++r) {
          tk = std::min(tk, ns_per_call(kernel, rk, 1));
          te = std::min(te, ns_per_call(elem, re, 1));
        }
        const double ratio = tk / te;
        if (w.wet_points >= 10) {
          lo = std::min(lo, ratio);
          hi = std::max(hi, ratio);
          worst = std::max(worst, ratio);
        }
        std::printf("%8d %8.1f %10d %10.2f %10.2f %7.2f\n", sizes[k], ws, w.wet_points,
                    tk / w.wet_points, te / w.wet_points, ratio);
      }
    }
    std::printf("ratio over sections of 10 wet points or more: %.2f .. %.2f\n", lo, hi);
  }
  std::printf("\nworst ratio over all modes (sections of 10 wet points or more): %.2f\n", worst);
  return 0;
}
