// The report numbers of the main listing. Every check of the input and of
// the solution that writes a WARNING NO. or ERROR NO. line (ERRWAR) has an
// entry here: its number, its severity, the block of the main listing in
// which the line stands, and what it means. The reporter writes the meaning
// of every counted error beside the stop that ends the run on them; the
// manual lists the same entries.
//
// A number is not unique by itself: a warning and an error may share it
// (2, 4 to 8), and error 52 stands for two checks, told apart by the block
// of the listing. The printed numbers stay as they are; each meaning has an
// entry of its own.
#pragma once

namespace kav {

// ERRWAR's ISEV: 1 a warning (counted in NWARN), 2 an error (counted in
// NERR; the run stops with 1000 after the preparatory report); above 2 an
// error that stops the run at once (1002).
enum class Severity : int { WARNING = 1, ERROR = 2 };

// Each entry is one meaning, not one number. The pair (no, severity) repeats only for error 52, so
// where is what tells those two entries apart.
struct Report {
  int no;             // the number printed after WARNING NO. / ERROR NO.
  Severity severity;  // warning or error
  const char* where;  // block of the main listing: points, network, checks, run control,
                      // sediment, time loop
  const char* text;   // what the report means
};

// The entries are not in numeric order (57 stands before 56). checked() scans the whole array, so
// the order of entries has no effect on any name.
inline constexpr Report REPORTS[] = {
    {2, Severity::WARNING, "points",
     "a two-link node whose end points carry different sections (POINTS)"},
    {2, Severity::ERROR, "time loop", "the node-group matrix is singular (node solver)"},
    {3, Severity::WARNING, "points", "BETA below 0.5 (POINTS)"},
    {4, Severity::WARNING, "points", "link-end stages at a node differ (POINTS)"},
    {4, Severity::ERROR, "checks", "a point without friction factor: FACT = 0"},
    {5, Severity::WARNING, "points", "FACT <= 0, replaced by the default (POINTS)"},
    {5, Severity::ERROR, "checks", "median diameter 0 at a point of a link with sediment routing"},
    {6, Severity::WARNING, "points", "APHA <= 0, replaced by the default (POINTS)"},
    {6, Severity::ERROR, "network", "the number of link records differs from JLINKS (TOPOLO)"},
    {7, Severity::WARNING, "points", "BETA <= 0, replaced by the default (POINTS)"},
    {7, Severity::ERROR, "network", "the number of node records differs from JNODES (TOPOLO)"},
    {8, Severity::WARNING, "network",
     "the sign of a node's list entry disagrees with the link's end nodes (TOPOLO)"},
    {8, Severity::ERROR, "points", "a point record names no link (POINTS)"},
    {9, Severity::ERROR, "network", "a link has more points than JIMAX (TOPOLO)"},
    {10, Severity::ERROR, "network", "a node lists more links than JKMAX (TOPOLO)"},
    {11, Severity::ERROR, "network", "a node's MPOS above JMAXG (TOPOLO)"},
    {12, Severity::ERROR, "network", "a node's MGROUP above JNGROUP (TOPOLO)"},
    {13, Severity::ERROR, "network", "MU or MD of a link names no node (TOPOLO)"},
    {14, Severity::ERROR, "network",
     "the groups of a link's end nodes differ by more than 1 (TOPOLO)"},
    {15, Severity::ERROR, "network", "a node's list names no link (TOPOLO)"},
    {16, Severity::ERROR, "network", "a node is neither end of a link in its list (TOPOLO)"},
    {17, Severity::ERROR, "checks",
     "a point without a cross section (no section record carries its number)"},
    {18, Severity::ERROR, "network", "a link number repeats an earlier one (TOPOLO)"},
    {19, Severity::ERROR, "checks", "a reach length <= 0: two points at one river station"},
    {20, Severity::ERROR, "network",
     "a link is missing from the list of its upstream or downstream node (TOPOLO)"},
    {21, Severity::ERROR, "network", "an output station outside the network"},
    {22, Severity::ERROR, "run control", "a time step DELT <= 0 on the time card"},
    {23, Severity::ERROR, "sediment", "a bed gradation gives a negative class fraction (SEDRED)"},
    {24, Severity::ERROR, "sediment", "a tributary gradation names no node (SEDRED)"},
    {25, Severity::ERROR, "network", "a lateral-inflow record outside the network"},
    {26, Severity::ERROR, "network", "a pier record of \"scour.bri\" outside the network"},
    {27, Severity::ERROR, "network", "a link of fewer than two points"},
    {28, Severity::ERROR, "points", "a point number outside its link (POINTS)"},
    {29, Severity::ERROR, "network",
     "a boundary or concentration series beyond its table (TOPOLO)"},
    {30, Severity::ERROR, "network", "a node's MGROUP outside 1..3 (TOPOLO)"},
    {31, Severity::ERROR, "network", "a node's MPOS below 1 (TOPOLO)"},
    {32, Severity::ERROR, "network", "a link record with fewer than one point (TOPOLO)"},
    {33, Severity::ERROR, "network", "a tributary sediment series used by another node (TOPOLO)"},
    {34, Severity::ERROR, "checks",
     "the links of the network form a directed cycle: water cannot flow round a closed loop "
     "(and the steady walk cannot order its links)"},
    {35, Severity::ERROR, "checks",
     "a link's downstream node has no stage series and no leaving link: the steady walk has no "
     "stage to start its profile from"},
    {36, Severity::ERROR, "points",
     "a friction factor FACT above 1000: no channel has such a Manning n, Chezy C or Darcy f "
     "(POINTS)"},
    {37, Severity::ERROR, "sediment",
     "a gradation value above 1: a fraction finer than a class limit exceeds the whole (SEDRED)"},
    {38, Severity::ERROR, "sediment",
     "a size class whose limits are not 0 < lower < upper (READSED)"},
    {39, Severity::ERROR, "sediment", "nstube outside 1..9 with sediment routing on (READSED)"},
    {40, Severity::ERROR, "sediment", "a gradation whose first fraction exceeds 0.5 (SEDRED)"},
    {41, Severity::ERROR, "sediment",
     "fewer than one size class with sediment routing on (READSED)"},
    {42, Severity::WARNING, "sediment", "a point whose NSED matches no bed gradation (SEDRED)"},
    {43, Severity::ERROR, "points", "a river station RM beyond 100000 miles (POINTS)"},
    {44, Severity::ERROR, "run control", "switch IFFACT outside 0..2"},
    {45, Severity::ERROR, "run control", "switch IBCTYP outside 0..2"},
    {46, Severity::ERROR, "run control", "switch IDISP outside 0..3"},
    {47, Severity::ERROR, "run control", "switch indti outside 0..3"},
    {48, Severity::ERROR, "run control", "switch iunst outside 0..4"},
    {49, Severity::ERROR, "run control", "JNITOUT <= 0: no output times"},
    {50, Severity::ERROR, "run control", "JNBDT <= 0: no time-step change pairs"},
    {51, Severity::ERROR, "run control", "switch ISUSP2 outside 1..15"},
    {52, Severity::ERROR, "run control", "switch IZBM outside 0..3 (switch card)"},
    {52, Severity::ERROR, "network", "a node type NTYPE outside 0..2 (TOPOLO)"},
    {53, Severity::ERROR, "run control", "switch IFRLAW outside 0..2"},
    {54, Severity::ERROR, "run control", "switch iso outside 0..1"},
    {55, Severity::ERROR, "run control",
     "a new time step <= 0 on the time-step change card (ID1 the pair, ID2 the card's line)"},
    {57, Severity::ERROR, "network",
     "a node's MPOS beyond the number of nodes of its group: the positions of a group's nodes "
     "are 1, 2, ... without a gap (TOPOLO)"},
    {56, Severity::WARNING, "run control",
     "an output time after the end of the run: it is never printed (ID1 its place on the "
     "card)"},
};

// The report numbers by name, for the call sites of ERRWAR. checked() takes
// only a number and severity that REPORTS has, so a name cannot drift from
// the table.
namespace report {

// Runs only at compile time. It returns no unchanged when some entry matches both fields. For
// example, checked(2, Severity::WARNING) meets the first entry and gives 2. A pair with no entry,
// such as (1, WARNING), reaches the throw and the build fails.
consteval int checked(int no, Severity severity) {
  // Returns at the first match. For the two error-52 entries, either match gives the same 52.
  for (const Report& r : REPORTS)
    if (r.no == no && r.severity == severity) return no;
  // A throw reached in a constant evaluation makes the initializer ill-formed, so an unknown pair
  // stops the build rather than the run.
  throw "no such report";
}

// Each name holds only the number, so a warning and an error that share a number compare equal.
// TWO_LINK_SECTIONS and SINGULAR_GROUP are both 2, and the severity passed with the report
// separates them.
inline constexpr int TWO_LINK_SECTIONS = checked(2, Severity::WARNING);
inline constexpr int SINGULAR_GROUP = checked(2, Severity::ERROR);
// Warning 3 flags a BETA below 0.5, while warning 7 covers a BETA <= 0, which is replaced by the
// default.
inline constexpr int BETA_LOW = checked(3, Severity::WARNING);
inline constexpr int END_STAGES_DIFFER = checked(4, Severity::WARNING);
// Shares 4 with END_STAGES_DIFFER. This one is an error of the checks block, counted in NERR, so
// the run stops after the preparatory report.
inline constexpr int NO_FRICTION = checked(4, Severity::ERROR);
inline constexpr int FACT_DEFAULT = checked(5, Severity::WARNING);
inline constexpr int NO_MEDIAN = checked(5, Severity::ERROR);
inline constexpr int APHA_DEFAULT = checked(6, Severity::WARNING);
// LINK_COUNT and NODE_COUNT compare the records read with the declared JLINKS and JNODES.
// BETA_DEFAULT, between them, shares 7 only as a warning.
inline constexpr int LINK_COUNT = checked(6, Severity::ERROR);
inline constexpr int BETA_DEFAULT = checked(7, Severity::WARNING);
inline constexpr int NODE_COUNT = checked(7, Severity::ERROR);
// A warning: the sign of the node's list entry disagrees with the link's MU/MD, but the run goes
// on, and only NWARN grows.
inline constexpr int LIST_SIGN = checked(8, Severity::WARNING);
inline constexpr int POINT_NO_LINK = checked(8, Severity::ERROR);
inline constexpr int LINK_POINTS = checked(9, Severity::ERROR);
inline constexpr int NODE_LINKS = checked(10, Severity::ERROR);
// Three checks bound a node's MPOS: 11 above JMAXG, 31 below 1, and 57 beyond the count of its
// group. For instance, JMAXG 5 with MPOS 6 gives 11.
inline constexpr int MPOS_HIGH = checked(11, Severity::ERROR);
// MGROUP is bounded twice: 12 above the declared JNGROUP, and 30 outside the fixed 1..3.
inline constexpr int MGROUP_HIGH = checked(12, Severity::ERROR);
inline constexpr int LINK_NO_NODE = checked(13, Severity::ERROR);
inline constexpr int GROUP_GAP = checked(14, Severity::ERROR);
inline constexpr int LIST_NO_LINK = checked(15, Severity::ERROR);
inline constexpr int NODE_NOT_END = checked(16, Severity::ERROR);
inline constexpr int NO_SECTION = checked(17, Severity::ERROR);
inline constexpr int LINK_REPEATED = checked(18, Severity::ERROR);
// Two points of a link at one river station give a reach length of 0, since REACH is
// |RM(I+1)-RM(I)|*5280.
inline constexpr int REACH_ZERO = checked(19, Severity::ERROR);
inline constexpr int LINK_UNLISTED = checked(20, Severity::ERROR);
inline constexpr int STATION_OUTSIDE = checked(21, Severity::ERROR);
inline constexpr int DELT_ZERO = checked(22, Severity::ERROR);
inline constexpr int FRACTION_NEGATIVE = checked(23, Severity::ERROR);
inline constexpr int TRIBUTARY_NO_NODE = checked(24, Severity::ERROR);
inline constexpr int LATERAL_OUTSIDE = checked(25, Severity::ERROR);
inline constexpr int PIER_OUTSIDE = checked(26, Severity::ERROR);
// LINK_SHORT (fewer than two points) and LINK_NO_POINTS (fewer than one point, 32) are separate
// entries of the network block.
inline constexpr int LINK_SHORT = checked(27, Severity::ERROR);
inline constexpr int POINT_OUTSIDE = checked(28, Severity::ERROR);
inline constexpr int SERIES_BEYOND = checked(29, Severity::ERROR);
// The fixed range 1..3 matches NGROUP, the capacity of node groups.
inline constexpr int MGROUP_RANGE = checked(30, Severity::ERROR);
inline constexpr int MPOS_LOW = checked(31, Severity::ERROR);
inline constexpr int LINK_NO_POINTS = checked(32, Severity::ERROR);
inline constexpr int SERIES_SHARED = checked(33, Severity::ERROR);
// The steady walk orders links from downstream up. A node met again on its own path
// (NPATH1/NPATH2) closes a directed cycle and gives this error.
inline constexpr int DIRECTED_CYCLE = checked(34, Severity::ERROR);
// The steady profile starts from a known stage. A downstream node without a stage series and
// without a leaving link has none.
inline constexpr int NO_OUTLET_STAGE = checked(35, Severity::ERROR);
// Only an upper bound is an error here. A FACT <= 0 gives warning 5 and takes the default value
// instead.
inline constexpr int FACT_HIGH = checked(36, Severity::ERROR);
inline constexpr int GRADATION_ABOVE_1 = checked(37, Severity::ERROR);
inline constexpr int CLASS_LIMITS = checked(38, Severity::ERROR);
// The tube tables hold 10 tubes and XTB holds 10 boundaries, so nstube may only be 1 to 9. For
// example, nstube 10 gives error 39.
inline constexpr int TUBE_COUNT = checked(39, Severity::ERROR);
inline constexpr int GRADATION_FIRST = checked(40, Severity::ERROR);
inline constexpr int NO_CLASSES = checked(41, Severity::ERROR);
// A warning: the point keeps going without an assigned gradation, and NWARN counts it.
inline constexpr int NSED_UNMATCHED = checked(42, Severity::WARNING);
inline constexpr int RM_BEYOND = checked(43, Severity::ERROR);
// Switches 44 to 54 each bound one run-control switch to its listed range. For example, IFFACT 3
// gives 44.
inline constexpr int SWITCH_IFFACT = checked(44, Severity::ERROR);
inline constexpr int SWITCH_IBCTYP = checked(45, Severity::ERROR);
inline constexpr int SWITCH_IDISP = checked(46, Severity::ERROR);
inline constexpr int SWITCH_INDTI = checked(47, Severity::ERROR);
inline constexpr int SWITCH_IUNST = checked(48, Severity::ERROR);
inline constexpr int NO_OUTPUT_TIMES = checked(49, Severity::ERROR);
inline constexpr int NO_STEP_CHANGES = checked(50, Severity::ERROR);
inline constexpr int SWITCH_ISUSP2 = checked(51, Severity::ERROR);
// Both names below are error 52 and compare equal. Only the block of the listing (run control or
// network) tells an IZBM fault from a node-type fault.
inline constexpr int SWITCH_IZBM = checked(52, Severity::ERROR);
// The checked() call finds the same first error-52 entry as SWITCH_IZBM, so it cannot tell the two
// meanings apart.
inline constexpr int NODE_TYPE = checked(52, Severity::ERROR);
inline constexpr int SWITCH_IFRLAW = checked(53, Severity::ERROR);
inline constexpr int SWITCH_ISO = checked(54, Severity::ERROR);
// ID1 and ID2 of this report locate the bad step: the pair and the line of its card.
inline constexpr int STEP_CHANGE_ZERO = checked(55, Severity::ERROR);
// Listed after 57 in REPORTS. It is a warning, so a late output time only goes unprinted and does
// not stop the run.
inline constexpr int OUTPUT_AFTER_END = checked(56, Severity::WARNING);
// Positions within a group run 1, 2, ... without a gap. For example, a group of 3 nodes with a
// node at MPOS 4 gives 57, even when JMAXG allows 4.
inline constexpr int MPOS_GAP = checked(57, Severity::ERROR);

}  // namespace report

}  // namespace kav
