// Kept evaluations of the stored sections: the section kernel GEOMTRY is a
// pure function of a section's slots, its roughness, the stage and a few
// switches, and the solver asks for the same evaluation again and again (the
// first pass of an iteration at the stages the last pass of the one before
// has just evaluated, the stream tubes at the water surface of the step).
// What the kernel returned and wrote for a point's section is kept per
// network point and given back, bit for bit, when the same evaluation is
// asked for again.
//
// Key of a kept evaluation: the stamp of the point's stored section, the
// point's friction factor FACT, the stage, IFRIC and IZBM. The stamp SGEN of
// point (I, L) names one content of its stored section XN/ZN: it is drawn
// from a counter of the process (never the same twice) when an evaluation is
// first kept, and every routine that changes a stored section's slots calls
// section_changed(), which drops the stamp. A new stamp then matches nothing
// that was kept, and a fresh state (all stamps 0) starts with nothing kept.
//
// Only evaluations of the whole section are kept (FLGSUB 0); the subsection
// split depends on the boundaries and the discharge of its call. An
// evaluation that wrote a line to the listing (two coincident wet points) is
// not kept: the kernel writes it again whenever it is asked.
//
// Build option KAV_CHECK_GEOMETRY_CACHE (the sanitizer build): every kept
// evaluation given back is evaluated again and compared bit for bit; a
// difference (a routine changed a stored section without saying so) ends the
// run as an internal failure naming the point.
#pragma once

#include <cstdint>

namespace kav {

// The stored section of point I of link L has changed (its slots, its point
// count): what was kept of its evaluations no longer holds.
void section_changed(int I, int L);

// geometry_at(isec, A, R, D, T, K, ws) for a working section that holds the
// stored section of point I of the current link LCUR (isec = II(LCUR) + 1 - I)
// with FACT(I, LCUR) in every roughness slot, as GEOBRA places it: the
// results and everything the kernel writes are those of the kernel, from a
// kept evaluation when there is one.
void point_geometry(int isec, int I, float& A, float& R, float& D, float& T, float& K, double ws);

// True when an evaluation of the stored section of point I of the current
// link at the stage ws is kept (point_geometry would give it back).
bool point_geometry_kept(int I, double ws);

// True when working section isec holds exactly what GEOBRA would place there
// for point I of the current link: the slots 1..n+3 of the stored section
// (n from its heading slot) and FACT(I, LCUR) in every roughness slot.
bool holds_stored_section(int isec, int I);

// The stamp of the stored section of point I of the current link, drawn
// when it has none (for callers that keep results of their own).
int section_stamp(int I);

// Makes room for what is kept of the points of link L, before tasks of the
// thread team evaluate them (point_geometry from a task never grows the
// table of a link).
void reserve_point_geometry(int L);

// Counts of the kept evaluations given back and of the kernel evaluations
// made through point_geometry (for the benchmarks and the tests).
struct GeometryCacheCounts {
  std::uint64_t hits = 0, misses = 0;
};
GeometryCacheCounts geometry_cache_counts();

}  // namespace kav
