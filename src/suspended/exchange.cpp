#include "suspended/exchange.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "common/capacities.h"
#include "common/fallvel.h"
#include "common/mathx.h"
#include "common/parallel.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/datatr.h"
#include "sediment/percentiles.h"
#include "sediment/pointvol.h"
#include "sediment/proctab.h"
#include "sediment/transport_bed.h"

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
// tube of the section: the grain sizes of its active layer (DIST), the fall
// velocities of the classes (FALLVEL), and each class's particle parameter
// and critical shear velocity, in SI units.
struct Grains {
  double d50;             // median diameter (m)
  double d90;             // 90th-percentile diameter (m)
  double dstar[Nnf + 1];  // particle parameter of the class
  double ucr2[Nnf + 1];   // its critical shear velocity squared (m2/s2)
  double w[Nnf + 1];      // its fall velocity (m/s)
  double lnw[Nnf + 1];    // and its logarithm
  double cfac[Nnf + 1];   // 0.015 dk / D*^0.3 (m), the reference concentration times a / T^1.5
};

// Largest reference concentration of van Rijn's profile (volumetric).
constexpr double C0_MAX = 0.65;

// The grains of a section of median and 90th-percentile diameters d50, d90
// (m), with the fall velocities FALLVEL has set.
Grains grains_of(const State& s, double d50, double d90) {
  Grains g;
  const double gp = (static_cast<double>(s.SGRAV) - 1.0) * G_SI;
  g.d50 = d50;
  g.d90 = d90;
  const double nu = static_cast<double>(s.VISC) * FT2;
  const double scale = xpow(gp / (nu * nu), 1.0 / 3.0);
  for (int K = 1; K <= s.Nf; ++K) {
    const double dk = static_cast<double>(s.dD(K)) * FT;
    g.dstar[K] = dk * scale;
    const bool grain = g.dstar[K] > 0.0;
    g.ucr2[K] = grain ? vanrijn::critical_shields(g.dstar[K]) * gp * dk : 0.0;
    g.cfac[K] = grain ? 0.015 * dk / xpow(g.dstar[K], 0.3) : 0.0;
    g.w[K] = static_cast<double>(s.WFALL(K)) * FT;
    g.lnw[K] = g.w[K] > 0.0 ? std::log(g.w[K]) : -INFINITY;
  }
  return g;
}

Grains section_grains(State& s, int i) {
  DIST(s.D90, i);
  FALLVEL();
  return grains_of(s, static_cast<double>(s.D50SEC(i)) * FT, static_cast<double>(s.D90) * FT);
}

// Depth factor F of the concentration profile: the suspended load of a
// class over the depth, divided by the discharge and by the reference
// concentration, van Rijn's F = ((a/h)^Z' - (a/h)^1.2) / ((1 - a/h)^Z'
// (1.2 - Z')), which integrates the Rouse profile with the suspension
// number Z' from the reference level a to the surface (at Z' = 1.2 its
// limit). His closed form rises again for suspension numbers beyond the one
// where it is smallest, 1.2 + 1/(-ln(1 - a/h)) (about h/a), which no
// profile does: there it keeps its smallest value, also without any shear
// (Z' unbounded). The logarithms of a/h and 1 - a/h and (a/h)^1.2 are the
// tube's.
struct Profile {
  double ln_ah, ln_gap, ah12, zmin;
  explicit Profile(double ah)
      : ln_ah(std::log(ah)),
        ln_gap(std::log1p(-ah)),
        ah12(std::exp(1.2 * ln_ah)),
        zmin(1.2 - 1.0 / ln_gap) {}
  double depth_factor(double zp) const {
    const double z = std::min(zp, zmin);
    if (std::fabs(z - 1.2) < 1e-9) return -ah12 * ln_ah / std::exp(1.2 * ln_gap);
    return (std::exp(z * ln_ah) - ah12) / (std::exp(z * ln_gap) * (1.2 - z));
  }
};

// The tube values the exchange terms are formed from (ft, ft/s).
struct TubeFlow {
  float dep, vtube, slo;
};

// CA and ALF of the tube t (DEP, VTUBE, SLO) on the bed g, from one
// concentration profile per class (van Rijn 1984, suspended load):
//   - the reference level a = 3 d90 (the grain roughness of a plane bed),
//     at least 0.01 h and at most h/2;
//   - the reference concentration of the class, as if the bed were of that
//     class alone, 0.015 (dk/a) T^1.5 / D*^0.3 with its own transport stage
//     T and particle parameter D*, times its fraction P in the active layer
//     (what the bed offers of it); none below its critical shear (T <= 0)
//     and none for a class the flow cannot suspend (w / (0.4 u*) > 5);
//   - the deposition factor: the reference concentration over the depth
//     mean of the profile, 1 / F with the suspension number Z' = w /
//     (beta kappa u*) + phi, beta = 1 + 2 (w/u*)^2 (w/u* at most 1), phi =
//     2.5 (w/u*)^0.8 (ca/0.65)^0.4; it does not depend on P.
// Pick-up over deposition, CA/ALF, is then P ca F: the depth-mean
// concentration of the class at equilibrium. The values of class K go to
// ca[K], alf[K]; true when the tube has no shear velocity.
bool tube_source(const State& s, int i, const Grains& g, const TubeFlow& t, float* ca_out,
                 float* alf_out) {
  // SI copies of the tube values (m, s).
  double h = static_cast<double>(t.dep) * FT;
  const double u = static_cast<double>(t.vtube) * FT;
  const double ustar = xsqrt(G_SI * h * std::fabs(static_cast<double>(t.slo)));

  // The grain Chezy coefficient needs a depth and a D90: a dry tube counts
  // as 0.1 m deep, a missing D90 as 1.8 d50.
  double d90 = g.d90;
  if (h <= 0.0) h = 0.1;
  if (d90 <= 0.0) d90 = g.d50 * 90.0 / 50.0;
  const double a = std::min(std::max(0.01 * h, 3.0 * d90), 0.5 * h);
  const Profile profile(a / h);
  const double chezy = 18.0 * xlog10(4.0 * h / d90);
  // Grain shear velocity squared; a Chezy coefficient of 0 or less (a D90
  // of a quarter of the depth or more) leaves no grain shear.
  const double ug = chezy > 0.0 ? std::fabs(u) * SQRT_G_SI / chezy : 0.0;
  const double ug2 = ug * ug;
  const bool no_shear = ustar <= 0.0;
  const double ln_us = no_shear ? 0.0 : std::log(ustar);
  for (int K = 1; K <= s.Nf; ++K) {
    const double P = s.PFRAC(i, K);
    const double w = g.w[K];
    const double ucr2 = g.ucr2[K];
    const double T = ucr2 > 0.0 && std::isfinite(ucr2) ? (ug2 - ucr2) / ucr2 : 0.0;
    const bool suspended = !no_shear && w / (0.4 * ustar) <= 5.0;
    double ca = 0.0;
    if (T > 0.0 && suspended) ca = std::min(C0_MAX, g.cfac[K] / a * T * std::sqrt(T));
    ca_out[K] = static_cast<float>(ca * P);
    double zp = INFINITY;
    if (!no_shear) {
      const double r = w / ustar;
      const double rb = std::min(r, 1.0);
      const double beta = 1.0 + 2.0 * rb * rb;
      // 2.5 r^0.8 (ca/0.65)^0.4
      const double phi =
          ca > 0.0 && w > 0.0
              ? 2.5 * std::exp(0.8 * (g.lnw[K] - ln_us) + 0.4 * std::log(ca / C0_MAX))
              : 0.0;
      zp = w / (beta * 0.4 * ustar) + phi;
    }
    alf_out[K] = static_cast<float>(1.0 / profile.depth_factor(zp));
  }
  return no_shear;
}

// The console line of a tube without shear, once for every class.
void shearless_lines(int n) {
  for (int k = 0; k < n; ++k) units::console("SHEAR VEL U0<0 !");
}

// What the exchange terms of a section leave besides its own tables: the
// console lines it writes and the values of the current section and tube.
struct SectionExchange {
  int lines = 0;  // console lines of tubes without shear, so far
  GrainSizes sizes{};
  TubeFlow tube{};  // the last tube's
  float wid = 0.0f;
  float ca[Nnf + 1] = {}, alf[Nnf + 1] = {};
};

// The mixing coefficients of working section i of link L and, on the bed
// grains (sizes from grains(), called after the coefficients), the
// exchange terms of its tubes; the section's own tables only.
template <class GrainsOf>
void section_exchange(State& s, int i, int L, GrainsOf grains, SectionExchange& out) {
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
  const Grains g = grains();
  for (int J = 1; J <= nt; ++J) {
    const TubeFlow t{s.DEPT(i, J), s.VELT(i, J), s.SLOPT(i, J)};
    // A tube without depth has no width: it neither picks up nor deposits.
    const double w = static_cast<double>(s.AREAT(i, J)) / s.DEPT(i, J);
    const bool dry = s.DEPT(i, J) == 0.0f || !std::isfinite(w);
    out.tube = t;
    out.wid = dry ? 0.0f : static_cast<float>(w);
    if (tube_source(s, i, g, t, out.ca, out.alf)) out.lines += nf;
    const double wid = out.wid;
    for (int K = 1; K <= nf; ++K) {
      // Pick-up and deposition are stored as rates per unit length of
      // channel (ft2/s): REACT and the bed-material continuity each multiply
      // them by their own step in seconds.
      if (exchange) {
        const double wf = s.WFALL(K);
        s.ERSRC(Ip, L, K, J) = dry ? 0.0f : static_cast<float>(wid * wf * out.ca[K]);
        s.DEPCF(Ip, L, K, J) = dry ? 0.0f : static_cast<float>(std::fabs(wid * wf * out.alf[K]));
      }
    }
  }
}

// The values of the current tube and section as the exchange terms of a
// section leave them (with a tube: its CA, ALF, DEP, VTUBE, SLO, WID).
void leave_current(State& s, const SectionExchange& e) {
  if (s.nstube < 1) return;
  s.DEP = e.tube.dep;
  s.VTUBE = e.tube.vtube;
  s.SLO = e.tube.slo;
  s.WID = e.wid;
  for (int K = 1; K <= s.Nf; ++K) {
    s.CA(K) = e.ca[K];
    s.ALF(K) = e.alf[K];
  }
}

}  // namespace

void SOMAIN(const int& i, const int& L) {
  State& s = st();
  s.DTSUS = static_cast<float>(static_cast<double>(s.DELTB) * s.TUNIT);
  SectionExchange e;
  try {
    section_exchange(
        s, i, L, [&] { return section_grains(s, i); }, e);
  } catch (...) {
    shearless_lines(e.lines);
    throw;
  }
  shearless_lines(e.lines);
  leave_current(s, e);
}

void SOMAIN_SECTIONS(const int& L, const int& n, void (*prepare)(int i)) {
  State& s = st();
  s.DTSUS = static_cast<float>(static_cast<double>(s.DELTB) * s.TUNIT);
  if (n < 1) return;
  // The fall velocities do not depend on the section.
  FALLVEL();
  static std::vector<SectionExchange> done;
  done.assign(static_cast<std::size_t>(n), SectionExchange{});
  std::exception_ptr error;
  const int failed = parallel::run_tasks(
      n,
      [&](int t, int) {
        const int i = t + 1;
        SectionExchange& e = done[static_cast<std::size_t>(t)];
        if (prepare) prepare(i);
        section_exchange(
            s, i, L,
            [&] {
              e.sizes = grain_sizes(i);
              s.D50SEC(i) = e.sizes.d50;
              s.DKS(ws_point(i), s.LCUR) = e.sizes.d84;
              return grains_of(s, static_cast<double>(e.sizes.d50) * FT,
                               static_cast<double>(e.sizes.d90) * FT);
            },
            e);
      },
      &error);
  // The console lines in the order of the sections, up to a section that
  // failed.
  for (int t = 0; t < n && t <= failed; ++t)
    shearless_lines(done[static_cast<std::size_t>(t)].lines);
  if (failed < n) std::rethrow_exception(error);
  const SectionExchange& last = done[static_cast<std::size_t>(n - 1)];
  s.D16 = last.sizes.d16;
  s.D84 = last.sizes.d84;
  s.D90 = last.sizes.d90;
  leave_current(s, last);
}

void SOMAIN_SIZES(const int& i, const int& L) {
  State& s = st();
  static_cast<void>(L);
  s.DTSUS = static_cast<float>(static_cast<double>(s.DELTB) * s.TUNIT);
  // The sizes and fall velocities that section_grains() leaves; the grains
  // it would form from them are not wanted here (this step's suspended load
  // formed them from the same classes and water before the routing).
  DIST(s.D90, i);
  FALLVEL();
  // The console line of a tube without shear, once for every class, as
  // SOMAIN writes it.
  for (int J = 1; J <= s.nstube; ++J) {
    const double h = static_cast<double>(s.DEPT(i, J)) * FT;
    const double ustar = xsqrt(G_SI * h * std::fabs(static_cast<double>(s.SLOPT(i, J))));
    if (ustar <= 0.0)
      for (int K = 1; K <= s.Nf; ++K) units::console("SHEAR VEL U0<0 !");
  }
}

void SOURCE(const int& i) {
  State& s = st();
  float ca[Nnf + 1], alf[Nnf + 1];
  const bool no_shear =
      tube_source(s, i, section_grains(s, i), TubeFlow{s.DEP, s.VTUBE, s.SLO}, ca, alf);
  for (int K = 1; K <= s.Nf; ++K) {
    s.CA(K) = ca[K];
    s.ALF(K) = alf[K];
    if (no_shear) units::console("SHEAR VEL U0<0 !");
  }
}

namespace {

// The exchange rates of a point over a sub-step dt, per unit volume of
// water (tube area A, pick-up er and deposition coefficient dp, ft2/s):
// pick-up src (1/s) and settling rate k (1/s). With ISEDB 0 the exchange is
// kept to a relaxation number k dt of at most 3 in one sub-step: pick-up
// and settling are slowed by the same factor, so the concentration the
// exchange drives to, pick-up over settling, stays.
struct Rates {
  double src, k;
};
inline Rates rates(int isedb, double A, double er, double dp, double dt) {
  if (isedb == 0 && dp * dt > 3.0 * A) {
    const double f = 3.0 * A / (dp * dt);
    er *= f;
    dp *= f;
  }
  return {er / A, dp / A};
}

// The rows of one link, class and tube that the exchange reads and writes,
// point I at index I - 1, each row's bounds checked once.
struct ReactRows {
  int n = 0;
  bool inflow_top = false;  // point n holds the inflow's concentration
  const float *ats, *er, *dp, *cso, *gso, *reach;
  float *cs, *gs, *ex;
  ReactRows(State& s, int L, int K, int J) {
    n = s.II(L);
    inflow_top = inflow_point(s, n, L);
    const int m = n >= 1 ? n : 1;
    static_cast<void>(decltype(s.ATS)::offset(m, L, J));
    static_cast<void>(decltype(s.ERSRC)::offset(m, L, K, J));
    static_cast<void>(decltype(s.REACH)::offset(m, L));
    ats = &s.ATS(1, L, J);
    er = &s.ERSRC(1, L, K, J);
    dp = &s.DEPCF(1, L, K, J);
    cso = &s.CSUSO(1, L, K, J);
    gso = &s.GSUSO(1, L, K, J);
    reach = &s.REACH(1, L);
    cs = &s.CSUS(1, L, K, J);
    gs = &s.GSUS(1, L, K, J);
    ex = &s.EXVOL(1, L, K, J);
  }
};

// Pick-up and deposition over dt at point I of the rows r.
inline void react_point(const ReactRows& r, int I, double dt, double cmax, int isedb) {
  const int p = I - 1;
  const double A = r.ats[p];
  if (A == 0.0 || (I == r.n && r.inflow_top)) return;
  const Rates k = rates(isedb, A, r.er[p], r.dp[p], dt);
  const double D = 1.0 + dt * k.k;
  const double C0 = r.cso[p];

  // Implicit step of dC/dt = src - k C. Where it would pass the cap of
  // 0.01/Nf, the pick-up stops at the cap: no more is taken from the bed,
  // and a concentration above the cap only settles.
  double C = (dt * k.src + C0) / D;
  if (C > cmax) C = std::max(cmax, C0 / D);
  if (C < 0.0) C = 0.0;
  r.cs[p] = static_cast<float>(C);
  // What the exchange moved into the water of the point, per foot of
  // channel: the bed gives (or receives) exactly this.
  r.ex[p] =
      static_cast<float>(static_cast<double>(r.ex[p]) + A * (static_cast<double>(r.cs[p]) - C0));

  // The same step for the streamwise gradient (per foot downstream), with
  // the gradients of the exchange rates per unit volume of water towards the
  // next point upstream (none at the upstream end of the link, nor next to a
  // point without area).
  double dS = 0.0, dk = 0.0;
  if (I != r.n && r.ats[p + 1] != 0.0f) {
    const double dx = std::fabs(static_cast<double>(r.reach[p]));
    const Rates up = rates(isedb, r.ats[p + 1], r.er[p + 1], r.dp[p + 1], dt);
    dS = (k.src - up.src) / dx;
    dk = (k.k - up.k) / dx;
  }
  double G = (dt * dS + static_cast<double>(r.gso[p]) - dt * dk * C) / D;
  if (std::fabs(G) > 1.0e-7) G = G >= 0.0 ? 1.0e-7 : -1.0e-7;
  r.gs[p] = static_cast<float>(G);
}

}  // namespace

void REACT(const int& I, const int& L, const int& K, const int& J) {
  State& s = st();
  static_cast<void>(s.ATS(I, L, J));  // the point lies in the tables
  const ReactRows r(s, L, K, J);
  react_point(r, I, s.DTSUS, 0.01 / s.Nf, s.ISEDB);
}

void REACT_LINK(const int& L, const int& K, const int& J) {
  State& s = st();
  const ReactRows r(s, L, K, J);
  const double dt = s.DTSUS, cmax = 0.01 / s.Nf;
  for (int I = r.n; I >= 1; --I) react_point(r, I, dt, cmax, s.ISEDB);
}

}  // namespace kav
