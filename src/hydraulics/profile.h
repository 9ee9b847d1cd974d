// Small helpers shared by the steady-profile routines (depth solvers,
// standard step, profile driver): one evaluation of a working section and
// the Froude number of the profile.
#pragma once

#include <cmath>
#include <limits>
#include <string_view>

#include "common/mathx.h"
#include "common/units.h"
#include "hydraulics/geomtry.h"

namespace kav::profile {

// Wetted properties of working section k at stage ws (GEOMTRY, which also
// leaves ALPHA, YBAR, ASEC ... of the section).
struct Wetted {
  float A, R, D, T, K;
};

inline Wetted wetted(int k, float ws) {
  Wetted w{};
  GEOMTRY(k, w.A, w.R, w.D, w.T, w.K, ws);
  return w;
}

// Froude number Q / (A sqrt(g D / alpha)) of a section evaluated with area A,
// hydraulic depth D and energy coefficient alpha. A dry evaluation (no
// hydraulic depth, no energy coefficient) has no finite Froude number: it is
// taken as infinitely fast when it passes a discharge and as still water
// when it does not.
inline float froude(double q, float a, float d, float alpha, double g) {
  const double x = g * d / alpha;
  if (!(x > 0.0)) return q == 0.0 ? 0.0f : std::numeric_limits<float>::infinity();
  return r4(q / (a * xsqrt(x)));
}

// Profile type of a standard step (BACKWTR): the water-surface curve the
// reach lies on, which sets the first trial and the guards of the step. PTYPE
// keeps it as its 5-character text.
enum class Type { NONE, M3A3, S1, S2S3, S2, S3, M1M2, A2, C1, C3 };

inline std::string_view type_text(Type t) {
  constexpr std::string_view TEXT[] = {"     ", "M3A3 ", "S1   ", "S2S3 ", "S2   ",
                                       "S3   ", "M1M2 ", "A2   ", "C1   ", "C3   "};
  return TEXT[static_cast<int>(t)];
}

}  // namespace kav::profile
