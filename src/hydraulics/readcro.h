// Cross-section input and the section record form.
//
// READCRO reads the surveyed cross sections of the hydraulic input (unit 5)
// into the section table, gives every computational point the section its
// NSEC names (coordinate slots with the heading slot and two walls, limits,
// subsections, thalweg), reads the pier edge stations of the points flagged
// in "scour.bri", prints the sections of the output points on unit 8 and
// stops with 9000 when some section had a decreasing station.
//
// Section record form (one section):
//   header       "(A2,I6,I8,2F8.2,6F8.1)"  NS, SECN, n, XSHIFT, XSCALE, left and
//                                           right bank limit, non-erodible
//                                           elevation, fill ceiling, local-loss
//                                           coefficient, one unread field
//   subsections  "(A2,I6,1(9F8.2))"         count, right boundary stations
//                                           (only when IRDCRO is non-zero)
//   pier stations "(A2,1(T3,F6.2,9F8.2))"   2*NPIER edge stations (flagged points)
//   coordinates  "(A2,F6.2,9F8.2)"          GR, up to five (elevation, station)
//                                           pairs per record, INT(n/5.0+0.99)
//                                           records
#pragma once

#include <limits>
#include <span>

namespace kav {

// Reads every cross section up to the one whose number is <= 0 and attaches
// them to the points. Unit 5 must stand at the headings of the sections;
// NSEC(I,L) holds the negative section number of every point (POINTS).
void READCRO();

// Header values of a section as written in the record form. The defaults are
// those of an updated section: no shift, no scaling, open limits.
struct SectionHeader {
  int secn = 0;            // section number
  int n = 0;               // number of points
  float xshift = 0.0f;     // added to every elevation
  float xscale = 1.0f;     // multiplies every station
  float xbl = -9999.0f;    // left bank limit station
  float xbr = 9999.0f;     // right bank limit station
  float zhard = -9999.0f;  // non-erodible elevation
  float zfill = 9999.0f;   // deposition ceiling elevation
  float cloc = 0.0f;       // local-loss coefficient
};

// Writes one section in the record form: the "NS" header and the "GR"
// coordinate records of the points x[0..n-1], z[0..n-1]. Each elevation is
// first raised to at least zfloor (the water surface, for the section with
// its submerged points at the water surface), then stations and elevations
// are multiplied by factor (CONV(1), to give them in the input's units).
void write_section_record(int unit, const SectionHeader& h, std::span<const float> x,
                          std::span<const float> z, double factor = 1.0,
                          float zfloor = -std::numeric_limits<float>::infinity());

// The "GR" coordinate records alone (for writers with a header of their own).
void write_coordinate_records(int unit, int n, std::span<const float> x, std::span<const float> z,
                              double factor = 1.0,
                              float zfloor = -std::numeric_limits<float>::infinity());

// Reads the INT(n/5.0+0.99) coordinate records of a section of n points into
// x[0..n-1] (stations) and z[0..n-1] (elevations), as read; each record is
// echoed to unit 3 when echo is set.
void read_coordinate_records(int unit, int n, std::span<float> x, std::span<float> z, bool echo);

}  // namespace kav
