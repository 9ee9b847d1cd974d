// Bed change of one stream tube in a sediment sub-step: the capacity step of
// the tube (SEDLOD), the vertical move of the tube's submerged points at
// every working section, and the write-back of the tube's bed composition to
// its points, where the next sub-step gathers it from.
//
// The points of tube K at working section I are the coordinate slots
// j = 3..NPTS(I)+2 with XTB(I, K) <= XSEC(I, j) <= XTB(I, K+1), within the
// water edges: a point on a boundary shared by two tubes belongs to both and
// is moved by both.
//
// A bed change dz of the tube moves the points that can take it whole: under
// water, and after the change at or below the water surface and the
// deposition ceiling ZFILL (dz >= 0) or above the non-erodible floor ZHARD
// (dz < 0). The others stay. The continuity (SEDLOD) books the change over
// the horizontal extent of the points it moves, so that the change of the
// section's area is the volume booked.
#pragma once

#include "common/parallel.h"
#include "common/state.h"

namespace kav {

// TUBELOD(K): NSTUB1 := nstube + 1; DIRLAB(I) := "DEPTH"; SEDLOD(K); unless
// the bed is frozen (ISEDOPT != 0), RAISE or DEEPEN every section by DZB(I);
// then PJ, BJ, CJ of every point of the tube at or below the water surface
// := PFRAC, BACT, CBED of the section.
void TUBELOD(const int& K);

// TUBELOD(K), and then(I, worker) for every section I after its bed change,
// in the same task: what the next tube does at a section alone can follow
// without waiting for the other sections.
void TUBELOD(const int& K, parallel::TaskRef then);

// RAISE(I, K, DZ): the points of tube K at section I that a change DZ >= 0
// moves rise by DZ; every point of the tube is then held at or below the
// deposition ceiling ZFILL(I).
void RAISE(const int& I, const int& K, const float& DZ);

// DEEPEN(I, K, DZ): the points of tube K at section I that a change -DZ
// moves fall by DZ > 0; every point of the tube is then held above the
// non-erodible floor ZHARD(I) (a point at or below it is set to it).
void DEEPEN(const int& I, const int& K, const float& DZ);

// Station x of section I lies in tube K (and within the water edges).
bool in_tube(const State& s, int I, int K, float x);

// A point of section I at elevation z0 moves with a bed change dz of its
// tube (see above).
bool point_moves(const State& s, int I, float z0, float dz);

// Horizontal extent (ft) that point j of section I stands for in the area of
// the section: half the distance between its neighbouring points (an end
// point, half its one segment). Moving the point by dz changes the area by
// dz times this extent.
double point_extent(const State& s, int I, int j);

// Horizontal extent (ft) of the points of tube K at section I that a bed
// change dz moves.
double moving_extent(int I, int K, float dz);

// Slots lo..hi of section I, within its points 3..NPTS(I)+2, beyond which no
// point's station lies within [xl, xr] (lo > hi: none). Where the stations
// rise from point to point (as surveyed), the stretch between xl and xr;
// else every point. The loops over the points of a tube walk this stretch
// and still test each point.
struct SlotSpan {
  int lo, hi;
};
SlotSpan slots_within(const State& s, int I, float xl, float xr);

// Whether the stations of the points of section I rise (or stay) from point
// to point, and slots_within for that answer.
bool stations_rise(const State& s, int I);
SlotSpan slots_within(const State& s, int I, float xl, float xr, bool rising);

// The stretch of the points of tube K at section I: slots_within its
// boundaries XTB(I, K), XTB(I, K + 1), or the stretch TIMESTP took for the
// sub-step it routes (TSPANS).
SlotSpan tube_slots(const State& s, int I, int K);

// The bed change of tube K at section I after its capacity step: RAISE or
// DEEPEN by DZB(I) (unless the bed is frozen), then the tube's composition
// to its submerged points. Touches section I alone (its points and their
// layers), so the sections of a tube take it independently.
void tube_bed_change(State& s, int I, int K);

// Whether one tube's pass over the sections of the current link (its
// composition, its bed change) is worth handing to the thread team: the
// points of the tube's stretches times the classes are enough work to
// outweigh waking the team (about a tenth of a millisecond of it). Short
// sections leave the pass on the caller's thread.
bool tube_pass_in_tasks(const State& s);

// f(I, worker) for the working sections I = 1..n, as tasks of the thread
// team (unless in_tasks is false), a few neighbouring sections to a task;
// f(I, worker) may write only what belongs to section I (or the worker's
// own scratch). With one thread, or without tasks, I in order.
template <class F>
void for_each_section(int n, F&& f, bool in_tasks = true) {
  if (!in_tasks) {
    for (int I = 1; I <= n; ++I) f(I, 0);
    return;
  }
  parallel::for_each_part(n, 4, f);
}

}  // namespace kav
