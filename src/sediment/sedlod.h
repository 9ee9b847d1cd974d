// Capacity, continuity and bed layers of one stream tube in one sediment
// sub-step.
#pragma once

namespace kav {

// SEDLOD(K) routes the bed material of stream tube K of the current link LCUR
// over working sections 1..NXS (upstream to downstream) through one sediment
// sub-step of DTSED days. Per section I: the capacity of every class by the
// formula chosen by ised (as a solid volume VCAP per sub-step, with the sign
// of the tube discharge), continuity over the control volume around the
// section with the volume arriving from upstream (QSIN at section 1, VCAP of
// the section above further down) and the lateral input QSLAT, the supply
// limit of the active layer, and the update of the active layer
// (BACT/PFRAC) and the storage layer (CBED) class by class. The bed of the
// control volume is the horizontal extent of the tube's points that the
// change moves (tubelod.h) times half the reaches to both neighbours times
// the solid fraction, so that the change of the section's area is the
// volume booked; the continuity is solved again on fewer points when some
// cannot take the change, and a tube with no such point carries on what
// arrives. At a point with piers ("scour.bri") whose pier stations lie in
// the tube, BRIDGE gives the scour depth still allowed: the tube scours to it
// and no further (the classes in order), only what the bed gave up is
// carried on, and the change made is booked against DSPIER/DSPIER0. Leaves
// DZB(I), DZK, QTOT(I), QTUBLK and DZTUB of the section's network point, and
// QSOUT(K, ., LCUR) = VCAP(NXS, .). At output times prints the tube's
// routing table on the sediment listing (unit 18). Expects TIMESTP to have
// given the tube its composition (BACT, CBED, PFRAC, PBED0, ALT) and VCAP
// zeroed, and STUBEE the tube tables.
void SEDLOD(const int& K);

// The capacity QSK(1..Nf) (t/day, with the sign of the tube discharge) of
// tube K at working section I, by the formula chosen by ised, from the tube
// values of the tube table and the composition PFRAC(I, .): sets VTUBE, DEP,
// WID, SLO, ARE and FRAC, refreshes the fall velocities (FALLVEL). Part of
// SEDLOD; also gives the link routing the shares of the tubes.
void tube_capacity(int I, int K);

struct State;

// The bed's diffusion coefficient K = (dQs/dS) / ((1 - p) B) at working
// section I (ft2/s): how fast the transport of the section, carried at its
// discharge in uniform flow, grows with the slope (the formula chosen by
// ised, evaluated on the whole section and on the section at a slope 2 %
// steeper, its hydraulic radius and area lower by the Manning power 0.3 of
// that), over the solid fraction and the width of the section's bed (the
// wetted perimeter of its tubes). The composition is the mean of the active
// layers of the section's submerged points. Uses the tube table of the step
// and leaves no trace in the routing's values.
double bed_diffusion(int I);

// The parts a sediment sub-step is routed in (1 unless the stability of the
// bed update asks for more): each part takes its share of what the
// suspended load exchanged with the bed over the step.
void set_parts_per_sub_step(int n);

// Width of tube K at working section j: its area over its hydraulic radius.
// A dry tube (no area or no hydraulic radius) has no width.
double tube_width(const State& s, int j, int K);

// Deposition of dz >= 0 ft of class k into the layers of working section I
// (BACT, CBED, PFRAC): a deposit of less than a layer enters the active
// layer and pushes an equal thickness, in the layer's present proportions,
// down into storage; a deposit of a whole layer or more buries the former
// layer and whatever exceeds one layer, and leaves class k alone in the
// active layer. cs is the storage thickness of the section, kept up to date.
// Nothing changes in the layers of a frozen bed (ISEDOPT != 0).
void deposit(State& s, int I, int k, float& dz, float& cs);

// Erosion of |dz| ft of class k from the layers of working section I (dz <
// 0, within the active layer's content of k): the active layer loses it and
// is refilled with the same thickness from storage, in the storage
// proportions; what storage cannot give comes from the parent bed (PBED0).
// cs as for deposit.
void erode(State& s, int I, int k, float dz, float& cs);

}  // namespace kav
