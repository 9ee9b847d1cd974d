// The suspended-load budget of a whole run, computed from the tables of the
// program run in-process step by step: the standing suspended volume of
// every tube (area x length of channel x concentration, summed over the
// points and classes), the volume carried in and out at the network's
// inflow and outflow ends, what every process of the suspended-load step
// changed, and what the bed-material continuity booked as given to the
// suspension. Volumes are solid volumes in ft3.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace kavtest::susbudget {

namespace fs = std::filesystem;

// The budget of one link over a step: sediment (bed material and suspension
// together) standing in the link, from the stored state, against what
// entered and left it. Solid volumes in ft3.
struct LinkBudget {
  double s_start = 0.0, s_end = 0.0;  // standing suspended volume (areas of each time)
  double bed = 0.0;       // solids the stored sections gained (area under a datum x control
                          // length x (1 - porosity))
  double load_in = 0.0;   // bed material entering (the node's share, every sub-step)
  double load_out = 0.0;  // bed material leaving at the downstream end
  double sus_in = 0.0;    // suspended load entering at an inflow node (discharge x series)
  double sus_out = 0.0;   // suspended load leaving at an outflow node
  // Suspended load the transport (advection, dispersion, mixing, the node
  // means) moved into the link through its ends, less what it moved out,
  // beyond the network's inflow and outflow: what crossed its junctions.
  double sus_junction = 0.0;
  double transport = 0.0;  // change of the standing volume over the transport stages
  double exchange = 0.0;   // over the exchange stages, without their node means
  double back = 0.0;       // during the bed-material routing (the supply limit)
  double area = 0.0;       // by the change of the tube areas alone (concentrations held)
  double booked = 0.0;     // what the bed-material continuity booked as given (diagnostics only)
  bool from_inflow = false,
       to_outflow = false;  // the link leaves an inflow node, reaches an outflow node
  // bed + suspension + what left - what entered
  double residual() const {
    return bed + (s_end - s_start) + load_out + sus_out - load_in - sus_in - sus_junction;
  }
  double throughput() const {
    return std::max(load_in + sus_in + std::max(sus_junction, 0.0),
                    load_out + sus_out + std::max(-sus_junction, 0.0));
  }
};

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
  // Every link's budget, [L - 1].
  std::vector<LinkBudget> links;
  // What passed through the network in the step, sediment of both kinds:
  // the larger of what entered (at the inflow nodes, and from the beds where
  // they lost) and what left (at the outflow nodes, and into the beds where
  // they gained).
  double network_throughput() const;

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
