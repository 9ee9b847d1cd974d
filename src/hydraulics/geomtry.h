// GEOMTRY: the section geometry kernel. Computes the wetted properties of one
// cross section of the current-link working set at a given water-surface
// elevation, in one pass over the section's coordinate slots.
//
// The section is the polyline of its slots: slot 1 the heading (river station,
// number of points n), slot 2 the vertical left wall at 99999, slots 3..n+2
// the surveyed points, slot n+3 the right wall leaning out by 1 ft. Water
// fills everything below the surface, every separate wet stretch (side
// channels, the two sides of an island) counted. Each segment contributes a
// trapezoid (both ends wet), a triangle cut at a water edge, or nothing; the
// walls carry no wetted perimeter and no conveyance. Conveyance is summed
// segment by segment by the friction law IFRIC (1 Manning, 2 Chezy, 3 Darcy;
// any other value is taken as Manning's law), with the roughness RNSEC of the
// slot that ends the segment (0: the point's FACT, stored into the slot).
//
// Callers: GEOBRA (point hydraulics), STUBEE (stream tubes, with the
// subsection split) and the steady profile solvers, many times per step.
#pragma once

#include <cstdint>

#include "common/state.h"

namespace kav {

// GEOMTRY(ISEC, A, R, D, T, K, WS): working section ISEC at the stage WS (ft).
//
// Arguments out:
//   A  wetted area (ft2); 0.01 when no wet area is found (dry section)
//   R  hydraulic radius A/P (ft); 2.0 when the wetted perimeter P is 0
//   D  hydraulic depth: area / BSEC (ft), from the unfloored area
//   T  top width: sum of the wet widths of all segments (ft)
//   K  conveyance (cfs); 0.01 when it sums to 0
//
// Reads the slots XSEC/ZSEC/RNSEC of ISEC, LCUR and II(LCUR) (the point of
// the section is II(LCUR) + 1 - ISEC), FACT of that point (only for a slot
// roughness of 0), IFRIC, IZBM, FLGSUB and, for FLGSUB = 1.0, NSUB, XSUB and
// QSEC of the section.
// Writes ASEC (unfloored area), TSEC, RSEC, KSEC, BSEC (water-surface width
// between the water edges), ALPHA (energy coefficient), YBAR (centroid depth
// below the surface), XLW, XRW, ZBM (IZBM 1 or 2 only), the subsection table
// ASUB, RSUB, TSUB, KSUB, QSUB (zeroed at every call, filled for FLGSUB =
// 1.0), and FACT into every RNSEC slot it uses that holds 0.
// Writes the line "dper=0 at link= ... ista= ... point= ..." to the main
// listing (unit 4) for two coincident wet points; never stops the run.
void GEOMTRY(const int& ISEC, float& A, float& R, float& D, float& T, float& K, const float& WS);

// The same evaluation at a stage ws held at a finer resolution than a 4-byte
// real (the stage of the network solvers, hydraulics/stage.h): the depths of
// the water below it are taken from ws itself, so that they do not depend on
// how high the section lies. At a stage that is a 4-byte real it is GEOMTRY.
void geometry_at(int ISEC, float& A, float& R, float& D, float& T, float& K, double ws);

// Number of lines the kernel has written to the main listing on the calling
// thread (a caller that keeps evaluations keeps none that wrote one).
std::uint64_t geometry_lines_written();

// The kernel's subsection switch and table as the calling thread sees them:
// the state's FLGSUB and ASUB..QSUB, or, inside a KernelTask, the thread's
// own.
struct SubsectionTables {
  float& FLGSUB;
  decltype(State::ASUB)& ASUB;
  decltype(State::RSUB)& RSUB;
  decltype(State::TSUB)& TSUB;
  decltype(State::KSUB)& KSUB;
  decltype(State::QSUB)& QSUB;
};
SubsectionTables subsection_tables(State& s);

// A task of the thread team that evaluates sections ahead of the serial code,
// which then finds the evaluations kept (the geometry cache, the tube
// divisions). While it lives, the kernel and its callers on this thread work
// in the thread's own subsection switch (0 at the start) and table, and no
// line goes to the listing: an evaluation that would write one counts it in
// geometry_lines_written() all the same, so that nothing keeps it and the
// serial code that asks again writes the line in its place. Tasks evaluate
// distinct working sections of the current link, which they only read
// otherwise; nothing nests.
class KernelTask {
 public:
  KernelTask();
  ~KernelTask();
  KernelTask(const KernelTask&) = delete;
  KernelTask& operator=(const KernelTask&) = delete;
};

}  // namespace kav
