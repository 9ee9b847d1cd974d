#include "sediment/percentiles.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/capacities.h"
#include "common/parallel.h"
#include "common/state.h"
#include "hydraulics/datatr.h"

namespace kav {

double class_top(const State& s, int k) {
  const double lo = s.DB(k), hi = s.DB(k + 1), top = s.DRU(k);
  return top > lo && top < hi ? top : hi;
}

namespace {

// The sizes of the class fractions p[1..Nf] (4-byte reals, as PFRAC holds
// them).
GrainSizes sizes_of(const State& s, const float* p) {
  constexpr double FT_PER_MM = 0.0032808396;
  constexpr double P[4] = {0.16, 0.50, 0.84, 0.90};

  // A percentile the cumulative fractions never reach takes the largest limit.
  const double top = FT_PER_MM * s.DB(s.Nf + 1);
  double D[4] = {top, top, top, top};
  int found = 0;  // the percentiles are found in increasing order
  double S = 0.0;
  for (int k = 1; k <= s.Nf && found < 4; ++k) {
    const double pk = p[k];
    S += pk;
    while (found < 4 && S >= P[found]) {
      if (S == 1.0 && S - pk == 0.0) {
        D[found] = s.dD(k);  // the whole composition in class k
      } else {
        const double lo = s.DB(k), hi = class_top(s, k);
        D[found] = FT_PER_MM * (lo + (hi - lo) * (P[found] - (S - pk)) / pk);
      }
      ++found;
    }
  }

  return {static_cast<float>(D[0]), static_cast<float>(D[1]), static_cast<float>(D[2]),
          static_cast<float>(D[3])};
}

// The sizes of the active layer of working section I (section_sizes), with
// its median and roughness sizes stored; false, nothing stored, for a
// section without fractions.
bool active_layer_sizes(State& s, int I, GrainSizes& z) {
  const int nf = s.Nf;
  if (nf < 1 || nf > Nnf) return false;
  double f[Nnf + 1] = {};
  double sum = 0.0;
  const int jmax = s.NPTS(I) + 2;
  const float wse = s.WSE(I);
  for (int pass = 0; pass < 2 && sum == 0.0; ++pass)
    for (int j = 3; j <= jmax; ++j) {
      if (pass == 0 && !(s.ZSEC(I, j) < wse)) continue;
      const float* pj = s.PJ.run(nf, I, j, 1);
      for (int k = 1; k <= nf; ++k) {
        f[k] += pj[k - 1];
        sum += pj[k - 1];
      }
    }
  if (!(sum > 0.0)) return false;
  float p[Nnf + 1];
  for (int k = 1; k <= nf; ++k) p[k] = static_cast<float>(f[k] / sum);
  z = sizes_of(s, p);
  s.D50SEC(I) = z.d50;
  s.DKS(ws_point(I), s.LCUR) = z.d84;  // the network point of working section I
  return true;
}

}  // namespace

GrainSizes grain_sizes(int I) {
  const State& s = st();
  float p[Nnf + 1] = {};
  const int nf = std::min(s.Nf, Nnf);
  for (int k = 1; k <= nf; ++k) p[k] = s.PFRAC(I, k);
  // (More classes than the table holds: the table's bound ends the run.)
  if (s.Nf > Nnf) static_cast<void>(s.PFRAC(I, s.Nf));
  return sizes_of(s, p);
}

void DIST(float& D90, int I) {
  State& s = st();
  const GrainSizes z = grain_sizes(I);
  s.D16 = z.d16;
  s.D50SEC(I) = z.d50;
  s.D84 = z.d84;
  s.DKS(ws_point(I), s.LCUR) = s.D84;  // the network point of working section I
  D90 = z.d90;
}

void section_sizes(int I) {
  State& s = st();
  GrainSizes z;
  if (!active_layer_sizes(s, I, z)) return;
  s.D16 = z.d16;
  s.D84 = z.d84;
  s.D90 = z.d90;
}

void sections_sizes(int n) {
  State& s = st();
  if (n < 1) return;
  // Per section its sizes, or none; the current section's values are the
  // last sized section's, as a loop over the sections leaves them.
  static std::vector<std::pair<bool, GrainSizes>> sized;
  sized.assign(static_cast<std::size_t>(n), {false, GrainSizes{}});
  parallel::for_each_part(n, std::max(4, n / (4 * parallel::team_size())), [&](int I, int) {
    auto& r = sized[static_cast<std::size_t>(I - 1)];
    r.first = active_layer_sizes(s, I, r.second);
  });
  for (int I = n; I >= 1; --I) {
    const auto& r = sized[static_cast<std::size_t>(I - 1)];
    if (!r.first) continue;
    s.D16 = r.second.d16;
    s.D84 = r.second.d84;
    s.D90 = r.second.d90;
    return;
  }
}

}  // namespace kav
