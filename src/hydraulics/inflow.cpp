// Boundary, lateral and sediment series: reading the time levels, deriving
// the sediment quantities of every new level and interpolating to TIME.
#include "hydraulics/inflow.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "common/capacities.h"
#include "common/fallvel.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"

namespace kav {

namespace {

// Values of one line of a level after its first fields.
constexpr int HYD_PER_LINE = 8;
constexpr int SUS_PER_LINE = 9;
// The longest level: the lateral one, two values per lateral record.
constexpr int MAX_LEVEL_LINES = (2 * NLATR + SUS_PER_LINE - 1) / SUS_PER_LINE;

const Layout& hyd_level() { return KAV_LAYOUT("(A2,F6.0,F8.1,1(T17,8F8.2))"); }
const Layout& sus_level() { return KAV_LAYOUT("(A2,F6.2,1(T9,9F8.2))"); }

int clamp(int n, int cap) { return std::clamp(n, 0, cap); }

std::string num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", x);
  return b;
}

std::string file_of(int unit) {
  return "unit " + std::to_string(unit) + " (file \"" + units::file_name(unit) + "\")";
}

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Reads one time level: its first line and as many continuation lines as
// nvalues values take at per_line a line. Returns false when the file ends
// before the level begins; blank lines that only close the file end it too.
// A blank line inside the table, a level whose continuation lines the file
// does not hold, and a level cut short by the end of the file end the run.
// The lines are parsed in memory; a diagnostic of the record layer, which
// counts lines within the level, is turned into the unit, the file and the
// line of the input.
// With kept, the lines read stand there (valid while the next lines of the
// input are read), and first_line the number of the first.
bool read_level(int unit, const Layout& L, int nvalues, int per_line, std::span<const InArg> args,
                std::string_view* kept = nullptr, int* first_line = nullptr) {
  std::string_view local[MAX_LEVEL_LINES];
  std::string_view* lines = kept ? kept : local;
  const int nlines = std::max(1, (nvalues + per_line - 1) / per_line);
  if (!units::try_next_line(unit, lines[0])) return false;
  if (blank(lines[0])) {
    const int at = units::line_number(unit);
    std::string_view more;
    while (units::try_next_line(unit, more))
      if (!blank(more))
        fatal(STATUS_RECORD, file_of(unit) + ", line " + std::to_string(at) +
                                 ": a blank line inside the table of time levels, where a level "
                                 "is needed (levels follow at line " +
                                 std::to_string(units::line_number(unit)) + ")");
    return false;
  }
  for (int j = 1; j < nlines; ++j)
    if (!units::try_next_line(unit, lines[j]))
      fatal(STATUS_RECORD, file_of(unit) + ", line " + std::to_string(units::line_number(unit)) +
                               ": the time level that begins at line " +
                               std::to_string(units::line_number(unit) - j + 1) + " needs " +
                               std::to_string(nlines) + " lines; the file ends after its line " +
                               std::to_string(j));
  const int first = units::line_number(unit) - nlines + 1;
  if (first_line) *first_line = first;
  check_heading(unit, first, lines[0], L, args);
  try {
    read_lines(std::span<const std::string_view>(lines, static_cast<std::size_t>(nlines)), L, args,
               units::line_unterminated(unit));
  } catch (const Fatal& f) {
    fault_at_input_line(f, file_of(unit) + ", time level, line ", first);
  }
  return true;
}

// What a hydraulic level must hold beyond its numbers: a water temperature
// that water has (32 to 212 degF; a blank field reads 0 degF), and the stage
// of every stage series that a node takes as its boundary (IBCTYP 0): a
// blank field there, or a line that ends before it, would hold the node at
// a stage of 0.
void check_level(const std::string_view* lines, int first, float tdat, float temp) {
  const State& s = st();
  const double t_f = s.IUNIT != 0 ? static_cast<double>(temp) * 1.8 + 32.0 : temp;
  if (!(t_f >= 32.0 && t_f <= 212.0))
    fatal(STATUS_RECORD, file_of(UNIT_HYDRAULIC_IN) + ", line " + std::to_string(first) +
                             ", columns 9-16: the water temperature " + num(temp) +
                             (s.IUNIT != 0 ? " degC" : " degF") +
                             " of the time level at TDAT=" + num(tdat) + " lies outside " +
                             (s.IUNIT != 0 ? "0..100 degC" : "32..212 degF") +
                             ", where water is liquid");
  if (s.IBCTYP != 0) return;
  for (int n = 1; n <= clamp(s.JNODES, NODES); ++n) {
    const int k = -s.NINQ(n);
    if (k < 1 || k > s.NSER) continue;
    const int j = (k - 1) / HYD_PER_LINE;
    const std::size_t col = 16 + 8 * static_cast<std::size_t>((k - 1) % HYD_PER_LINE);
    const std::string_view line = lines[j];
    const std::string_view field = line.size() > col ? line.substr(col, 8) : std::string_view();
    if (blank(field))
      fatal(STATUS_RECORD, file_of(UNIT_HYDRAULIC_IN) + ", line " + std::to_string(first + j) +
                               ", columns " + std::to_string(col + 1) + "-" +
                               std::to_string(col + 8) + ": the time level at TDAT=" + num(tdat) +
                               " gives no stage for stage series " + std::to_string(k) +
                               " of node " + std::to_string(s.NNUM(n)) +
                               " (the field is blank or the line ends before it)");
  }
}

// A time level of another input whose time differs from the hydraulic level
// read with it: the run stops with code, naming both lines.
[[noreturn]] void level_beside(int code, int unit, const char* what, float t, float tdat) {
  stop(code, file_of(unit) + ", line " + std::to_string(units::line_number(unit)) + ": the " +
                 what + " time level at " + num(t) + " stands beside the hydraulic level at " +
                 num(tdat) + " (" + file_of(UNIT_HYDRAULIC_IN) + ", line " +
                 std::to_string(units::line_number(UNIT_HYDRAULIC_IN)) + ")");
}

// The end of a time-level input before TIME is covered: the elapsed time and
// the last data time of that input, both in input time units, on the main
// listing; the reason names the input.
[[noreturn]] void beyond_last_level(int unit, double tdat_in) {
  const State& s = st();
  const double elapsed = static_cast<double>(s.ITPREV) * static_cast<double>(s.DELT0);
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,20('*'),' ERROR: tTIME=',F6.1,' EXCEEDS LAST INFLOW DATA TDAT=',F6.1)"),
        elapsed, tdat_in);
  const char* what = unit == UNIT_HYDRAULIC_IN   ? "boundary"
                     : unit == UNIT_SUSPENDED_IN ? "suspended-load"
                                                 : "lateral-inflow";
  // A time at the last level needs the next one too (the interval from it).
  stop(STOP_SERIES_ENDED, "the simulated time " + num(elapsed) + " (input time units) " +
                              (elapsed > tdat_in ? "lies beyond" : "reaches") + " the last " +
                              what + " time level of " + file_of(unit) +
                              ", at TDAT=" + num(tdat_in) + "; a later level is needed");
}

// First link of node n's list that leaves it (0 when none), and the first
// that arrives (0 when none).
int first_leaving(const State& s, int n) {
  for (int k = 1; k <= clamp(s.KK(n), KMAX); ++k)
    if (s.LL(n, k) > 0) return s.LL(n, k);
  return 0;
}
int first_arriving(const State& s, int n) {
  for (int k = 1; k <= clamp(s.KK(n), KMAX); ++k)
    if (s.LL(n, k) < 0) return -s.LL(n, k);
  return 0;
}

// First size class too coarse to travel in suspension at point (I, L): its
// settling velocity exceeds five times 0.4 u*, u* the shear velocity of the
// point. 0 when every class can be suspended.
int suspension_limit(const State& s, int I, int L) {
  const double ustar =
      xsqrt(32.2 * static_cast<double>(s.RH(I, L)) * static_cast<double>(s.SF(I, L)));
  for (int c = 1; c <= clamp(s.Nf, Nnf); ++c)
    if (static_cast<double>(s.WFALL(c)) / 0.4 / ustar > 5.0) return c;
  return 0;
}

// Classes that travel in suspension below the limit: the classes below the
// first too coarse one, or every class when none is too coarse.
int suspended_classes(const State& s, int limit) {
  return limit >= 1 ? limit - 1 : clamp(s.Nf, Nnf);
}

// Tributary sediment rating of link e: R (tonnes per day) of a discharge Qin
// in the input unit, a quadratic when SEDC3 is non-zero, else a power law.
double rating(const State& s, int e, double Qin) {
  const double a = s.SEDC1(e), b = s.SEDC2(e), c = s.SEDC3(e);
  if (c != 0.0) return c * Qin * Qin + b * Qin + a;
  return a * xpow(Qin, b);
}

// Tonnes per day to cubic feet of solids per day.
double solids_per_day(const State& s, double R) {
  return R / 0.9072 * 32.04 / static_cast<double>(s.SGRAV);
}

// Suspension limit and suspended share of the tributary load, per link that
// leaves a discharge node (the share cuts the node's bed-material load) or a
// node with a concentration series (whose classes are split by the limit).
// Both serve the suspended load only, so they are computed only when it is on.
void suspension_limits(State& s) {
  if (s.iso != 1) return;
  for (int n = 1; n <= clamp(s.JNODES, NODES); ++n) {
    if (s.NINQ(n) < 1 && s.NINC(n) == 0) continue;
    for (int k = 1; k <= clamp(s.KK(n), KMAX); ++k) {
      const int L = s.LL(n, k);
      if (L <= 0) continue;
      const int lim = suspension_limit(s, s.II(L), L);
      s.SUSLIM(L) = lim;
      double fs = 0.0;
      for (int c = 1; c <= suspended_classes(s, lim); ++c) fs += s.TRIBPDF(c, n);
      float f = static_cast<float>(fs);
      if (f == 0.0f) f = 0.01f;
      if (f == 1.0f) f = 0.99f;
      s.FS(L) = f;
    }
  }
}

// Tributary sediment of every discharge node with a leaving link e, as the
// volume of solids (ft3) entering during one sediment step, into series k+1:
// by the rating of e (ITRIB >= 1, nodes with NINQS < 0) or as read
// (ITRIB < 1, nodes with NINQS >= 1). A node that the option gives no
// tributary load carries none, so series k+1 is always a volume. With the
// suspended load on, the suspended share FS enters as concentration instead.
void tributary_loads(State& s) {
  for (int n = 1; n <= clamp(s.JNODES, NODES); ++n) {
    const int k = s.NINQ(n);
    if (k < 1) continue;
    const int e = first_leaving(s, n);
    if (e == 0) continue;
    double R;
    if (s.ITRIB >= 1 && s.NINQS(n) < 0) {
      R = rating(s, e, static_cast<double>(s.VNEW(k)) * static_cast<double>(s.CONV(3)));
    } else if (s.ITRIB < 1 && s.NINQS(n) >= 1) {
      R = s.VNEW(k + 1);
    } else {
      s.VNEW(k + 1) = 0.0f;
      continue;
    }
    double share = s.LFAC(e);
    if (s.iso == 1) share *= 1.0 - static_cast<double>(s.FS(e));
    s.VNEW(k + 1) = static_cast<float>(solids_per_day(s, R * share) * static_cast<double>(s.DTSED));
  }
}

// Inflow concentration CNEW(s,c) of every node with a concentration series,
// s = |NINC|. The end of the node is the upstream end of its first leaving
// link, or for a node without one (an outflow node) the downstream end of
// its first arriving link. The classes below the first one too coarse to be
// suspended at that end (every class when none is) share the node's total
// concentration by the node's tributary gradation, or by the bed fractions
// at the end when the node has no tributary gradation; the coarser classes
// receive 0. The total is derived from the node's tributary load when it has
// one and a discharge (ITRIB = 0 with a load read, ITRIB >= 1 with the
// rating), for nodes whose series is a concentration (NINC < 0); otherwise
// it is the series value read (ppm).
void inflow_concentrations(State& s) {
  const int nf = clamp(s.Nf, Nnf);
  for (int n = 1; n <= clamp(s.JNODES, NODES); ++n) {
    if (s.NINC(n) == 0) continue;
    const int ser = s.NINC(n) < 0 ? -s.NINC(n) : s.NINC(n);
    int L = first_leaving(s, n);
    const bool leaves = L != 0;
    int I = 0, lim = 0;
    if (leaves) {
      I = s.II(L);
      lim = s.SUSLIM(L);
    } else {
      L = first_arriving(s, n);
      if (L == 0) {  // a node without links has no end to take classes from
        for (int c = 1; c <= nf; ++c) s.CNEW(ser, c) = 0.0f;
        continue;
      }
      I = 1;
      lim = suspension_limit(s, I, L);
    }

    double trib = 0.0;
    for (int c = 1; c <= nf; ++c) trib += s.TRIBPDF(c, n);
    const bool own = trib != 0.0;
    auto fraction = [&](int c) -> double { return own ? s.TRIBPDF(c, n) : s.PBED0N(I, c, L); };
    const int nsus = suspended_classes(s, lim);
    double fsum = 0.0;
    for (int c = 1; c <= nsus; ++c) fsum += fraction(c);

    double total = static_cast<double>(s.CVAL(ser)) / 1.0e6;
    const int k = s.NINQ(n);
    if (s.NINC(n) < 0 && k >= 1 && leaves && s.VNEW(k) != 0.0f) {
      const double Q = s.VNEW(k);
      const double fs = s.FS(L);
      if (s.ITRIB == 0 && s.NINQS(n) >= 1 && s.VNEW(k + 1) != 0.0f) {
        const double V = s.VNEW(k + 1);
        total = fs * V / (1.0 - fs) / static_cast<double>(s.DTSED) / 86400.0 / Q;
      } else if (s.ITRIB >= 1 && s.NINQS(n) < 0) {
        const double R = rating(s, L, Q * static_cast<double>(s.CONV(3)));
        total = solids_per_day(s, R) / 86400.0 / Q * static_cast<double>(s.LFAC(L)) * fs;
      }
    }

    for (int c = 1; c <= nf; ++c) {
      double cc = 0.0;
      if (c <= nsus && fsum != 0.0) cc = total * fraction(c) / fsum;
      s.CNEW(ser, c) = static_cast<float>(cc);
    }
  }
}

// Lateral inflow of every record m from the values of its level: the
// discharge over the reach from its point to the next as a flow per foot,
// and its sediment (as read, or by the record's rating of the discharge) as
// a volume of solids per sediment step.
void lateral_inflows(State& s, std::span<const float> v) {
  const double c1 = s.CONV(1);
  for (int m = 1; m <= s.NLAT; ++m) {
    const int I = s.LATP(m), L = s.LATL(m);
    const double Qm = v[static_cast<std::size_t>(2 * m - 2)];
    const double Sm = v[static_cast<std::size_t>(2 * m - 1)];
    s.QLNEW(m) = static_cast<float>(Qm / static_cast<double>(s.REACH(I, L)) / (c1 * c1 * c1));
    double R = Sm;
    if (s.LATR1(m) != 0.0f || s.LATR2(m) != 0.0f)
      R = static_cast<double>(s.LATR1(m)) * xpow(Qm, s.LATR2(m));
    double share = s.LFAC(L);
    if (s.iso == 1) share *= 1.0 - static_cast<double>(s.FS(L));
    s.QSNEW(m) = static_cast<float>(solids_per_day(s, R * share) * static_cast<double>(s.DTSED));
  }
}

[[noreturn]] void beyond_capacity(int unit, const std::string& what) {
  fatal(STATUS_CAPACITY, file_of(unit) + ": time levels: " + what);
}

// Reads the next level of every input in use and derives its values.
void read_next_levels(State& s) {
  const int nser = s.NSER;
  const int nnodes = clamp(s.JNODES, NODES);
  const int nf = clamp(s.Nf, Nnf);
  if (nser < 0 || nser > NODES2)
    beyond_capacity(UNIT_HYDRAULIC_IN, "NSER = " + std::to_string(nser) +
                                           " series, the tables hold " + std::to_string(NODES2));

  write(UNIT_ECHO, KAV_LAYOUT("(/,T5,'SIMULATE TIME=',F15.5)"), s.TIME);
  if (s.iso == 1) write(UNIT_ECHO, KAV_LAYOUT("(/,T5,'SIMULATE TIME=',F15.5)"), s.TIME);

  // Keep the previous level.
  for (int k = 1; k <= nser; ++k) s.VOLD(k) = s.VNEW(k);
  if (s.iso == 1)
    for (int n = 1; n <= nnodes; ++n) {
      if (s.NINC(n) == 0) continue;
      const int ser = s.NINC(n) < 0 ? -s.NINC(n) : s.NINC(n);
      for (int c = 1; c <= nf; ++c) s.COLD(ser, c) = s.CNEW(ser, c);
    }
  // Lateral records at one point add up: each is an inflow of its own into
  // the reach below the point.
  if (s.ILAT == 1) {
    for (int m = 1; m <= s.NLAT; ++m) {
      const int I = s.LATP(m), L = s.LATL(m);
      s.QLOLD(I, L) = 0.0f;
      s.QSLOLD(I, L) = 0.0f;
    }
    for (int m = 1; m <= s.NLAT; ++m) {
      const int I = s.LATP(m), L = s.LATL(m);
      s.QLOLD(I, L) = static_cast<float>(static_cast<double>(s.QLOLD(I, L)) + s.QLNEW(m));
      s.QSLOLD(I, L) = static_cast<float>(static_cast<double>(s.QSLOLD(I, L)) + s.QSNEW(m));
    }
  }
  s.TEMPO = s.TEMP;
  s.TDATO = s.TDAT;

  // Hydraulic level. The previous data time, in input units, is the newest
  // one should the input end here.
  Text<2> label{};
  float tdat = 0.0f, temp = 0.0f;
  {
    const std::span<float> vals(s.VNEW.data(), static_cast<std::size_t>(nser));
    const InArg args[] = {InArg(label), InArg(tdat), InArg(temp), InArg(vals)};
    std::string_view lines[MAX_LEVEL_LINES];
    int first = 0;
    if (!read_level(UNIT_HYDRAULIC_IN, hyd_level(), nser, HYD_PER_LINE, args, lines, &first))
      beyond_last_level(UNIT_HYDRAULIC_IN,
                        static_cast<double>(s.TDATO) * static_cast<double>(s.UPD));
    if (nser > 0)
      write(UNIT_ECHO, hyd_level(), label, tdat, temp,
            std::span<const float>(s.VNEW.data(), static_cast<std::size_t>(nser)));
    else
      write(UNIT_ECHO, hyd_level(), label, tdat, temp);
    check_level(lines, first, tdat, temp);
  }
  // Data times must increase from level to level (compared in days, as the
  // levels are kept).
  const float tdays = static_cast<float>(static_cast<double>(tdat) / static_cast<double>(s.UPD));
  if (!(tdays > s.TDATO))
    fatal(STATUS_RECORD, file_of(UNIT_HYDRAULIC_IN) + ", line " +
                             std::to_string(units::line_number(UNIT_HYDRAULIC_IN)) +
                             ": the boundary time level at TDAT=" + num(tdat) +
                             " does not follow the previous level at TDAT=" +
                             num(static_cast<double>(s.TDATO) * static_cast<double>(s.UPD)) +
                             "; data times must increase");

  s.TEMP = s.IUNIT != 0 ? static_cast<float>(static_cast<double>(temp) * 1.8 + 32.0) : temp;

  // Discharges and stages to the internal units, each series once.
  {
    bool done[NODES2 + 1] = {};
    for (int n = 1; n <= nnodes; ++n) {
      const int q = s.NINQ(n);
      const int k = q < 0 ? -q : q;
      if (k == 0 || k > nser || done[k]) continue;
      done[k] = true;
      s.VNEW(k) = static_cast<float>(static_cast<double>(s.VNEW(k)) /
                                     static_cast<double>(s.CONV(q < 0 ? 1 : 3)));
    }
  }

  FALLVEL();
  suspension_limits(s);
  tributary_loads(s);
  for (int n = 1; n <= nnodes; ++n)
    if (s.NINQ(n) >= 1) s.VQIN(s.NINQ(n)) = s.VNEW(s.NINQ(n));

  // The level on the main listing, in input units: the odd series as
  // discharges, the last one as the stage.
  {
    float out[NODES2];
    int n = 0;
    for (int j = 1; j <= 2 * (nser / 2) - 1; j += 2)
      out[n++] =
          static_cast<float>(static_cast<double>(s.VNEW(j)) * static_cast<double>(s.CONV(3)));
    if (nser >= 1)
      out[n++] =
          static_cast<float>(static_cast<double>(s.VNEW(nser)) * static_cast<double>(s.CONV(1)));
    const Layout& L = KAV_LAYOUT(
        "(/,T5,'TIME-DEPENDENT DATAREAD FOR TDAT=',F6.1,':',T46,F6.1,F8.2,1(T61,5G13.6))");
    if (n > 0)
      write(UNIT_MAIN, L, tdat, s.TEMP, std::span<const float>(out, static_cast<std::size_t>(n)));
    else
      write(UNIT_MAIN, L, tdat, s.TEMP);
  }

  // Suspended-load level.
  float tsus = tdat;
  if (s.iso == 1) {
    const int ncser = s.NCSER;
    if (ncser < 0 || ncser > NCSERS)
      beyond_capacity(UNIT_SUSPENDED_IN, "NCSER = " + std::to_string(ncser) +
                                             " concentration series, the tables hold " +
                                             std::to_string(NCSERS));
    const std::span<float> vals(s.CVAL.data(), static_cast<std::size_t>(ncser));
    const InArg args[] = {InArg(label), InArg(tsus), InArg(vals)};
    if (!read_level(UNIT_SUSPENDED_IN, sus_level(), ncser, SUS_PER_LINE, args))
      beyond_last_level(UNIT_SUSPENDED_IN, static_cast<double>(s.TSUSL));
    if (ncser > 0)
      write(UNIT_ECHO, sus_level(), label, tsus,
            std::span<const float>(s.CVAL.data(), static_cast<std::size_t>(ncser)));
    else
      write(UNIT_ECHO, sus_level(), label, tsus);
    inflow_concentrations(s);
  }

  // Lateral level.
  float tlat = tdat;
  if (s.ILAT == 1) {
    if (s.NLAT < 0 || s.NLAT > NLATR)
      beyond_capacity(UNIT_LATERAL_IN, "NLAT = " + std::to_string(s.NLAT) +
                                           " lateral records, the tables hold " +
                                           std::to_string(NLATR));
    float v[2 * NLATR];
    const int nv = 2 * s.NLAT;
    const std::span<float> vals(v, static_cast<std::size_t>(nv));
    const InArg args[] = {InArg(label), InArg(tlat), InArg(vals)};
    if (!read_level(UNIT_LATERAL_IN, sus_level(), nv, SUS_PER_LINE, args))
      beyond_last_level(UNIT_LATERAL_IN, static_cast<double>(s.TLATL));
    if (nv > 0)
      write(UNIT_ECHO, sus_level(), label, tlat,
            std::span<const float>(v, static_cast<std::size_t>(nv)));
    else
      write(UNIT_ECHO, sus_level(), label, tlat);
    lateral_inflows(s, std::span<const float>(v, static_cast<std::size_t>(nv)));
  }

  if (s.iso == 1) s.TSUSL = tsus;
  if (s.ILAT == 1) s.TLATL = tlat;
  if (s.iso == 1 && tsus != tdat)
    level_beside(STOP_SUSPENDED_TIME, UNIT_SUSPENDED_IN, "suspended-load", tsus, tdat);
  if (s.ILAT == 1 && tlat != tdat)
    level_beside(STOP_LATERAL_TIME, UNIT_LATERAL_IN, "lateral-inflow", tlat, tdat);

  s.TDAT = tdays;
}

}  // namespace

void INFLOW() {
  State& s = st();
  while (!(s.TIME < s.TDAT)) read_next_levels(s);

  // Linear interpolation between the previous and the newest level.
  const double w = (static_cast<double>(s.TIME) - static_cast<double>(s.TDATO)) /
                   (static_cast<double>(s.TDAT) - static_cast<double>(s.TDATO));
  auto lerp = [w](float a, float b) {
    return static_cast<float>(static_cast<double>(a) +
                              w * (static_cast<double>(b) - static_cast<double>(a)));
  };
  for (int k = 1; k <= s.NSER; ++k) s.VAL(k) = lerp(s.VOLD(k), s.VNEW(k));
  if (s.iso == 1) {
    const int nf = clamp(s.Nf, Nnf);
    for (int n = 1; n <= clamp(s.JNODES, NODES); ++n) {
      if (s.NINC(n) == 0) continue;
      const int ser = s.NINC(n) < 0 ? -s.NINC(n) : s.NINC(n);
      for (int c = 1; c <= nf; ++c) s.CFR(ser, c) = lerp(s.COLD(ser, c), s.CNEW(ser, c));
    }
  }
  if (s.ILAT == 1) {
    // Every point of a lateral record gets the sum of its records, at both
    // levels, interpolated once.
    bool pending[LINKS][IMAX] = {};
    for (int m = 1; m <= s.NLAT; ++m) {
      const int I = s.LATP(m), L = s.LATL(m);
      s.QLAT(I, L) = 0.0f;
      s.QSLATN(I, L) = 0.0f;
      pending[L - 1][I - 1] = true;
    }
    for (int m = 1; m <= s.NLAT; ++m) {
      const int I = s.LATP(m), L = s.LATL(m);
      s.QLAT(I, L) = static_cast<float>(static_cast<double>(s.QLAT(I, L)) + s.QLNEW(m));
      s.QSLATN(I, L) = static_cast<float>(static_cast<double>(s.QSLATN(I, L)) + s.QSNEW(m));
    }
    for (int m = 1; m <= s.NLAT; ++m) {
      const int I = s.LATP(m), L = s.LATL(m);
      if (!pending[L - 1][I - 1]) continue;
      pending[L - 1][I - 1] = false;
      s.QLAT(I, L) = lerp(s.QLOLD(I, L), s.QLAT(I, L));
      s.QSLATN(I, L) = lerp(s.QSLOLD(I, L), s.QSLATN(I, L));
    }
  }
  s.TEMPW = lerp(s.TEMPO, s.TEMP);
}

}  // namespace kav
