// POINTS: point input. Reads two records per point from the hydraulic input
// (unit 5) and, when the suspended-load option is on (iso = 1), one record
// per point from the suspended-load input (unit 11); echoes them (unit 3),
// converts metric input, replaces non-positive coefficients by their
// defaults, prints the point table on request (unit 4) and finally makes the
// stages of all link ends that meet at a node equal.
//
//   record A  unit 5   (A2,I6,9I8)              label, LINK, PT, NSEC, NSED,
//                                               ITYP, ISWITCH
//   record B  unit 5   (A2,F6.0,2F8.3,F8.1,6F8.3)  label, RM, TALWG, Y, Q,
//                                               FACT, APHA, BETA
//   record C  unit 11  (A2,I6,I8,8F8.2)         label, two unused integers,
//                                               CON (ppm), DLONG, ETRAN
//
// Two heading lines stand before the point records of unit 5, one before
// those of unit 11. The list ends with a link number of zero or less, used
// with its absolute value; a link number of -9999 ends it at once, that
// group not stored and the node stages not averaged.
#pragma once

#include "common/table.h"

namespace kav {

// The thalweg of every point as read (ft), kept by the main program.
using TalwgiTable = Table<float, "TALWGI", 200, 15>;

void POINTS(TalwgiTable& TALWGI);

}  // namespace kav
