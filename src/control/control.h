// The phases of the main program, in the order it runs them.
#pragma once

namespace kav {

// Start-up: run-wide values, "kavs.dat", the control file, the file set of
// start-up (units 5, 4, 2, 18, 3, 8, 13, 14) and the banner of the main listing.
void startup();

// Reads the next name from the control file (unit 23), "(A20)".
void read_control_name(char (&fname)[20]);

// Opens the next control-file name as an input that must exist / an output.
void open_next_existing(int unit);
void open_next_created(int unit);

// Run-control cards at the head of the hydraulic input, with the station
// files, the suspended-load and lateral-inflow titles and tables.
void read_run_control();

// The model input in its order: network, points, pier records, sediment
// input, sediment-rating cards, cross sections, bridges.
void read_model_input();

// Preparatory checks and the initial state; stops with 1000 on input errors.
void preparatory_phase();

// The time loop with the hydraulics, the output of every step and the end
// of run (control/timeloop.h); ends with a stop, normally 9999.
[[noreturn]] void time_loop();

// End of run: the gradation and maximum-stage files, "END OF SIMULATION",
// stop 9999.
[[noreturn]] void end_of_run();

// Between the phases and after every step: when a signal asked the run to
// end (common/interrupt.h), a line on the main listing and the console says
// where the run was interrupted (the step and its elapsed time), and the
// run ends with STATUS_INTERRUPTED, every output written up to there.
void stop_if_interrupted();

}  // namespace kav
