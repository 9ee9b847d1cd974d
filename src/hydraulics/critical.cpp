/*
 * Finds the critical stage of a network point by bisection on the squared Froude number over
 * stages above its bed, and writes a listing line for it at most once per point, remembered by a
 * bit of ISAID.
 */
#include "hydraulics/critical.h"

#include <cmath>

#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/geobra.h"
#include "hydraulics/geomtry.h"

namespace kav {

namespace {

constexpr int SAID_CRITICAL = 1;      // bit of ISAID
constexpr double TOLERANCE = 1.0e-4;  // ft

}  // namespace

float critical_stage(int I, double alpha, double g) {
  State& s = st();
  const int L = s.LCUR;
  // The working section of point I, numbered from the downstream end of the link.
  const int isec = s.II(L) + 1 - I;
  GEOBRA(I);
  const double q = std::fabs(static_cast<double>(s.Q(I, L)));
  const double bed = s.TALWG(I, L);
  // Slot 1 of ZN holds the section's point count.
  if (q == 0.0 || itrunc(s.ZN(I, L, 1)) < 1) return static_cast<float>(bed);
  // Squared Froude number at a stage; a dry section passes nothing at any
  // finite speed (taken as supercritical).
  auto fr2 = [&](double ws) {
    float A, R, D, T, K;
    GEOMTRY(isec, A, R, D, T, K, static_cast<float>(ws));
    if (!(T > 0.0f) || !(A > 0.0f)) return INFINITY;
    const double a = A;
    return static_cast<float>(alpha * q * q * T / (g * a * a * a));
  };
  // Doubles the height above the bed until the flow turns subcritical: 1, 2, 4, 8 ft, up to 40
  // doublings.
  double lo = bed, hi = bed + 1.0;
  for (int k = 0; k < 40 && fr2(hi) > 1.0f; ++k) {
    lo = hi;
    hi = bed + 2.0 * (hi - bed);
  }
  // Keeps lo supercritical and hi subcritical while halving the bracket.
  for (int k = 0; k < 80 && hi - lo > TOLERANCE; ++k) {
    const double mid = 0.5 * (lo + hi);
    (fr2(mid) > 1.0f ? lo : hi) = mid;
  }
  return static_cast<float>(0.5 * (lo + hi));
}

void say_critical(int I, int L, float stage) {
  State& s = st();
  if ((s.ISAID(I, L) & SAID_CRITICAL) != 0) return;
  s.ISAID(I, L) |= SAID_CRITICAL;
  write(UNIT_MAIN,
        KAV_LAYOUT("(1X,'CRITICAL DEPTH TAKEN AT LINK',I5,' POINT',I5,' AT IT=',I5,"
                   "': NO SUBCRITICAL STAGE, STAGE',F11.3)"),
        s.LNUM(L), I, s.IT, static_cast<double>(stage) * s.CONV(1));
}

}  // namespace kav
