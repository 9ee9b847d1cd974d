#include "common/stop.h"

#include <cstdio>
#include <string>

#include "common/units.h"

namespace kav {

void stop(int code) { throw StopCode{code}; }

void stop_text(const std::string& text) { throw StopText{text}; }

void fatal(int status, const std::string& message) { throw Fatal{status, message}; }

void index_fault(const char* table, int dim, int index, int extent) {
  fatal(STATUS_INDEX, std::string("index ") + std::to_string(index) + " of dimension " +
                          std::to_string(dim) + " of table " + table + " outside 1.." +
                          std::to_string(extent));
}


int finish_stop(const StopCode& s) {
  units::close_all();
  std::fprintf(stderr, "STOP %d\n", s.code);
  std::fflush(stderr);
  return s.code;
}

int finish_stop(const StopText& s) {
  units::close_all();
  std::fprintf(stderr, "STOP %s\n", s.text.c_str());
  std::fflush(stderr);
  return 0;
}

int finish_stop(const Fatal& f) {
  units::close_all();
  std::fprintf(stderr, "kavelton: %s\n", f.message.c_str());
  std::fflush(stderr);
  return f.status;
}

}  // namespace kav
