#include "sediment/bridge.h"

#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "hydraulics/datatr.h"
#include "sediment/dist.h"

namespace kav {

namespace {

// Gradation factors of the pier scour against the gradation ratio D84/d50:
// ka for a fine bed near critical flow, kb otherwise.
constexpr float SIGTAB[9] = {1.0f, 1.3f, 1.5f, 1.9f, 2.35f, 3.0f, 4.0f, 5.0f, 6.0f};
constexpr float KSIGA[9] = {0.70f, 0.75f, 0.96f, 0.75f, 0.50f, 0.28f, 0.19f, 0.16f, 0.14f};
constexpr float KSIGB[9] = {1.00f, 0.93f, 0.87f, 0.66f, 0.40f, 0.28f, 0.19f, 0.16f, 0.14f};

// Largest median diameter (ft) of a fine bed, 0.7 mm. Compared with the
// stored (4-byte) median, so a median stored as this value counts as fine.
constexpr float D50_FINE = 0.0022965879f;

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

// Depth factor from the pier-width ratio r = b/d50 and q = y/b; 1 where no
// law of the r range applies.
double depth_factor(double r, double q) {
  if (r >= 75.0) return q < 3.5 ? 0.23 * xlog(q) + 0.72 : 1.0;
  if (r >= 50.0) return q < 3.5 ? 0.21 * xlog(q) + 0.74 : 1.0;
  if (r >= 20.0) return q < 4.0 ? 0.72 * xpow(q, 0.23) : 1.0;
  if (r >= 15.0) return q < 5.0 ? 0.54 * xpow(q, 0.4) : 1.0;
  return q < 15.0 ? xexp(0.06 - 1.04 / q) : 1.0;
}

}  // namespace

void BRIDGE(const int& i, const int& K) {
  State& s = st();
  const int P = ws_point(i);
  const int L = s.LCUR;

  // Froude number of the tube over its hydraulic depth A/W. The velocity
  // keeps its sign, as the tube table holds it.
  const double V = s.VELT(i, K);
  const double A = s.AREAT(i, K);
  const double W = s.WIDT(i, K);
  const double y = s.DEPT(i, K);
  const double c = xsqrt(32.2 * A / W);
  const double FR = V / c;

  float d90 = 0.0f;
  DIST(d90, i);
  const float d50f = s.D50SEC(i);
  const double d50 = d50f;
  double sig = static_cast<double>(s.D84) / d50;
  if (sig < 1.0) sig = 1.0;
  double ka, kb;
  gradation_factors(sig, ka, kb);

  double ks = kb;
  if (d50f <= D50_FINE) {
    if (FR >= 1.0)
      ks = 1.0;
    else if (FR >= 0.8)
      ks = ka;
  }

  const int shape = s.ISHAPE(P, L);
  const double k1 = shape == 2 ? 1.22 : shape == 3 ? 1.08 : 1.0;
  const float skew = s.PSKEW(P, L);
  const double k2 = skew == 10.0f ? 1.3 : skew == 15.0f ? 1.4 : 1.0;

  const double b = s.BPIER(P, L);
  const double r = b / d50;
  const double k3 = r >= 50.0 ? 1.0 : xexp(0.01 - 3.25 / r);
  const double k4 = depth_factor(r, y / b);
  const double k = k1 * k2 * k3 * k4;

  double d;
  if (FR <= 1.0) {
    d = 2.3 * b * k * ks;
  } else if (FR <= 4.0) {
    const double kfr = s.KFR(P, L);
    if (kfr < 0.3 || kfr > 2.3) stop(3000);
    d = kfr * b * k;
  } else {
    d = 2.3 * b * k;
  }

  s.DSPIER(i) = static_cast<float>(d - s.DSPIER0(i));
}

}  // namespace kav
