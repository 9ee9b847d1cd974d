#include "suspended/exchange.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/mathx.h"
#include "common/state.h"
#include "common/units.h"
#include "sediment/dist.h"
#include "sediment/fallvel.h"
#include "sediment/transport_bed.h"
#include "suspended/pointvol.h"
#include "suspended/proctab.h"

namespace kav {

namespace {

constexpr double FT = 0.3048;           // m per ft
constexpr double FT2 = 0.0929030;       // m2 per ft2
constexpr double G_SI = 9.81;           // m/s2
constexpr double SQRT_G_SI = 3.132092;  // sqrt(9.81)
constexpr double G_FT = 32.2;           // ft/s2, shear velocity of the mixing coefficients

}  // namespace

namespace {

// What SOURCE takes from the bed of working section i, the same for every
// tube of the section: the grain sizes of its active layer (DIST) and the
// fall velocities of the classes (FALLVEL), in SI units.
struct Grains {
  double gp;     // submerged gravity (m/s2)
  double d50;    // median diameter (m)
  double d90;    // 90th-percentile diameter (m)
  double dstar;  // particle parameter
  double ucr2;   // critical shear velocity squared (m2/s2)
};

Grains section_grains(State& s, int i) {
  Grains g;
  g.gp = (static_cast<double>(s.SGRAV) - 1.0) * G_SI;
  DIST(s.D90, i);
  g.d50 = static_cast<double>(s.D50SEC(i)) * FT;
  g.d90 = static_cast<double>(s.D90) * FT;
  FALLVEL();
  const double nu = static_cast<double>(s.VISC) * FT2;
  g.dstar = g.d50 * xpow(g.gp / (nu * nu), 1.0 / 3.0);
  g.ucr2 = vanrijn::critical_shields(g.dstar) * g.gp * g.d50;
  return g;
}

// CA and ALF of the current tube (DEP, VTUBE, SLO) on the bed g.
void tube_source(State& s, int i, const Grains& g) {
  // SI copies of the tube values (m, s).
  double h = static_cast<double>(s.DEP) * FT;
  const double u = static_cast<double>(s.VTUBE) * FT;
  const double ustar = xsqrt(G_SI * h * std::fabs(static_cast<double>(s.SLO)));
  const double a = 3.0 * g.d50;  // reference level above the bed

  // The grain Chezy coefficient needs a depth and a D90: a dry tube counts
  // as 0.1 m deep, a missing D90 as 1.8 d50.
  double d90 = g.d90;
  if (h <= 0.0) h = 0.1;
  if (d90 <= 0.0) d90 = g.d50 * 90.0 / 50.0;
  const double chezy = 18.0 * xlog10(4.0 * h / d90);
  const double ugrain = std::fabs(u) * SQRT_G_SI / chezy;
  const double T = (ugrain * ugrain - g.ucr2) / g.ucr2;  // transport stage

  // Below the critical stage the reference concentration is still taken
  // with |T|, so it stays positive.
  const double ca = 0.015 * xpow(std::fabs(T), 1.5) / (a * xpow(g.dstar, 0.3));
  const bool no_shear = ustar <= 0.0;
  const double us = std::fabs(ustar);
  for (int K = 1; K <= s.Nf; ++K) {
    const double P = s.PFRAC(i, K);
    const double dk = static_cast<double>(s.dD(K)) * FT;
    s.CA(K) = static_cast<float>(ca * dk * P);
    // Deposition factor from the ratio of fall velocity to shear velocity.
    // Without shear (a tube of no depth or no slope) nothing keeps the
    // grains in suspension and the ratio is unbounded: it is taken as the
    // largest finite ratio, the limit of the smallest shear velocities.
    // That gives a finite factor of about 394 P, a settling some hundred
    // times faster than in an ordinary flow, so REACT drives the
    // concentration close to zero within a sub-step and the exchange terms
    // stay finite.
    double ratio = static_cast<double>(s.WFALL(K)) * FT / (0.4 * us);
    if (ratio > DBL_MAX) ratio = DBL_MAX;
    s.ALF(K) = static_cast<float>((3.25 + 0.55 * xlog(ratio)) * P);
    if (no_shear) units::console("SHEAR VEL U0<0 !");
  }
}

}  // namespace

void SOMAIN(const int& i, const int& L) {
  State& s = st();
  s.DTSUS = static_cast<float>(static_cast<double>(s.DELTB) * s.TUNIT);
  const int Ip = s.II(L) + 1 - i;
  const int nt = s.nstube;
  const int nf = s.Nf;

  // Mixing coefficients from the mean depth and slope of the section's tubes.
  if (s.ISUSP3 == 1) {
    double h = 0.0, sl = 0.0;
    for (int J = 1; J <= nt; ++J) {
      h += s.DEPT(i, J);
      sl += s.SLOPT(i, J);
    }
    h /= nt;
    sl /= nt;
    const double ustar = xsqrt(G_FT * h * sl);
    s.DLONG(Ip, L) = static_cast<float>(5.93 * h * ustar);
    s.ETRAN(Ip, L) = static_cast<float>(0.23 * h * ustar);
  }

  const bool exchange = process_selected(4, s.ISUSP2);
  // The grain sizes and fall velocities belong to the section's bed, not to
  // a tube: taken once for all its tubes, whichever of them are wet.
  const Grains grains = section_grains(s, i);
  for (int J = 1; J <= nt; ++J) {
    s.DEP = s.DEPT(i, J);
    s.VTUBE = s.VELT(i, J);
    s.SLO = s.SLOPT(i, J);
    // A tube without depth has no width: it neither picks up nor deposits.
    const double w = static_cast<double>(s.AREAT(i, J)) / s.DEPT(i, J);
    const bool dry = s.DEPT(i, J) == 0.0f || !std::isfinite(w);
    s.WID = dry ? 0.0f : static_cast<float>(w);
    tube_source(s, i, grains);
    const double wid = s.WID;
    for (int K = 1; K <= nf; ++K) {
      // Pick-up and deposition are stored as rates per unit length of
      // channel (ft2/s): REACT and the bed-material continuity each multiply
      // them by their own step in seconds.
      if (exchange) {
        const double wf = s.WFALL(K);
        s.ERSRC(Ip, L, K, J) = dry ? 0.0f : static_cast<float>(wid * wf * s.CA(K));
        s.DEPCF(Ip, L, K, J) = dry ? 0.0f : static_cast<float>(std::fabs(wid * wf * s.ALF(K)));
      }
    }
  }
}

void SOURCE(const int& i) {
  State& s = st();
  tube_source(s, i, section_grains(s, i));
}

namespace {

// The exchange rates of point I, class K, tube J over a sub-step dt, per unit
// volume of water: pick-up src (1/s) and settling rate k (1/s). With ISEDB 0
// the exchange is kept to a relaxation number k dt of at most 3 in one
// sub-step: pick-up and settling are slowed by the same factor, so the
// concentration the exchange drives to, pick-up over settling, stays.
struct Rates {
  double src, k;
};
Rates rates(const State& s, int I, int L, int K, int J, double dt) {
  const double A = s.ATS(I, L, J);
  double er = s.ERSRC(I, L, K, J), dp = s.DEPCF(I, L, K, J);
  if (s.ISEDB == 0 && dp * dt > 3.0 * A) {
    const double f = 3.0 * A / (dp * dt);
    er *= f;
    dp *= f;
  }
  return {er / A, dp / A};
}

}  // namespace

void REACT(const int& I, const int& L, const int& K, const int& J) {
  State& s = st();
  const double A = s.ATS(I, L, J);
  if (A == 0.0 || inflow_point(s, I, L)) return;
  const double dt = s.DTSUS;
  const Rates r = rates(s, I, L, K, J, dt);
  const double D = 1.0 + dt * r.k;
  const double C0 = s.CSUSO(I, L, K, J);

  // Implicit step of dC/dt = src - k C. Where it would pass the cap of
  // 0.01/Nf, the pick-up stops at the cap: no more is taken from the bed,
  // and a concentration above the cap only settles.
  double C = (dt * r.src + C0) / D;
  const double cmax = 0.01 / s.Nf;
  if (C > cmax) C = std::max(cmax, C0 / D);
  if (C < 0.0) C = 0.0;
  s.CSUS(I, L, K, J) = static_cast<float>(C);
  // What the exchange moved into the water of the point, per foot of
  // channel: the bed gives (or receives) exactly this.
  s.EXVOL(I, L, K, J) = static_cast<float>(
      static_cast<double>(s.EXVOL(I, L, K, J)) +
      A * (static_cast<double>(s.CSUS(I, L, K, J)) - C0));

  // The same step for the streamwise gradient (per foot downstream), with
  // the gradients of the exchange rates per unit volume of water towards the
  // next point upstream (none at the upstream end of the link, nor next to a
  // point without area).
  double dS = 0.0, dk = 0.0;
  if (I != s.II(L) && s.ATS(I + 1, L, J) != 0.0f) {
    const double dx = std::fabs(static_cast<double>(s.REACH(I, L)));
    const Rates up = rates(s, I + 1, L, K, J, dt);
    dS = (r.src - up.src) / dx;
    dk = (r.k - up.k) / dx;
  }
  double G = (dt * dS + static_cast<double>(s.GSUSO(I, L, K, J)) - dt * dk * C) / D;
  if (std::fabs(G) > 1.0e-7) G = G >= 0.0 ? 1.0e-7 : -1.0e-7;
  s.GSUS(I, L, K, J) = static_cast<float>(G);
}

}  // namespace kav
