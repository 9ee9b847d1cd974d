// Van Rijn's formulas for the suspended load of sand (L. C. van Rijn, 1984,
// "Sediment transport, part I: bed load transport" and "part II: suspended
// load transport", J. Hydraul. Eng. 110(10), 110(11)), written here from the
// papers in SI units (m, s) for the tests: the depth-mean concentration of
// the suspended load of uniform sediment in a uniform flow, the pieces it is
// made of, and the fall velocity and viscosity they need.
#pragma once

#include <algorithm>
#include <cmath>

namespace kavtest::vanrijn1984 {

constexpr double G = 9.81;       // m/s2
constexpr double KAPPA = 0.4;    // von Karman
constexpr double C0_MAX = 0.65;  // largest (packed) volumetric concentration

// Kinematic viscosity of water (m2/s) at t degrees Celsius (Poiseuille's
// formula, 1.79e-6 / (1 + 0.0337 t + 0.000221 t^2)).
inline double viscosity(double t) { return 1.79e-6 / (1.0 + 0.0337 * t + 0.000221 * t * t); }

// Fall velocity (m/s) of a sand grain of diameter d (m), relative density s,
// in water of viscosity nu (part II, eqs. 11-13): Stokes below 0.1 mm, Zanke
// from 0.1 to 1 mm, 1.1 ((s-1) g d)^0.5 above.
inline double fall_velocity(double d, double nu, double s = 2.65) {
  const double gp = (s - 1.0) * G;
  if (d < 1e-4) return gp * d * d / (18.0 * nu);
  if (d <= 1e-3) return 10.0 * nu / d * (std::sqrt(1.0 + 0.01 * gp * d * d * d / (nu * nu)) - 1.0);
  return 1.1 * std::sqrt(gp * d);
}

// Critical Shields parameter of the particle parameter D* (part I, eq. 2,
// Shields' curve in five ranges).
inline double critical_shields(double dstar) {
  if (dstar <= 4) return 0.24 / dstar;
  if (dstar <= 10) return 0.14 * std::pow(dstar, -0.64);
  if (dstar <= 20) return 0.04 * std::pow(dstar, -0.1);
  if (dstar <= 150) return 0.013 * std::pow(dstar, 0.29);
  return 0.055;
}

struct Suspension {
  double ustar;  // bed-shear velocity sqrt(g h S)
  double dstar;  // particle parameter
  double T;      // transport stage parameter (u*'^2 - u*cr^2) / u*cr^2
  double a;      // reference level
  double ca;     // reference concentration (0 at a stage of 0 or less)
  double zp;     // suspension number Z' = Z + phi
  double F;      // depth factor F of the suspended load (eq. 43)
  double mean;   // depth-mean concentration of the suspended load, F ca
};

// The suspended load of a grain of diameter d (m) and fall velocity ws in a
// flow of depth h, mean velocity u and energy slope S over a plane bed of
// 90th-percentile diameter d90; viscosity nu, relative density s:
//   D* = d ((s-1) g / nu^2)^(1/3); u*cr^2 = theta_cr (s-1) g d;
//   C' = 18 log10(12 h / (3 d90)), u*' = g^0.5 u / C'; T from u*' and u*cr;
//   a = ks = 3 d90, at least 0.01 h (and kept below h/2);
//   ca = 0.015 (d / a) T^1.5 / D*^0.3 (eq. 38);
//   beta = 1 + 2 (ws/u*)^2 for ws/u* up to 1 (eq. 22); Z = ws / (beta kappa u*);
//   phi = 2.5 (ws/u*)^0.8 (ca/c0)^0.4 (eq. 34); Z' = Z + phi;
//   F = ((a/h)^Z' - (a/h)^1.2) / ((1 - a/h)^Z' (1.2 - Z')) (eq. 43);
//   q_s = F u h ca: the depth-mean concentration of the load F ca.
inline Suspension suspension(double h, double u, double S, double d, double d90, double ws,
                             double nu, double s = 2.65) {
  Suspension r{};
  const double gp = (s - 1.0) * G;
  r.ustar = std::sqrt(G * h * std::fabs(S));
  r.dstar = d * std::cbrt(gp / (nu * nu));
  const double ucr2 = critical_shields(r.dstar) * gp * d;
  const double chezy = 18.0 * std::log10(12.0 * h / (3.0 * d90));
  const double ug = std::fabs(u) * std::sqrt(G) / chezy;
  r.T = (ug * ug - ucr2) / ucr2;
  r.a = std::min(std::max(0.01 * h, 3.0 * d90), 0.5 * h);
  r.ca = r.T > 0 ? 0.015 * (d / r.a) * std::pow(r.T, 1.5) / std::pow(r.dstar, 0.3) : 0.0;
  if (r.ustar > 0) {
    const double q = ws / r.ustar, qb = std::min(q, 1.0);
    const double beta = 1.0 + 2.0 * qb * qb;
    const double phi = r.ca > 0 ? 2.5 * std::pow(q, 0.8) * std::pow(r.ca / C0_MAX, 0.4) : 0.0;
    r.zp = ws / (beta * KAPPA * r.ustar) + phi;
    const double ah = r.a / h;
    r.F = (std::pow(ah, r.zp) - std::pow(ah, 1.2)) / (std::pow(1.0 - ah, r.zp) * (1.2 - r.zp));
  }
  r.mean = r.F * r.ca;
  return r;
}

}  // namespace kavtest::vanrijn1984
