#include "sediment/percentiles.h"

#include "common/capacities.h"
#include "common/state.h"
#include "hydraulics/datatr.h"

namespace kav {

GrainSizes grain_sizes(int I) {
  const State& s = st();
  constexpr double FT_PER_MM = 0.0032808396;
  constexpr double P[4] = {0.16, 0.50, 0.84, 0.90};

  // A percentile the cumulative fractions never reach takes the largest limit.
  const double top = FT_PER_MM * s.DB(s.Nf + 1);
  double D[4] = {top, top, top, top};
  int found = 0;  // the percentiles are found in increasing order
  double S = 0.0;
  for (int k = 1; k <= s.Nf && found < 4; ++k) {
    const double p = s.PFRAC(I, k);
    S += p;
    while (found < 4 && S >= P[found]) {
      if (S == 1.0 && S - p == 0.0) {
        D[found] = s.dD(k);  // the whole composition in class k
      } else {
        const double lo = s.DB(k), hi = s.DB(k + 1);
        D[found] = FT_PER_MM * (lo + (hi - lo) * (P[found] - (S - p)) / p);
      }
      ++found;
    }
  }

  return {static_cast<float>(D[0]), static_cast<float>(D[1]), static_cast<float>(D[2]),
          static_cast<float>(D[3])};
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
  const int nf = s.Nf;
  if (nf < 1 || nf > Nnf) return;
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
  if (!(sum > 0.0)) return;
  float keep[Nnf + 1];
  for (int k = 1; k <= nf; ++k) {
    keep[k] = s.PFRAC(I, k);
    s.PFRAC(I, k) = static_cast<float>(f[k] / sum);
  }
  DIST(s.D90, I);
  for (int k = 1; k <= nf; ++k) s.PFRAC(I, k) = keep[k];
}

}  // namespace kav
