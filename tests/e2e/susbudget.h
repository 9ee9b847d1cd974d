// The suspended-load budget of a whole run, computed from the tables of the
// program run in-process step by step: the standing suspended volume of
// every tube (area x length of channel x concentration, summed over the
// points and classes), the volume carried in and out at the network's
// inflow and outflow ends, what every process of the suspended-load step
// changed, and what the bed-material continuity booked as given to the
// suspension. Volumes are solid volumes in ft3.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavtest::susbudget {

namespace fs = std::filesystem;

struct StepBudget {
  int step = 0;           // computing step (1 = the first sediment step)
  double m_start = 0.0;   // standing volume at the start of the step
  double m_end = 0.0;     // and at its end, with the step's tube areas
  double in = 0.0;        // carried in at the inflow ends (tube discharge x concentration)
  double out = 0.0;       // carried out at the outflow ends
  double adv = 0.0;       // change over the advection stages
  double disp = 0.0;      // change over the dispersion stages
  double trans = 0.0;     // change over the transverse-mixing stages
  double react = 0.0;     // change over the exchange stages (with their node means)
  double back = 0.0;      // change during the bed-material routing (the supply limit)
  double bed = 0.0;       // what the bed booked as given to the suspension
  double clip = 0.0;      // added by setting negative advected values to 0
  double peak_cap = 0.0;  // share of the concentrations at 0.01/Nf at the end
  double win = 0.0, wout = 0.0, dvol = 0.0;  // water: in, out, change of the tubes' volume
  double time = 0.0;  // elapsed time at the step's end as the listings show it (input units)
  // The concentrations the step ends with (after the bed-material routing),
  // in the order of the suspended-load listing: links, points, tubes,
  // classes.
  std::vector<float> csus;

  // Net exchange as the suspension saw it: the exchange stages and the
  // supply limit.
  double exchange() const { return react + back; }
  // What passed through the network in the step: the larger of what came in
  // (inflow and net pick-up) and what went out (outflow and net deposition).
  double throughput() const;
  // Change of the standing volume less inflow, outflow and the bed's net
  // exchange.
  double residual() const { return (m_end - m_start) - (in - out) - bed; }
};

struct Run {
  int status = -1;  // the program's exit status (0 at a normal end, STOP 9999)
  std::vector<StepBudget> steps;
};

// One block of the suspended-load listing (unit 21): the time of its line
// and the concentration of every point, tube and class, c[link][point]
// [tube][class], all 1-based.
struct Block {
  double time = 0.0;
  std::vector<std::vector<std::vector<std::vector<double>>>> c;
  int tubes = 0, classes = 0;
};
// Every block of the listing that follows a time line.
std::vector<Block> blocks(const std::string& text);

// Runs the program in-process on the deck of dir (its console output set
// aside), watching the stages of the suspended-load step, and returns the
// budget of every step that ran it.
Run run(const fs::path& dir);

}  // namespace kavtest::susbudget
