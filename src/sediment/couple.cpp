#include "sediment/couple.h"

#include <algorithm>
#include <cmath>

#include "common/capacities.h"
#include "common/table.h"
#include "sediment/sedlod.h"
#include "sediment/tubelod.h"

namespace kav {

namespace {

// What every tube carried out of every working section in the sub-step just
// routed (ft3 per class).
Table<float, "CARRIED", IMAX, NTUBE, Nnf> g_carried;
// And the layers it left there (BACT, CBED, PFRAC of the tube).
Table<float, "TUBEBACT", IMAX, NTUBE, Nnf> g_bact;
Table<float, "TUBECBED", IMAX, NTUBE, Nnf> g_cbed;
Table<float, "TUBEPFRAC", IMAX, NTUBE, Nnf> g_pfrac;

// The coefficient of the lateral slope in the transverse flux.
constexpr double LATERAL_COEFFICIENT = 1.5;
// Gravity (ft/s2) in the critical Shields number.
constexpr double GRAVITY = 32.174;
// What the bed of every working section stood for at the start of the
// sub-step (the sum over its points of elevation times extent, ft2) and
// what the routing booked on it since (ft2 of bed change).
Table<double, "BEDSUM", IMAX> g_start;
Table<double, "BOOKED", IMAX> g_booked;

// A sub-step closes at most this share of the step at a tube boundary.
constexpr double CLOSING = 0.5;
// Bed changes of the coupling smaller than this (ft) are not made: the
// stored elevations could not hold them.
constexpr double SMALLEST = 1e-3;
// A slope steeper than the angle of repose by less than this drop (ft) over
// its two points is left as it is.
constexpr double SLIDE_TOLERANCE = 1e-4;

// The critical Shields number of grains of diameter d (ft) in water of
// kinematic viscosity nu (ft2/s), submerged relative density `submerged`:
// the fit of Soulsby and Whitehouse (1997) to the Shields curve,
//   theta_c = 0.30 / (1 + 1.2 D*) + 0.055 (1 - exp(-0.020 D*)),
//   D* = d ((s - 1) g / nu^2)^(1/3).
double critical_shields(double d, double submerged, double nu) {
  const double dstar = d * std::cbrt(submerged * GRAVITY / (nu * nu));
  return 0.30 / (1.0 + 1.2 * dstar) + 0.055 * (1.0 - std::exp(-0.020 * dstar));
}

// The transverse loads of the classes of tube K at section i that a unit
// lateral slope drives (ft3 per foot of the boundary in the sub-step), into
// out[k]: the volume carried per foot of the tube's width times
// 1.5 sqrt(theta_c / theta); theta_c[k] the classes' critical Shields
// numbers.
void deflected_loads(const State& s, int i, int K, const double* theta_c, double* out) {
  const int nf = s.Nf;
  for (int k = 1; k <= nf; ++k) out[k] = 0.0;
  const double w = tube_width(s, i, K);
  const double h = s.DEPT(i, K), slope = s.SLOPT(i, K);
  const double submerged = static_cast<double>(s.SGRAV) - 1.0;
  if (!(w > 0.0) || !(h > 0.0) || !(slope > 0.0) || !(submerged > 0.0)) return;
  for (int k = 1; k <= nf; ++k) {
    const double q = std::fabs(static_cast<double>(g_carried(i, K, k))), d = s.dD(k);
    if (!(q > 0.0) || !(d > 0.0) || !(theta_c[k] > 0.0)) continue;
    const double theta = h * slope / (submerged * d);
    const double factor = LATERAL_COEFFICIENT * std::sqrt(theta_c[k] / theta);
    if (std::isfinite(factor)) out[k] = q / w * factor;
  }
}

// The submerged point of tube K at section i nearest to the station xb on
// its side of it (side -1: below xb, +1: above), strictly off xb; 0 when
// there is none.
int nearest_point(const State& s, int i, int K, float xb, int side) {
  const SlotSpan t = tube_slots(s, i, K);
  const float lo = s.XTB(i, K), hi = s.XTB(i, K + 1), wse = s.WSE(i);
  int best = 0;
  float bx = 0.0f;
  for (int j = t.lo; j <= t.hi; ++j) {
    const float x = s.XSEC(i, j);
    if (x < lo || x > hi || !(s.ZSEC(i, j) < wse)) continue;
    if (side < 0 ? !(x < xb) : !(x > xb)) continue;
    if (best == 0 || (side < 0 ? x > bx : x < bx)) {
      best = j;
      bx = x;
    }
  }
  return best;
}

// The layers of one tube at a section, as gathered from its points.
struct TubeLayers {
  float bact[Nnf + 1], cbed[Nnf + 1], pfrac[Nnf + 1];
};

// The layers of tube K at section i as its routing left them in the
// sub-step.
void gather(const State& s, int i, int K, TubeLayers& t) {
  for (int k = 1; k <= s.Nf; ++k) {
    t.bact[k] = g_bact(i, K, k);
    t.cbed[k] = g_cbed(i, K, k);
    t.pfrac[k] = g_pfrac(i, K, k);
  }
}

void put(State& s, int i, const TubeLayers& t) {
  for (int k = 1; k <= s.Nf; ++k) {
    s.BACT(i, k) = t.bact[k];
    s.CBED(i, k) = t.cbed[k];
    s.PFRAC(i, k) = t.pfrac[k];
  }
}

// The bed change dz (ft) that a net volume `area` (ft2 of solids per foot
// of channel, over the solid fraction) makes of tube K at section i on the
// points it moves, their extent consistent with the change; false when no
// such change is found.
bool tube_change(int i, int K, double area, double& dz, double& extent) {
  extent = moving_extent(i, K, 0.0f);
  for (int trial = 0; trial < 5; ++trial) {
    if (!(extent > 0.0)) return false;
    dz = area / extent;
    const double moved = moving_extent(i, K, static_cast<float>(dz));
    if (moved == extent) return true;
    extent = moved;
  }
  return false;
}

// The resolution (ft) of the stored elevations of section i: the step of a
// 4-byte real at its highest point under water.
double resolution(const State& s, int i) {
  float top = 0.0f;
  for (int j = 3; j <= s.NPTS(i) + 2; ++j)
    if (s.ZSEC(i, j) < s.WSE(i)) top = std::max(top, std::fabs(s.ZSEC(i, j)));
  return static_cast<double>(std::nextafter(top, HUGE_VALF)) - top;
}

// The length of the control volume of section i (ft): half the reaches to
// both neighbours, the one reach at the two ends; 0 for a link of one
// section.
double control_length(const State& s, int i) {
  const int nxs = s.NXS;
  if (nxs < 2) return 0.0;
  const double up = i > 1 ? std::fabs(static_cast<double>(s.STA(i)) - s.STA(i - 1)) : 0.0;
  const double down = i < nxs ? std::fabs(static_cast<double>(s.STA(i + 1)) - s.STA(i)) : up;
  return 0.5 * (down + (i > 1 ? up : down));
}

// What tube K carried out of section j (ft3 of class k in the sub-step);
// above the first section, what entered the tube; below the last, what
// left the last.
double carried(const State& s, int j, int K, int k) {
  if (j < 1) return s.QSIN(K, k, s.LCUR);
  return g_carried(std::min(j, s.NXS), K, k);
}

// The transverse flux and the centring of the tubes' differences at section
// i, as the net volume every tube gains (ft3 of solids per foot of channel,
// class by class; over the tubes they add up to nothing), then made.
void exchange(State& s, int i, int nt) {
  const int nf = s.Nf;
  const double solid = 1.0 - static_cast<double>(s.POROS);
  if (nf < 1 || nf > Nnf || !(solid > 0.0)) return;

  double extent[NTUBE + 1];
  bool bed[NTUBE + 1];
  int with_bed = 0;
  for (int K = 1; K <= nt; ++K) {
    extent[K] = moving_extent(i, K, 0.0f);
    bed[K] = extent[K] > 0.0 && tube_width(s, i, K) > 0.0;
    with_bed += bed[K] ? 1 : 0;
  }
  if (with_bed < 2) return;
  double net[NTUBE + 1][Nnf + 1] = {};

  // The flux down the lateral slope at every boundary.
  double theta_c[Nnf + 1], loads[NTUBE + 1][Nnf + 1];
  bool loads_known = false;
  for (int K = 1; K < nt; ++K) {
    if (!bed[K] || !bed[K + 1]) continue;
    const float xb = s.XTB(i, K + 1);
    const int l = nearest_point(s, i, K, xb, -1), r = nearest_point(s, i, K + 1, xb, 1);
    if (l == 0 || r == 0) continue;
    const double dx = static_cast<double>(s.XSEC(i, r)) - s.XSEC(i, l);
    const double step = static_cast<double>(s.ZSEC(i, r)) - s.ZSEC(i, l);
    if (!(dx > 0.0) || step == 0.0) continue;
    const double slope = std::fabs(step) / dx;
    if (!loads_known) {
      const double submerged = static_cast<double>(s.SGRAV) - 1.0, nu = s.VISC;
      for (int k = 1; k <= nf; ++k)
        theta_c[k] = s.dD(k) > 0.0f && submerged > 0.0 && nu > 0.0
                         ? critical_shields(s.dD(k), submerged, nu)
                         : 0.0;
      for (int T = 1; T <= nt; ++T)
        if (bed[T]) deflected_loads(s, i, T, theta_c, loads[T]);
      loads_known = true;
    }
    double flux[Nnf + 1], total = 0.0;
    for (int k = 1; k <= nf; ++k) {
      flux[k] = 0.5 * (loads[K][k] + loads[K + 1][k]) * slope;
      total += flux[k];
    }
    if (!(total > 0.0) || !std::isfinite(total)) continue;
    // The giving tube falls and the other rises: together they close the
    // step by this much.
    const double closes = total / solid * (1.0 / extent[K] + 1.0 / extent[K + 1]);
    const double scale =
        closes > CLOSING * std::fabs(step) ? CLOSING * std::fabs(step) / closes : 1.0;
    const int g = step > 0.0 ? K + 1 : K, t = g == K ? K + 1 : K;  // down the slope
    for (int k = 1; k <= nf; ++k) {
      net[g][k] -= flux[k] * scale;
      net[t][k] += flux[k] * scale;
    }
  }

  // The centring: what a tube carries beyond the mean of the tubes with a
  // bed (all classes together) is taken half from the section above and
  // half from the section below, in place of all from the section above.
  // What a tube gives this way is in the classes of what it carries; the
  // tubes that take it share the mixture.
  const double length = control_length(s, i);
  double centred[NTUBE + 1] = {};
  if (length > 0.0) {
    double total[NTUBE + 1][3] = {}, mean[3] = {};
    for (int K = 1; K <= nt; ++K) {
      if (!bed[K]) continue;
      for (int m = 0; m < 3; ++m) {
        for (int k = 1; k <= nf; ++k) total[K][m] += carried(s, i - 1 + m, K, k);
        mean[m] += total[K][m] / with_bed;
      }
    }
    for (int K = 1; K <= nt; ++K) {
      if (!bed[K]) continue;
      double d[3];
      for (int m = 0; m < 3; ++m) d[m] = total[K][m] - mean[m];
      centred[K] = (d[1] - 0.5 * (d[0] + d[2])) / length;
    }
  }

  double largest = 0.0;
  for (int K = 1; K <= nt; ++K) {
    if (!bed[K]) continue;
    double area = centred[K] / solid;
    for (int k = 1; k <= nf; ++k) area += net[K][k] / solid;
    largest = std::max(largest, std::fabs(area) / extent[K]);
  }
  if (!(largest >= SMALLEST * resolution(s, i)) || !std::isfinite(largest)) return;
  TubeLayers layers[NTUBE + 1];
  for (int K = 1; K <= nt; ++K)
    if (bed[K]) gather(s, i, K, layers[K]);

  // The centred volumes by class.
  double pool[Nnf + 1] = {}, gained = 0.0;
  for (int K = 1; K <= nt; ++K) {
    if (!bed[K]) continue;
    if (centred[K] < 0.0) {
      // In the classes of what the tube carries (of its active layer where
      // it carries nothing).
      double sum = 0.0;
      for (int k = 1; k <= nf; ++k) sum += std::fabs(static_cast<double>(g_carried(i, K, k)));
      for (int k = 1; k <= nf; ++k) {
        const double share = sum > 0.0 ? std::fabs(static_cast<double>(g_carried(i, K, k))) / sum
                                       : layers[K].pfrac[k];
        const double v = -centred[K] * share;
        net[K][k] -= v;
        pool[k] += v;
      }
    } else
      gained += centred[K];
  }
  if (gained > 0.0)
    for (int K = 1; K <= nt; ++K)
      if (bed[K] && centred[K] > 0.0)
        for (int k = 1; k <= nf; ++k) net[K][k] += pool[k] * centred[K] / gained;

  // A tube gives of a class at most what its active layer holds of it: a
  // class is exchanged in a smaller share where one would give more.
  for (int k = 1; k <= nf; ++k) {
    double share = 1.0;
    for (int K = 1; K <= nt; ++K)
      if (bed[K] && net[K][k] < 0.0)
        share = std::min(share, solid * extent[K] * layers[K].bact[k] / -net[K][k]);
    if (share < 1.0)
      for (int K = 1; K <= nt; ++K) net[K][k] *= std::max(share, 0.0);
  }

  // The change of every tube on the points it moves; the section keeps its
  // bed when one of them finds none, or would take more of a class than its
  // active layer holds.
  double dz[NTUBE + 1] = {}, ext[NTUBE + 1] = {};
  for (int K = 1; K <= nt; ++K) {
    if (!bed[K]) continue;
    double area = 0.0;
    for (int k = 1; k <= nf; ++k) area += net[K][k] / solid;
    if (!tube_change(i, K, area, dz[K], ext[K])) return;
    for (int k = 1; k <= nf; ++k)
      if (-net[K][k] / solid / ext[K] > layers[K].bact[k]) return;
  }

  for (int K = 1; K <= nt; ++K) {
    if (!bed[K]) continue;
    put(s, i, layers[K]);
    float cs = 0.0f;
    for (int k = 1; k <= nf; ++k) cs = static_cast<float>(static_cast<double>(cs) + s.CBED(i, k));
    for (int k = 1; k <= nf; ++k) {
      float d = static_cast<float>(net[K][k] / solid / ext[K]);
      if (d < 0.0f)
        erode(s, i, k, d, cs);
      else if (d > 0.0f)
        deposit(s, i, k, d, cs);
    }
    // The tube's points move together and take its composition.
    const float kept = s.DZB(i);
    s.DZB(i) = static_cast<float>(dz[K]);
    tube_bed_change(s, i, K);
    s.DZB(i) = kept;
  }
}

// The layers of point j of section i in the section's layer tables, and back.
void load_point(State& s, int i, int j) {
  for (int k = 1; k <= s.Nf; ++k) {
    s.BACT(i, k) = s.BJ(i, j, k);
    s.CBED(i, k) = s.CJ(i, j, k);
    s.PFRAC(i, k) = s.PJ(i, j, k);
  }
}

void store_point(State& s, int i, int j) {
  for (int k = 1; k <= s.Nf; ++k) {
    s.BJ(i, j, k) = s.BACT(i, k);
    s.CJ(i, j, k) = s.CBED(i, k);
    s.PJ(i, j, k) = s.PFRAC(i, k);
  }
}

// Most pieces of one active layer a slide takes from a point or gives to one.
constexpr int MOST_PIECES = 100000;

double storage_of(const State& s, int i) {
  double c = 0.0;
  for (int k = 1; k <= s.Nf; ++k) c = static_cast<float>(c + s.CBED(i, k));
  return c;
}

// Takes the thickness a (ft) off the top of the layers of point j, an active
// layer at a time, each refilled from below: the class thicknesses taken go
// into took[k].
void take_off(State& s, int i, int j, double a, double* took) {
  const double alt = s.ALT;
  const int nf = s.Nf;
  load_point(s, i, j);
  float cs = static_cast<float>(storage_of(s, i));
  double left = a;
  for (int n = 0; n < MOST_PIECES && left > 0.0; ++n) {
    const double piece = std::min(left, alt);
    float share[Nnf + 1];
    for (int k = 1; k <= nf; ++k) share[k] = s.PFRAC(i, k);
    for (int k = 1; k <= nf; ++k) {
      const float v = std::min(static_cast<float>(piece * share[k]), s.BACT(i, k));
      if (!(v > 0.0f)) continue;
      erode(s, i, k, -v, cs);
      took[k] += v;
    }
    left -= piece;
  }
  store_point(s, i, j);
}

// Lays the class thicknesses d[k] (ft) on the layers of point j, in pieces
// of half an active layer of their mixture.
void lay_on(State& s, int i, int j, const double* d) {
  const int nf = s.Nf;
  double total = 0.0;
  for (int k = 1; k <= nf; ++k) total += d[k];
  if (!(total > 0.0)) return;
  const double half = 0.5 * static_cast<double>(s.ALT);
  const int pieces = static_cast<int>(std::min<double>(MOST_PIECES, std::ceil(total / half)));
  load_point(s, i, j);
  float cs = static_cast<float>(storage_of(s, i));
  for (int n = 0; n < pieces; ++n)
    for (int k = 1; k <= nf; ++k) {
      float v = static_cast<float>(d[k] / pieces);
      if (v > 0.0f) deposit(s, i, k, v, cs);
    }
  store_point(s, i, j);
}

// The sum over the points of section i of elevation times extent (ft2):
// its change is the change of the section's area, with the sign of the bed.
double bed_sum(const State& s, int i) {
  double sum = 0.0;
  for (int j = 3; j <= s.NPTS(i) + 2; ++j)
    sum += static_cast<double>(s.ZSEC(i, j)) * point_extent(s, i, j);
  return sum;
}

// The stored elevations round every move of the sub-step; the bed of section
// i gained what the routing booked on it (the coupling and the slides keep
// the area). What the rounding changed goes back on the points under water
// inside the water edges, a step of the stored resolution at a time, point
// after point from one that changes from step to step (every point the same
// step, whatever width it stands for), so that no point drifts from its
// neighbours and the stored sections hold the volume the continuity booked.
void keep_booked_area(State& s, int i) {
  double need = g_start(i) + g_booked(i) - bed_sum(s, i);  // ft2 to add
  if (need == 0.0 || !std::isfinite(need)) return;
  const int nt = std::min(std::max(s.nstube, 1), NTB - 1);
  const float left = s.XTB(i, 1), right = s.XTB(i, nt + 1), wse = s.WSE(i);
  const float hard = s.ZHARD(i), fill = s.ZFILL(i);
  const int first = 3, last = s.NPTS(i) + 2, n = last - first + 1;
  if (n < 1) return;
  const float up = need > 0.0 ? HUGE_VALF : -HUGE_VALF;
  const int start = (s.IT + i) % n;
  for (int pass = 0; pass < 8; ++pass) {
    bool moved = false;
    for (int m = 0; m < n; ++m) {
      const int j = first + (start + m) % n;
      const float x = s.XSEC(i, j), z = s.ZSEC(i, j);
      if (!(left <= x && x <= right && z < wse && z > hard)) continue;
      const float z1 = std::nextafter(z, up);
      const double gain = (static_cast<double>(z1) - z) * point_extent(s, i, j);
      if (!(z1 < wse && z1 > hard && z1 <= fill)) continue;
      if (!(std::fabs(gain) <= std::fabs(need))) return;  // the rest is below the resolution
      s.ZSEC(i, j) = z1;
      need -= gain;
      moved = true;
    }
    if (!moved) return;
  }
}

}  // namespace

void start_sub_step(State& s, int i) {
  g_start(i) = bed_sum(s, i);
  g_booked(i) = 0.0;
}

void book_change(State& s, int i, int K) {
  const float dz = s.DZB(i);
  if (s.ISEDOPT == 0 && dz != 0.0f)
    g_booked(i) += static_cast<double>(dz) * moving_extent(i, K, dz);
}

void keep_carried(State& s, int i, int K) {
  for (int k = 1; k <= s.Nf; ++k) {
    g_carried(i, K, k) = s.VCAP(i, k);
    g_bact(i, K, k) = s.BACT(i, k);
    g_cbed(i, K, k) = s.CBED(i, k);
    g_pfrac(i, K, k) = s.PFRAC(i, k);
  }
}

int slide_section(State& s, int i) {
  const int n = s.NPTS(i);
  if (n < 2 || s.ISEDOPT != 0) return 0;
  const int first = 3, last = n + 2;
  const int nt = std::min(std::max(s.nstube, 1), NTB - 1);
  const float left = s.XTB(i, 1), right = s.XTB(i, nt + 1), wse = s.WSE(i);
  const double hard = s.ZHARD(i), top = std::min(s.WSE(i), s.ZFILL(i));
  const bool layers = s.Nf >= 1 && s.ALT > 0.0f;
  float* x = s.XSEC.run(n, i, first) - first;
  float* z = s.ZSEC.run(n, i, first) - first;
  const auto movable = [&](int j) { return left <= x[j] && x[j] <= right && z[j] < wse; };
  int slides = 0;
  for (int pass = 0; pass < 4 * n + 8; ++pass) {
    bool any = false;
    for (int m = first; m < last; ++m) {
      const int j = pass % 2 == 0 ? m : first + last - 1 - m;
      if (!movable(j) || !movable(j + 1)) continue;
      const double dx = static_cast<double>(x[j + 1]) - x[j];
      const double step = static_cast<double>(z[j + 1]) - z[j];
      const double excess = std::fabs(step) - REPOSE_SLOPE * dx;
      if (!(dx > 0.0) || !(excess > SLIDE_TOLERANCE)) continue;
      const int u = step > 0.0 ? j + 1 : j, l = step > 0.0 ? j : j + 1;
      const double eu = point_extent(s, i, u), el = point_extent(s, i, l);
      if (!(eu > 0.0) || !(el > 0.0)) continue;
      // The higher point falls by a, the lower rises by b, a eu = b el.
      double a = excess * el / (eu + el), b = excess * eu / (eu + el);
      double scale = 1.0;
      if (z[u] - a < hard) scale = std::min(scale, (z[u] - hard) / a);
      if (z[l] + b > top) scale = std::min(scale, (top - z[l]) / b);
      if (!(scale > 0.0)) continue;
      a *= scale;
      const float zu = static_cast<float>(z[u] - a);
      a = static_cast<double>(z[u]) - zu;  // as stored
      if (!(a > 0.0)) continue;
      b = a * eu / el;
      if (layers) {
        double took[Nnf + 1] = {};
        take_off(s, i, u, a, took);
        for (int k = 1; k <= s.Nf; ++k) took[k] *= eu / el;
        lay_on(s, i, l, took);
      }
      z[u] = zu;
      z[l] = static_cast<float>(z[l] + b);
      any = true;
      ++slides;
    }
    if (!any) break;
  }
  return slides;
}

void couple_section(State& s, int i) {
  if (s.ISEDOPT != 0) return;
  const int nt = std::min(s.nstube, NTB - 1);
  if (nt >= 2) exchange(s, i, nt);
  slide_section(s, i);
  if (nt >= 2) keep_booked_area(s, i);
}

}  // namespace kav
