// STUBEE: stream tubes of equal discharge in every working section.
//
// Per section, kernel evaluations at the section's water surface:
//   1. the section totals (area, conveyance, width, hydraulic radius, edges);
//   2. ten strips of equal width between the water edges, as subsections:
//      each strip's share of the section discharge, and the conveyance the
//      section has accumulated at every strip edge;
//   3. the tubes, as subsections between the boundaries found from the
//      strips: each tube's area, hydraulic radius, width and conveyance.
// Conveyance does not grow linearly across a strip (a bank, a deeper
// channel), so the boundaries interpolated in the strips are refined: each
// boundary is kept in the bracket of station where the accumulated
// conveyance passes its share, and moved by regula falsi on the tube
// conveyances of the last evaluation until every tube conveys its share
// within REFINE_TOL (a few evaluations more; at most REFINE_PASSES).
// The subsection boundaries of the section are kept aside and put back.
#include "hydraulics/stubee.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/capacities.h"
#include "common/mathx.h"
#include "common/parallel.h"
#include "common/probe.h"
#include "common/state.h"
#include "common/stop.h"
#include "hydraulics/datatr.h"
#include "hydraulics/geocache.h"
#include "hydraulics/geomtry.h"

namespace kav {
namespace {

constexpr int NSTRIP = 10;           // strips of equal width per section
constexpr int REFINE_PASSES = 12;    // tube evaluations at the most
constexpr double REFINE_TOL = 1e-4;  // of a tube's share of the conveyance

// One kernel evaluation of section i at the stage ws; the caller takes the
// results from the section and subsection tables.
inline void evaluate(int i, float ws) {
  float A, R, D, T, K;
  GEOMTRY(i, A, R, D, T, K, ws);
}

// Places the inner boundaries XTB(i, 2..nt) of nt tubes that take equal
// shares of `total`, distributed over the strips as v[0..NSTRIP-1]; strip k
// spans from xs(k) to xs(k) + w, xs(1) = xl and xs(k) = XSUB(i, k-1) (the
// strips' right boundaries). Boundary m lies in the first strip whose
// accumulated value reaches m * total / nt, by linear interpolation in it.
// A boundary that no strip reaches (a discharge that is not a number) is put
// at the right water edge xr. The last boundary is the right water edge
// itself.
void place_boundaries(State& s, int i, int nt, const float* v, float total, float xl, float xr,
                      float w) {
  for (int m = 1; m < nt; ++m) {
    const float qm = r4(static_cast<double>(m) * total / nt);
    float before = 0.0f;  // accumulated over the strips left of strip k
    float xb = xr;
    for (int k = 1; k <= NSTRIP; ++k) {
      const float upto = r4(static_cast<double>(before) + v[k - 1]);
      if (upto >= qm) {
        if (v[k - 1] != 0.0f) {
          const double xs = k == 1 ? static_cast<double>(xl) : s.XSUB(i, k - 1);
          xb = r4(xs + static_cast<double>(w) * (static_cast<double>(qm) - before) / v[k - 1]);
        }
        break;
      }
      before = upto;
    }
    s.XTB(i, m + 1) = xb;
  }
  s.XTB(i, nt + 1) = xr;
}

// Bracket of station around a tube boundary: the accumulated conveyance of
// the section is clo at xlo and chi at xhi, and the boundary's share lies
// between them.
struct Bracket {
  double xlo, xhi, clo, chi;
  int side = 0;  // the end moved last (-1 low, +1 high), for the Illinois step
};

// Brackets of the inner boundaries 2..nt from the strips (cumulative strip
// conveyances cum[0..NSTRIP] at the strip edges edge[0..NSTRIP]); false when
// the strips give nothing to refine on.
bool strip_brackets(int nt, const double* cum, const double* edge, Bracket* b) {
  const double total = cum[NSTRIP];
  if (!(total > 0.0) || !std::isfinite(total)) return false;
  for (int m = 1; m < nt; ++m) {
    const double target = m * total / nt;
    int k = 1;
    while (k < NSTRIP && cum[k] < target) ++k;
    b[m] = {edge[k - 1], edge[k], cum[k - 1], cum[k]};
  }
  return true;
}

// One refinement step of the inner boundaries XTB(i, 2..nt) from the tube
// conveyances KSUB(1..nt) of the last evaluation; returns true when every
// tube's conveyance is within REFINE_TOL of its share.
bool refine_step(State& s, int i, int nt, double total, Bracket* b) {
  const SubsectionTables o = subsection_tables(s);
  const double share = total / nt;
  double cum = 0.0;
  bool done = true;
  for (int m = 1; m < nt; ++m) {
    cum += o.KSUB(m);
    const double target = m * share;
    const double err = cum - target;
    if (std::fabs(err) > REFINE_TOL * share) done = false;
    Bracket& r = b[m];
    const double x = s.XTB(i, m + 1);
    if (x > r.xlo && x < r.xhi) {
      if (err < 0.0) {
        r.xlo = x;
        r.clo = cum;
        if (r.side == -1) r.chi = target + 0.5 * (r.chi - target);
        r.side = -1;
      } else {
        r.xhi = x;
        r.chi = cum;
        if (r.side == 1) r.clo = target - 0.5 * (target - r.clo);
        r.side = 1;
      }
    }
  }
  {
    cum += o.KSUB(nt);
    if (std::fabs(cum - total) > REFINE_TOL * share) done = false;
  }
  if (done) return true;
  float left = s.XTB(i, 1);
  for (int m = 1; m < nt; ++m) {
    const Bracket& r = b[m];
    const double target = m * share;
    double x = r.chi > r.clo ? r.xlo + (target - r.clo) / (r.chi - r.clo) * (r.xhi - r.xlo)
                             : 0.5 * (r.xlo + r.xhi);
    x = std::min(std::max(x, r.xlo), r.xhi);
    // Boundaries stay in order for the kernel's subsection split.
    float xb = r4(x);
    if (xb < left) xb = left;
    s.XTB(i, m + 1) = xb;
    left = xb;
  }
  return false;
}

// A section's tube division as STUBEE leaves it, kept per network point: it
// depends only on the section (its stamp, FACT), the water surface, the
// discharge, the tube count and the switches IFRIC and IZBM, and the
// suspended load and the routing ask for the same division in one step.
struct Division {
  int stamp = 0;  // 0: none kept
  float ws = 0, q = 0, fact = 0;
  int nt = 0, ifric = 0, izbm = 0;
  float xtb[NTB], convt[NTUBE], areat[NTUBE], dept[NTUBE], slopt[NTUBE], velt[NTUBE], widt[NTUBE];
  float talweg, xlw, xrw;
  // What the section's last kernel evaluation wrote.
  float asec, tsec, rsec, ksec, bsec, alpha, ybar, zbm;
  float asub[NSUBS], rsub[NSUBS], tsub[NSUBS], ksub[NSUBS], qsub[NSUBS];
};

std::vector<Division> g_divisions[LINKS + 1];

inline bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

inline bool meanbed_switch(const State& s) { return s.IZBM == 1 || s.IZBM == 2; }

Division* kept_division(State& s, int I) {
  const int L = s.LCUR;
  if (L < 1 || L > LINKS || I < 1 || I > IMAX) return nullptr;
  auto& v = g_divisions[L];
  if (static_cast<int>(v.size()) < I) v.resize(static_cast<std::size_t>(std::max(I, s.II(L))));
  return &v[static_cast<std::size_t>(I - 1)];
}

bool matches(const State& s, const Division& d, int stamp, float ws, float q, float fact, int nt) {
  return d.stamp == stamp && same_bits(d.ws, ws) && same_bits(d.q, q) && same_bits(d.fact, fact) &&
         d.nt == nt && d.ifric == s.IFRIC && d.izbm == s.IZBM;
}

void keep_division(State& s, Division& d, int i, int I, int stamp, float ws, float q, float fact,
                   int nt) {
  const SubsectionTables o = subsection_tables(s);
  const int L = s.LCUR;
  d.stamp = stamp;
  d.ws = ws;
  d.q = q;
  d.fact = fact;
  d.nt = nt;
  d.ifric = s.IFRIC;
  d.izbm = s.IZBM;
  for (int b = 1; b <= nt + 1; ++b) d.xtb[b - 1] = s.XTB(i, b);
  for (int t = 1; t <= nt; ++t) {
    d.convt[t - 1] = s.CONVT(i, t);
    d.areat[t - 1] = s.AREAT(i, t);
    d.dept[t - 1] = s.DEPT(i, t);
    d.slopt[t - 1] = s.SLOPT(i, t);
    d.velt[t - 1] = s.VELT(i, t);
    d.widt[t - 1] = s.WIDT(i, t);
  }
  d.talweg = meanbed_switch(s) ? s.TALWEG(I, L) : 0.0f;
  d.xlw = s.XLW(i);
  d.xrw = s.XRW(i);
  d.asec = s.ASEC(i);
  d.tsec = s.TSEC(i);
  d.rsec = s.RSEC(i);
  d.ksec = s.KSEC(i);
  d.bsec = s.BSEC(i);
  d.alpha = s.ALPHA(i);
  d.ybar = s.YBAR(i);
  d.zbm = meanbed_switch(s) ? s.ZBM(i) : 0.0f;
  std::copy_n(o.ASUB.data(), NSUBS, d.asub);
  std::copy_n(o.RSUB.data(), NSUBS, d.rsub);
  std::copy_n(o.TSUB.data(), NSUBS, d.tsub);
  std::copy_n(o.KSUB.data(), NSUBS, d.ksub);
  std::copy_n(o.QSUB.data(), NSUBS, d.qsub);
}

[[maybe_unused]] void give_back(State& s, const Division& d, int i, int I) {
  const SubsectionTables o = subsection_tables(s);
  const int L = s.LCUR;
  const int nt = d.nt;
  for (int b = 1; b <= nt + 1; ++b) s.XTB(i, b) = d.xtb[b - 1];
  for (int t = 1; t <= nt; ++t) {
    s.CONVT(i, t) = d.convt[t - 1];
    s.AREAT(i, t) = d.areat[t - 1];
    s.DEPT(i, t) = d.dept[t - 1];
    s.SLOPT(i, t) = d.slopt[t - 1];
    s.VELT(i, t) = d.velt[t - 1];
    s.WIDT(i, t) = d.widt[t - 1];
  }
  if (meanbed_switch(s)) {
    s.TALWEG(I, L) = d.talweg;
    s.ZBM(i) = d.zbm;
  }
  s.XLW(i) = d.xlw;
  s.XRW(i) = d.xrw;
  s.ASEC(i) = d.asec;
  s.TSEC(i) = d.tsec;
  s.RSEC(i) = d.rsec;
  s.KSEC(i) = d.ksec;
  s.BSEC(i) = d.bsec;
  s.ALPHA(i) = d.alpha;
  s.YBAR(i) = d.ybar;
  std::copy_n(d.asub, NSUBS, o.ASUB.data());
  std::copy_n(d.rsub, NSUBS, o.RSUB.data());
  std::copy_n(d.tsub, NSUBS, o.TSUB.data());
  std::copy_n(d.ksub, NSUBS, o.KSUB.data());
  std::copy_n(d.qsub, NSUBS, o.QSUB.data());
}

// The discharge of every working section and its share per tube.
void section_discharges(State& s, int L, int nxs, double ntd) {
  for (int i = 1; i <= nxs; ++i) {
    s.QSEC(i) = s.Q(ws_point(i), L);
    s.QTUBE(i) = r4(static_cast<double>(s.QSEC(i)) / ntd);
  }
}

// The totals of a working section at its water surface and its water edges.
struct Totals {
  float asec, ksec, tsec, rsec;
  float sf;      // friction slope of the section
  float xl, xr;  // left and right water edges
  float W, w;    // wetted width and the width of one strip
  bool dry;
};

// Section totals of working section i at ws (from its point's hydraulics when
// it holds the point's stored section), the mean bed, the water edges and the
// outer tube boundaries.
Totals section_totals(State& s, int i, int I, bool stored, float ws, double q, int nt) {
  const SubsectionTables o = subsection_tables(s);
  const int L = s.LCUR;
  Totals t{};
  o.FLGSUB = 0.0f;
  if (stored) {
    float A, R, D, T, K;
    point_geometry(i, I, A, R, D, T, K, ws);
  } else {
    evaluate(i, ws);
  }
  t.asec = s.ASEC(i);
  t.ksec = s.KSEC(i);
  t.tsec = s.TSEC(i);
  t.rsec = s.RSEC(i);
  const double qk = q / t.ksec;
  t.sf = r4(qk * qk);
  if (s.IZBM == 1 || s.IZBM == 2) s.TALWEG(I, L) = s.ZBM(i);

  // Water edges (a station of 0 counts as unset: the end points).
  const int n = itrunc(s.ZSEC(i, 1));
  if (s.XRW(i) == 0.0f) s.XRW(i) = s.XSEC(i, n + 2);
  if (s.XLW(i) == 0.0f) s.XLW(i) = s.XSEC(i, 3);
  t.xl = s.XLW(i);
  t.xr = s.XRW(i);
  t.W = r4(std::fabs(static_cast<double>(t.xl) - t.xr));
  t.w = r4(t.W / 10.0);

  s.XTB(i, 1) = t.xl;
  s.XTB(i, nt + 1) = t.xr;
  t.dry = !(t.asec > 0.0f);
  return t;
}

// One tube: the whole section.
void whole_section_tube(State& s, int i, const Totals& t, double q) {
  s.CONVT(i, 1) = t.ksec;
  s.AREAT(i, 1) = t.asec;
  s.DEPT(i, 1) = t.rsec;
  s.SLOPT(i, 1) = t.dry ? 0.0f : t.sf;
  s.WIDT(i, 1) = t.tsec;
  s.VELT(i, 1) = t.dry ? 0.0f : r4(q / t.asec);
}

// Several tubes: their boundaries placed on the discharges of strips of equal
// width, refined on the conveyance, and the tubes evaluated as subsections.
void tube_boundaries(State& s, int i, int nt, float ws, double q, const Totals& t) {
  const SubsectionTables o = subsection_tables(s);
  const float xl = t.xl, xr = t.xr, w = t.w;
  // Strips of equal width and their shares of the discharge. The last
  // strip, and below the last tube, end exactly at the right water edge:
  // a boundary a rounding short of it would cut the edge triangle (on a
  // wall segment, a wall that has no wetted perimeter) and leave the
  // last subsection with a wrong perimeter.
  for (int m = 1; m < NSTRIP; ++m) s.XSUB(i, m) = r4(xl + static_cast<double>(m) * w);
  s.XSUB(i, NSTRIP) = xr;
  s.NSUB(i) = NSTRIP;
  o.FLGSUB = 1.0f;
  evaluate(i, ws);

  // Boundaries on the strip discharges; without a positive discharge on
  // the strip conveyances (equal widths when the strips convey nothing),
  // which the discharge shares follow whenever the discharge is positive.
  float v[NSTRIP];
  float total;
  if (q > 0.0) {
    for (int k = 1; k <= NSTRIP; ++k) v[k - 1] = o.QSUB(k);
    total = s.QSEC(i);
  } else {
    total = 0.0f;
    for (int k = 1; k <= NSTRIP; ++k) {
      v[k - 1] = o.KSUB(k);
      total = r4(static_cast<double>(total) + v[k - 1]);
    }
    if (!(total > 0.0f)) {
      for (float& x : v) x = 1.0f;
      total = static_cast<float>(NSTRIP);
    }
  }
  // Accumulated conveyance at the strip edges, for the refinement.
  double cum[NSTRIP + 1], edge[NSTRIP + 1];
  cum[0] = 0.0;
  edge[0] = xl;
  for (int k = 1; k <= NSTRIP; ++k) {
    cum[k] = cum[k - 1] + o.KSUB(k);
    edge[k] = s.XSUB(i, k);
  }
  place_boundaries(s, i, nt, v, total, xl, xr, w);
  Bracket brackets[NTUBE + 1];
  const bool refine = strip_brackets(nt, cum, edge, brackets);

  // The tubes as subsections, their boundaries refined on the
  // conveyance.
  s.NSUB(i) = nt;
  for (int pass = 1;; ++pass) {
    for (int k = 1; k <= nt; ++k) s.XSUB(i, k) = s.XTB(i, k + 1);
    evaluate(i, ws);
    if (!refine || pass == REFINE_PASSES) break;
    if (refine_step(s, i, nt, cum[NSTRIP], brackets)) break;
  }
}

// The values of every tube from its subsection evaluation; a tube without
// area or conveyance takes equal shares of the section.
void tube_values(State& s, int i, int nt, double q, const Totals& t) {
  const SubsectionTables o = subsection_tables(s);
  const double ntd = nt;
  for (int k = 1; k <= nt; ++k) {
    float a = o.ASUB(k);
    float c = o.KSUB(k);
    float tw = o.TSUB(k);
    float r = o.RSUB(k);
    if (a <= 0.0f || c <= 0.0f) r = t.rsec;
    if (a <= 0.0f) a = r4(t.asec / ntd);
    if (c <= 0.0f) c = r4(t.ksec / ntd);
    if (tw <= 0.0f) tw = r4(t.tsec / ntd);
    if (tw <= 0.0f) tw = r4(t.W / ntd);
    s.WIDT(i, k) = tw;
    s.AREAT(i, k) = a;
    s.DEPT(i, k) = r;
    s.CONVT(i, k) = c;
    if (t.dry) {
      s.VELT(i, k) = 0.0f;
      s.SLOPT(i, k) = 0.0f;
    } else {
      s.VELT(i, k) = r4(q / (ntd * a));
      const double qt = q / (ntd * c);
      s.SLOPT(i, k) = r4(qt * qt);
    }
  }
}

// The tube division of working section i at its water surface; the section's
// subsections are as they were afterwards.
void divide_section(State& s, int i, int I, int nt, bool stored) {
  const float ws = s.WSE(i);
  const double q = s.QSEC(i);
  float xsub[NSUBS];
  for (int k = 1; k <= NSUBS; ++k) xsub[k - 1] = s.XSUB(i, k);
  const int nsub = s.NSUB(i);

  const Totals t = section_totals(s, i, I, stored, ws, q, nt);
  if (nt <= 1) {
    whole_section_tube(s, i, t, q);
  } else {
    tube_boundaries(s, i, nt, ws, q, t);
    tube_values(s, i, nt, q, t);
  }

  for (int k = 1; k <= NSUBS; ++k) s.XSUB(i, k) = xsub[k - 1];
  s.NSUB(i) = nsub;
}

// Streamwise gradients towards the next section downstream; the downstream
// end section copies the section above it.
void streamwise_gradients(State& s, int L, int nxs, int nt) {
  const int ntubes = nt > 1 ? nt : 1;
  for (int i = 1; i < nxs; ++i) {
    const int I = ws_point(i);
    const double dx = std::fabs(static_cast<double>(s.REACH(I - 1, L)));
    for (int t = 1; t <= ntubes; ++t) {
      s.TUBDVX(i, t) = r4((static_cast<double>(s.VELT(i + 1, t)) - s.VELT(i, t)) / dx);
      s.TUBDRX(i, t) = r4((static_cast<double>(s.DEPT(i + 1, t)) - s.DEPT(i, t)) / dx);
    }
  }
  if (nxs >= 1) {
    for (int t = 1; t <= ntubes; ++t) {
      s.TUBDVX(nxs, t) = nxs >= 2 ? s.TUBDVX(nxs - 1, t) : 0.0f;
      s.TUBDRX(nxs, t) = nxs >= 2 ? s.TUBDRX(nxs - 1, t) : 0.0f;
    }
  }
}

// The divisions that STUBEE's loop will make of the sections holding their
// point's stored section, made ahead by the thread team (nothing with one
// thread) and kept, each task in its own subsection table: the loop then
// finds them kept and gives them back in its order. A division that would
// write a line to the listing, or meets a fault, is not kept: the loop makes
// it again in its place.
void divide_ahead(State& s, int L, int nxs, int nt) {
  if (parallel::team_size() <= 1 || nxs < 2 || nt < 1 || nt > NTB - 1 || s.II(L) < 1) return;
  static_cast<void>(kept_division(s, s.II(L)));  // the link's divisions sized before the tasks
  reserve_point_geometry(L);
  parallel::for_each_part(nxs, 1, [&](int i, int) {
    const KernelTask scope;
    try {
      const int I = ws_point(i);
      if (I < 1 || I > s.II(L) || !holds_stored_section(i, I)) return;
      Division* kept = kept_division(s, I);
      const int stamp = section_stamp(I);
      const float ws = s.WSE(i), q = s.QSEC(i), fact = s.FACT(I, L);
      if (kept == nullptr || matches(s, *kept, stamp, ws, q, fact, nt)) return;
      const std::uint64_t lines = geometry_lines_written();
      divide_section(s, i, I, nt, true);
      if (geometry_lines_written() == lines) keep_division(s, *kept, i, I, stamp, ws, q, fact, nt);
    } catch (...) {
      // The loop meets the same fault in its place.
    }
  });
}

}  // namespace

void STUBEE() {
  State& s = st();
  const int L = s.LCUR;
  const int nxs = s.NXS;
  const int nt = s.nstube;

  s.NSTUB1 = nt + 1;
  section_discharges(s, L, nxs, nt);
  divide_ahead(s, L, nxs, nt);

  for (int i = 1; i <= nxs; ++i) {
    const int I = ws_point(i);
    const float ws = s.WSE(i);

    // A section that holds its point's stored section may have its division
    // kept from an earlier call, and its totals from the point's hydraulics.
    const bool stored = holds_stored_section(i, I);
#if defined(KAV_CHECK_GEOMETRY_CACHE)
    // The check build divides the section again and compares.
    Division expected;
    bool checking = false;
    const std::uint64_t calls = probe::geometry_calls;
#endif
    Division* kept = nullptr;
    int stamp = 0;
    const float fact = stored ? s.FACT(I, L) : 0.0f;
    if (stored && nt >= 1 && nt <= NTB - 1) {
      kept = kept_division(s, I);
      stamp = section_stamp(I);
      if (kept && matches(s, *kept, stamp, ws, s.QSEC(i), fact, nt)) {
#if defined(KAV_CHECK_GEOMETRY_CACHE)
        expected = *kept;
        checking = true;
#else
        give_back(s, *kept, i, I);
        continue;
#endif
      }
    }
    const std::uint64_t lines = geometry_lines_written();

    divide_section(s, i, I, nt, stored);

#if defined(KAV_CHECK_GEOMETRY_CACHE)
    if (checking) {
      probe::geometry_calls = calls;  // the check is not the run's
      Division now = expected;
      keep_division(s, now, i, I, stamp, ws, s.QSEC(i), fact, nt);
      if (std::memcmp(&now, &expected, sizeof now) != 0)
        fatal(STATUS_INTERNAL, "the kept tube division of working section " + std::to_string(i) +
                                   " of link " + std::to_string(L) +
                                   " differs from a new one: its stored section changed without "
                                   "section_changed()");
      continue;
    }
#endif
    // (A division whose evaluations wrote to the listing is made again.)
    if (kept && geometry_lines_written() == lines)
      keep_division(s, *kept, i, I, stamp, ws, s.QSEC(i), fact, nt);
  }
  s.FLGSUB = 0.0f;

  streamwise_gradients(s, L, nxs, nt);
}

}  // namespace kav
