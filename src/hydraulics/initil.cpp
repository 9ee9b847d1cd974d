#include "hydraulics/initil.h"

#include <cmath>
#include <string>

#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/critical.h"
#include "hydraulics/geobra.h"
#include "hydraulics/meanbed.h"

namespace kav {

namespace {

constexpr double TOLERANCE = 0.001;  // ft of energy head
constexpr double G = 32.2;           // ft/s2 of the profile's Froude number
constexpr int MAX_NEWTON = 2000;     // Newton steps per point
// Halvings of one Newton step: enough to bring any finite step below a
// positive depth, so that only a step without a finite value, or a point
// below without depth, stops the halving.
constexpr int MAX_HALVINGS = 300;

// One evaluation of point I of the link at its present stage.
struct Eval {
  float V, R, F, Sf;
};

Eval evaluate(int I, int L) {
  State& s = st();
  GEOBRA(I);
  Eval e{};
  e.V = s.VEL(I, L);
  e.R = s.RH(I, L);
  // A point that never had a top width has no finite hydraulic depth: its
  // Froude number is then 0.
  const double hd = static_cast<double>(s.AP(I, L)) / s.WIDTH(I, L);
  e.F = r4(e.V / xsqrt(32.2 * hd));
  const double fact = s.FACT(I, L);
  e.Sf = r4(fact * fact * e.V * e.V / (2.22 * xpow(e.R, 4.0 / 3.0)));
  return e;
}

inline float head(float talwg, float depth, float v) {
  return r4(static_cast<double>(talwg) + depth + static_cast<double>(v) * v / 64.4);
}

// The Newton step of a point has no usable value: the search of the point
// ends at its current depth.
void report_stuck_step(int section, float depth, float step) {
  const State& s = st();
  const char* why =
      std::isfinite(step) ? "cannot be halved below the depth" : "has no finite value";
  write(UNIT_MAIN,
        KAV_LAYOUT("(' Newton step ',A,', backwater computation stopped',' at section ',I3,/,"
                   "' depth =',F10.4,' step =',G12.4)"),
        why, section, depth * s.CONV(1), step * s.CONV(1));
  units::console(std::string(" Newton step ") + why + " at section " + std::to_string(section) +
                 " of link " + std::to_string(s.LNUM(s.LCUR)) +
                 ": point kept at its current depth");
}

// Energy residual of point I at depth D against the point below (head Hb,
// slope Sfb, reach dx): the point is evaluated at that depth.
float residual_at(int I, int L, float D, float Hb, float Sfb, double dx, float& H, Eval& e) {
  State& s = st();
  s.Y(I, L) = r4(static_cast<double>(s.TALWG(I, L)) + D);
  e = evaluate(I, L);
  H = head(s.TALWG(I, L), D, e.V);
  return r4(static_cast<double>(H) -
            (static_cast<double>(Hb) + 0.5 * (static_cast<double>(e.Sf) + Sfb) * dx));
}

// Point I came out supercritical. Above critical depth the residual grows
// with the depth (the head rises, the friction slope falls): a subcritical
// depth exists when the residual at critical depth is not positive, and is
// found by bisection; otherwise the point takes critical depth. D, H and e
// become those of the depth taken.
bool subcritical_or_critical(int I, int L, float Hb, float Sfb, double dx, float& D, float& H,
                             Eval& e) {
  const State& s = st();
  const float talwg = s.TALWG(I, L);
  const float yc = critical_stage(I, 1.0, G);
  const float dc = r4(static_cast<double>(yc) - talwg);
  if (!(dc > 0.0f)) return false;
  float Hc;
  Eval ec;
  const float Ec = residual_at(I, L, dc, Hb, Sfb, dx, Hc, ec);
  if (Ec > 0.0f) {
    D = dc;
    H = Hc;
    e = ec;
    say_critical(I, L, yc);
    return true;
  }
  float lo = dc, hi = r4(2.0 * dc);
  float Hh;
  Eval eh;
  for (int k = 0; k < 60 && residual_at(I, L, hi, Hb, Sfb, dx, Hh, eh) < 0.0f; ++k) {
    lo = hi;
    hi = r4(2.0 * hi);
  }
  for (int k = 0; k < 100; ++k) {
    const float mid = r4(0.5 * (static_cast<double>(lo) + hi));
    const float r = residual_at(I, L, mid, Hb, Sfb, dx, H, e);
    D = mid;
    if (std::fabs(r) <= TOLERANCE || mid == lo || mid == hi) return false;
    (r < 0.0f ? lo : hi) = mid;
  }
  return false;
}

// Above a critical control the friction slope of the control is far above
// that of the reach: the mean of the two ends over a long reach would stand
// the point much too high. The reach is then walked in pieces of at most
// PIECE ft, the water of the pieces in the section of the point above (its
// shape, on the bed interpolated between the two points), and the point
// itself balanced against the last piece. Hb and Sfb become the head and
// slope at the start of the last piece, dx its length, D its depth (the
// first trial of the point). A piece without a subcritical balance leaves
// everything as it was (the reach in one).
constexpr double PIECE = 20.0;  // ft

void walk_pieces(int I, int L, float& Hb, float& Sfb, double& dx, float& D) {
  State& s = st();
  const int m = static_cast<int>(std::ceil(dx / PIECE));
  if (m < 2) return;
  const double piece = dx / m;
  const float talwg = s.TALWG(I, L), below = s.TALWG(I - 1, L);
  const float y_on_entry = s.Y(I, L);
  float hb = Hb, sfb = Sfb, d = D;
  for (int k = 1; k < m; ++k) {
    const double base = below + (static_cast<double>(talwg) - below) * k / m;
    // Energy residual of the piece's end at depth x (the section of point I).
    auto residual = [&](float x, float& h, Eval& e) {
      s.Y(I, L) = r4(static_cast<double>(talwg) + x);
      e = evaluate(I, L);
      h = r4(base + x + static_cast<double>(e.V) * e.V / 64.4);
      return static_cast<double>(h) - (static_cast<double>(hb) + 0.5 * (e.Sf + sfb) * piece);
    };
    // The subcritical root: above critical depth the residual grows with the
    // depth. Bracketed from critical depth upwards, then bisected.
    const float yc = critical_stage(I, 1.0, G);
    float lo = r4(static_cast<double>(yc) - talwg), hi;
    float h = 0.0f;
    Eval e{};
    if (!(lo > 0.0f) || residual(lo, h, e) > 0.0) {
      s.Y(I, L) = y_on_entry;
      return;
    }
    hi = r4(std::max(2.0 * lo, static_cast<double>(d)));
    for (int j = 0; j < 60 && residual(hi, h, e) < 0.0; ++j) {
      lo = hi;
      hi = r4(2.0 * hi);
    }
    for (int j = 0; j < 100; ++j) {
      const float mid = r4(0.5 * (static_cast<double>(lo) + hi));
      const double r = residual(mid, h, e);
      d = mid;
      if (std::fabs(r) <= TOLERANCE || mid == lo || mid == hi) break;
      (r < 0.0 ? lo : hi) = mid;
    }
    hb = h;
    sfb = e.Sf;
  }
  Hb = hb;
  Sfb = sfb;
  dx = piece;
  D = d;
  s.Y(I, L) = r4(static_cast<double>(talwg) + d);
}

}  // namespace

void INITIL(const int& MODE, const int& ITER) {
  (void)MODE;  // only the march from point 1 upwards exists
  State& s = st();
  const int L = s.LCUR;
  const int N = s.II(L);

  // Point 1: the caller's stage, one evaluation, no iteration. A stage
  // below critical depth (a free overfall) cannot be the control of a
  // subcritical profile: critical depth is. So is a stage at the bed,
  // which has no top width to give a Froude number.
  float D = r4(static_cast<double>(s.Y(1, L)) - s.TALWG(1, L));
  Eval e = evaluate(1, L);
  bool control = false;  // the point below is at critical depth
  if (!(e.F <= 1.0f) || !(s.WIDTH(1, L) > 0.0f)) {
    const float yc = critical_stage(1, 1.0, G);
    if (yc > s.Y(1, L)) {
      s.Y(1, L) = yc;
      D = r4(static_cast<double>(yc) - s.TALWG(1, L));
      e = evaluate(1, L);
      say_critical(1, L, yc);
      control = true;
    }
  }
  float Hb = head(s.TALWG(1, L), D, e.V);
  float Sfb = e.Sf;
  s.Y(1, L) = r4(static_cast<double>(s.TALWG(1, L)) + D);

  for (int I = 2; I <= N; ++I) {
    double dx = s.REACH(I - 1, L);
    const float talwg = s.TALWG(I, L);
    if (control) walk_pieces(I, L, Hb, Sfb, dx, D);
    // The trial depth is that of the point below; the first evaluation is
    // made at the stage the point holds on entry.
    float H = 0.0f;
    for (int count = 1;; ++count) {
      e = evaluate(I, L);
      H = head(talwg, D, e.V);
      const float E = r4(static_cast<double>(H) -
                         (static_cast<double>(Hb) + 0.5 * (static_cast<double>(e.Sf) + Sfb) * dx));
      if (std::fabs(E) <= TOLERANCE) break;
      if (count > MAX_NEWTON) {
        write(UNIT_MAIN,
              KAV_LAYOUT("(' Iteration >',I5,', backwater computation may be error',' at section ',"
                         "I3,/,' Y(I1) =',F10.4,' Y(I2) =',F10.4)"),
              MAX_NEWTON, N + 1 - I, s.Y(I, L) * s.CONV(1), s.Y(I - 1, L) * s.CONV(1));
        break;
      }
      float S = r4(E / (1.0 + 1.5 * e.Sf * dx / e.R - static_cast<double>(e.F) * e.F));
      // A step that would empty or invert the section is halved; a negative
      // step, which deepens the water, is taken whole.
      int halvings = 0;
      while (S >= D && halvings < MAX_HALVINGS) {
        S = r4(S / 2.0);
        ++halvings;
      }
      if (!std::isfinite(S) || S >= D) {
        report_stuck_step(N + 1 - I, D, S);
        break;
      }
      D = r4(static_cast<double>(D) - S);
      s.Y(I, L) = r4(static_cast<double>(talwg) + D);
    }
    // A supercritical depth is the other branch of the energy balance: the
    // subcritical depth above critical when one balances it, else critical
    // depth (a steep reach computed upstream).
    control = e.F > 1.0f && subcritical_or_critical(I, L, Hb, Sfb, dx, D, H, e);
    // Accepted: the depth of the last evaluation; head and slope go on to
    // the next point, the depth is its first trial.
    s.Y(I, L) = r4(static_cast<double>(talwg) + D);
    Hb = H;
    Sfb = e.Sf;
  }

  write(UNIT_CONSOLE, KAV_LAYOUT("(' Backwater computation at section ',I3,'sec.=',I4,'iter=',I4)"),
        1, N, ITER);

  if (s.IZBM == 3)
    for (int I = N; I >= 1; --I) s.TALWEG(I, L) = point_mean_bed(I, L);
}

}  // namespace kav
