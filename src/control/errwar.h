// ERRWAR: the one reporter of input errors and warnings. One line on the
// main listing (unit 4) and one count; severity above 2 stops with 1002.
#pragma once

namespace kav {

void ERRWAR(int ISEV, int NO, int IT, int ID1, int ID2, float PARAM);

// Report numbers of the checks added to the input readers (indices taken from
// the input are checked before use). Kept in one table with their meanings.
namespace report {
// see errwar.cpp for the table of every report number
}

}  // namespace kav
