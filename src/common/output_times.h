// The one step that prints an output time.
//
// A step's time in all output is its elapsed time ITPREV*DELT0 (input units),
// matched to the output times TOUT in tenths. Where the initial step is below
// a tenth, several consecutive steps match the same output time (ten at
// DELT0 = 0.01): of those, only the step whose elapsed time lies nearest to
// the output time prints it, the earlier of two as near.
#pragma once

#include <cmath>

#include "common/mathx.h"
#include "common/state.h"

namespace kav {

// True unless a neighbouring step matching output time j to tenths lies
// nearer to it than this step (the step before: as near or nearer). Callers
// test the match of this step itself in their own way.
inline bool nearest_to_output_time(const State& s, int j) {
  const double t = s.TOUT(j), d0 = s.DELT0;
  const int want = nint(10.0 * t);
  auto off = [&](long k) { return std::fabs(static_cast<double>(k) * d0 - t); };
  auto matches = [&](long k) { return k >= 0 && nint(10.0 * static_cast<double>(k) * d0) == want; };
  const long k = s.ITPREV;
  if (matches(k + 1) && off(k + 1) < off(k)) return false;
  if (matches(k - 1) && off(k - 1) <= off(k)) return false;
  return true;
}

}  // namespace kav
