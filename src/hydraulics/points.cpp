// Point input: the records of every computational point, the defaults of the
// hydraulic coefficients, and the common stage of the link ends at a node.
#include "hydraulics/points.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/capacities.h"
#include "common/errwar.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/reports.h"
#include "common/state.h"
#include "common/units.h"

namespace kav {

namespace {

constexpr int END_NOW = -9999;
// Largest friction factor of a point, as read, in any of the friction laws.
constexpr float FACT_LIMIT = 1000.0f;
// Largest river station of a point (miles), four times round the earth.
constexpr float RM_LIMIT = 100000.0f;

int within(int count, int cap) { return std::clamp(count, 0, cap); }

// Index of the first link 1..nlinks whose user number is |link|; 0 when none.
// A link number of 0 names no link.
int link_of(const State& s, int nlinks, int link) {
  if (link == 0) return 0;
  for (int i = 1; i <= nlinks; ++i)
    if (s.LNUM(i) == std::abs(link)) return i;
  return 0;
}

// Factor from the friction factor as stored to its input unit. Chezy's C
// carries a dimension (length^0.5/time): a metric C in m^0.5/s is held in
// ft^0.5/s, the unit of the conveyance K = C A R^0.5 of the section kernel.
// Manning's n (with the 1.486 of the English form) and Darcy's f need none.
double fact_unit(const State& s) {
  if (s.IUNIT != 0 && s.IFRLAW == 1) return xsqrt(static_cast<double>(s.CONV(1)));
  return 1.0;
}

// Every link end at node n gets the mean stage of the ends; an end whose
// stage differs from the first one is reported. A list entry that names no
// link (error 15) and a link without points (error 32) are skipped.
void node_stages(State& s, int n) {
  const int kk = within(s.KK(n), KMAX);
  int ends[KMAX][2];
  int nends = 0;
  for (int k = 1; k <= kk; ++k) {
    const int l = std::abs(s.LL(n, k));
    if (l < 1 || l > LINKS || s.II(l) < 1) continue;
    ends[nends][0] = s.LL(n, k) > 0 ? s.II(l) : 1;
    ends[nends][1] = l;
    ++nends;
  }
  if (nends == 0) return;
  const float yref = s.Y(ends[0][0], ends[0][1]);
  float sum = 0.0f;
  for (int e = 0; e < nends; ++e) {
    const float y = s.Y(ends[e][0], ends[e][1]);
    if (y != yref) ERRWAR(1, report::END_STAGES_DIFFER, 0, s.NNUM(n), s.LNUM(ends[e][1]), y);
    sum = static_cast<float>(static_cast<double>(sum) + y);
  }
  const float mean = static_cast<float>(static_cast<double>(sum) / nends);
  for (int e = 0; e < nends; ++e) s.Y(ends[e][0], ends[e][1]) = mean;
  if (s.KK(n) == 2 && nends == 2 &&
      s.NSEC(ends[0][0], ends[0][1]) != s.NSEC(ends[1][0], ends[1][1]))
    ERRWAR(1, report::TWO_LINK_SECTIONS, 0, s.NNUM(n), 0, 0.0f);
}

}  // namespace

void POINTS(TalwgiTable& TALWGI) {
  State& s = st();
  const int nl = within(s.JLINKS, LINKS);
  const int ni = within(s.JIMAX, IMAX);
  for (int L = 1; L <= nl; ++L)
    for (int I = 1; I <= ni; ++I) s.FACT(I, L) = 0.0f;

  if (s.IPOINT != 0) {
    write(UNIT_MAIN,
          KAV_LAYOUT("('1',T30,'POINT PROPERTIES',/,T30,18('-'),/,T2,'LINK',T10,'PT.',T12,"
                     "'NSEC',T17,'NSED',T25,'RM',T35,'TALWG',T40,' FACT',T45,' APHA',T50,"
                     "' BETA',T60,'Y',T70,'Q',/,T2,75('-'))"));
    if (s.iso == 1)
      write(UNIT_ECHO,
            KAV_LAYOUT("('1',T30,'POINT PROPERTIES',/,T29,18('-'),/,1X,'LINK',3X,'PT.',2X,"
                       "'con(m**3/m**3)')"));
  }
  skip_headings(UNIT_HYDRAULIC_IN, 2);
  if (s.iso == 1) skip_headings(UNIT_SUSPENDED_IN, 1);

  const double cl = s.CONV(1), cs = s.CONV(2), cq = s.CONV(3);
  const double cf = fact_unit(s);
  // The suspended-load values of the last record read; without that input
  // every point takes CON0 = 0 and the default coefficients.
  float con = 0.0f, dlong = 0.0f, etran = 0.0f;

  int link = 0;
  do {
    Text<2> label{};
    int pt = 0, nsec = 0, nsed = 0, ityp = 0, iswitch = 0;
    read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,9I8)"), label, link, pt, nsec,
              nsed, ityp, iswitch);
    float rm = 0.0f, talwg = 0.0f, y = 0.0f, q = 0.0f, fact = 0.0f, apha = 0.0f, beta = 0.0f;
    read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,F6.0,2F8.3,F8.1,6F8.3)"), label, rm,
              talwg, y, q, fact, apha, beta);
    const float rm_read = rm;
    rm = static_cast<float>(rm / cs);
    talwg = static_cast<float>(talwg / cl);
    y = static_cast<float>(y / cl);
    q = static_cast<float>(q / cq);
    if (s.iso == 1) {
      int unused1 = 0, unused2 = 0;
      read_echo(UNIT_SUSPENDED_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,I8,8F8.2)"), label, unused1,
                unused2, con, dlong, etran);
    }
    if (link == END_NOW) return;

    const int L = link_of(s, nl, link);
    if (L == 0) {
      ERRWAR(2, report::POINT_NO_LINK, 0, link, 0, 0.0f);
      continue;
    }
    const int I = pt;
    if (I < 1 || I > IMAX || I > s.II(L)) {
      ERRWAR(2, report::POINT_OUTSIDE, 0, pt, s.LNUM(L), static_cast<float>(s.II(L)));
      continue;
    }
    s.NSEC(I, L) = nsec;
    s.NSED(I, L) = nsed;
    s.ITYP(I, L) = ityp;
    s.ISWITCH(I, L) = iswitch;
    s.RM(I, L) = rm;
    s.TALWG(I, L) = talwg;
    TALWGI(I, L) = talwg;
    s.Y(I, L) = y;
    s.Q(I, L) = q;
    s.FACT(I, L) = static_cast<float>(fact / cf);
    s.APHA(I, L) = apha;
    s.BETA(I, L) = beta;
    s.CON0(I, L) = static_cast<float>(con / 1.0e6);
    double dl = dlong, et = etran;
    if (s.IUNIT != 0) {
      dl /= cl * cl;  // m2/s to ft2/s
      et /= cl * cl;
    }
    s.DLONG(I, L) = dl <= 0.0 ? s.CLONG : static_cast<float>(dl);
    s.ETRAN(I, L) = et <= 0.0 ? s.CTRAN : static_cast<float>(et);

    // A station beyond any river's: its reach lengths would leave the 4-byte
    // reals.
    if (!(std::fabs(s.RM(I, L)) <= RM_LIMIT))
      ERRWAR(2, report::RM_BEYOND, 0, pt, s.LNUM(L), rm_read);
    if (fact <= 0.0f) {
      ERRWAR(1, report::FACT_DEFAULT, 0, pt, s.LNUM(L), fact);
      s.FACT(I, L) = s.FFIMP;
    } else if (fact > FACT_LIMIT) {
      // No channel has such a Manning n, Chezy C or Darcy f; the conveyance
      // or the friction slope would leave the 4-byte reals.
      ERRWAR(2, report::FACT_HIGH, 0, pt, s.LNUM(L), fact);
    }
    if (apha <= 0.0f) {
      ERRWAR(1, report::APHA_DEFAULT, 0, pt, s.LNUM(L), apha);
      s.APHA(I, L) = s.ALIMP;
    }
    if (beta <= 0.0f) {
      ERRWAR(1, report::BETA_DEFAULT, 0, pt, s.LNUM(L), beta);
      s.BETA(I, L) = s.BEIMP;
    }
    if (s.BETA(I, L) < 0.5f) ERRWAR(1, report::BETA_LOW, 0, pt, s.LNUM(L), s.BETA(I, L));

    if (s.IPOINT != 0)
      write(UNIT_MAIN, KAV_LAYOUT("(4I5,2F10.3,3F5.2,2F10.3)"), link, pt, nsec, nsed,
            s.RM(I, L) * cs, s.TALWG(I, L) * cl, s.FACT(I, L) * cf, s.APHA(I, L), s.BETA(I, L),
            s.Y(I, L) * cl, s.Q(I, L) * cq);
    s.NSEC(I, L) = -s.NSEC(I, L);
  } while (link > 0);

  for (int n = 1; n <= within(s.JNODES, NODES); ++n) node_stages(s, n);
}

}  // namespace kav
