// Depth solvers and section limits of the steady profile: WSELIMT, CRITCLD,
// NORMALD, SEQUENT.
//
// Critical and normal depths are bisections on the water-surface elevation
// between 0.05 ft above the lowest bed point and 20 ft above the top of the
// search ZTOP. Both functions have a known sign at the bed itself: a thin
// sheet of water passing a discharge is supercritical (f of the critical
// search negative) and conveys too little (f of the normal search
// positive). So when the bottom of the bracket already lies above the root,
// the root lies between the bed and the bracket's bottom, and it is searched
// there; raising the top of the bracket is only for a root above it.
#include "hydraulics/depth.h"

#include <cmath>

#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/critical.h"
#include "hydraulics/datatr.h"
#include "hydraulics/profile.h"

namespace kav {
namespace {

using profile::Wetted;
using profile::wetted;

constexpr int MAX_RAISES = 10;    // raises of the bracket top by 20 ft
constexpr int MAX_HALVINGS = 60;  // bisections of one search
constexpr float NO_NORMAL_WS = 99999.0f;
constexpr float NO_NORMAL_DEPTH = 999.9f;

// The two searches differ in their function, their raised-bracket note and
// the order of the interval and sign tests (immaterial in practice: a
// bracket is always wider than the tolerance when it has no sign change).
struct Search {
  enum Kind { CRITICAL, NORMAL } kind;
  int i;
  double q;
  double g;
  double sqrt_s0;  // NORMAL only
  // Area and hydraulic depth of the last evaluation.
  float a = 0, d = 0;

  float f(float ws) {
    const Wetted w = wetted(i, ws);
    a = w.A;
    d = w.D;
    if (kind == CRITICAL) {
      const double b = static_cast<double>(w.A) / w.D;  // water-surface width
      const double a3 = static_cast<double>(w.A) * w.A * w.A;
      return r4(1.0 - st().ALPHA(i) * q * q * b / (g * a3));
    }
    return r4(q - w.K * sqrt_s0);
  }

  // Whether f at the bottom of the bracket says the root lies below it.
  bool root_below(float flo) const { return kind == CRITICAL ? flo > 0.0f : flo < 0.0f; }
  // Sign of f at the bed (depth -> 0 with a discharge).
  float at_bed() const { return kind == CRITICAL ? -1.0f : 1.0f; }

  void note_raise() const {
    if (st().IPRINT < 2) return;
    if (kind == CRITICAL)
      write(UNIT_MAIN,
            KAV_LAYOUT("(5X,'TRIAL WATER SURFACE ELEVATIONS FOR CRITICAL DEPTH',/,5X,"
                       "'ARE NOT GOOD AT SECTION ',I5,/,5X,"
                       "'NEW MAXIMUM WATER SURFACE ELEVATION IS ASSUMED.')"),
            i);
    else
      write(UNIT_MAIN,
            KAV_LAYOUT("(5X,'INITIAL CHOICE OF WATER SURFACE ELEVS. FOR ',/,"
                       "'   NORMAL DEPTH COMPUTATIONS ARE NOT PROPER AT SECT',I5,/,"
                       "'   NEW MAXIMUM WATER SURFACE ELEVATION IS ASSIGNED.')"),
            i);
  }

  // The bisection; returns the water-surface elevation found. May raise
  // ZTOP(i).
  float run() {
    State& s = st();
    const float tol = s.TOLWS;
    float lo = r4(static_cast<double>(s.ZMIN(i)) + 0.05);
    int halvings = 0;
    int raises = 0;
    bool at_bed_bracket = false;
    for (;;) {  // a fresh bracket
      float hi = r4(static_cast<double>(s.ZTOP(i)) + 20.0);
      float mid = r4((static_cast<double>(lo) + hi) / 2.0);
      float flo = f(lo);
      float fhi = f(hi);
      float fmid = f(mid);
      bool raise = false;
      for (;;) {
        if (std::fabs(fmid) <= tol) return mid;
        if (kind == CRITICAL && std::fabs(static_cast<double>(hi) - lo) <= tol)
          return r4((static_cast<double>(lo) + hi) / 2.0);
        if (static_cast<double>(fhi) * flo > 0.0) {
          if (!at_bed_bracket && root_below(flo)) {
            // The root lies between the bed and the bracket's bottom.
            at_bed_bracket = true;
            hi = lo;
            fhi = flo;
            lo = s.ZMIN(i);
            flo = at_bed();
          } else {
            note_raise();
            if (++raises > MAX_RAISES) return mid;
            raise = true;
            break;
          }
        } else {
          if (kind == NORMAL && std::fabs(static_cast<double>(lo) - hi) <= tol)
            return r4((static_cast<double>(lo) + hi) / 2.0);
          const double c = static_cast<double>(fhi) * fmid;
          if (c > 0.0) {
            hi = mid;
            fhi = fmid;
          } else if (c < 0.0) {
            lo = mid;
            flo = fmid;
          }
          if (++halvings > MAX_HALVINGS) return mid;
        }
        mid = r4((static_cast<double>(lo) + hi) / 2.0);
        fmid = f(mid);
      }
      if (raise) s.ZTOP(i) = r4(static_cast<double>(s.ZTOP(i)) + 20.0);
    }
  }
};

}  // namespace

void WSELIMT() {
  State& s = st();
  for (int i = 1; i <= s.NXS; ++i) {
    const int n = itrunc(s.ZSEC(i, 1));
    s.NPTS(i) = n;
    float zmin = 99999.0f;
    float zmax = -99999.0f;
    for (int j = 3; j <= n + 2; ++j) {
      const float z = s.ZSEC(i, j);
      if (z < zmin) zmin = z;
      if (z > zmax) zmax = z;
    }
    s.ZMIN(i) = zmin;
    s.ZMAX(i) = zmax;
  }
}

void CRITCLD() {
  State& s = st();
  s.FLGSUB = 0.0f;
  if (s.IPRINT > 0)
    write(UNIT_MAIN, KAV_LAYOUT("(/,/,25X,'CRITICAL      CRITICAL      ',/,25X,"
                                "' DEPTH        W.S. ELV',/,25X,"
                                "'***********************',/)"));
  for (int i = 1; i <= s.NXS; ++i) {
    Search srch{Search::CRITICAL, i, s.QSEC(i), s.GRAVS, 0.0};
    const float ws = srch.run();
    s.WSC(i) = ws;
    s.WSSEQ(i) = ws;
    s.DC(i) = r4(static_cast<double>(ws) - s.ZBOT(i));
    s.DSEQ(i) = s.DC(i);
    if (s.IPRINT > 0) write(UNIT_MAIN, KAV_LAYOUT("(23X,F10.4,5X,F10.4)"), s.DC(i), s.WSC(i));
  }
}

void NORMALD() {
  State& s = st();
  s.FLGSUB = 0.0f;
  const double g = s.GRAVS;
  if (s.IPRINT > 0) {
    write(UNIT_MAIN, KAV_LAYOUT("(/,/,18X,'*************************************',/,18X,'*',"
                                "'   NORMAL DEPTH PROPERTIES TABLE   ','*',/,18X,"
                                "'*************************************',/,/)"));
    write(UNIT_MAIN, KAV_LAYOUT("(/,/,5X,'STA.   BOTTOM  BOTTOM     FLOW     NORM FLOW  FR.',"
                                "4X,'NORMAL      NORMAL')"));
    write(UNIT_MAIN, KAV_LAYOUT("(5X,' ID     ELEV   SLOPE      AREA     VELOCITY   N0.',4X,"
                                "'DEPTH       W.S. ELV.',/,5X,74('*'),/,/)"));
  }
  for (int i = 1; i <= s.NXS; ++i) {
    const double q = s.QSEC(i);
    float area, vel;
    if (s.S0(i) <= 0.0f) {
      // The bed does not fall: no normal depth.
      s.WSN(i) = NO_NORMAL_WS;
      s.DN(i) = NO_NORMAL_DEPTH;
      s.ALPHA(i) = 1.0f;
      s.FR(i) = 0.001f;
      area = 99999.0f;
      vel = 0.001f;
    } else {
      Search srch{Search::NORMAL, i, q, g, xsqrt(s.S0(i))};
      const float ws = srch.run();
      s.WSN(i) = ws;
      s.DN(i) = r4(static_cast<double>(ws) - s.ZBOT(i));
      area = srch.a;
      s.FR(i) = profile::froude(q, srch.a, srch.d, s.ALPHA(i), g);
      vel = r4(q / srch.a);
    }
    if (s.IPRINT > 0)
      write(UNIT_MAIN, KAV_LAYOUT("(5X,I5,F8.2,E10.3,E12.5,F8.2,F6.3,2E12.5)"), itrunc(s.STA(i)),
            s.ZBOT(i), s.S0(i), area, vel, s.FR(i), s.DN(i), s.WSN(i));
  }

  // Flagged control sections: an inner one, the upstream end in subcritical
  // flow and the downstream end in supercritical flow cannot hold their
  // stage as a control of the profile; they become critical controls. The
  // one section of a link of one section keeps its stage.
  for (int i = 1; i <= s.NXS; ++i) {
    if (s.ISWITW(i) != 1) continue;
    const Wetted w = wetted(i, s.WSE(i));
    if (s.ALPHA(i) <= 0.0f) s.ALPHA(i) = 1.1f;
    const float fr = profile::froude(s.QSEC(i), w.A, w.D, s.ALPHA(i), g);
    s.FR(i) = fr;
    const bool critical =
        s.NXS > 1 && ((i == 1 && fr < 1.0f) || (i == s.NXS && fr > 1.0f) || (i > 1 && i < s.NXS));
    if (!critical) continue;
    // The downstream end's stage lies below critical depth (a free
    // overfall): critical depth is the control, and the listing says so.
    if (i == s.NXS && s.LCUR >= 1 && s.LCUR <= s.JLINKS && s.NXS <= s.II(s.LCUR))
      say_critical(ws_point(i), s.LCUR, s.WSC(i));
    s.WSE(i) = r4(static_cast<double>(s.WSC(i)) + 0.001);
    s.FR(i) = 1.0f;
    wetted(i, s.WSC(i));
  }
}

void SEQUENT(const int& I_, const int& J_) {
  State& s = st();
  const int I = I_;
  const int J = J_;
  const double q = s.QSEC(I);
  const double g = s.GRAVS;
  auto momentum = [&](float ws) {
    const Wetted w = wetted(I, ws);
    return r4(q * q / (g * w.A) + static_cast<double>(w.A) * s.YBAR(I));
  };
  auto set_to = [&](float ws) {
    s.WSSEQ(I) = ws;
    s.DSEQ(I) = r4(static_cast<double>(ws) - s.ZBOT(I));
  };
  auto give_up = [&]() {
    if (s.IPRINT > 0)
      write(UNIT_MAIN,
            KAV_LAYOUT("(10X,'AT STATION',F10.2,'SEQ ELV TO',F10.2,' IS ABOVE',/,10X,"
                       "'THE MAXIMUM CHANNEL BOTTOM ELEVATION.IT WILL BE SET EQUAL TO',/,10X,"
                       "'CRITICAL WATER SURFACE ELEVATION',F10.2)"),
            s.STA(I), s.WSE(I), s.WSC(I));
    set_to(s.WSC(I));
  };

  // Momentum of section I at its present water surface (area A1 of the
  // caller's last evaluation, YBAR of that evaluation).
  const float mt = r4(q * q / (g * s.A1) + static_cast<double>(s.A1) * s.YBAR(I));
  float lo = r4(static_cast<double>(s.WSC(I)) + 0.0001);
  float hi = r4(static_cast<double>(s.ZTOP(I)) + 40.0);

  if (std::fabs(static_cast<double>(s.WSE(I)) - s.WSC(I)) <= 0.05) {
    s.WSSEQ(I) = s.WSC(I);
    s.DSEQ(I) = s.DC(I);
    return;
  }
  if (s.ISWITW(J) == 1) {
    hi = r4(static_cast<double>(s.ZTOP(I)) - 0.1);
  } else if (s.WSE(I) < s.WSE(J) && std::fabs(static_cast<double>(s.WSE(I)) - s.WSE(J)) <= 0.05) {
    s.WSSEQ(I) = s.WSSEQ(J);
    s.DSEQ(I) = s.DSEQ(J);
    return;
  }

  for (int pass = 1; pass <= 3; ++pass) {
    float mlo = momentum(lo);
    const float mhi = momentum(hi);
    const float v = r4((static_cast<double>(mt) - mlo) * (static_cast<double>(mt) - mhi));
    if (std::fabs(v) <= 0.05f) {
      // One end of the bracket already holds the target momentum: that end
      // is the sequent.
      const bool lo_nearer =
          std::fabs(static_cast<double>(mt) - mlo) <= std::fabs(static_cast<double>(mt) - mhi);
      set_to(lo_nearer ? lo : hi);
      return;
    }
    if (v < 0.0f) {
      for (int n = 1; n <= MAX_HALVINGS; ++n) {
        const float mid = r4((static_cast<double>(lo) + hi) / 2.0);
        const float mm = momentum(mid);
        if (std::fabs(static_cast<double>(mt) - mm) <= 0.05 ||
            std::fabs(static_cast<double>(mid) - lo) <= 0.05) {
          set_to(mid);
          return;
        }
        if (mm > mt)
          hi = mid;
        else
          lo = mid;
      }
      if (s.IPRINT > 0)
        write(UNIT_MAIN,
              KAV_LAYOUT("(5X,'NO CONVERGENCE IN SEQUENT DEPTH COMPUTATIONS AFTER',I5,"
                         "'ITERATIONS. SEQUENT ELEV. IS SET EQUAL TO CRITICAL ELV.')"),
              MAX_HALVINGS);
      set_to(s.WSC(I));
      return;
    }
    // No bracket: step away from the bottom of the bracket, downwards first
    // (at most 20 steps of 0.1 ft), then once upwards from critical.
    int d = 1;
    int k = 0;
    for (;;) {
      ++k;
      const float trial = r4(static_cast<double>(lo) - 0.1 * k * d);
      const float mtr = momentum(trial);
      if (pass == 3) {
        give_up();
        return;
      }
      if ((d == 1 && mtr > mlo) || (d == -1 && mtr < mlo)) break;  // next bracket pass
      mlo = mtr;
      lo = trial;
      if (k < 20) continue;
      if (d == -1) {
        give_up();
        return;
      }
      d = -1;
      lo = s.WSC(I);
    }
  }
  give_up();  // not reached: the third pass gives up at its first step
}

}  // namespace kav
