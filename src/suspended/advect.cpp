// ADVECT: the suspended load of one size class in one stream tube carried
// along every link over one sub-step DTSUS, keeping its volume.
//
// Every point of a tube stands for a cell of water: the tube area times the
// point's length of channel (sediment/pointvol.h), ATS at the start and at
// the end of the sub-step (DISPER moves ATS from ATSO to ATSN over its
// sub-steps). Over the sub-step a volume of water W crosses every face
// between two cells of a link: at its downstream end the tube discharge
// times the sub-step (the discharge weighted in time like the water of the
// network scheme, THETA of the new step), and at every face further up that
// and the growth of the cells below it, so that every cell ends with the
// water its new area holds.
//
// The water that crosses a face is the water nearest to it on its upstream
// side at the start (the flow keeps the order of its water); where the link
// holds less water upstream of the face than crosses it, the rest is water
// that entered the link during the sub-step, the earliest first. Its
// suspended volume is the integral of the concentration over that water,
// each cell's concentration taken linear in the water volume about the
// cell's value, with a slope limited so that it stays between the
// neighbouring cells' values (no new extremes, hence no negative values).
// Every cell ends with its old content, plus what crossed its upstream face,
// less what crossed its downstream face: the suspended volume is kept
// exactly, however many cells the water passes in the sub-step.
//
// At a node, the water that enters a link is the mixture of the water
// flowing into the node from its other link ends, each in proportion to its
// volume (the tube discharges) and in the order it leaves its link; every
// link leaving the node takes its share of that mixture. Where no water
// flows into the node from a link (an inflow node, or water coming back
// into the network at an outflow node), the water entering has the
// concentration the node condition gives the end point (CWK).
//
// A face whose water goes upstream takes, in the same way, the water on its
// downstream side. The new gradient GSUS is the limited slope of the new
// profile, per foot downstream. CWK and GWK are left with the new values
// before the (rounding) negatives are set to 0.
#include "suspended/advect.h"

#include <algorithm>
#include <cmath>

#include "common/capacities.h"
#include "common/state.h"
#include "sediment/pointvol.h"

namespace kav {
namespace {

// Nodes passed on the way to the water entering a link, at most: a path
// through the network visits every link once.
constexpr int MAX_DEPTH = 2 * LINKS + 2;

// One link of the tube in hand: cells 1..n, faces 0..n (face f between
// cells f and f+1; face 0 the downstream end, face n the upstream end).
struct Cells {
  int n = 0;
  double V0[IMAX + 1];  // cell volumes at the start (ft3)
  double V1[IMAX + 1];  // at the end
  double W[IMAX + 1];   // water crossing face f (ft3), positive downstream
  double Z[IMAX + 1];   // volume coordinate of face f: V0 of cells 1..f
  double P[IMAX + 1];   // content of cells 1..f at the start (ft3 of sediment)
  double C[IMAX + 1];   // concentration of cell i at the start
  double S[IMAX + 1];   // its limited slope, per ft3 of water upstream
  double L0[IMAX + 1];  // water of cell i below its point at the start (half the reach below)
  double L1[IMAX + 1];  // and at the end
};

struct Work {
  Cells link[LINKS + 1];
};

// Limited slopes of the concentrations c of cells 1..n of volumes v in the
// volume coordinate: the monotonized central slope of the differences to the
// neighbours over the water between their points (vlow: the part of a cell
// below its point), no larger than keeps the values at both faces of the
// cell between its neighbours' values; 0 at an extreme and in the end
// cells.
void limited_slopes(const double* c, const double* v, const double* vlow, int n, double* s) {
  double pt[IMAX + 1];
  double z = 0.0;
  for (int i = 1; i <= n; ++i) {
    pt[i] = z + vlow[i];
    z += v[i];
    s[i] = 0.0;
  }
  for (int i = 2; i < n; ++i) {
    if (!(v[i] > 0.0)) continue;
    const double dl = c[i] - c[i - 1], du = c[i + 1] - c[i];
    if (dl * du <= 0.0) continue;
    const double gl = pt[i] - pt[i - 1], gu = pt[i + 1] - pt[i];
    if (!(gl > 0.0) || !(gu > 0.0)) continue;
    const double sl = dl / gl, su = du / gu;
    double m = std::min({2.0 * std::fabs(sl), 2.0 * std::fabs(su), 0.5 * std::fabs(sl + su)});
    m = std::min({m, 2.0 * std::fabs(dl) / v[i], 2.0 * std::fabs(du) / v[i]});
    s[i] = du > 0.0 ? m : -m;
  }
}

class Advection {
 public:
  Advection(State& s, int K, int J, Work& w) : s_(s), K_(K), J_(J), w_(&w) {}

  void run() {
    for (int L = 1; L <= s_.JLINKS; ++L) set_up(L);
    for (int L = 1; L <= s_.JLINKS; ++L) update(L);
  }

 private:
  // Cells, faces, volume coordinates and the start profile of link L.
  void set_up(int L) {
    Cells& k = w_->link[L];
    const int n = s_.II(L);
    k.n = n;
    const double frac0 = s_.NSUBS > 0 ? static_cast<double>(s_.ISUBS - 1) / s_.NSUBS : 0.0;
    const double th = s_.THETA;
    const int nt = s_.nstube > 0 ? s_.nstube : 1;
    // Water leaving the downstream end: the tube discharge of the new and
    // the old step, weighted like the water of the network scheme.
    const double q = th * static_cast<double>(s_.QTS(1, L, J_)) +
                     (1.0 - th) * static_cast<double>(s_.QOLD(1, L)) / nt;
    k.W[0] = q * static_cast<double>(s_.DTSUS);
    k.Z[0] = 0.0;
    k.P[0] = 0.0;
    for (int i = 1; i <= n; ++i) {
      const double len = point_length(s_, i, L);
      const double a0 = static_cast<double>(s_.ATSO(i, L, J_)) +
                        (static_cast<double>(s_.ATSN(i, L, J_)) - s_.ATSO(i, L, J_)) * frac0;
      const double below = i > 1 ? 0.5 * static_cast<double>(s_.REACH(i - 1, L)) : 0.0;
      k.V0[i] = a0 * len;
      k.V1[i] = static_cast<double>(s_.ATS(i, L, J_)) * len;
      k.L0[i] = a0 * below;
      k.L1[i] = static_cast<double>(s_.ATS(i, L, J_)) * below;
      k.W[i] = k.W[i - 1] + (k.V1[i] - k.V0[i]);
      k.Z[i] = k.Z[i - 1] + k.V0[i];
      k.C[i] = s_.CSUSO(i, L, K_, J_);
      k.P[i] = k.P[i - 1] + k.V0[i] * k.C[i];
    }
    limited_slopes(k.C, k.V0, k.L0, n, k.S);
  }

  // Content of the water of link L between the volume coordinates a <= b.
  double segment(const Cells& k, double a, double b) const {
    if (!(b > a)) return 0.0;
    const auto cell = [&](double z) {
      const double* p = std::lower_bound(k.Z + 1, k.Z + k.n + 1, z);
      return std::min(static_cast<int>(p - k.Z), k.n);
    };
    const auto part = [&](int i, double lo, double hi) {
      const double mid = k.Z[i - 1] + 0.5 * k.V0[i];
      return (hi - lo) * (k.C[i] + k.S[i] * (0.5 * (lo + hi) - mid));
    };
    const int ia = cell(a), ib = cell(b);
    if (ia == ib) return part(ia, a, b);
    return part(ia, a, k.Z[ia]) + (k.P[ib - 1] - k.P[ia]) + part(ib, k.Z[ib - 1], b);
  }

  // Content of the water w that crosses face f of link L (w of the sign of
  // the flow): the water nearest to the face on the side it comes from, and
  // beyond the end of the link the water entering there.
  double crossing(int L, int f, double w, int depth) const {
    const Cells& k = w_->link[L];
    if (w >= 0.0) {
      const double top = k.Z[f] + w;
      double c = segment(k, k.Z[f], std::min(top, k.Z[k.n]));
      if (top > k.Z[k.n]) c += entering(s_.MU(L), L, true, top - k.Z[k.n], depth);
      return c;
    }
    const double bottom = k.Z[f] + w;
    double c = segment(k, std::max(bottom, 0.0), k.Z[f]);
    if (bottom < 0.0) c += entering(s_.MD(L), L, false, -bottom, depth);
    return -c;
  }

  // Content of the first r of the water entering link L from node n at its
  // upstream end (up) or its downstream end.
  double entering(int n, int L, bool up, double r, int depth) const {
    const Cells& k = w_->link[L];
    const double in = up ? k.W[k.n] : -k.W[0];
    const int e = up ? k.n : 1;
    const double tau = in > 0.0 ? std::min(1.0, r / in) : 1.0;
    // Water from another link: the first part tau of what each gives.
    double t_in = 0.0, t_out = 0.0;
    if (n >= 1 && depth < MAX_DEPTH)
      for (int j = 1; j <= s_.KK(n); ++j) {
        const int ll = s_.LL(n, j), La = std::abs(ll);
        const Cells& a = w_->link[La];
        // Water flowing into the node from this end, and out of it.
        const double into = ll > 0 ? -a.W[a.n] : a.W[0];
        if (into > 0.0) t_in += into;
        if (into < 0.0) t_out -= into;
      }
    // No water from another link: the concentration of the node condition.
    if (!(t_in > 0.0) || !(t_out > 0.0) || !(in > 0.0)) return r * s_.CWK(e, L);
    double sum = 0.0;
    for (int j = 1; j <= s_.KK(n); ++j) {
      const int ll = s_.LL(n, j), La = std::abs(ll);
      const Cells& a = w_->link[La];
      const double into = ll > 0 ? -a.W[a.n] : a.W[0];
      if (!(into > 0.0)) continue;
      // The first part tau of what this end gives the node.
      const double part = tau * into;
      sum += ll > 0 ? -crossing(La, a.n, -part, depth + 1) : crossing(La, 0, part, depth + 1);
    }
    return sum * (in / t_out);
  }

  // New concentrations and gradients of link L.
  void update(int L) {
    const Cells& k = w_->link[L];
    const int n = k.n;
    double f_low = crossing(L, 0, k.W[0], 0);
    double c1[IMAX + 1], s1[IMAX + 1];
    for (int i = 1; i <= n; ++i) {
      const double f_up = crossing(L, i, k.W[i], 0);
      const double content = k.V0[i] * k.C[i] + f_up - f_low;
      c1[i] = k.V1[i] > 0.0 ? content / k.V1[i] : k.C[i];
      f_low = f_up;
    }
    limited_slopes(c1, k.V1, k.L1, n, s1);
    for (int i = 1; i <= n; ++i) {
      const float c = static_cast<float>(c1[i]);
      const float g = static_cast<float>(-s1[i] * s_.ATS(i, L, J_));
      s_.CWK(i, L) = c;
      s_.GWK(i, L) = g;
      s_.CSUS(i, L, K_, J_) = c < 0.0f ? 0.0f : c;
      s_.GSUS(i, L, K_, J_) = g;
    }
  }

  State& s_;
  const int K_, J_;
  Work* w_;
};

}  // namespace

void ADVECT(const int& K, const int& J) {
  State& s = st();
  if (s.JLINKS > LINKS) return;
  Work w;  // the cells of every link, on the stack (about 180 KB)
  Advection(s, K, J, w).run();
}

}  // namespace kav
