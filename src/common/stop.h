// Stops and fatal diagnostics. Every way of ending a run is an exception that
// the main program catches: it flushes and closes every unit, writes the code
// (or text) with its reason to standard error and returns the exit status.
// Unit tests call one routine and assert on the stop it makes.
//
// This header is the one list of the ways a run ends: the exit statuses of
// the fatal diagnostics (STATUS_*), the stop codes (STOP_*) and the table of
// stops with their statuses (STOPS); the README and the manual list the same.
// 0 is the normal end only; every other way a run can end has a status of its
// own: 1..9 the fatal diagnostics, 10..20 the stops (15, the status the
// normal end used to return, is never used), 21 an interrupted run.
#pragma once

#include <exception>
#include <string>

namespace kav {

// Exit statuses of fatal conditions that carry no stop code of their own.
inline constexpr int STATUS_INTERNAL = 1;  // an exception the program does not expect
inline constexpr int STATUS_RECORD = 2;    // missing file, end of a card file, unreadable field,
                                           // a blank or cut record, a misplaced card or heading
inline constexpr int STATUS_MATH = 3;      // square root, logarithm or exponential out of domain
inline constexpr int STATUS_INDEX = 4;     // table index outside its capacity
inline constexpr int STATUS_CAPACITY = 5;  // input data beyond a capacity of the tables
inline constexpr int STATUS_WRITE = 6;     // an output cannot be created, written or closed
inline constexpr int STATUS_DIVERGED = 7;  // stages or discharges NaN, infinite or impossible
inline constexpr int STATUS_NETWORK_CYCLE = 8;  // a network walk met a directed cycle
inline constexpr int STATUS_FILESET = 9;        // the control file's file set is refused
// The run was ended by SIGTERM, SIGINT or SIGHUP (after the step it was in).
inline constexpr int STATUS_INTERRUPTED = 21;

// The stop codes of the system.
inline constexpr int STOP_NORMAL_END = 9999;
inline constexpr int STOP_INPUT_ERRORS = 1000;      // errors counted, after the preparatory report
inline constexpr int STOP_INPUT_ERROR_NOW = 1002;   // an input error that ends the run at once
inline constexpr int STOP_STATION_ORDER = 9000;     // stations out of order in a cross section
inline constexpr int STOP_SUSPENDED_FORMULA = 888;  // suspended load with a total-load formula
inline constexpr int STOP_SERIES_ENDED = 777;       // time beyond the last level of a series
inline constexpr int STOP_SUSPENDED_TIME = 1993;    // suspended-load level at another time
inline constexpr int STOP_LATERAL_TIME = 1892;      // lateral-inflow level at another time
inline constexpr int STOP_SINGULAR_NODES = 1984;    // singular node system
inline constexpr int STOP_PIER_COEFFICIENT = 3000;  // pier coefficient KFR out of its range
// The one text stop: more than 50 output stations.
inline constexpr const char* STOP_TEXT_STATIONS = "nu1.gt.itexil";

// Every stop of the system: its code, the exit status it ends the process
// with, and what it means (written beside the code when the stop gives no
// reason of its own).
struct StopEntry {
  int code;
  int status;
  const char* meaning;
};

inline constexpr StopEntry STOPS[] = {
    {STOP_NORMAL_END, 0, "normal end of the run"},
    {STOP_INPUT_ERRORS, 10, "input errors were counted; the run ends after the preparatory phase"},
    {STOP_INPUT_ERROR_NOW, 11, "an input error that ends the run at once"},
    {STOP_STATION_ORDER, 13, "a station smaller than the one before it in a cross section"},
    {STOP_SUSPENDED_FORMULA, 14,
     "the suspended load cannot be computed with a total-load formula (ised 1, 2, 3, 5 or 8)"},
    {STOP_SERIES_ENDED, 16,
     "the simulated time lies beyond the last time level of a boundary-series input"},
    {STOP_SUSPENDED_TIME, 17,
     "a suspended-load time level carries another time than the hydraulic one"},
    {STOP_LATERAL_TIME, 18,
     "a lateral-inflow time level carries another time than the hydraulic one"},
    {STOP_SINGULAR_NODES, 19, "the node system of the network is singular (a zero determinant)"},
    {STOP_PIER_COEFFICIENT, 20,
     "a pier coefficient KFR outside 0.3..2.3 where the flow intensity V/Vc lies in (1, 4]"},
};

// The text stop's status and meaning.
inline constexpr int TEXT_STOP_STATUS = 12;
inline constexpr const char* TEXT_STOP_MEANING =
    "more than 50 output stations (the station table holds 50)";

// Numeric stop of the system (9999 normal end, 1000 input errors, ...), with
// the reason written beside the code; an empty reason takes the meaning of
// the code from STOPS.
struct StopCode {
  int code;
  std::string reason;
};

// Text stop (STOP_TEXT_STATIONS).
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
