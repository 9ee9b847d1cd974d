/*
 * Ends the run with STATUS_MATH, naming the checked function and its out-of-domain argument.
 */
#include "common/mathx.h"

#include <cstdio>
#include <string>

namespace kav {

void math_domain(const char* fn, double x) {
  char buf[64];
  // Eight significant digits fit the 64-byte buffer for any double.
  std::snprintf(buf, sizeof buf, "%.8g", x);
  fatal(STATUS_MATH, std::string(fn) + " of " + buf + ": argument outside its domain");
}

}  // namespace kav
