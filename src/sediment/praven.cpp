#include "sediment/praven.h"

#include <cmath>

#include "common/mathx.h"
#include "common/units.h"
#include "hydraulics/datatr.h"
#include "sediment/sedrout.h"
#include "suspended/disper.h"
#include "suspended/exchange.h"

namespace kav {

namespace {

// Weight of leaving link L in the share of the node's load.
double link_weight(const State& s, int L) {
  const double q = s.Q(s.II(L), L);  // discharge at the link's upstream end (cfs)
  if (s.INODSED == 0) return std::fabs(q);
  const double qc = q * static_cast<double>(s.CONV(3));  // discharge in the units of the input
  if (s.SEDC3(L) == 0.0f) return static_cast<double>(s.SEDC1(L)) * xpow(std::fabs(qc), s.SEDC2(L));
  return static_cast<double>(s.SEDC1(L)) + static_cast<double>(s.SEDC2(L)) * std::fabs(qc) +
         static_cast<double>(s.SEDC3(L)) * qc * qc;
}

}  // namespace

void DATAND() {
  State& s = st();
  const int n = s.NODE;
  const int nf = s.Nf;
  const int nt = s.nstube;
  s.NLEAVE = 0;
  s.NARRIVE = 0;
  for (int k = 1; k <= nf; ++k) s.SUMK(k) = 0.0f;
  double wsum = 0.0;

  for (int j = 1; j <= s.KK(n); ++j) {
    const int e = s.LL(n, j);
    const int L = std::abs(e);
    if (e > 0) {
      s.NLEAVE += 1;
      s.LEAVE(s.NLEAVE) = L;
      wsum += link_weight(s, L);
    } else {
      s.NARRIVE += 1;
      s.ARRIVE(s.NARRIVE) = L;
      for (int t = 1; t <= nt; ++t)
        for (int k = 1; k <= nf; ++k)
          s.SUMK(k) = static_cast<float>(static_cast<double>(s.SUMK(k)) + s.QSOUT(t, k, L));
    }
  }

  // Tributary inflow: the series slot after the node's discharge series holds
  // the node's sediment inflow as a solid volume per sub-step.
  if (s.NINQS(n) != 0 && s.NINQ(n) > 0) {
    const double qs = s.VAL(s.NINQ(n) + 1);
    for (int k = 1; k <= nf; ++k)
      s.SUMK(k) = static_cast<float>(static_cast<double>(s.SUMK(k)) + qs * s.TRIBPDF(k, n));
  }

  // Leaving links that all weigh nothing (no discharge, or ratings giving 0)
  // share the node's load equally, so that no load is lost at the node.
  const bool equal = wsum == 0.0;
  for (int m = 1; m <= s.NLEAVE; ++m) {
    const int L = s.LEAVE(m);
    const double share = equal ? 1.0 / s.NLEAVE : link_weight(s, L) / wsum;
    for (int t = 1; t <= nt; ++t)
      for (int k = 1; k <= nf; ++k) s.QSIN(t, k, L) = static_cast<float>(share * s.SUMK(k) / nt);
  }
}

void PRAVEN(const int& N, PravenMatrix& A, PravenVector& B, PravenVectorX& X) {
  State& s = st();
  if (!(s.RMODE == "PRV ") && s.MODESW == 2) s.RMODE.set("PRV ");
  if (s.iso == 1) {
    units::console("suspension routine");
    DISPER(N, A, B, X);
  }
  units::console("sediment routine");

  for (int n = s.JNODES; n >= 1; --n) {
    s.NODE = n;
    DATAND();
    const int m0 = s.NLEAVE;
    for (int m = m0; m >= 1; --m) {
      const int L = s.LEAVE(m);
      s.LCUR = L;
      s.NXS = s.II(L);
      DATATR(1);
      DATAND();
      SEDROUT();
      // The exchange terms of the routed sections, which the continuity of
      // the next step reads.
      if (s.iso == 1)
        for (int i = 1; i <= s.NXS; ++i) SOMAIN(i, L);
      DATAND();
      DATATR(-1);
    }
  }
}

}  // namespace kav
