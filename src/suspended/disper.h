// The suspended-load step of the network: tube hydraulics of every point,
// mixing and exchange coefficients, one-hour sub-steps running the processes
// that ISUSP2 selects, node conditions, and the suspended-load listing.
#pragma once

#include "suspended/diffuse.h"

namespace kav {

// DISPER(N, A, B, X): advances the suspended load of the whole network by
// one hydraulic step. N is not used; A, B, X are the work storage of the
// diffusion steps. Writes no listing (write_step_listing).
void DISPER(const int& N, SusMatrix& A, SusVectorB& B, SusVectorX& X);

// WRTC: the concentration of every point, tube and class on unit 21.
void WRTC();

// The suspended-load listing of a step at its output times (the second
// step, or a step at a printed output time): the line of the elapsed time
// and WRTC. Called after the step's bed-material routing, which takes back
// out of the water what the bed could not give: the listing shows the
// concentrations the step ends with.
void write_step_listing();

// Parts of the step, also used on their own by the tests.
namespace disper_parts {

// Number of one-hour sub-steps of a hydraulic step of delt days, and the
// sub-step length in seconds (the whole step when it is shorter than an
// hour).
int substeps(double delt, float& dtsus);

// Boundary values of class K, tube J at the inflow and outflow nodes: the
// concentration of the water entering there during the advection, in CSUS,
// GSUS and CWK, GWK of the end points.
void node_conditions(int K, int J);

// The concentrations of class K, tube J at the ends of every node replaced
// by the node's mean, each end weighted by its water.
void node_means(int K, int J);

// True when the step writes the suspended-load listing.
bool output_time();

// A view of the step's stages for the tests, which read the tables there:
// stage 0 at the start of sub-step sub, its tube areas set (at sub = 1 the
// tube hydraulics of every link refreshed, with ATSO the areas of the last
// step, and EXVOL, EXBED still holding the last step's exchange);
// stage p = 1..4 after process p of sub-step sub has treated class K in tube
// J (J = 0: every tube of the class, transverse mixing), stage 4 before the
// node means of the exchange and stage 6 after them; stage 5 after the last
// sub-step. None is called by default (nullptr).
using Observer = void (*)(int stage, int sub, int K, int J);
void set_observer(Observer f);

}  // namespace disper_parts

}  // namespace kav
