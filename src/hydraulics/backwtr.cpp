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
#include "common/units.h"
#include "hydraulics/backwtr.h"

#include <cmath>

#include "common/layout.h"
#include "common/state.h"
#include "common/table.h"
#include "hydraulics/profile.h"

namespace kav {
namespace {

using profile::f4;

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
  HF = f4(s.XLEN * (sf1 + sf2) / 2.0);
}

void BACKWTR(std::string_view DIR, const int& J_, const int& K_, const int& LIM_) {
  State& s = st();
  const int J = J_;
  const int Kn = K_;
  const int LIM = LIM_;
  const Text<16> dir = word16(DIR);
  const bool down = dir == "DOWNSTREAM";
  const bool up = !down;  // any other word is the upstream computation
  s.FLGSUB = 0.0f;

  const double g = s.GRAVS;
  const float tol = s.TOLWS;
  const float Wc = s.WSC(J);
  const float Wn = s.WSN(J);
  const float Zb = s.ZBOT(J);
  const float WK = s.WSE(Kn);
  const double q = s.QSEC(J);

  // 1. The known section.
  s.DSEC(Kn) = f4(static_cast<double>(WK) - s.ZBOT(Kn));
  float dk, tk;
  GEOMTRY(Kn, s.A2, s.R2, dk, tk, s.K2, WK);
  const double qk = s.QSEC(Kn);
  const double vhk = qk * qk / (2.0 * g * s.A2 * s.A2);  // velocity head without alpha
  const float VK = f4(qk / s.A2);
  const float HK = f4(s.ALPHA(Kn) * vhk + WK);
  const float LK = f4(s.CLOC(Kn) * vhk);

  // 2. Profile type.
  using profile::Type;
  Type type = Type::NONE;
  if (down && Wc < Wn) type = Type::M3A3;
  if (up && s.WSN(Kn) < s.WSC(Kn)) type = Type::S1;
  if (down && Wn < Wc) type = Type::S2S3;
  if (type == Type::S2S3 && WK == s.WSC(Kn)) type = Type::S2;
  if (type == Type::S2S3) type = WK >= s.WSN(Kn) ? Type::S2 : Type::S3;
  if (up && s.WSN(Kn) > s.WSC(Kn)) type = Type::M1M2;
  if (up && s.DN(Kn) == NO_NORMAL_DEPTH) type = Type::A2;
  if (std::fabs(static_cast<double>(Wn) - Wc) <= 0.1) type = up ? Type::C1 : Type::C3;
  s.PTYPE.set(profile::type_text(type));
  const bool M3A3 = type == Type::M3A3, S1 = type == Type::S1, S2S3 = type == Type::S2S3,
             S2 = type == Type::S2, S3 = type == Type::S3, M1M2 = type == Type::M1M2,
             A2 = type == Type::A2, C1 = type == Type::C1, C3 = type == Type::C3;

  // 3. First trial (a blank type keeps the trial of the previous step).
  float& ws = s.WSTRY;
  if (M3A3) ws = f4((static_cast<double>(Wc) + Zb) / 2.0);
  if (S1) ws = f4(static_cast<double>(Wc) + 1.0);
  if (S2S3) ws = Wn;
  if (S2) ws = f4(static_cast<double>(Wn) + 0.05);
  if (S3) ws = f4(static_cast<double>(Wn) - 0.05);
  if (M1M2) {
    if (Wn == NO_NORMAL_WS)
      ws = f4(static_cast<double>(WK) + 10.0);
    else if (Wn < Wc)
      ws = f4(static_cast<double>(Wc) + 1.0);
    else
      ws = f4(static_cast<double>(Wn) + 0.05);
  }
  if (A2) ws = f4(static_cast<double>(WK) + 10.0);
  if (C1) ws = f4(static_cast<double>(Wc) + 0.05);
  if (C3) ws = f4(static_cast<double>(Wc) - 0.05);

  float d1 = 0, t1 = 0;
  // Section J set to its critical elevation; line says whether the
  // adjustment line is due.
  auto set_critical = [&](bool line) {
    if (line && s.IPRINT > 0)
      write(UNIT_MAIN, KAV_LAYOUT("(10X,' WSE BEFORE AND AFTER ADJUSTING',2E15.7,A10)"), ws, Wc);
    ws = Wc;
    GEOMTRY(J, s.A1, s.R1, d1, t1, s.K1, Wc);
    s.WSE(J) = Wc;
    s.DSEC(J) = f4(static_cast<double>(Wc) - Zb);
    s.FR(J) = 1.0f;
  };
  auto head_at = [&](float w) {
    GEOMTRY(J, s.A1, s.R1, d1, t1, s.K1, w);
    s.HASS = f4(s.ALPHA(J) * q * q / (2.0 * g * s.A1 * s.A1) + w);
  };

  // 4. Iteration.
  enum End { CONVERGED, GIVE_UP, FINAL } end = GIVE_UP;
  int it = 0;
  int retries = 0;
  for (;;) {
    if (M3A3 && ws > Wc) {
      set_critical(true);
      return;
    }
    if (S1 && ws < Wc - 0.05) {
      set_critical(false);
      return;
    }
    if ((S2S3 && ws > Wc) || ((S2 || S3) && (ws > Wc || ws < Zb))) {
      if (++retries >= MAX_RETRIES) {
        end = GIVE_UP;
        break;
      }
      ws = S2 ? f4(Wn + (retries + 1) * 0.05) : f4(Wn - (retries + 1) * 0.05);
      if (ws < Zb) {
        // A normal depth this thin leaves no room below it: the section
        // takes its normal elevation rather than a dry stage.
        ws = Wn;
        end = FINAL;
        break;
      }
    }
    bool hopeless = false;
    for (int raises = 0;; ++raises) {
      if (M1M2 && ws < Wc) ws = f4(Wc + 0.1 + 0.1 * it);
      if (A2 && ws < Wc) ws = f4(ws + 10.0);
      if (C1 && ws < Wc) {
        set_critical(false);
        return;
      }
      if (C3 && ws > Wc) {
        set_critical(false);
        return;
      }
      if (!(ws <= Zb)) break;
      if (raises >= MAX_BED_RAISES) {
        hopeless = true;
        break;
      }
      ws = f4(ws + 10.0);
    }
    if (hopeless || !std::isfinite(ws)) {
      end = GIVE_UP;
      break;
    }

    if (++it > LIM) {
      end = GIVE_UP;
      break;
    }
    head_at(ws);
    const float alpha = s.ALPHA(J);
    const float V = f4(q / s.A1);
    const float F = profile::froude(q, s.A1, d1, alpha, g);
    const float Sf = f4((q / s.K1) * (q / s.K1));
    FRLOSS(s.HF, J);
    float CE = 0.0f;
    if ((down && V > VK) || (up && V < VK)) CE = 0.1f;
    if ((down && V < VK) || (up && V > VK)) CE = 0.3f;
    const double vh1 = q * q / (2.0 * g * s.A1 * s.A1);
    const double vh2 = q * q / (2.0 * g * s.A2 * s.A2);
    const float HL = f4(s.HF + LK + CE * std::fabs(vh1 - vh2));
    s.HCOMP = up ? f4(static_cast<double>(HK) + HL) : f4(static_cast<double>(HK) - HL);
    const double res = static_cast<double>(s.HASS) - s.HCOMP;
    if (std::fabs(res) <= tol) {
      end = CONVERGED;
      break;
    }
    const double sg = down ? -1.0 : 1.0;
    const double slope = sg * 1.5 * s.XLEN * Sf / s.R1 + 1.0 -
                         static_cast<double>(F) * F * (1.0 - 0.5 * sg * s.CLOC(J));
    const float next = f4(ws - res / slope);
    if (!std::isfinite(next)) {
      // A Newton step without a finite slope: keep the last trial.
      end = GIVE_UP;
      break;
    }
    ws = next;
  }

  if (end == GIVE_UP) {
    if (s.IPRINT > 0) {
      write(UNIT_MAIN, KAV_LAYOUT("(5X,'NO CONVERGENCE AFTER',I4,'   ITERATIONS')"), it);
      write(UNIT_MAIN, KAV_LAYOUT("(5X,'AT STATION',I3,' HCOMP,HASS :',2E15.7,A10)"), J, s.HCOMP,
            s.HASS, std::string_view(dir.c, 10));
    }
    if (M3A3) ws = Wc;
    if (S1 && ws < WK) ws = f4(static_cast<double>(WK) + 0.01);
    if (S2) ws = Wn;
    if (S3) ws = Wn;
    // Without a normal depth (bed not falling) the subcritical bound is the
    // critical elevation.
    if (M1M2 && ws < Wc) ws = Wn == NO_NORMAL_WS ? Wc : Wn;
    if ((M1M2 || A2) && ws < WK) ws = f4(static_cast<double>(WK) + 0.01);
  }

  // 7. Final evaluation.
  head_at(ws);
  if (down && s.HASS > HK + tol) {
    set_critical(true);
    return;
  }
  if (up && end != CONVERGED && s.HASS < HK + tol) ws = f4(static_cast<double>(WK) + 0.1);
  s.WSE(J) = ws;
  s.DSEC(J) = f4(static_cast<double>(ws) - Zb);
  s.FR(J) = profile::froude(q, s.A1, d1, s.ALPHA(J), g);
}

}  // namespace kav
