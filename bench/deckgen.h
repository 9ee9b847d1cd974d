// Generator of decks for the benchmarks: the full-capacity network (15 links,
// 15 nodes in three node groups, a split that rejoins) or a single link, with
// a chosen number of points per link and of points per cross section.
//
// The full network, nodes numbered from the outlet up (depth = number of
// links below the node):
//
//   node 1 (outlet, uniform flow)  <- link 1  <- node 2
//   node 2 (the branches rejoin)   <- links 2 and 3 (parallel) <- node 3
//   node 3                          <- link 4  <- node 4
//   node 4  <- links 5, 6 from nodes 5, 6
//   node 5  <- links 7, 8 from nodes 7, 8;   node 6 <- links 9, 10 from 9, 10
//   node 7  <- links 11, 12 from 11, 12;     node 8 <- links 13, 14 from 13, 14
//   node 9  <- link 15 from node 15
//   inflow nodes 10 to 15; groups: nodes 1-4, 5-10, 11-15.
//
// Every link spans one depth level, so links of one level share their bed
// profile and their sections: 6 levels, at most 100 section records each
// (a record serves one or two neighbouring points). The sections are
// parabolas 300 ft wide and 20 ft deep described by the chosen number of
// points. Initial stages are the normal depths of the link discharges
// (conveyance summed segment by segment), so the runs start near the steady
// state of the base flows; in the hourly runs a flood passes the inflows.
// The run mode, the first-step profile, the outlet condition, the
// tolerances and the roughness of one of the parallel links are options
// (DeckSpec); mode 4 and the STEPMTD first-step profile flag point 1 of
// every link as a control section (ISWITCH 1).
//
// With DeckSpec::sediment the decks route sediment as well: a sand bed of
// 2 to 15 size classes in up to 9 stream tubes, the tributary sediment and
// a concentration series at every inflow node, and the suspended load
// (iso 1) with every process, or the bed material alone (iso 0) on the same
// deck. Without it every deck stays as it was.
//
// Header only: every bench/*.cpp is a program of its own.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavbench {

namespace fs = std::filesystem;

// Seconds from t0 to now.
inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs f with the working directory set to dir.
template <class F>
auto in_dir(const fs::path& dir, F&& f) {
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  struct Back {
    fs::path p;
    ~Back() { fs::current_path(p); }
  } back{here};
  return f();
}

struct DeckSpec {
  bool full_network = true;  // else one link from an inflow node to the outlet
  int points_per_link = 200;
  int section_points = 50;
  // 0: pseudo-time march; 1: true steps; 2: steady network solver; 3, 4:
  // steady walk with INITIL / STEPMTD profiles.
  int iunst = 1;
  int indti = -1;      // time unit: 0 days, 1 hours; -1: hours in mode 1, else days
  double tend = 48.0;  // input units
  double delt = 1.0;
  bool flood = true;     // a flood on the inflows (runs by hours)
  int mithyd = 5;        // iterations per step of the steady network solver
  double epsq = 1.0;     // discharge tolerance of the hydraulic iterations, cfs
  int maxwit = 20;       // iteration limit of the steady walk
  double epswit = 0.01;  // stage tolerance of the steady walk, ft
  // ISWITCH 1 at point 1 of every link (the downstream stage is the control
  // from which the standard-step profile starts): -1 in mode 4 only.
  int controls = -1;
  int ifirst = 0;  // first-step profile: 1 STEPMTD, 2 INITIL
  int ibctyp = 1;  // outlet: 1 uniform flow with the bed slope, 0 the stage series
  // Manning's n of link 3, the second of the parallel links, against the
  // 0.03 of every other link: above 1 the split at node 3 has to be iterated.
  double rough_branch = 1.0;

  // Sediment routing (isedi 1) with a sand bed, and the suspended load
  // (iso 1). Off, the decks carry no sediment. On: `size_classes` classes
  // (2..15), `tubes` stream tubes (1..9), one bed gradation (type 1) at
  // every point, a finer gradation of the tributary sediment at the inflow
  // nodes, the tributary sediment inflow in the series after each discharge
  // series (tonnes per day, rising with the flood), a concentration series
  // at every inflow node (NINC) and one suspended-load record per point.
  bool sediment = false;
  int ised = 6;  // transport formula; a suspended-load run needs 4, 6, 7 or 9
  int size_classes = 15;
  int tubes = 9;
  int iso = 1;      // 1: the suspended load; 0: bed material only (same deck)
  int isusp2 = 15;  // suspended-load processes (15: every process)
  int isusp3 = 1;   // 1: dispersion and mixing coefficients from the flow
  int idisp = 1;    // outflow condition of the suspended load
  int iseda = 0;    // ISEDA: read and listed only
  int isedb = 0;    // 0: pick-up and deposition limited

  int time_unit() const { return indti >= 0 ? indti : iunst == 1 ? 1 : 0; }
  bool flagged() const { return controls >= 0 ? controls != 0 : iunst == 4 || ifirst == 1; }
};

namespace detail {

inline std::string num(double v, int width, int maxdec) {
  for (int d = maxdec; d >= 0; --d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%#*.*f", width, d, v);
    if (static_cast<int>(std::string(buf).size()) <= width) return buf;
  }
  throw std::invalid_argument("number too wide for its field");
}

inline std::string ints(const char* label, const std::vector<int>& v) {
  std::string c = label;
  for (std::size_t k = 0; k < v.size(); ++k) {
    char b[16];
    std::snprintf(b, sizeof b, k == 0 ? "%6d" : "%8d", v[k]);
    c += b;
  }
  return c + "\n";
}

inline std::string reals(const char* label, const std::vector<double>& v, int maxdec = 5) {
  std::string c = label;
  for (std::size_t k = 0; k < v.size(); ++k) c += num(v[k], k == 0 ? 6 : 8, maxdec);
  return c + "\n";
}

struct XY {
  double x, z;
};

// Parabola 300 ft wide, 20 ft deep, of n points.
inline std::vector<XY> parabola(int n) {
  std::vector<XY> s;
  for (int k = 0; k < n; ++k) {
    const double u = 2.0 * k / (n - 1) - 1.0;
    s.push_back({150.0 * (u + 1.0), 20.0 * u * u});
  }
  return s;
}

// Conveyance summed segment by segment (Manning), depth h above the shape's 0.
inline double conveyance(const std::vector<XY>& s, double h, double n) {
  double K = 0;
  for (std::size_t k = 1; k < s.size(); ++k) {
    const XY& a = s[k - 1];
    const XY& b = s[k];
    const double dx = std::fabs(b.x - a.x), dz = std::fabs(b.z - a.z);
    double area = 0, per = 0;
    if (a.z < h && b.z < h) {
      area = dx * ((h - a.z) + (h - b.z)) * 0.5;
      per = std::hypot(dx, dz);
    } else if (a.z < h || b.z < h) {
      const double d = h - std::min(a.z, b.z);
      const double w = dz > 0 ? d * dx / dz : 0.0;
      area = 0.5 * d * w;
      per = std::hypot(d, w);
    }
    if (area > 0 && per > 0) K += 1.486 * area * std::pow(area / per, 2.0 / 3.0) / n;
  }
  return K;
}

inline double normal_depth(const std::vector<XY>& s, double n, double slope, double q) {
  double lo = 1e-4, hi = 20.0;
  for (int it = 0; it < 80; ++it) {
    const double mid = 0.5 * (lo + hi);
    (conveyance(s, mid, n) * std::sqrt(slope) < q ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Size-class limits (mm) of the sediment decks: nf - 1 sand classes from
// 0.0625 to 1 mm in equal ratios, which the flows keep in suspension, and
// one class of 1 to 8 mm that stays on the bed even at the flood peak. The
// inflow concentrations take only the classes finer than the first class
// that cannot be suspended, so without such a class they would all be 0.
inline std::vector<double> class_limits(int nf) {
  std::vector<double> d;
  for (int k = 0; k < nf; ++k)
    d.push_back(std::round(1e4 * 0.0625 * std::pow(16.0, static_cast<double>(k) / (nf - 1))) / 1e4);
  d.push_back(8.0);
  return d;
}

// Fraction finer than every limit of a log-normal gradation of median d50
// and geometric spread sg (mm), scaled to 0 at the first limit and 1 at the
// last, to four decimals.
inline std::vector<double> gradation(const std::vector<double>& limits, double d50, double sg) {
  auto phi = [&](double d) {
    return 0.5 * std::erfc(-std::log(d / d50) / std::log(sg) / std::sqrt(2.0));
  };
  const double lo = phi(limits.front()), hi = phi(limits.back());
  std::vector<double> c;
  for (double d : limits) c.push_back(std::round(1e4 * (phi(d) - lo) / (hi - lo)) / 1e4);
  c.front() = 0.0;
  c.back() = 1.0;
  return c;
}

// Tributary sediment inflow (tonnes per day) at a discharge of q cfs.
inline double sediment_rating(double q) { return 0.01 * std::pow(q, 1.5); }

struct LinkDef {
  int up, down;  // node numbers
  int level;     // depth of its downstream node
};

struct NodeDef {
  int type, ninq, group, pos;
  std::vector<int> links;
  int ninc = 0;  // concentration series of an inflow node (sediment decks)
};

// Values of a gradation record from column `col`, `per` to a line; the
// further lines leave the columns before `col` blank.
inline std::string curve(std::string c, const std::vector<double>& v, int col, int per) {
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0 && k % per == 0) c += "\n" + std::string(col - 1, ' ');
    c += num(v[k], 8, 4);
  }
  return c + "\n";
}

// The sediment input: a sand bed with the classes of class_limits, bed
// gradation 1 (median 0.3 mm) at every point, the finer tributary gradation
// (median 0.2 mm) at every inflow node, and the rating of the tributary
// inflow on every link.
inline std::string sediment_input(const DeckSpec& spec, std::size_t nlinks,
                                  const std::vector<NodeDef>& nodes) {
  const std::vector<double> d = class_limits(spec.size_classes);
  std::string t = "T1GENERATED BENCHMARK DECK: SAND BED\nT2\nT3\n";
  auto card = [](const char* label, double v1) { return label + num(v1, 6, 2) + "\n"; };
  t += "*\n" + card("PL", 0.0);
  t += "*\n" + card("NT", spec.tubes);
  t += "*\n" + card("SS", 1.0);
  {
    std::string fm = card("FM", spec.ised);
    fm.pop_back();
    t += "*\n" + fm + num(50.0, 8, 2) + "\n";
  }
  t += "*\n" + card("NF", spec.size_classes);
  t += "*\n";
  for (int k = 0; k < spec.size_classes; ++k)
    t += "SZ" + num(d[k], 6, 4) + num(d[k + 1], 8, 4) + "\n";
  char b[32];
  t += "*\n";
  std::snprintf(b, sizeof b, "BG%6d", -1);
  t += curve(b, gradation(d, 0.3, 2.0), 9, 9);
  t += "*\n";
  std::vector<int> inflow;
  for (std::size_t k = 0; k < nodes.size(); ++k)
    if (nodes[k].ninq > 0) inflow.push_back(static_cast<int>(k) + 1);
  for (std::size_t m = 0; m < inflow.size(); ++m) {
    std::snprintf(b, sizeof b, "TG%6d%8d", m + 1 == inflow.size() ? -inflow[m] : inflow[m], 1);
    t += curve(b, gradation(d, 0.2, 1.8), 17, 8);
  }
  t += "*\n";
  for (std::size_t l = 1; l <= nlinks; ++l)
    t += "SR" + num(static_cast<double>(l), 6, 3) + num(sediment_rating(1.0), 8, 4) +
         num(1.5, 8, 3) + num(0.0, 8, 3) + "\n";
  return t;
}

// The suspended-load input: one record per point (20 ppm, the mixing
// coefficients left to their defaults), and at every time level of the
// hydraulic input a concentration of 50 ppm on every series (used where a
// node brings no tributary sediment).
inline std::string suspended_input(std::size_t nlinks, int npl, int ncser,
                                   const std::vector<double>& times) {
  std::string t =
      "T1GENERATED BENCHMARK DECK: SUSPENDED LOAD\nT2ONE RECORD PER POINT\n"
      "T3A CONCENTRATION SERIES AT EVERY INFLOW NODE\n*\n";
  for (std::size_t l = 1; l <= nlinks; ++l)
    for (int I = 1; I <= npl; ++I) {
      std::string c = ints("SP", {static_cast<int>(l), I});
      c.pop_back();
      t += c + num(20.0, 8, 2) + num(0.0, 8, 2) + num(0.0, 8, 2) + "\n";
    }
  t += "*\n";
  for (double tm : times) {
    std::string c = "SL" + num(tm, 6, 3);
    for (int k = 0; k < ncser; ++k) {
      if (k > 0 && k % 9 == 0) c += "\n" + std::string(8, ' ');
      c += num(50.0, 8, 2);
    }
    t += c + "\n";
  }
  return t;
}

}  // namespace detail

// Writes the deck into dir (kavs.dat, the control file and every input).
// Output stations: the outlet and one point per inflow link.
inline void write_deck(const DeckSpec& spec, const fs::path& dir) {
  using namespace detail;
  const int npl = spec.points_per_link;
  const bool sed = spec.sediment;
  if (sed && (spec.size_classes < 2 || spec.size_classes > 15 || spec.tubes < 1 || spec.tubes > 9))
    throw std::invalid_argument("sediment decks take 2..15 size classes and 1..9 stream tubes");
  const double dx_miles = 0.05, slope = 0.0005, n = 0.03, qin = 400.0;
  const double drop = slope * dx_miles * 5280.0 * (npl - 1);

  std::vector<LinkDef> links;
  std::vector<NodeDef> nodes;
  if (spec.full_network) {
    links = {{2, 1, 0},  {3, 2, 1},  {3, 2, 1},  {4, 3, 2},  {5, 4, 3},
             {6, 4, 3},  {7, 5, 4},  {8, 5, 4},  {9, 6, 4},  {10, 6, 4},
             {11, 7, 5}, {12, 7, 5}, {13, 8, 5}, {14, 8, 5}, {15, 9, 5}};
    // Junctions of the tree; nodes 10-15 take discharge series 1, 3, ... 11.
    nodes.resize(15);
    const int group[15] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3};
    const int pos[15] = {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5};
    for (int k = 0; k < 15; ++k) nodes[k] = {1, 0, group[k], pos[k], {}};
    for (std::size_t l = 0; l < links.size(); ++l) {
      const int id = static_cast<int>(l) + 1;
      nodes[links[l].up - 1].links.push_back(id);
      nodes[links[l].down - 1].links.push_back(-id);
    }
    nodes[0].type = 2;
    nodes[0].ninq = -13;
    for (int k = 10; k <= 15; ++k) {
      nodes[k - 1].type = 0;
      nodes[k - 1].ninq = 2 * (k - 10) + 1;
      nodes[k - 1].ninc = -(k - 9);
    }
  } else {
    links = {{2, 1, 0}};
    nodes = {{2, -3, 1, 1, {-1}}, {0, 1, 1, 2, {1}, -1}};
  }
  int ncser = 0;
  for (const auto& nd : nodes) ncser = std::max(ncser, std::abs(nd.ninc));
  const int nser = spec.full_network ? 13 : 3;

  // Discharge of every link at the base flow: the inflows summed down the
  // tree, halved on the two parallel links.
  std::vector<double> qlink(links.size(), 0.0);
  {
    std::vector<double> qnode(nodes.size() + 1, 0.0);
    for (std::size_t k = 0; k < nodes.size(); ++k)
      if (nodes[k].ninq > 0) qnode[k + 1] = qin;
    for (int l = static_cast<int>(links.size()) - 1; l >= 0; --l) {
      int ups = 0;
      for (const auto& ll : links)
        if (ll.up == links[l].up) ++ups;
      qlink[l] = qnode[links[l].up] / ups;
      qnode[links[l].down] += qlink[l];
    }
  }

  const std::vector<XY> shape = parabola(spec.section_points);
  const int levels = spec.full_network ? 6 : 1;
  const int secs_per_level = std::min(npl, 600 / levels);
  auto section_of = [&](int level, int I) {        // section number of point I
    const int j = (I - 1) * secs_per_level / npl;  // 0-based within the level
    return level * secs_per_level + j + 1;
  };
  auto bed_of = [&](int level, int I) {
    return 100.0 + level * drop + slope * dx_miles * 5280.0 * (I - 1);
  };
  auto first_point = [&](int j) { return j * npl / secs_per_level + 1; };  // of section j

  int kmax = 0;
  for (const auto& nd : nodes) kmax = std::max(kmax, static_cast<int>(nd.links.size()));
  int maxg = 0;
  for (int g = 1; g <= 3; ++g) {
    int c = 0;
    for (const auto& nd : nodes) c += nd.group == g;
    maxg = std::max(maxg, c);
  }
  int ngroup = 0;
  for (const auto& nd : nodes) ngroup = std::max(ngroup, nd.group);

  std::string h;
  h += "T1GENERATED BENCHMARK DECK\nT2ENGLISH UNITS\nT3\n";
  std::vector<std::pair<int, int>> stations = {{1, 1}};
  for (std::size_t l = 0; l < links.size(); ++l)
    if (nodes[links[l].up - 1].ninq > 0) stations.push_back({static_cast<int>(l) + 1, npl / 2});
  h += "*\n" + ints("NU", {static_cast<int>(stations.size())});
  h += "*\n";
  for (const auto& [L, I] : stations) h += ints("ST", {L, I});
  const int nsec = levels * secs_per_level;
  h += "*\n" + ints("DM", {static_cast<int>(nodes.size()), kmax, static_cast<int>(links.size()),
                           npl, maxg, ngroup, nsec, 0});
  if (sed)
    h += "*\n" + ints("SW", {2, 1, 0, spec.iso, spec.isusp2, spec.isusp3, 0, 0, 0});
  else
    h += "*\n" + ints("SW", {2, 1, 0, 0, 15, 0, 0, 0, 0});
  h += "*\n" + reals("TM", {0.0, spec.tend, spec.delt});
  h += "*\n" + ints("PR", {0, 0, 0, 0, 0, 0, 0});
  h += "*\n" + ints("OP", {0, spec.time_unit(), spec.iunst, 0, spec.ifirst, 0});
  if (sed)
    h += "*\n" + ints("BC", {spec.ibctyp, spec.idisp, 0, spec.iseda, spec.isedb, 0});
  else
    h += "*\n" + ints("BC", {spec.ibctyp, 0, 0, 0, 0, 0});
  // Mode 0 marches to the steady state at every step: the last level is
  // IDTMAX (IDTTMX 0) with a step of 10 x DELTBB.
  h += "*\n" +
       ints("IT", {spec.mithyd, 0, sed ? 1 : 0, 10, 5, 6, spec.iunst == 0 ? 0 : 2, 0, spec.maxwit});
  {
    // A discharge tolerance too small for the fixed field goes in E form.
    std::string ep = reals("EP", {0.01, spec.epsq, 100.0, 0.0, 0.01, spec.iunst == 0 ? 0.5 : 0.25});
    if (spec.epsq < 0.001) {
      char b[16];
      std::snprintf(b, sizeof b, "%8.1E", spec.epsq);
      ep.replace(8, 8, b);
    }
    h += "*\n" + ep;
  }
  h += "*\n" + reals("PC", {2.65, 0.4, 0.6, 0.5, slope, spec.epswit}, 6);

  h += "*\n";
  for (std::size_t l = 0; l < links.size(); ++l) {
    const int id = static_cast<int>(l) + 1;
    std::string c = ints("LK", {l + 1 == links.size() ? -id : id, npl, links[l].up, links[l].down});
    c.pop_back();
    h += c + num(1.0, 8, 2) + num(0.0, 8, 2) + "\n";
  }
  h += "*\n*\n";
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const int id = static_cast<int>(k) + 1;
    const NodeDef& nd = nodes[k];
    // Sediment decks: the concentration series and the tributary sediment
    // inflow (NINQS 1: the series after the discharge series) of an inflow node.
    const int ninc = sed ? nd.ninc : 0, ninqs = sed && nd.ninq > 0 ? 1 : 0;
    h += ints("ND",
              {k + 1 == nodes.size() ? -id : id, nd.type, nd.ninq, ninc, ninqs, nd.group, nd.pos});
    std::vector<int> v = {static_cast<int>(nd.links.size())};
    v.insert(v.end(), nd.links.begin(), nd.links.end());
    h += ints("NL", v);
  }
  h += "*\n*\n";
  for (std::size_t l = 0; l < links.size(); ++l) {
    const double nl = l == 2 && spec.full_network ? n * spec.rough_branch : n;
    const double depth = normal_depth(shape, nl, slope, qlink[l]);
    const double rm0 = links[l].level * dx_miles * (npl - 1);
    for (int I = 1; I <= npl; ++I) {
      const bool last = l + 1 == links.size() && I == npl;
      const int id = static_cast<int>(l) + 1;
      const int flag = spec.flagged() && I == 1 ? 1 : 0;
      h += ints("PA", {last ? -id : id, I, section_of(links[l].level, I), 1, 0, flag});
      // The bed of the section's first point, which the section carries.
      const double bed = bed_of(links[l].level, first_point((I - 1) * secs_per_level / npl));
      h += "PB" + num(rm0 + dx_miles * (I - 1), 6, 4) + num(bed, 8, 3) + num(bed + depth, 8, 3) +
           num(qlink[l], 8, 1) + num(nl, 8, 4) + num(1.0, 8, 3) + num(0.5, 8, 3) + "\n";
    }
  }
  h += "*\n*\n";
  for (int lev = 0; lev < levels; ++lev)
    for (int j = 0; j < secs_per_level; ++j) {
      const int secn = lev * secs_per_level + j + 1;
      const bool last = secn == nsec;
      const int I = first_point(j);
      std::string c = ints("NS", {last ? -secn : secn, static_cast<int>(shape.size())});
      c.pop_back();
      c += num(bed_of(lev, I), 8, 3) + num(1.0, 8, 2) + num(0.0, 8, 1) + num(300.0, 8, 1) +
           num(bed_of(lev, I) - 10.0, 8, 1) + num(9999.0, 8, 1) + num(0.0, 8, 1) + "\n";
      h += c;
      for (std::size_t m = 0; m < shape.size(); m += 5) {
        std::string g = "GR";
        for (std::size_t p = m; p < std::min(shape.size(), m + 5); ++p)
          g += num(shape[p].z, p == m ? 6 : 8, 3) + num(shape[p].x, 8, 3);
        h += g + "\n";
      }
    }
  h += "*\n" + reals("TO", {0.0, spec.tend}, 3);
  h += "*\n" + reals("DT", {spec.tend + 1000.0, spec.delt}, 3);
  h += "*\n";
  // Boundary levels: base flow, and in the hourly runs a flood on the
  // inflows, from hour 6 to 18 to 30, three times the base at its peak.
  auto level = [&](double t, double factor) {
    std::vector<double> v(nser, 0.0);
    if (spec.full_network) {
      for (int k = 0; k < 6; ++k) v[2 * k] = qin * factor;
    } else {
      v[0] = qin * factor;
    }
    if (sed)
      for (int k = 0; k + 1 < nser; k += 2) v[k + 1] = sediment_rating(v[k]);
    v[nser - 1] = 100.0 + normal_depth(shape, n, slope, qlink[0]);
    std::string c = "BL" + num(t, 6, 3) + num(60.0, 8, 1);
    for (int k = 0; k < nser; ++k) {
      if (k > 0 && k % 8 == 0) c += "\n" + std::string(16, ' ');
      c += num(v[k], 8, 3);
    }
    return c + "\n";
  };
  const bool flood = spec.flood && spec.time_unit() == 1;
  std::vector<std::pair<double, double>> levels_at = {{0.0, 1.0}};  // time, flow factor
  if (flood) levels_at.insert(levels_at.end(), {{6.0, 1.0}, {18.0, 3.0}, {30.0, 1.0}});
  levels_at.push_back({spec.tend * 10.0 + 100.0, 1.0});
  std::vector<double> times;  // of the suspended-load levels, the same
  for (const auto& [t, factor] : levels_at) {
    h += level(t, factor);
    times.push_back(t);
  }

  auto put = [&](const char* name, const std::string& text) {
    std::ofstream out(dir / name, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error(std::string("cannot write ") + name);
  };
  put("kavs.dat", "kavs23.ctl\n");
  std::string ctl = "kavs05.hyd\nkavs05.out\nkavs02.sed\nkavs02.out\nkavs03.out\nkavs08.out\n";
  for (std::size_t j = 1; j <= stations.size(); ++j) {
    char b[32];
    std::snprintf(b, sizeof b, "kavl%02zu.out\n", j);
    ctl += b;
  }
  ctl += "kavs11.sus\nkavs11.out\nkavs88.lat\nkavs50.out\nkavs60.out\nkavs55.out\n";
  put("kavs23.ctl", ctl);
  put("kavs05.hyd", h);
  if (!sed) {
    put("kavs02.sed", "T1\nT2\nT3\n*\nPL  0.00\n");
    put("kavs11.sus", "T1\nT2\nT3\n*\n");
  } else {
    put("kavs02.sed", sediment_input(spec, links.size(), nodes));
    put("kavs11.sus", suspended_input(links.size(), npl, ncser, times));
  }
  put("kavs88.lat", "T1\nT2\nT3\n*\nNL     0\n*\n*\n");
}

}  // namespace kavbench
