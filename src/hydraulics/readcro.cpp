#include "hydraulics/readcro.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/capacities.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "hydraulics/geocache.h"

namespace kav {

namespace {

// A record of the section form where another one is needed.
[[noreturn]] void misplaced(int unit, const std::string& what) {
  fatal(STATUS_RECORD, "unit " + std::to_string(unit) + " (file \"" + units::file_name(unit) +
                           "\"), line " + std::to_string(units::line_number(unit)) + ": " + what +
                           "; the line: \"" + std::string(units::last_line(unit)) + "\"");
}

// Largest magnitude of a station (ft): the right wall stands 1 ft beyond the
// last station, which a 4-byte real holds up to 2**24.
constexpr double STATION_LIMIT = 1.0e7;
// Tallest section (ft, its highest point above its lowest) and narrowest one
// (ft, its last station beyond its first) that a river can have.
constexpr double HEIGHT_LIMIT = 10000.0;
constexpr double WIDTH_LIMIT = 0.01;

// A section value that no channel has, or that the section's own limits
// contradict: the run ends naming the line of the record.
[[noreturn]] void impossible_section(int line, int secn, const std::string& what) {
  fatal(STATUS_RECORD, "unit 5 (file \"" + units::file_name(UNIT_HYDRAULIC_IN) + "\"), line " +
                           std::to_string(line) + ": section " + std::to_string(secn) + ": " +
                           what);
}

std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", v);
  return b;
}

// A length held in feet as the deck gives it: in its unit, with the unit.
std::string length(double ft) {
  const State& s = st();
  return number(ft * s.CONV(1)) + (s.IUNIT != 0 ? " m" : " ft");
}

// The stations and elevations of a section (ft, after shift, scale and
// units) against what a section can be: a positive scale (a negative one
// would turn the stations, which were checked as read, around; 0 puts them
// all at one station), elevations between the walls' -99999 and 99999 ft,
// stations within STATION_LIMIT, a height within HEIGHT_LIMIT and a width of
// at least WIDTH_LIMIT; and, where the bed moves (sediment routing
// on, the bed not frozen), a deposition ceiling not below the whole section
// and a non-erodible floor not above it (the first bed change would cut the
// whole section down to the ceiling or fill it up to the floor).
void check_section(int secn, int header_line, int first_record_line, float xscale,
                   std::span<const float> x, std::span<const float> z, float zhard, float zfill) {
  if (!(xscale > 0.0f))
    impossible_section(header_line, secn,
                       "the scale of the stations XSCALE = " + number(xscale) +
                           " is not positive (write 1.00 for stations as surveyed)");
  float low = 0.0f, high = 0.0f;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const int line = first_record_line + static_cast<int>(j / 5);
    const std::string which = "point " + std::to_string(j + 1);
    if (!(std::fabs(z[j]) < WALLZ))
      impossible_section(line, secn,
                         which + ": the elevation " + length(z[j]) +
                             " lies beyond the walls of a section (" + length(-WALLZ) + " to " +
                             length(WALLZ) + ")");
    if (!(std::fabs(x[j]) <= STATION_LIMIT))
      impossible_section(
          line, secn,
          which + ": the station " + length(x[j]) + " lies beyond " + length(STATION_LIMIT));
    low = j == 0 ? z[j] : std::min(low, z[j]);
    high = j == 0 ? z[j] : std::max(high, z[j]);
  }
  if (!x.empty() && !(static_cast<double>(high) - low <= HEIGHT_LIMIT))
    impossible_section(header_line, secn,
                       "its highest point lies " + length(static_cast<double>(high) - low) +
                           " above its lowest, more than " + length(HEIGHT_LIMIT) +
                           ": no river has such a section");
  if (x.size() > 1 && !(static_cast<double>(x.back()) - x.front() >= WIDTH_LIMIT))
    impossible_section(
        header_line, secn,
        "its last station lies " + length(static_cast<double>(x.back()) - x.front()) +
            " beyond its first, less than " + length(WIDTH_LIMIT) + ": the section holds no water");
  // The limits act only where the bed moves.
  const State& s = st();
  if (x.empty() || s.isedi <= 0 || s.ISEDOPT != 0) return;
  if (zfill < low)
    impossible_section(header_line, secn,
                       "the deposition ceiling ZFILL " + length(zfill) +
                           " lies below the lowest point of the section, " + length(low) +
                           " (9999.0: no ceiling)");
  if (zhard > high)
    impossible_section(header_line, secn,
                       "the non-erodible elevation ZHARD " + length(zhard) +
                           " lies above the highest point of the section, " + length(high));
}

// Number of coordinate records of a section of n points: n/5 rounded up.
int coordinate_record_count(int n) { return itrunc(n / 5.0 + 0.99); }

[[noreturn]] void capacity_fault(const std::string& what) {
  fatal(STATUS_CAPACITY, "cross sections on unit 5 (file \"" + units::file_name(UNIT_HYDRAULIC_IN) +
                             "\"), line " + std::to_string(units::line_number(UNIT_HYDRAULIC_IN)) +
                             ": " + what);
}

// The loops below run over the declared network; make sure it fits the
// tables before its counts are used as indices.
void check_network() {
  const State& s = st();
  if (s.JLINKS < 0 || s.JLINKS > LINKS)
    capacity_fault("number of links " + std::to_string(s.JLINKS) + " outside 0.." +
                   std::to_string(LINKS));
  for (int L = 1; L <= s.JLINKS; ++L)
    if (s.II(L) < 0 || s.II(L) > IMAX)
      capacity_fault("link " + std::to_string(L) + " has " + std::to_string(s.II(L)) +
                     " points, outside 0.." + std::to_string(IMAX));
}

// Subsection record "(A2,I6,1(9F8.2))": the count decides how many boundary
// stations follow (nine on the first line, the tenth on a continuation line),
// so the count is read and checked before the record is read in full.
int read_subsections(int secn, std::array<float, NSUBS>& xsub) {
  std::string first(units::next_line(UNIT_HYDRAULIC_IN));
  const int line1 = units::line_number(UNIT_HYDRAULIC_IN);
  Text<2> label;
  int count = 0;
  // A bad field names the unit, the file and the line of the deck.
  auto read_given = [&](std::span<const std::string_view> lines, const Layout& L,
                        std::span<const InArg> args) {
    try {
      read_lines(lines, L, args);
    } catch (const Fatal& f) {
      fatal(f.status, "unit 5 (file \"" + units::file_name(UNIT_HYDRAULIC_IN) +
                          "\"), subsection record at line " + std::to_string(line1) + ": " +
                          f.message);
    }
  };
  const std::string_view one[] = {first};
  const InArg head[] = {InArg(label), InArg(count)};
  read_given(one, KAV_LAYOUT("(A2,I6)"), head);
  if (count < 0 || count > NSUBS)
    capacity_fault("section " + std::to_string(secn) + " has " + std::to_string(count) +
                   " subsections; a section holds 0.." + std::to_string(NSUBS));
  std::string second;
  int nlines = 1;
  if (count > 9) {
    second = std::string(units::next_line(UNIT_HYDRAULIC_IN));
    nlines = 2;
  }
  const std::string_view lines[] = {first, second};
  const InArg args[] = {InArg(label), InArg(count), InArg(std::span<float>(xsub.data(), count))};
  read_given(std::span<const std::string_view>(lines, nlines), KAV_LAYOUT("(A2,I6,1(9F8.2))"),
             args);
  return count;
}

// First point, links and points in order, that names section secn.
bool find_point(int secn, int& Ip, int& Lp) {
  State& s = st();
  const int key = secn < 0 ? -secn : secn;
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      const int ns = s.NSEC(I, L);
      if ((ns < 0 ? -ns : ns) == key) {
        Ip = I;
        Lp = L;
        return true;
      }
    }
  return false;
}

// Pier-station record of a point flagged in "scour.bri": two edge stations
// per pier, as read, then in feet.
void read_pier_stations(int secn, int I, int L) {
  State& s = st();
  const int npier = s.NPIER(I, L);
  if (npier > NPIERS)
    capacity_fault("section " + std::to_string(secn) + ": point " + std::to_string(I) +
                   " of link " + std::to_string(L) + " has " + std::to_string(npier) +
                   " piers; a point holds at most " + std::to_string(NPIERS));
  const int nx = npier > 0 ? 2 * npier : 0;
  std::array<float, NPIERX> px{};
  Text<2> label;
  read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,1(T3,F6.2,9F8.2))"), label,
            std::span<float>(px.data(), nx));
  const double conv = s.CONV(1);
  for (int j = 1; j <= nx; ++j) s.PIERX(I, L, j) = static_cast<float>(px[j - 1] / conv);
}

// Reads one section into record k. Returns the section number as read.
int read_section(int& nstation_errors, std::string& first_station_error, int& header_at) {
  State& s = st();
  Text<2> label;
  int secn = 0, n = 0;
  float xshift = 0, xscale = 0, xbl = 0, xbr = 0, zhard = 0, zfill = 0, cloc = 0;
  // The record form labels its records: a coordinate record where a header
  // is needed means a section with more coordinate records than its count
  // (a record that does not read as a header is reported as such too).
  auto coordinate_record_here = [] {
    return units::last_line(UNIT_HYDRAULIC_IN).substr(0, 2) == "GR";
  };
  try {
    read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,I8,2F8.2,6F8.1)"), label, secn, n,
              xshift, xscale, xbl, xbr, zhard, zfill, cloc);
  } catch (const Fatal&) {
    if (!coordinate_record_here()) throw;
  }
  const int header_line = units::line_number(UNIT_HYDRAULIC_IN);
  header_at = header_line;
  if (coordinate_record_here())
    misplaced(UNIT_HYDRAULIC_IN,
              "a coordinate record (GR) where the header (NS) of the next section is "
              "needed: the section before it has more coordinate records than its "
              "number of points");
  if (s.NSECR >= NSECS)
    capacity_fault("section " + std::to_string(secn) + " is section record " +
                   std::to_string(s.NSECR + 1) + "; at most " + std::to_string(NSECS) +
                   " section records can be stored");
  if (n < 0 || n > NXMAX)
    capacity_fault("section " + std::to_string(secn) + " has " + std::to_string(n) +
                   " points; a section holds 0.." + std::to_string(NXMAX));

  std::array<float, NSUBS> xsub{};
  int nsub = 0;
  if (s.IRDCRO != 0) nsub = read_subsections(secn, xsub);

  int Ip = 0, Lp = 0;
  const bool named = find_point(secn, Ip, Lp);
  if (named && s.IPIER(Ip, Lp) == 1) read_pier_stations(secn, Ip, Lp);

  const double conv = s.CONV(1);
  const int k = ++s.NSECR;
  s.SECNUM(k) = secn;
  s.NPTSEC(k) = n;
  s.XBLR(k) = static_cast<float>(xbl / conv);
  s.XBRR(k) = static_cast<float>(xbr / conv);
  s.ZHARDR(k) = static_cast<float>(zhard / conv);
  s.ZFILLR(k) = static_cast<float>(zfill / conv);
  s.CLOCR(k) = cloc;
  s.NSUBR(k) = nsub;
  for (int j = 1; j <= nsub; ++j) s.XSUBR(k, j) = xsub[j - 1];
  if (named) s.NSECN(Ip, Lp) = secn < 0 ? -secn : secn;

  std::array<float, NXMAX> x, z;
  const int first_record_line = units::line_number(UNIT_HYDRAULIC_IN) + 1;
  read_coordinate_records(UNIT_HYDRAULIC_IN, n, x, z, true);

  // Stations must not decrease from left to right (equal stations pass).
  for (int j = 0; j + 1 < n; ++j)
    if (x[j + 1] < x[j]) {
      if (nstation_errors == 0)
        first_station_error =
            ("section " + std::to_string(secn) + ", station " + number(x[j + 1]) + " after " +
             number(x[j]) + " (points " + std::to_string(j + 1) + " and " + std::to_string(j + 2) +
             ", line " + std::to_string(first_record_line + (j + 1) / 5) + ")");
      ++nstation_errors;
      write(UNIT_MAIN, KAV_LAYOUT("('error: secnum=',I7,'point=',I7,'dist=',2F8.2)"), secn, n, x[j],
            x[j + 1]);
    }

  for (int j = 0; j < n; ++j) {
    x[j] = static_cast<float>(static_cast<double>(xscale) * x[j] / conv);
    z[j] = static_cast<float>((static_cast<double>(xshift) + z[j]) / conv);
  }
  check_section(secn, header_line, first_record_line, xscale,
                std::span<const float>(x.data(), static_cast<std::size_t>(n)),
                std::span<const float>(z.data(), static_cast<std::size_t>(n)), s.ZHARDR(k),
                s.ZFILLR(k));
  for (int j = 1; j <= n; ++j) {
    s.XREC(k, j) = x[j - 1];
    s.ZREC(k, j) = z[j - 1];
  }
  if (secn <= 0) s.SECNUM(k) = -secn;
  return secn;
}

// Gives point (I, L) the section of record k.
void attach(int I, int L, int k) {
  State& s = st();
  const int n = s.NPTSEC(k);
  s.NSEC(I, L) = k;
  s.XBLN(I, L) = s.XBLR(k);
  s.XBRN(I, L) = s.XBRR(k);
  s.ZHARDN(I, L) = s.ZHARDR(k);
  s.ZFILLN(I, L) = s.ZFILLR(k);
  s.CLOCN(I, L) = s.CLOCR(k);

  // Without a subsection record the section is one subsection that ends at
  // its last station (0 for a section without points).
  if (s.NSUBR(k) == 0) {
    s.NSUBR(k) = 1;
    s.XSUBR(k, 1) = n > 0 ? s.XREC(k, n) : 0.0f;
  }
  s.NSUBN(I, L) = s.NSUBR(k);
  for (int j = 1; j <= s.NSUBR(k); ++j) s.XSUBN(I, L, j) = s.XSUBR(k, j);

  // Thalweg: the lowest point of the section, whatever its elevation; a
  // section without points keeps 9999.0.
  float talwg = n > 0 ? s.ZREC(k, 1) : 9999.0f;
  for (int j = 1; j <= n; ++j) {
    const float xj = s.XREC(k, j), zj = s.ZREC(k, j);
    s.XN(I, L, j + 2) = xj;
    s.ZN(I, L, j + 2) = zj;
    if (zj < talwg) talwg = zj;
  }
  s.TALWG(I, L) = talwg;

  // Heading slot and the two walls.
  s.XN(I, L, 1) = static_cast<float>(static_cast<double>(s.RM(I, L)) * 5280.0);
  s.ZN(I, L, 1) = static_cast<float>(n);
  const float xleft = n > 0 ? s.XN(I, L, 3) : 0.0f;
  const float xright = n > 0 ? s.XN(I, L, n + 2) : xleft;
  s.XN(I, L, 2) = xleft;
  s.ZN(I, L, 2) = WALLZ;
  s.XN(I, L, n + 3) = static_cast<float>(static_cast<double>(xright) + 1.0);
  s.ZN(I, L, n + 3) = WALLZ;
  s.NXN(I, L) = n;
  section_changed(I, L);
}

bool is_output_station(int I, int L) {
  const State& s = st();
  for (int j = 1; j <= s.nu1; ++j)
    if (s.NULINK(j) == L && s.NUPT(j) == I) return true;
  return false;
}

// Sections of the output points on the parameter and section listing.
void print_output_sections() {
  State& s = st();
  const double conv = s.CONV(1);
  std::array<float, 2 * NXMAX> pairs;
  for (int L = s.JLINKS; L >= 1; --L)
    for (int I = s.II(L); I >= 1; --I) {
      if (!is_output_station(I, L)) continue;
      const int n = s.NXN(I, L);
      write(UNIT_SECTIONS, KAV_LAYOUT("(' sect no.=',I6,'and now itime =',I6,'time=',F8.2)"), I,
            s.ITPREV, static_cast<double>(s.ITPREV) * s.DTSED * s.UPD);
      write(UNIT_SECTIONS, KAV_LAYOUT("(3I8,7F8.2)"), L, I, n, s.XN(I, L, 1) * conv,
            s.Y(I, L) * conv);
      for (int j = 1; j <= n; ++j) {
        pairs[2 * (j - 1)] = static_cast<float>(s.ZN(I, L, j + 2) * conv);
        pairs[2 * (j - 1) + 1] = static_cast<float>(s.XN(I, L, j + 2) * conv);
      }
      write(UNIT_SECTIONS, KAV_LAYOUT("(10F8.2)"), std::span<const float>(pairs.data(), 2 * n));
    }
}

}  // namespace

void read_coordinate_records(int unit, int n, std::span<float> x, std::span<float> z, bool echo) {
  if (n > static_cast<int>(x.size()) || n > static_cast<int>(z.size()))
    fatal(STATUS_CAPACITY, "coordinate records of " + std::to_string(n) +
                               " points exceed the room of " + std::to_string(x.size()));
  const int nrec = coordinate_record_count(n);
  float buf[10];
  Text<2> label;
  for (int m = 1; m <= nrec; ++m) {
    const int first = 5 * m - 4;
    const int cnt = std::min(5 * m, n) - first + 1;
    if (cnt <= 0) break;
    const std::span<float> vals(buf, 2 * cnt);
    if (echo)
      read_echo(unit, {UNIT_ECHO}, KAV_LAYOUT("(A2,F6.2,9F8.2)"), label, vals);
    else
      read(unit, KAV_LAYOUT("(A2,F6.2,9F8.2)"), label, vals);
    if (label == "NS")
      misplaced(unit, "a section header (NS) where coordinate record " + std::to_string(m) +
                          " of " + std::to_string(nrec) + " of a section of " + std::to_string(n) +
                          " points is needed");
    for (int p = 0; p < cnt; ++p) {
      z[first - 1 + p] = buf[2 * p];
      x[first - 1 + p] = buf[2 * p + 1];
    }
  }
}

void write_coordinate_records(int unit, int n, std::span<const float> x, std::span<const float> z,
                              double factor, float zfloor) {
  if (n > static_cast<int>(x.size()) || n > static_cast<int>(z.size()))
    fatal(STATUS_CAPACITY, "coordinate records of " + std::to_string(n) +
                               " points exceed the section given (" + std::to_string(x.size()) +
                               " points)");
  const int nrec = coordinate_record_count(n);
  float buf[10];
  for (int m = 1; m <= nrec; ++m) {
    const int first = 5 * m - 4;
    const int cnt = std::min(5 * m, n) - first + 1;
    if (cnt <= 0) break;
    for (int p = 0; p < cnt; ++p) {
      const float zj = std::max(z[first - 1 + p], zfloor);
      buf[2 * p] = static_cast<float>(factor * zj);
      buf[2 * p + 1] = static_cast<float>(factor * x[first - 1 + p]);
    }
    write(unit, KAV_LAYOUT("(A2,F6.2,9F8.2)"), "GR", std::span<const float>(buf, 2 * cnt));
  }
}

void write_section_record(int unit, const SectionHeader& h, std::span<const float> x,
                          std::span<const float> z, double factor, float zfloor) {
  write(unit, KAV_LAYOUT("(A2,I6,I8,2F8.2,8F8.1)"), "NS", h.secn, h.n, h.xshift, h.xscale, h.xbl,
        h.xbr, h.zhard, h.zfill, h.cloc, 0.0f);
  write_coordinate_records(unit, h.n, x, z, factor, zfloor);
}

void READCRO() {
  State& s = st();
  check_network();
  skip_headings(UNIT_HYDRAULIC_IN, s.IRDCRO != 0 ? 3 : 2);
  s.NSECR = 0;
  int nstation_errors = 0;
  std::string first_station_error;
  std::array<int, NSECS + 1> header_line{};  // of every record
  int at = 0;
  while (read_section(nstation_errors, first_station_error, at) > 0)
    header_line[static_cast<std::size_t>(s.NSECR)] = at;
  header_line[static_cast<std::size_t>(s.NSECR)] = at;

  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      const int key = -s.NSEC(I, L);
      int k = 0;
      for (int r = 1; r <= s.NSECR; ++r)
        if (s.SECNUM(r) == key) {
          k = r;
          break;
        }
      if (k == 0) {
        // The preparatory checks report every point left without a section.
        units::console(" LINKS  POINT  HAVE NO CORRECT SECN VALUE");
        char line[32];
        std::snprintf(line, sizeof line, " %d %d", L, I);
        units::console(line);
        return;
      }
      // A section that a point takes needs a bed between two banks: with
      // one point (or none) it has no width and holds no water.
      if (s.NPTSEC(k) < 2)
        impossible_section(header_line[static_cast<std::size_t>(k)], s.SECNUM(k),
                           "it has " + std::to_string(s.NPTSEC(k)) + " point" +
                               (s.NPTSEC(k) == 1 ? "" : "s") + " and point " + std::to_string(I) +
                               " of link " + std::to_string(s.LNUM(L)) +
                               " takes it: a section needs at least two points to hold water");
      attach(I, L, k);
    }

  if (s.IPSEC2 != 0) print_output_sections();
  if (nstation_errors > 0)
    stop(STOP_STATION_ORDER,
         std::to_string(nstation_errors) + " station" + (nstation_errors == 1 ? "" : "s") +
             " smaller than the one before it in a cross section of unit 5 (file \"" +
             units::file_name(UNIT_HYDRAULIC_IN) + "\"), the first in " + first_station_error +
             "; every one is listed in the main listing \"" + units::file_name(UNIT_MAIN) + "\"");
}

}  // namespace kav
