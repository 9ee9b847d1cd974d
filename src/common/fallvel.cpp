#include "common/fallvel.h"

#include "common/mathx.h"
#include "common/state.h"

namespace kav {

namespace {

// Diameters (mm) and fall velocities (cm/s) at 0, 10, 20, 30, 40 degC, one
// column per diameter.
constexpr float FVDATA[13][6] = {
    {0.00001f, 0.001f, 0.001f, 0.001f, 0.001f, 0.001f},
    {0.06f, 0.24f, 0.32f, 0.40f, 0.49f, 0.57f},
    {0.1f, 0.60f, 0.76f, 0.92f, 1.10f, 1.26f},
    {0.2f, 1.8f, 2.2f, 2.5f, 2.85f, 3.2f},
    {0.4f, 4.6f, 5.3f, 5.8f, 6.3f, 6.7f},
    {0.8f, 9.5f, 10.5f, 11.0f, 11.6f, 12.0f},
    {1.5f, 16.1f, 16.9f, 17.5f, 17.9f, 18.1f},
    {2.0f, 19.9f, 20.3f, 20.7f, 21.1f, 21.5f},
    {3.0f, 25.3f, 25.6f, 25.9f, 26.2f, 26.5f},
    {7.0f, 39.5f, 39.5f, 39.5f, 39.5f, 39.5f},
    {8.0f, 41.5f, 41.5f, 41.5f, 41.5f, 41.5f},
    {9.0f, 43.5f, 43.5f, 43.5f, 43.5f, 43.5f},
    {10.0f, 45.0f, 45.0f, 45.0f, 45.0f, 45.0f},
};

FvTable make_fvtab() {
  FvTable t;
  for (int c = 1; c <= 13; ++c)
    for (int r = 1; r <= 6; ++r) t(r, c) = FVDATA[c - 1][r - 1];
  return t;
}

}  // namespace

const FvTable FVTAB = make_fvtab();

void FALLVEL() {
  State& s = st();
  s.TEMPF = s.TEMP;
  const double T = (static_cast<double>(s.TEMP) - 32.0) / 1.8;  // degC
  // Viscosity of water (ft2/s); above 40 degC the value of the main
  // program's table (or of the previous call) stays.
  if (T <= 10.0) {
    s.VISC = static_cast<float>(1.93e-5 * xexp(-0.03 * T));
  } else if (T <= 25.0) {
    s.VISC = static_cast<float>(1.41e-5 * xexp(0.02666 * (10.0 - T)));
  } else if (T <= 40.0) {
    s.VISC = static_cast<float>(9.6e-6 * xexp(0.0207 * (25.0 - T)));
  }
  // Rubey: w = (sqrt(36 v^2 + (2/3) g (s-1) d^3) - 6 v) / d with
  // (2/3) g (s-1) = 35.387 ft/s2 (quartz in water).
  const double v = s.VISC;
  for (int k = 1; k <= s.Nf; ++k) {
    const double d = s.dD(k);
    s.WFALL(k) = static_cast<float>((xsqrt(36.0 * v * v + 35.387 * d * d * d) - 6.0 * v) / d);
  }
}

float FVEL(float D, float T, const FvTable& TAB) {
  // Temperature rows m+2 and m+3 bracket T; the table spans 0..40 degC and
  // holds its edge rows beyond that range.
  int m;
  double f;
  const double t10 = static_cast<double>(T) / 10.0;
  if (!(t10 > 0.0)) {
    m = 0;
    f = 0.0;
  } else if (t10 >= 4.0) {
    m = 3;
    f = 1.0;
  } else {
    m = itrunc(t10);
    f = t10 - m;
  }

  // Diameter interval: columns c-1 and c, with c the first of the first
  // twelve whose diameter reaches D (13 when none does: extrapolation from
  // the last two columns). A diameter at or below the first column's takes
  // that column's velocities, the table's floor.
  int c = 13;
  for (int j = 1; j <= 12; ++j) {
    if (TAB(1, j) >= D) {
      c = j;
      break;
    }
  }
  double g;
  if (c == 1) {
    c = 2;
    g = 0.0;
  } else {
    const double l0 = xlog10(TAB(1, c - 1));
    g = (xlog10(D) - l0) / (xlog10(TAB(1, c)) - l0);
  }

  const int r1 = m + 2, r2 = m + 3;
  const double w1 = g * xlog10(TAB(r1, c)) + (1.0 - g) * xlog10(TAB(r1, c - 1));
  const double w2 = g * xlog10(TAB(r2, c)) + (1.0 - g) * xlog10(TAB(r2, c - 1));
  return static_cast<float>(xpow(10.0, (1.0 - f) * w1 + f * w2));
}

}  // namespace kav
