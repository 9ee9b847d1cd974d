// Fall velocity of the size classes, the viscosity of water, and the
// fall-velocity table lookup of the Yang formula.
#pragma once

#include "common/table.h"

namespace kav {

// Fall-velocity table: column j holds a grain diameter in mm (row 1) and its
// fall velocity in cm/s at 0, 10, 20, 30 and 40 degC (rows 2 to 6).
using FvTable = Table<float, "FVTAB", 6, 13>;
extern const FvTable FVTAB;

// TEMPF := TEMP; VISC (ft2/s) from the water temperature where its ranges
// apply (up to 40 degC, else VISC is left as it is); WFALL(1..Nf) (ft/s) by
// the Rubey settling formula.
void FALLVEL();

// Fall velocity (cm/s) of a grain of diameter D (mm) at water temperature
// T (degC), interpolated in TAB (laid out as FVTAB): linear in log10 of the
// velocity against log10 of the diameter and against temperature.
float FVEL(float D, float T, const FvTable& TAB);

}  // namespace kav
