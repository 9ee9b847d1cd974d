// The steps of the model input sequence (read_model_input) that belong to the
// main program itself, between the calls of the input readers. Exposed for
// the unit tests; read_model_input runs them in its order.
#pragma once

namespace kav::modelin {

// After the network is read: a network beyond the table capacities ends the
// run (capacity diagnostic); links of fewer than two points (error 27),
// output stations outside the network (error 21) and lateral-inflow records
// outside the network (error 25) are reported.
void check_network();

// The NSCOUR pier records of "scour.bri" (unit 567), after one heading:
//   (A2,I6,3I8,6F8.2)  label, L, I, NPIER, ISHAPE, BPIER, PSKEW, KFR
// A record whose link or point lies outside the network is reported
// (error 26) and not stored.
void read_pier_records();

// REACH(I,L) = |RM(I+1,L) - RM(I,L)| * 5280 ft; entry II(L) repeats II(L)-1.
void derive_reach_lengths();

// The sediment-rating cards at the end of the sediment input (unit 2), one
// per link after one heading, printed under "COEFFICIENTS AC,BC":
//   (A2,F6.3,G8.2,8F8.3)  label, (unused), SEDC1, SEDC2, SEDC3
void read_sediment_ratings();

// Start bed of every point: D50 and PBED0N as the mean of the point's own
// gradation and that of the point below it (point 1 its own, the upstream
// end point that of the point below); BEAVG = 0; D50INI := D50.
void derive_bed_values();

// Run parameters on the parameter and section listing (unit 8).
void write_parameter_lines();

}  // namespace kav::modelin
