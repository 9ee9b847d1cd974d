// Bridge piers built into the stored cross sections at start-up.
//
// ADDBRIDGE reads the bridges of "bridge.dat" (unit 458), builds each one's
// rectangular pier blocks into the section of the first point carrying its
// section number, writes the changed sections to "bridge.out" (unit 715) in
// the section record form, reads them back from that file and stores them as
// the points' sections (so every changed coordinate is rounded to two
// decimals of the input length unit).
//
// "bridge.dat":
//   heading, count record "(A2,I6)" (number of bridges), heading, then one
//   record per bridge "(A2,I6,F8.2,I8,7F8.2)": section number, distance of
//   the first pier's centre from the left bank crest, number of piers, pier
//   width, pier spacing centre to centre (input length unit).
// "bridge.out", per bridge: header "(A2,I6,I8,F8.2,7F8.0)" NS, section
//   number, n, 0.0, 1.0, the four limits in input units, local-loss
//   coefficient; coordinate records "(A2,F6.2,9F8.2)" GR, five
//   (elevation, station) pairs each.
//
// A bridge whose section number no point carries, or whose section has fewer
// than two points (no crest on one half), is left out with a note on the card
// echo and writes nothing to "bridge.out". A pier edge left of the first
// surveyed point or right of the last stands on the ground of that end point.
// More than 500 bridges, more than 125 piers on a bridge or more than 497
// points in a section with its piers end the run.
#pragma once

#include <span>

namespace kav {

// Called once by the model input after the cross sections, when IBRIDG != 0.
void ADDBRIDGE();

namespace addbridge {

inline constexpr int MAX_BRIDGES = 500;  // bridge records of one "bridge.dat"
inline constexpr int MAX_PIERS = 125;    // piers of one bridge (4 pier points each)
inline constexpr int WORK = 500;         // points of the working section and of the pier outline

// Bank crests of a section and the pier top (the higher crest).
struct Crests {
  double xl = 0, zl = 0;  // left crest: highest of points 1..n/2
  double xr = 0, zr = 0;  // right crest: highest of points n/2+1..n
  double zt = 0;          // pier top
};

// Builds m piers of width w, spacing s, the first centred dist to the right of
// the left crest, into the working section x[0..n-1], z[0..n-1] (input length
// unit, n >= 2) and returns the crests; n becomes the new number of points.
// A section that would exceed the slots of a stored section ends the run.
Crests build_piers(std::span<double> x, std::span<double> z, int& n, double dist, int m, double w,
                   double s);

}  // namespace addbridge
}  // namespace kav
