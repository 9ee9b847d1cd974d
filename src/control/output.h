// Printed output of every step: the one-line step summary or, at output
// times, the page table of every link and point in the main listing
// (unit 4), and one record in every station file; with them the per-step
// values the output shows: the mean bed of IZBM = 3 and the maximum stage.
#pragma once

namespace kav {

// TALWEG of every point from its stored section (IZBM = 3).
void update_mean_bed();

// YMAX := Y wherever the stage of the step is higher.
void update_max_stage();

// Tenths of the elapsed time and of a time in input units, as the run
// control rounds them: NINT(10*ITPREV*DELT0), NINT(10*t), in 4-byte
// arithmetic like the times themselves.
int elapsed_tenths();
int tenths(float t);

// Whether the step is printed in full: the second step (ITPREV = 1), or an
// output time equal to the elapsed time ITPREV*DELT0 in tenths.
bool is_print_step();

// The output of the step. full: the step is printed with its page table
// whatever the output times (a singular or failed step); the first-step
// suspended-load line is then skipped.
void step_output(bool full);

// The parts of the output, for the tests.
void write_step_line();
void write_page_table();
void write_station_records();

}  // namespace kav
