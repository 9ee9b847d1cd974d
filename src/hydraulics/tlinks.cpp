#include "hydraulics/tlinks.h"

#include <cmath>
#include <cstdlib>

#include "common/mathx.h"
#include "common/state.h"
#include "hydraulics/geobra.h"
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
Reach reach_equation(const State& s, int I, int L, const PointTerms& p, const PointTerms& i,
                     double Qp, double QQp) {
  const double Q = i.Q;
  const double dx = s.REACH(I - 1, L);
  const double S0 = (static_cast<double>(s.TALWG(I, L)) - s.TALWG(I - 1, L)) / dx;
  const bool super_i = i.FR2 >= 1.0, super_p = p.FR2 >= 1.0;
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
    if (s.II(L) < 1) continue;
    s.YN(s.MU(L)) = s.Y(s.II(L), L);
    s.YN(s.MD(L)) = s.Y(1, L);
  }

  const double g = s.GRAV;
  auto& last = s.TLAST;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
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
      if (I == 1) continue;

      const Reach e = reach_equation(s, I, L, p, kept(last), Qp, QQp);

      // Forward elimination into the relation of the first I-1 reaches.
      if (I == 2) {
        // No discharge at both points leaves c = 0: a unit conductance
        // stands in, as for a zero denominator below.
        const double c = e.c != 0.0 ? e.c : 1.0;
        s.X1(1, L) = r4(-e.a / c);
        s.X2(1, L) = r4(-e.r / c);
        s.X3(1, L) = r4(-e.b / c);
      } else {
        const double x1 = s.X1(I - 2, L), x2 = s.X2(I - 2, L), x3 = s.X3(I - 2, L);
        double den = e.c * x3 + e.a;
        if (den == 0.0) den = 1.0;
        s.X1(I - 1, L) = r4(e.a * x1 / den);
        s.X2(I - 1, L) = r4((e.a * x2 - x3 * e.r) / den);
        s.X3(I - 1, L) = r4(-e.b * x3 / den);
      }
    }
  }
}

void TLINKS2() {
  State& s = st();
  float dqmax = 0.0f;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    const int k = n - 1;
    const bool corrected = k >= 1 && !node_held(s.MD(L)) && !node_held(s.MU(L));
    if (corrected) {
      const double dYd = s.DYN(s.MD(L)), dYu = s.DYN(s.MU(L));
      const double dQ = static_cast<double>(s.X1(k, L)) * dYd + s.X2(k, L) +
                        static_cast<double>(s.X3(k, L)) * dYu;
      dqmax = max_abs(dqmax, dQ);
      set_stage(s, 1, L, stage(s, 1, L) + dYd);
      s.Q(1, L) = r4(s.Q(1, L) + dQ);
      for (int I = 2; I <= n; ++I) {
        const double x3 = s.X3(I - 1, L);
        double dy = 0.0;
        if (x3 != 0.0) {
          dy = (dQ - static_cast<double>(s.X1(I - 1, L)) * dYd - s.X2(I - 1, L)) / x3;
          if (!std::isfinite(dy)) dy = 0.0;
        }
        set_stage(s, I, L, stage(s, I, L) + dy);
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
}

}  // namespace kav
