// Standard-step backwater: BACKWTR and FRLOSS.
//
// Energy balance of the reach from the known section K to the section J
// being computed:
//   H_J = H_K + HL  (upstream step),   H_J = H_K - HL  (downstream step),
//   H = alpha V^2 / 2g + WS,
//   HL = HF + CLOC(K) V_K^2 / 2g + CE |V_J^2 - V_K^2| / 2g,
// with HF the friction loss of FRLOSS and the eddy-loss coefficient CE 0.1
// where the flow accelerates downstream (contraction) and 0.3 where it slows
// down (expansion). Newton steps on the trial elevation of J, with the
// profile type deciding the first trial and the guards.
//
// A converged upstream step stands even when its loss is below the
// tolerance: in a deep reservoir pool the loss of a reach is a few
// thousandths of a foot, and the level must stay flat. Only a step that did
// not converge and whose head does not exceed the known head by the
// tolerance is replaced by the known stage plus 0.1 ft.
#include "hydraulics/backwtr.h"

#include <cmath>

#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/table.h"
#include "common/units.h"
#include "hydraulics/profile.h"

namespace kav {
namespace {

constexpr float NO_NORMAL_WS = 99999.0f;
constexpr float NO_NORMAL_DEPTH = 999.9f;
constexpr int MAX_RETRIES = 3;
// Raises of a trial below the bed by 10 ft; beyond this many the trial is
// hopeless (a broken neighbour stage) and the step gives up.
constexpr int MAX_BED_RAISES = 1000;

// The direction word, blank-padded to 16 characters.
Text<16> word16(std::string_view dir) {
  Text<16> w;
  w.set(dir.substr(0, 16));
  return w;
}

}  // namespace

void FRLOSS(float& HF, const int& J) {
  State& s = st();
  const double q = s.QSEC(J);
  const double sf1 = (q / s.K1) * (q / s.K1);
  const double sf2 = (q / s.K2) * (q / s.K2);
  HF = r4(s.XLEN * (sf1 + sf2) / 2.0);
}

namespace {

using profile::Type;

// The values of one standard step that its steps share: the section J being
// computed from the known section Kn, the direction, the critical and normal
// elevations of J, the known head and the profile type.
struct Step {
  State& s;
  int J, Kn, LIM;
  Text<16> dir;
  bool down, up;
  double g;
  float tol, Wc, Wn, Zb, WK;
  double q;
  float VK = 0, HK = 0, LK = 0;  // velocity, head and local loss of the known section
  bool M3A3 = false, S1 = false, S2S3 = false, S2 = false, S3 = false, M1M2 = false, A2 = false,
       C1 = false, C3 = false;
  float d1 = 0, t1 = 0;  // hydraulic depth and top width of J at its last evaluation
};

// How the iteration of a step ended.
enum class End { CONVERGED, GIVE_UP, FINAL, CRITICAL };

// 1. The known section: its depth, area, conveyance and head.
void known_section(Step& k) {
  State& s = k.s;
  s.DSEC(k.Kn) = r4(static_cast<double>(k.WK) - s.ZBOT(k.Kn));
  float dk, tk;
  GEOMTRY(k.Kn, s.A2, s.R2, dk, tk, s.K2, k.WK);
  const double qk = s.QSEC(k.Kn);
  const double vhk = qk * qk / (2.0 * k.g * s.A2 * s.A2);  // velocity head without alpha
  k.VK = r4(qk / s.A2);
  k.HK = r4(s.ALPHA(k.Kn) * vhk + k.WK);
  k.LK = r4(s.CLOC(k.Kn) * vhk);
}

// 2. The profile type from the critical and normal elevations of both
// sections and the direction; kept in PTYPE.
void profile_type(Step& k) {
  const State& s = k.s;
  const int Kn = k.Kn;
  Type type = Type::NONE;
  if (k.down && k.Wc < k.Wn) type = Type::M3A3;
  if (k.up && s.WSN(Kn) < s.WSC(Kn)) type = Type::S1;
  if (k.down && k.Wn < k.Wc) type = Type::S2S3;
  if (type == Type::S2S3 && k.WK == s.WSC(Kn)) type = Type::S2;
  if (type == Type::S2S3) type = k.WK >= s.WSN(Kn) ? Type::S2 : Type::S3;
  if (k.up && s.WSN(Kn) > s.WSC(Kn)) type = Type::M1M2;
  if (k.up && s.DN(Kn) == NO_NORMAL_DEPTH) type = Type::A2;
  if (std::fabs(static_cast<double>(k.Wn) - k.Wc) <= 0.1) type = k.up ? Type::C1 : Type::C3;
  k.s.PTYPE.set(profile::type_text(type));
  k.M3A3 = type == Type::M3A3;
  k.S1 = type == Type::S1;
  k.S2S3 = type == Type::S2S3;
  k.S2 = type == Type::S2;
  k.S3 = type == Type::S3;
  k.M1M2 = type == Type::M1M2;
  k.A2 = type == Type::A2;
  k.C1 = type == Type::C1;
  k.C3 = type == Type::C3;
}

// 3. The first trial by the profile type (a blank type keeps the trial of
// the previous step).
void first_trial(const Step& k, float& ws) {
  const float Wc = k.Wc, Wn = k.Wn, Zb = k.Zb, WK = k.WK;
  if (k.M3A3) ws = r4((static_cast<double>(Wc) + Zb) / 2.0);
  if (k.S1) ws = r4(static_cast<double>(Wc) + 1.0);
  if (k.S2S3) ws = Wn;
  if (k.S2) ws = r4(static_cast<double>(Wn) + 0.05);
  if (k.S3) ws = r4(static_cast<double>(Wn) - 0.05);
  if (k.M1M2) {
    if (Wn == NO_NORMAL_WS)
      ws = r4(static_cast<double>(WK) + 10.0);
    else if (Wn < Wc)
      ws = r4(static_cast<double>(Wc) + 1.0);
    else
      ws = r4(static_cast<double>(Wn) + 0.05);
  }
  if (k.A2) ws = r4(static_cast<double>(WK) + 10.0);
  if (k.C1) ws = r4(static_cast<double>(Wc) + 0.05);
  if (k.C3) ws = r4(static_cast<double>(Wc) - 0.05);
}

// Section J set to its critical elevation; line says whether the adjustment
// line is due.
void set_critical(Step& k, float& ws, bool line) {
  State& s = k.s;
  if (line && s.IPRINT > 0)
    write(UNIT_MAIN, KAV_LAYOUT("(10X,' WSE BEFORE AND AFTER ADJUSTING',2E15.7,A10)"), ws, k.Wc);
  ws = k.Wc;
  GEOMTRY(k.J, s.A1, s.R1, k.d1, k.t1, s.K1, k.Wc);
  s.WSE(k.J) = k.Wc;
  s.DSEC(k.J) = r4(static_cast<double>(k.Wc) - k.Zb);
  s.FR(k.J) = 1.0f;
}

// Section J evaluated at trial w: its head HASS.
void head_at(Step& k, float w) {
  State& s = k.s;
  GEOMTRY(k.J, s.A1, s.R1, k.d1, k.t1, s.K1, w);
  s.HASS = r4(s.ALPHA(k.J) * k.q * k.q / (2.0 * k.g * s.A1 * s.A1) + w);
}

// 4. Newton steps on the trial ws with the guards of the profile type; it
// counts the iterations. CRITICAL: section J was set to its critical
// elevation and the step is done.
End iterate(Step& k, float& ws, int& it) {
  State& s = k.s;
  const float Wc = k.Wc, Wn = k.Wn, Zb = k.Zb;
  const double q = k.q, g = k.g;
  int retries = 0;
  for (;;) {
    if (k.M3A3 && ws > Wc) {
      set_critical(k, ws, true);
      return End::CRITICAL;
    }
    if (k.S1 && ws < Wc - 0.05) {
      set_critical(k, ws, false);
      return End::CRITICAL;
    }
    if ((k.S2S3 && ws > Wc) || ((k.S2 || k.S3) && (ws > Wc || ws < Zb))) {
      if (++retries >= MAX_RETRIES) return End::GIVE_UP;
      ws = k.S2 ? r4(Wn + (retries + 1) * 0.05) : r4(Wn - (retries + 1) * 0.05);
      if (ws < Zb) {
        // A normal depth this thin leaves no room below it: the section
        // takes its normal elevation rather than a dry stage.
        ws = Wn;
        return End::FINAL;
      }
    }
    bool hopeless = false;
    for (int raises = 0;; ++raises) {
      if (k.M1M2 && ws < Wc) ws = r4(Wc + 0.1 + 0.1 * it);
      if (k.A2 && ws < Wc) ws = r4(ws + 10.0);
      if (k.C1 && ws < Wc) {
        set_critical(k, ws, false);
        return End::CRITICAL;
      }
      if (k.C3 && ws > Wc) {
        set_critical(k, ws, false);
        return End::CRITICAL;
      }
      if (!(ws <= Zb)) break;
      if (raises >= MAX_BED_RAISES) {
        hopeless = true;
        break;
      }
      ws = r4(ws + 10.0);
    }
    if (hopeless || !std::isfinite(ws)) return End::GIVE_UP;

    if (++it > k.LIM) return End::GIVE_UP;
    head_at(k, ws);
    const float alpha = s.ALPHA(k.J);
    const float V = r4(q / s.A1);
    const float F = profile::froude(q, s.A1, k.d1, alpha, g);
    const float Sf = r4((q / s.K1) * (q / s.K1));
    FRLOSS(s.HF, k.J);
    float CE = 0.0f;
    if ((k.down && V > k.VK) || (k.up && V < k.VK)) CE = 0.1f;
    if ((k.down && V < k.VK) || (k.up && V > k.VK)) CE = 0.3f;
    const double vh1 = q * q / (2.0 * g * s.A1 * s.A1);
    const double vh2 = q * q / (2.0 * g * s.A2 * s.A2);
    const float HL = r4(s.HF + k.LK + CE * std::fabs(vh1 - vh2));
    s.HCOMP = k.up ? r4(static_cast<double>(k.HK) + HL) : r4(static_cast<double>(k.HK) - HL);
    const double res = static_cast<double>(s.HASS) - s.HCOMP;
    const double sg = k.down ? -1.0 : 1.0;
    const double slope = sg * 1.5 * s.XLEN * Sf / s.R1 + 1.0 -
                         static_cast<double>(F) * F * (1.0 - 0.5 * sg * s.CLOC(k.J));
    if (std::fabs(res) <= k.tol) {
      // The trial within the tolerance still takes its Newton step (one
      // that stays as small): otherwise the tolerance, met on one side step
      // after step, adds up along the profile with the number of reaches.
      const double last = res / slope;
      if (std::isfinite(last) && std::fabs(last) <= 2.0 * k.tol) ws = r4(ws - last);
      return End::CONVERGED;
    }
    const float next = r4(ws - res / slope);
    // A Newton step without a finite slope: keep the last trial.
    if (!std::isfinite(next)) return End::GIVE_UP;
    ws = next;
  }
}

// 5. A step that did not converge: the lines of the listing and the fallback
// of its profile type.
void give_up(const Step& k, float& ws, int it) {
  const State& s = k.s;
  const float Wc = k.Wc, Wn = k.Wn, WK = k.WK;
  if (s.IPRINT > 0) {
    write(UNIT_MAIN, KAV_LAYOUT("(5X,'NO CONVERGENCE AFTER',I4,'   ITERATIONS')"), it);
    write(UNIT_MAIN, KAV_LAYOUT("(5X,'AT STATION',I3,' HCOMP,HASS :',2E15.7,A10)"), k.J, s.HCOMP,
          s.HASS, std::string_view(k.dir.c, 10));
  }
  if (k.M3A3) ws = Wc;
  if (k.S1 && ws < WK) ws = r4(static_cast<double>(WK) + 0.01);
  if (k.S2) ws = Wn;
  if (k.S3) ws = Wn;
  // Without a normal depth (bed not falling) the subcritical bound is the
  // critical elevation.
  if (k.M1M2 && ws < Wc) ws = Wn == NO_NORMAL_WS ? Wc : Wn;
  if ((k.M1M2 || k.A2) && ws < WK) ws = r4(static_cast<double>(WK) + 0.01);
}

// 6. The final evaluation of section J at ws: a downstream step whose head
// exceeds the known one turns critical; an upstream step that did not
// converge and gains no head takes the known stage plus 0.1 ft.
void final_evaluation(Step& k, float& ws, End end) {
  State& s = k.s;
  head_at(k, ws);
  if (k.down && s.HASS > k.HK + k.tol) {
    set_critical(k, ws, true);
    return;
  }
  if (k.up && end != End::CONVERGED && s.HASS < k.HK + k.tol)
    ws = r4(static_cast<double>(k.WK) + 0.1);
  s.WSE(k.J) = ws;
  s.DSEC(k.J) = r4(static_cast<double>(ws) - k.Zb);
  s.FR(k.J) = profile::froude(k.q, s.A1, k.d1, s.ALPHA(k.J), k.g);
}

}  // namespace

void BACKWTR(std::string_view DIR, const int& J_, const int& K_, const int& LIM_) {
  State& s = st();
  Step k{s,       J_,      K_,        LIM_,      word16(DIR), false,     false,
         s.GRAVS, s.TOLWS, s.WSC(J_), s.WSN(J_), s.ZBOT(J_),  s.WSE(K_), s.QSEC(J_)};
  k.down = k.dir == "DOWNSTREAM";
  k.up = !k.down;  // any other word is the upstream computation
  s.FLGSUB = 0.0f;

  known_section(k);
  profile_type(k);
  float& ws = s.WSTRY;
  first_trial(k, ws);
  int it = 0;
  const End end = iterate(k, ws, it);
  if (end == End::CRITICAL) return;
  if (end == End::GIVE_UP) give_up(k, ws, it);
  final_evaluation(k, ws, end);
}

}  // namespace kav
