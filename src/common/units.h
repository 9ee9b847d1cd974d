// Files connected to unit numbers. A unit is opened by name, either as an
// input that must exist (read line by line) or as an output that is created
// or overwritten from its start. Output is buffered; every stop flushes and
// closes all units first, so nothing written is lost. Every write, flush and
// close of an output is checked: a failure ends the run at once with
// STATUS_WRITE and a diagnostic naming the unit, the file and the reason.
//
// Station files are keyed by station (station_unit(J)), not by a unit number
// shared with other files, so no station file collides with another file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kav {

// The unit numbers of the program's files, each named here only. The
// control file names the files of the units marked "control line n" in the
// order of its lines; the others have fixed names.
inline constexpr int UNIT_SEDIMENT_IN = 2;      // sediment input (control line 3)
inline constexpr int UNIT_ECHO = 3;             // card echo (control line 5)
inline constexpr int UNIT_MAIN = 4;             // main listing (control line 2)
inline constexpr int UNIT_HYDRAULIC_IN = 5;     // hydraulic input (control line 1)
inline constexpr int UNIT_CONSOLE = 6;          // free-form console lines (standard output)
inline constexpr int UNIT_SECTIONS = 8;         // parameter and section listing (control line 6)
inline constexpr int UNIT_SUSPENDED_IN = 11;    // suspended-load input (control line 7+nu1)
inline constexpr int UNIT_GEOMETRY = 13;        // "geometry.out", the updated sections
inline constexpr int UNIT_WS_DEPTH = 14;        // "ws_depth.out", the sections at the water surface
inline constexpr int UNIT_SEDIMENT_LIST = 18;   // sediment listing (control line 4)
inline constexpr int UNIT_SUSPENDED_LIST = 21;  // suspended-load listing (control line 8+nu1)
inline constexpr int UNIT_CONTROL = 23;         // the control file, named by "kavs.dat"
inline constexpr int UNIT_GRADATION_START = 50;  // initial bed gradation (control line 10+nu1)
inline constexpr int UNIT_MAX_STAGE = 55;        // maximum stage (control line 12+nu1)
inline constexpr int UNIT_GRADATION_END = 60;    // final bed gradation (control line 11+nu1)
inline constexpr int UNIT_LATERAL_IN = 88;       // lateral-inflow input (control line 9+nu1)
inline constexpr int UNIT_START = 98;            // "kavs.dat", the name of the control file
inline constexpr int UNIT_BRIDGE_IN = 458;       // "bridge.dat", the bridge records
inline constexpr int UNIT_SCOUR_IN = 567;        // "scour.bri", the pier scour records
inline constexpr int UNIT_BRIDGE_OUT = 715;      // "bridge.out", the sections with piers
// Station files: station_unit(J) for output station J (control line 6+J).
inline constexpr int STATION_BASE = 1000;
inline constexpr int MAX_UNIT = STATION_BASE + 64;
constexpr int station_unit(int j) { return STATION_BASE + j; }

namespace units {

// The longest line an input may hold: the cards use 80 columns; a longer
// line (a file that is no card deck, one without line ends) ends the run.
inline constexpr std::size_t MAX_LINE = 1024;

// Opens an input file that must exist and be a regular file (not a
// directory, a device or a FIFO, which never end or block); otherwise the
// run ends with a diagnostic naming the unit and the file (STATUS_RECORD).
// origin says where the name comes from ("line 3 of the control file ..."),
// for the diagnostic of a clash below.
void open_existing(int unit, std::string_view name, std::string_view origin = {});
// Opens an output file from its start (created when absent, overwritten).
// A file that cannot be created ends the run with STATUS_WRITE. Trailing
// blanks and tabs of a name are not part of it.
// Every unit opened is compared with the units open at that time as files
// (device and inode): an output that is the file of another open unit (a
// link to another output's name, say) ends the run with STATUS_FILESET
// before it is written, naming both units and where their names come from.
void open_created(int unit, std::string_view name, std::string_view origin = {});
bool is_open(int unit);
void close(int unit);
const std::string& file_name(int unit);

// Next line of an input unit (without its line end: LF, with the carriage
// returns that stand before it).
// End of file ends the run with a diagnostic naming the unit and the file.
std::string_view next_line(int unit);
// As next_line, but end of file returns false (boundary time levels).
bool try_next_line(int unit, std::string_view& line);
// The heading line just read (skipped as a heading): remembered with the
// number of the line that follows it. heading_before gives it when the
// heading stands right before line.
void mark_heading(int unit);
bool heading_before(int unit, int line, std::string& text);
// Whether the line last read ended the file without a line end.
bool line_unterminated(int unit);
// Number of the line last read (1-based) and its text, for diagnostics.
int line_number(int unit);
std::string_view last_line(int unit);

// Appends one line to an output unit; CR LF is added. Unit UNIT_CONSOLE
// writes to standard output with a plain line feed.
void put_line(int unit, std::string_view text);

// Appends whole lines, each already ended by CR LF, to an output unit (not
// the console): as put_line would have written them one by one.
void put_block(int unit, std::string_view lines);

// Free-form console line.
void console(std::string_view text);

// Writes what every output holds; a failure ends the run.
void flush_all();
// Closes every unit without ending the run on a failure: returns what could
// not be written (an output, or standard output), one text each.
std::vector<std::string> close_all_checked();
// As close_all_checked, failures ignored (test clean-up).
void close_all();
// Drops every unit without writing (test isolation).
void reset();

}  // namespace units
}  // namespace kav
