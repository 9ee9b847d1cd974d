// Critical depth of a network point, for the steady profiles that take it as
// their control where no subcritical stage exists (a free overfall at the
// downstream end, a steep reach computed upstream), and the listing line
// that says so.
#pragma once

namespace kav {

// Stage of point I of the link LCUR at which its discharge Q(I) passes at
// critical flow, alpha Q^2 T / (g A^3) = 1 (T top width, A area, by the
// section kernel). The point's stored section is loaded into its working
// slot by GEOBRA at the stage it holds; the caller evaluates the point again
// at the stage it keeps. A point without discharge or without a section has
// its bed (TALWG) as critical stage. Bisection to 0.0001 ft.
float critical_stage(int I, double alpha, double g);

// The listing line of a profile that takes critical depth at point I of link
// L (stage in ft), written the first time in the run for that point:
//   " CRITICAL DEPTH TAKEN AT LINK    1 POINT    1 AT IT=    2: NO SUBCRITICAL
//    STAGE, STAGE    101.912"
void say_critical(int I, int L, float stage);

}  // namespace kav
