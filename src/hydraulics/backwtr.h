// Standard-step backwater: the water surface of one working section from
// that of its neighbour.
//
// BACKWTR balances the energy head of the section being computed against the
// head of the known section plus (going upstream, subcritical) or minus
// (going downstream, supercritical) the losses of the reach between them:
// friction (FRLOSS), the local loss of the known section and the eddy loss
// of the change in velocity head. It first classifies the gradually-varied
// profile from the critical and normal elevations of the two sections and
// the direction, takes a first trial by that class and corrects it by Newton
// steps, with guards that fall back to the critical or the normal elevation.
// The profile driver STEPMTD calls it once per reach.
#pragma once

#include <string_view>

namespace kav {

// BACKWTR(DIR, J, K, LIM): section J from the known section K.
//   DIR  "DOWNSTREAM": J lies downstream of K (supercritical computation);
//        "UPSTREAM": J lies upstream of K (subcritical computation); the word
//        is compared blank-padded over 16 characters.
//   LIM  iteration limit (60 from STEPMTD).
// Reads WSE, QSEC, ZBOT, CLOC, WSC, WSN, DN of both sections, XLEN (reach
// length, ft, set by the caller), GRAVS, TOLWS. Writes WSE(J), DSEC(J)
// (= WSE - ZBOT), FR(J), DSEC(K); A1, R1, K1 hold section J at its last
// evaluation and A2, R2, K2 section K; the trial WSTRY, the profile type
// PTYPE and the heads HCOMP, HASS, HF are kept in the state (a step whose
// profile type stays blank starts from the trial of the previous step).
//
// Never stops the run. A step that does not converge within LIM iterations
// (or after three retries of a steep profile) takes the fallback of its
// profile type; a trial that would leave the section dry takes the normal
// elevation; with IPRINT > 0 the lines "NO CONVERGENCE AFTER ..." and, for a
// downstream step turned critical, "WSE BEFORE AND AFTER ADJUSTING" go to the
// main listing (unit 4).
void BACKWTR(std::string_view DIR, const int& J, const int& K, const int& LIM);

// FRLOSS(HF, J): friction loss (ft) of the reach ending at section J:
// HF := XLEN ((Q/K1)^2 + (Q/K2)^2) / 2 with Q = QSEC(J), the reach length
// times the mean of the friction slopes of its two sections.
void FRLOSS(float& HF, const int& J);

}  // namespace kav
