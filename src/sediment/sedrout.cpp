#include "sediment/sedrout.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/capacities.h"
#include "common/fallvel.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/table.h"
#include "common/units.h"
#include "hydraulics/datatr.h"
#include "hydraulics/stubee.h"
#include "sediment/couple.h"
#include "sediment/sectwrite.h"
#include "sediment/sedlod.h"
#include "sediment/tubelod.h"

namespace kav {

namespace {

// Active-layer thickness of the current link: its multiplier times the
// diameter of the coarsest class (none without classes).
float active_layer(const State& s) {
  return s.Nf >= 1 ? r4(static_cast<double>(s.ALTF(s.LCUR)) * s.dD(s.Nf)) : 0.0f;
}

// Conveyance table and tube tables of the step on the sediment listing.
void print_tubes(State& s) {
  const int nxs = s.NXS;
  const int nt = s.nstube;
  const double c1 = s.CONV(1);
  if (s.IPRINT >= 2) {
    write(UNIT_SEDIMENT_LIST,
          KAV_LAYOUT("(10X,'CONVEYANCE TABLE FOR INDIVIDUAL STREAM TUBES',/,5X,'STA.   STRM "
                     "TUBE-1   STRM TUBE-2   STRM TUBE-3',/,/)"));
    // The heading names three tubes; a line holds the conveyances of all the
    // tubes of the section, so three tubes give exactly the three-column line
    // and more tubes extend it to the right.
    for (int i = 1; i <= nxs; ++i) {
      float conv[10];
      for (int t = 1; t <= nt; ++t) conv[t - 1] = s.CONVT(i, t);
      write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(5X,I4,9E14.7)"), i,
            std::span<const float>(conv, static_cast<std::size_t>(nt)));
    }
  }
  if (s.IPRINT >= 1) {
    for (int t = 1; t <= nt; ++t) {
      write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(/,/,15X,'STREAM TUBE NO. =',I3,/)"), t);
      write(UNIT_SEDIMENT_LIST,
            KAV_LAYOUT("(4X,'STA NO    AREA      VELOCITY      FRICT. SLOPE',/)"));
      for (int i = 1; i <= nxs; ++i)
        write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(3X,I5,2X,F10.2,5X,F6.2,9X,F7.5)"), i,
              s.AREAT(i, t) * c1 * c1, s.VELT(i, t) * c1, s.SLOPT(i, t));
    }
  }
}

// The whole pages of [p, p + bytes), about to be written for the first
// time, are made ready in one request: taking them one fault at a time
// costs far more than writing them. Only pages the caller writes entirely,
// so the memory in use stays what the writes make it; where the system
// cannot, the writes take them as they come.
void ready_for_writing(void* p, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t lo = (a + page - 1) / page * page, hi = (a + bytes) / page * page;
  if (lo < hi)
    static_cast<void>(madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE));
#else
  static_cast<void>(p);
  static_cast<void>(bytes);
#endif
}

// First sediment step: every point of section i starts from its parent bed.
void parent_bed(State& s, int i) {
  const int nf = s.Nf;
  double sum = 0.0;
  for (int k = 1; k <= nf; ++k) sum += s.PBED0(i, k);
  for (int k = 1; k <= nf; ++k) {
    // A section without parent-bed fractions gets none in its active layer.
    s.PFRAC(i, k) = sum != 0.0 ? r4(s.PBED0(i, k) / sum) : 0.0f;
    s.BACT(i, k) = r4(static_cast<double>(s.ALT) * s.PFRAC(i, k));
    s.CBED(i, k) = 0.0f;
    s.PBED0(i, k) = s.PFRAC(i, k);
  }
  if (nf < 1) return;
  const float* pf = s.PFRAC.run(nf, i, 1);
  const float* ba = s.BACT.run(nf, i, 1);
  const int nj = s.NPTS(i) + 2;
  if (nj < 1) return;
  const LayerSlots<float> pjs = s.PJ.slots(i, 1, nj, nf);
  const LayerSlots<float> bjs = s.BJ.slots(i, 1, nj, nf);
  const LayerSlots<float> cjs = s.CJ.slots(i, 1, nj, nf);
  // The slots of a section are one block when its classes fill every slot.
  if (pjs.stride == nf && bjs.stride == nf && cjs.stride == nf) {
    const std::size_t bytes = static_cast<std::size_t>(nj) * nf * sizeof(float);
    ready_for_writing(pjs.first, bytes);
    ready_for_writing(bjs.first, bytes);
    ready_for_writing(cjs.first, bytes);
  }
  const std::size_t row = static_cast<std::size_t>(nf) * sizeof(float);
  for (int j = 0; j < nj; ++j) {
    std::memcpy(pjs.at(j), pf, row);
    std::memcpy(bjs.at(j), ba, row);
    float* cj = cjs.at(j);
    for (int k = 0; k < nf; ++k) cj[k] = 0.0f;
  }
}

// Lateral sediment of the point of section i, shared equally among the
// tubes, by the class fractions of its parent bed (PBED0 as parent_bed left
// it, adding up to 1).
void lateral_by_parent_bed(State& s, int i) {
  const double q = s.QSLATN(ws_point(i), s.LCUR);
  const int nt = s.nstube;
  for (int k = 1; k <= s.Nf; ++k) {
    const float share = r4(q * s.PBED0(i, k) / nt);
    for (int t = 1; t <= nt; ++t) s.QSLAT(i, t, k) = share;
  }
}

// The inflow of the link, class by class, shared among its tubes by their
// capacity at the upstream section (equally where no tube carries the
// class): a reach fed at its capacity then feeds every tube at its own. The
// node has given every tube an equal share (DATAND); the sum stays.
void share_inflow(State& s) {
  const int L = s.LCUR;
  const int nt = std::min(s.nstube, NTUBE), nf = std::min(s.Nf, Nnf);
  if (s.NXS < 1 || nt < 2) return;
  bool fed = false;
  for (int K = 1; K <= nt && !fed; ++K)
    for (int k = 1; k <= nf && !fed; ++k) fed = s.QSIN(K, k, L) != 0.0f;
  if (!fed) return;
  double cap[NTUBE + 1][Nnf + 1];
  for (int K = 1; K <= nt; ++K) {
    tube_composition(1, K);
    tube_capacity(1, K);
    for (int k = 1; k <= nf; ++k) cap[K][k] = std::fabs(static_cast<double>(s.QSK(k)));
  }
  for (int k = 1; k <= nf; ++k) {
    double total = 0.0, sum = 0.0;
    for (int K = 1; K <= nt; ++K) {
      total += s.QSIN(K, k, L);
      sum += cap[K][k];
    }
    for (int K = 1; K <= nt; ++K)
      s.QSIN(K, k, L) = r4(total * (sum > 0.0 ? cap[K][k] / sum : 1.0 / nt));
  }
}

// The stability of the explicit bed update. Every sub-step routes a whole
// step of transport (DTSED), and the NSSTEP sub-steps of a step all route
// on the tube table of the step's water surface: the bed update is explicit
// over NSSTEP x DTSED. As the diffusion of the bed it is (the section-mean
// bed follows dz/dt = K d2z/dx2, K the bed's diffusion coefficient), it is
// stable while K T / (dx1 dx2) <= 1/2 at every section, T the transport time
// on one table and dx1, dx2 the reaches to the neighbouring sections (the
// one reach at the ends). Where the step's number exceeds 1/2, every
// sub-step is routed in as many equal parts n as bring it within 1/2 (each
// part DTSED / n of transport, with its share of the inflows), each part on
// a tube table made afresh from the bed the part before left; the step's
// transport time stays NSSTEP x DTSED. The parts of a step, NSSTEP x n, go
// on the main listing once per link, and again when a later step needs more.
constexpr double STABLE_NUMBER = 0.5;

// The step's stability number of the current link: the largest over its
// sections of K T / (dx1 dx2), T = NSSTEP x DTSED.
double stability_number(const State& s) {
  const int nxs = s.NXS;
  if (nxs < 2 || s.NSSTEP < 1) return 0.0;
  const double seconds = static_cast<double>(s.NSSTEP) * s.DTSED * 86400.0;
  double most = 0.0;
  for (int i = 1; i <= nxs; ++i) {
    const double down = i < nxs ? std::fabs(static_cast<double>(s.STA(i + 1)) - s.STA(i)) : 0.0;
    const double up = i > 1 ? std::fabs(static_cast<double>(s.STA(i)) - s.STA(i - 1)) : down;
    const double dx1 = i < nxs ? down : up, dx2 = up;
    if (!(dx1 > 0.0) || !(dx2 > 0.0)) continue;
    const double n = bed_diffusion(i) * seconds / (dx1 * dx2);
    if (std::isfinite(n)) most = std::max(most, n);
  }
  return most;
}

// The parts every sub-step of the step is routed in, each on a tube table
// of its own (0: the step is routed as it stands, on one table), and the
// line on the main listing when the link's parts grow.
int parts_per_sub_step(State& s) {
  if (s.NSSTEP < 1 || s.ISEDOPT != 0) return 0;
  const double number = stability_number(s);
  if (!(number > STABLE_NUMBER)) return 0;
  const double each = number / s.NSSTEP;  // the number of one sub-step on its own table
  const int n = std::max(1, static_cast<int>(std::ceil(each / STABLE_NUMBER - 1e-12)));
  const int L = s.LCUR;
  const int parts = s.NSSTEP * n;
  if (parts > s.NPARTS(L)) {
    s.NPARTS(L) = parts;
    write(UNIT_MAIN,
          KAV_LAYOUT("(1X,20('-'),' NOTE: LINK',I5,' AT IT=',I5,': THE BED TRANSPORT OF A STEP IS',"
                     "' ROUTED IN',I4,' PARTS, EACH ON STREAM TUBES OF ITS OWN (STABILITY NUMBER',"
                     "F8.3,' ABOVE 0.5)')"),
          s.LNUM(L), s.IT, parts, number);
  }
  return n;
}

// What the routing in parts keeps of the step: the inflows of a sub-step.
Table<float, "QSINSTEP", NTUBE, Nnf> g_inflow;
Table<float, "QSLATSTEP", IMAX, NTUBE, Nnf> g_lateral;

// The NSSTEP sub-steps of the step, each in n parts of DTSED / n of
// transport, every part after the first on a tube table of its own.
void route_in_parts(State& s, int n) {
  const int L = s.LCUR, nxs = s.NXS;
  const int nt = std::min(s.nstube, NTUBE), nf = std::min(s.Nf, Nnf);
  const float dtsed = s.DTSED;
  for (int t = 1; t <= nt; ++t)
    for (int k = 1; k <= nf; ++k) g_inflow(t, k) = s.QSIN(t, k, L);
  for (int i = 1; i <= nxs; ++i)
    for (int t = 1; t <= nt; ++t)
      for (int k = 1; k <= nf; ++k) g_lateral(i, t, k) = s.QSLAT(i, t, k);
  s.DTSED = r4(static_cast<double>(dtsed) / n);
  set_parts_per_sub_step(n);
  double out[NTUBE + 1][Nnf + 1] = {};
  double last[IMAX + 1][NTUBE + 1] = {};  // the bed change of the last sub-step
  const int parts = s.NSSTEP * n;
  for (int p = 1; p <= parts; ++p) {
    if (p > 1) {
      READDAT();
      STUBEE();
    }
    for (int t = 1; t <= nt; ++t)
      for (int k = 1; k <= nf; ++k) s.QSIN(t, k, L) = r4(static_cast<double>(g_inflow(t, k)) / n);
    for (int i = 1; i <= nxs; ++i)
      for (int t = 1; t <= nt; ++t)
        for (int k = 1; k <= nf; ++k)
          s.QSLAT(i, t, k) = r4(static_cast<double>(g_lateral(i, t, k)) / n);
    TIMESTP();
    for (int t = 1; t <= nt; ++t)
      for (int k = 1; k <= nf; ++k) out[t][k] += s.QSOUT(t, k, L);
    if (p > parts - n)
      for (int i = 1; i <= nxs; ++i)
        for (int t = 1; t <= nt; ++t) last[i][t] += s.DZTUB(ws_point(i), L, t);
  }
  s.DTSED = dtsed;
  set_parts_per_sub_step(1);
  for (int t = 1; t <= nt; ++t)
    for (int k = 1; k <= nf; ++k) {
      s.QSIN(t, k, L) = g_inflow(t, k);
      s.QSOUT(t, k, L) = r4(out[t][k] / s.NSSTEP);
    }
  for (int i = 1; i <= nxs; ++i)
    for (int t = 1; t <= nt; ++t) {
      for (int k = 1; k <= nf; ++k) s.QSLAT(i, t, k) = g_lateral(i, t, k);
      s.DZTUB(ws_point(i), L, t) = r4(last[i][t]);
    }
}

}  // namespace

void PREPDAT() {
  State& s = st();
  for (int i = 1; i <= s.NXS; ++i) {
    s.NSUB0(i) = s.NSUB(i);
    s.NPTS(i) = static_cast<int>(s.ZSEC(i, 1));
  }
}

void tube_composition(int i, int K) {
  State& s = st();
  const int nf = s.Nf;
  const bool layers = s.ISEDOPT == 0 && nf >= 1;  // a frozen bed keeps its composition
  float* ba = nullptr;
  float* cb = nullptr;
  float* pf = nullptr;
  // The sums of the points, rounded as stored at every point, kept here
  // until the end (apart from the tables they are read from).
  float sb[Nnf] = {}, sc[Nnf] = {}, sp[Nnf] = {};
  if (layers) {
    ba = s.BACT.run(nf, i, 1);
    cb = s.CBED.run(nf, i, 1);
    pf = s.PFRAC.run(nf, i, 1);
  }
  double ws = 0.0;
  const int jmax = s.NPTS(i) + 2;
  const double wse = s.WSE(i);
  const float xlf = s.XTB(i, K), xrf = s.XTB(i, K + 1);
  const double xl = xlf;
  const double xr = xrf;
  const SlotSpan t = tube_slots(s, i, K);
  // The section's points 3..jmax, checked once; the layers of the tube's
  // slots likewise.
  const float* xs = jmax >= 3 ? s.XSEC.run(jmax - 2, i, 3) - 3 : nullptr;
  const float* zs = jmax >= 3 ? s.ZSEC.run(jmax - 2, i, 3) - 3 : nullptr;
  LayerSlots<float> bjs{}, cjs{}, pjs{};
  if (layers && t.lo <= t.hi) {
    bjs = s.BJ.slots(i, t.lo, t.hi, nf);
    cjs = s.CJ.slots(i, t.lo, t.hi, nf);
    pjs = s.PJ.slots(i, t.lo, t.hi, nf);
  }
  for (int j = t.lo; j <= t.hi; ++j) {
    const double x = xs[j];
    const double z = zs[j];
    if (x < xl || x > xr) continue;

    // Weight: the wetted bed length the point stands for, towards each
    // neighbour up to the tube boundary, the water line or half the segment.
    // Towards the neighbour (xo, zo): up to the tube boundary when the
    // neighbour lies beyond it (edge_gap away), up to the water line when the
    // neighbour is dry, else half the segment.
    const auto half = [&](double xo, double zo, double edge_gap, bool past_edge) {
      const double dx = std::fabs(xo - x), dz = std::fabs(zo - z);
      if (past_edge) {
        // A point on the tube boundary stands for nothing beyond it (also
        // where its neighbour shares its station).
        const double a = edge_gap;
        if (!(a > 0.0)) return 0.0;
        const double b = a * dz / dx;
        return xsqrt(a * a + b * b);
      }
      if (zo >= wse) {
        const double h = wse - z, a = h * dx / dz;
        return xsqrt(a * a + h * h);
      }
      return 0.5 * xsqrt(dx * dx + dz * dz);
    };
    double r = 0.0, lw = 0.0;
    if (z < wse) {
      if (j < jmax) {
        const double xn = xs[j + 1];
        r = half(xn, zs[j + 1], xr - x, xn >= xr);
      }
      if (j > 3) {
        const double xp = xs[j - 1];
        lw = half(xp, zs[j - 1], x - xl, xp <= xl);
      }
    }
    const double w = r + lw;
    ws += w;
    if (layers) {
      const float* bj = bjs.at(j - t.lo);
      const float* cj = cjs.at(j - t.lo);
      const float* pj = pjs.at(j - t.lo);
      for (int k = 0; k < nf; ++k) {
        sb[k] = r4(sb[k] + w * bj[k]);
        sc[k] = r4(sc[k] + w * cj[k]);
        sp[k] = r4(sp[k] + w * pj[k]);
      }
    }
  }
  if (!layers) return;
  for (int k = 0; k < nf; ++k) {
    ba[k] = sb[k];
    cb[k] = sc[k];
    pf[k] = sp[k];
  }
  const double alt = s.ALT;
  if (ws == 0.0) {
    // No wetted point in the tube: the parent bed with a full active layer.
    const float* p0 = s.PBED0.run(nf, i, 1);
    for (int k = 0; k < nf; ++k) {
      pf[k] = p0[k];
      ba[k] = r4(alt * p0[k]);
      cb[k] = 0.0f;
    }
    return;
  }
  double b = 0.0;
  for (int k = 0; k < nf; ++k) {
    ba[k] = r4(ba[k] / ws);
    cb[k] = r4(cb[k] / ws);
    pf[k] = r4(pf[k] / ws);
    b += ba[k];
  }
  if (b != 0.0)
    for (int k = 0; k < nf; ++k) {
      ba[k] = r4(alt * ba[k] / b);
      pf[k] = r4(ba[k] / alt);
    }
}

void TIMESTP() {
  State& s = st();
  READDAT();
  const int nxs = s.NXS;
  const int nf = s.Nf;
  const int nt = s.nstube;
  const int L = s.LCUR;
  s.NSTUB1 = nt + 1;
  s.ALT = active_layer(s);
  struct Spans {
    State& s;
    explicit Spans(State& st) : s(st) { s.TSPANS = 1; }
    ~Spans() { s.TSPANS = 0; }
  } spans(s);
  // A tube starts from no capacity and gathers its composition at every
  // section from the section's own points, as the tube before it left
  // them: at a section that may follow the bed change of the tube before
  // at once, whatever the other sections are doing.
  const auto start_tube = [&s, nf](int i, int K) {
    for (int k = 1; k <= nf; ++k) s.VCAP(i, k) = 0.0f;
    tube_composition(i, K);
  };
  // Every section takes the stretch of every tube for the sub-step and the
  // first tube's composition; the upstream section's composition waits for
  // the share of the inflow among the tubes, which gathers compositions
  // there.
  const int ntb = std::min(nt, NTUBE);
  const auto first_tube = [&](int i, int) {
    const bool rising = stations_rise(s, i);
    for (int K = 1; K <= ntb; ++K) {
      const SlotSpan t = slots_within(s, i, s.XTB(i, K), s.XTB(i, K + 1), rising);
      s.TSLO(i, K) = t.lo;
      s.TSHI(i, K) = t.hi;
    }
    if (nt >= 2) start_sub_step(s, i);
    if (i > 1 && nt >= 1) start_tube(i, 1);
  };
  for_each_section(nxs, first_tube, tube_pass_in_tasks(s));
  share_inflow(s);
  if (nt >= 1 && nxs >= 1) start_tube(1, 1);
  for (int K = 1; K <= nt; ++K) {
    if (K < nt)
      TUBELOD(K, [&, K](int i, int) {
        keep_carried(s, i, K);
        start_tube(i, K + 1);
      });
    else
      TUBELOD(K, [&, K](int i, int) { keep_carried(s, i, K); });
  }
  // Then the tubes of every section are coupled across it.
  for_each_section(
      nxs, [&s](int i, int) { couple_section(s, i); }, tube_pass_in_tasks(s));
  for (int i = 1; i <= nxs; ++i) {
    const int I = ws_point(i);
    double sum = 0.0;
    for (int t = 1; t <= nt; ++t) sum += s.QTUBLK(I, L, t);
    s.QSLOAD(I, L) = r4(sum);
  }
}

void SEDROUT() {
  State& s = st();
  s.ITPREV = s.IT - 1;
  s.IPRINT = s.IPRSED;
  const int L = s.LCUR;
  for (int i = 1; i <= s.NXS; ++i) {
    s.QSEC(i) = s.Q(ws_point(i), L);
    s.QTUBE(i) = r4(static_cast<double>(s.QSEC(i)) / s.nstube);
  }
  PREPDAT();
  // The first sediment step starts every section from its parent bed, once,
  // before its first tube: the tubes and sub-steps after it gather their
  // composition from the points, where the tubes before them left theirs.
  // The lateral sediment of a point is split by the class fractions its
  // layers hold; at the first step they are not loaded yet, and the parent
  // bed splits it.
  if (s.ITPREV <= 1) {
    s.ALT = active_layer(s);
    for_each_section(s.NXS, [&s](int i, int) {
      parent_bed(s, i);
      lateral_by_parent_bed(s, i);
    });
  }
  FALLVEL();
  STUBEE();  // one tube division per step, from the step's water surface
  if (s.IPSED != 0) print_tubes(s);
  if (!(s.SEDYN == "NO  ")) {
    const int parts = parts_per_sub_step(s);
    if (parts > 0) {
      route_in_parts(s, parts);
    } else {
      // The downstream node takes the mean outflow of the sub-steps as the
      // volume of every sub-step, so that it passes on all the link gave
      // over the step, not the last sub-step's outflow as many times.
      const int nt = std::min(s.nstube, NTUBE), nf = std::min(s.Nf, Nnf);
      double out[NTUBE + 1][Nnf + 1] = {};
      for (int n = 1; n <= s.NSSTEP; ++n) {
        TIMESTP();
        for (int t = 1; t <= nt; ++t)
          for (int k = 1; k <= nf; ++k) out[t][k] += s.QSOUT(t, k, L);
      }
      if (s.NSSTEP > 1)
        for (int t = 1; t <= nt; ++t)
          for (int k = 1; k <= nf; ++k) s.QSOUT(t, k, L) = r4(out[t][k] / s.NSSTEP);
    }
  }
  UPDATE();
}

}  // namespace kav
