#include "sediment/transport_bed.h"

#include <cmath>
#include <string_view>

#include "common/fallvel.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/units.h"
#include "sediment/percentiles.h"
#include "sediment/transport_ceiling.h"

namespace kav {

namespace {

constexpr double FT = 0.3048;     // m per ft
constexpr double FT2 = 0.092903;  // m2 per ft2
constexpr double SQRT2 = 1.4142135623730951;

// d65 (mm) of the Toffaleti formula by working-section index.
constexpr float D65DATA[27] = {
    38.4f, 35.7f, 33.0f, 30.3f, 27.7f, 25.0f, 19.7f, 17.0f, 14.3f,
    23.1f, 32.0f, 40.8f, 49.6f, 58.5f, 62.9f, 62.9f, 67.3f, 76.1f,
    84.9f, 79.4f, 73.8f, 68.3f, 62.7f, 57.2f, 51.6f, 46.1f, 46.1f,
};
using D65Table = Table<float, "D65TAB", 27>;
D65Table make_d65tab() {
  D65Table t;
  for (int i = 1; i <= 27; ++i) t(i) = D65DATA[i - 1];
  return t;
}
const D65Table D65TAB = make_d65tab();

// Schoklitsch's (1934) bed load in feet, seconds and pounds: the load
// 25.03 S^(3/2) (q - qc) / sqrt(d) lb/s per foot of width over a critical
// unit discharge qc = 0.0638 d / S^(4/3) cfs per foot, d in feet (his
// 86.7 and 0.00532 for d in inches, 7000 and 1.944e-5 in kg, m and mm).
constexpr double SCHOKLITSCH_G = 25.03;
constexpr double SCHOKLITSCH_QC = 0.0638;

// A negative load is replaced by 0 (a NaN is carried on).
inline double nonneg(double x) { return x < 0.0 ? 0.0 : x; }

// QSK(k) := q(k) for every class, QSTOT := their sum in class order.
template <class F>
void store_loads(State& s, F&& q) {
  s.QSTOT = 0.0f;
  for (int k = 1; k <= s.Nf; ++k) {
    s.QSK(k) = static_cast<float>(q(k));
    s.QSTOT = static_cast<float>(static_cast<double>(s.QSTOT) + s.QSK(k));
  }
}

// Console lines of a class absent from the bed (written as they are met, for
// every section, tube and sub-step). Constant lines: no formatting work.
void absent_class(std::string_view line) {
  units::console(line);
  units::console("");
  units::console("");
}

// The zone integral of t^(e-1) from 1 to r > 1, (r^e - 1) / e, with its
// limit ln r at e = 0. Written through expm1 it keeps its precision for small
// e and cannot overflow for the steep profiles of coarse grains (e far below
// 0, r^e underflows and the integral tends to -1/e).
double rel_zone(double r, double e) {
  const double lr = xlog(r);
  const double x = e * lr;
  if (std::isnan(x)) [[unlikely]]
    math_domain("EXP", x);
  if (x == 0.0) return lr;
  return std::expm1(x) / e;
}

}  // namespace

namespace vanrijn {

double critical_shields(double dstar) {
  if (dstar <= 4.0) return 0.24 / dstar;
  if (dstar <= 10.0) return 0.14 * xpow(dstar, -0.64);
  if (dstar <= 20.0) return 0.04 * xpow(dstar, -0.1);
  if (dstar <= 150.0) return 0.013 * xpow(dstar, 0.29);
  return 0.055;
}

// F = ((a/h)^Z' - (a/h)^1.2) / ((1 - a/h)^Z' (1.2 - Z')).
// At Z' = 1.2 both numerator and denominator vanish; the factor takes its
// limit -(a/h)^1.2 ln(a/h) / (1 - a/h)^1.2, so it is continuous in Z'.
// The concentration of the profile nowhere exceeds the reference
// concentration, so F cannot exceed its value for a concentration uniform
// over the depth, Z' = 0: (1 - (a/h)^1.2) / 1.2. The approximation of the
// profile behind F (its factor (1 - a/h)^-Z') passes that limit and grows
// without bound as Z' grows; F is held at it. A reference level at or above
// the water surface (a/h >= 1) leaves no depth to integrate over: F = 0.
double suspension_factor(double ah, double zp) {
  if (!(ah < 1.0)) return 0.0;
  const double gap = 1.0 - ah;
  const double lim = (1.0 - xpow(ah, 1.2)) / 1.2;
  double F;
  if (zp == 1.2)
    F = -xpow(ah, 1.2) * xlog(ah) / xpow(gap, 1.2);
  else
    F = (xpow(ah, zp) - xpow(ah, 1.2)) / (xpow(gap, zp) * (1.2 - zp));
  return F < lim ? (F > 0.0 ? F : 0.0) : lim;
}

}  // namespace vanrijn

void VANRIJN(const int& I) {
  State& s = st();

  // Tube values to metres in place (restored on return).
  s.DEP = static_cast<float>(s.DEP * FT);
  s.VTUBE = static_cast<float>(s.VTUBE * FT);
  s.ARE = static_cast<float>(s.ARE * FT2);
  s.WID = static_cast<float>(s.WID * FT);
  // A negative depth is taken as a dry tube for the shear velocity (no run
  // stop on the square root); the depth itself is replaced below.
  const double us =
      s.DEP > 0.0f ? xsqrt(9.81 * s.DEP * std::fabs(static_cast<double>(s.SLO))) : 0.0;
  const double Dg = (static_cast<double>(s.SGRAV) - 1.0) * 9.81;

  float D90 = 0.0f;
  DIST(D90, I);
  s.D50SEC(I) = static_cast<float>(s.D50SEC(I) * FT);
  D90 = static_cast<float>(D90 * FT);
  s.D16 = static_cast<float>(s.D16 * FT);
  s.D84 = static_cast<float>(s.D84 * FT);
  FALLVEL();
  const double nu = s.VISC * FT2;
  const double d50 = s.D50SEC(I);

  // Particle parameter and critical shear (u_c^2).
  const double dstar = d50 * xpow(Dg / (nu * nu), 1.0 / 3.0);
  const double uc2 = vanrijn::critical_shields(dstar) * Dg * d50;

  if (s.DEP <= 0.0f) s.DEP = 0.1f;
  if (D90 <= 0.0f) D90 = static_cast<float>(90.0 * d50 / 50.0);
  const double h = s.DEP;
  const double V = std::fabs(static_cast<double>(s.VTUBE));
  const double W = s.WID;

  // No grains (d50 = 0) or no finite critical shear (no viscosity): no
  // transport stage, no load.
  const bool grains = uc2 > 0.0 && std::isfinite(uc2);

  // Bedforms from the stage of the total shear velocity. Below the critical
  // shear the bed does not move and bears no bedforms (T0 = 0); above
  // T0 = 25 the dunes are washed out (van Rijn's bedform height turns
  // negative there): a flat bed, roughness 3 D90.
  double Dh = 0.0, C = 0.0, carg = 0.0;
  if (grains) {
    const double T0 = std::fmax(0.0, (us * us - uc2) / uc2);
    const double rel = T0 < 25.0 ? xpow(d50 / h, 0.3) * (1.0 - xexp(-0.5 * T0)) * (25.0 - T0) : 0.0;
    Dh = 0.11 * h * rel;
    const double St = 0.015 * rel;
    const double ks = 3.0 * D90 + 1.1 * Dh * (1.0 - xexp(-25.0 * St));
    // Chezy coefficient of the total roughness. The log law holds for a
    // roughness below the depth; grains as tall as the flow is deep (or
    // taller) give the flow a roughness of its own depth, C = 18 log10(12):
    // with the roughness itself the coefficient would fall to 0 at
    // ks = 12 R (an infinite grain shear velocity) and turn negative beyond.
    // A tube without area or width (no hydraulic radius): no load.
    const double R = static_cast<double>(s.ARE) / W;
    if (R > 0.0 && std::isfinite(R)) {
      carg = 12.0 * R / std::fmin(ks, R);
      C = 18.0 * xlog10(carg);
    }
  }
  const bool loads = grains && carg > 0.0 && C > 0.0;

  if (!loads) {
    store_loads(s, [](int) { return 0.0; });
  } else {
    // Grain shear velocity and transport stage; below the critical shear
    // (T = 0) nothing moves.
    const double up = 3.132092 * V / C;
    const double T = std::fmax(0.0, (up * up - uc2) / uc2);
    const double dsp = xpow(dstar, 0.3);
    const double qb = 0.053 * xsqrt(Dg) * xpow(d50, 1.5) * xpow(T, 2.1) / dsp;
    const double unit = W * s.SGRAV * 86400.0;  // m2/s of solids to tonnes/day

    // Suspended part: only with a shear velocity to hold grains in
    // suspension (a tube without slope or depth carries bed load only) and
    // grains that move.
    double susp = 0.0;  // F |V| h ca, m2/s
    if (s.ised == 5 && us > 0.0 && T > 0.0) {
      const double a = std::fmax(Dh / 2.0, 0.01 * h);
      const double ca = 0.015 * d50 * xpow(T, 1.5) / (a * dsp);
      // Gradation of the bed, van Rijn's 0.5 (D84/d50 + d50/D16): 1 for a
      // uniform bed, more for a graded one.
      const double sg = 0.5 * (s.D84 / d50 + d50 / s.D16);
      const double ds = std::fabs(d50 * (1.0 + 0.011 * (sg - 1.0) * (T - 25.0)));
      double ws;
      if (ds < 0.0001) {
        ws = Dg * ds * ds / (18.0 * nu);
      } else if (ds < 0.001) {
        ws = 10.0 * nu / ds * (xsqrt(1.0 + 0.01 * Dg * ds * ds * ds / (nu * nu)) - 1.0);
      } else {
        ws = 1.1 * xsqrt(Dg * ds);
      }
      // van Rijn's criterion for the onset of suspension: a shear velocity
      // of at least 4 ws / D* (D* up to 10), 0.4 ws above; below it the
      // grains stay at the bed and there is no suspended load.
      const double ucs = (dstar <= 10.0 ? 4.0 / dstar : 0.4) * ws;
      if (us > ucs) {
        const double r = ws / us;
        const double beta = r <= 0.1 ? 1.0 : (r < 1.0 ? 1.0 + 2.0 * r * r : 3.0);
        const double phi = 2.5 * xpow(r, 0.8) * xpow(ca / 0.65, 0.4);
        const double zp = ws / (beta * 0.4 * us) + phi;
        const double F = vanrijn::suspension_factor(a / h, zp);
        susp = F * V * h * ca;
      }
    }

    store_loads(s, [&](int k) {
      const double p = s.PFRAC(I, k);
      // The bed load is stored first; the suspended load adds to it.
      const float bed = static_cast<float>(nonneg(qb * p * unit));
      return susp == 0.0 ? static_cast<double>(bed) : nonneg(bed + susp * p * unit);
    });
  }
  transport::water_ceiling(s, s.QTUBE(I), transport::WATER_TONNES);

  // Back to feet.
  s.DEP = static_cast<float>(s.DEP / FT);
  s.VTUBE = static_cast<float>(s.VTUBE / FT);
  s.ARE = static_cast<float>(s.ARE / FT2);
  s.WID = static_cast<float>(s.WID / FT);
  s.D50SEC(I) = static_cast<float>(s.D50SEC(I) / FT);
  s.D16 = static_cast<float>(s.D16 / FT);
  s.D84 = static_cast<float>(s.D84 / FT);
  s.VISC = static_cast<float>(nu / FT2);
}

void SCHOKLI(const int& I) {
  State& s = st();
  const double S = s.SLO;
  const double W = s.WID;
  // No slope or no width: no load (the critical discharge and the unit
  // discharge have no finite value there). A class of zero diameter has
  // no grains to move.
  if (!(S > 0.0) || !(W > 0.0)) {
    store_loads(s, [](int) { return 0.0; });
    return;
  }
  const double S43 = xpow(S, 4.0 / 3.0);
  const double S15 = xpow(S, 1.5);
  const double q = std::fabs(static_cast<double>(s.QTUBE(I))) / W;
  store_loads(s, [&](int k) {
    const double d = s.dD(k);
    if (!(d > 0.0)) return 0.0;
    const double qc = SCHOKLITSCH_QC * d / S43;
    return nonneg(SCHOKLITSCH_G * s.PFRAC(I, k) * S15 * (q - qc) / xsqrt(d) * W * 0.454 * 0.001 *
                  86400.0);
  });
  transport::water_ceiling(s, s.QTUBE(I), transport::WATER_TONNES);
}

void SCHOK(const int& I) {
  State& s = st();
  const double S = s.SLO;
  const double W = s.WID;
  // No slope or no width: every class present gets no load; a class of zero
  // diameter (DRL(1) = 0) has no grains to move.
  const bool flow = S > 0.0 && W > 0.0;
  const double S43 = flow ? xpow(S, 4.0 / 3.0) : 0.0;
  const double S15 = flow ? xpow(S, 1.5) : 0.0;
  const double q = flow ? s.QTUBE(I) / W : 0.0;  // signed: no load upstream
  double dl = s.DRL(1);                          // lower limit (mm) of class k
  store_loads(s, [&](int k) {
    const double p = s.PBED0(I, k);
    const double d = SQRT2 * dl / 304.8;
    dl *= 2.0;
    if (p == 0.0) {
      absent_class("     PI=0.000");
      return 0.0;
    }
    if (!flow || !(d > 0.0)) return 0.0;
    const double qc = SCHOKLITSCH_QC * d / S43;
    const double g = nonneg(SCHOKLITSCH_G * p * S15 * (q - qc) / xsqrt(d));  // lb/s per ft
    return g * W * 43.2;
  });
  transport::water_ceiling(s, s.QTUBE(I), transport::WATER_SHORT_TONS);
}

void TOFFA(const int& I) {
  State& s = st();

  // Viscosity of water (ft2/s) from the temperature, as FALLVEL sets it;
  // above 40 degC the value in place stays.
  const double TF = s.TEMPF;
  const double Tc = (TF - 32.0) / 1.8;
  if (Tc <= 10.0) {
    s.VISC = static_cast<float>(1.93e-5 * xexp(-0.03 * Tc));
  } else if (Tc <= 25.0) {
    s.VISC = static_cast<float>(1.41e-5 * xexp(0.02666 * (10.0 - Tc)));
  } else if (Tc <= 40.0) {
    s.VISC = static_cast<float>(9.6e-6 * xexp(0.0207 * (25.0 - Tc)));
  }
  const double visc = s.VISC;
  const double zv = 0.1198 + 0.00048 * TF;
  const double cz = 260.67 - 0.667 * TF;
  const double tt = 1.10 * (0.051 + 0.00009 * TF);

  const double R = s.RSEC(I);
  const double S = std::fabs(static_cast<double>(s.S0(I)));
  // The d65 table covers 27 sections; sections further down the link take
  // its last value (the table ends on a repeated value).
  const double d65 = D65TAB(I <= 27 ? I : 27) / 304.8;
  const double ds = static_cast<double>(s.DEP) * s.SLO;
  // The velocity enters by its magnitude, as in every formula (the
  // capacity step gives the load its sign).
  const double V = std::fabs(static_cast<double>(s.VTUBE));
  // A tube without shear velocity, velocity, hydraulic radius or bed slope
  // carries no load: the zone exponents and the lower-zone load have no
  // finite value there.
  const bool flow = ds > 0.0 && V > 0.0 && R > 0.0 && S > 0.0;

  double AK = 0.0, gLc = 0.0, zc = 0.0;
  if (flow) {
    const double us = xsqrt(32.175 * ds);
    const float XA = static_cast<float>(xpow(100000.0 * visc, 1.0 / 3.0) / (10.0 * us));
    float A;
    F109A(XA, A);
    const float YB = static_cast<float>(100000.0 * XA * S * d65);
    float K4;
    F109B(YB, K4);
    AK = std::fmax(16.0, static_cast<double>(A) * K4);
    gLc = tt * AK / (V * V);  // lower-zone factor before the size term
    zc = V / (cz * R * S);    // exponent per unit fall velocity
  }

  const double R11 = R / 11.24;
  // Ratios of the upper to the lower limit of the middle and upper zones.
  constexpr double MIDDLE = 11.24 / 2.5, UPPER = 2.5;
  double dl = s.DRL(1);  // lower limit (mm) of class k, doubling class by class
  store_loads(s, [&](int k) {
    const double p = s.PFRAC(I, k);
    const double d = SQRT2 * dl / 304.8;
    dl *= 2.0;
    if (p == 0.0) {
      absent_class("      PI=0.00 ");
      return 0.0;
    }
    if (!flow || !(d > 0.0)) return 0.0;
    // Rubey fall velocity, s = 2.65.
    const double X = 36.0 * visc * visc / (53.08875 * d * d * d);
    const double w = xsqrt(53.08875 * d) * (xsqrt(2.0 / 3.0 + X) - xsqrt(X));
    double z = w * zc;
    if (z < 1.5 * zv) z = 1.5 * zv;
    const double gL = 0.6 * p / xpow(gLc * (d / 0.00058), 5.0 / 3.0);
    const double e1 = 1.0 + zv - 0.756 * z, e2 = 1.0 + zv - z, e3 = 1.0 + zv - 1.5 * z;
    // The zones of the profile: bed zone up to yb, lower zone up to R/11.24,
    // middle zone up to R/2.5, upper zone up to R. The loads of the three
    // upper zones follow from the lower zone's gL through the profile's
    // coefficient M = gL e1 / ((R/11.24)^e1 - yb^e1); taken relative to the
    // zone limits, with r1 = R/11.24 / yb,
    //   gB = M yb^e1 = gL / I1,  gM = gL r1^e1 I2 / I1,
    //   gU = gL r1^e1 (11.24/2.5)^e2 I3 / I1,
    // I1..I3 the relative zone integrals: no power of a zone limit is formed,
    // so a steep profile (z in the hundreds, over a flat bed) cannot overflow.
    // The bed zone is two grain diameters thick, but no thicker than the
    // lower zone above it (yb <= R/22.48): as R/11.24 came down to 2d the
    // lower zone's load would be squeezed into a zone of no thickness and
    // the load would grow without bound (I1 -> 0 at R = 22.48 d, negative
    // below); a bed zone sharing the depth up to R/11.24 with the lower zone
    // keeps the load finite and continuous in R and in d.
    const double r1 = std::fmax(R11 / (2.0 * d), 2.0);
    const double I1 = rel_zone(r1, e1);
    const double I2 = rel_zone(MIDDLE, e2);
    const double I3 = rel_zone(UPPER, e3);
    const double up = xpow(r1, e1);  // R/11.24 over the bed zone, e1 <= 1
    const double gB = gL / I1;
    const double gM = gL * up * I2 / I1;
    const double gU = gL * up * xpow(MIDDLE, e2) * I3 / I1;
    return nonneg(gL + gB + gM + gU) * s.WID;
  });
  transport::water_ceiling(s, s.QTUBE(I), transport::WATER_SHORT_TONS);
}

// The breaks are compared as 4-byte values, as the argument is one: X given
// as 0.67 lies on the break and takes the lower range's law.
void F109A(const float& X, float& A) {
  const double x = X;
  double a;
  if (X <= 0.5f) {
    a = 10.195 * xpow(x, -1.4919);
  } else if (X <= 0.67f) {
    a = 37.475 * xpow(x, 0.3862);
  } else if (X <= 0.728f) {
    a = 239.66 * xpow(x, 5.0195);
  } else if (X <= 1.28f) {
    a = 48.7;
  } else {
    a = 24.289 * xpow(x, 2.818);
  }
  A = static_cast<float>(a);
}

void F109B(const float& Y, float& K4) {
  const double y = Y;
  double k;
  if (Y <= 0.25f) {
    k = 1.0;
  } else if (Y <= 0.352f) {
    k = 5.1693 * xpow(y, 1.185);
  } else {
    k = 0.5 * xpow(y, -1.0522);
  }
  K4 = static_cast<float>(k);
}

}  // namespace kav
