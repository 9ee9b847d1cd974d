// Sediment input (unit 2): titles, control records, size classes, and the
// gradation curves of the bed material and of the tributary inflows.
#pragma once

namespace kav {

// Reads the sediment input from its first line: three titles, the print level
// and, when sediment routing is on (isedi > 0), the tube count, the sub-step
// count, the transport formula with the default active-layer multiplier, the
// size classes (DRL, DRU -> DB, DMM, dD) and then the gradations (SEDRED).
// Leaves unit 2 at the sediment-rating cards (with routing off: after the
// print-level card). Stops with 888 when a suspended-load run (iso = 1)
// names a total-load formula (ised 1, 2, 3, 5 or 8).
void READSED();

// Reads the bed gradations (assigned to the points by NSED: BEDFRN, PBED0N,
// D50INI) and the tributary gradations (TRIBPDF by node), echoes every record
// to unit 3 and reports them on unit 4. Called by READSED.
void SEDRED();

}  // namespace kav
