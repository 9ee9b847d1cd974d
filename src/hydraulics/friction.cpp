#include "hydraulics/friction.h"

#include <cmath>

#include "common/mathx.h"
#include "common/state.h"

namespace kav {

namespace {

// A link is updated only while the discharge at its downstream end reaches
// DRYQ; a link below it keeps the factors it has.
bool link_is_dry(const State& s, int L) {
  return std::fabs(static_cast<double>(s.Q(1, L))) < static_cast<double>(s.DRYQ);
}

}  // namespace

// Friction slope of the point from the flow-resistance relation
//   S = (0.35432354 c |V| d^0.064149976 q^-0.3761)^3.219575,
// c = ((SGRAV - 1) GRAV)^-0.31195, d = D50 (ft), q = |Q/WIDTH| (cfs/ft); the
// flow law of IFRIC is then solved for its factor at that slope. A point
// without slope or velocity (no grain size, no flow) keeps its factor.
void FRICT1() {
  State& s = st();
  const double grav = s.GRAV;
  const double c = xpow((static_cast<double>(s.SGRAV) - 1.0) * grav, -0.31195);
  for (int L = 1; L <= s.JLINKS; ++L) {
    if (link_is_dry(s, L)) continue;
    for (int I = 1; I <= s.II(L); ++I) {
      const double q = std::fabs(static_cast<double>(s.Q(I, L)) / s.WIDTH(I, L));
      const double V = s.VEL(I, L);
      const double d = s.D50(I, L);
      const double R = s.RH(I, L);
      const double S =
          xpow(0.35432354 * c * std::fabs(V) * xpow(d, 0.064149976) * xpow(q, -0.3761), 3.219575);
      if (S == 0.0 || V == 0.0) continue;
      double f;
      switch (s.IFRIC) {
        case 1:  // Manning: V = 1.486/n R^2/3 S^1/2
          f = 1.486 * xpow(R, 0.6666667) * xsqrt(S) / std::fabs(V);
          break;
        case 2:  // Chezy: V = C (R S)^1/2
          f = std::fabs(V) / xsqrt(R * S);
          break;
        case 3:  // Darcy-Weisbach: V = (8 g R S / f)^1/2
          f = 8.0 * grav * R * S / (V * V);
          break;
        default:  // no friction law to express it in
          continue;
      }
      s.FACT(I, L) = static_cast<float>(f);
    }
  }
}

// Limerinos: n = 0.0926 R^(1/6) / (1.16 + 2 log10(R/k)), R the hydraulic
// radius and k = DKS (ft). A point without roughness size keeps its factor;
// so does a point where the flow is so shallow against the roughness size
// (R/k at or below 10^-0.58, about 0.263) that the relation gives no
// positive n.
void ROUGH1() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    if (link_is_dry(s, L)) continue;
    for (int I = 1; I <= s.II(L); ++I) {
      const double k = s.DKS(I, L);
      if (k == 0.0) continue;
      const double R = s.RH(I, L);
      const double den = 1.16 + 2.0 * xlog10(R / k);
      if (!(den > 0.0)) continue;
      s.FACT(I, L) = static_cast<float>(0.0926 * xpow(R, 0.16666667) / den);
    }
  }
}

}  // namespace kav
