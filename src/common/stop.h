// Stops and fatal diagnostics. Every way of ending a run is an exception that
// the main program catches: it flushes and closes every unit, writes the code
// (or text) with its reason to standard error and returns the exit status.
// Unit tests call one routine and assert on the stop it makes.
//
// Exit statuses: 0 is the normal end only; every other way a run can end has
// a status of its own (the table of stop codes is in stop.cpp, and the
// README lists them all):
//    0  STOP 9999, the normal end
//    1  an internal failure (an exception the program does not expect)
//    2  input unreadable: a missing input file, the end of a card file where a
//       record is needed, an unreadable field, a blank or cut record, a
//       misplaced card or heading
//    3  square root, logarithm or exponential outside its domain
//    4  table index outside its capacity
//    5  input beyond a capacity of the tables
//    6  an output file cannot be created, written, flushed or closed
//    7  the hydraulic solution failed or is impossible (STATUS_DIVERGED,
//       control/timeloop.h)
//    8  a directed cycle met by the network walks (hydraulics/walks.h)
//    9  the control file's file set is refused: a name that does not fit, too
//       few names, or an output that names an input or another output
//   10..20  the stop codes of the system (STOP 1000 ... STOP 3000); 15, the
//       status the normal end used to return, is never used
#pragma once

#include <exception>
#include <string>

namespace kav {

// Exit statuses of fatal conditions that carry no stop code of their own.
inline constexpr int STATUS_INTERNAL = 1;  // an exception the program does not expect
inline constexpr int STATUS_RECORD = 2;    // missing file, end of a card file, unreadable field
inline constexpr int STATUS_MATH = 3;      // square root, logarithm or exponential out of domain
inline constexpr int STATUS_INDEX = 4;     // table index outside its capacity
inline constexpr int STATUS_CAPACITY = 5;  // input data beyond a capacity of the tables
inline constexpr int STATUS_WRITE = 6;     // an output cannot be created, written or closed
inline constexpr int STATUS_FILESET = 9;   // the control file's file set is refused

// Numeric stop of the system (9999 normal end, 1000 input errors, ...), with
// the reason written beside the code; an empty reason takes the meaning of
// the code from the table of stops.
struct StopCode {
  int code;
  std::string reason;
};

// Text stop ("nu1.gt.itexil").
struct StopText {
  std::string text;
  std::string reason;
};

// Fatal diagnostic: one line on the console, the given exit status.
struct Fatal {
  int status;
  std::string message;
};

[[noreturn]] void stop(int code);
[[noreturn]] void stop(int code, const std::string& reason);
[[noreturn]] void stop_text(const std::string& text, const std::string& reason = "");
[[noreturn]] void fatal(int status, const std::string& message);

// Table index outside its capacity.
[[noreturn]] void index_fault(const char* table, int dim, int index, int extent);

// The exit status of a stop code, and what the stop means (the reason written
// when the stop gives none). A code the table does not hold: STATUS_INTERNAL.
int stop_status(int code);
const char* stop_meaning(int code);
// The exit status and meaning of the text stop.
int text_stop_status(const std::string& text);

// Runs body(), turning every stop into the process exit status exactly as the
// program does: flush and close every unit first, then the code or text and
// its reason on standard error. An output that cannot be written when the
// units are closed is reported too, and turns a normal end into
// STATUS_WRITE. Returns the exit status (0 when body returns).
template <class F>
int run_with_stops(F&& body);

int finish_stop(const StopCode& s);
int finish_stop(const StopText& s);
int finish_stop(const Fatal& f);
int finish_internal(const char* what);

template <class F>
int run_with_stops(F&& body) {
  try {
    body();
  } catch (const StopCode& s) {
    return finish_stop(s);
  } catch (const StopText& s) {
    return finish_stop(s);
  } catch (const Fatal& f) {
    return finish_stop(f);
  } catch (const std::exception& e) {
    return finish_internal(e.what());
  }
  return 0;
}

}  // namespace kav
