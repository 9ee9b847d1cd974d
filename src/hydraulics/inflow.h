// INFLOW: every time-dependent boundary value of the run at the current time
// TIME. The values stand as time levels at the end of three inputs, one
// level per data time in each, with equal times:
//
//   hydraulic level, unit 5       (A2,F6.0,F8.1,1(T17,8F8.2))
//       label, TDAT, TEMP, VNEW(1..NSER), eight a line from column 17
//   suspended-load level, unit 11 (A2,F6.2,1(T9,9F8.2))   when iso = 1
//       label, data time, CVAL(1..NCSER), nine a line from column 9
//   lateral level, unit 88        (A2,F6.2,1(T9,9F8.2))   when ILAT = 1
//       label, data time, then per lateral record m: discharge, sediment
//
// Each level is echoed to unit 3 as read. While TIME has reached the newest
// data time TDAT the next levels are read (the main program sets TDAT to
// -9999.0 before the first call, so that it reads); then the series are
// interpolated linearly to TIME:
//   VAL(k)      boundary series (discharge cfs, stage ft; a discharge node's
//               series k+1 is its tributary sediment, ft3 of solids per
//               sediment step), VQIN(k) the discharge of the newest level;
//   TEMPW       water temperature (degF);
//   CFR(s,c)    inflow concentration of series s, class c (iso = 1);
//   QLAT(I,L)   lateral water inflow per foot at the point of each lateral
//               record, QSLATN(I,L) its sediment per sediment step (ILAT = 1).
// A call with TIME below TDAT reads nothing and only interpolates.
//
// Stops: 777 (with its line on unit 4) when an input ends before TIME is
// covered; 1993 and 1892 when the suspended-load or lateral level carries
// another time than the hydraulic one. A data time that does not increase
// ends the run with a diagnostic naming the unit and the file.
//
// Called before each steady computation by the main program and at every
// iteration of the unsteady node solver (NODES1).
#pragma once

namespace kav {

void INFLOW();

}  // namespace kav
