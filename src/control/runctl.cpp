// Run-control cards at the head of the hydraulic input (unit 5), with the
// station files, the suspended-load titles and the lateral-inflow table.
//
// Cards of unit 5, each after one heading line (echo units in brackets):
//   titles        (A2,7A8)              three lines, no heading      [3; 4 as (20X,7A8)]
//   stations      (A2,I6)               nu1                          [3]
//   station J     (A2,I6,9I8)           NULINK(J), NUPT(J), nu1 cards [3]
//   dimensions    (A2,I6,9I8)           JNODES JKMAX JLINKS JIMAX JMAXG JNGROUP
//                                       JNSECS ISEDOPT                [3, 13, 14]
//   switches      (A2,I6,9I8)           JNITOUT JNBDT IUNIT iso ISUSP2 ISUSP3
//                                       ILAT IZBM IFRLAW              [3, 13, 14]
//   times         (A2,1(F6.2,9F8.2))    TBEG TEND DELT               [3]
//   prints        (A2,I6,9I8)           IPLINK IPNODE IPOINT IPSECT IPSED IPSUS
//                                       IPSEC2                        [3]
//   ITRIB card    (A2,I6,9I8)           ITRIB indti iunst IRDCRO IFIRST NSCOUR [3]
//   IBCTYP card   (A2,I6,9I8)           IBCTYP IDISP INODSED ISEDA ISEDB IBRIDG [3]
//   MITHYD card   (A2,I6,9I8)           MITHYD IFFACT isedi MAXITER ITGMAX IDTMAX
//                                       IDTTMX (unused) MAXWIT        [3]
//   tolerances    (A2,F6.3,G8.2,8F8.3)  EPSHYD EPSQ DRYQ EPSDYN EPSYB DELTBB
//                                       and RATA RATB when IBCTYP = 2 [3]
//   constants     (A2,F6.3,G8.2,8F8.3)  SGRAV POROS THETA PSI SBC EPSWIT [3]
//
// Suspended-load input (unit 11, read when iso = 1): three titles (A2,7A8).
// Lateral-inflow input (unit 88, read when ILAT = 1): three titles; heading;
// NLAT (A2,I6,9I8); heading; NLAT records (A2,I6,I8,8F8.4) LATL LATP LATR1
// LATR2; one more heading before the time levels.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/capacities.h"
#include "common/errwar.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/reports.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/fileset.h"

namespace kav {

namespace {

const Layout& card_i() { return KAV_LAYOUT("(A2,I6,9I8)"); }
const Layout& card_r() { return KAV_LAYOUT("(A2,F6.3,G8.2,8F8.3)"); }

// One heading line, then one card of unit 5 echoed to the card echo.
template <class... A>
void card(const Layout& L, A&... a) {
  skip_headings(UNIT_HYDRAULIC_IN);
  read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO}, L, st().CTAG, a...);
}

// A switch outside lo..hi is an input error; reading goes on.
void check_switch(int no, int value, int lo, int hi) {
  if (value < lo || value > hi) ERRWAR(2, no, 0, 0, 0, static_cast<float>(value));
}

// Reads three title lines from a deck into TITLE, echoing each to unit 3.
// When list is non-negative each line is also written to that unit.
void read_titles(int unit, int list) {
  State& s = st();
  for (int j = 1; j <= 3; ++j) {
    read_echo(unit, {UNIT_ECHO}, KAV_LAYOUT("(A2,7A8)"), s.CTAG, s.TITLE(j, 1), s.TITLE(j, 2),
              s.TITLE(j, 3), s.TITLE(j, 4), s.TITLE(j, 5), s.TITLE(j, 6), s.TITLE(j, 7));
    if (list >= 0)
      write(list, KAV_LAYOUT("(20X,7A8)"), s.TITLE(j, 1), s.TITLE(j, 2), s.TITLE(j, 3),
            s.TITLE(j, 4), s.TITLE(j, 5), s.TITLE(j, 6), s.TITLE(j, 7));
  }
}

// Output stations: their cards and, right after each, its station file.
void read_stations() {
  State& s = st();
  card(KAV_LAYOUT("(A2,I6)"), s.nu1);
  if (s.nu1 > itexil)
    stop_text(STOP_TEXT_STATIONS,
              "unit 5 (file \"" + units::file_name(UNIT_HYDRAULIC_IN) + "\"), line " +
                  std::to_string(units::line_number(UNIT_HYDRAULIC_IN)) + ": " +
                  std::to_string(s.nu1) + " output stations, the station table holds " +
                  std::to_string(itexil));
  // Every name of the run is known now: checked before a station file opens.
  fileset::check_with_station_count(s.nu1);
  skip_headings(UNIT_HYDRAULIC_IN);
  for (int J = 1; J <= s.nu1; ++J) {
    read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO}, card_i(), s.CTAG, s.NULINK(J), s.NUPT(J));
    char fname[20];
    read_control_name(fname);
    s.STAFIL(J).set(std::string_view(fname, 20));
    units::open_created(station_unit(J), std::string_view(fname, 20));
  }
}

// Suspended-load input and listing; the titles when the option is on.
void open_suspended_load() {
  State& s = st();
  open_next_existing(UNIT_SUSPENDED_IN);
  open_next_created(UNIT_SUSPENDED_LIST);
  if (s.iso != 1) return;
  read_titles(UNIT_SUSPENDED_IN, s.IPSUS != 0 ? UNIT_SUSPENDED_LIST : -1);
  if (s.IPSUS != 0) write(UNIT_SUSPENDED_LIST, KAV_LAYOUT("(15X,60('*'))"));
}

// Lateral-inflow input; its titles and table when the switch is on. The table
// holds NLATR records: a larger count ends the run before any is stored.
void open_lateral_inflow() {
  State& s = st();
  open_next_existing(UNIT_LATERAL_IN);
  if (s.ILAT != 1) return;
  read_titles(UNIT_LATERAL_IN, -1);
  skip_headings(UNIT_LATERAL_IN);
  read_echo(UNIT_LATERAL_IN, {UNIT_ECHO}, card_i(), s.CTAG, s.NLAT);
  if (s.NLAT > NLATR)
    fatal(STATUS_CAPACITY, "lateral-inflow input (unit 88, file \"" +
                               units::file_name(UNIT_LATERAL_IN) +
                               "\"): NLAT = " + std::to_string(s.NLAT) +
                               " records, the lateral-inflow table holds " + std::to_string(NLATR));
  skip_headings(UNIT_LATERAL_IN);
  for (int m = 1; m <= s.NLAT; ++m)
    read_echo(UNIT_LATERAL_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,I8,8F8.4)"), s.CTAG, s.LATL(m),
              s.LATP(m), s.LATR1(m), s.LATR2(m));
  skip_headings(UNIT_LATERAL_IN);
}

// Declared counts above the capacities of the tables: one console line each.
void report_capacities() {
  const State& s = st();
  struct Count {
    const char* text;
    int value;
    int capacity;
  };
  const Count counts[] = {
      {"JNODES.gt.NODES", s.JNODES, NODES},     {"JKMAX.gt.KMAX", s.JKMAX, KMAX},
      {"JLINKS.gt.LINKS", s.JLINKS, LINKS},     {"JIMAX.gt.IMAX", s.JIMAX, IMAX},
      {"JMAXG.gt.MAXG", s.JMAXG, MAXG},         {"JNGROUP.gt.NGROUP", s.JNGROUP, NGROUP},
      {"JNSECS.gt.NSECS", s.JNSECS, NSECS},     {"JNITOUT.gt.NITOUT", s.JNITOUT, NITOUT},
      {"JNBDT.gt.NBDT", s.JNBDT, NBDT},         {"JNODESI.gt.NODESI", s.JNODESI, NODESI},
      {"JNODES2.gt.NODES2", s.JNODES2, NODES2}, {"JIMAXM1.gt.IMAXM1", s.JIMAXM1, IMAXM1},
  };
  for (const Count& c : counts)
    if (c.value > c.capacity) units::console(std::string(c.text) + " " + std::to_string(c.value));
}

// After the listing line of the declared counts: a declared count beyond its
// table is input the tables cannot hold (the later readers would misread the
// cards that follow or leave the tables), and the run ends on the first.
void end_beyond_capacities() {
  const State& s = st();
  struct Declared {
    const char* name;
    const char* what;
    int value, capacity, line;
  };
  const Declared declared[] = {
      {"JNODES", "nodes", s.JNODES, NODES, s.LINEDM},
      {"JKMAX", "links at one node", s.JKMAX, KMAX, s.LINEDM},
      {"JLINKS", "links", s.JLINKS, LINKS, s.LINEDM},
      {"JIMAX", "points on one link", s.JIMAX, IMAX, s.LINEDM},
      {"JMAXG", "nodes in one node group", s.JMAXG, MAXG, s.LINEDM},
      {"JNGROUP", "node groups", s.JNGROUP, NGROUP, s.LINEDM},
      {"JNSECS", "section records", s.JNSECS, NSECS, s.LINEDM},
      {"JNITOUT", "output times", s.JNITOUT, NITOUT, s.LINESW},
      {"JNBDT", "time-step change pairs", s.JNBDT / 2, NBDT / 2, s.LINESW},
  };
  for (const Declared& d : declared)
    if (d.value > d.capacity)
      fatal(STATUS_CAPACITY, "unit 5 (file \"" + units::file_name(UNIT_HYDRAULIC_IN) +
                                 "\"), line " + std::to_string(d.line) + ": " + d.name + " = " +
                                 std::to_string(d.value) + " " + d.what + ", the tables hold " +
                                 std::to_string(d.capacity));
}

// Number of steps of the run: INT((TEND-TBEG)/DELT + 2), from the times as
// read, in 4-byte arithmetic as the times are held (0.10, 0.90, 0.10 gives 10,
// where wider arithmetic would give 9). A step that is not positive has been
// reported (error 22) and gives 0, as does a count that is not a number; a
// count beyond the integers is held at the largest integer.
int step_count(float tbeg, float tend, float delt) {
  if (!(delt > 0.0f)) return 0;
  const float span = tend - tbeg;
  const float steps = span / delt;
  const float n = steps + 2.0f;
  if (std::isnan(n)) return 0;
  if (n >= 2147483647.0f) return INT_MAX;
  if (n <= -2147483648.0f) return INT_MIN;
  return itrunc(n);
}

// Time unit of the input and printed times by indti: its word, input units
// per day and seconds per unit.
struct TimeUnit {
  const char* word;
  float upd, tunit;
};
constexpr TimeUnit TIME_UNITS[] = {
    {"   day", 1.0f, 86400.0f},
    {"  hour", 24.0f, 3600.0f},
    {"minute", 1440.0f, 60.0f},
    {"second", 86400.0f, 1.0f},
};

// Time unit of the input and printed times. Another indti is reported as
// error 47: the word stays "   day", UPD 1 and TUNIT unset.
void set_time_unit() {
  State& s = st();
  s.TUNITW.set("   day");
  s.UPD = 1.0f;
  if (s.indti < 0 || s.indti > 3) return;
  const TimeUnit& u = TIME_UNITS[s.indti];
  s.TUNITW.set(u.word);
  s.UPD = u.upd;
  s.TUNIT = u.tunit;
}

std::string number(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
  return b;
}

float divided(float v, float factor) { return static_cast<float>(static_cast<double>(v) / factor); }

void default_if_not_positive(float& v, float dflt) {
  if (v <= 0.0f) v = dflt;
}

}  // namespace

void read_run_control() {
  State& s = st();

  read_titles(UNIT_HYDRAULIC_IN, UNIT_MAIN);
  write(UNIT_MAIN, KAV_LAYOUT("(15X,50('*'))"));

  read_stations();

  skip_headings(UNIT_HYDRAULIC_IN);
  read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO, UNIT_GEOMETRY, UNIT_WS_DEPTH}, card_i(), s.CTAG,
            s.JNODES, s.JKMAX, s.JLINKS, s.JIMAX, s.JMAXG, s.JNGROUP, s.JNSECS, s.ISEDOPT);
  s.LINEDM = units::line_number(UNIT_HYDRAULIC_IN);
  // A network has nodes in at least one group, and sections for its points.
  if (s.JNGROUP < 1)
    impossible_value(UNIT_HYDRAULIC_IN, s.LINEDM, 41, 48,
                     "JNGROUP = " + std::to_string(s.JNGROUP) +
                         " node groups: the nodes of a network form at least one group");
  if (s.JNSECS < 1)
    impossible_value(UNIT_HYDRAULIC_IN, s.LINEDM, 49, 56,
                     "JNSECS = " + std::to_string(s.JNSECS) +
                         " section records: the points of a network need at least one section");

  skip_headings(UNIT_HYDRAULIC_IN);
  read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO, UNIT_GEOMETRY, UNIT_WS_DEPTH}, card_i(), s.CTAG,
            s.JNITOUT, s.JNBDT, s.IUNIT, s.iso, s.ISUSP2, s.ISUSP3, s.ILAT, s.IZBM, s.IFRLAW);
  s.LINESW = units::line_number(UNIT_HYDRAULIC_IN);
  if (s.JNITOUT <= 0) ERRWAR(2, report::NO_OUTPUT_TIMES, 0, 0, 0, static_cast<float>(s.JNITOUT));
  if (s.JNBDT <= 0) ERRWAR(2, report::NO_STEP_CHANGES, 0, 0, 0, static_cast<float>(s.JNBDT));
  check_switch(report::SWITCH_ISUSP2, s.ISUSP2, 1, 15);
  check_switch(report::SWITCH_IZBM, s.IZBM, 0, 3);
  check_switch(report::SWITCH_IFRLAW, s.IFRLAW, 0, 2);
  check_switch(report::SWITCH_ISO, s.iso, 0, 1);
  s.MODESW = 2;

  card(KAV_LAYOUT("(A2,1(F6.2,9F8.2))"), s.TBEG, s.TEND, s.DELT);
  if (s.TEND < s.TBEG)
    impossible_value(UNIT_HYDRAULIC_IN, units::line_number(UNIT_HYDRAULIC_IN), 9, 16,
                     "the end time TEND = " + number(s.TEND) +
                         " lies before the start time TBEG = " + number(s.TBEG));
  s.DELT0 = s.DELT;
  // A step that is not positive leaves the number of steps undefined.
  if (s.DELT <= 0.0f) ERRWAR(2, report::DELT_ZERO, 0, 0, 0, s.DELT);

  card(card_i(), s.IPLINK, s.IPNODE, s.IPOINT, s.IPSECT, s.IPSED, s.IPSUS, s.IPSEC2);

  open_suspended_load();
  open_lateral_inflow();

  if (s.IUNIT != 0) {
    s.CONV(1) = 0.3048f;      // m per ft
    s.CONV(2) = 1609.344f;    // m per mile
    s.CONV(3) = 0.02831685f;  // m3 per ft3
  } else {
    s.CONV(1) = 1.0f;
    s.CONV(2) = 1.0f;
    s.CONV(3) = 1.0f;
  }
  s.JNBDT = 2 * s.JNBDT;
  s.JNODESI = s.JNODES + 1;
  s.JNODES2 = 2 * s.JNODES;
  s.JIMAXM1 = s.JIMAX - 1;

  report_capacities();
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,T5,'DYNAMIC ALLOCATION PARAMETERS: NODES=',I4,' KMAX=',I4,' LINKS=',I4,"
                   "' IMAX=',I4,' MAXG=',I4,' NGROUP=',I4,' NSECS=',I4,/,T45,' NITOUT=',I4,"
                   "' NBDT=',I4)"),
        s.JNODES, s.JKMAX, s.JLINKS, s.JIMAX, s.JMAXG, s.JNGROUP, s.JNSECS, s.JNITOUT, s.JNBDT);
  end_beyond_capacities();

  card(card_i(), s.ITRIB, s.indti, s.iunst, s.IRDCRO, s.IFIRST, s.NSCOUR);
  check_switch(report::SWITCH_INDTI, s.indti, 0, 3);
  check_switch(report::SWITCH_IUNST, s.iunst, 0, 4);
  s.ITMAX = step_count(s.TBEG, s.TEND, s.DELT);

  card(card_i(), s.IBCTYP, s.IDISP, s.INODSED, s.ISEDA, s.ISEDB, s.IBRIDG);
  check_switch(report::SWITCH_IBCTYP, s.IBCTYP, 0, 2);
  check_switch(report::SWITCH_IDISP, s.IDISP, 0, 3);

  set_time_unit();
  write(UNIT_MAIN, KAV_LAYOUT("(10X,'input and output time unit= ',A6)"), s.TUNITW);
  if (s.ITMAX <= 2) s.ITMAX = 10;

  write(UNIT_MAIN,
        KAV_LAYOUT("(/,/,T3,'tTBEG=',F5.0,' tTEND=',F5.0,' tDELT=',F5.2,' ITMAX=',I5,"
                   "' IPLINK=',I5,' IPNODE=',I5,' IPOINT=',I5,/,T5,' IPSECT=',I5,' ITRIB=',I5,"
                   "' indti=',I5,' iunst=',I5)"),
        s.TBEG, s.TEND, s.DELT, s.ITMAX, s.IPLINK, s.IPNODE, s.IPOINT, s.IPSECT, s.ITRIB, s.indti,
        s.iunst);

  // Times in days from here on; DELT0 stays in input units.
  s.TBEG = divided(s.TBEG, s.UPD);
  s.TEND = divided(s.TEND, s.UPD);
  s.DELT = divided(s.DELT, s.UPD);

  int unused = 0;
  card(card_i(), s.MITHYD, s.IFFACT, s.isedi, s.MAXITER, s.ITGMAX, s.IDTMAX, s.IDTTMX, unused,
       s.MAXWIT);
  if (s.MITHYD <= 0) s.MITHYD = 1;
  check_switch(report::SWITCH_IFFACT, s.IFFACT, 0, 2);

  // Columns 49-64 (the rating curve) are read only for a rating-curve boundary.
  if (s.IBCTYP == 2)
    card(card_r(), s.EPSHYD, s.EPSQ, s.DRYQ, s.EPSDYN, s.EPSYB, s.DELTBB, s.RATA, s.RATB);
  else
    card(card_r(), s.EPSHYD, s.EPSQ, s.DRYQ, s.EPSDYN, s.EPSYB, s.DELTBB);
  s.EPSHYD = divided(s.EPSHYD, s.CONV(1));
  s.EPSYB = divided(s.EPSYB, s.CONV(1));
  s.EPSQ = divided(s.EPSQ, s.CONV(3));
  s.DRYQ = divided(s.DRYQ, s.CONV(3));
  // Q = RATA*Y**RATB with Y in metres and Q in m3/s becomes the same law in ft
  // and cfs: RATA*CONV(1)**RATB/CONV(3), and CONV(3) = CONV(1)**3.
  s.RATA = static_cast<float>(s.RATA * xpow(s.CONV(1), static_cast<double>(s.RATB) - 3.0));

  card(card_r(), s.SGRAV, s.POROS, s.THETA, s.PSI, s.SBC, s.EPSWIT);
  // Blank (0) takes the defaults below; a sediment that does not sink, or a
  // bed that is all pores, is none a river has.
  const int line_pc = units::line_number(UNIT_HYDRAULIC_IN);
  if (s.SGRAV < 0.0f || (s.SGRAV > 0.0f && s.SGRAV <= 1.0f))
    impossible_value(UNIT_HYDRAULIC_IN, line_pc, 3, 8,
                     "the specific gravity of the sediment SGRAV = " + number(s.SGRAV) +
                         ": a sediment is heavier than water (above 1; blank gives 2.65)");
  if (s.POROS >= 1.0f)
    impossible_value(UNIT_HYDRAULIC_IN, line_pc, 9, 16,
                     "the porosity of the bed POROS = " + number(s.POROS) +
                         ": a bed has solids (below 1; blank gives 0.4)");
  s.EPSWIT = divided(s.EPSWIT, s.CONV(1));

  // Defaults in internal units, after the conversions.
  default_if_not_positive(s.EPSHYD, 0.01f);
  default_if_not_positive(s.EPSQ, 1.0f);
  default_if_not_positive(s.DRYQ, 100.0f);
  default_if_not_positive(s.SGRAV, 2.65f);
  default_if_not_positive(s.POROS, 0.4f);
  default_if_not_positive(s.THETA, 1.0f);
  default_if_not_positive(s.PSI, 0.5f);
  s.FFIMP = 0.025f;
  s.CLONG = 5.93f;
  s.ALIMP = 1.0f;
  s.BEIMP = 1.0f;
  s.CTRAN = 0.23f;
  static constexpr const char* FRICTION_LAWS[3] = {"MANNING ", "CHEZY   ", "DARCY   "};
  if (s.IFRLAW >= 0 && s.IFRLAW <= 2) {  // another value is reported as error 53
    s.FRMETH.set(FRICTION_LAWS[s.IFRLAW]);
    s.IFRIC = s.IFRLAW + 1;
  }

  write(UNIT_MAIN, KAV_LAYOUT("(/,/,T5,' MITHYD=',I5,' IFFACT=',I5,' ISEDI=',I5)"), s.MITHYD,
        s.IFFACT, s.isedi);
  write(UNIT_MAIN, KAV_LAYOUT("(/,/,T5,'EPSHYD=',F10.5,' EPSQ=',F10.5,' DRYQ=',F10.2)"),
        static_cast<double>(s.EPSHYD) * s.CONV(1), static_cast<double>(s.EPSQ) * s.CONV(3),
        static_cast<double>(s.DRYQ) * s.CONV(3));
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,/,T5,'SGRAV=',F10.4,T25,'POROS=',F10.4,T45,'THETA=',F5.2,T60,"
                   "' FFIMP=',F5.3,' ALIMP=',F5.2,' BEIMP=',F5.2)"),
        s.SGRAV, s.POROS, s.THETA, s.FFIMP, s.ALIMP, s.BEIMP);
}

}  // namespace kav
