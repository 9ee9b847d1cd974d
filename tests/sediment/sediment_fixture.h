// Settings shared by the routing tests: two sand classes (about 0.5 and
// 1 mm) carried by the Engelund-Hansen type formula (ised 3), Manning's law,
// English units, water at 68 degF, one sub-step a step and no listing.
#pragma once

#include "common/state.h"

namespace sedfix {

inline void engelund_two_classes(kav::State& s) {
  s.Nf = 2;
  s.NSSTEP = 1;
  s.SEDYN.set("YES ");
  s.ised = 3;
  s.IPRSED = -1;
  s.IFRIC = 1;
  s.FRMETH.set("MANNING ");
  s.CONV(1) = s.CONV(2) = s.CONV(3) = 1.0f;
  s.dD(1) = 0.0016f;  // about 0.5 mm
  s.dD(2) = 0.0033f;  // about 1 mm
  s.TEMP = 68.0f;
  s.SGRAV = 2.65f;
  s.POROS = 0.4f;
}

}  // namespace sedfix
