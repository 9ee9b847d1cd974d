#include "hydraulics/tlinks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/capacities.h"
#include "common/mathx.h"
#include "common/state.h"
#include "hydraulics/critical.h"
#include "hydraulics/geobra.h"
#include "hydraulics/geomtry.h"
#include "hydraulics/links.h"
#include "hydraulics/stage.h"

namespace kav {

namespace {

// Coefficients of the linearised reach equation a*dY(I-1) + c*dQ + b*dY(I)
// + r = 0.
struct Reach {
  double a, b, c, r;
};

// Values of one point that enter the reach equations on either side of it.
struct PointTerms {
  double Q, QQ, F, X, G, H, K2, APHA, FR2;
};

PointTerms kept(const State::TLinksLast& k) {
  return {k.Q, k.QQ, k.F, k.X, k.G, k.H, k.K2, k.APHA, k.FR2};
}

// The reach equation between point I-1 (p, lower) and point I (i, upper) of
// link L. Qp and QQp are the lower point's discharge and Q*|Q| (the upper
// point's values where the kept ones are exactly 0).
// With `plain` (a link of the regimes below) the energy form alone: its
// supercritical stretches and jumps are the business of the regimes.
Reach reach_equation(const State& s, int I, int L, const PointTerms& p, const PointTerms& i,
                     double Qp, double QQp, bool plain) {
  const double Q = i.Q;
  const double dx = s.REACH(I - 1, L);
  const double S0 = (static_cast<double>(s.TALWG(I, L)) - s.TALWG(I - 1, L)) / dx;
  const bool super_i = !plain && i.FR2 >= 1.0, super_p = !plain && p.FR2 >= 1.0;
  const double sf_i = static_cast<double>(s.SF(I, L));

  Reach e{};
  if (super_i && super_p && Q * S0 > 0.0) {
    // Uniform flow at the point where the flow enters the reach.
    if (S0 > 0.0) {
      e.a = 0.0;
      e.b = -2.0 * i.X;
      e.c = 2.0 * std::fabs(Q) / i.K2;
      e.r = sf_i - S0;
    } else {
      // Q < 0: Sf(I-1) = S0, both negative.
      e.a = -2.0 * p.X;
      e.b = 0.0;
      e.c = 2.0 * std::fabs(Qp) / p.K2;
      e.r = QQp / p.K2 - S0;
    }
    return e;
  }

  // Energy form: H(I-1) - H(I) + REACH*Sf_w = 0, the weighted friction slope
  // Sf_w = (1-w)*Sf(I-1) + w*Sf(I). N = -REACH in both directions: with the
  // signed friction slope the head falls along the flow.
  double w = s.BETA(I - 1, L);
  const double rise = stage(s, I, L) - stage(s, I - 1, L);
  if (Q * rise <= 0.0) w = 0.5;
  if (Q < 0.0) w = 1.0 - w;
  const double N = -dx;
  // dSf/dQ = 2|Q|/K^2; for Q >= 0 the discharges themselves.
  const double cq_p = Q < 0.0 ? std::fabs(Qp) : Qp;
  const double cq_i = Q < 0.0 ? std::fabs(Q) : Q;
  e.a = 1.0 - p.APHA * p.F + 2.0 * (1.0 - w) * p.X * N;
  e.b = i.FR2 - 1.0 + 2.0 * w * i.X * N;
  e.c = p.APHA * p.G - i.APHA * i.G - 2.0 * cq_p * N * (1.0 - w) / p.K2 - 2.0 * cq_i * N * w / i.K2;
  e.r = -rise + p.APHA * p.H - i.APHA * i.H - QQp * N * (1.0 - w) / p.K2 - N * i.QQ * w / i.K2;

  // Hydraulic jump from supercritical to subcritical flow in the direction
  // of flow: its head loss (Dp - Di)^3 / (4 Di Dp) and the derivatives in the
  // two hydraulic depths. Taken along the flow, the loss enters with the
  // same sign for both directions (for Q < 0 the depths change places).
  // A point without top width has no hydraulic depth: no jump is formed.
  if ((super_i || super_p) && !(super_i && Q < 0.0) && !(super_p && Q > 0.0)) {
    const double Ti = s.WIDTH(I, L), Tp = s.WIDTH(I - 1, L);
    if (Ti > 0.0 && Tp > 0.0) {
      const double Di = static_cast<double>(s.AP(I, L)) / Ti;
      const double Dp = static_cast<double>(s.AP(I - 1, L)) / Tp;
      const double rho = Dp / Di;
      e.a += 0.25 / (rho * rho) + 0.5 * rho - 0.75;
      e.b += -0.25 * rho * rho - 0.5 / rho + 0.75;
      e.r += 0.75 * (Di - Dp) + 0.25 * rho * Dp - 0.25 * Di / rho;
    }
  }
  return e;
}

// Regimes of the steady solver: bits of IREGM.
constexpr int SUPER = 1;     // in a supercritical stretch
constexpr int CRITICAL = 2;  // top of a stretch at a critical control
constexpr int UNIFORM = 4;   // top of a stretch at the link's upper end, at uniform flow
constexpr int SITE = 8;      // the bed turns there from mild above to steep below
constexpr int ANCHOR = CRITICAL | UNIFORM;

bool super(const State& s, int I, int L) { return (s.IREGM(I, L) & SUPER) != 0; }

// True when link L takes the regimes: at least two points, and every point
// passes its discharge downstream.
bool forward_link(const State& s, int L) {
  const int n = s.II(L);
  if (n < 2) return false;
  for (int I = 1; I <= n; ++I)
    if (!(s.Q(I, L) > 0.0f)) return false;
  return true;
}

// True when the supercritical flow of link L passes its downstream end: its
// point 1 then takes its stage from the stretch above, not from the node.
bool free_end(const State& s, int L) { return super(s, 1, L); }

// The anchor of a stretch at its top point t, c*dQ + b*dY(t) + r = 0: at a
// critical control Q = Qc(Y) = sqrt(g A^3 / (APHA T)), linearised with
// dQc/dY = 1.5 Qc T / A; at the link's upper end uniform flow, Sf = S0 of
// the reach below it (also where a control has no width to be critical at).
Reach anchor_equation(const State& s, int t, int L, const PointTerms& i) {
  const double Q = i.Q;
  const double A = s.AP(t, L), T = s.WIDTH(t, L), alpha = s.APHA(t, L);
  Reach e{};
  if ((s.IREGM(t, L) & CRITICAL) != 0 && A > 0.0 && T > 0.0 && alpha > 0.0) {
    const double qc = std::sqrt(s.GRAV * A * A * A / (alpha * T));
    e.c = 1.0;
    e.b = -1.5 * qc * T / A;
    e.r = Q - qc;
    return e;
  }
  const int lo = std::max(t - 1, 1), hi = lo + 1;
  const double S0 = (static_cast<double>(s.TALWG(hi, L)) - s.TALWG(lo, L)) / s.REACH(lo, L);
  e.b = -2.0 * i.X;
  e.c = 2.0 * std::fabs(Q) / i.K2;
  e.r = static_cast<double>(s.SF(t, L)) - S0;
  return e;
}

// The first reach of a chain from point 1 into element 1.
void first_reach(State& s, int L, const Reach& e) {
  // No discharge at both points leaves c = 0: a unit conductance stands in,
  // as for a zero denominator below.
  const double c = e.c != 0.0 ? e.c : 1.0;
  s.X1(1, L) = r4(-e.a / c);
  s.X2(1, L) = r4(-e.r / c);
  s.X3(1, L) = r4(-e.b / c);
}

// Reach I (points I-1, I) eliminated into element I-1 with element I-2.
void next_reach(State& s, int I, int L, const Reach& e) {
  const double x1 = s.X1(I - 2, L), x2 = s.X2(I - 2, L), x3 = s.X3(I - 2, L);
  double den = e.c * x3 + e.a;
  if (den == 0.0) den = 1.0;
  s.X1(I - 1, L) = r4(e.a * x1 / den);
  s.X2(I - 1, L) = r4((e.a * x2 - x3 * e.r) / den);
  s.X3(I - 1, L) = r4(-e.b * x3 / den);
}

// The relations of a link of the regimes, from its reach equations eq[I]
// (reach I-1 -> I) and the anchors an[t] of its stretches' tops. A
// subcritical point takes the chain from below it: from point 1 (the stage
// of its node), or from the control at the top of the stretch below it. A
// supercritical stretch takes its stages from its anchor downwards:
// dY(I) = SA dQ + SB. The reach of a jump (subcritical below,
// supercritical above) enters no equation: the two stretches meet there.
void regime_relations(State& s, int L, const Reach* eq, const Reach* an) {
  const int n = s.II(L);
  for (int I = 2; I <= n; ++I) {
    if (super(s, I, L)) {
      if (I < n && super(s, I + 1, L)) continue;
      const Reach& a = an[I];
      const double c = a.c != 0.0 ? a.c : 1.0;
      s.X1(I - 1, L) = 0.0f;
      s.X2(I - 1, L) = r4(-a.r / c);
      s.X3(I - 1, L) = r4(-a.b / c);
      const double x3 = s.X3(I - 1, L);
      double sa = x3 != 0.0 ? 1.0 / x3 : 0.0;
      double sb = x3 != 0.0 ? -static_cast<double>(s.X2(I - 1, L)) / x3 : 0.0;
      s.SA(I, L) = r4(sa);
      s.SB(I, L) = r4(sb);
      for (int J = I - 1; J >= 1 && super(s, J, L); --J) {
        const Reach& e = eq[J + 1];
        const double a0 = e.a != 0.0 ? e.a : 1.0;
        sa = s.SA(J + 1, L);
        sb = s.SB(J + 1, L);
        s.SA(J, L) = r4(-(e.c + e.b * sa) / a0);
        s.SB(J, L) = r4(-(e.b * sb + e.r) / a0);
      }
      continue;
    }
    if (I == 2 && !super(s, 1, L))
      first_reach(s, L, eq[I]);
    else if (I > 2)
      next_reach(s, I, L, eq[I]);
    else
      first_reach(s, L, eq[I]);
  }
}

}  // namespace

bool relation_finite(int L) {
  const State& s = st();
  const int k = s.II(L) - 1;
  if (k < 1) return true;
  return std::isfinite(s.X1(k, L)) && std::isfinite(s.X2(k, L)) && std::isfinite(s.X3(k, L));
}

bool node_held(int n) {
  const State& s = st();
  for (int j = 1; j <= s.KK(n); ++j) {
    if (!relation_finite(std::abs(s.LL(n, j)))) return true;
  }
  return false;
}

void TLINKS1() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    if (!forward_link(s, L))
      for (int I = 1; I <= s.II(L); ++I) s.IREGM(I, L) = 0;
  }
  // A supercritical outflow sets its node's level only where no other link
  // end does, and not at a stage node held at its series (the pool below).
  for (int L = 1; L <= s.JLINKS; ++L) {
    if (s.II(L) < 1 || !free_end(s, L)) continue;
    const int md = s.MD(L);
    if (!(s.NINQ(md) < 0 && s.IBCTYP == 0)) s.YN(md) = s.Y(1, L);
  }
  for (int L = 1; L <= s.JLINKS; ++L) {
    if (s.II(L) < 1) continue;
    s.YN(s.MU(L)) = s.Y(s.II(L), L);
    if (!free_end(s, L)) s.YN(s.MD(L)) = s.Y(1, L);
  }

  const double g = s.GRAV;
  auto& last = s.TLAST;
  Reach eq[IMAX + 1], an[IMAX + 1];
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    const bool regimes = forward_link(s, L);
    for (int I = 1; I <= n; ++I) {
      const double Q = s.Q(I, L);
      const double QQ = r4(Q * std::fabs(Q));
      const double Qp = last.Q != 0.0f ? static_cast<double>(last.Q) : Q;
      const double QQp = last.QQ != 0.0f ? static_cast<double>(last.QQ) : QQ;
      const PointTerms p = kept(last);

      s.LCUR = L;
      GEOBRA(I);
      const double A = s.AP(I, L), T = s.WIDTH(I, L), alpha = s.APHA(I, L);
      const double K = s.KLAST, Kd = s.DKLAST;

      // The terms of this point, kept for the reach above it.
      last.Q = r4(Q);
      last.QQ = r4(QQ);
      last.F = r4(Q * Q * T / (g * A * A * A));
      last.X = r4(QQ * Kd / (K * K * K));
      last.G = r4(Q / (g * A * A));
      last.H = r4(Q * Q / (2.0 * g * A * A));
      last.K2 = r4(K * K);
      last.APHA = r4(alpha);
      last.FR2 = r4(alpha * last.F);
      s.SF(I, L) = r4(QQ / (K * K));
      if (regimes && (s.IREGM(I, L) & SUPER) != 0 && (I == n || !super(s, I + 1, L)))
        an[I] = anchor_equation(s, I, L, kept(last));
      if (I == 1) continue;

      // A reach inside a stretch takes the energy form alone; the others
      // keep their forms (a link's state far from its regimes, as within
      // an iteration that has not yet found its flow, is met as ever).
      const Reach e = reach_equation(s, I, L, p, kept(last), Qp, QQp,
                                     regimes && super(s, I - 1, L) && super(s, I, L));
      if (regimes) {
        eq[I] = e;
        continue;
      }

      // Forward elimination into the relation of the first I-1 reaches.
      if (I == 2)
        first_reach(s, L, e);
      else
        next_reach(s, I, L, e);
    }
    if (regimes) regime_relations(s, L, eq, an);
  }
}

void TLINKS2() {
  State& s = st();
  float dqmax = 0.0f;
  double dymax = 0.0;
  int ldy = 0, idy = 0;
  auto track = [&](double dy, int I, int L) {
    if (!(std::fabs(dy) <= dymax)) {
      dymax = std::fabs(dy);
      ldy = L;
      idy = I;
    }
  };
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    const int k = n - 1;
    const bool corrected = k >= 1 && !node_held(s.MD(L)) && !node_held(s.MU(L));
    if (corrected) {
      const double dYd = s.DYN(s.MD(L)), dYu = s.DYN(s.MU(L));
      const double dQ = static_cast<double>(s.X1(k, L)) * dYd + s.X2(k, L) +
                        static_cast<double>(s.X3(k, L)) * dYu;
      dqmax = max_abs(dqmax, dQ);
      // A supercritical stretch takes its stages from its anchor.
      auto stretch = [&](int I) {
        const double dy = static_cast<double>(s.SA(I, L)) * dQ + s.SB(I, L);
        return std::isfinite(dy) ? dy : 0.0;
      };
      const double dy1 = super(s, 1, L) ? stretch(1) : dYd;
      set_stage(s, 1, L, stage(s, 1, L) + dy1);
      track(dy1, 1, L);
      s.Q(1, L) = r4(s.Q(1, L) + dQ);
      for (int I = 2; I <= n; ++I) {
        const double x3 = s.X3(I - 1, L);
        double dy = 0.0;
        if (super(s, I, L)) {
          dy = stretch(I);
        } else if (x3 != 0.0) {
          dy = (dQ - static_cast<double>(s.X1(I - 1, L)) * dYd - s.X2(I - 1, L)) / x3;
          if (!std::isfinite(dy)) dy = 0.0;
        }
        set_stage(s, I, L, stage(s, I, L) + dy);
        track(dy, I, L);
        s.Q(I, L) = r4(s.Q(I, L) + dQ);
      }
    }
    for (int I = 1; I <= n; ++I) {
      s.LCUR = L;
      GEOBRA(I);
      s.VEL(I, L) = r4(static_cast<double>(s.Q(I, L)) / s.AP(I, L));
    }
  }
  s.DQMAX = dqmax;
  s.DYPMAX = r4(dymax);
  s.LDYP = ldy;
  s.IDYP = idy;
}

namespace {

// ---------------------------------------------------------------------------
// Placing the regimes: where the flow is supercritical, where it passes
// critical depth, and where it jumps back.

// One evaluation of point I of link L at a trial stage y, its section in
// its working slot (GEOBRA has placed it): the head H = y + APHA V^2/(2g),
// the friction slope Q^2/K^2 and the momentum function Q^2/(gA) + A ybar.
struct Trial {
  double H, Sf, M;
};

Trial trial(State& s, int I, int L, double y) {
  const int isec = s.II(L) + 1 - I;
  float A, R, D, T, K;
  geometry_at(isec, A, R, D, T, K, y);
  const double q = s.Q(I, L), g = s.GRAV, a = A, k = K;
  return {y + s.APHA(I, L) * q * q / (2.0 * g * a * a), q * q / (k * k),
          q * q / (g * a) + a * static_cast<double>(s.YBAR(isec))};
}

// Friction weight of the upper point of reach I-1 -> I, as the energy form
// takes it (the water surface falling along the flow; 0.5 where it rises).
double upper_weight(const State& s, int I, int L, double y_lo, double y_up) {
  return y_up - y_lo > 0.0 ? static_cast<double>(s.BETA(I - 1, L)) : 0.5;
}

// The critical stage of point I of link L (its section placed again and the
// point's values at its stage restored).
double critical_at(State& s, int I, int L) {
  s.LCUR = L;
  const double yc = critical_stage(I, s.APHA(I, L), s.GRAV);
  GEOBRA(I);
  return yc;
}

// Bisection of a monotone residual f on [lo, hi] (f(lo) and f(hi) of
// opposite signs) to 1E-6 ft.
template <class F>
double bisect(F f, double lo, double hi) {
  const double flo = f(lo);
  for (int k = 0; k < 60 && hi - lo > 1.0e-6; ++k) {
    const double mid = 0.5 * (lo + hi);
    const double fm = f(mid);
    ((fm > 0.0) == (flo > 0.0) ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The supercritical stage of point J from the stage of point J+1 by the
// energy form of their reach; false where the flow cannot stay
// supercritical (no root below the critical stage).
bool super_below(State& s, int J, int L, double y_up, double& y) {
  const double yc = critical_at(s, J, L);
  const Trial up = trial(s, J + 1, L, y_up);
  const double dx = s.REACH(J, L), bed = s.TALWG(J, L);
  auto f = [&](double yj) {
    const double w = upper_weight(s, J + 1, L, yj, y_up);
    const Trial lo = trial(s, J, L, yj);
    return lo.H + dx * (1.0 - w) * lo.Sf - (up.H - dx * w * up.Sf);
  };
  if (!(yc > bed) || !(f(yc) < 0.0)) return false;
  const double shallow = bed + 1.0e-3 * (yc - bed);
  if (!(f(shallow) > 0.0)) return false;
  y = bisect(f, shallow, yc);
  return true;
}

// The subcritical stage of point J from the stage of point J-1 by the energy
// form of their reach; false where the flow cannot stay subcritical (no root
// above the critical stage).
bool sub_above(State& s, int J, int L, double y_lo, double& y) {
  const double yc = critical_at(s, J, L);
  const Trial lo = trial(s, J - 1, L, y_lo);
  const double dx = s.REACH(J - 1, L);
  auto f = [&](double yj) {
    const double w = upper_weight(s, J, L, y_lo, yj);
    const Trial up = trial(s, J, L, yj);
    return up.H - dx * w * up.Sf - (lo.H + dx * (1.0 - w) * lo.Sf);
  };
  if (!(f(yc) < 0.0)) return false;
  double hi = yc + std::max(1.0, yc - s.TALWG(J, L));
  for (int k = 0; k < 30 && !(f(hi) > 0.0); ++k) hi += 2.0 * (hi - yc);
  if (!(f(hi) > 0.0)) return false;
  y = bisect(f, yc, hi);
  return true;
}

// The momentum function of point I at stage y.
double momentum(State& s, int I, int L, double y) { return trial(s, I, L, y).M; }

// Stages of the link ends at node n that are not a supercritical outflow,
// all set to y.
void set_node_stage(State& s, int n, double y) {
  for (int k = 1; k <= s.KK(n); ++k) {
    const int l = s.LL(n, k);
    if (l > 0)
      set_stage(s, s.II(l), l, y);
    else if (l < 0 && !free_end(s, -l))
      set_stage(s, 1, -l, y);
  }
}

// The stage of the water below the downstream end of link L: the stage
// series of a stage node held as read, else the stage of another link end
// at the node, else the node's level.
double tailwater(const State& s, int L) {
  const int n = s.MD(L);
  if (s.NINQ(n) < 0 && s.IBCTYP == 0) return s.VAL(-s.NINQ(n));
  for (int k = 1; k <= s.KK(n); ++k) {
    const int l = s.LL(n, k);
    if (l > 0) return stage(s, s.II(l), l);
    if (l < 0 && -l != L && !free_end(s, -l)) return stage(s, 1, -l);
  }
  return s.YN(n);
}

// Bed slope of reach I of link L (from point I + 1 down to point I).
double slope(const State& s, int I, int L) {
  return (static_cast<double>(s.TALWG(I + 1, L)) - s.TALWG(I, L)) / s.REACH(I, L);
}

// Critical slope of the discharge of point u (the friction slope at its
// critical stage).
double critical_slope(State& s, int u, int L, double yc) {
  const int isec = s.II(L) + 1 - u;
  float A, R, D, T, K;
  geometry_at(isec, A, R, D, T, K, yc);
  const double q = s.Q(u, L);
  return q * q / (static_cast<double>(K) * K);
}

// Squared Froude number of point I of link L at its state.
double froude2(const State& s, int I, int L) {
  const double A = s.AP(I, L), T = s.WIDTH(I, L), q = s.Q(I, L);
  return A > 0.0 && T > 0.0 ? s.APHA(I, L) * q * q * T / (s.GRAV * A * A * A) : 0.0;
}

// Squared Froude number below which a point's flow is far from critical.
constexpr double TRANQUIL = 0.25;

// True unless the flow of the reach below point u of link L is far below
// critical at both its points.
bool near_critical(const State& s, int u, int L) {
  return froude2(s, u, L) >= TRANQUIL || froude2(s, u - 1, L) >= TRANQUIL;
}

// Marks the sites of link L where the bed turns from mild above to steep
// below, the critical slope of the discharge between the two (SITE), the
// reach above the upper end being the first reach of a link arriving there.
// Returns the critical slope of the last site found (0 without one).
void mark_sites(State& s, int L, double* sc_of) {
  const int n = s.II(L);
  for (int u = 1; u <= n; ++u) {
    s.IREGM(u, L) &= ~SITE;
    sc_of[u] = 0.0;
  }
  for (int u = 2; u <= n; ++u) {
    const double below = slope(s, u - 1, L);
    if (!(below > 0.0)) continue;
    // Far below critical flow at both points of the reach, the critical
    // depth is not looked for (it is a search).
    double above;
    if (!bed_slope_above(s, u, L, above) || !(above < below) || !near_critical(s, u, L)) continue;
    const double yc = critical_at(s, u, L);
    const double sc = critical_slope(s, u, L, yc);
    GEOBRA(u);
    if (!(above < sc && sc < below)) continue;
    s.IREGM(u, L) |= SITE;
    sc_of[u] = sc;
  }
}

// The anchors of the stretches of link L: the top of every stretch is a
// critical control, except at the link's upper end where the bed does not
// turn steep there (uniform flow). A lone supercritical point 1 below a
// subcritical point 2 has nothing to take its stage from: it is subcritical
// (a control at the downstream end is the node's business).
void set_anchors(State& s, int L) {
  const int n = s.II(L);
  if (n >= 2 && super(s, 1, L) && !super(s, 2, L)) s.IREGM(1, L) &= ~SUPER;
  for (int I = 1; I <= n; ++I) {
    int& r = s.IREGM(I, L);
    r &= ~ANCHOR;
    if ((r & SUPER) == 0 || (I < n && super(s, I + 1, L))) continue;
    r |= I < n || (r & SITE) != 0 ? CRITICAL : UNIFORM;
    if ((r & CRITICAL) != 0) say_critical(I, L, s.Y(I, L));
  }
}

// The stage of uniform flow at the upper end t of link L on the slope of
// its reach below (the critical stage where the bed does not fall).
double uniform_at(State& s, int t, int L) {
  const double yc = critical_at(s, t, L);
  const double S0 = slope(s, t - 1, L);
  if (!(S0 > 0.0)) return yc;
  const double q = s.Q(t, L), bed = s.TALWG(t, L);
  const int isec = s.II(L) + 1 - t;
  auto f = [&](double y) {
    float A, R, D, T, K;
    geometry_at(isec, A, R, D, T, K, y);
    return static_cast<double>(K) * std::sqrt(S0) - q;
  };
  double hi = yc;
  for (int k = 0; k < 40 && !(f(hi) > 0.0); ++k) hi = bed + 2.0 * (hi - bed);
  const double lo = bed + 1.0e-3 * (yc - bed);
  if (!(f(hi) > 0.0) || !(f(lo) < 0.0)) return yc;
  return bisect(f, lo, hi);
}

// The stages of the stretch whose top is t, marched down from its anchor:
// critical depth at a control, uniform flow at the link's upper end (the
// first stages of a stretch just placed).
void march_from_anchor(State& s, int t, int L) {
  const double y0 = (s.IREGM(t, L) & CRITICAL) != 0 ? critical_at(s, t, L) : uniform_at(s, t, L);
  if (t == s.II(L))
    set_node_stage(s, s.MU(L), y0);
  else
    set_stage(s, t, L, y0);
  GEOBRA(t);
  double y_up = y0;
  for (int J = t - 1; J >= 1 && super(s, J, L); --J) {
    double y;
    if (!super_below(s, J, L, y_up, y)) break;
    set_stage(s, J, L, y);
    GEOBRA(J);
    y_up = y;
  }
}

// The regimes of link L from its state and its bed: supercritical where the
// squared Froude number is 1 or more, from every site down its steep
// reaches, and from the link's upper end down its steep reaches where no
// milder link arrives there (the bed steeper than the critical slope of the
// discharge); every stretch starts from its anchor, marched down.
void place_regimes(State& s, int L) {
  const int n = s.II(L);
  double sc[IMAX + 1];
  mark_sites(s, L, sc);
  for (int I = 1; I <= n; ++I) {
    int& r = s.IREGM(I, L);
    r = (r & SITE) | (froude2(s, I, L) >= 1.0 ? SUPER : 0);
  }
  bool steep_top = false;
  if ((s.IREGM(n, L) & SITE) == 0 && slope(s, n - 1, L) > 0.0 && near_critical(s, n, L)) {
    const double yc = critical_at(s, n, L);
    sc[n] = critical_slope(s, n, L, yc);
    GEOBRA(n);
    steep_top = slope(s, n - 1, L) > sc[n];
  }
  for (int u = n; u >= 2; --u) {
    if ((s.IREGM(u, L) & SITE) == 0 && !(u == n && steep_top)) continue;
    s.IREGM(u, L) |= SUPER;
    for (int J = u - 1; J >= 1 && slope(s, J, L) > sc[u]; --J) s.IREGM(J, L) |= SUPER;
  }
  set_anchors(s, L);
  for (int t = 1; t <= n; ++t)
    if ((s.IREGM(t, L) & ANCHOR) != 0) march_from_anchor(s, t, L);
}

// The jump of the stretch s..t of link L, moved to where the momentum of
// the subcritical flow from below meets that of the supercritical flow: up
// while the subcritical flow, marched up from below the stretch, carries
// more momentum at a point than the stretch does there; else down while the
// stretch, marched down, carries more than the subcritical flow below it.
// Points that change their regime take the stage of the march. True when
// one did.
bool move_jump(State& s, int L, int first, int top) {
  bool moved = false;
  int J = first;
  double y_lo = 0.0;
  if (first == 1) {
    // The stretch passes the downstream end: the water below it.
    const double tail = tailwater(s, L);
    const double yc = critical_at(s, 1, L);
    if (tail > yc && momentum(s, 1, L, tail) >= momentum(s, 1, L, stage(s, 1, L))) {
      s.IREGM(1, L) &= ~SUPER;
      set_node_stage(s, s.MD(L), tail);
      set_stage(s, 1, L, tail);
      GEOBRA(1);
      moved = true;
      J = 2;
      y_lo = tail;
    } else {
      J = 0;
    }
  } else {
    y_lo = stage(s, first - 1, L);
  }
  for (; J >= 2 && J <= top; ++J) {
    double y;
    if (!sub_above(s, J, L, y_lo, y)) break;
    if (!(momentum(s, J, L, y) >= momentum(s, J, L, stage(s, J, L)))) break;
    s.IREGM(J, L) &= ~SUPER;
    if (J == s.II(L))
      set_node_stage(s, s.MU(L), y);
    else
      set_stage(s, J, L, y);
    GEOBRA(J);
    moved = true;
    y_lo = y;
  }
  if (moved || first == 1) return moved;
  double y_up = stage(s, first, L);
  for (J = first - 1; J >= 1 && !super(s, J, L); --J) {
    double y;
    if (!super_below(s, J, L, y_up, y)) break;
    if (!(momentum(s, J, L, y) > momentum(s, J, L, stage(s, J, L)))) break;
    s.IREGM(J, L) |= SUPER;
    set_stage(s, J, L, y);
    GEOBRA(J);
    moved = true;
    y_up = y;
  }
  return moved;
}

}  // namespace

void begin_steady_regimes() {
  State& s = st();
  const int lcur = s.LCUR;
  for (int L = 1; L <= s.JLINKS; ++L) {
    if (!forward_link(s, L)) {
      for (int I = 1; I <= s.II(L); ++I) s.IREGM(I, L) = 0;
      continue;
    }
    s.LCUR = L;
    for (int I = 1; I <= s.II(L); ++I) GEOBRA(I);
    place_regimes(s, L);
  }
  s.LCUR = lcur;
}

bool move_steady_regimes() {
  State& s = st();
  const int lcur = s.LCUR;
  bool moved = false;
  for (int L = 1; L <= s.JLINKS; ++L) {
    if (!forward_link(s, L)) continue;
    const int n = s.II(L);
    s.LCUR = L;
    bool any = false;
    for (int I = 1; I <= n && !any; ++I) any = super(s, I, L);
    if (!any) continue;
    // The link's sections back in their working slots.
    for (int I = 1; I <= n; ++I) GEOBRA(I);
    bool here = false;
    for (int I = 1; I <= n;) {
      if (!super(s, I, L)) {
        ++I;
        continue;
      }
      int t = I;
      while (t < n && super(s, t + 1, L)) ++t;
      // A stretch whose state has left the supercritical branch below its
      // anchor starts again from it.
      bool left = false;
      for (int J = I; J < t && !left; ++J) left = froude2(s, J, L) < 1.0;
      if (left) {
        march_from_anchor(s, t, L);
        here = true;
      }
      here = move_jump(s, L, I, t) || here;
      I = t + 1;
    }
    if (here) set_anchors(s, L);
    moved = moved || here;
  }
  s.LCUR = lcur;
  return moved;
}

}  // namespace kav
