// Preparatory phase: the hydraulic state of every point with its checks, the
// initial suspended load, the physical-data summary, the output times and the
// time-step changes, the viscosity table, the node stages, the preparatory
// report (stop 1000 on input errors), the parameter lines and the start values
// of the time loop.
#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "common/errwar.h"
#include "common/fallvel.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/reports.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/output.h"
#include "control/steadywalk.h"
#include "hydraulics/geobra.h"
#include "hydraulics/walks.h"

namespace kav {

namespace {

// Kinematic viscosity of water, 1e-5 ft2/s, at 32..103 degF in steps of 1.
constexpr float VISC_TABLE[NVISC] = {
    1.92f,  1.89f,  1.85f,  1.82f,  1.79f,  1.76f,  1.72f,  1.69f,  1.66f,  1.64f,  1.61f,  1.58f,
    1.55f,  1.53f,  1.50f,  1.48f,  1.45f,  1.43f,  1.41f,  1.39f,  1.37f,  1.34f,  1.32f,  1.30f,
    1.28f,  1.26f,  1.25f,  1.23f,  1.21f,  1.19f,  1.17f,  1.16f,  1.14f,  1.13f,  1.11f,  1.10f,
    1.08f,  1.07f,  1.05f,  1.04f,  1.03f,  1.01f,  0.999f, 0.986f, 0.974f, 0.961f, 0.949f, 0.938f,
    0.926f, 0.915f, 0.904f, 0.893f, 0.883f, 0.873f, 0.862f, 0.852f, 0.843f, 0.833f, 0.824f, 0.814f,
    0.805f, 0.796f, 0.788f, 0.779f, 0.771f, 0.762f, 0.754f, 0.746f, 0.738f, 0.731f, 0.723f, 0.716f};

struct Extremes {
  float lo, hi;
  void add(float v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// Start concentrations of one point: the bed fractions of the classes fine
// enough to be suspended share CON0. The classes from the first one too
// coarse to be suspended (settling velocity above five times 0.4 u*) upward
// receive nothing; the shares are normalised over the suspended classes only,
// so they add up to CON0. When no class is too coarse, every class is
// suspended and all of them share CON0.
void initial_suspended_load(int I, int L) {
  State& s = st();
  double ustar = xsqrt(32.2 * static_cast<double>(s.RH(I, L)) * static_cast<double>(s.SF(I, L)));
  FALLVEL();
  int klim = 0;
  for (int c = 1; c <= s.Nf; ++c) {
    if (static_cast<double>(s.WFALL(c)) / (0.4 * ustar) > 5.0) {
      klim = c;
      break;
    }
  }
  int nsusp = klim == 0 ? s.Nf : klim - 1;
  double sum = 0.0;
  for (int c = 1; c <= nsusp; ++c) sum += s.PBED0N(I, c, L);
  for (int c = 1; c <= s.Nf; ++c) {
    float conc = 0.0f;
    if (c <= nsusp && sum != 0.0)
      conc = static_cast<float>(static_cast<double>(s.CON0(I, L)) *
                                static_cast<double>(s.PBED0N(I, c, L)) / sum);
    for (int k = 1; k <= s.nstube; ++k) {
      s.CSUS(I, L, c, k) = conc;
      s.CSUSO(I, L, c, k) = conc;
      s.GSUS(I, L, c, k) = 0.0f;
      s.GSUSO(I, L, c, k) = 0.0f;
    }
  }
}

// The extremes of the point data, for the physical data checks.
struct Ranges {
  Extremes talweg{9999.0f, -9999.0f}, fact{9999.0f, -9999.0f}, d50{9999.0f, -9999.0f},
      beavg{9999.0f, -9999.0f}, reach{999999.0f, -999999.0f};
};

// 1. The state of every point from its geometry and its previous-step
// copies; the checks of the point data and their extremes.
Ranges point_state_and_checks() {
  State& s = st();
  Ranges r;
  for (int L = 1; L <= s.JLINKS; ++L) {
    for (int I = 1; I <= s.II(L); ++I) {
      s.LCUR = L;
      GEOBRA(I);
      double q = s.Q(I, L), kp = s.KP(I, L);
      s.SF(I, L) = static_cast<float>(q * q / (kp * kp));
      s.AOLD(I, L) = s.AP(I, L);
      s.YOLD(I, L) = s.Y(I, L);
      s.QOLD(I, L) = s.Q(I, L);
      s.KOLD(I, L) = s.KP(I, L);
      s.DKDYO(I, L) = s.DKDY(I, L);
      if (s.NSEC(I, L) <= 0) ERRWAR(2, report::NO_SECTION, 0, s.LNUM(L), I, 0.0f);
      if (s.FACT(I, L) == 0.0f) ERRWAR(2, report::NO_FRICTION, 0, s.LNUM(L), I, 0.0f);
      if (s.isedi > 0 && I < s.II(L) && s.D50(I, L) == 0.0f)
        ERRWAR(2, report::NO_MEDIAN, 0, s.LNUM(L), I, 0.0f);
      if (I < s.II(L) && s.REACH(I, L) <= 0.0f)
        ERRWAR(2, report::REACH_ZERO, 0, s.LNUM(L), I, s.REACH(I, L));
      r.talweg.add(s.TALWG(I, L));
      r.fact.add(s.FACT(I, L));
      r.d50.add(s.D50(I, L));
      r.beavg.add(s.BEAVG(I, L));
      if (I < s.II(L)) r.reach.add(s.REACH(I, L));
    }
  }
  return r;
}

// 2. The initial suspended load of every point.
void initial_suspended_loads() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    s.LCUR = L;
    for (int I = 1; I <= s.II(L); ++I) initial_suspended_load(I, L);
  }
}

// 3. The physical data checks: the extremes of the point data.
void write_physical_checks(const Ranges& r) {
  const State& s = st();
  const double c1 = s.CONV(1);
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,/,/,/,/,T30,'PHYSICAL DATA CHECKS:',T60,'MINIMUM',T70,'MAXIMUM',/,T30,"
                   "21('-'),T60,7('-'),T70,7('-'),/,/,T50,'TALWEG:',T60,G10.3,T70,G10.3,/,T50,"
                   "'FRICTION:',T60,G10.3,T70,G10.3,/,T50,'D50:',T60,G10.3,T70,G10.3,/,T50,"
                   "'ARM. FACT.:',T60,G10.3,T70,G10.3,/,T50,'REACH:',T60,G10.3,T70,G10.3,/,T50,"
                   "'CR. ELEV.:',T60,G10.3,T70,G10.3,/,T50,'CR. WIDTH:',T60,G10.3,T70,G10.3,/,/,"
                   "/,/)"),
        static_cast<float>(r.talweg.lo * c1), static_cast<float>(r.talweg.hi * c1), r.fact.lo,
        r.fact.hi, static_cast<float>(r.d50.lo * c1), static_cast<float>(r.d50.hi * c1),
        static_cast<float>(r.beavg.lo * c1), static_cast<float>(r.beavg.hi * c1),
        static_cast<float>(r.reach.lo * c1), static_cast<float>(r.reach.hi * c1),
        static_cast<float>(9999.0 * c1), static_cast<float>(-9999.0 * c1),
        static_cast<float>(99999.0 * c1), static_cast<float>(-99999.0 * c1));
}

// The output-time card and the step-change card follow each other with a
// heading each; a count of 0 leaves its card out. The labels they carry in
// the manual tell a card read in the other's place, as the section records
// tell theirs: the run ends there, not on values read from the wrong card.
void check_card_label(const char (&tag)[2], const char* other, const char* what,
                      const std::string& why) {
  if (tag[0] != other[0] || tag[1] != other[1]) return;
  const int line = units::line_number(UNIT_HYDRAULIC_IN);
  fatal(STATUS_RECORD, "unit 5 (file \"" + units::file_name(UNIT_HYDRAULIC_IN) + "\"), line " +
                           std::to_string(line) + ": a card labelled \"" + other + "\" where " +
                           what + " is needed" + why + "; the line: \"" +
                           std::string(units::last_line(UNIT_HYDRAULIC_IN)) + "\"");
}

// Output times after the end of the run are never reached: a warning each
// on the main listing, and one line on the console.
void warn_output_times_after_end(int n) {
  const State& s = st();
  const float tend = static_cast<float>(static_cast<double>(s.TEND) * s.UPD);
  int after = 0, first = 0;
  for (int j = 1; j <= n; ++j)
    if (tenths(s.TOUT(j)) > tenths(tend)) {
      ERRWAR(1, report::OUTPUT_AFTER_END, 0, j, 0, s.TOUT(j));
      if (after++ == 0) first = j;
    }
  if (after == 0) return;
  char line[200];
  std::string unit(s.TUNITW.view());
  unit.erase(0, unit.find_first_not_of(' '));
  std::snprintf(line, sizeof line,
                "warning: %d of the %d output times (the first %g %ss) lie after the end of the "
                "run, %g %ss: they are never printed",
                after, n, static_cast<double>(s.TOUT(first)), unit.c_str(),
                static_cast<double>(tend), unit.c_str());
  units::console(line);
}

// 4. The printed output times, in input time units.
void read_output_times() {
  State& s = st();
  skip_headings(UNIT_HYDRAULIC_IN);
  int n = std::min(s.JNITOUT, NITOUT);
  char tag[2];
  read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO, UNIT_GEOMETRY, UNIT_WS_DEPTH},
            KAV_LAYOUT("(A2,1(F6.2,9F8.2))"), std::span<char>(tag, 2),
            std::span<float>(&s.TOUT(1), n));
  check_card_label(tag, "DT", "the output-time card (TO)",
                   ": the output-time card and its heading are missing");
  write(UNIT_MAIN, KAV_LAYOUT("(/,/,T5,'PRINTED OUTPUT times:',1(T30,10F10.4))"),
        std::span<const float>(&s.TOUT(1), n));
  warn_output_times_after_end(n);
}

// 5. The time-step changes, checked and converted to days.
void read_step_changes() {
  State& s = st();
  skip_headings(UNIT_HYDRAULIC_IN);
  int n = std::min(s.JNBDT, NBDT);
  char tag[2];
  read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,F6.0,9F8.1)"), std::span<char>(tag, 2),
            std::span<float>(&s.TCHG(1), n));
  check_card_label(tag, "TO", "the time-step change card (DT)",
                   s.JNITOUT > 0 ? std::string()
                                 : ": JNITOUT = " + std::to_string(s.JNITOUT) +
                                       " on the switch card (line " + std::to_string(s.LINESW) +
                                       ") asks for no output times, so their card and its "
                                       "heading must be left out too");
  write(UNIT_MAIN, KAV_LAYOUT("(/,/,T5,'TIME STEP CHANGES:',1(T30,10F10.4))"),
        std::span<const float>(&s.TCHG(1), n));
  // A new step that is not positive would run the clock backwards or hold
  // it still: an input error naming the pair and the card's line.
  const int line = units::line_number(UNIT_HYDRAULIC_IN);
  for (int j = 2; j <= n; j += 2)
    if (!(s.TCHG(j) > 0.0f)) ERRWAR(2, report::STEP_CHANGE_ZERO, 0, j / 2, line, s.TCHG(j));
  for (int j = 1; j <= n; ++j)
    s.TCHG(j) = static_cast<float>(static_cast<double>(s.TCHG(j)) / s.UPD);
}

// 6. The viscosity table of water by temperature.
void fill_viscosity_table() {
  State& s = st();
  s.TEMPT(1) = 32.0f;
  for (int k = 2; k <= NVISC; ++k) s.TEMPT(k) = static_cast<float>(s.TEMPT(k - 1) + 1.0);
  for (int k = 1; k <= NVISC; ++k)
    s.VISCT(k) = static_cast<float>(static_cast<double>(VISC_TABLE[k - 1]) * 1.0e-5);
}

// 7. Node stages from the link ends. A link whose end nodes were left
// unresolved by an input error is skipped (the run stops at the report).
void node_stages_from_links() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    int mu = s.MU(L), md = s.MD(L);
    if (mu < 1 || mu > std::min(s.JNODES, NODES) || md < 1 || md > std::min(s.JNODES, NODES))
      continue;
    if (s.II(L) < 1) continue;
    s.YN(mu) = s.Y(s.II(L), L);
    s.YN(md) = s.Y(1, L);
  }
}

// A directed cycle of links (water that would flow round a closed loop)
// in the run modes without the steady walk, whose check reports it there.
void check_network_cycle() {
  const State& s = st();
  const bool walks = s.iunst == 3 || s.iunst == 4 || s.MODEFS == 1 || s.MODEFS == 2;
  int node = 0, link = 0;
  if (walks || !directed_cycle(node, link)) return;
  units::console("the links of the network form a directed cycle through node " +
                 std::to_string(s.NNUM(node)) + " and link " + std::to_string(s.LNUM(link)) +
                 ": water cannot flow round a closed loop of links");
  ERRWAR(2, report::DIRECTED_CYCLE, 0, s.NNUM(node), s.LNUM(link), 0.0f);
}

// 8. The counters of the time loop.
void reset_loop_counters() {
  State& s = st();
  s.DQTOL = 1.0f;
  s.IDT = 0;
  s.IDTT = 0;
  s.ITGLOB = 0;
  s.ITER = 0;
}

// 9. The preparatory report; counted input errors end the run here.
void preparatory_report() {
  const State& s = st();
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,/,/,/,T10,'PREPARATORY OPERATIONS COMPLETED WITH',I5,' ERRORS AND',I5,"
                   "' WARNINGS',/,T10,70('.'))"),
        s.NERR, s.NWARN);
  if (s.NERR > 0)
    stop(STOP_INPUT_ERRORS, std::to_string(s.NERR) + " input error" + (s.NERR == 1 ? "" : "s") +
                                " counted, listed as \"ERROR NO.\" lines in the main listing \"" +
                                units::file_name(UNIT_MAIN) +
                                "\"; the run ends after the preparatory phase" + error_summary());
}

// 10. The parameter lines of the main, sediment and suspended-load listings.
void write_parameter_lines() {
  const State& s = st();
  const float tend = static_cast<float>(static_cast<double>(s.TEND) * s.UPD);
  const char* names = "nstube,iunst,isedi,iso,ised,ttend,tnalt";
  write(UNIT_MAIN, KAV_LAYOUT("(A13)"), "PARMETER READ");
  write(UNIT_MAIN, KAV_LAYOUT("(A38)"), names);
  write(UNIT_MAIN, KAV_LAYOUT("(5I4,F8.0,F8.2)"), s.nstube, s.iunst, s.isedi, s.iso, s.ised, tend,
        s.tnalt);
  if (s.IPSED != 0) {
    write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(A38)"), names);
    write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(5I4,F8.0,F8.2)"), s.nstube, s.iunst, s.isedi, s.iso,
          s.ised, tend, s.tnalt);
  }
  if (s.iso == 1 && s.IPSUS != 0) {
    write(UNIT_SUSPENDED_LIST, KAV_LAYOUT("(A38)"), names);
    write(UNIT_SUSPENDED_LIST, KAV_LAYOUT("(5I4,F8.0,F8.2)"), s.nstube, s.iunst, s.isedi, s.iso,
          s.ised, tend, s.tnalt);
    int nl = std::min(s.JLINKS, LINKS);
    write(UNIT_SUSPENDED_LIST, KAV_LAYOUT("(2I5,10I5)"), s.JNITOUT, s.JLINKS,
          std::span<const int>(&s.II(1), static_cast<std::size_t>(std::max(nl, 0))));
  }
}

// 12-13. The start values of the time loop.
void loop_start_values() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) s.QINI(I, L) = s.Q(I, L);
  s.TIME = static_cast<float>(static_cast<double>(s.TBEG) - static_cast<double>(s.DELT));
  s.IT = 0;
  s.JCHG = 1;
  s.MODEFS = (s.IFIRST == 1 || s.IFIRST == 2) ? s.IFIRST : 0;
}

}  // namespace

void preparatory_phase() {
  State& s = st();
  const Ranges ranges = point_state_and_checks();
  if (s.iso == 1) initial_suspended_loads();
  write_physical_checks(ranges);
  if (s.JNITOUT > 0) read_output_times();
  if (s.JNBDT > 0) read_step_changes();
  fill_viscosity_table();
  node_stages_from_links();
  reset_loop_counters();

  // A network that the steady walk cannot order (links in a directed cycle)
  // is an input error like the others, counted before the report; so is the
  // cycle in the modes that do not walk.
  s.MODEFS = (s.IFIRST == 1 || s.IFIRST == 2) ? s.IFIRST : 0;
  check_walk_network();
  check_network_cycle();

  preparatory_report();
  write_parameter_lines();
  // 11. The heading before the boundary time levels.
  skip_headings(UNIT_HYDRAULIC_IN);
  loop_start_values();
}

}  // namespace kav
