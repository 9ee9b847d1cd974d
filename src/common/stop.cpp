/*
 * Turns every way of ending a run into a thrown object: a numeric stop, a text stop or a fatal
 * diagnostic. The finish_stop overloads and finish_internal then close every unit before writing
 * the stop line, so output-write failures appear first on standard error. Each returns the exit
 * status; a stop code's status comes from the STOPS table.
 */
#include "common/stop.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/units.h"

namespace kav {

namespace {

// Linear search of STOPS returning the first entry with this code, or null for a code the table
// does not list.
const StopEntry* find_stop(int code) {
  for (const StopEntry& e : STOPS)
    if (e.code == code) return &e;
  return nullptr;
}

// Closes every unit; each output that cannot be written is reported on
// standard error. Returns whether all were written.
bool close_and_report() {
  std::vector<std::string> failures = units::close_all_checked();
  for (const std::string& f : failures) std::fprintf(stderr, "kavelton: %s\n", f.c_str());
  return failures.empty();
}

}  // namespace

void stop(int code) { throw StopCode{code, {}}; }

void stop(int code, const std::string& reason) { throw StopCode{code, reason}; }

void stop_text(const std::string& text, const std::string& reason) { throw StopText{text, reason}; }

void fatal(int status, const std::string& message) { throw Fatal{status, message}; }

// For example, index 0 of dimension 2 with extent 50 gives "index 0 of dimension 2 of table NAME
// outside 1..50" and exit status STATUS_INDEX.
void index_fault(const char* table, int dim, int index, int extent) {
  fatal(STATUS_INDEX, std::string("index ") + std::to_string(index) + " of dimension " +
                          std::to_string(dim) + " of table " + table + " outside 1.." +
                          std::to_string(extent));
}

int stop_status(int code) {
  const StopEntry* e = find_stop(code);
  // An unlisted code ends the run as an internal failure rather than with status 0.
  return e ? e->status : STATUS_INTERNAL;
}

const char* stop_meaning(int code) {
  const StopEntry* e = find_stop(code);
  return e ? e->meaning : "a stop code this program does not list";
}

int text_stop_status(const std::string&) { return TEXT_STOP_STATUS; }

int finish_stop(const StopCode& s) {
  // The units must be closed first: only then is it known whether every output was written.
  const bool written = close_and_report();
  int status = stop_status(s.code);
  const std::string reason = s.reason.empty() ? stop_meaning(s.code) : s.reason;
  // Only the normal end is turned into STATUS_WRITE; any other stop keeps its own status even when
  // an output failed.
  if (s.code == STOP_NORMAL_END && !written) {
    // Not the normal end: its code would pass the run for a success.
    std::fprintf(stderr,
                 "kavelton: the run came to its end, but an output was not written (named "
                 "above): the run failed\n");
    status = STATUS_WRITE;
  } else {
    std::fprintf(stderr, "STOP %d: %s\n", s.code, reason.c_str());
  }
  std::fflush(stderr);
  return status;
}

int finish_stop(const StopText& s) {
  close_and_report();
  std::fprintf(stderr, "STOP %s: %s\n", s.text.c_str(),
               s.reason.empty() ? TEXT_STOP_MEANING : s.reason.c_str());
  std::fflush(stderr);
  // The text does not matter: every text stop returns TEXT_STOP_STATUS.
  return text_stop_status(s.text);
}

int finish_stop(const Fatal& f) {
  close_and_report();
  std::fprintf(stderr, "kavelton: %s\n", f.message.c_str());
  std::fflush(stderr);
  return f.status;
}

int finish_internal(const char* what) {
  close_and_report();
  std::fprintf(stderr, "kavelton: internal failure: %s\n", what);
  std::fflush(stderr);
  return STATUS_INTERNAL;
}

}  // namespace kav
