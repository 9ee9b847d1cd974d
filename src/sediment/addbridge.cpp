#include "sediment/addbridge.h"

#include <algorithm>
#include <array>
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

// Prompts of the card echo, in the Big5 encoding:
//   "有幾個斷面要植入橋墩呢?", "請輸入斷面橋墩資訊：",
//   "斷面編號、起始點離左堤距離、幾座、墩寬、間距", "第", "個橋斷面".
constexpr std::string_view TXT_HOW_MANY =
    "\xa6\xb3\xb4\x58\xad\xd3\xc2\x5f\xad\xb1\xad\x6e\xb4\xd3\xa4\x4a\xbe\xf4\xbc\x5b\xa9\x4f\x3f";
constexpr std::string_view TXT_ENTER =
    "\xbd\xd0\xbf\xe9\xa4\x4a\xc2\x5f\xad\xb1\xbe\xf4\xbc\x5b\xb8\xea\xb0\x54\xa1\x47";
constexpr std::string_view TXT_FIELDS =
    "\xc2\x5f\xad\xb1\xbd\x73\xb8\xb9\xa1\x42\xb0\x5f\xa9\x6c\xc2\x49\xc2\xf7\xa5\xaa\xb3\xf6\xb6"
    "\x5a\xc2\xf7\xa1\x42\xb4\x58\xae\x79\xa1\x42\xbc\x5b\xbc\x65\xa1\x42\xb6\xa1\xb6\x5a";
constexpr std::string_view TXT_NO = "\xb2\xc4";
constexpr std::string_view TXT_BRIDGE_SECTION = "\xad\xd3\xbe\xf4\xc2\x5f\xad\xb1";

// One bridge record of "bridge.dat".
struct BridgeRecord {
  int secn = 0;          // section number
  double dist = 0.0;     // first pier's centre from the left crest
  int npier = 0;         // number of piers
  double width = 0.0;    // pier width
  double spacing = 0.0;  // pier spacing, centre to centre
};

// Working values of the routine (kept from one call to the next).
std::array<BridgeRecord, addbridge::MAX_BRIDGES> bridges;
std::array<double, addbridge::WORK> X, Z;    // working section
std::array<double, addbridge::WORK> XP, ZP;  // pier outline, four points per pier

// List-directed line: a leading blank, one blank between items.
void list_line(std::initializer_list<std::string_view> items) {
  std::string line;
  for (std::string_view t : items) {
    line += ' ';
    line += t;
  }
  units::put_line(UNIT_ECHO, line);
}

// First point, links and points in order, whose section number is secn.
bool find_point(int secn, int& Ip, int& Lp) {
  const State& s = st();
  const int nl = std::clamp(s.JLINKS, 0, LINKS);
  for (int L = 1; L <= nl; ++L) {
    const int ni = std::clamp(s.II(L), 0, IMAX);
    for (int I = 1; I <= ni; ++I)
      if (s.NSECN(I, L) == secn) {
        Ip = I;
        Lp = L;
        return true;
      }
  }
  return false;
}

// Index (0-based) of the highest point among first..last; the first of equal
// highest points wins.
int highest(std::span<const double> z, int first, int last) {
  int k = first;
  for (int j = first + 1; j <= last; ++j)
    if (z[j] > z[k]) k = j;
  return k;
}

[[noreturn]] void capacity_fault(const std::string& what) {
  fatal(STATUS_CAPACITY,
        "bridges (unit 458, file \"" + units::file_name(UNIT_BRIDGE_IN) + "\"): " + what);
}

// Coordinate records of the working section from its double values.
void write_coordinates(int n) {
  const int nrec = itrunc(n / 5.0 + 0.99);
  for (int m = 1; m <= nrec; ++m) {
    const int first = 5 * m - 4;
    const int cnt = std::min(5 * m, n) - first + 1;
    std::array<OutArg, 11> args{OutArg("GR"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int p = 0; p < cnt; ++p) {
      args[1 + 2 * p] = OutArg(Z[first - 1 + p]);
      args[2 + 2 * p] = OutArg(X[first - 1 + p]);
    }
    write_args(UNIT_BRIDGE_OUT, KAV_LAYOUT("(A2,F6.2,9F8.2)"),
               std::span<const OutArg>(args.data(), 1 + 2 * cnt));
  }
}

// Coordinate records of a section of n points into the working section.
void read_coordinates(int n) {
  const int nrec = itrunc(n / 5.0 + 0.99);
  double v[10];
  Text<2> label;
  for (int m = 1; m <= nrec; ++m) {
    const int first = 5 * m - 4;
    const int cnt = std::min(5 * m, n) - first + 1;
    const InArg args[] = {InArg(label), InArg(v[0]), InArg(v[1]), InArg(v[2]),
                          InArg(v[3]),  InArg(v[4]), InArg(v[5]), InArg(v[6]),
                          InArg(v[7]),  InArg(v[8]), InArg(v[9])};
    read_args(UNIT_BRIDGE_OUT, KAV_LAYOUT("(A2,F6.2,9F8.2)"),
              std::span<const InArg>(args, 1 + 2 * cnt));
    for (int p = 0; p < cnt; ++p) {
      Z[first - 1 + p] = v[2 * p];
      X[first - 1 + p] = v[2 * p + 1];
    }
  }
}

// Builds bridge b (1-based) into its section and writes the section to
// "bridge.out". Returns whether a section was written.
bool build_bridge(int b) {
  State& s = st();
  BridgeRecord& r = bridges[b - 1];
  list_line({TXT_FIELDS, TXT_NO, std::to_string(b), TXT_BRIDGE_SECTION});
  read_echo(UNIT_BRIDGE_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,F8.2,I8,7F8.2)"), s.CTAG, r.secn,
            r.dist, r.npier, r.width, r.spacing);

  int I = 0, L = 0;
  // A section number that no point carries changes no section: the bridge is
  // left out with a note on the card echo (the run goes on).
  if (!find_point(r.secn, I, L)) {
    list_line({"section", std::to_string(r.secn), "is carried by no point: bridge",
               std::to_string(b), "not built"});
    return false;
  }
  list_line({"i=", std::to_string(I), ",l=", std::to_string(L)});

  const double conv = s.CONV(1);
  int n = s.NXN(I, L);
  // Bank crests need a point on either half of the section.
  if (n < 2) {
    list_line({"section", std::to_string(r.secn), "has", std::to_string(n),
               "points, no bank crests: bridge", std::to_string(b), "not built"});
    return false;
  }
  for (int j = 1; j <= n; ++j) {
    X[j - 1] = static_cast<double>(s.XN(I, L, j + 2)) * conv;
    Z[j - 1] = static_cast<double>(s.ZN(I, L, j + 2)) * conv;
  }
  const addbridge::Crests c = addbridge::build_piers(X, Z, n, r.dist, r.npier, r.width, r.spacing);
  write(UNIT_ECHO, KAV_LAYOUT("(A2,I6,F8.2,I8,7F8.2)"), s.CTAG, r.secn, c.xr - c.xl - 25.0, r.npier,
        r.width, r.spacing);

  write(UNIT_BRIDGE_OUT, KAV_LAYOUT("(A2,I6,I8,F8.2,7F8.0)"), "NS", r.secn, n, 0.0, 1.0,
        static_cast<double>(s.XBLN(I, L)) * conv, static_cast<double>(s.XBRN(I, L)) * conv,
        static_cast<double>(s.ZHARDN(I, L)) * conv, static_cast<double>(s.ZFILLN(I, L)) * conv,
        s.CLOCN(I, L));
  write_coordinates(n);
  return true;
}

// Reads one section of "bridge.out" and stores it at the first point that
// carries its number; the heading slot's station and the limits stay.
void store_section() {
  State& s = st();
  Text<2> label;
  int secn = 0, n = 0;
  read(UNIT_BRIDGE_OUT, KAV_LAYOUT("(A2,I6,I8,F8.2,7F8.0)"), label, secn, n);
  if (n < 0 || n > NXMAX)
    capacity_fault("section " + std::to_string(secn) + " of \"bridge.out\" has " +
                   std::to_string(n) + " points; a section holds 0.." + std::to_string(NXMAX));
  read_coordinates(n);
  int I = 0, L = 0;
  if (!find_point(secn, I, L)) return;  // written only for a point that carries it
  const double conv = s.CONV(1);
  for (int j = 1; j <= n; ++j) {
    s.XN(I, L, j + 2) = static_cast<float>(X[j - 1] / conv);
    s.ZN(I, L, j + 2) = static_cast<float>(Z[j - 1] / conv);
  }
  s.NXN(I, L) = n;
  s.ZN(I, L, 1) = static_cast<float>(n);
  s.XN(I, L, 2) = s.XN(I, L, 3);
  s.ZN(I, L, 2) = WALLZ;
  s.XN(I, L, n + 3) = static_cast<float>(static_cast<double>(s.XN(I, L, n + 2)) + 1.0);
  s.ZN(I, L, n + 3) = WALLZ;
  section_changed(I, L);
}

}  // namespace

namespace addbridge {

Crests build_piers(std::span<double> x, std::span<double> z, int& n, double dist, int m, double w,
                   double s) {
  if (m > MAX_PIERS)
    capacity_fault(std::to_string(m) + " piers on one bridge; a bridge holds at most " +
                   std::to_string(MAX_PIERS));
  if (m < 0) m = 0;  // a negative count builds nothing
  const int np = 4 * m;

  Crests c;
  const int h = itrunc(n / 2.0);
  const int kl = highest(z, 0, h - 1);
  const int kr = highest(z, h, n - 1);
  c.xl = x[kl];
  c.zl = z[kl];
  c.xr = x[kr];
  c.zr = z[kr];
  c.zt = std::max(c.zl, c.zr);

  // Pier outline: ground, top at the left edge, top, ground at the right edge.
  for (int p = 0; p < m; ++p) {
    const double centre = c.xl + dist + p * s;
    XP[4 * p] = XP[4 * p + 1] = centre - w / 2.0;
    XP[4 * p + 2] = XP[4 * p + 3] = centre + w / 2.0;
  }
  for (int k = 0; k < np; ++k) {
    int j = 0;
    while (j < n && x[j] < XP[k]) ++j;
    if (j == n)
      ZP[k] = z[n - 1];  // right of the last point: the ground of the last point
    else if (x[j] == XP[k] || j == 0)
      ZP[k] = z[j];  // at a point; left of the first point: the ground of the first point
    else if (x[j] == x[j - 1])
      ZP[k] = k > 0 ? ZP[k - 1] : z[j];
    else
      ZP[k] = z[j - 1] + (XP[k] - x[j - 1]) * (z[j] - z[j - 1]) / (x[j] - x[j - 1]);
  }
  for (int p = 0; p < m; ++p) ZP[4 * p + 1] = ZP[4 * p + 2] = c.zt;

  // Section points at a pier edge give way to the pier's two points there.
  int kept = 0;
  for (int j = 0; j < n; ++j) {
    bool at_edge = false;
    for (int k = 0; k < np && !at_edge; ++k) at_edge = x[j] == XP[k];
    if (at_edge) continue;
    x[kept] = x[j];
    z[kept] = z[j];
    ++kept;
  }
  n = kept;

  // Points inside a pier stand on the pier top.
  for (int j = 0; j < n; ++j)
    for (int p = 0; p < m; ++p)
      if (XP[4 * p] < x[j] && x[j] < XP[4 * p + 3]) {
        z[j] = c.zt;
        break;
      }

  // Pier points in order, each after the points of equal station.
  if (n + np > NXMAX)
    capacity_fault("a section with its piers has " + std::to_string(n + np) +
                   " points; a section holds at most " + std::to_string(NXMAX));
  for (int k = 0; k < np; ++k) {
    int pos = 0;
    while (pos < n && x[pos] <= XP[k]) ++pos;
    for (int j = n; j > pos; --j) {
      x[j] = x[j - 1];
      z[j] = z[j - 1];
    }
    x[pos] = XP[k];
    z[pos] = ZP[k];
    ++n;
  }
  return c;
}

}  // namespace addbridge

void ADDBRIDGE() {
  State& s = st();
  units::open_existing(UNIT_BRIDGE_IN, "bridge.dat");
  units::open_created(UNIT_BRIDGE_OUT, "bridge.out");

  list_line({TXT_HOW_MANY});
  skip_headings(UNIT_BRIDGE_IN);
  int nb = 0;
  read_echo(UNIT_BRIDGE_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6)"), s.CTAG, nb);
  if (nb > addbridge::MAX_BRIDGES)
    capacity_fault(std::to_string(nb) + " bridges; at most " +
                   std::to_string(addbridge::MAX_BRIDGES) + " can be read");
  list_line({TXT_ENTER});
  skip_headings(UNIT_BRIDGE_IN);

  int nwritten = 0;
  for (int b = 1; b <= nb; ++b)
    if (build_bridge(b)) ++nwritten;

  // The sections as written, back from "bridge.out". Every bridge was built
  // on the section as stored, so of two bridges on one section the one read
  // last is the one kept.
  units::close(UNIT_BRIDGE_OUT);
  units::open_existing(UNIT_BRIDGE_OUT, "bridge.out");
  for (int k = 0; k < nwritten; ++k) store_section();

  units::close(UNIT_BRIDGE_OUT);
  units::close(UNIT_BRIDGE_IN);
}

}  // namespace kav
