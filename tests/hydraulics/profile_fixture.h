// Shared pieces of the steady-profile tests: prismatic sections placed in the
// working set or in the network tables, and an independent model of their
// wetted properties by the section kernel's own rules (the walls carry no
// perimeter and no area, conveyance is summed segment by segment, the energy
// coefficient is sum(k^3/a^2) / (K^3/A^2), a triangle cut at a water edge
// adds two thirds of its wet end depth times its area to the first moment),
// with the depth solvers, the sequent depth and the standard step written
// out in double.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "e2e/harness.h"

namespace proftest {

constexpr double G = 32.2;  // gravity of the steady profile

// Prismatic section: bottom width b, side slope m (horizontal per vertical;
// 0 is a rectangle between the walls), banks h high above the bed.
struct Shape {
  double b;
  double m = 0.0;
  double h = 10.0;
};

struct Pt {
  float x, z;
};

// Section points with the bed at zb.
inline std::vector<Pt> points(const Shape& s, double zb) {
  if (s.m == 0.0) return {{0.0f, float(zb)}, {float(s.b), float(zb)}};
  const double mh = s.m * s.h;
  return {{0.0f, float(zb + s.h)},
          {float(mh), float(zb)},
          {float(mh + s.b), float(zb)},
          {float(2 * mh + s.b), float(zb + s.h)}};
}

// Conveyance of one wetted piece by the law (1 Manning, 2 Chezy, 3 Darcy).
inline double conv(int law, double a, double r, double rn) {
  switch (law) {
    case 2:
      return rn * a * std::sqrt(r);
    case 3:
      return a * std::sqrt(257.6 * r / rn);
    default:
      return 1.486 * a * std::pow(r, 0.666667) / rn;
  }
}

// Wetted properties at depth y (below the banks).
struct Hyd {
  double A;      // area
  double B;      // water-surface width between the water edges
  double K;      // conveyance
  double alpha;  // energy coefficient
  double ybar;   // depth of the centroid by the kernel's first moment
  double R;      // hydraulic radius A / P
};

inline Hyd hyd(const Shape& s, int law, double rn, double y) {
  Hyd o{};
  const double ab = s.b * y;  // bed piece: trapezoid between the toes
  const double kb = conv(law, ab, y, rn);
  if (s.m == 0.0) {
    // The right wall leans out by 1 ft over its 99999 ft.
    o = {ab, s.b + y / 99999.0, kb, 1.0, y / 2.0, y};
    return o;
  }
  const double at = s.m * y * y / 2.0;  // one bank triangle
  const double pt = y * std::sqrt(1.0 + s.m * s.m);
  const double kt = conv(law, at, at / pt, rn);
  o.A = ab + 2 * at;
  o.B = s.b + 2 * s.m * y;
  o.K = kb + 2 * kt;
  const double E = kb * kb * kb / (ab * ab) + 2 * kt * kt * kt / (at * at);
  o.alpha = E / ((o.K / o.A) * (o.K / o.A) * o.K);
  o.ybar = (ab * y / 2.0 + 2 * 0.666667 * y * at) / o.A;
  o.R = o.A / (s.b + 2 * pt);
  return o;
}

// Bisection of a function that changes sign on [lo, hi] (double precision).
template <class F>
double root(F f, double lo, double hi) {
  double flo = f(lo);
  for (int n = 0; n < 200; ++n) {
    const double mid = 0.5 * (lo + hi);
    const double fm = f(mid);
    if ((fm < 0) == (flo < 0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

inline double critical_depth(const Shape& s, int law, double rn, double q) {
  return root(
      [&](double y) {
        const Hyd h = hyd(s, law, rn, y);
        return 1.0 - h.alpha * q * q * h.B / (G * h.A * h.A * h.A);
      },
      1e-7, 500.0);
}

inline double normal_depth(const Shape& s, int law, double rn, double s0, double q) {
  return root([&](double y) { return q - hyd(s, law, rn, y).K * std::sqrt(s0); }, 1e-7, 500.0);
}

inline double froude(const Shape& s, int law, double rn, double q, double y) {
  const Hyd h = hyd(s, law, rn, y);
  return q / (h.A * std::sqrt(G * (h.A / h.B) / h.alpha));
}

// Belanger: the sequent depth of y1 in a rectangle, for unit discharge qw.
inline double belanger(double y1, double qw) {
  const double f1sq = qw * qw / (G * y1 * y1 * y1);
  return 0.5 * y1 * (std::sqrt(1.0 + 8.0 * f1sq) - 1.0);
}

// One standard step written out: the depth at the section being computed
// (bed zj, reach length len) from the known section (bed zk, depth yk), on
// the subcritical branch going upstream or the supercritical branch going
// downstream; the section is critical when its branch has no solution.
// Losses: the mean friction slope times the length, the local loss cloc of
// the known section's velocity head, the eddy loss 0.1 (contraction) or 0.3
// (expansion) of the change in velocity head.
struct Step {
  const Shape& shape;
  int law;
  double rn;
  double q;
  double cloc = 0.0;
};

inline double energy(const Step& st, double z, double y) {
  const Hyd h = hyd(st.shape, st.law, st.rn, y);
  return z + y + h.alpha * st.q * st.q / (2 * G * h.A * h.A);
}

inline double step(const Step& st, bool upstream, double zk, double yk, double zj, double len) {
  const Hyd hk = hyd(st.shape, st.law, st.rn, yk);
  const double HK = energy(st, zk, yk);
  const double vk = st.q / hk.A;
  auto residual = [&](double y) {
    const Hyd hj = hyd(st.shape, st.law, st.rn, y);
    const double vj = st.q / hj.A;
    const double sf = 0.5 * (std::pow(st.q / hj.K, 2) + std::pow(st.q / hk.K, 2));
    const bool contraction = upstream ? vj < vk : vj > vk;
    const double ce = vj == vk ? 0.0 : contraction ? 0.1 : 0.3;
    const double hl =
        sf * len + st.cloc * vk * vk / (2 * G) + ce * std::fabs(vj * vj - vk * vk) / (2 * G);
    return energy(st, zj, y) - (upstream ? HK + hl : HK - hl);
  };
  const double yc = critical_depth(st.shape, st.law, st.rn, st.q);
  if (residual(yc) > 0) return yc;  // more head at critical depth than the balance asks
  if (upstream) return root(residual, yc, 400.0);
  return root(residual, 1e-4, yc);
}

// Working set of one link of n sections placed by hand (section i = point
// n + 1 - i), with the constants the profile driver sets.
inline void fresh_working_set(int n, int law = 1) {
  kav::reset_state();
  kav::State& s = kav::st();
  s.LCUR = 1;
  s.II(1) = n;
  s.NXS = n;
  s.IFRIC = law;
  s.GRAVS = 32.2f;
  s.TOLWS = 0.01f;
}

// Places a section in working section i: heading slot, vertical left wall,
// the points, the right wall 1 ft further out, the roughness rn in every
// slot; the bed ZBOT is its lowest point, its limits ZMIN/ZMAX/ZTOP are set.
inline void place(int i, const std::vector<Pt>& pts, float rn) {
  kav::State& s = kav::st();
  const int n = static_cast<int>(pts.size());
  s.XSEC(i, 1) = 5280.0f * i;
  s.ZSEC(i, 1) = static_cast<float>(n);
  float zlo = 99999.0f, zhi = -99999.0f;
  for (int k = 0; k < n; ++k) {
    s.XSEC(i, k + 3) = pts[k].x;
    s.ZSEC(i, k + 3) = pts[k].z;
    zlo = std::min(zlo, pts[k].z);
    zhi = std::max(zhi, pts[k].z);
  }
  s.XSEC(i, 2) = s.XSEC(i, 3);
  s.ZSEC(i, 2) = 99999.0f;
  s.XSEC(i, n + 3) = s.XSEC(i, n + 2) + 1.0f;
  s.ZSEC(i, n + 3) = 99999.0f;
  for (int k = 1; k <= n + 3; ++k) s.RNSEC(i, k) = rn;
  s.NPTS(i) = n;
  s.ZBOT(i) = zlo;
  s.ZMIN(i) = zlo;
  s.ZMAX(i) = zhi;
  s.ZTOP(i) = zhi;
  s.STA(i) = s.XSEC(i, 1);
}

// Lines of a listing file (CR LF ends removed).
inline std::vector<std::string> lines_of(const std::string& path) {
  kav::units::flush_all();
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

inline int count_containing(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

// The listing units of the profile routines connected to files of a fresh
// temporary directory.
struct Listings {
  kavtest::TempDir dir;
  Listings() {
    kav::units::reset();
    kav::units::open_created(4, path("main.out"));
    kav::units::open_created(14, path("ws_depth.out"));
    kav::units::open_created(18, path("sed.out"));
  }
  ~Listings() { kav::units::reset(); }
  std::string path(const std::string& name) const { return (dir.path() / name).string(); }
  std::vector<std::string> main() const { return lines_of(path("main.out")); }
  std::vector<std::string> ws_depth() const { return lines_of(path("ws_depth.out")); }
  std::vector<std::string> sed() const { return lines_of(path("sed.out")); }
};

}  // namespace proftest
