// Checked elementary mathematics. An argument outside the domain of a square
// root, logarithm or exponential ends the run with status 3 and a diagnostic;
// division by zero and overflow carry on as inf/NaN.
#pragma once

#include <cmath>

#include "common/stop.h"

namespace kav {

[[noreturn]] void math_domain(const char* fn, double x);

inline double xsqrt(double x) {
  if (x < 0.0 || std::isnan(x)) [[unlikely]]
    math_domain("SQRT", x);
  return std::sqrt(x);
}

// Natural logarithm; zero and negative arguments are outside the domain.
inline double xlog(double x) {
  if (!(x > 0.0)) [[unlikely]]
    math_domain("LOG", x);
  return std::log(x);
}

inline double xlog10(double x) {
  if (!(x > 0.0)) [[unlikely]]
    math_domain("LOG10", x);
  return std::log10(x);
}

// Exponential; only a NaN argument lies outside its domain (overflow carries
// on as inf like any other overflow).
inline double xexp(double x) {
  if (std::isnan(x)) [[unlikely]]
    math_domain("EXP", x);
  return std::exp(x);
}

// Real power a**b: a negative base with a non-integer exponent has no real
// result; zero to a negative power carries on as inf.
inline double xpow(double a, double b) {
  if (a < 0.0 && b != std::trunc(b)) [[unlikely]]
    math_domain("POW", a);
  return std::pow(a, b);
}

// A value kept in a 4-byte table or variable: computed in double, rounded
// when it is stored.
inline float r4(double x) { return static_cast<float>(x); }

// Running maximum of magnitudes, kept in the type of m (float or double): the
// new |x| when it is larger or NaN, so that a NaN, once met, stays.
template <class T>
inline T max_abs(T m, double x) {
  const T a = static_cast<T>(std::fabs(x));
  return (a > m || std::isnan(a)) ? a : m;
}

// NINT: nearest integer, halves away from zero.
inline int nint(double x) { return static_cast<int>(std::lround(x)); }

// Real to integer conversion truncates toward zero.
inline int itrunc(double x) { return static_cast<int>(x); }

}  // namespace kav
