// GEOMTRY: wetted properties of one working section at one stage.
//
// One pass over the slots j = 2..N (N = n + 3) classifies the end point of
// every segment (slot j-1 -> slot j) as wet or dry and adds the segment's
// share: a trapezoid when both ends are wet, a triangle cut at the left water
// edge when only its right end is wet, a triangle cut at the right water edge
// when only its left end is. Every named value of the computation is a 4-byte
// real: each is evaluated in double from its 4-byte operands and rounded when
// it is assigned, the running sums included. A single sum, difference or
// quotient of two 4-byte reals is written in 4-byte arithmetic: rounded once,
// it equals the double result rounded to 4 bytes.
//
// Depths are taken as they are, however deep: the only slots that are not
// section points are the two walls at 99999 ft, which are never wet, so a
// reservoir deeper than 500 ft is evaluated like any other section.

// The roundings to 4 bytes here rely on the build's -fno-tree-slp-vectorize:
// GCC 12's basic-block vectorizer can drop the rounding of a value assigned on
// one branch and widened again after it (the subsection cut of a right-edge
// triangle then reached the sums unrounded).

#include "hydraulics/geomtry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/capacities.h"
#include "common/mathx.h"
#include "common/probe.h"
#include "common/state.h"
#include "common/units.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
// GCC 12 takes the deliberately undefined start values of the 8-lane
// conversions and roots in this header for uninitialized ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define KAV_GEOMTRY_WIDE 1
#endif

namespace kav {
namespace {

// Square root of an argument its caller has checked to lie in the domain.
// The SSE2 instruction spares the errno handling of the library call; the
// root is the same correctly rounded value.
inline double root(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(x)));
#else
  return std::sqrt(x);
#endif
}

// Conveyance (cfs) of a wetted area a (ft2) of hydraulic radius r (ft) under
// the roughness factor rn of the friction law: 1 Manning n, 2 Chezy C,
// 3 Darcy f; any other law number is taken as Manning's law, the law the
// program falls back on.
template <int LAW>
inline float conveyance(float a, float r, float rn) {
  if constexpr (LAW == 2) {
    return r4(static_cast<double>(rn) * a * xsqrt(r));
  } else if constexpr (LAW == 3) {
    return r4(static_cast<double>(a) * xsqrt(257.6 * r / rn));
  } else {
    return r4(1.486 * a * xpow(r, 0.666667) / rn);
  }
}

// Lines written to the listing so far on this thread (geometry_lines_written).
thread_local std::uint64_t g_lines = 0;

// The subsection switch and table of a task's thread (KernelTask).
struct TaskTables {
  float FLGSUB = 0.0f;
  decltype(State::ASUB) ASUB;
  decltype(State::RSUB) RSUB;
  decltype(State::TSUB) TSUB;
  decltype(State::KSUB) KSUB;
  decltype(State::QSUB) QSUB;
};
thread_local TaskTables* t_task = nullptr;

// The line of two coincident wet points (zero segment length); inside a task
// only counted.
[[gnu::cold, gnu::noinline]] void warn_zero_length(int lcur, int ipt, int point) {
  ++g_lines;
  if (t_task != nullptr) return;
  std::string line = "dper=0 at  link= ";
  line += std::to_string(lcur);
  line += "  ista= ";
  line += std::to_string(ipt);
  line += " point= ";
  line += std::to_string(point);
  units::put_line(UNIT_MAIN, line);
}

// Network point of working section isec of the current link.
inline int section_point(State& s, int isec) { return s.II(s.LCUR) + 1 - isec; }

// Whether the processor runs the 8-lane double instructions (chosen once).
inline bool wide_lanes() {
#if defined(KAV_GEOMTRY_WIDE)
  static const bool wide = __builtin_cpu_supports("avx512f");
  return wide;
#else
  return false;
#endif
}

// One evaluation. LAW is the friction law, MEANBED computes the two mean-bed
// sums (only IZBM = 1 reads them), SUB splits the section into subsections
// (FLGSUB = 1.0), WIDE forms the conveyance terms eight segments at a time.
//
// The walk over the slots (run) finds the wet pieces of every segment and
// keeps the perimeter, area and width sums, which the subsection split needs
// as it goes; it lists the conveying segments. Their conveyance, energy and
// first-moment terms are summed afterwards in the same order (convey): the
// long chain of a division, a root or power and two more divisions per
// segment then no longer holds up the walk, the library power runs in a
// loop of its own, and the three sums advance side by side.
//
// WIDE without the subsection split defers the segment lengths too: the walk
// lists every perimeter piece in slot order with its squared length (the
// domain checks and the zero-length warning stay in the walk), and the
// perimeter sum is taken with the other sums once the roots are formed,
// eight at a time.
template <int LAW, bool MEANBED, bool SUB, bool WIDE>
struct Kernel {
  static constexpr bool DEFER = WIDE && !SUB;
  static constexpr int PAD = WIDE ? 8 : 0;  // inert entries that fill the last lanes
  State& s;
  const SubsectionTables o;  // where the subsection results go
  const int isec;
  const double ws;  // the stage: a 4-byte stage exactly, or one of finer resolution
  const float* xs;  // slot j at xs[j - 1]
  const float* zs;
  float* rns;

  Kernel(State& st_, int isec_, double ws_)
      : s(st_),
        o(subsection_tables(st_)),
        isec(isec_),
        ws(ws_),
        xs(&st_.XSEC(isec_, 1)),
        zs(&st_.ZSEC(isec_, 1)),
        rns(&st_.RNSEC(isec_, 1)) {
    if constexpr (SUB) sort_boundaries();
  }

  // Running sums.
  float P = 0, A = 0, T = 0, K = 0, E = 0, M = 0, S53 = 0, S23 = 0, B = 0;
  float As = 0, Ps = 0, Ts = 0;  // already given to closed subsections
  int m = 0, nleft = 0;          // wet points; left water edges met
  float xL = 0, xR = 0, xlw = 0;

  // Conveying segments in slot order: area, perimeter, roughness and
  // first-moment term; for the mean bed the trapezoids' mean depth and area.
  // DEFER lists every perimeter piece, a piece without area as an inert
  // entry (area 0 or less, roughness 1, first-moment term -0), and holds the
  // squared lengths (-1: the 0.1 ft of two coincident points); the roots go
  // into seg_p.
  int nseg = 0;
  float seg_a[NSLOT + PAD], seg_p[NSLOT + PAD], seg_rn[NSLOT + PAD];
  double seg_m[NSLOT + PAD];
  double seg_q[DEFER ? NSLOT + PAD : 1];
  int ntrap = 0;
  float trap_h[NSLOT], trap_a[NSLOT];

  // Roughness of slot j; a 0 takes the point's FACT, which is kept in the
  // slot for later calls.
  float roughness(int j) {
    float rn = rns[j - 1];
    if (rn == 0.0f) [[unlikely]] {
      rn = s.FACT(section_point(s, isec), s.LCUR);
      rns[j - 1] = rn;
    }
    return rn;
  }

  enum Cut { TRAPEZOID, LEFT_EDGE, RIGHT_EDGE };

  // Subsection conveyance. A subsection conveys what its segments convey:
  // KSUB(k) is the sum of the conveyances of the segments that lie in
  // subsection k, each segment's own conveyance as it enters the section's
  // K, so that the subsections add up to the section. A segment cut by a
  // boundary shares its conveyance between its two parts in proportion to
  // what each part would convey alone under the segment's roughness (the
  // roughness factor cancels out of that proportion): a boundary inside a
  // bed of uniform depth splits it by width, and the stream tubes, placed
  // for equal discharges, convey equal shares of K.
  //
  // The segment conveyances are known only after the walk (convey), so the
  // walk notes every subsection it closes: the subsection, how many
  // conveying segments were listed when it closed, and the part right of
  // the boundary (area ar, perimeter pr) of the listed segment it cut. A
  // subsection that closes empty is not noted; what it would have taken
  // goes to the next one, as with its area and perimeter.
  struct Closure {
    int k;     // subsection
    int nseg;  // conveying segments listed when it closed
    int cut;   // listed segment the boundary cut, or -1
    float ar, pr;
  };
  // Each boundary closes once on a section of non-decreasing stations; a
  // section whose stations turn back may cross one again, and crossings
  // beyond this many keep only their area, width and radius.
  static constexpr int NCLOSE = NSLOT;
  Closure closes[SUB ? NCLOSE : 1];
  int nclose = 0;
  int rseg = -1;                       // listed segment of the last right-edge triangle, or -1
  float seg_k[SUB ? NSLOT + PAD : 1];  // conveyance of each listed segment
  float seg_kc[SUB ? NSLOT : 1];       // the section's K after each listed segment

  // The boundaries in ascending order, for the quick test whether a segment
  // holds any (most segments hold none), with their subsection numbers. nb:
  // the first boundary right of the station x1 of the latest test. When the
  // boundaries ascend with k (a boundary that is not a number aside), the
  // boundaries of a segment, taken in this order, are taken in the order of
  // k, as the closing must take them.
  float bs[NSUBS];
  int bk[NSUBS];
  int nbs = 0, nb = 0;
  float bx1 = 0;
  bool every_segment = false;  // more boundaries than the table holds
  bool in_order = true;        // the boundaries ascend with k

  void sort_boundaries() {
    const int nsub = s.NSUB(isec);
    if (nsub > NSUBS) {
      every_segment = true;  // the closing loop meets the table's bound
      in_order = false;
      return;
    }
    float last = 0;
    for (int k = 1; k <= nsub; ++k) {
      const float b = s.XSUB(isec, k);
      if (b != b) continue;  // a boundary that is not a number lies in no segment
      if (nbs > 0 && b < last) in_order = false;
      last = b;
      // Equal boundaries keep the order of k.
      int i = nbs++;
      for (; i > 0 && bs[i - 1] > b; --i) {
        bs[i] = bs[i - 1];
        bk[i] = bk[i - 1];
      }
      bs[i] = b;
      bk[i] = k;
    }
  }

  // Whether some boundary XS lies in x1 < XS <= x2. The stations normally
  // grow along the section; when they turn back the search starts afresh.
  bool any_boundary(float x1, float x2) {
    if (every_segment) return true;
    if (!(x1 >= bx1)) nb = 0;
    bx1 = x1;
    while (nb < nbs && !(bs[nb] > x1)) ++nb;
    return nb < nbs && bs[nb] <= x2;
  }

  // Closes every subsection whose right boundary XS lies in the segment
  // x1 < XS <= x2: the subsection takes everything accumulated so far that
  // no earlier subsection took, less the part of the segment right of XS
  // (area ar, perimeter pr, width wr).
  //   TRAPEZOID: dx, dz, end depths d1, d2;
  //   LEFT_EDGE: wet width w, wet depth d at x2, the triangle's area a and
  //              perimeter p;
  //   RIGHT_EDGE: wet depth d at x1, wet width w, edge xR.
  // seg is the listed segment the part right of XS belongs to (-1: none).
  // The caller has just tested the segment with any_boundary(x1, x2).
  [[gnu::noinline]] void close_subsections(Cut cut, int seg, float x1, float x2, float dx, float dz,
                                           float d1, float d2, float w, float d, float a, float p) {
    if (in_order) {
      // The boundaries of the segment follow nb in the sorted list.
      for (int i = nb; i < nbs && bs[i] <= x2; ++i)
        close_one(bk[i], bs[i], cut, seg, x2, dx, dz, d1, d2, w, d, a, p);
      return;
    }
    const int nsub = s.NSUB(isec);
    for (int k = 1; k <= nsub; ++k) {
      const float XS = s.XSUB(isec, k);
      if (!(x1 < XS && XS <= x2)) continue;
      close_one(k, XS, cut, seg, x2, dx, dz, d1, d2, w, d, a, p);
    }
  }

  // Closes subsection k at the boundary XS of the segment. k lies in
  // 1..NSUBS: it is either one of the sorted boundaries or has passed the
  // bound of XSUB. (A sum of two 4-byte reals rounded once is their sum in
  // double rounded to 4 bytes.)
  [[gnu::always_inline]] inline void close_one(int k, float XS, Cut cut, int seg, float x2,
                                               float dx, float dz, float d1, float d2, float w,
                                               float d, float a, float p) {
    float ar = 0, pr = 0, wr = 0;
    switch (cut) {
      case TRAPEZOID:
        if (XS != x2) {
          wr = r4(static_cast<double>(x2) - XS);
          const float wl = r4(static_cast<double>(dx) - wr);
          const float dl = r4((static_cast<double>(d2) - d1) * wl / dx);
          ar = r4((static_cast<double>(d1) + d2 + dl) * wr * 0.5);
          const double dzr = static_cast<double>(dz) - std::fabs(static_cast<double>(dl));
          pr = r4(xsqrt(static_cast<double>(wr) * wr + dzr * dzr));
        }
        break;
      case LEFT_EDGE:
        if (XS != x2) {
          wr = r4(static_cast<double>(x2) - XS);
          if (w <= wr) {
            ar = a;
            pr = p;
            wr = w;
          } else {
            const float db = r4(d * (static_cast<double>(w) - wr) / w);
            ar = r4((static_cast<double>(d) + db) * wr * 0.5);
            const double dd = static_cast<double>(d) - db;
            pr = r4(xsqrt(static_cast<double>(wr) * wr + dd * dd));
          }
        }
        break;
      case RIGHT_EDGE:
        if (!(XS >= xR || XS == x2)) {
          wr = r4(static_cast<double>(xR) - XS);
          const float db = r4(static_cast<double>(wr) * d / w);
          ar = r4(static_cast<double>(wr) * 0.5 * db);
          pr = r4(xsqrt(static_cast<double>(db) * db + static_cast<double>(wr) * wr));
        }
        break;
    }
    const float ak = r4(static_cast<double>(A) - As - ar);
    const float tk = r4(static_cast<double>(T) - Ts - wr);
    const float pk = r4(static_cast<double>(P) - Ps - pr);
    o.ASUB.data()[k - 1] = ak;
    o.TSUB.data()[k - 1] = tk;
    if (pk <= 0.0f || ak <= 0.0f) {
      o.RSUB.data()[k - 1] = 0.0f;
      return;
    }
    o.RSUB.data()[k - 1] = r4(static_cast<double>(ak) / pk);
    As += ak;
    Ps += pk;
    Ts += tk;
    if (nclose < NCLOSE) closes[nclose++] = Closure{k, nseg, ar > 0.0f ? seg : -1, ar, pr};
  }

  // A wetted piece of area a and perimeter p conveys, up to the roughness
  // factor of the law, a r^0.666667 (Manning) or a r^0.5 (Chezy, Darcy)
  // with r = a/p; 0 for a piece without area or perimeter. piece notes its
  // area (0 for none) and the argument of the law's function (1 for none,
  // whose function, 1, leaves the product 0).
  static void piece(double a, double p, double* pa, double* pr) {
    const bool wet = a > 0.0 && p > 0.0;
    *pa = wet ? a : 0.0;
    *pr = wet ? a / p : 1.0;
  }

  // KSUB of the noted subsections, after convey: the section's K up to the
  // closing segment, less the share of the cut segment right of the
  // boundary, less what earlier subsections took. Under Manning's law the
  // two pieces of every cut segment are formed first and the powers of all
  // of them in a loop of its own, where no quotient waits at the head of a
  // call; the subsections then take their shares in order.
  void subsection_conveyance() {
    if constexpr (LAW == 2 || LAW == 3) {
      // The root is short: closure by closure.
      float Ks = 0;  // already given to closed subsections
      for (int c = 0; c < nclose; ++c) {
        const Closure& e = closes[c];
        const double kc = e.nseg > 0 ? seg_kc[e.nseg - 1] : 0.0;
        double right = 0;
        if (e.cut >= 0) {
          const double a = seg_a[e.cut], p = seg_p[e.cut];
          double ga, gq, la, lq;
          piece(e.ar, e.pr, &ga, &gq);
          piece(a - e.ar, p - e.pr, &la, &lq);
          const double gr = ga * root(gq);
          const double gl = la * root(lq);
          if (gr > 0.0) right = gr / (gl + gr) * seg_k[e.cut];
        }
        const float kk = r4(kc - Ks - right);
        o.KSUB.data()[e.k - 1] = kk;  // a closed subsection, 1..NSUBS
        Ks += kk;
      }
      return;
    }
    double pa[2 * NCLOSE], pr[2 * NCLOSE];
    int np = 0;
    for (int c = 0; c < nclose; ++c) {
      const Closure& e = closes[c];
      if (e.cut < 0) continue;
      const double a = seg_a[e.cut], p = seg_p[e.cut];
      piece(e.ar, e.pr, pa + np, pr + np);
      piece(a - e.ar, p - e.pr, pa + np + 1, pr + np + 1);
      np += 2;
    }
    double pf[2 * NCLOSE];
    for (int i = 0; i < np; ++i) pf[i] = xpow(pr[i], 0.666667);
    float Ks = 0;  // already given to closed subsections
    int ip = 0;
    for (int c = 0; c < nclose; ++c) {
      const Closure& e = closes[c];
      const double kc = e.nseg > 0 ? seg_kc[e.nseg - 1] : 0.0;
      double right = 0;
      if (e.cut >= 0) {
        const double gr = pa[ip] * pf[ip];
        const double gl = pa[ip + 1] * pf[ip + 1];
        ip += 2;
        if (gr > 0.0) right = gr / (gl + gr) * seg_k[e.cut];
      }
      const float kk = r4(kc - Ks - right);
      o.KSUB.data()[e.k - 1] = kk;  // a closed subsection, 1..NSUBS
      Ks += kk;
    }
  }

  // Lists a wet segment ending at slot j with area a (ft2), perimeter p (ft)
  // and first-moment term mt.
  inline void add_segment(int j, float a, float p, double mt) { add_segment(nseg, j, a, p, mt); }
  inline void add_segment(int& n, int j, float a, float p, double mt) {
    seg_a[n] = a;
    seg_p[n] = p;
    seg_rn[n] = roughness(j);
    seg_m[n] = mt;
    ++n;
  }

  // DEFER: a conveying piece of squared length q, and one without area.
  inline void add_entry(int j, double q, float a, double mt) { add_entry(nseg, j, q, a, mt); }
  inline void add_entry(int& n, int j, double q, float a, double mt) {
    seg_q[n] = q;
    seg_a[n] = a;
    seg_rn[n] = roughness(j);
    seg_m[n] = mt;
    ++n;
  }
  inline void add_inert(double q, float a) { add_inert(nseg, q, a); }
  inline void add_inert(int& n, double q, float a) {
    seg_q[n] = q;
    seg_a[n] = a;
    seg_rn[n] = 1.0f;
    seg_m[n] = -0.0;
    ++n;
  }

  // Conveyance k (4-byte) and energy term k^3/a^2 of listed segments i and
  // i + 1, two at a time in packed doubles: the quotients and roots of two
  // segments cost one instruction. Every lane follows the scalar rules:
  // the hydraulic radius a/p is the double quotient rounded to 4 bytes,
  // the products and quotients are formed in double in the order of the
  // law, and k is rounded to 4 bytes before its energy term is formed.
  // pw holds the Manning power of the radius (LAW 1 only).
#if defined(__SSE2__)
  static __m128d pair(const float* v, int i) { return _mm_set_pd(v[i + 1], v[i]); }

  // Square roots of two arguments; one outside the domain (negative or not
  // a number) ends the run as the checked root does.
  static __m128d checked_roots(__m128d x) {
    if (_mm_movemask_pd(_mm_cmpge_pd(x, _mm_setzero_pd())) != 3) [[unlikely]] {
      xsqrt(_mm_cvtsd_f64(x));
      xsqrt(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x)));
    }
    return _mm_sqrt_pd(x);
  }

  // Radii a/p of listed segments i, i + 1, rounded to 4 bytes, in double.
  __m128d radii(int i) const {
    return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_div_pd(pair(seg_a, i), pair(seg_p, i))));
  }

  void segment_pair(int i, const double* pw, float* kk, double* ek) const {
    const __m128d a = pair(seg_a, i);
    const __m128d rn = pair(seg_rn, i);
    __m128d k;
    if constexpr (LAW == 2) {
      k = _mm_mul_pd(_mm_mul_pd(rn, a), checked_roots(radii(i)));
    } else if constexpr (LAW == 3) {
      k = _mm_mul_pd(a, checked_roots(_mm_div_pd(_mm_mul_pd(_mm_set1_pd(257.6), radii(i)), rn)));
    } else {
      k = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(1.486), a), _mm_loadu_pd(pw + i)), rn);
    }
    const __m128 kf = _mm_cvtpd_ps(k);
    const __m128d kd = _mm_cvtps_pd(kf);
    const __m128d e = _mm_div_pd(_mm_mul_pd(_mm_mul_pd(kd, kd), kd), _mm_mul_pd(a, a));
    kk[i] = _mm_cvtss_f32(kf);
    kk[i + 1] = _mm_cvtss_f32(_mm_shuffle_ps(kf, kf, 1));
    _mm_storeu_pd(ek + i, e);
  }
#endif

  // The same for the single listed segment i.
  void segment_one(int i, const double* pw, float* kk, double* ek) const {
    const double a = seg_a[i];
    float k;
    if constexpr (LAW == 1)
      k = r4(1.486 * a * pw[i] / seg_rn[i]);
    else
      k = conveyance<LAW>(seg_a[i], seg_a[i] / seg_p[i], seg_rn[i]);
    const double kd = k;
    kk[i] = k;
    ek[i] = kd * kd * kd / (a * a);
  }

  // Conveyance, energy and first-moment sums over the listed segments, and
  // the mean-bed sums over the trapezoids. The terms of all segments are
  // formed first; the sums then take them one by one in slot order.
  void convey() {
#if defined(KAV_GEOMTRY_WIDE)
    if constexpr (WIDE) {
      convey_wide();
      mean_bed_sums();
      return;
    }
#endif
    const int n = nseg;
    double pw[LAW == 1 || LAW > 3 ? NSLOT : 1];
    if constexpr (LAW == 1 || LAW > 3) {
      // The library power in a loop of its own: nothing else lives across
      // its calls, and its arguments, the radii, are formed before it, so
      // that no quotient waits at the head of a call. (A quotient of two
      // 4-byte reals rounded once is the quotient in double rounded to 4
      // bytes.)
      float rr[NSLOT];
      for (int i = 0; i < n; ++i) rr[i] = seg_a[i] / seg_p[i];
      for (int i = 0; i < n; ++i) pw[i] = xpow(rr[i], 0.666667);
    }
    float kbuf[SUB ? 1 : NSLOT];
    float* kk = SUB ? seg_k : kbuf;
    double ek[NSLOT];
    float k_sum = 0, e_sum = 0, m_sum = 0;
    // The sums of segment i, in the loop that forms the terms, so that the
    // rounding chains of the sums overlap the quotients and roots of the
    // segments that follow.
    const auto add = [&](int i) {
      k_sum += kk[i];
      if constexpr (SUB) seg_kc[i] = k_sum;
      e_sum = r4(e_sum + ek[i]);
      m_sum = r4(m_sum + seg_m[i]);
    };
    int i = 0;
#if defined(__SSE2__)
    for (; i + 1 < n; i += 2) {
      segment_pair(i, pw, kk, ek);
      add(i);
      add(i + 1);
    }
#endif
    for (; i < n; ++i) {
      segment_one(i, pw, kk, ek);
      add(i);
    }
    K = k_sum;
    E = e_sum;
    M = m_sum;
    mean_bed_sums();
  }

  // The mean-bed sums over the trapezoids.
  void mean_bed_sums() {
    if constexpr (MEANBED) {
      for (int t = 0; t < ntrap; ++t) {
        const float h = trap_h[t];
        const float a = trap_a[t];
        S53 = r4(S53 + xpow(h, 1.6666666) * a);
        S23 = r4(S23 + xpow(h, 0.6666667) * a);
      }
    }
  }

#if defined(KAV_GEOMTRY_WIDE)
  // Lengths of listed segments i..i+7 (DEFER), into seg_p; the 0.1 ft of
  // two coincident points where the squared length is -1.
  [[gnu::target("avx512f"), gnu::always_inline]] inline void lengths(int i) {
    const __m512d q = _mm512_loadu_pd(seg_q + i);
    const __mmask8 coincident = _mm512_cmp_pd_mask(q, _mm512_setzero_pd(), _CMP_LT_OQ);
    const __m512d pd = _mm512_mask_blend_pd(coincident, _mm512_sqrt_pd(q),
                                            _mm512_set1_pd(static_cast<double>(0.1f)));
    _mm256_storeu_ps(seg_p + i, _mm512_cvtpd_ps(pd));
  }

  // convey, eight listed segments at a time in 8-lane doubles. Every lane
  // follows the rules of segment_pair; DEFER first forms the lengths from
  // the squared lengths. Inert entries (area 0 or less: the pieces without
  // area, and the entries that fill the last lanes) compute with area,
  // length and roughness 1 and give terms of -0, which leave every sum as
  // it is (x + -0 is x, -0 included); the perimeter sum takes their length.
  // Vector roots and quotients are correctly rounded as the scalar ones.
  // The compiler may fuse a product and a sum into one rounding in code for
  // these instructions: nothing here adds a product (the mean-bed sums, which
  // do, are taken outside, in mean_bed_sums).
  [[gnu::target("avx512f")]] void convey_wide() {
    const int n = nseg;
    const int nv = (n + 7) & ~7;
    for (int i = n; i < nv; ++i) {
      seg_a[i] = 0.0f;
      seg_p[i] = 1.0f;
      seg_rn[i] = 1.0f;
      seg_m[i] = -0.0;
      if constexpr (DEFER) seg_q[i] = 1.0;
    }
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    const __m512d nz = _mm512_set1_pd(-0.0);
    double pw[LAW == 1 || LAW > 3 ? NSLOT + PAD : 1];
    alignas(64) double rr[LAW == 1 || LAW > 3 ? NSLOT + PAD : 1];
    if constexpr (LAW == 1 || LAW > 3) {
      if constexpr (DEFER)
        for (int i = 0; i < nv; i += 8) lengths(i);
      // The library power in a loop of its own, its arguments formed
      // before it eight at a time, so that no quotient waits at the head of
      // a call: the radii a/p rounded to 4 bytes, and 1 for the inert
      // entries (whose power, 1, is not used).
      for (int i = 0; i < nv; i += 8) {
        const __m512d a = _mm512_cvtps_pd(_mm256_loadu_ps(seg_a + i));
        const __mmask8 conv = _mm512_cmp_pd_mask(a, zero, _CMP_NLE_UQ);  // not a <= 0
        const __m256 r = _mm256_div_ps(_mm256_loadu_ps(seg_a + i), _mm256_loadu_ps(seg_p + i));
        _mm512_store_pd(rr + i, _mm512_mask_blend_pd(conv, one, _mm512_cvtps_pd(r)));
      }
      for (int i = 0; i < n; ++i) pw[i] = xpow(rr[i], 0.666667);
      for (int i = n; i < nv; ++i) pw[i] = 1.0;
    }
    float kbuf[SUB ? 1 : NSLOT + PAD];
    float* kk = SUB ? seg_k : kbuf;
    alignas(64) double ek[8];
    float p_sum = 0, k_sum = 0, e_sum = 0, m_sum = 0;
    for (int i = 0; i < nv; i += 8) {
      if constexpr (DEFER && LAW >= 2 && LAW <= 3) lengths(i);
      const __m512d a = _mm512_cvtps_pd(_mm256_loadu_ps(seg_a + i));
      const __mmask8 conv = _mm512_cmp_pd_mask(a, zero, _CMP_NLE_UQ);  // not a <= 0
      const __m512d ac = _mm512_mask_blend_pd(conv, one, a);
      const __m512d pc =
          _mm512_mask_blend_pd(conv, one, _mm512_cvtps_pd(_mm256_loadu_ps(seg_p + i)));
      const __m512d rn =
          _mm512_mask_blend_pd(conv, one, _mm512_cvtps_pd(_mm256_loadu_ps(seg_rn + i)));
      __m512d k;
      if constexpr (LAW == 2 || LAW == 3) {
        // Radius a/p rounded to 4 bytes.
        const __m512d r = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_div_pd(ac, pc)));
        const __m512d x = LAW == 2 ? r : _mm512_div_pd(_mm512_mul_pd(_mm512_set1_pd(257.6), r), rn);
        if (_mm512_cmp_pd_mask(x, zero, _CMP_NLT_UQ) != 0xff) [[unlikely]] {
          // A root outside the domain ends the run, the first in slot order.
          alignas(64) double xs8[8];
          _mm512_store_pd(xs8, x);
          for (int l = 0; l < 8; ++l) (void)xsqrt(xs8[l]);
        }
        const __m512d sr = _mm512_sqrt_pd(x);
        k = LAW == 2 ? _mm512_mul_pd(_mm512_mul_pd(rn, ac), sr) : _mm512_mul_pd(ac, sr);
      } else {
        k = _mm512_div_pd(
            _mm512_mul_pd(_mm512_mul_pd(_mm512_set1_pd(1.486), ac), _mm512_loadu_pd(pw + i)), rn);
      }
      const __m256 kf = _mm512_cvtpd_ps(_mm512_mask_blend_pd(conv, nz, k));
      const __m512d kd = _mm512_cvtps_pd(kf);
      const __m512d e =
          _mm512_div_pd(_mm512_mul_pd(_mm512_mul_pd(kd, kd), kd), _mm512_mul_pd(ac, ac));
      _mm256_storeu_ps(kk + i, kf);
      _mm512_store_pd(ek, _mm512_mask_blend_pd(conv, nz, e));
      // The sums in slot order, overlapping the lanes of the next block.
      const int m8 = std::min(8, n - i);
      for (int l = 0; l < m8; ++l) {
        if constexpr (DEFER) p_sum += seg_p[i + l];
        k_sum += kk[i + l];
        if constexpr (SUB) seg_kc[i + l] = k_sum;
        e_sum = r4(e_sum + ek[l]);
        m_sum = r4(m_sum + seg_m[i + l]);
      }
    }
    if constexpr (DEFER) P = p_sum;
    K = k_sum;
    E = e_sum;
    M = m_sum;
  }
#endif

  // Segment ending at slot j with both ends below the surface: a trapezoid
  // from (xa, za) at depth da to (xb, zb) at depth db. Differences of two
  // 4-byte reals are rounded once, which equals their value in double
  // rounded to 4 bytes.
  //
  // The sums a run of trapezoids adds to are held in c, in registers, and
  // given back to the members after the run (and before a subsection
  // closes, which reads them): kept in the object, every segment would wait
  // for the sums to come back from memory.
  struct Sums {
    float P, A, T;
    int m, nseg, ntrap;
  };
  Sums sums() const { return Sums{P, A, T, m, nseg, ntrap}; }
  void keep(const Sums& c) {
    P = c.P;
    A = c.A;
    T = c.T;
    m = c.m;
    nseg = c.nseg;
    ntrap = c.ntrap;
  }

  [[gnu::always_inline]] inline void trapezoid(Sums& c, int j, float xa, float za, float xb,
                                               float zb, double da, double db) {
    const float dx = std::fabs(xb - xa);
    const float dz = std::fabs(zb - za);
    double q = static_cast<double>(dx) * dx + static_cast<double>(dz) * dz;
    float p = 0.1f;
    if (q > 0.0) [[likely]] {
      if constexpr (!DEFER) p = r4(root(q));
    } else {
      // Two coincident points (or coordinates that are not numbers).
      if (q != q) math_domain("SQRT", q);
      warn_zero_length(s.LCUR, section_point(s, isec), j - 3);
      q = -1.0;
    }
    const double dsum = da + db;
    const float a = r4(dx * dsum * 0.5);
    if constexpr (!DEFER) c.P += p;
    if (a <= 0.0f) {
      if constexpr (DEFER) add_inert(c.nseg, q, a);
      return;
    }
    c.A += a;
    c.T += dx;
    if constexpr (DEFER)
      add_entry(c.nseg, j, q, a, a * dsum * 0.25);
    else
      add_segment(c.nseg, j, a, p, a * dsum * 0.25);
    if constexpr (MEANBED) {
      trap_h[c.ntrap] = r4(dsum * 0.5);
      trap_a[c.ntrap] = a;
      ++c.ntrap;
    }
    if constexpr (SUB) {
      if (any_boundary(xa, xb)) {
        keep(c);
        close_subsections(TRAPEZOID, c.nseg - 1, xa, xb, dx, dz, r4(da), r4(db), 0, 0, 0, 0);
      }
    }
  }

  // The trapezoids that follow the point at slot j, which lies below the
  // surface, up to the next point that does not (at most slot last); returns
  // the slot of the last point of the run.
  int trapezoid_run(int j, int last) {
    float xa = xs[j - 1], za = zs[j - 1];
    double da = ws - za;
    Sums c = sums();
    for (; j < last; ++j) {
      const float zb = zs[j];
      if (!(ws > zb)) break;
      const float xb = xs[j];
      const double db = ws - zb;
      ++c.m;
      trapezoid(c, j + 1, xa, za, xb, zb, da, db);
      xa = xb;
      za = zb;
      da = db;
    }
    keep(c);
    return j;
  }

  // A wet edge triangle (cut LEFT_EDGE or RIGHT_EDGE) of area a, wetted
  // length p (squared length q when DEFER), depth d and width w joins the
  // section as the segment ending at slot j, and closes the subsections whose
  // boundaries it spans; a right one is the last right-edge segment.
  [[gnu::always_inline]] void add_triangle(Cut cut, int j, double q, float a, float p, float d,
                                           float w, float x1, float x2, float dx, float dz) {
    A += a;
    T += w;
    if constexpr (DEFER)
      add_entry(j, q, a, 0.666667 * d * a);
    else
      add_segment(j, a, p, 0.666667 * d * a);
    if (cut == RIGHT_EDGE) rseg = nseg - 1;
    if constexpr (SUB) {
      if (any_boundary(x1, x2)) close_subsections(cut, nseg - 1, x1, x2, dx, dz, 0, 0, w, d, a, p);
    }
  }

  // Point j wet after a dry point j-1: the triangle cut at the left water
  // edge, hp being the depth at j.
  [[gnu::always_inline]] void left_edge(int j, float x1, float z1, float x2, float z2, float hp) {
    const float dz = std::fabs(z2 - z1);
    if (dz == 0.0f) {
      // A flat segment exactly at the water surface.
      xL = x2;
      if (++nleft == 1) xlw = xL;
    } else {
      const float dx = std::fabs(x2 - x1);
      const float d = hp;
      const float w = r4(static_cast<double>(d) * dx / dz);
      xL = x2 - w;
      // The left wall (slot 2 -> slot 3) carries no perimeter.
      double q = 0.0;
      float p = 0.0f;
      if (j != 3) {
        q = static_cast<double>(d) * d + static_cast<double>(w) * w;
        if constexpr (DEFER) {
          if (!(q >= 0.0)) (void)xsqrt(q);
        } else {
          p = r4(xsqrt(q));
        }
      }
      if constexpr (!DEFER) P += p;
      const float a = r4(static_cast<double>(d) * w * 0.5);
      if (++nleft == 1) xlw = xL;
      if constexpr (DEFER) {
        if (a <= 0.0f) add_inert(q, a);
      }
      if (!(a <= 0.0f)) add_triangle(LEFT_EDGE, j, q, a, p, d, w, x1, x2, dx, dz);
    }
  }

  // Point j dry after a wet point j-1: the triangle cut at the right water
  // edge; rd and rw keep its wet depth and width.
  [[gnu::always_inline]] void right_edge(int j, int N, float x1, float z1, float x2, float z2,
                                         float& rd, float& rw) {
    const float dx = std::fabs(x2 - x1);
    const float dz = std::fabs(z2 - z1);
    const float d = r4(std::fabs(ws - z1));
    const float w = dz == 0.0f ? 0.0f : r4(static_cast<double>(d) * dx / dz);
    xR = x1 + w;
    B = r4(B + std::fabs(static_cast<double>(xL) - xR));
    rd = d;
    rw = w;
    rseg = -1;
    if (j == N) {
      // The right wall carries no perimeter, area or conveyance.
      if constexpr (SUB) {
        if (any_boundary(x1, x2))
          close_subsections(RIGHT_EDGE, -1, x1, x2, dx, dz, 0, 0, w, d, 0, 0);
      }
    } else {
      const double q = static_cast<double>(d) * d + static_cast<double>(w) * w;
      float p = 0.0f;
      if constexpr (DEFER) {
        if (!(q >= 0.0)) (void)xsqrt(q);
      } else {
        p = r4(xsqrt(q));
        P += p;
      }
      const float a = r4(static_cast<double>(w) * d * 0.5);
      // (An area above 0 makes the length above 0: w*d > 2^-149 gives
      // w^2 + d^2 > 2^-148, so DEFER need not look at the root.)
      if constexpr (DEFER) {
        if (a <= 0.0f) add_inert(q, a);
      }
      if (DEFER ? !(a <= 0.0f) : !(a <= 0.0f || p <= 0.0f))
        add_triangle(RIGHT_EDGE, j, q, a, p, d, w, x1, x2, dx, dz);
    }
  }

  // The pass over the slots 2..N: each point wet or dry, with the segment it
  // ends (trapezoid, edge triangle, or nothing on dry land).
  void run(int N) {
    float hprev = 0;       // depth of the last wet point
    float rd = 0, rw = 0;  // wet depth and width of the last right-edge triangle
    float x1 = xs[0], z1 = zs[0];
    for (int j = 2; j <= N; ++j) {
      const float x2 = xs[j - 1], z2 = zs[j - 1];
      if (ws > z2 || (ws == z2 && ws <= z1)) {
        // Point j wet; its depth is the difference rounded once.
        ++m;
        const float hp = r4(ws - z2);
        const float d1 = hprev;
        hprev = hp;
        if (ws > z1) {
          // Both ends wet (a run below normally takes these).
          Sums c = sums();
          trapezoid(c, j, x1, z1, x2, z2, d1, hp);
          keep(c);
        } else {
          left_edge(j, x1, z1, x2, z2, hp);
        }
        if (ws > z2) {
          // The points below the surface that follow: trapezoids.
          const int e = trapezoid_run(j, N);
          if (e > j) {
            j = e;
            x1 = xs[j - 1];
            z1 = zs[j - 1];
            hprev = r4(ws - z1);
            continue;
          }
        }
      } else if (j <= 3 || ws < z1) {
        // Point j dry after a dry point (or a wall): a boundary in dry land
        // right of a wet stretch closes its subsection with what is wet so far;
        // a part cut off beyond the boundary is one of the last right-edge
        // triangle.
        if constexpr (SUB) {
          if (m > 0 && any_boundary(x1, x2))
            close_subsections(RIGHT_EDGE, rseg, x1, x2, 0, 0, 0, 0, rw, rd, 0, 0);
        }
        if (ws < z2) {
          // Dry land that follows adds nothing: pass over it, up to a
          // boundary that closes a subsection there.
          while (j < N && ws < zs[j] && !(SUB && m > 0 && any_boundary(xs[j - 1], xs[j]))) ++j;
          x1 = xs[j - 1];
          z1 = zs[j - 1];
          continue;
        }
      } else {
        right_edge(j, N, x1, z1, x2, z2, rd, rw);
      }
      x1 = x2;
      z1 = z2;
    }
  }
};

template <int LAW, bool MEANBED, bool SUB, bool WIDE>
void evaluate(State& s, int isec, double ws, int N, float& A, float& R, float& D, float& T,
              float& K) {
  Kernel<LAW, MEANBED, SUB, WIDE> g(s, isec, ws);
  g.run(N);
  g.convey();
  if constexpr (SUB) g.subsection_conveyance();

  // Water edges; a station of exactly 0.0 counts as unset.
  const float xlw = g.xL == 0.0f ? s.XSEC(isec, 3) : g.xlw;
  const float xR = g.xR == 0.0f ? s.XSEC(isec, N - 1) : g.xR;
  s.XLW(isec) = xlw;
  s.XRW(isec) = xR;

  if constexpr (SUB) {
    const SubsectionTables& o = g.o;
    const int nsub = s.NSUB(isec);
    const double q = s.QSEC(isec);
    if (nsub <= NSUBS) {
      // (A sum of two 4-byte reals rounded once is their sum in double
      // rounded to 4 bytes.)
      const float* ksub = o.KSUB.data();
      float* qsub = o.QSUB.data();
      float sk = 0;
      for (int k = 0; k < nsub; ++k) sk += ksub[k];
      if (sk == 0.0f) {
        const float qk = r4(q / nsub);
        for (int k = 0; k < nsub; ++k) qsub[k] = qk;
      } else {
        const double skd = sk;
        for (int k = 0; k < nsub; ++k) qsub[k] = r4(q * ksub[k] / skd);
      }
    } else {
      // More subsections than the table holds: the table's bound ends the run.
      float sk = 0;
      for (int k = 1; k <= nsub; ++k) sk = r4(static_cast<double>(sk) + o.KSUB(k));
      for (int k = 1; k <= nsub; ++k)
        o.QSUB(k) = sk == 0.0f ? r4(q / nsub) : r4(q * o.KSUB(k) / sk);
    }
  }

  float bsec = g.B;
  if (bsec == 0.0f) bsec = r4(std::fabs(static_cast<double>(xR) - xlw));
  if (bsec == 0.0f) bsec = r4(static_cast<double>(s.XSEC(isec, N - 1)) - s.XSEC(isec, 2));
  s.BSEC(isec) = bsec;

  const float area = g.A;
  const float r = g.P == 0.0f ? 2.0f : r4(static_cast<double>(area) / g.P);
  const float d = r4(static_cast<double>(area) / bsec);
  const float k = g.K == 0.0f ? 0.01f : g.K;

  if (s.IZBM == 2) {
    s.ZBM(isec) = r4(ws - d);
  } else if constexpr (MEANBED) {
    // No segment wet at both ends leaves the depth-weighted sums empty: the
    // mean bed is then taken from the hydraulic depth, as IZBM = 2 does.
    s.ZBM(isec) = g.S23 == 0.0f ? r4(ws - d) : r4(ws - static_cast<double>(g.S53) / g.S23);
  }

  s.RSEC(isec) = r;
  s.ASEC(isec) = area;
  s.TSEC(isec) = g.T;
  s.KSEC(isec) = k;
  const float af = area == 0.0f ? 0.01f : area;

  s.YBAR(isec) = r4(static_cast<double>(g.M) / af);
  const double ka = static_cast<double>(k) / af;
  float cc = r4(ka * ka * k);
  if (cc == 0.0f) cc = 0.01f;
  s.ALPHA(isec) = r4(static_cast<double>(g.E) / cc);

  A = af;
  R = r;
  D = d;
  T = g.T;
  K = k;
}

template <int LAW, bool WIDE>
void evaluate_lanes(State& s, int isec, double ws, int N, bool meanbed, bool sub, float& A,
                    float& R, float& D, float& T, float& K) {
  if (sub) {
    if (meanbed)
      evaluate<LAW, true, true, WIDE>(s, isec, ws, N, A, R, D, T, K);
    else
      evaluate<LAW, false, true, WIDE>(s, isec, ws, N, A, R, D, T, K);
  } else {
    if (meanbed)
      evaluate<LAW, true, false, WIDE>(s, isec, ws, N, A, R, D, T, K);
    else
      evaluate<LAW, false, false, WIDE>(s, isec, ws, N, A, R, D, T, K);
  }
}

template <int LAW>
void evaluate_law(State& s, int isec, double ws, int N, bool meanbed, bool sub, float& A, float& R,
                  float& D, float& T, float& K) {
#if defined(KAV_GEOMTRY_WIDE)
  // On short sections the latency of an 8-lane block (roots, quotients,
  // then the sums) is not hidden behind the walk: they take the other way.
  constexpr int WIDE_MIN_SLOTS = 36;  // 33 section points
  if (N >= WIDE_MIN_SLOTS && wide_lanes()) {
    evaluate_lanes<LAW, true>(s, isec, ws, N, meanbed, sub, A, R, D, T, K);
    return;
  }
#endif
  evaluate_lanes<LAW, false>(s, isec, ws, N, meanbed, sub, A, R, D, T, K);
}

}  // namespace

std::uint64_t geometry_lines_written() { return g_lines; }

SubsectionTables subsection_tables(State& s) {
  if (TaskTables* t = t_task) return {t->FLGSUB, t->ASUB, t->RSUB, t->TSUB, t->KSUB, t->QSUB};
  return {s.FLGSUB, s.ASUB, s.RSUB, s.TSUB, s.KSUB, s.QSUB};
}

KernelTask::KernelTask() {
  thread_local TaskTables tables;
  tables.FLGSUB = 0.0f;
  for (float* t : {tables.ASUB.data(), tables.RSUB.data(), tables.TSUB.data(), tables.KSUB.data(),
                   tables.QSUB.data()})
    std::fill_n(t, NSUBS, 0.0f);
  t_task = &tables;
}

KernelTask::~KernelTask() { t_task = nullptr; }

void GEOMTRY(const int& ISEC, float& A, float& R, float& D, float& T, float& K, const float& WS) {
  geometry_at(ISEC, A, R, D, T, K, WS);
}

void geometry_at(int ISEC, float& A, float& R, float& D, float& T, float& K, double ws) {
  ++probe::geometry_calls;
  State& s = st();
  const int isec = ISEC;

  // Number of slots: the section points and the two walls after the heading.
  const float zn = s.ZSEC(isec, 1);
  const int n = zn > -3.0f && zn < static_cast<float>(NSLOT) ? itrunc(zn) : NSLOT;
  const int N = n + 3;
  static_assert(decltype(s.XSEC)::stride(1) == 1 && decltype(s.ZSEC)::stride(1) == 1 &&
                decltype(s.RNSEC)::stride(1) == 1);
  if (N > NSLOT) index_fault("XSEC", 2, N, NSLOT);

  // Every call starts from an empty subsection table and unset water edges.
  static_assert(decltype(s.ASUB)::size() == NSUBS && decltype(s.RSUB)::size() == NSUBS &&
                decltype(s.TSUB)::size() == NSUBS && decltype(s.KSUB)::size() == NSUBS &&
                decltype(s.QSUB)::size() == NSUBS);
  const SubsectionTables o = subsection_tables(s);
  for (float* t : {o.ASUB.data(), o.RSUB.data(), o.TSUB.data(), o.KSUB.data(), o.QSUB.data()})
    std::fill_n(t, NSUBS, 0.0f);

  const bool meanbed = s.IZBM == 1;
  const bool sub = o.FLGSUB == 1.0f;
  switch (s.IFRIC) {
    case 2:
      evaluate_law<2>(s, isec, ws, N, meanbed, sub, A, R, D, T, K);
      break;
    case 3:
      evaluate_law<3>(s, isec, ws, N, meanbed, sub, A, R, D, T, K);
      break;
    default:
      evaluate_law<1>(s, isec, ws, N, meanbed, sub, A, R, D, T, K);
      break;
  }
}

}  // namespace kav
