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
//
// The water that crosses every face, and the cells and node mixtures it is
// taken from, do not depend on the size class: they are traced once per
// tube and sub-step (TubeAdvection), and every class then sums its own
// content along the same trace, in the same order of operations as a
// trace of its own.
#include "suspended/advect.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/capacities.h"
#include "common/state.h"
#include "sediment/pointvol.h"

namespace kav {
namespace {

// Nodes passed on the way to the water entering a link, at most: a path
// through the network visits every link once.
constexpr int MAX_DEPTH = 2 * LINKS + 2;

// One link of the tube in hand, the same for every class: cells 1..n, faces
// 0..n (face f between cells f and f+1; face 0 the downstream end, face n
// the upstream end).
struct Cells {
  int n = 0;
  double V0[IMAX + 1];  // cell volumes at the start (ft3)
  double V1[IMAX + 1];  // at the end
  double W[IMAX + 1];   // water crossing face f (ft3), positive downstream
  double Z[IMAX + 1];   // volume coordinate of face f: V0 of cells 1..f
  double L0[IMAX + 1];  // water of cell i below its point at the start (half the reach below)
  double L1[IMAX + 1];  // and at the end
};

// The profile of one class in one link.
struct Profile {
  double P[IMAX + 1];  // content of cells 1..f at the start (ft3 of sediment)
  double C[IMAX + 1];  // concentration of cell i at the start
  double S[IMAX + 1];  // its limited slope, per ft3 of water upstream
};

// The water crossing a face, traced through the cells and nodes once for
// every class: the part of a link's water it takes (a segment of the volume
// coordinate, its end cells found), and beyond the link's end the water
// entering there.
struct Crossing {
  int L = 0;
  bool down = true;         // water going downstream (w >= 0)
  double a = 0.0, b = 0.0;  // the segment, empty unless a < b
  int ia = 0, ib = 0;       // its end cells
  int enter = -1;           // the water entering beyond the end (index), or none
};
// The first r of the water entering a link at an end: the node condition's
// concentration of end point e (leaf), or the mixture of the water other
// links give the node, each a crossing taken with its sign, times factor.
struct Entering {
  bool leaf = true;
  int e = 0, L = 0;
  double r = 0.0;
  double factor = 0.0;
  int first = 0, count = 0;  // children in the list of signed crossings
};
struct Child {
  bool negate;
  int crossing;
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

}  // namespace

// The tube's cells and traces (suspended/advect.h).
struct TubeAdvection::Work {
  Cells link[LINKS + 1];
  std::vector<Crossing> crossings;
  std::vector<Entering> enterings;
  std::vector<Child> children;
  // The crossing of face f of link L in `crossings`.
  int face[LINKS + 1][IMAX + 1];
};

namespace {

class Tracer {
 public:
  Tracer(const State& s, TubeAdvection::Work& w) : s_(s), w_(w) {}

  // The crossing of the water w at face f of link L (w of the sign of the
  // flow): the water nearest to the face on the side it comes from, and
  // beyond the end of the link the water entering there.
  int crossing(int L, int f, double w, int depth) {
    const Cells& k = w_.link[L];
    Crossing c;
    c.L = L;
    c.down = w >= 0.0;
    bool enters = false;
    int node = 0;
    double r = 0.0;
    if (w >= 0.0) {
      const double top = k.Z[f] + w;
      c.a = k.Z[f];
      c.b = std::min(top, k.Z[k.n]);
      if (top > k.Z[k.n]) {
        enters = true;
        node = s_.MU(L);
        r = top - k.Z[k.n];
      }
    } else {
      const double bottom = k.Z[f] + w;
      c.a = std::max(bottom, 0.0);
      c.b = k.Z[f];
      if (bottom < 0.0) {
        enters = true;
        node = s_.MD(L);
        r = -bottom;
      }
    }
    if (c.b > c.a) {
      c.ia = cell(k, c.a);
      c.ib = cell(k, c.b);
    }
    const int at = static_cast<int>(w_.crossings.size());
    w_.crossings.push_back(c);
    if (enters) {
      const int e = entering(node, L, w >= 0.0, r, depth);
      w_.crossings[static_cast<std::size_t>(at)].enter = e;
    }
    return at;
  }

 private:
  static int cell(const Cells& k, double z) {
    const double* p = std::lower_bound(k.Z + 1, k.Z + k.n + 1, z);
    return std::min(static_cast<int>(p - k.Z), k.n);
  }

  // The first r of the water entering link L from node n at its upstream
  // end (up) or its downstream end.
  int entering(int n, int L, bool up, double r, int depth) {
    const Cells& k = w_.link[L];
    const double in = up ? k.W[k.n] : -k.W[0];
    const int e = up ? k.n : 1;
    const double tau = in > 0.0 ? std::min(1.0, r / in) : 1.0;
    // Water from another link: the first part tau of what each gives.
    double t_in = 0.0, t_out = 0.0;
    if (n >= 1 && depth < MAX_DEPTH)
      for (int j = 1; j <= s_.KK(n); ++j) {
        const int ll = s_.LL(n, j), La = std::abs(ll);
        const Cells& a = w_.link[La];
        // Water flowing into the node from this end, and out of it.
        const double into = ll > 0 ? -a.W[a.n] : a.W[0];
        if (into > 0.0) t_in += into;
        if (into < 0.0) t_out -= into;
      }
    Entering en;
    en.e = e;
    en.L = L;
    en.r = r;
    const int at = static_cast<int>(w_.enterings.size());
    // No water from another link: the concentration of the node condition.
    if (!(t_in > 0.0) || !(t_out > 0.0) || !(in > 0.0)) {
      w_.enterings.push_back(en);
      return at;
    }
    en.leaf = false;
    en.factor = in / t_out;
    // Its children: one slot for every end that gives the node water,
    // filled in order as they are traced.
    en.first = static_cast<int>(w_.children.size());
    for (int j = 1; j <= s_.KK(n); ++j) {
      const int ll = s_.LL(n, j), La = std::abs(ll);
      const Cells& a = w_.link[La];
      const double into = ll > 0 ? -a.W[a.n] : a.W[0];
      if (into > 0.0) ++en.count;
    }
    w_.enterings.push_back(en);
    w_.children.resize(w_.children.size() + static_cast<std::size_t>(en.count));
    int slot = en.first;
    for (int j = 1; j <= s_.KK(n); ++j) {
      const int ll = s_.LL(n, j), La = std::abs(ll);
      const Cells& a = w_.link[La];
      const double into = ll > 0 ? -a.W[a.n] : a.W[0];
      if (!(into > 0.0)) continue;
      // The first part tau of what this end gives the node.
      const double part = tau * into;
      const int c = ll > 0 ? crossing(La, a.n, -part, depth + 1) : crossing(La, 0, part, depth + 1);
      w_.children[static_cast<std::size_t>(slot++)] = {ll > 0, c};
    }
    return at;
  }

  const State& s_;
  TubeAdvection::Work& w_;
};

// The content of the traced water for one class: its profiles in every link
// and the node conditions' concentrations (CWK).
class Contents {
 public:
  Contents(const TubeAdvection::Work& w, const Profile* prof, const AdvectWorkC& cwk)
      : w_(w), prof_(prof), cwk_(cwk) {}

  double crossing(int at) const {
    const Crossing& c = w_.crossings[static_cast<std::size_t>(at)];
    double v = segment(c);
    if (c.enter >= 0) v += entering(c.enter);
    return c.down ? v : -v;
  }

 private:
  // Content of the water of a link between the volume coordinates a < b.
  double segment(const Crossing& c) const {
    if (!(c.b > c.a)) return 0.0;
    const Cells& k = w_.link[c.L];
    const Profile& p = prof_[c.L];
    const auto part = [&](int i, double lo, double hi) {
      const double mid = k.Z[i - 1] + 0.5 * k.V0[i];
      return (hi - lo) * (p.C[i] + p.S[i] * (0.5 * (lo + hi) - mid));
    };
    const int ia = c.ia, ib = c.ib;
    if (ia == ib) return part(ia, c.a, c.b);
    return part(ia, c.a, k.Z[ia]) + (p.P[ib - 1] - p.P[ia]) + part(ib, k.Z[ib - 1], c.b);
  }

  double entering(int at) const {
    const Entering& e = w_.enterings[static_cast<std::size_t>(at)];
    if (e.leaf) return e.r * cwk_(e.e, e.L);
    double sum = 0.0;
    for (int j = 0; j < e.count; ++j) {
      const Child& ch = w_.children[static_cast<std::size_t>(e.first + j)];
      const double v = crossing(ch.crossing);
      sum += ch.negate ? -v : v;
    }
    return sum * e.factor;
  }

  const TubeAdvection::Work& w_;
  const Profile* prof_;
  const AdvectWorkC& cwk_;
};

}  // namespace

TubeAdvection::TubeAdvection(int J) : J_(J), w_(std::make_unique<Work>()) {
  const State& s = st();
  if (s.JLINKS > LINKS) return;
  Work& w = *w_;
  w.crossings.reserve(static_cast<std::size_t>(2 * LINKS * (IMAX + 1)));
  const double frac0 = s.NSUBS > 0 ? static_cast<double>(s.ISUBS - 1) / s.NSUBS : 0.0;
  const double th = s.THETA;
  const int nt = s.nstube > 0 ? s.nstube : 1;
  for (int L = 1; L <= s.JLINKS; ++L) {
    Cells& k = w.link[L];
    const int n = s.II(L);
    k.n = n;
    // Water leaving the downstream end: the tube discharge of the new and
    // the old step, weighted like the water of the network scheme.
    const double q = th * static_cast<double>(s.QTS(1, L, J)) +
                     (1.0 - th) * static_cast<double>(s.QOLD(1, L)) / nt;
    k.W[0] = q * static_cast<double>(s.DTSUS);
    k.Z[0] = 0.0;
    for (int i = 1; i <= n; ++i) {
      const double len = point_length(s, i, L);
      const double a0 = static_cast<double>(s.ATSO(i, L, J)) +
                        (static_cast<double>(s.ATSN(i, L, J)) - s.ATSO(i, L, J)) * frac0;
      const double below = i > 1 ? 0.5 * static_cast<double>(s.REACH(i - 1, L)) : 0.0;
      k.V0[i] = a0 * len;
      k.V1[i] = static_cast<double>(s.ATS(i, L, J)) * len;
      k.L0[i] = a0 * below;
      k.L1[i] = static_cast<double>(s.ATS(i, L, J)) * below;
      k.W[i] = k.W[i - 1] + (k.V1[i] - k.V0[i]);
      k.Z[i] = k.Z[i - 1] + k.V0[i];
    }
  }
  // Every face of every link, traced once.
  Tracer tr(s, w);
  for (int L = 1; L <= s.JLINKS; ++L) {
    const Cells& k = w.link[L];
    for (int f = 0; f <= k.n; ++f) w.face[L][f] = tr.crossing(L, f, k.W[f], 0);
  }
}

TubeAdvection::~TubeAdvection() = default;

void TubeAdvection::run(int K) const {
  State& s = st();
  run(K, s.CWK, s.GWK);
}

void TubeAdvection::run(int K, AdvectWorkC& cwk, AdvectWorkG& gwk) const {
  State& s = st();
  if (s.JLINKS > LINKS) return;
  const Work& w = *w_;
  const int J = J_;
  // The class's start profile in every link (per call: the work of one
  // class and tube).
  Profile prof[LINKS + 1];  // on the stack (about 80 KB)
  for (int L = 1; L <= s.JLINKS; ++L) {
    const Cells& k = w.link[L];
    Profile& p = prof[L];
    const int n = k.n;
    p.P[0] = 0.0;
    if (n >= 1) {
      const float* c = &s.CSUSO(1, L, K, J);
      static_cast<void>(decltype(s.CSUSO)::offset(n, L, K, J));
      for (int i = 1; i <= n; ++i) {
        p.C[i] = c[i - 1];
        p.P[i] = p.P[i - 1] + k.V0[i] * p.C[i];
      }
    }
    limited_slopes(p.C, k.V0, k.L0, n, p.S);
  }
  const Contents content(w, prof, cwk);
  for (int L = 1; L <= s.JLINKS; ++L) {
    const Cells& k = w.link[L];
    const Profile& p = prof[L];
    const int n = k.n;
    double f_low = content.crossing(w.face[L][0]);
    double c1[IMAX + 1], s1[IMAX + 1];
    for (int i = 1; i <= n; ++i) {
      const double f_up = content.crossing(w.face[L][i]);
      const double cont = k.V0[i] * p.C[i] + f_up - f_low;
      c1[i] = k.V1[i] > 0.0 ? cont / k.V1[i] : p.C[i];
      f_low = f_up;
    }
    limited_slopes(c1, k.V1, k.L1, n, s1);
    if (n < 1) continue;
    static_cast<void>(decltype(s.CSUS)::offset(n, L, K, J));
    static_cast<void>(AdvectWorkC::offset(n, L));
    float* cs = &s.CSUS(1, L, K, J);
    float* gs = &s.GSUS(1, L, K, J);
    float* cw = &cwk(1, L);
    float* gw = &gwk(1, L);
    const float* at = &s.ATS(1, L, J);
    static_cast<void>(decltype(s.ATS)::offset(n, L, J));
    for (int i = 1; i <= n; ++i) {
      const float c = static_cast<float>(c1[i]);
      const float g = static_cast<float>(-s1[i] * at[i - 1]);
      cw[i - 1] = c;
      gw[i - 1] = g;
      cs[i - 1] = c < 0.0f ? 0.0f : c;
      gs[i - 1] = g;
    }
  }
}

void ADVECT(const int& K, const int& J) {
  const TubeAdvection tube(J);
  tube.run(K);
}

}  // namespace kav
