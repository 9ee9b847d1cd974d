// The time loop of the main program and its hydraulic iterations.
//
// Every step: the step head (time-step changes, step counter, time, end
// test), the previous-step copies, the mean bed of IZBM = 3, the water levels
// of the step by the run mode, the maximum stage and the sediment hook, and
// the output of the step (control/output.h). The first step only shows the
// initial state.
//
// Run modes 0 and 1 run the unsteady network scheme (LINKS1, NODES1, LINKS2)
// in cycles of solver iterations. Mode 0 marches in pseudo time over the
// adaptive step levels of TMCHG until the flow no longer changes; mode 1
// makes one cycle with the true step DELT once TIME > 0 and marches like
// mode 0 before.
//
// A singular node system ends the step at once: the step is printed in full
// and the run stops with 1984. A step whose stages or discharges stop being
// finite numbers (the solution has blown up) is reported on the console and
// in the main listing, printed in full, and ends the run with
// STATUS_DIVERGED. So does a step whose stages are impossible: a stage below
// its bed, or (from the second step) a stage changed since the step's start
// by more than its section's height (the height of the surveyed points, at
// least the water's depth at the step's start plus a foot); the diagnostic
// names the link, the point, the time and the values. The same pass writes
// one warning line on the main listing the first time in the run that a
// point's stage passes the top of its section (the lower of its two end
// points; the walls hold the water above, without friction).
//
// Every cycle of mode 1 in true time (TIME > 0) checks the water of the step:
// the storage change of the links (wetted areas, PSI-weighted over each
// reach) against the inflow less the outflow of the network (discharge
// series, link ends at stage nodes, lateral inflow, THETA-weighted between
// the two time levels). A miss beyond 0.1 % of the step's throughput (and
// beyond the rounding of the areas) writes one warning line per run on the
// listing and the console; the count of such steps follows the last step.
//
// Mode 2 raises a stage series below critical depth at the downstream end of
// a mild link to critical depth for the step (a free overfall), and the
// unsteady modes mark the step's critical controls (mark_critical_controls in
// hydraulics/links.h) before their cycles; every cycle ends by keeping the
// points wet (keep_points_wet).
#pragma once

namespace kav {

// TMCHG: the adaptive step level. The level is IDT while 1 <= IDT <= IDTMAX
// (and IDT <= 20), else IDTT while 1 <= IDTT <= 10; then
//   DELTB := DELTBB * f(level), EPSY := EPSYB * g(level)
//   level  1    2    3   4   5   6   7   8   9   10  11..20
//   f      1/5  0.5  1   2   5   10  20  30  40  50  50
//   g      50   50   50  15  7   5   4   3   2   1   1
// Without a level DELTB and EPSY keep their values.
void TMCHG();

// Step head: applies the next time-step change pair whose time the step
// starts at or after (one pair per step), advances IT, TIME and ITPREV, and
// sets MODEW. Returns false when the loop ends: IT > ITMAX, or the elapsed
// time ITPREV*DELT0 beyond TEND (input units, compared in tenths).
bool step_head();

// Previous-step copies of every point: QOLD, YOLD, KOLD, DKDYO, AOLD, WIDOLD
// and the tube velocities UTSO of the suspended load.
void save_previous_step();

// VISC of the step: VISCT at the first table temperature at or above TEMPW
// (no interpolation), VISCT(72) above 103 degF.
void viscosity_of_step();

// Friction update: FRICT1 when IFFACT = 1; ROUGH1 when IFFACT = 2 with
// Manning's law and sediment routing; nothing otherwise.
void friction_update();

// The sediment step of a time step (ISEDI > 0): DTSUS of the step, PRAVEN,
// the mean bed change BEAVG of every point over the stream tubes, then the
// friction update.
void sediment_step();

// How one cycle of the unsteady scheme ended.
enum class CycleEnd {
  DONE,      // iterations over; DYNMAX, DQNMAX and the step copies made
  SETTLED,   // node corrections below EPSDYN (mode 0): the step's hydraulics are over
  SINGULAR,  // the node solver found a singular block (STFLAG = 0)
  FAILED,    // a stage or discharge correction is NaN or infinite
};

// How the water levels of a step ended.
enum class StepEnd { DONE, SINGULAR, FAILED };

// One cycle with the step DELTB: the points held dry from its start
// (mark_dry_points), then solver iterations (LINKS1, NODES1, the viscosity,
// LINKS2, the friction update, the dry points held or let go by
// update_dry_points) while ITER < MAXITER and either DQMAX > DQTOL and
// DYMAX > EPSHYD or the iteration held a point or let one go; then no point
// below its film (keep_points_wet), DQNMAX and DYNMAX, the largest changes of
// the cycle, and the copies YOLD, QOLD, KOLD, DKDYO with DVDX and SF.
CycleEnd unsteady_cycle();

// The cycles of modes 0 and 1 with their level control (ITGLOB, IDT, IDTT,
// TMCHG). The cycle is a parameter so that the level control can be driven
// without the network solver.
using CycleFn = CycleEnd (*)();
StepEnd unsteady_march(CycleFn cycle = unsteady_cycle);

// The water levels of a step of run mode 2, in three parts: the discharge
// set-up; the iterations of the steady network solver, its regimes placed
// first (begin_steady_regimes) and moved after every iteration
// (move_steady_regimes): ITHYD counts them, and they go on while a stage
// (node or point) changes by more than EPSHYD, a discharge by more than EPSQ
// or a jump moves, up to MITHYD (a step that reaches MITHYD so writes a
// warning line on the listing, the first also on the console, and the count
// follows the last step); and the end of the step's hydraulics (gradients
// and friction slopes, the boundary series values of the iterations put
// back; ITHYD keeps its count for the listing).
void steady_network_setup();
StepEnd steady_network_solve();
StepEnd steady_network_finish();

// Ends the run before the loop on a directed cycle in a network that the
// steady walk visits, and on an output station outside the network.
void check_loop_input();

}  // namespace kav
