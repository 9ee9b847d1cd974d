#include "hydraulics/links.h"

#include <algorithm>
#include <cmath>

#include "common/mathx.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/critical.h"
#include "hydraulics/geobra.h"
#include "hydraulics/geomtry.h"
#include "hydraulics/stage.h"

namespace kav {

namespace {

// Least depth of a point in the unsteady scheme (ft).
constexpr double MIN_DEPTH = 0.001;

// Bits of ICRCTL: the point is a critical control (its reach below takes
// the critical-flow condition); the reach above the point ends at a critical
// control (it takes the steady energy balance).
constexpr int CRITICAL = 1;
constexpr int CONTROL_BELOW = 2;

// Exponent of the Froude number in the local partial-inertia factor.
constexpr int LPI_M = 10;

// The factor of the convective terms of a reach: 1 - Fr^LPI_M with the
// reach's squared Froude number, the mean of Q^2 B / (g A^3) at its two
// points; 0 from critical flow on (and at a point without area or width).
double inertia_factor(double Qd, double Ad, double Bd, double Qu, double Au, double Bu, double g) {
  const double fd = Qd * Qd * Bd / (g * Ad * Ad * Ad);
  const double fu = Qu * Qu * Bu / (g * Au * Au * Au);
  const double f = 0.5 * (fd + fu);
  if (!(f < 1.0)) return 0.0;
  double p = 1.0;  // f^(LPI_M / 2)
  for (int k = 0; k < LPI_M / 2; ++k) p *= f;
  return 1.0 - p;
}

// Values of IDRY: free, held at the film, let go in this cycle (the water
// from above passes it) and not held again before the next.
constexpr int FREE = 0;
constexpr int HELD = 1;
constexpr int LET_GO = 2;

// Film stage of point I of link L: its bed plus the least depth.
inline float film_stage(const State& s, int I, int L) {
  return r4(static_cast<double>(s.TALWG(I, L)) + MIN_DEPTH);
}

// The discharge series value of node m (0 without one) as the latest
// boundary values have it.
double node_inflow(const State& s, int m) {
  return s.NINQ(m) > 0 ? static_cast<double>(s.VAL(s.NINQ(m))) : 0.0;
}

// True when the upstream end of link L may be held at its film: its node
// joins no other link and gives no water (no discharge series, or one at
// zero or below); a node with a stage series imposes its stage.
bool upstream_end_may_dry(const State& s, int L) {
  const int m = s.MU(L);
  if (s.KK(m) != 1 || s.NINQ(m) < 0) return false;
  return !(node_inflow(s, m) > 0.0);
}

// The ten coefficients of reach I of link L, C[1..10]. The geometry of the
// downstream point d = I is always evaluated; that of the upstream point
// u = I+1 only when eval_u is set: the sweep of LINKS1 runs from the upstream
// end, so point u of reach I has just been evaluated, unchanged, as point d
// of reach I+1.
void coefficients(int L, int I, bool eval_u, double* C) {
  State& s = st();
  const double dt = static_cast<double>(s.DELTB) * s.TUNIT;
  s.DTSUS = r4(dt);
  s.LCUR = L;
  const int d = I;
  const int u = I + 1;
  GEOBRA(d);
  if (eval_u) GEOBRA(u);

  // A conveyance that is not positive takes the previous step's.
  if (s.KP(d, L) <= 0.0f) s.KP(d, L) = s.KOLD(d, L);
  if (s.KP(u, L) <= 0.0f) s.KP(u, L) = s.KOLD(u, L);
  if (s.KOLD(d, L) == 0.0f) units::console("rkp(i,l)=0");
  if (s.KOLD(u, L) == 0.0f) units::console("rkp(i+1,l)=0");

  // Convective terms are dropped during the start-up levels and the
  // pseudo-time march.
  double alpha = s.APHA(d, L);
  if (s.IDT <= s.IDTMAX && (s.iunst == 0 || s.TIME <= 0.0f)) alpha = 0.0;

  const double Qd = s.Q(d, L), Qu = s.Q(u, L);
  const double Yd = stage(s, d, L), Yu = stage(s, u, L);
  const double Ad = s.AP(d, L), Au = s.AP(u, L);
  const double Bd = s.WIDTH(d, L), Bu = s.WIDTH(u, L);
  const double Kd = s.KP(d, L), Ku = s.KP(u, L);
  const double Kpd = s.DKDY(d, L), Kpu = s.DKDY(u, L);

  // Local partial inertia: the convective terms fade out as the flow of
  // the reach approaches critical and vanish beyond it, by the factor
  // max(0, 1 - Fr^LPI_M) of its Froude number (inertia_factor), so
  // that supercritical and mixed flow stay within what the scheme's
  // boundary relations can carry.
  if (alpha != 0.0) alpha *= inertia_factor(Qd, Ad, Bd, Qu, Au, Bu, s.GRAV);

  // Friction weight of point d (point u gets 1 - w): centred when the flow
  // runs against the water-surface slope at either point, mirrored for
  // reverse flow at both.
  double w = 1.0 - s.BETA(d, L);
  const double rise = Yu - Yd;
  if (Qu * rise <= 0.0 || Qd * rise <= 0.0) w = 0.5;
  if (Qu < 0.0 && Qd < 0.0) w = 1.0 - w;
  // A reach with one point dry (held, or at its film) has the friction of
  // its wet point, and no convective terms where a point is dry: the film's
  // conveyance would make any discharge through the dry point a loss
  // without measure, and a wet point could not drain across it.
  const bool held_u = s.IDRY(u, L) == HELD;
  const bool dry_u = held_u || Yu <= film_stage(s, u, L);
  const bool dry_d = s.IDRY(d, L) == HELD || Yd <= film_stage(s, d, L);
  if (dry_u || dry_d) alpha = 0.0;
  if (dry_u != dry_d) w = dry_u ? 1.0 : 0.0;

  const double th = s.THETA;
  const double ps = s.PSI;
  const double g = s.GRAV;
  const double q = s.QLAT(d, L);
  const double dx = s.REACH(d, L);

  // Time-weighted differences (downstream minus upstream, per foot) and
  // means. The previous-step level enters only with a weight 1 - THETA; a
  // point without a previous-step conveyance takes its current one there.
  double DQ = th * (Qd - Qu);
  double DA = th * (Ad - Au);
  double DY = th * (Yd - Yu);
  const double S = Qd / Ad + Qu / Au;
  double Sm = th * S;
  double V2 = th * S * S;
  double Asum = th * (Ad + Au);
  double F = th * (w * Qd * std::fabs(Qd) / (Kd * Kd) + (1.0 - w) * Qu * std::fabs(Qu) / (Ku * Ku));
  double ubar = th * ((1.0 - ps) * Qd / Ad + ps * Qu / Au);
  const double Qod = s.QOLD(d, L), Qou = s.QOLD(u, L);
  const double Aod = s.AOLD(d, L), Aou = s.AOLD(u, L);
  const double to = 1.0 - th;
  if (to != 0.0) {
    const double Yod = old_stage(s, d, L), You = old_stage(s, u, L);
    double Kod = s.KOLD(d, L), Kou = s.KOLD(u, L);
    if (Kod == 0.0) Kod = Kd;
    if (Kou == 0.0) Kou = Ku;
    const double So = Qod / Aod + Qou / Aou;
    DQ += to * (Qod - Qou);
    DA += to * (Aod - Aou);
    DY += to * (Yod - You);
    Sm += to * So;
    V2 += to * So * So;
    Asum += to * (Aod + Aou);
    F += to *
         (w * Qod * std::fabs(Qod) / (Kod * Kod) + (1.0 - w) * Qou * std::fabs(Qou) / (Kou * Kou));
    ubar += to * ((1.0 - ps) * Qod / Aod + ps * Qou / Aou);
  }
  DQ /= dx;
  DA /= dx;
  DY /= dx;
  V2 /= 4.0;
  const double Abar = Asum / 2.0;

  // Continuity: dA/dt + dQ/dx = q.
  C[1] = ps * Bu / dt;
  C[2] = -th / dx;
  C[3] = -(1.0 - ps) * Bd / dt;
  C[4] = -th / dx;
  C[5] = q - (ps * (Au - Aou) + (1.0 - ps) * (Ad - Aod)) / dt - DQ;

  // A reach whose upper point is held dry takes the point's film stage in
  // place of its momentum equation: the point gives no water to the reach,
  // whose wet part below drains by the continuity of the reach. At the
  // link's upstream end the node's continuity sets the end's discharge, and
  // the held stage enters as the relation Q(u) = Qin + KAPPA (Y(u) - film),
  // Qin the node's discharge series and KAPPA the discharge that would fill
  // half the reach by a foot in one step: with the node's discharge the
  // stage comes out at the film.
  if (held_u) {
    const double film = film_stage(s, u, L);
    C[8] = 0.0;
    C[9] = 0.0;
    if (u == s.II(L)) {
      const double kappa = 0.5 * std::max(Bu, 1.0) * dx / dt;
      C[6] = -kappa;
      C[7] = 1.0;
      C[10] = node_inflow(s, s.MU(L)) + kappa * (Yu - film) - Qu;
    } else {
      C[6] = 1.0;
      C[7] = 0.0;
      C[10] = film - Yu;
    }
    return;
  }

  // The steady energy balance of a reach that ends at a critical control,
  // in place of its momentum equation: over the one reach in which the
  // flow accelerates to critical, the box scheme's mean velocity would take
  // the drawdown for a loss.
  if ((s.ICRCTL(d, L) & CONTROL_BELOW) != 0 && Au > 0.0 && Ad > 0.0 && Ku > 0.0 && Kd > 0.0) {
    const double au = s.APHA(u, L), ad = s.APHA(d, L);
    const double E = Yu + au * Qu * Qu / (2.0 * g * Au * Au) - Yd -
                     ad * Qd * Qd / (2.0 * g * Ad * Ad) -
                     0.5 * dx * (Qu * std::fabs(Qu) / (Ku * Ku) + Qd * std::fabs(Qd) / (Kd * Kd));
    C[6] = 1.0 - au * Qu * Qu * Bu / (g * Au * Au * Au) +
           dx * Qu * std::fabs(Qu) * Kpu / (Ku * Ku * Ku);
    C[7] = au * Qu / (g * Au * Au) - dx * std::fabs(Qu) / (Ku * Ku);
    C[8] = 1.0 - ad * Qd * Qd * Bd / (g * Ad * Ad * Ad) -
           dx * Qd * std::fabs(Qd) * Kpd / (Kd * Kd * Kd);
    C[9] = ad * Qd / (g * Ad * Ad) + dx * std::fabs(Qd) / (Kd * Kd);
    C[10] = -E;
    return;
  }

  // The critical-flow condition at a critical control in place of the
  // momentum equation (the continuity equation of the reach stays).
  if ((s.ICRCTL(u, L) & CRITICAL) != 0 && Au > 0.0 && Bu > 0.0) {
    const double qc = std::sqrt(s.GRAV * Au * Au * Au / Bu);
    C[6] = -1.5 * qc * Bu / Au;
    C[7] = 1.0;
    C[8] = 0.0;
    C[9] = 0.0;
    C[10] = -(Qu - qc);
    return;
  }

  // Momentum residual and its derivatives (w and alpha held fixed,
  // dA/dY = B, dK/dY = DKDY).
  const double R = (ps * (Qu - Qou) + (1.0 - ps) * (Qd - Qod)) / dt + alpha * Sm * DQ -
                   alpha * V2 * DA + g * Abar * DY + g * Abar * F - q * ubar;
  const double Au2 = Au * Au, Ad2 = Ad * Ad;
  C[10] = -R;
  C[6] =
      (g * th * Bu / 2.0) * (F + DY) - g * th * Abar / dx -
      2.0 * g * th * (1.0 - w) * Abar * Qu * std::fabs(Qu) * Kpu / (Ku * Ku * Ku) +
      alpha * (-th * Qu * Bu / Au2 * DQ + th * S * Qu * Bu / (2.0 * Au2) * DA + th * Bu * V2 / dx) +
      q * th * ps * Qu * Bu / Au2;
  C[7] = ps / dt + alpha * (th / Au * DQ - th * Sm / dx - th * S / (2.0 * Au) * DA) +
         2.0 * g * th * (1.0 - w) * Abar * std::fabs(Qu) / (Ku * Ku) - q * th * ps / Au;
  C[8] = -(
      (g * th * Bd / 2.0) * (F + DY) + g * th * Abar / dx -
      2.0 * g * th * w * Abar * Qd * std::fabs(Qd) * Kpd / (Kd * Kd * Kd) +
      alpha * (-th * Qd * Bd / Ad2 * DQ + th * S * Qd * Bd / (2.0 * Ad2) * DA - th * Bd * V2 / dx) +
      q * th * (1.0 - ps) * Qd * Bd / Ad2);
  C[9] = -((1.0 - ps) / dt + alpha * (th / Ad * DQ + th * Sm / dx - th * S / (2.0 * Ad) * DA) +
           2.0 * g * th * w * Abar * std::fabs(Qd) / (Kd * Kd) - q * th * (1.0 - ps) / Ad);
}

// Double sweep of one link from its upstream end.
void sweep(State& s, int L) {
  const int n = s.II(L);
  double C[11];
  for (int I = n - 1; I >= 1; --I) {
    coefficients(L, I, I == n - 1, C);
    const double C1 = C[1], C2 = C[2], C3 = C[3], C4 = C[4], C5 = C[5];
    const double C6 = C[6], C7 = C[7], C8 = C[8], C9 = C[9], C10 = C[10];
    if (I == n - 1) {
      // Upstream reach: both end discharges from the two end stages.
      const float D = r4(C7 * C4 - C2 * C9);
      if (D != 0.0f) {
        s.X1(I, L) = r4((C8 * C2 - C3 * C7) / D);
        s.X2(I, L) = r4((C10 * C2 - C5 * C7) / D);
        s.X3(I, L) = r4((C1 * C7 - C6 * C2) / D);
      }
      const float Dp = r4(C2 * C9 - C7 * C4);
      if (Dp != 0.0f) {
        s.Y1(I, L) = r4((C3 * C9 - C8 * C4) / Dp);
        s.Y2(I, L) = r4((C5 * C9 - C10 * C4) / Dp);
        s.Y3(I, L) = r4((C6 * C4 - C1 * C9) / Dp);
      }
      continue;
    }
    // Stage at point I+1 from the state at point I.
    const float D = r4(C1 * C7 - C6 * C2);
    if (D != 0.0f) {
      s.P1(I, L) = r4((C3 * C7 - C8 * C2) / D);
      s.P2(I, L) = r4((C4 * C7 - C9 * C2) / D);
      s.P3(I, L) = r4((C5 * C7 - C10 * C2) / D);
    }
    const double P1 = s.P1(I, L), P2 = s.P2(I, L), P3 = s.P3(I, L);
    // Discharge at point I with the relation of point I+1 substituted.
    const double X1u = s.X1(I + 1, L);
    const double M = C2 * X1u + C1;
    const float E = r4(P2 * M - C4);
    if (E != 0.0f) {
      s.X1(I, L) = r4((C3 - P1 * M) / E);
      s.X2(I, L) = r4((C5 - M * P3 - C2 * s.X2(I + 1, L)) / E);
      s.X3(I, L) = r4(-C2 * s.X3(I + 1, L) / E);
    }
    const double X1 = s.X1(I, L), X2 = s.X2(I, L), X3 = s.X3(I, L);
    const double Y1u = s.Y1(I + 1, L);
    s.Y1(I, L) = r4((P2 * X1 + P1) * Y1u);
    s.Y2(I, L) = r4((P2 * X2 + P3) * Y1u + s.Y2(I + 1, L));
    s.Y3(I, L) = r4(X3 * Y1u * P2 + s.Y3(I + 1, L));
  }
}

}  // namespace

void COEFF(const int& L, const int& I, double& C1, double& C2, double& C3, double& C4, double& C5,
           double& C6, double& C7, double& C8, double& C9, double& C10) {
  double C[11];
  coefficients(L, I, true, C);
  C1 = C[1];
  C2 = C[2];
  C3 = C[3];
  C4 = C[4];
  C5 = C[5];
  C6 = C[6];
  C7 = C[7];
  C8 = C[8];
  C9 = C[9];
  C10 = C[10];
}

void LINKS1() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    if (s.II(L) < 2) continue;
    s.LCUR = L;
    evaluate_points_ahead(s.II(L));
    sweep(s, L);
  }
}

void LINKS2() {
  State& s = st();
  float dqmax = 0.0f;
  float dymax = s.DYMAX;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    if (n < 2) continue;
    const float dYd = s.DYN(s.MD(L));
    const float dYu = s.DYN(s.MU(L));

    // The two ends from the end relations and the node corrections.
    const float dQu = r4(static_cast<double>(s.Y1(1, L)) * dYd + s.Y2(1, L) +
                         static_cast<double>(dYu) * s.Y3(1, L));
    const float dQ1 = r4(static_cast<double>(dYd) * s.X1(1, L) + s.X2(1, L) +
                         static_cast<double>(dYu) * s.X3(1, L));
    s.Q(n, L) = r4(static_cast<double>(s.Q(n, L)) + dQu);
    set_stage(s, n, L, stage(s, n, L) + dYu);
    s.Q(1, L) = r4(static_cast<double>(s.Q(1, L)) + dQ1);
    set_stage(s, 1, L, stage(s, 1, L) + dYd);
    dqmax = max_abs(dqmax, dQu);
    dqmax = max_abs(dqmax, dQ1);
    bool finite =
        std::isfinite(dQu) && std::isfinite(dQ1) && std::isfinite(dYd) && std::isfinite(dYu);

    // Interior points upwards from the downstream end.
    float dY = dYd;
    float dQ = dQ1;
    for (int j = 2; j <= n - 1; ++j) {
      dY = r4(static_cast<double>(dQ) * s.P2(j - 1, L) + static_cast<double>(dY) * s.P1(j - 1, L) +
              s.P3(j - 1, L));
      dQ = r4(static_cast<double>(dY) * s.X1(j, L) + s.X2(j, L) +
              static_cast<double>(dYu) * s.X3(j, L));
      dymax = max_abs(dymax, dY);
      dqmax = max_abs(dqmax, dQ);
      finite = finite && std::isfinite(dY) && std::isfinite(dQ);
      set_stage(s, j, L, stage(s, j, L) + dY);
      s.Q(j, L) = r4(static_cast<double>(s.Q(j, L)) + dQ);
    }

    // Geometry at the corrected stages (GEOBRA also sets VEL = Q/AP). A link
    // whose corrections are not finite has failed the iteration (DYMAX or
    // DQMAX shows it); its geometry is left as it was, since the section
    // kernel cannot be evaluated at a stage that is not a number.
    if (s.ISKGEO != 1 && finite) {
      s.LCUR = L;
      evaluate_points_ahead(n);
      for (int I = 1; I <= n; ++I) GEOBRA(I);
    }
  }
  s.DQMAX = dqmax;
  s.DYMAX = dymax;
}

namespace {

// Bed slope of reach I of link L (from point I + 1 down to point I).
double bed_slope(const State& s, int I, int L) {
  return (static_cast<double>(s.TALWG(I + 1, L)) - s.TALWG(I, L)) / s.REACH(I, L);
}

// Squared Froude number of point I of link L at its present state.
double froude2(const State& s, int I, int L) {
  const double A = s.AP(I, L), B = s.WIDTH(I, L), Q = s.Q(I, L);
  return A > 0.0 && B > 0.0 ? Q * Q * B / (s.GRAV * A * A * A) : 0.0;
}

// Critical slope of the discharge of point u of link L: the friction slope
// at its critical depth.
double critical_slope(State& s, int u, int L) {
  s.LCUR = L;
  const float yc = critical_stage(u, 1.0, s.GRAV);
  float A, R, D, T, K;
  GEOMTRY(s.II(L) + 1 - u, A, R, D, T, K, yc);
  GEOBRA(u);  // the point's values at its own stage again
  const double q = s.Q(u, L);
  return q * q / (static_cast<double>(K) * K);
}

}  // namespace

bool bed_slope_above(const State& s, int u, int L, double& above) {
  const int n = s.II(L);
  if (u < n) {
    above = bed_slope(s, u, L);
    return true;
  }
  bool has_above = false;
  const int m = s.MU(L);
  for (int k = 1; k <= s.KK(m); ++k) {
    const int a = -s.LL(m, k);
    if (a <= 0 || s.II(a) < 2) continue;
    const double sa = bed_slope(s, 1, a);
    above = has_above ? std::min(above, sa) : sa;
    has_above = true;
  }
  return has_above;
}

void mark_critical_controls() {
  State& s = st();
  const int lcur = s.LCUR;
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int u = 1; u <= s.II(L); ++u) s.ICRCTL(u, L) = 0;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    for (int u = 2; u <= n; ++u) {
      if (!(s.Q(u, L) > 0.0f) || froude2(s, u, L) < 0.25) continue;
      const double below = bed_slope(s, u - 1, L);
      if (!(below > 0.0)) continue;
      double above;
      if (!bed_slope_above(s, u, L, above) || !(above < below)) continue;
      const double sc = critical_slope(s, u, L);
      if (!(above < sc && sc < below)) continue;
      s.ICRCTL(u, L) |= CRITICAL;
      if (u < n) {
        s.ICRCTL(u, L) |= CONTROL_BELOW;
      } else {
        const int m = s.MU(L);
        for (int k = 1; k <= s.KK(m); ++k) {
          const int a = -s.LL(m, k);
          if (a > 0 && s.II(a) >= 2) s.ICRCTL(1, a) |= CONTROL_BELOW;
        }
      }
    }
  }
  s.LCUR = lcur;
}

void mark_dry_points() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    for (int j = 1; j <= n; ++j) s.IDRY(j, L) = FREE;
    if (n < 2) continue;
    if (!(s.Y(n, L) <= film_stage(s, n, L)) || !upstream_end_may_dry(s, L)) continue;
    s.IDRY(n, L) = HELD;
    for (int j = n - 1; j >= 2 && s.Y(j, L) <= film_stage(s, j, L); --j) s.IDRY(j, L) = HELD;
  }
}

bool update_dry_points() {
  State& s = st();
  const double th = s.THETA;
  bool changed = false;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    if (n < 2) continue;
    const bool end_may_dry = upstream_end_may_dry(s, L);
    // The water that passes point j in the step (downstream positive).
    auto passing = [&](int j) {
      return th * s.Q(j, L) + (1.0 - th) * static_cast<double>(s.QOLD(j, L));
    };
    for (int j = 2; j <= n; ++j) {
      if (s.IDRY(j, L) != HELD) continue;
      bool go = !end_may_dry;
      if (j < n) {
        // What a film passes at a friction slope of 1E-4.
        const double film_q = 0.01 * static_cast<double>(s.KP(j, L));
        go = (s.IDRY(j + 1, L) != HELD && passing(j + 1) > film_q) || passing(j) < -film_q;
      }
      if (!go) continue;
      s.IDRY(j, L) = LET_GO;
      changed = true;
    }
    for (int j = 2; j <= (end_may_dry ? n : n - 1); ++j) {
      if (s.IDRY(j, L) != FREE || !(s.Y(j, L) < film_stage(s, j, L))) continue;
      s.IDRY(j, L) = HELD;
      changed = true;
    }
  }
  return changed;
}

void keep_points_wet() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    const bool imposed_d = s.IBCTYP == 0 && s.NINQ(s.MD(L)) < 0;
    const bool imposed_u = s.IBCTYP == 0 && s.NINQ(s.MU(L)) < 0;
    s.LCUR = L;
    for (int j = imposed_d ? 2 : 1; j <= (imposed_u ? n - 1 : n); ++j) {
      const float floor = r4(static_cast<double>(s.TALWG(j, L)) + MIN_DEPTH);
      if (!(s.Y(j, L) < floor)) continue;
      s.Y(j, L) = floor;
      if (s.ISKGEO != 1) GEOBRA(j);
    }
  }
}

bool iteration_failed() {
  const State& s = st();
  return !std::isfinite(s.DYMAX) || !std::isfinite(s.DQMAX);
}

}  // namespace kav
