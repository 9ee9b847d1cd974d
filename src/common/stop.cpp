#include "common/stop.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/units.h"

namespace kav {

namespace {

// Every stop of the system: its code, the exit status it ends the process
// with, and what it means (written beside the code when the stop gives no
// reason of its own).
struct StopEntry {
  int code;
  int status;
  const char* meaning;
};

constexpr StopEntry STOPS[] = {
    {9999, 0, "normal end of the run"},
    {1000, 10, "input errors were counted; the run ends after the preparatory phase"},
    {1002, 11, "an input error that ends the run at once"},
    {9000, 13, "a station smaller than the one before it in a cross section"},
    {888, 14, "the suspended load cannot be computed with a total-load formula (ised 1, 2, 3, 5 or 8)"},
    {777, 16, "the simulated time lies beyond the last time level of a boundary-series input"},
    {1993, 17, "a suspended-load time level carries another time than the hydraulic one"},
    {1892, 18, "a lateral-inflow time level carries another time than the hydraulic one"},
    {1984, 19, "the node system of the network is singular (a zero determinant)"},
    {3000, 20, "a pier coefficient KFR outside 0.3..2.3 where the flow intensity V/Vc lies in (1, 4]"},
};

// The text stop of more than 50 output stations.
constexpr int TEXT_STOP_STATUS = 12;
constexpr const char* TEXT_STOP_MEANING = "more than 50 output stations (the station table holds 50)";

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

void stop_text(const std::string& text, const std::string& reason) {
  throw StopText{text, reason};
}

void fatal(int status, const std::string& message) { throw Fatal{status, message}; }

void index_fault(const char* table, int dim, int index, int extent) {
  fatal(STATUS_INDEX, std::string("index ") + std::to_string(index) + " of dimension " +
                          std::to_string(dim) + " of table " + table + " outside 1.." +
                          std::to_string(extent));
}

int stop_status(int code) {
  const StopEntry* e = find_stop(code);
  return e ? e->status : STATUS_INTERNAL;
}

const char* stop_meaning(int code) {
  const StopEntry* e = find_stop(code);
  return e ? e->meaning : "a stop code this program does not list";
}

int text_stop_status(const std::string&) { return TEXT_STOP_STATUS; }

int finish_stop(const StopCode& s) {
  const bool written = close_and_report();
  int status = stop_status(s.code);
  const std::string reason = s.reason.empty() ? stop_meaning(s.code) : s.reason;
  if (s.code == 9999 && !written) {
    std::fprintf(stderr, "STOP %d: the run came to its end, but an output was not written\n",
                 s.code);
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
