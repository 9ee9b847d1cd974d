// Stops and fatal diagnostics. Every way of ending a run is an exception that
// the main program catches: it flushes and closes every unit, writes the code
// (or text) to the console and returns the exit status. Unit tests call one
// routine and assert on the stop it makes.
#pragma once

#include <string>

namespace kav {

// Exit statuses of fatal conditions that carry no stop code of their own.
inline constexpr int STATUS_RECORD = 2;  // missing file, end of a card file, unreadable field
inline constexpr int STATUS_MATH = 3;    // square root, logarithm or exponential out of domain
inline constexpr int STATUS_INDEX = 4;   // table index outside its capacity
inline constexpr int STATUS_CAPACITY = 5;  // input data beyond a capacity of the tables

// Numeric stop of the system (9999 normal end, 1000 input errors, ...).
struct StopCode {
  int code;
};

// Text stop ("nu1.gt.itexil"): writes its text and ends with status 0.
struct StopText {
  std::string text;
};

// Fatal diagnostic: one line on the console, the given exit status.
struct Fatal {
  int status;
  std::string message;
};

[[noreturn]] void stop(int code);
[[noreturn]] void stop_text(const std::string& text);
[[noreturn]] void fatal(int status, const std::string& message);

// Table index outside its capacity.
[[noreturn]] void index_fault(const char* table, int dim, int index, int extent);

// Runs body(), turning every stop into the process exit status exactly as the
// program does: flush and close every unit first, then the code or text on the
// console. Returns the exit status.
template <class F>
int run_with_stops(F&& body);

int finish_stop(const StopCode& s);
int finish_stop(const StopText& s);
int finish_stop(const Fatal& f);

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
  }
  return 0;
}

}  // namespace kav
