#include "sediment/transport_total.h"

#include <cmath>

#include "common/fallvel.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/units.h"
#include "sediment/percentiles.h"
#include "sediment/transport_ceiling.h"

namespace kav {

namespace {

constexpr double GRAV_F = 32.175;                             // gravity (ft/s2) of the formulas
constexpr double GSUB = 32.175 * 1.65;                        // g (s - 1) with s = 2.65
constexpr double TONS_PER_DAY = transport::WATER_SHORT_TONS;  // ft3/s of water -> short tons/day

// The current tube as the formulas see it, in double.
struct Tube {
  double V;      // velocity magnitude (ft/s)
  double D;      // depth, the tube's hydraulic radius (ft)
  double S;      // friction slope
  double Q;      // tube discharge magnitude (cfs)
  double ustar;  // shear velocity sqrt(g D S) (ft/s); 0 when the tube is still
  bool moves;    // false: no velocity, slope or depth
};

// A tube with zero velocity, or with a slope or depth of zero or less, carries
// no load: its shear velocity is zero and the logarithmic laws and the
// divisions by u*, V and D have no value there. A NaN passes on to the
// checked mathematics, which ends the run: it is a fault upstream, not a
// still tube.
Tube current_tube(const State& s, int I) {
  Tube t;
  t.V = std::fabs(static_cast<double>(s.VTUBE));
  t.D = s.DEP;
  t.S = s.SLO;
  t.Q = std::fabs(static_cast<double>(s.QTUBE(I)));
  t.moves = !(t.V == 0.0 || t.S <= 0.0 || t.D <= 0.0);
  t.ustar = t.moves ? xsqrt(GRAV_F * t.D * t.S) : 0.0;
  return t;
}

// Stores the capacity of class k, a negative value as 0, and adds it to the
// total.
void store(State& s, int k, double q) {
  const float v = q <= 0.0 ? 0.0f : static_cast<float>(q);
  s.QSK(k) = v;
  s.QSTOT = static_cast<float>(static_cast<double>(s.QSTOT) + v);
}

bool table_wanted(const State& s) { return s.IPRINT >= 2 && s.IPSED != 0; }

// The class table on the sediment listing: heading, one line per class and
// the total.
void class_table(const State& s, const Layout& heading, const Layout& row, const Layout& total) {
  write(UNIT_SEDIMENT_LIST, heading);
  for (int k = 1; k <= s.Nf; ++k) {
    write(UNIT_SEDIMENT_LIST, row, k, s.DRL(k), s.DRU(k), static_cast<double>(s.dD(k)) * s.CONV(1),
          s.FRAC(k), s.QSK(k));
  }
  write(UNIT_SEDIMENT_LIST, total, s.QSTOT);
}

}  // namespace

void YANG(const int& I) {
  State& s = st();
  // Fall velocities from the table at the water temperature, cm/s -> ft/s;
  // they stay in WFALL for every later user until FALLVEL runs again.
  const float T = static_cast<float>((static_cast<double>(s.TEMPF) - 32.0) / 1.8);
  for (int k = 1; k <= s.Nf; ++k)
    s.WFALL(k) = static_cast<float>(static_cast<double>(FVEL(s.DMM(k), T, FVTAB)) / 30.48);

  s.QSTOT = 0.0f;
  const Tube t = current_tube(s, I);
  const double nu = s.VISC;
  for (int k = 1; k <= s.Nf; ++k) {
    double q = 0.0;
    if (t.moves) {
      const double w = s.WFALL(k);
      const double dm = s.DMM(k);  // mm; 304.8 mm per ft
      const double re = t.ustar * dm / (304.8 * nu);
      // Critical velocity over fall velocity. At Re* <= 10^0.06 the
      // denominator of the smooth-bed branch is zero or negative; as Re*
      // falls towards 10^0.06 the critical velocity grows without bound, so
      // such a grain does not move: its load is 0.
      double vcw = 2.05;
      bool below = false;
      if (!(re > 70.0)) {
        const double den = xlog10(re) - 0.06;
        if (den > 0.0)
          vcw = 2.5 / den + 0.66;
        else
          below = true;
      }
      const double X = t.V * t.S / w - vcw * t.S;
      if (!below && X > 0.0) {
        const double L1 = xlog10(w * dm / (304.8 * nu));
        const double L2 = xlog10(t.ustar / w);
        double lc;
        if (dm < 2.0)  // sand
          lc = 5.435 - 0.286 * L1 - 0.457 * L2 + (1.799 - 0.409 * L1 - 0.314 * L2) * xlog10(X);
        else  // 2 mm and coarser
          lc = 4.988 - 0.114 * L1 - 3.608 * L2 + (1.374 - 0.019 * L1 - 0.605 * L2) * xlog10(X);
        const double ct = xpow(10.0, lc);  // ppm by weight
        q = 0.0027 * t.Q * ct * s.FRAC(k);
      }
    }
    store(s, k, q);
  }

  transport::water_ceiling(s, s.QTUBE(I), transport::WATER_SHORT_TONS);
  if (table_wanted(s))
    class_table(s,
                KAV_LAYOUT("(7X,'I     DRL(I)      DRU(I)       dD(I)      FRACTION    ',"
                           "'BED MAT LOAD                          ',/,/)"),
                KAV_LAYOUT("(I8,3F12.7,F12.3,F12.2)"),
                KAV_LAYOUT("(5X,'YANGS TOTAL BED MATERIAL LOAD =    ',E20.8,'TONS/DAY')"));
}

void ACKERS(const int& I) {
  State& s = st();
  s.QSTOT = 0.0f;
  const Tube t = current_tube(s, I);
  const double nu = s.VISC;
  const double G = xpow(GSUB / (nu * nu), 1.0 / 3.0);  // Dgr per ft of diameter
  for (int k = 1; k <= s.Nf; ++k) {
    double q = 0.0;
    if (t.moves) {
      const double d = s.dD(k);
      double Dgr = d * G;
      if (Dgr < 1.0) Dgr = 1.0;
      double n, A, m, C;
      if (Dgr > 60.0) {  // coarse
        n = 0.0;
        A = 0.17;
        m = 1.5;
        C = 0.025;
      } else {  // transition
        const double l = xlog10(Dgr);
        n = 1.0 - 0.56 * l;
        A = 0.23 / xsqrt(Dgr) + 0.14;
        m = 9.66 / Dgr + 1.34;
        C = xpow(10.0, 2.86 * l - l * l - 3.53);
      }
      // Rough-bed velocity law; at a depth of a tenth of the diameter or
      // less it has no positive value and the class does not move.
      const double lw = xlog10(10.0 * t.D / d);
      if (lw > 0.0) {
        const double Fgr = xpow(t.ustar, n) / xsqrt(GSUB * d) * xpow(t.V / (5.6723 * lw), 1.0 - n);
        const double e = Fgr / A - 1.0;
        if (e > 0.0) {
          const double Ggr = C * xpow(e, m);
          const double X = Ggr * 2.65 * d / t.D * xpow(t.V / t.ustar, n);  // by weight
          q = t.Q * X * TONS_PER_DAY * s.FRAC(k);
        }
      }
    }
    store(s, k, q);
  }

  transport::water_ceiling(s, s.QTUBE(I), transport::WATER_SHORT_TONS);
  if (table_wanted(s))
    class_table(s,
                KAV_LAYOUT("(7X,'I     DRL(I)      DRU(I)       dD(I)      FRACTION    ',"
                           "'BED MAT LOAD                           ',/,/)"),
                KAV_LAYOUT("(I5,3F12.7,F12.3,F12.2)"),
                KAV_LAYOUT("(5X,'ACKERS AND WHITE SEDIMENT LOAD =   ',E20.8,'TONS/DAY')"));
}

void ENGHANS(const int& I) {
  State& s = st();
  s.QSTOT = 0.0f;
  const Tube t = current_tube(s, I);
  for (int k = 1; k <= s.Nf; ++k) {
    double q = 0.0;
    if (t.moves) {
      const double d = s.dD(k);
      const double DS = t.D * t.S;
      const double ct = 22.93 * t.S * t.V * xsqrt(0.15 + DS * DS / (2.72 * d * d)) /
                        (0.0027 * xsqrt(d));  // ppm by weight
      q = t.Q * ct * TONS_PER_DAY * 1.0e-6 * s.FRAC(k);
    }
    store(s, k, q);
  }

  transport::water_ceiling(s, s.QTUBE(I), transport::WATER_SHORT_TONS);
  if (table_wanted(s))
    class_table(
        s,
        KAV_LAYOUT("(7X,'I     DRL(I)      DRU(I)       dD(I)      FRACTION    ',"
                   "'BED MAT LOAD                           ',/,/)"),
        KAV_LAYOUT("(I5,3F12.7,F12.3,F12.2)"),
        KAV_LAYOUT("(5X,'ENGELUND AND HANSENS TOTAL BED MAT LOAD =    ',E20.8,'TONS/DAY',/,/)"));
}

void MYPTMU(const int& I) {
  State& s = st();
  float D90 = 0.0f;
  DIST(D90, I);

  s.QSTOT = 0.0f;
  const Tube t = current_tube(s, I);
  // Effective bed shear stress (lb/ft2) from the grain friction factor of a
  // log law on D90.
  double tau = 0.0;
  if (t.moves) {
    const double d90 = D90;
    const double re = t.ustar * d90 / static_cast<double>(s.VISC);
    double Br;
    if (re <= 5.0)
      Br = 2.5 * xlog(re) + 5.5;  // smooth wall
    else if (re <= 15.0)
      Br = 9.5236;
    else if (re <= 70.0)
      Br = 9.5236 - 0.6645 * xlog(re / 15.0);
    else
      Br = 8.5;  // rough wall
    const double Phi = 2.5 * xlog(t.D / d90) + Br;
    const double ugrain = t.V / std::fabs(Phi);  // V sqrt(f'/8), f' = 8 / Phi^2
    tau = xpow(ugrain / t.ustar, 1.5) * 62.4 * t.D * t.S;
  }
  const double W = s.WID;
  for (int k = 1; k <= s.Nf; ++k) {
    double q = 0.0;
    if (t.moves) {
      const double tauc = 4.83912 * s.dD(k);  // 0.047 x 1.65 x 62.4 x d
      const double excess = tau - tauc;
      if (excess > 0.0)  // lb/s per ft of width -> short tons per day over the tube
        q = xpow(excess / 0.22732, 1.5) * W * 43.2 * s.FRAC(k);
    }
    store(s, k, q);
  }

  transport::water_ceiling(s, s.QTUBE(I), transport::WATER_SHORT_TONS);
  if (table_wanted(s))
    class_table(
        s,
        KAV_LAYOUT("(7X,'I     DRL(I)      DRU(I)       dD(I)     FRACTION"
                   "BED MAT LOAD                          ',/,/)"),
        KAV_LAYOUT("(I8,3F12.7,F12.3,F12.2)"),
        KAV_LAYOUT("(5X,'MEYER-PETER MULLER TOTAL BED MATERIAL LOAD = ',E20.8,'TONS/DAY')"));
}

}  // namespace kav
