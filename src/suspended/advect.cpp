// ADVECT: the suspended load of one size class in one stream tube carried
// along every link over one sub-step DTSUS.
//
// Every point takes the value found at the foot of its characteristic traced
// back over the sub-step (cubic Hermite interpolation from the value and the
// gradient at the two points around the foot). When the foot lies beyond the
// neighbour, the characteristic crossed the neighbour during the sub-step and
// the value is interpolated in time there, between its old value and its new
// one; the new value of that neighbour must then be known first. The links
// are therefore swept in the order in which their inflow values become known:
//   - a downward sweep (upstream end towards point 1) runs on a link whose
//     upstream value is known, an upward sweep (point 1 upwards) on one whose
//     downstream value is known; a normal sweep stops at a point that needs a
//     neighbour not yet computed;
//   - a junction whose arriving ends are all known passes the mean of the
//     arriving values, weighted by the tube discharges, to its leaving ends,
//     which opens the links that leave it;
//   - when nothing moves any more (a link whose flow parts inside it), one
//     forced downward sweep computes a link whole, with the work values of
//     its neighbours as they stand.
// The schedule lives in the shared tables IFROM, ITO, LDONEA, LUPOK, LDNOK,
// NDONEA, NDIR, LEAVPT, IPLAST and the node lists NLEAVE, LEAVE, NARRIVE,
// ARRIVE; the new values are built in CWK/GWK and copied into CSUS/GSUS at
// the end. On entry CWK/GWK hold the current CSUS/GSUS at every point, with
// the node conditions at the boundary points (set by DISPER), so a point
// that no rule writes keeps its current value.
//
// The characteristic of a point is followed in its own frame: s = +1 when
// the flow at the point goes downstream (the neighbour is p+1), -1 when it
// goes upstream (the neighbour is p-1); the velocities enter multiplied by s,
// the reach length dx is positive, and the gradients enter as they are
// stored.
#include "suspended/advect.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/state.h"
#include "common/units.h"

namespace kav {
namespace {

inline float f4(double x) { return static_cast<float>(x); }

constexpr int MAX_EVALS = 21;       // evaluations of either fixed-point iteration
constexpr double REL_TOL = 1.0e-7;  // relative change that ends an iteration
constexpr float U_MIN = 0.001f;     // ft/s put in place of a zero tube velocity

enum class Dir { DOWN, UP };
enum class Step { DONE, SKIPPED, STOP };

// The foot of the characteristic of a point, on the side of neighbour nb.
struct Foot {
  int s;      // +1: neighbour p+1 (flow downstream), -1: neighbour p-1
  int nb;     // neighbour point
  float dx;   // reach between the point and its neighbour (ft)
  float up;   // s * new velocity at the point
  float un0;  // s * old velocity at the neighbour
  float up0;  // s * old velocity at the point
  float xi;   // travelled fraction of the reach: 0 at the point, 1 at the neighbour
};

// Departure point of the characteristic of point p on the side s: the
// distance x from the neighbour where the mean of the new velocity at p and
// the old velocity at the foot (linear over the reach) carries the water to p
// in DTSUS.
Foot trace(State& s, int L, int J, int p, int side) {
  Foot f;
  f.s = side;
  if (side > 0) {
    f.nb = p + 1;
    f.dx = s.REACH(p, L);
  } else {
    f.nb = p - 1;
    f.dx = s.REACH(p - 1, L);
  }
  f.up = f4(side * static_cast<double>(s.UTS(p, L, J)));
  f.un0 = f4(side * static_cast<double>(s.UTSO(f.nb, L, J)));
  f.up0 = f4(side * static_cast<double>(s.UTSO(p, L, J)));

  const double dx = f.dx, up = f.up, un0 = f.un0, up0 = f.up0;
  const double half_dt = 0.5 * static_cast<double>(s.DTSUS);
  float x = f4(0.5 * dx);
  bool converged = false;
  // The steps change by the factor -(up0 - un0) dt / (2 dx) from one to the
  // next: at a factor of 1 or more they cannot settle.
  const bool settles = std::fabs((up0 - un0) * half_dt / dx) < 1.0;
  for (int m = 0; m < MAX_EVALS && !converged && settles; ++m) {
    const float xn = f4(dx - (up + un0 + (up0 - un0) * x / dx) * half_dt);
    converged = std::fabs(static_cast<double>(xn) - x) <= REL_TOL * std::fabs(xn);
    x = xn;
  }
  if (!converged) {
    // The relation is linear in x: x (1 + a) = b with a = (up0 - un0) dt /
    // (2 dx) and b = dx - (up + un0) dt / 2. Where the old velocity changes
    // across the reach by more than it can carry water over twice the reach
    // in the sub-step, the steps above move away from the root instead of
    // towards it, and their last value would put the foot anywhere: the
    // foot is then taken at the root itself, the value the steps settle on
    // when they settle. With 1 + a <= 0 the relation has no root inside the
    // reach: water from the neighbour reaches the point within the sub-step
    // when b <= 0 (the foot lies beyond the neighbour), and otherwise the
    // foot is taken at the neighbour.
    const double a = (up0 - un0) * half_dt / dx;
    const double b = dx - (up + un0) * half_dt;
    double root;
    if (1.0 + a > 0.0)
      root = b / (1.0 + a);
    else
      root = b <= 0.0 ? b : 0.0;
    if (std::isfinite(root)) x = f4(root);
  }
  f.xi = f4((dx - x) / dx);
  return f;
}

// Value and gradient at the foot, inside the reach (0 <= xi <= 1): Hermite
// interpolation of the values at the start of the sub-step, and the gradient
// carried along the characteristic with the velocity gradient of the reach
// (old at the foot, new at the point).
void interpolate_space(State& s, int L, int K, int J, int p, const Foot& f) {
  const double xi = f.xi, dx = f.dx, dt = s.DTSUS;
  const float w = f4(xi * xi * (3.0 - 2.0 * xi));
  const double cp = s.CSUS(p, L, K, J), cn = s.CSUS(f.nb, L, K, J);
  // The gradients as seen from the point towards its neighbour: the stored
  // ones are per foot downstream, the interpolation runs upstream along the
  // characteristic (side s = +1) or downstream (s = -1, reversed flow).
  const double gp = f.s * static_cast<double>(s.GSUS(p, L, K, J));
  const double gn = f.s * static_cast<double>(s.GSUS(f.nb, L, K, J));
  s.CWK(p, L) = f4((1.0 - w) * cp + w * cn - (1.0 - xi) * (1.0 - xi) * xi * dx * gp +
                   (1.0 - xi) * xi * xi * dx * gn);
  const float gstar = f4((xi - 1.0) * (3.0 * xi - 1.0) * gp + (3.0 * xi - 2.0) * xi * gn +
                         6.0 * xi * (xi - 1.0) / dx * (cn - cp));
  const float a0 =
      f4(f.s * (static_cast<double>(s.UTSO(p, L, J)) - s.UTSO(f.nb, L, J)) / dx);
  const float a1 = f4(f.s * (static_cast<double>(s.UTS(p, L, J)) - s.UTS(f.nb, L, J)) / dx);
  s.GWK(p, L) = f4(f.s * (1.0 - a0 * dt / 2.0) * gstar / (1.0 + a1 * dt / 2.0));
}

// The console dump of a zero denominator in the gradient of a time
// interpolation: the tube velocity at the point, theta, b_p, the point, and
// the velocity gradients DVDX of every reach of every link (stored order,
// five a line). An interactive run then waits for a line; a run whose
// standard input is not a terminal goes straight on.
void dump_zero_denominator(const State& s, float u, float theta, float bp, int p) {
  char line[128];
  std::snprintf(line, sizeof line, " %15.7E %15.7E %15.7E %8d", static_cast<double>(u),
                static_cast<double>(theta), static_cast<double>(bp), p);
  units::console(line);
  constexpr int PER_LINE = 5;
  int col = 0, len = 0;
  for (int L = 1; L <= s.DVDX.extent(1); ++L)
    for (int I = 1; I <= s.DVDX.extent(0); ++I) {
      len += std::snprintf(line + len, sizeof line - static_cast<std::size_t>(len), " %15.7E",
                           static_cast<double>(s.DVDX(I, L)));
      if (++col == PER_LINE) {
        units::console(line);
        col = len = 0;
      }
    }
  if (col > 0) units::console(line);
  std::fflush(stdout);
  if (isatty(0)) {
    int c;
    while ((c = std::getchar()) != EOF && c != '\n') {
    }
  }
}

// Value and gradient of a point whose characteristic crossed its neighbour
// during the sub-step (xi > 1): the crossing time, then Hermite interpolation
// in time at the neighbour between its new value (theta = 0) and its old one
// (theta = 1), with the time derivatives -u G of both ends. The gradient
// follows from the time derivative at the crossing and the velocity change
// over the sub-step at both points. A boundary velocity of zero, or a zero
// denominator, leaves the gradient at its work value: the division would put
// an infinite gradient into the values of the next points.
void interpolate_time(State& s, int L, int K, int J, int p, const Foot& f, Dir dir) {
  const double dt = s.DTSUS, dx = f.dx, up = f.up, un0 = f.un0;
  const int nb = f.nb;
  const double un1 = f4(f.s * static_cast<double>(s.UTS(nb, L, J)));

  // Crossing time tau, with the velocity at the neighbour linear in time.
  float tau = f4(0.5 * dt);
  float ub = 0.0f;
  for (int m = 0; m < MAX_EVALS; ++m) {
    ub = f4(un0 + (un1 - un0) * tau / dt);
    const float tn = f4(dt - 2.0 * dx / (up + ub));
    const bool converged = std::fabs(static_cast<double>(tn) - tau) <= REL_TOL * std::fabs(tn);
    tau = tn;
    if (converged) break;
  }
  float theta = f4((dt - tau) / dt);
  if (theta > 1.0f) {
    theta = 1.0f;
    ub = f.un0;
  } else if (theta < 0.0f) {
    theta = 0.0f;
    ub = f4(un1);
  }

  const double th = theta;
  const float w = f4(th * th * (3.0 - 2.0 * th));
  // Gradients in the point's frame, as in the interpolation in space.
  const double cnew = s.CWK(nb, L), gnew = f.s * static_cast<double>(s.GWK(nb, L));
  const double cold = s.CSUS(nb, L, K, J), gold = f.s * static_cast<double>(s.GSUS(nb, L, K, J));
  const double sun = f.s * static_cast<double>(s.UTS(nb, L, J));   // new, in the point's frame
  const double suo = f.s * static_cast<double>(s.UTSO(nb, L, J));  // old, in the point's frame
  s.CWK(p, L) = f4((1.0 - w) * cnew + w * cold + (1.0 - th) * (1.0 - th) * th * sun * dt * gnew -
                   (1.0 - th) * th * th * suo * dt * gold);

  if (ub == 0.0f) {
    units::console("u_tau=0.");
    return;
  }
  const float gstar = f4((-(3.0 * th - 1.0) * (th - 1.0) * sun * gnew -
                          (3.0 * th - 2.0) * th * suo * gold +
                          6.0 * th * (th - 1.0) / dt * (cold - cnew)) /
                         ub);
  const float bn = f4(f.s * (static_cast<double>(s.UTS(nb, L, J)) - s.UTSO(nb, L, J)) / dt);
  const float bp = f4(f.s * (static_cast<double>(s.UTS(p, L, J)) - s.UTSO(p, L, J)) / dt);
  const double den = up - bp * th * dt / 2.0;
  if (den == 0.0) {
    if (dir == Dir::UP) dump_zero_denominator(s, s.UTS(p, L, J), theta, bp, p);
    return;
  }
  s.GWK(p, L) = f4(-f.s * (bn * th * dt / 2.0 + ub) * gstar / den);
}

// One point of a sweep. Returns STOP when a normal sweep must wait for the
// neighbour's new value, SKIPPED when the point is a boundary or has no foot
// inside the link, DONE when CWK/GWK of the point are new.
Step advance_point(State& s, int L, int K, int J, int p, Dir dir, bool normal) {
  const int n = s.II(L);
  float u = s.UTS(p, L, J);
  if (u == 0.0f) {
    // The sign of the point the sweep comes from; where the sweep enters the
    // link (the upstream end going down, point 1 going up) the link's
    // nominal direction, from point II towards point 1.
    float from = 1.0f;
    if (dir == Dir::DOWN && p < n) from = s.UTS(p + 1, L, J);
    if (dir == Dir::UP && p > 1) from = s.UTS(p - 1, L, J);
    u = from < 0.0f ? -U_MIN : U_MIN;
    s.UTS(p, L, J) = u;
  }
  // Inflow boundaries of the sweep: skipped before the direction is taken.
  if (dir == Dir::DOWN && p == n && u > 0.0f) return Step::SKIPPED;
  if (dir == Dir::UP && p == 1 && u < 0.0f) return Step::SKIPPED;
  s.IPLAST = p;
  // Outflow ends facing the sweep's inflow: boundaries, not computed.
  if (dir == Dir::DOWN && p == 1 && u < 0.0f) return Step::SKIPPED;
  if (dir == Dir::UP && p == n && u > 0.0f) return Step::SKIPPED;

  int side = u > 0.0f ? 1 : -1;
  Foot f = trace(s, L, J, p, side);
  if (f.xi < 0.0f) {
    // The foot lies on the other side of the point.
    side = -side;
    if ((side > 0 && p == n) || (side < 0 && p == 1)) return Step::SKIPPED;
    f = trace(s, L, J, p, side);
    if (f.xi < 0.0f) f.xi = 0.0f;
  }
  if (f.xi > 1.0f) {
    // The neighbour not yet computed by this sweep lies ahead of it.
    const bool ahead = dir == Dir::DOWN ? side < 0 : side > 0;
    if (normal && ahead) return Step::STOP;
    interpolate_time(s, L, K, J, p, f, dir);
  } else {
    interpolate_space(s, L, K, J, p, f);
  }
  return Step::DONE;
}

// Downward sweep of link L from ITO down to IFROM.
void sweep_down(State& s, int L, int K, int J, bool normal) {
  const int from = s.IFROM(L), to = s.ITO(L);
  for (int p = to; p >= from; --p)
    if (advance_point(s, L, K, J, p, Dir::DOWN, normal) == Step::STOP) break;
  s.ITO(L) = s.IPLAST;
  if (s.IPLAST == 2 && s.UTS(1, L, J) < 0.0f) s.LDONEA(L) = 1;
  if (s.IPLAST == 1) {
    s.LDONEA(L) = 1;
    s.LDNOK(L) = 1;
  }
}

// Upward sweep of link L from IFROM up to ITO.
void sweep_up(State& s, int L, int K, int J) {
  const int from = s.IFROM(L), to = s.ITO(L);
  for (int p = from; p <= to; ++p)
    if (advance_point(s, L, K, J, p, Dir::UP, true) == Step::STOP) break;
  s.IFROM(L) = s.IPLAST;
  if (s.ITO(L) - s.IPLAST <= 1) {
    s.LDONEA(L) = 1;
    if (s.IPLAST == s.II(L)) s.LUPOK(L) = 1;
  }
}

// Link and end point of end k of node n: point II of a link that leaves the
// node, point 1 of one that arrives.
struct End {
  int L;
  int e;
};
inline End node_end(const State& s, int n, int k) {
  const int ll = s.LL(n, k);
  const int L = std::abs(ll);
  return {L, ll > 0 ? s.II(L) : 1};
}

// Whether every end of node n through which the flow arrives has its new
// value.
bool node_ready(const State& s, int n) {
  for (int k = 1; k <= s.KK(n); ++k) {
    if (s.NDIR(n, k) != -1) continue;
    const int L = std::abs(s.LL(n, k));
    const int known = s.LL(n, k) > 0 ? s.LUPOK(L) : s.LDNOK(L);
    if (known != 1) return false;
  }
  return true;
}

// Full mixing at node n: the arriving ends' values weighted by |QTS| go, as
// (sum |Q| value) / (sum |Q| of the leaving ends), to every leaving end, for
// the concentration and the gradient alike. With `open`, the leaving ends
// become known and their links open from that end. Returns whether values
// were passed on.
bool mix_node(State& s, int n, int J, bool open) {
  float sum_c = 0.0f, sum_g = 0.0f, q_out = 0.0f;
  s.NARRIVE = 0;
  s.NLEAVE = 0;
  for (int k = 1; k <= s.KK(n); ++k) {
    const End end = node_end(s, n, k);
    const double q = std::fabs(static_cast<double>(s.QTS(end.e, end.L, J)));
    if (s.NDIR(n, k) == -1) {
      sum_c = f4(sum_c + q * s.CWK(end.e, end.L));
      sum_g = f4(sum_g + q * s.GWK(end.e, end.L));
      s.NARRIVE += 1;
      s.ARRIVE(s.NARRIVE) = end.L;
    } else {
      q_out = f4(q_out + q);
      s.NLEAVE += 1;
      s.LEAVE(s.NLEAVE) = end.L;
      s.LEAVPT(s.NLEAVE) = end.e;
    }
  }
  if (s.NARRIVE == 0 || q_out == 0.0f) return false;
  const float c = f4(static_cast<double>(sum_c) / q_out);
  const float g = f4(static_cast<double>(sum_g) / q_out);
  for (int m = 1; m <= s.NLEAVE; ++m) {
    const int L = s.LEAVE(m), e = s.LEAVPT(m);
    s.CWK(e, L) = c;
    s.GWK(e, L) = g;
    if (!open) continue;
    if (e == 1) {
      s.LDNOK(L) = 1;
      s.IFROM(L) = 1;
    } else {
      s.LUPOK(L) = 1;
      s.ITO(L) = s.II(L);
    }
  }
  return true;
}

// Flow direction at every link end of every node, all links open, junctions
// not yet mixed, the ends at inflow and outflow nodes known.
void set_up(State& s, int J) {
  for (int n = s.JNODES; n >= 1; --n) {
    for (int k = 1; k <= s.KK(n); ++k) {
      const int ll = s.LL(n, k);
      const End end = node_end(s, n, k);
      float q = s.QTS(end.e, end.L, J);
      if (q == 0.0f) q = s.QTS(ll > 0 ? end.e - 1 : 2, end.L, J);
      // No discharge at the end nor next to it: the link's nominal direction.
      const int flow = q < 0.0f ? -1 : 1;
      s.NDIR(n, k) = (ll > 0 ? 1 : -1) * flow;
    }
    s.NDONEA(n) = s.NTYPE(n) != 1 ? 1 : 0;
  }
  for (int L = 1; L <= s.JLINKS; ++L) {
    s.IFROM(L) = 1;
    s.ITO(L) = s.II(L);
    s.LDONEA(L) = 0;
    s.LUPOK(L) = s.NTYPE(s.MU(L)) == 0 ? 1 : 0;
    s.LDNOK(L) = s.NTYPE(s.MD(L)) == 2 ? 1 : 0;
  }
}

// Downward passes until no junction mixes: nodes from the highest down,
// every open link with a known upstream end swept from its upstream end.
// With `forced`, the first link met that is not done is swept whole instead.
void downward_passes(State& s, int K, int J, bool forced) {
  bool mixed;
  do {
    for (int n = s.JNODES; n >= 1; --n)
      for (int k = 1; k <= s.KK(n); ++k) {
        const int L = std::abs(s.LL(n, k));
        if (s.LDONEA(L) == 1) continue;
        if (forced) {
          forced = false;
          sweep_down(s, L, K, J, false);
        } else if (s.LUPOK(L) == 1 && s.ITO(L) == s.II(L)) {
          sweep_down(s, L, K, J, true);
        }
      }
    mixed = false;
    for (int n = s.JNODES; n >= 1; --n)
      if (s.NDONEA(n) != 1 && node_ready(s, n)) {
        s.NDONEA(n) = 1;
        if (mix_node(s, n, J, true)) mixed = true;
      }
  } while (mixed);
}

// Upward passes until no junction mixes: nodes from 1 up, every open link
// with a known downstream end swept from point 1.
void upward_passes(State& s, int K, int J) {
  bool mixed;
  do {
    for (int n = 1; n <= s.JNODES; ++n)
      for (int k = 1; k <= s.KK(n); ++k) {
        const int L = std::abs(s.LL(n, k));
        if (s.LDONEA(L) != 1 && s.LDNOK(L) == 1 && s.IFROM(L) == 1) sweep_up(s, L, K, J);
      }
    mixed = false;
    for (int n = 1; n <= s.JNODES; ++n)
      if (s.NDONEA(n) != 1 && node_ready(s, n)) {
        s.NDONEA(n) = 1;
        if (mix_node(s, n, J, true)) mixed = true;
      }
  } while (mixed);
}

}  // namespace

void ADVECT(const int& K, const int& J) {
  State& s = st();
  set_up(s, J);

  bool forced = false;
  for (;;) {
    downward_passes(s, K, J, forced);
    upward_passes(s, K, J);
    bool all_done = true;
    for (int L = 1; L <= s.JLINKS; ++L) {
      if (s.ITO(L) - s.IFROM(L) <= 1) s.LDONEA(L) = 1;
      if (s.LDONEA(L) != 1) all_done = false;
    }
    if (all_done) break;
    // Nothing more moves on the known values: the next downward pass
    // computes one link whole.
    forced = true;
  }

  // Every node mixed once more with the final arriving values.
  for (int n = s.JNODES; n >= 1; --n) mix_node(s, n, J, false);

  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      const float c = s.CWK(I, L);
      s.CSUS(I, L, K, J) = c < 0.0f ? 0.0f : c;
      s.GSUS(I, L, K, J) = s.GWK(I, L);
    }
}

}  // namespace kav
