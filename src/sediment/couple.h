// The stream tubes of a section coupled across it, after every tube has been
// routed in a sediment sub-step:
//
// 1. A transverse bed-load flux between neighbouring tubes, driven by the
//    lateral bed slope (gravity turns the moving grains down the slope), by
//    the relation of Talmon, Struiksma and van Mierlo (1995):
//        q_n / q_s = -(1 / f(theta)) dz/dn,   f(theta) = 9 (d/h)^0.3 theta^0.5,
//    class by class, with q_s the volume the tube carried per foot of its
//    width in the sub-step, d the class diameter, h the tube's hydraulic
//    radius and theta = h S / ((s - 1) d) its Shields number on the tube's
//    friction slope S. The slope dz/dn at a tube boundary is that of the bed
//    across it: between the nearest submerged points of the two tubes on
//    either side (a point on the boundary belongs to both tubes and does not
//    count). The flux at a boundary is the mean of q_s / f of the two tubes
//    times the slope; it moves the volume and its classes out of the active
//    layer of the higher tube into the layers of the lower one, each tube's
//    points moving together as the routing moves them. A sub-step closes at
//    most half the step between the two points, and takes of a class at most
//    half of what the giving tube's active layer holds of it.
// 2. The submerged angle of repose: where the bed between two neighbouring
//    points under water is steeper than REPOSE_SLOPE, the higher point slides
//    down until it is not: the higher point falls and the lower one rises,
//    the volumes they stand for equal, and the material moves with its
//    classes from the layers of the one to those of the other. Only points
//    that the bed routing moves may slide: inside the water edges, under
//    water, the higher one above the non-erodible floor ZHARD (and falling to
//    it at most), the lower one rising to the water surface and the
//    deposition ceiling ZFILL at most. Walls, dry banks and the hard bottom
//    stay.
//
// Both keep the volume of the section's bed: the change of the section's
// area is the volume moved, and with several tubes what the rounding of the
// stored elevations made of the sub-step's booked changes (the routing's
// and these) goes back on one point of the section.
// Nothing moves on a frozen bed (ISEDOPT != 0).
#pragma once

#include "common/state.h"

namespace kav {

// tan(32 degrees): the slope of the submerged angle of repose of sand, the
// same for every formula and every class.
inline constexpr double REPOSE_SLOPE = 0.62486935190932746;

// Several tubes: the bed of working section i as it stands at the start of
// a sub-step, and the change the routing books on it with tube K (DZB(i) on
// the points it moves; call before the tube's bed change): the coupling
// puts back on the section what the rounding of the stored elevations made
// of the booked changes.
void start_sub_step(State& s, int i);
void book_change(State& s, int i, int K);

// Keeps what tube K carried out of working section i in the sub-step just
// routed (VCAP(i, .)) and the layers it left there (BACT, CBED, PFRAC of
// the section), for the coupling of the section. Call after the tube's bed
// change at the section and before the next tube takes the section.
void keep_carried(State& s, int i, int K);

// The transverse flux between the tubes of working section i (with two tubes
// or more), then the slides of its too steep slopes. Touches section i alone
// (its points, their layers and the section's layer tables).
void couple_section(State& s, int i);

// The slides of the too steep slopes under water of working section i.
// Returns the number of slides made.
int slide_section(State& s, int i);

}  // namespace kav
