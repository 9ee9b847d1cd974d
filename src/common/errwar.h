// ERRWAR: the one reporter of input errors and warnings. One line on the
// main listing (unit 4) and one count; severity above 2 stops with 1002.
#pragma once

#include <string>

namespace kav {

void ERRWAR(int ISEV, int NO, int IT, int ID1, int ID2, float PARAM);

// What report number no means as a warning (error false) or an error: the
// text of its entry in REPORTS (common/reports.h); the texts joined by
// ", or " where the number stands for more than one check; "see the main
// listing" for a number the table does not hold.
std::string report_meaning(int no, bool error);

// The errors counted so far, one line each (number, identifiers, value,
// meaning), each line beginning with a line feed: the reason of the stop
// that ends the run on them.
std::string error_summary();

}  // namespace kav
