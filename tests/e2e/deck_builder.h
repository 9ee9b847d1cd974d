// A builder of complete decks for end-to-end runs: the hydraulic input with
// its run-control cards, network, points, cross sections, output times, step
// changes and boundary time levels, and the files every run needs besides
// (pointer file, control file, sediment, suspended-load and lateral-inflow
// inputs). Decks are described by their parameters and written in the fixed
// columns of the cards; every number carries its decimal point, so no implied
// decimals apply.
//
// Also here: the wetted area and the conveyance of a section computed by the
// program's rules (segment by segment, the walls carrying no perimeter), a
// normal-depth solver on them, and readers of the page table and of the
// station files.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

namespace kavtest::deck {

namespace fs = std::filesystem;

// A surveyed point of a section: station and elevation above the section's
// bed (the section shift adds the bed elevation), ft.
struct XY {
  double x, z;
};
using Shape = std::vector<XY>;

// Trapezoid of bottom width b, side slope m (horizontal per vertical) and
// bank height h, with a point at mid-height on each bank (7 points).
Shape trapezoid(double b, double m, double h);
// Rectangle of width b: its two bed corners; the section walls close it.
Shape rectangle(double b);

struct Section {
  int number;
  double shift;  // bed elevation, added to every elevation of the shape
  Shape shape;
};

struct Point {
  double rm;     // river station (miles)
  double talwg;  // thalweg as read (replaced by the section's lowest point)
  double y, q;   // initial stage and discharge
  double fact;   // Manning n
  int section;   // section number
  double apha = 1.0, beta = 0.5;
  int nsed = 1;  // bed-material type (the bed gradation of the sediment input)
};

struct Link {
  int number;
  int up, down;               // node numbers
  std::vector<Point> points;  // points[0] is point 1, the downstream end
};

struct Node {
  int number;
  int type;  // 0 inflow, 1 junction, 2 outflow
  int ninq;  // > 0 discharge series, < 0 stage series, 0 none
  int group, pos;
  std::vector<int> links;  // signed link numbers: + leaves, - arrives
  int ninqs = 0;           // tributary sediment: series ninq + 1 as read when 1
};

// Bed-material routing (the sediment input and the switches of the
// hydraulic input that go with it). Gradations are fractions finer than
// every class limit, from the finest up (Nf + 1 values).
struct Sediment {
  int nstube = 3, nsstep = 1, ised = 4;
  double altf = 50.0;                            // active-layer multiplier
  std::vector<std::pair<double, double>> sizes;  // class limits (mm)
  std::vector<std::vector<double>> bed;          // bed gradation of types 1, 2, ...
  // Tributary gradations: node number and its curve.
  std::vector<std::pair<int, std::vector<double>>> trib;
};

// One boundary time level: data time (input units), temperature, series.
struct Level {
  double t, temp;
  std::vector<double> v;
};

struct Deck {
  std::string title = "END-TO-END PHYSICS DECK";
  std::vector<std::pair<int, int>> stations;  // (link index, point index)

  std::vector<Link> links;
  std::vector<Node> nodes;
  std::vector<Section> sections;

  // Run control.
  int indti = 0, iunst = 0, ibctyp = 1, izbm = 0, ifrlaw = 0, iunit = 0;
  int iplink = 0, ipnode = 0, ipoint = 0;
  double tbeg = 0.0, tend = 1.0, delt = 1.0;
  int mithyd = 5, iffact = 0, maxiter = 10, itgmax = 5, idtmax = 6, idttmx = 2, maxwit = 20;
  double epshyd = 0.01, epsq = 1.0, dryq = 100.0, epsdyn = 0.0, epsyb = 0.01, deltbb = 0.01;
  double theta = 1.0, psi = 0.5, sbc = 0.001;
  int isedopt = 0;  // a frozen bed when not 0

  // Bed-material routing: off without this; with it, ISEDI 1, tributary
  // sediment series as read (ITRIB 0) and the full sediment input.
  bool routing = false;
  Sediment sed;

  std::vector<double> output_times;                     // empty: TEND alone
  std::vector<std::pair<double, double>> step_changes;  // empty: one pair that changes nothing
  std::vector<Level> levels;
  // Lines written as they are after the time levels (broken decks).
  std::vector<std::string> raw_level_lines;

  // Adds a prismatic link of npts points, dx_miles apart, point 1 at the
  // station rm0 with the bed bed0, the bed rising upstream by `slope`; every
  // point gets its own section (numbers from first_section) of the given
  // shape, the depth `depth` and the discharge q. Returns the link.
  Link& add_prismatic_link(int number, int up, int down, int npts, double dx_miles, double rm0,
                           double bed0, double slope, const Shape& shape, double fact, double depth,
                           double q, int first_section);

  // The hydraulic input (unit 5).
  std::string hydraulic() const;
  // The sediment input (unit 2).
  std::string sediment() const;
  // Writes every file of the run into dir: kavs.dat, kavs23.ctl,
  // kavs05.hyd, kavs02.sed, kavs11.sus, kavs88.lat.
  void write(const fs::path& dir) const;
};

// Names of the files of a run written by Deck::write.
inline const char* LISTING = "kavs05.out";
inline const char* HYDRAULIC = "kavs05.hyd";
inline const char* MAXSTAGE = "kavs55.out";
std::string station_file(int j);  // station j = 1, 2, ...: "kavl01.out", ...

// A number written into a field of `width` columns with at most `maxdec`
// decimals and always a decimal point.
std::string num(double v, int width, int maxdec);

// ---------------------------------------------------------------------------
// Section properties by the program's rules: water fills everything below the
// surface; each segment contributes its wet trapezoid or the triangle cut at
// a water edge; conveyance 1.486 a r^(2/3) / n summed over the segments with
// r = a / p of the segment. Elevations of the shape, depth h above its zero.
double area(const Shape& s, double h);
double top_width(const Shape& s, double h);
double conveyance(const Shape& s, double h, double n);
// Depth at which conveyance * sqrt(slope) carries q.
double normal_depth(const Shape& s, double n, double slope, double q);

// ---------------------------------------------------------------------------
// Output readers.

// One row of the page table.
struct Row {
  int link, pt;
  double station, stage, q, thalweg;
  double sed_load, deg, d50;  // NaN on a row too short to hold them
};
// Every row of every page table of a listing, in order.
std::vector<Row> page_rows(const std::string& listing);
// The rows of the last page table (the last `count` rows).
std::vector<Row> last_table(const std::string& listing, std::size_t count);

// One record of a station file.
struct Record {
  double t, y, q;
};
std::vector<Record> station_records(const std::string& text);

using kavtest::lines_of;

}  // namespace kavtest::deck
