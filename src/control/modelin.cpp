// The model input sequence: network, points, pier records, sediment input,
// sediment-rating cards, cross sections, bridges; between the readers the
// reach lengths and the start bed of every point are derived.
#include "control/modelin.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/capacities.h"
#include "common/errwar.h"
#include "common/layout.h"
#include "common/reports.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "hydraulics/points.h"
#include "hydraulics/readcro.h"
#include "hydraulics/topolo.h"
#include "sediment/addbridge.h"
#include "sediment/readsed.h"

namespace kav {

namespace {

// Links and points as far as the tables hold them (check_network ends the
// run before a larger network is used).
int link_count() { return std::clamp(st().JLINKS, 0, LINKS); }
int point_count(int L) { return std::clamp(st().II(L), 0, IMAX); }

// Point (I, L) lies in the network as read: a link 1..JLINKS, a point 1..II(L).
bool in_network(int L, int I) {
  return L >= 1 && L <= link_count() && I >= 1 && I <= point_count(L);
}

[[noreturn]] void beyond_capacity(const std::string& what) {
  fatal(STATUS_CAPACITY, "network input: " + what);
}

}  // namespace

namespace modelin {

void check_network() {
  State& s = st();
  if (s.JLINKS > LINKS)
    beyond_capacity("JLINKS = " + std::to_string(s.JLINKS) + " links, the link tables hold " +
                    std::to_string(LINKS));
  if (s.JNODES > NODES)
    beyond_capacity("JNODES = " + std::to_string(s.JNODES) + " nodes, the node tables hold " +
                    std::to_string(NODES));
  for (int L = 1; L <= link_count(); ++L)
    if (s.II(L) > IMAX)
      beyond_capacity("link " + std::to_string(s.LNUM(L)) + " has " + std::to_string(s.II(L)) +
                      " points, the point tables hold " + std::to_string(IMAX));

  // A link needs two points: one reach, and a point below its upstream end.
  for (int L = 1; L <= link_count(); ++L)
    if (s.II(L) == 1) ERRWAR(2, report::LINK_SHORT, 0, s.LNUM(L), s.II(L), 0.0f);

  for (int J = 1; J <= std::min(s.nu1, itexil); ++J)
    if (!in_network(s.NULINK(J), s.NUPT(J)))
      ERRWAR(2, report::STATION_OUTSIDE, 0, J, s.NULINK(J), static_cast<float>(s.NUPT(J)));

  if (s.ILAT == 1)
    for (int m = 1; m <= std::min(s.NLAT, NLATR); ++m)
      if (!in_network(s.LATL(m), s.LATP(m)))
        ERRWAR(2, report::LATERAL_OUTSIDE, 0, m, s.LATL(m), static_cast<float>(s.LATP(m)));
}

void read_pier_records() {
  State& s = st();
  skip_headings(UNIT_SCOUR_IN);
  for (int k = 1; k <= s.NSCOUR; ++k) {
    int L = 0, I = 0, npier = 0, ishape = 0;
    float bpier = 0.0f, pskew = 0.0f, kfr = 0.0f;
    read_echo(UNIT_SCOUR_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,3I8,6F8.2)"), s.CTAG, L, I, npier,
              ishape, bpier, pskew, kfr);
    if (!in_network(L, I)) {
      ERRWAR(2, report::PIER_OUTSIDE, 0, k, L, static_cast<float>(I));
      continue;
    }
    // The cross-section input reads two edge stations per pier into a table
    // of NPIERX stations per point.
    if (npier > NPIERS)
      fatal(STATUS_CAPACITY,
            "pier records (unit 567, file \"" + units::file_name(UNIT_SCOUR_IN) + "\"): record " +
                std::to_string(k) + " gives " + std::to_string(npier) +
                " piers at one point, the pier tables hold " + std::to_string(NPIERS));
    s.NPIER(I, L) = npier;
    s.ISHAPE(I, L) = ishape;
    s.BPIER(I, L) = static_cast<float>(static_cast<double>(bpier) / s.CONV(1));
    s.PSKEW(I, L) = pskew;
    s.KFR(I, L) = kfr;
    s.IPIER(I, L) = 1;
  }
}

void derive_reach_lengths() {
  State& s = st();
  for (int L = 1; L <= link_count(); ++L) {
    const int n = point_count(L);
    // Absolute differences: the stations may be numbered either way.
    for (int I = 1; I <= n - 1; ++I)
      s.REACH(I, L) =
          static_cast<float>(std::fabs(static_cast<double>(s.RM(I + 1, L)) - s.RM(I, L)) * 5280.0);
    if (n >= 2) s.REACH(n, L) = s.REACH(n - 1, L);
  }
}

void read_sediment_ratings() {
  State& s = st();
  write(UNIT_MAIN, KAV_LAYOUT("(/,10X,'COEFFICIENTS AC,BC',/,T10,18('-'))"));
  skip_headings(UNIT_SEDIMENT_IN);
  for (int L = 1; L <= link_count(); ++L) {
    float unused = 0.0f;
    read_echo(UNIT_SEDIMENT_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,F6.3,G8.2,8F8.3)"), s.CTAG, unused,
              s.SEDC1(L), s.SEDC2(L), s.SEDC3(L));
    write(UNIT_MAIN, KAV_LAYOUT("(15X,2G8.2)"), s.SEDC1(L), s.SEDC2(L), s.SEDC3(L));
  }
}

void derive_bed_values() {
  State& s = st();
  const int nf = std::clamp(s.Nf, 0, decltype(s.PBED0N)::extent(1));
  for (int L = 1; L <= link_count(); ++L) {
    const int n = point_count(L);
    if (n >= 1) {
      s.D50(1, L) = s.D50INI(1, L);
      for (int c = 1; c <= nf; ++c) s.PBED0N(1, c, L) = s.BEDFRN(1, c, L);
    }
    // The upstream end point carries the gradation of the point below it.
    if (n >= 2) {
      s.D50(n, L) = s.D50INI(n - 1, L);
      for (int c = 1; c <= nf; ++c) s.PBED0N(n, c, L) = s.BEDFRN(n - 1, c, L);
    }
    for (int I = 2; I <= n - 1; ++I) {
      s.D50(I, L) =
          static_cast<float>((static_cast<double>(s.D50INI(I, L)) + s.D50INI(I - 1, L)) * 0.5);
      for (int c = 1; c <= nf; ++c)
        s.PBED0N(I, c, L) = static_cast<float>(
            (static_cast<double>(s.BEDFRN(I, c, L)) + s.BEDFRN(I - 1, c, L)) * 0.5);
    }
    for (int I = 1; I <= n; ++I) s.BEAVG(I, L) = 0.0f;
  }
  for (int L = 1; L <= link_count(); ++L)
    for (int I = 1; I <= point_count(L); ++I) s.D50INI(I, L) = s.D50(I, L);
}

void write_parameter_lines() {
  const State& s = st();
  write(UNIT_SECTIONS, KAV_LAYOUT("(A38)"), "nstube,iunst,isedi,iso,ised,ttend,tnalt");
  write(UNIT_SECTIONS, KAV_LAYOUT("(5I4,F8.0,F8.2)"), s.nstube, s.iunst, s.isedi, s.iso, s.ised,
        static_cast<double>(s.TEND) * s.UPD, s.tnalt);
  write(UNIT_SECTIONS, KAV_LAYOUT("(10I5)"), s.JNITOUT, s.nu1);
}

}  // namespace modelin

void read_model_input() {
  State& s = st();
  s.QLAT.fill(0.0f);

  TOPOLO();
  modelin::check_network();

  for (int L = 1; L <= link_count(); ++L)
    for (int I = 1; I <= point_count(L); ++I) {
      s.DSPIERN(I, L) = 0.0f;
      s.DSPIER0N(I, L) = 0.0f;
      s.YMAX(I, L) = -9999.0f;
    }

  POINTS(s.TALWGI);

  if (s.NSCOUR > 0) {
    units::open_existing(UNIT_SCOUR_IN, "scour.bri");
    modelin::read_pier_records();
    units::close(UNIT_SCOUR_IN);
  }

  // The heading before the suspended-load time levels.
  if (s.iso == 1) skip_headings(UNIT_SUSPENDED_IN);

  modelin::derive_reach_lengths();

  units::console("CALLING READSED.........");
  READSED();
  if (s.isedi > 0) modelin::read_sediment_ratings();

  modelin::derive_bed_values();
  if (s.IPSEC2 != 0) modelin::write_parameter_lines();

  units::console("CALLING READCRO.........");
  READCRO();

  if (s.IBRIDG != 0) ADDBRIDGE();

  // The bed change the listing shows (DEG) is measured from the bed the run
  // starts with: the thalweg of every point's section, which replaces the
  // thalweg of its point card (a blank or rounded card value would show as
  // a change of the bed before any bed moved).
  for (int L = 1; L <= link_count(); ++L)
    for (int I = 1; I <= point_count(L); ++I)
      if (s.NXN(I, L) > 0) s.TALWGI(I, L) = s.TALWG(I, L);

  // The section and bed-layer tables sized to the sections and classes read.
  shape_deck_tables();
}

}  // namespace kav
