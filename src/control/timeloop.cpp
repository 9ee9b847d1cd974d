// The time loop: step head, previous-step copies, the water levels of the
// step by run mode, the sediment hook and the output of every step.
#include "control/timeloop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/capacities.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/output.h"
#include "control/steadywalk.h"
#include "hydraulics/critical.h"
#include "hydraulics/friction.h"
#include "hydraulics/geobra.h"
#include "hydraulics/geomtry.h"
#include "hydraulics/inflow.h"
#include "hydraulics/links.h"
#include "hydraulics/nodes.h"
#include "hydraulics/stage.h"
#include "hydraulics/tlinks.h"
#include "hydraulics/tnodes.h"
#include "sediment/praven.h"
#include "suspended/disper.h"
#include "suspended/exchange.h"

namespace kav {

namespace {

constexpr int SAID_ABOVE_TOP = 2;  // bit of ISAID
// Height (ft) that the walls add to a section for the guard of the stage
// change in one step.
constexpr double WALL_HEIGHT = 1.0;

// Number of stream tubes whose tables exist (nstube is at most 9 in a
// consistent deck).
int tube_count() { return std::clamp(st().nstube, 0, NTUBE); }

// ADVANCE: the next step level.
void advance_level() {
  State& s = st();
  ++s.IDT;
  if (s.IDT > s.IDTMAX) ++s.IDTT;
  TMCHG();
  ++s.ITGLOB;
}

// FINISH: the step's hydraulics are over; the levels start afresh next step.
void finish_levels() {
  State& s = st();
  s.IDT = 0;
  s.IDTT = 0;
}

// DVDX and SF of every point from the corrected state.
void gradients_and_slopes() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    for (int I = 1; I <= n; ++I) {
      if (I > 1)
        s.DVDX(I - 1, L) = r4((static_cast<double>(s.VEL(I - 1, L)) - s.VEL(I, L)) /
                              static_cast<double>(s.REACH(I - 1, L)));
      const double q = s.Q(I, L), kp = s.KP(I, L);
      s.SF(I, L) = r4(q * q / (kp * kp));
    }
  }
}

// The water volume of the steps of the unsteady scheme in true time: the
// change of the water stored in the links against what flowed in and out of
// the network over the step, both as the scheme weighs them (PSI between the
// two points of a reach, THETA between the two time levels). A step that
// misses by more than VOLUME_TOLERANCE of its throughput (the larger of what
// came in and what went out) is counted; the first writes a warning line on
// the listing and the console, the end of the run gives the count.
constexpr double VOLUME_TOLERANCE = 0.001;
// The storage is taken from 4-byte areas: a miss within this many of their
// units of rounding is not one.
constexpr double AREA_ROUNDING = 4.0 * 0x1p-24;

struct VolumeRecord {
  int checked = 0, missed = 0;
  int worst_it = 0;
  double worst = 0.0;  // largest miss, share of the throughput
};
VolumeRecord g_volume;

// Discharge from node n into its links: leaving at their points II less
// arriving at their points 1, of the discharges q (Q or QOLD).
template <class Q>
double node_outflow_to_links(const State& s, int n, const Q& q) {
  double f = 0.0;
  for (int k = 1; k <= s.KK(n); ++k) {
    const int l = s.LL(n, k);
    if (l > 0)
      f += q(s.II(l), l);
    else if (l < 0)
      f -= q(1, -l);
  }
  return f;
}

// The volume (input units) with its unit.
std::string volume_text(double ft3) {
  const State& s = st();
  const double c = s.CONV(1);
  char b[48];
  std::snprintf(b, sizeof b, "%.6g %s", ft3 * c * c * c, s.IUNIT != 0 ? "m3" : "ft3");
  return b;
}

void check_step_volume() {
  State& s = st();
  const double th = s.THETA, ps = s.PSI;
  const double dt = static_cast<double>(s.DELTB) * s.TUNIT;
  double stored = 0.0, rounding = 0.0, in = 0.0, out = 0.0, net = 0.0;
  auto flow = [&](double f) {
    net += f;
    (f > 0.0 ? in : out) += std::fabs(f);
  };
  for (int L = 1; L <= s.JLINKS; ++L) {
    for (int I = 1; I < s.II(L); ++I) {
      const double dx = s.REACH(I, L);
      const double au = s.AP(I + 1, L), aou = s.AOLD(I + 1, L);
      const double ad = s.AP(I, L), aod = s.AOLD(I, L);
      stored += dx * (ps * (au - aou) + (1.0 - ps) * (ad - aod));
      rounding += dx * (ps * (std::fabs(au) + std::fabs(aou)) +
                        (1.0 - ps) * (std::fabs(ad) + std::fabs(aod)));
      flow(static_cast<double>(s.QLAT(I, L)) * dx);
    }
  }
  auto q_new = [&](int I, int L) { return static_cast<double>(s.Q(I, L)); };
  auto q_old = [&](int I, int L) { return static_cast<double>(s.QOLD(I, L)); };
  for (int n = 1; n <= s.JNODES; ++n) {
    const int m = s.NINQ(n);
    if (m == 0) continue;
    // A discharge series gives its water to the node; the network takes it
    // as the links took it at the start of the step.
    const double now = m > 0 ? static_cast<double>(s.VAL(m)) : node_outflow_to_links(s, n, q_new);
    flow(th * now + (1.0 - th) * node_outflow_to_links(s, n, q_old));
  }
  const double expected = dt * net;
  const double throughput = dt * std::max(in, out);
  const double miss = stored - expected;
  ++g_volume.checked;
  if (!(std::fabs(miss) > VOLUME_TOLERANCE * throughput + AREA_ROUNDING * rounding)) return;
  const double share = throughput > 0.0 ? std::fabs(miss) / throughput : INFINITY;
  if (g_volume.missed++ == 0) {
    const double c = s.CONV(1), v = c * c * c;
    write(UNIT_MAIN,
          KAV_LAYOUT("(1X,20('-'),' WARNING: THE WATER VOLUME IS NOT KEPT AT IT=',I5,"
                     "': STORAGE CHANGE',G13.5,' INFLOW - OUTFLOW',G13.5,A4,' (',F10.3,"
                     "' % OF THE THROUGHPUT); LATER STEPS ARE COUNTED')"),
          s.IT, stored * v, expected * v, s.IUNIT != 0 ? " M3" : " FT3", 100.0 * share);
    char b[64];
    std::snprintf(b, sizeof b, "%.3g %%", 100.0 * share);
    units::console("warning: the water volume is not kept at IT=" + std::to_string(s.IT) +
                   ": storage change " + volume_text(stored) + ", inflow - outflow " +
                   volume_text(expected) + " (" + b +
                   " of the throughput); later steps are counted");
  }
  if (!(share <= g_volume.worst)) {
    g_volume.worst = share;
    g_volume.worst_it = s.IT;
  }
}

// The count of the steps that did not keep their water, at the end of a run.
void report_step_volumes() {
  if (g_volume.missed == 0) return;
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,1X,20('-'),' WARNING: THE WATER VOLUME WAS NOT KEPT IN',I7,' OF',I7,"
                   "' STEPS; THE LARGEST MISS',F10.3,' % OF THE THROUGHPUT AT IT=',I5)"),
        g_volume.missed, g_volume.checked, 100.0 * g_volume.worst, g_volume.worst_it);
  char b[160];
  std::snprintf(b, sizeof b,
                "warning: the water volume was not kept in %d of %d steps; the largest miss "
                "%.3g %% of the throughput at IT=%d",
                g_volume.missed, g_volume.checked, 100.0 * g_volume.worst, g_volume.worst_it);
  units::console(b);
}

// True when a stage or discharge of some point is not a finite number.
bool state_failed() {
  const State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      if (!std::isfinite(s.Y(I, L)) || !std::isfinite(s.Q(I, L))) return true;
  return false;
}

// The water levels of a step of modes 0 and 1. A failed step leaves what
// went wrong in detail.
StepEnd unsteady_step(std::string& detail) {
  units::console("hydraulic routine (unsteady)");
  StepEnd end = StepEnd::DONE;
  try {
    mark_critical_controls();
    end = unsteady_march();
  } catch (const Fatal& f) {
    // A stage that is no longer a number reaches the section geometry in the
    // back substitution, whose square root then ends the run. The blown-up
    // step is reported and printed like any other failed step; a domain
    // error of a finite state ends the run as it stands.
    if (f.status != STATUS_MATH || !state_failed()) throw;
    detail = f.message;
    return StepEnd::FAILED;
  }
  // A failure that no correction showed is caught here, before the step
  // could be printed as converged.
  if (end == StepEnd::DONE && state_failed()) end = StepEnd::FAILED;
  return end;
}

// The steady walk of a step; a walk whose stages or discharges stop being
// numbers fails like a blown-up unsteady step.
StepEnd walk_step(std::string& detail) {
  try {
    steady_walk();
  } catch (const Fatal& f) {
    if (f.status != STATUS_MATH || !state_failed()) throw;
    detail = f.message;
    return StepEnd::FAILED;
  }
  return state_failed() ? StepEnd::FAILED : StepEnd::DONE;
}

// A stage series below critical depth at the downstream end of a mild link
// (a free overfall) cannot hold the steady profile: critical depth is its
// control, and the listing says so. The series values of the stage nodes
// imposed as they are (IBCTYP 0) are raised for the step; the steep link's
// supercritical flow passes its downstream end whatever the stage there.
void critical_controls() {
  State& s = st();
  if (s.IBCTYP != 0) return;
  for (int n = 1; n <= s.JNODES; ++n) {
    const int m = s.NINQ(n);
    if (m >= 0) continue;
    for (int k = 1; k <= s.KK(n); ++k) {
      const int l = -s.LL(n, k);
      if (l <= 0 || s.II(l) < 2) continue;
      s.LCUR = l;
      const float yc = critical_stage(1, s.APHA(1, l), s.GRAV);
      float A, R, D, T, Kc;
      GEOMTRY(s.II(l), A, R, D, T, Kc, yc);
      const double q = s.Q(1, l);
      const double sc = q * q / (static_cast<double>(Kc) * Kc);
      const double s0 = (static_cast<double>(s.TALWG(2, l)) - s.TALWG(1, l)) / s.REACH(1, l);
      GEOBRA(1);
      if (s.VAL(-m) < yc && s0 < sc) {
        s.VAL(-m) = yc;
        say_critical(1, l, yc);
      }
      break;  // the node's first arriving link sets the stage
    }
  }
}

}  // namespace

// The discharges of a step of mode 2 from the set-up, and the lateral gain
// of every link added to the series of its downstream node for the
// iterations.
void steady_network_setup() {
  State& s = st();
  s.DELTB = r4(static_cast<double>(s.DELT) * s.UPD);
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) s.Q(I, L) = 0.0f;
  INFLOW();
  discharge_setup();
  critical_controls();
  for (int L = s.JLINKS; L >= 1; --L) {
    const int md = s.MD(L);
    if (md < 1 || md > NODES || s.II(L) < 1) continue;
    const int m = s.NINQ(md);
    if (m > 0 && s.Q(1, L) != s.Q(s.II(L), L))
      s.VAL(m) = r4(static_cast<double>(s.VAL(m)) + s.Q(1, L) - s.Q(s.II(L), L));
  }
}

namespace {

// The steps of mode 2 whose iterations ended by MITHYD before the solution
// settled: each writes a line on the listing, the first on the console too,
// and the count follows the last step.
struct SteadyRecord {
  int steps = 0, unsettled = 0;
};
SteadyRecord g_steady;

void report_unsettled(bool moved) {
  const State& s = st();
  const double c1 = s.CONV(1), c3 = s.CONV(3);
  const bool metric = s.IUNIT != 0;
  const int L = s.LDYP >= 1 && s.LDYP <= LINKS ? s.LDYP : 1;
  const double dy = std::max(static_cast<double>(s.DYPMAX), static_cast<double>(s.DYNMAX));
  write(UNIT_MAIN,
        KAV_LAYOUT("(1X,20('-'),' WARNING: THE STEADY NETWORK SOLUTION HAS NOT SETTLED AT IT=',I5,"
                   "' AFTER',I4,' ITERATIONS (MITHYD): THE LAST CHANGED A STAGE BY',F10.4,A3,"
                   "' (LINK',I5,' POINT',I5,'), A DISCHARGE BY',F11.3,A6,A)"),
        s.IT, s.ITHYD, dy * c1, metric ? " M" : " FT", s.LNUM(L), s.IDYP,
        static_cast<double>(s.DQMAX) * c3, metric ? " M3/S" : " CFS",
        moved ? std::string(", AND MOVED A JUMP OR A CONTROL") : std::string());
  if (g_steady.unsettled++ > 0) return;
  char b[256];
  std::snprintf(b, sizeof b,
                "warning: the steady network solution has not settled at IT=%d after %d "
                "iterations (MITHYD): the last changed a stage by %.4f %s (link %d point %d), a "
                "discharge by %.3f %s%s; later steps are counted",
                s.IT, s.ITHYD, dy * c1, metric ? "m" : "ft", s.LNUM(L), s.IDYP,
                static_cast<double>(s.DQMAX) * c3, metric ? "m3/s" : "ft3/s",
                moved ? ", and moved a jump or a control" : "");
  units::console(b);
}

void report_steady_steps() {
  if (g_steady.unsettled == 0) return;
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,1X,20('-'),' WARNING: THE STEADY NETWORK SOLUTION DID NOT SETTLE IN',I7,"
                   "' OF',I7,' STEPS (MITHYD)')"),
        g_steady.unsettled, g_steady.steps);
  units::console("warning: the steady network solution did not settle in " +
                 std::to_string(g_steady.unsettled) + " of " + std::to_string(g_steady.steps) +
                 " steps (MITHYD)");
}

}  // namespace

// The iterations of the steady node solver; ITHYD counts them.
StepEnd steady_network_solve() {
  State& s = st();
  auto& ns = s.NODSYS;
  begin_steady_regimes();
  bool moved = false;
  auto unsettled = [&] {
    return moved || s.DQMAX > s.EPSQ || s.DYNMAX > s.EPSHYD || s.DYPMAX > s.EPSHYD;
  };
  do {
    ++s.ITHYD;
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I = 1; I <= s.II(L); ++I) {
        s.YOLD(I, L) = s.Y(I, L);
        s.QOLD(I, L) = s.Q(I, L);
        s.KOLD(I, L) = s.KP(I, L);
        s.DKDYO(I, L) = s.DKDY(I, L);
      }
    TLINKS1();
    TNODES1(s.STFLAG, ns.L, ns.D, ns.U, ns.R, ns.E, ns.F, ns.W1, ns.W2, ns.W3, ns.W4, s.JMAXG,
            s.JNGROUP);
    if (s.STFLAG == 0.0f) return StepEnd::SINGULAR;
    viscosity_of_step();
    TLINKS2();
    // A NaN correction would pass the convergence test as converged.
    if (!std::isfinite(s.DQMAX) || !std::isfinite(s.DYNMAX)) return StepEnd::FAILED;
    friction_update();
    moved = move_steady_regimes();
  } while (unsettled() && s.ITHYD < s.MITHYD);
  ++g_steady.steps;
  if (unsettled()) report_unsettled(moved);
  return StepEnd::DONE;
}

// After the iterations: gradients and friction slopes, and the series
// values raised for the iterations back to the values read. ITHYD keeps the
// count of the step's iterations for its listing line.
StepEnd steady_network_finish() {
  State& s = st();
  gradients_and_slopes();
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int md = s.MD(L);
    if (md < 1 || md > NODES) continue;
    const int m = s.NINQ(md);
    if (s.Q(1, L) != s.QINI(1, L) && m > 0) s.VAL(m) = s.VQIN(m);
  }
  return state_failed() ? StepEnd::FAILED : StepEnd::DONE;
}

namespace {

// The water levels of a step of mode 2: steady flow over the network by the
// steady node solver, from the discharges of the set-up.
StepEnd steady_network_iterations() {
  units::console("hydraulic routine (steady)");
  steady_network_setup();
  const StepEnd end = steady_network_solve();
  if (end != StepEnd::DONE) return end;
  return steady_network_finish();
}

StepEnd steady_network_step(std::string& detail) {
  try {
    return steady_network_iterations();
  } catch (const Fatal& f) {
    if (f.status != STATUS_MATH || !state_failed()) throw;
    detail = f.message;
    return StepEnd::FAILED;
  }
}

// After the water levels of a step: the maximum stage and the sediment step.
void after_water_levels() {
  update_max_stage();
  if (st().isedi > 0) sediment_step();
}

// The listing line and the console line of a failed step: stages or
// discharges that are not numbers, or, when impossible is not empty, the
// impossible stage it tells.
void report_failed_step(const std::string& impossible) {
  const State& s = st();
  if (!impossible.empty()) {
    write(UNIT_MAIN,
          KAV_LAYOUT("(/,1X,20('*'),' ERROR: THE HYDRAULIC SOLUTION FAILED AT IT=',I5,': ',A)"),
          s.IT, impossible);
    units::console("hydraulic solution failed at IT=" + std::to_string(s.IT) + ": " + impossible);
    return;
  }
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,1X,20('*'),' ERROR: THE HYDRAULIC SOLUTION FAILED AT IT=',I5,"
                   "': STAGES OR DISCHARGES ARE NOT FINITE (NaN OR INFINITE)')"),
        s.IT);
  units::console("hydraulic solution failed at IT=" + std::to_string(s.IT) +
                 ": stages or discharges are not finite");
}

// A length (ft inside) in the input's unit, with its unit.
std::string length_text(double ft) {
  const State& s = st();
  char b[48];
  std::snprintf(b, sizeof b, "%.3f %s", ft * s.CONV(1), s.IUNIT != 0 ? "m" : "ft");
  return b;
}

// A discharge (ft3/s inside) in the input's unit, with its unit.
std::string discharge_text(double cfs) {
  const State& s = st();
  char b[48];
  std::snprintf(b, sizeof b, "%.3f %s", cfs * s.CONV(3), s.IUNIT != 0 ? "m3/s" : "ft3/s");
  return b;
}

// Where and when: "link L point I at time T unit".
std::string where_text(int L, int I) {
  const State& s = st();
  std::string unit(s.TUNITW.view());
  unit.erase(0, unit.find_first_not_of(' '));
  char b[96];
  std::snprintf(b, sizeof b, "link %d point %d at time %.3f %s", s.LNUM(L), I,
                static_cast<double>(s.TIME) * s.UPD, unit.c_str());
  return b;
}

// Lowest and highest surveyed point of the stored section of point I.
void section_range(int I, int L, float& low, float& high) {
  const State& s = st();
  const int n = itrunc(s.ZN(I, L, 1));
  low = 1.0e30f;
  high = -1.0e30f;
  for (int j = 3; j <= n + 2; ++j) {
    low = std::min(low, s.ZN(I, L, j));
    high = std::max(high, s.ZN(I, L, j));
  }
}

// The stages of the step against what a section can hold. An impossible
// stage (below the bed, or changed in the step by more than the section's
// height) fills why and returns true. The section's height is that of its
// surveyed points, and at least the depth of the water at the start of the
// step plus WALL_HEIGHT: a section whose walls hold the water (a rectangle
// given by its bed alone has no height of its own) may fill or empty by that
// much in a step. A stage
// that passes the top of its section for the first time in the run (the
// lower of its two end points: above it the walls hold the water) gets one
// warning line on the main listing.
bool impossible_stage(std::string& why) {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    for (int I = 1; I <= s.II(L); ++I) {
      const int n = itrunc(s.ZN(I, L, 1));
      if (n < 1) continue;
      const float y = s.Y(I, L), bed = s.TALWG(I, L);
      if (y < bed) {
        why = "the stage of " + where_text(L, I) + " is " + length_text(y) + ", below its bed " +
              length_text(bed);
        return true;
      }
      // Water passing a point at its bed would have no depth to pass in.
      const double q = std::fabs(static_cast<double>(s.Q(I, L)));
      if (y == bed && q > s.DRYQ) {
        why = "the stage of " + where_text(L, I) + " is at its bed " + length_text(bed) +
              " while the point passes " + discharge_text(q);
        return true;
      }
      const double change = std::fabs(static_cast<double>(y) - s.YSTEP(I, L));
      const double start_depth = static_cast<double>(s.YSTEP(I, L)) - bed;
      if (s.IT > 1 && change > start_depth + WALL_HEIGHT) {
        float low, high;
        section_range(I, L, low, high);
        const double height = std::max(static_cast<double>(high) - low, start_depth + WALL_HEIGHT);
        if (change > height) {
          why = "the stage of " + where_text(L, I) + " changed in one step by " +
                length_text(change) + " (from " + length_text(s.YSTEP(I, L)) + " to " +
                length_text(y) + "), more than the section's height " + length_text(height);
          return true;
        }
      }
      const float top = std::min(s.ZN(I, L, 3), s.ZN(I, L, n + 2));
      if (y > top && (s.ISAID(I, L) & SAID_ABOVE_TOP) == 0) {
        s.ISAID(I, L) |= SAID_ABOVE_TOP;
        write(UNIT_MAIN,
              KAV_LAYOUT("(1X,20('-'),' WARNING: STAGE ABOVE THE TOP OF THE SECTION AT LINK',I5,"
                         "' POINT',I5,' AT IT=',I5,': STAGE',F11.3,' TOP',F11.3,"
                         "'; THE WALLS HOLD THE WATER ABOVE, WITHOUT FRICTION')"),
              s.LNUM(L), I, s.IT, static_cast<double>(y) * s.CONV(1),
              static_cast<double>(top) * s.CONV(1));
      }
    }
  }
  return false;
}

// The reason of the stop on a singular node system: the step, its time and
// the node group whose matrix has no inverse, with the nodes it holds.
std::string singular_reason() {
  const State& s = st();
  std::string unit(s.TUNITW.view());
  unit.erase(0, unit.find_first_not_of(' '));
  char b[160];
  std::snprintf(b, sizeof b,
                "the node system of the network is singular at step IT=%d (time %.3f %s): the "
                "matrix of node group %d has a zero determinant",
                s.IT, static_cast<double>(s.TIME) * s.UPD, unit.c_str(), s.SINGRP);
  std::string nodes;
  for (int n = 1; n <= std::min(s.JNODES, NODES); ++n)
    if (s.MGROUP(n) == s.SINGRP) nodes += (nodes.empty() ? "" : ", ") + std::to_string(s.NNUM(n));
  return std::string(b) + (nodes.empty() ? "" : " (nodes " + nodes + ")");
}

void save_step_stages() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) s.YSTEP(I, L) = s.Y(I, L);
}

}  // namespace

void TMCHG() {
  State& s = st();
  // Factors of the step and of the stage tolerance by level 1..20.
  static constexpr double F[21] = {0,  0.2, 0.5, 1,  2,  5,  10, 20, 30, 40, 50,
                                   50, 50,  50,  50, 50, 50, 50, 50, 50, 50};
  static constexpr double G[21] = {0, 50, 50, 50, 15, 7, 5, 4, 3, 2, 1,
                                   1, 1,  1,  1,  1,  1, 1, 1, 1, 1};
  int k;
  if (s.IDT <= s.IDTMAX && s.IDT >= 1 && s.IDT <= 20)
    k = s.IDT;
  else if (s.IDTT >= 1 && s.IDTT <= 10)
    k = s.IDTT;
  else
    return;
  // Level 1 divides the base step by 5.
  s.DELTB =
      k == 1 ? r4(static_cast<double>(s.DELTBB) / 5.0) : r4(static_cast<double>(s.DELTBB) * F[k]);
  s.EPSY = r4(static_cast<double>(s.EPSYB) * G[k]);
}

bool step_head() {
  State& s = st();
  const int nchg = std::min(s.JNBDT, NBDT);
  if (s.JCHG >= 1 && s.JCHG + 1 <= nchg && s.TIME >= s.TCHG(s.JCHG)) {
    s.DELT = s.TCHG(s.JCHG + 1);
    s.JCHG += 2;
  }
  ++s.IT;
  s.TIME = r4(static_cast<double>(s.TIME) + s.DELT);
  s.ITPREV = s.IT - 1;
  if (s.IT > s.ITMAX || elapsed_tenths() > tenths(s.TEND * s.UPD)) return false;
  s.MODEW = s.IT == 1 ? s.MODEFS : 0;
  return true;
}

void save_previous_step() {
  State& s = st();
  const int nt = tube_count();
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    for (int I = 1; I <= n; ++I) {
      s.QOLD(I, L) = s.Q(I, L);
      keep_old_stage(s, I, L);
      s.KOLD(I, L) = s.KP(I, L);
      s.DKDYO(I, L) = s.DKDY(I, L);
      s.AOLD(I, L) = s.AP(I, L);
      s.WIDOLD(I, L) = s.WIDTH(I, L);
    }
    for (int k = 1; k <= nt; ++k)
      for (int I = 1; I <= n; ++I) s.UTSO(I, L, k) = s.UTS(I, L, k);
  }
}

void viscosity_of_step() {
  State& s = st();
  for (int k = 1; k <= 72; ++k) {
    if (s.TEMPW <= s.TEMPT(k)) {
      s.VISC = s.VISCT(k);
      return;
    }
  }
  s.VISC = s.VISCT(72);
}

void sediment_step() {
  State& s = st();
  s.DTSUS = r4(static_cast<double>(s.DELTB) * s.TUNIT);
  s.ISKGEO = 1;
  PRAVEN(IMAX, s.PRVA, s.PRVB, s.PRVX, SuspendedCalls{DISPER, SOMAIN_SIZES, write_step_listing});
  // Mean bed change of the step over the stream tubes, then the friction
  // of the changed bed.
  const int nt = s.nstube;
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      double sum = 0.0;
      for (int k = 1; k <= nt; ++k) sum += s.DZTUB(I, L, k);
      s.BEAVG(I, L) = r4(sum / nt);
    }
  friction_update();
}

void friction_update() {
  const State& s = st();
  if (s.IFFACT == 1)
    FRICT1();
  else if (s.IFFACT == 2 && s.IFRIC == 1 && s.isedi > 0)
    ROUGH1();
}

CycleEnd unsteady_cycle() {
  State& s = st();
  auto& ns = s.NODSYS;
  mark_dry_points();
  for (;;) {
    ++s.ITER;
    LINKS1();
    NODES1(s.STFLAG, ns.L, ns.D, ns.U, ns.R, ns.E, ns.F, ns.W1, ns.W2, ns.W3, ns.W4, s.JMAXG,
           s.JNGROUP);
    if (s.STFLAG == 0.0f) return CycleEnd::SINGULAR;
    viscosity_of_step();
    LINKS2();
    // A NaN correction makes the convergence tests below false: test first.
    if (iteration_failed()) return CycleEnd::FAILED;
    friction_update();
    if (s.iunst != 1) {
      double dyn = 0.0;
      for (int n = 1; n <= s.JNODES; ++n) dyn = max_abs(dyn, s.DYN(n));
      if (dyn < s.EPSDYN) {
        keep_points_wet();
        return CycleEnd::SETTLED;
      }
    }
    // An iteration that held a point or let one go needs another.
    const bool dry_changed = update_dry_points();
    if (!(s.ITER < s.MAXITER && (dry_changed || (s.DQMAX > s.DQTOL && s.DYMAX > s.EPSHYD)))) break;
  }

  // Largest changes of the cycle, then the cycle's state becomes the
  // previous state of the next cycle, wetted areas and widths included: the
  // storage term of the next cycle is measured from where this cycle ended,
  // as its stages and discharges are, so that the march in pseudo time comes
  // to rest at the steady state instead of being drawn back to the step's
  // start.
  keep_points_wet();
  if (s.iunst == 1 && s.TIME > 0.0f) check_step_volume();
  double dq = 0.0, dy = 0.0;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    for (int I = 1; I <= n; ++I) {
      dq = max_abs(dq, static_cast<double>(s.Q(I, L)) - s.QOLD(I, L));
      dy = max_abs(dy, stage(s, I, L) - old_stage(s, I, L));
      keep_old_stage(s, I, L);
      s.QOLD(I, L) = s.Q(I, L);
      s.KOLD(I, L) = s.KP(I, L);
      s.DKDYO(I, L) = s.DKDY(I, L);
      s.AOLD(I, L) = s.AP(I, L);
      s.WIDOLD(I, L) = s.WIDTH(I, L);
    }
  }
  s.DQNMAX = r4(dq);
  s.DYNMAX = r4(dy);
  gradients_and_slopes();
  if (!std::isfinite(s.DQNMAX) || !std::isfinite(s.DYNMAX)) return CycleEnd::FAILED;
  return CycleEnd::DONE;
}

StepEnd unsteady_march(CycleFn cycle) {
  State& s = st();
  if (s.iunst == 1)
    s.DELTB = r4(static_cast<double>(s.DELT) * s.UPD);
  else
    advance_level();
  for (;;) {
    switch (cycle()) {
      case CycleEnd::SINGULAR:
        return StepEnd::SINGULAR;
      case CycleEnd::FAILED:
        return StepEnd::FAILED;
      case CycleEnd::SETTLED:
        s.ITER = 0;
        s.IDTT = 0;
        s.ITGLOB = 0;
        s.IDT = 0;
        return StepEnd::DONE;
      case CycleEnd::DONE:
        break;
    }
    s.ITER = 0;
    if (s.iunst == 1 && s.TIME > 0.0f) {
      finish_levels();
      return StepEnd::DONE;
    }
    // More cycles at this level while the stages still move.
    if (s.ITGLOB < s.ITGMAX && s.DYNMAX > s.EPSY) {
      ++s.ITGLOB;
      continue;
    }
    s.ITGLOB = 0;
    bool finish;
    if (s.IDTT > 0 || s.IDT >= s.IDTMAX)
      finish = s.IDTT >= s.IDTTMX;
    else
      finish = s.DYNMAX <= s.EPSHYD && s.DQNMAX < s.EPSQ && s.IDTT >= s.IDTTMX;
    if (finish) {
      finish_levels();
      return StepEnd::DONE;
    }
    advance_level();
  }
}

void check_loop_input() {
  const State& s = st();
  check_walk_network();

  for (int J = 1; J <= std::min(s.nu1, itexil); ++J) {
    const int L = s.NULINK(J), I = s.NUPT(J);
    if (L < 1 || L > std::min(s.JLINKS, LINKS) || I < 1 || I > s.II(L))
      fatal(STATUS_INDEX, "output station " + std::to_string(J) + " names point " +
                              std::to_string(I) + " of link " + std::to_string(L) +
                              ", which is not a point of the network");
  }
}

void time_loop() {
  State& s = st();
  check_loop_input();
  g_volume = VolumeRecord{};
  g_steady = SteadyRecord{};

  while (step_head()) {
    save_previous_step();
    save_step_stages();
    // The steady walk: every step of modes 3 and 4, and a first-step profile.
    StepEnd end = StepEnd::DONE;
    std::string detail;
    const bool steady = s.iunst == 3 || s.iunst == 4;
    if (steady || s.MODEW == 1 || s.MODEW == 2) end = walk_step(detail);
    s.STFLAG = 1.0f;
    if (s.IZBM == 3) update_mean_bed();

    // The first step shows the initial state; the network solution starts
    // at the second.
    std::string impossible;
    if (end == StepEnd::DONE && s.IT > 1 && !steady) {
      s.ITHYD = 0;
      s.ISKGEO = 0;
      write(UNIT_CONSOLE, KAV_LAYOUT("(2F8.1)"), static_cast<double>(s.ITPREV) * s.DELT0,
            static_cast<double>(s.TEND) * s.UPD);
      end = s.iunst == 2 ? steady_network_step(detail) : unsteady_step(detail);
    }
    // The step's stages against what the sections can hold, before the
    // sediment step moves any bed.
    if (end == StepEnd::DONE && impossible_stage(impossible)) end = StepEnd::FAILED;
    if (end == StepEnd::DONE && s.IT > 1) {
      if (steady) s.DELTB = r4(static_cast<double>(s.DELT) * s.UPD);
      after_water_levels();
    }

    if (end == StepEnd::FAILED) report_failed_step(impossible);
    step_output(end != StepEnd::DONE);
    if (end == StepEnd::SINGULAR) stop(STOP_SINGULAR_NODES, singular_reason());
    if (end == StepEnd::FAILED && !impossible.empty())
      fatal(STATUS_DIVERGED,
            "the hydraulic solution failed at step IT=" + std::to_string(s.IT) + ": " + impossible);
    if (end == StepEnd::FAILED)
      fatal(STATUS_DIVERGED, "the hydraulic solution failed at step IT=" + std::to_string(s.IT) +
                                 ": stages or discharges are NaN or infinite" +
                                 (detail.empty() ? std::string() : " (" + detail + ")"));
    stop_if_interrupted();
  }
  report_step_volumes();
  report_steady_steps();
  end_of_run();
}

}  // namespace kav
