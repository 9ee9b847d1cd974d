#include "sediment/praven.h"

#include <cmath>

#include "common/capacities.h"
#include "common/mathx.h"
#include "common/units.h"
#include "hydraulics/datatr.h"
#include "hydraulics/geocache.h"
#include "sediment/percentiles.h"
#include "sediment/sedrout.h"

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

// The link whose downstream end is the upstream end of link L: the other
// link of L's upstream node when that node joins exactly two links and the
// other arrives there on the same cross section (equal thalwegs), which it
// then leaves out of its working set and L routes. 0 when there is none.
int sharing_link(const State& s, int L) {
  const int N = s.MU(L);
  if (N < 1 || N > NODES || s.KK(N) != 2) return 0;
  for (int k = 1; k <= 2; ++k) {
    const int e = s.LL(N, k);
    const int A = std::abs(e);
    if (e > 0 || A == L || A < 1 || A > LINKS || s.MD(A) != N) continue;
    if (ws_count(A) < s.II(A)) return A;
  }
  return 0;
}

// Point 1 of link A is the cross section that link L routes as its upstream
// end (point II(L)): it takes all that the routing stored there, so that
// the two copies of the section stay one bed (and keep equal thalwegs, so
// that the section stays out of A's working set).
void share_section(State& s, int L, int A) {
  const int P = s.II(L);
  const int n = s.NXN(P, L);
  s.NXN(1, A) = n;
  s.ZN(1, A, 1) = s.ZN(P, L, 1);
  for (int j = 2; j <= n + 3; ++j) {
    s.XN(1, A, j) = s.XN(P, L, j);
    s.ZN(1, A, j) = s.ZN(P, L, j);
  }
  section_changed(1, A);
  const int nsub = s.NSUBN(P, L);
  s.NSUBN(1, A) = nsub;
  for (int k = 1; k <= nsub; ++k) s.XSUBN(1, A, k) = s.XSUBN(P, L, k);
  s.TALWG(1, A) = s.TALWG(P, L);
  if (s.IZBM == 3) s.TALWEG(1, A) = s.TALWEG(P, L);
  s.D50(1, A) = s.D50(P, L);
  s.DKS(1, A) = s.DKS(P, L);
  s.DSPIERN(1, A) = s.DSPIERN(P, L);
  s.DSPIER0N(1, A) = s.DSPIER0N(P, L);
  for (int c = 1; c <= s.Nf; ++c)
    for (int j = 1; j <= n + 2; ++j) {
      s.PJN(1, j, c, A) = s.PJN(P, j, c, L);
      s.BJN(1, j, c, A) = s.BJN(P, j, c, L);
      s.CJN(1, j, c, A) = s.CJN(P, j, c, L);
    }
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

void PRAVEN(const int& N, PravenMatrix& A, PravenVector& B, PravenVectorX& X,
            const SuspendedCalls& sus) {
  State& s = st();
  if (!(s.RMODE == "PRV ") && s.MODESW == 2) s.RMODE.set("PRV ");
  if (s.iso == 1) {
    units::console("suspension routine");
    if (sus.advance) sus.advance(N, A, B, X);
  }
  units::console("sediment routine");

  for (int n = s.JNODES; n >= 1; --n) {
    s.NODE = n;
    DATAND();
    const int m0 = s.NLEAVE;
    for (int m = m0; m >= 1; --m) {
      const int L = s.LEAVE(m);
      const int shared = sharing_link(s, L);
      s.LCUR = L;
      s.NXS = s.II(L);
      DATATR(1);
      DATAND();
      SEDROUT();
      // The grain sizes and fall velocities of the routed sections as the
      // exchange terms leave them (the terms themselves are formed afresh
      // by the next suspended-load step before anything reads them).
      if (s.iso == 1 && sus.exchange)
        for (int i = 1; i <= s.NXS; ++i) sus.exchange(i, L);
      // The median and roughness sizes of the routed bed, whatever else
      // reads the bed's grain sizes.
      sections_sizes(s.NXS);
      DATAND();
      DATATR(-1);
      if (shared != 0) share_section(s, L, shared);
    }
  }
  // The suspended-load listing shows the concentrations the routing left.
  if (s.iso == 1 && sus.listing) sus.listing();
}

}  // namespace kav
