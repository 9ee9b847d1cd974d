#include "hydraulics/meanbed.h"

#include <algorithm>

#include "common/capacities.h"
#include "common/mathx.h"
#include "common/state.h"

namespace kav {

namespace {

// Trapezoidal mean of the bed between slots first and last (1-based); the
// width in w. A width that is not positive leaves the mean undefined.
double interval_mean(const float* x, const float* z, int first, int last, double& w) {
  w = static_cast<double>(x[last - 1]) - x[first - 1];
  double area = 0.0;
  for (int s = first + 1; s <= last; ++s)
    area += 0.5 * (static_cast<double>(z[s - 1]) + z[s - 2]) *
            (static_cast<double>(x[s - 1]) - x[s - 2]);
  return area / w;
}

}  // namespace

float section_mean_bed(const float* x, const float* z, int np, float thalweg) {
  np = std::clamp(np, 0, NXMAX);
  double w = 0.0;
  if (np >= 4) {
    // Slots 4 (second point) to np+1 (second-last point).
    double m = interval_mean(x, z, 4, np + 1, w);
    if (w > 0.0) return static_cast<float>(m);
  }
  if (np >= 2) {
    // Slots 3 (first point) to np+2 (last point).
    double m = interval_mean(x, z, 3, np + 2, w);
    if (w > 0.0) return static_cast<float>(m);
  }
  return thalweg;
}

float point_mean_bed(int I, int L) {
  const State& s = st();
  // Slot 1 of the elevations holds the number of points as a real.
  const float count = s.ZN(I, L, 1);
  const int np = count >= 0.0f && count <= static_cast<float>(NXMAX) ? itrunc(count)
                 : count > 0.0f                                      ? NXMAX
                                                                     : 0;
  return section_mean_bed(&s.XN(I, L, 1), &s.ZN(I, L, 1), np, s.TALWG(I, L));
}

}  // namespace kav
