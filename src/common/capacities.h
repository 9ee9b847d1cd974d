// Compile-time capacities of the shared tables. The input declares how much
// of each a run uses; the run-control cards check the declared counts.
#pragma once

namespace kav {

inline constexpr int LINKS = 15;    // links
inline constexpr int NODES = 15;    // nodes
inline constexpr int KMAX = 15;     // links at one node
inline constexpr int NGROUP = 3;    // node groups
inline constexpr int MAXG = 15;     // nodes in one group (order of the node matrices)
inline constexpr int NODESI = 16;   // nodes plus one
inline constexpr int NODES2 = 32;   // boundary series; twice the node count
inline constexpr int IMAX = 200;    // points of one link; working sections
inline constexpr int IMAXM1 = 199;  // reaches of one link
inline constexpr int NSECS = 600;   // section records of the hydraulic input
inline constexpr int NITOUT = 50;   // printed output times
inline constexpr int NBDT = 10;     // time-step change values (5 pairs)
inline constexpr int itexil = 50;   // output stations
inline constexpr int Nnf = 15;      // sediment size classes
inline constexpr int NTUBE = 10;    // stream tubes per section in the tube tables
inline constexpr int NTB = 10;      // tube boundaries held per section (so 9 tubes usable)
inline constexpr int NSLOT = 500;   // coordinate slots per section: heading, two walls, 497 points
inline constexpr int NXMAX = 497;   // surveyed points per section
inline constexpr int NSUBS = 10;    // subsection boundaries per section
inline constexpr int NLATR = 600;   // lateral-inflow records
inline constexpr int NPIERS = 15;   // piers per point
inline constexpr int NPIERX = 30;   // pier edge stations per point
inline constexpr int NCSERS = 15;   // concentration series
inline constexpr int NCONV = 3;     // unit factors: length, river mile, discharge
inline constexpr int NTITLE = 3;    // title lines of a deck
inline constexpr int NTITLEW = 7;   // 8-character words of a title line
inline constexpr int NVISC = 72;    // rows of the water viscosity table

// Wall elevation of the two wall slots of every stored section.
inline constexpr float WALLZ = 99999.0f;

}  // namespace kav
