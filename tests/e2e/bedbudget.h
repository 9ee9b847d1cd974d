// The bed-material budget of whole runs, measured from the stored state: the
// program runs in this process step by step, as the main program's time loop
// makes them, so that the stored cross sections can be read between the
// steps. The bed is measured from the stored sections themselves (XN, ZN of
// every point after every step), the feed from the boundary series and the
// outflow from what the outlet links pass to their nodes; none of the
// routing's own booked volumes enter.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kavtest::bedbudget {

namespace fs = std::filesystem;

// The exit status of a normal end.
int normal_end();

// Runs the deck in dir in this process, as the main program runs it, with
// `before` and `after` called around the sediment step of every step (its
// console output set aside in dir/.console). Returns the exit status.
int run_in_process(const fs::path& dir, const std::function<void()>& before,
                   const std::function<void()>& after);

// The points of the stored section of point I of link L (slots 3..n+2).
struct Section {
  std::vector<double> x, z;
};
Section stored_section(int I, int L);

// Area between the section's points and the level h (positive below it).
double area_below(const Section& sec, double h);

// Bed area gained by a section from `old` to `now`: the loss of area below
// the highest point of the old section (the bank tops stay where they are).
double bed_gain(const Section& old, const Section& now);

// Every stored section of the network, [L-1][I-1].
struct Bed {
  std::vector<std::vector<Section>> links;
};
Bed stored_bed();

// Length of the control volume of point I of link L in the continuity: half
// the reaches to both neighbours, the one reach at the two ends of the
// routed points. Points `lowest` .. II(L) are routed (point 1 stays out of
// the working set when the link shares it with the next link).
double control_length(int I, int L, int lowest);

// Solids volume (ft3) that the routed bed gained between two stored states.
double solids_gained(const Bed& old, const Bed& now);

// Largest change of any stored point elevation between two states (ft).
double largest_change(const Bed& old, const Bed& now);

// Solids fed in one sediment step (ft3): the tributary series of every
// inflow node (a volume per sub-step) by the node's tributary fractions, in
// every sub-step.
double step_feed();

// Solids that leave the network in one sediment step (ft3): what the links
// arriving at a node without leaving links pass to it, in every sub-step.
double step_outflow();

struct StepBudget {
  double feed, out, gained, moved;
};

struct Budget {
  int status = -1;
  std::vector<StepBudget> steps;
  double cumulative = 0.0;  // (feed - out - gained) / feed over the run
  double worst = 0.0;       // the same, largest of any one step
  double moved = 0.0;       // largest change of a point in any one step (ft)
  double span = 0.0;        // largest change of a point over the run (ft)
  std::string listing;
};

// The budget of the run of the deck in dir, step by step; `also` is called
// after every sediment step.
Budget measure(
    const TempDir& dir, const std::function<void()>& also = [] {});

// The same, `also` called with the stored bed before the first sediment step
// and the stored bed now.
Budget measure_beds(const TempDir& dir,
                    const std::function<void(const Bed& start, const Bed& now)>& also);

}  // namespace kavtest::bedbudget
