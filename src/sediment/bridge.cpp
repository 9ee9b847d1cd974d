#include "sediment/bridge.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "hydraulics/datatr.h"
#include "sediment/percentiles.h"

namespace kav {

namespace {

// Gradation factors of the pier scour against the gradation ratio D84/d50:
// ka for a fine (ripple-forming) bed near critical flow, kb otherwise.
constexpr float SIGTAB[9] = {1.0f, 1.3f, 1.5f, 1.9f, 2.35f, 3.0f, 4.0f, 5.0f, 6.0f};
constexpr float KSIGA[9] = {0.70f, 0.75f, 0.96f, 0.75f, 0.50f, 0.28f, 0.19f, 0.16f, 0.14f};
constexpr float KSIGB[9] = {1.00f, 0.93f, 0.87f, 0.66f, 0.40f, 0.28f, 0.19f, 0.16f, 0.14f};

// Largest scour coefficient ds/(b k), that of a uniform bed at the threshold
// of motion and of a live bed at high flow intensity.
constexpr double CMAX = 2.3;

// Critical velocity of the bed (ft/s), Vc = KU y^(1/6) d50^(1/3) with y and
// d50 in feet (Laursen's form).
constexpr double KU = 11.17;

// Flow intensities V/Vc: the near-threshold factor of a fine bed takes over
// from XRIPPLE to the threshold 1; the live-bed scour climbs from its
// threshold value to the pier coefficient KFR at XKFR and to CMAX at XFULL.
constexpr double XRIPPLE = 0.8, XKFR = 2.0, XFULL = 4.0;

// A bed counts as ripple-forming (fine) up to a median of 0.7 mm; the change
// is spread over medians within a factor 1.15 of it.
constexpr double D50_FINE = 0.0022965879;  // ft
constexpr double FINE_SPREAD = 1.15;

// In shallow flow the scour of a wide pier is at most 4.5 times the depth:
// the depth factor never exceeds (4.5 / CMAX) y/b.
constexpr double SHALLOW = 4.5 / CMAX;

// The depth laws hold whole at these pier-to-grain ratios b/d50: the
// geometric middles of the ranges 15-20, 20-50 and 50-75, the law of the
// finest beds from as far beyond 75 as the middle of 50-75 lies within, and
// that of the coarsest beds up to 10, so that its change to the next law
// (whose values lie up to 44 % above it) is spread over a factor 1.7 of
// b/d50. Between two of them the depth factor is their geometric blend,
// linear in ln(b/d50).
constexpr int NLAW = 5;
constexpr double R_LAW[NLAW] = {10.0, 17.320508, 31.622777, 61.237244, 91.855865};

void gradation_factors(double s, double& ka, double& kb) {
  if (s > SIGTAB[8]) {
    ka = KSIGA[8];
    kb = KSIGB[8];
    return;
  }
  if (s <= SIGTAB[0]) {
    ka = KSIGA[0];
    kb = KSIGB[0];
    return;
  }
  int j = 1;
  while (s > SIGTAB[j]) ++j;
  const double t = (s - SIGTAB[j - 1]) / (static_cast<double>(SIGTAB[j]) - SIGTAB[j - 1]);
  ka = KSIGA[j - 1] + (static_cast<double>(KSIGA[j]) - KSIGA[j - 1]) * t;
  kb = KSIGB[j - 1] + (static_cast<double>(KSIGB[j]) - KSIGB[j - 1]) * t;
}

// a ln(q) + c, continued below the point where it meets its tangent through
// the origin by that tangent (in proportion to the depth), so that it falls
// toward 0 in shallow flow instead of turning negative.
double log_law(double a, double c, double q) {
  const double qt = std::exp(1.0 - c / a);
  return q >= qt ? a * xlog(q) + c : (a / qt) * q;
}

// Depth law n (0 = coarsest bed) at q = y/b > 0: rises with q, at most 1 and
// at most the shallow-flow bound.
double depth_law(int n, double q) {
  double f;
  switch (n) {
    case 0:
      // An exponential in b/y, which vanishes faster than any power of the
      // depth: below y/b = 1 it keeps its ratio to the next law.
      f = q >= 1.0 ? xexp(0.06 - 1.04 / q) : std::exp(0.06 - 1.04) * xpow(q, 0.4);
      break;
    case 1:
      f = 0.54 * xpow(q, 0.4);
      break;
    case 2:
      f = 0.72 * xpow(q, 0.23);
      break;
    case 3:
      f = log_law(0.21, 0.74, q);
      break;
    default:
      f = log_law(0.23, 0.72, q);
      break;
  }
  const double cap = SHALLOW * q;
  if (f > cap) f = cap;
  return f < 1.0 ? f : 1.0;
}

// Depth factor at r = b/d50 and q = y/b > 0, continuous in both and
// non-decreasing in q.
double depth_factor(double r, double q) {
  if (!(r > R_LAW[0])) return depth_law(0, q);
  if (r >= R_LAW[NLAW - 1]) return depth_law(NLAW - 1, q);
  int n = 0;
  while (r >= R_LAW[n + 1]) ++n;
  const double t = xlog(r / R_LAW[n]) / xlog(R_LAW[n + 1] / R_LAW[n]);
  const double lo = depth_law(n, q), hi = depth_law(n + 1, q);
  return lo * xpow(hi / lo, t);
}

// Size factor at r = b/d50: e^(0.01 - 3.25/r) raised by its shortfall at
// r = 50, so that it reaches 1 there.
double size_factor(double r) { return r >= 50.0 ? 1.0 : xexp(3.25 / 50.0 - 3.25 / r); }

// Share of the ripple-forming behaviour of a bed of median d50 (ft): 1 for a
// fine bed, 0 for a coarse one, linear in ln(d50) across the spread.
double fine_share(double d50) {
  const double lo = D50_FINE / FINE_SPREAD, hi = D50_FINE * FINE_SPREAD;
  if (d50 <= lo) return 1.0;
  if (d50 >= hi) return 0.0;
  return xlog(hi / d50) / xlog(hi / lo);
}

// Gradation factor of clear-water scour at intensity x <= 1: kb on a coarse
// bed; on a fine bed kb up to XRIPPLE and from there the near-threshold
// factor ka where it is the larger, reached at the threshold. (Where ka lies
// below kb the scour of the lower flows stands: it never falls as the flow
// grows.)
double clear_water_factor(double x, double ka, double kb, double w) {
  if (!(ka > kb) || x <= XRIPPLE) return kb;
  const double t = x >= 1.0 ? 1.0 : (x - XRIPPLE) / (1.0 - XRIPPLE);
  return kb + w * (ka - kb) * t;
}

// Scour coefficient ds/(b k) of a live bed at intensity x > 1, climbing from
// the threshold value c1 through the larger of c1 and kfr at XKFR to CMAX at
// XFULL, as a power of x between those intensities.
double live_bed_coefficient(double x, double c1, double kfr) {
  if (x >= XFULL) return CMAX;
  const double ck = kfr > c1 ? kfr : c1;
  if (x <= XKFR) return c1 * xpow(ck / c1, xlog(x) / xlog(XKFR));
  return ck * xpow(CMAX / ck, xlog(x / XKFR) / xlog(XFULL / XKFR));
}

// The reason of the stop on a pier coefficient out of its range: the pier's
// point, the step, the coefficient and the flow intensity that needs it.
std::string kfr_reason(int P, int L, double x, double kfr) {
  const State& s = st();
  char b[200];
  std::snprintf(b, sizeof b,
                "the pier coefficient KFR = %g of link %d point %d (\"scour.bri\") lies outside "
                "0.3..2.3 where the flow intensity V/Vc = %.3f lies in (1, 4], at step IT=%d",
                kfr, s.LNUM(L), P, x, s.IT);
  return b;
}

}  // namespace

void BRIDGE(const int& i, const int& K) {
  State& s = st();
  const int P = ws_point(i);
  const int L = s.LCUR;

  // Approach flow of the tube: its mean depth A/W and its speed.
  const double A = s.AREAT(i, K);
  const double W = s.WIDT(i, K);
  const double y = A / W;
  const double V = std::fabs(static_cast<double>(s.VELT(i, K)));

  float d90 = 0.0f;
  DIST(d90, i);
  const double d50 = s.D50SEC(i);
  double sig = static_cast<double>(s.D84) / d50;
  if (!(sig >= 1.0)) sig = 1.0;
  double ka, kb;
  gradation_factors(sig, ka, kb);

  const int shape = s.ISHAPE(P, L);
  const double k1 = shape == 2 ? 1.22 : shape == 3 ? 1.08 : 1.0;
  const float skew = s.PSKEW(P, L);
  const double k2 = skew == 10.0f ? 1.3 : skew == 15.0f ? 1.4 : 1.0;
  const double b = s.BPIER(P, L);

  double d = 0.0;  // no pier or no water: no scour
  if (std::isnan(y) || std::isnan(V)) {
    d = y + V;  // a flow that is not a number gives a scour that is none either
  } else if (b > 0.0 && y > 0.0) {
    // Flow intensity: the speed over the critical velocity of the bed.
    const double vc = KU * std::cbrt(d50) * xpow(y, 1.0 / 6.0);
    const double x = vc > 0.0 ? V / vc : V > 0.0 ? HUGE_VAL : 0.0;

    const double w = fine_share(d50);
    double c;
    if (x <= 1.0) {
      c = CMAX * clear_water_factor(x, ka, kb, w);
    } else {
      const double kfr = s.KFR(P, L);
      if (x <= XFULL && (kfr < 0.3 || kfr > 2.3))
        stop(STOP_PIER_COEFFICIENT, kfr_reason(P, L, x, kfr));
      c = live_bed_coefficient(x, CMAX * clear_water_factor(1.0, ka, kb, w), kfr);
    }

    const double r = b / d50;
    d = c * b * k1 * k2 * size_factor(r) * depth_factor(r, y / b);
  }

  s.DSPIER(i) = static_cast<float>(d - s.DSPIER0(i));
}

}  // namespace kav
