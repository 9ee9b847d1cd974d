// The sections of the current link as the sediment routing left them, written
// out in the section record form of the hydraulic input ("NS" header, "GR"
// coordinate records), so that a later run can start from them. The routine
// keeps its own name, UPDATE, by which the callers and the routine table of
// docs/architecture.md name it.
#pragma once

namespace kav {

// UPDATE: at an output step (some output time matches ITPREV * DELT0 to
// tenths, and always at ITPREV = 1), every network point of LCUR, downstream
// end first, goes to "geometry.out" (unit 13) as it stands and to
// "ws_depth.out" (unit 14) with its points below the water surface raised to
// it, each output time that matches first writing its time line to both; at
// the last output time the blocks of unit 13 also go to the card echo (unit
// 3). Then NSUB0(i) := NSUB(i), NPTS(i) := INT(ZSEC(i, 1)) for every working
// section, and with IPSEC2 != 0 at an output step every output station of the
// link is printed on unit 8.
void UPDATE();

}  // namespace kav
