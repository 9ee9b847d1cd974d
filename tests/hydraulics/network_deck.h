// Small network decks for the tests of the topology and point input: the
// cards in their fixed columns, a fixture that connects the units in a fresh
// temporary directory, and the ERRWAR lines of the main listing.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "e2e/harness.h"

namespace kavtest {

inline std::string fmt(const char* f, auto... a) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a...);
  return buf;
}

struct LinkRec {
  int lnum, ii, mu, md;
  double lfac = 1.0, altf = 0.0;
};

struct NodeRec {
  int nnum, ntype, ninq, ninc, ninqs, mgroup, mpos;
  std::vector<int> list;
};

// Link record (A2,I6,3I8,6F8.2).
inline std::string link_card(const LinkRec& l) {
  return fmt("LK%6d%8d%8d%8d%8.2f%8.2f\n", l.lnum, l.ii, l.mu, l.md, l.lfac, l.altf);
}

// Node records (A2,I6,1(T9,9I8)): the node values, then the count and the
// list, nine a line; continuation lines carry `filler` in columns 1-8.
inline std::string node_cards(const NodeRec& n, const char* filler = "        ") {
  std::string s =
      fmt("ND%6d%8d%8d%8d%8d%8d%8d\n", n.nnum, n.ntype, n.ninq, n.ninc, n.ninqs, n.mgroup, n.mpos);
  s += fmt("LL%6d", static_cast<int>(n.list.size()));
  for (std::size_t k = 0; k < n.list.size(); ++k) {
    if (k > 0 && k % 9 == 0) s += std::string("\n") + filler;
    s += fmt("%8d", n.list[k]);
  }
  return s + "\n";
}

struct PointRec {
  int link, pt, nsec, nsed = 1, ityp = 0, iswitch = 0;
  double rm = 0.0, talwg = 0.0, y = 0.0, q = 0.0, fact = 0.03, apha = 1.0, beta = 1.0;
};

// Point records A (A2,I6,9I8) and B (A2,F6.0,2F8.3,F8.1,6F8.3).
inline std::string point_cards(const PointRec& p) {
  return fmt("PA%6d%8d%8d%8d%8d%8d\n", p.link, p.pt, p.nsec, p.nsed, p.ityp, p.iswitch) +
         fmt("PB%6g%8.3f%8.3f%8.1f%8.3f%8.3f%8.3f\n", p.rm, p.talwg, p.y, p.q, p.fact, p.apha,
             p.beta);
}

// A network deck: one heading, the link records, two headings, the node
// records. The last link and the last node get their negative number.
struct Network {
  std::vector<LinkRec> links;
  std::vector<NodeRec> nodes;
  std::string deck(const char* filler = "        ") const {
    std::string s = "  LINK    II      MU      MD    LFAC    ALTF\n";
    for (std::size_t i = 0; i < links.size(); ++i) {
      LinkRec l = links[i];
      if (i + 1 == links.size()) l.lnum = -l.lnum;
      s += link_card(l);
    }
    s += "  NODE TYPE NINQ NINC NINQS MGROUP MPOS\n  KK LL...\n";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      NodeRec n = nodes[i];
      if (i + 1 == nodes.size()) n.nnum = -n.nnum;
      s += node_cards(n, filler);
    }
    return s;
  }
};

// Two inflow nodes 101 and 103 feed links 11 and 12 into the junction 102,
// link 13 leaves it for the outflow node 104. Discharge series 1 and 3 with
// their sediment series 2 and 4, stage series 5. Node records in the order
// 101, 103, 102, 104 (indices 1..4), groups 1, 1, 2, 3.
inline Network y_junction() {
  Network net;
  net.links = {
      {11, 3, 101, 102, 1.0, 0.0}, {12, 3, 103, 102, 0.5, 2.0}, {13, 4, 102, 104, 1.0, 0.0}};
  net.nodes = {{101, 0, 1, 0, 0, 1, 1, {11}},
               {103, 0, 3, 0, 0, 1, 2, {12}},
               {102, 1, 0, 0, 0, 2, 1, {-11, -12, 13}},
               {104, 2, -5, 0, 0, 3, 1, {-13}}};
  return net;
}

// One ERRWAR line of the main listing.
struct Report {
  char kind;  // 'E' error, 'W' warning
  int no, id1, id2;
  double param = 0.0;
  bool operator==(const Report& o) const {
    return kind == o.kind && no == o.no && id1 == o.id1 && id2 == o.id2;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << r.kind << r.no << "(" << r.id1 << "," << r.id2 << "; " << r.param << ")";
}

inline std::vector<Report> reports(const std::string& listing) {
  std::vector<Report> out;
  std::size_t pos = 0;
  while (pos < listing.size()) {
    std::size_t e = listing.find('\n', pos);
    if (e == std::string::npos) e = listing.size();
    std::string line = listing.substr(pos, e - pos);
    pos = e + 1;
    for (const char* key : {" ERROR NO.", " WARNING NO."}) {
      std::size_t k = line.find(key);
      if (k == std::string::npos) continue;
      Report r{key[1], 0, 0, 0};
      std::sscanf(line.c_str() + k + std::strlen(key), "%d IT=%*d ID1=%d ID2=%d PARAM=%lf", &r.no,
                  &r.id1, &r.id2, &r.param);
      out.push_back(r);
    }
  }
  return out;
}

// Units of the network input in a fresh directory: the hydraulic input (5)
// and the suspended-load input (11) from the given texts, the card echo (3),
// the main listing (4), "geometry.out" (13) and "ws_depth.out" (14).
// Declared counts fit the Y-junction; English units.
class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::reset_state();
    kav::units::reset();
    kav::State& s = kav::st();
    s.JLINKS = 3;
    s.JNODES = 4;
    s.JIMAX = 10;
    s.JKMAX = 3;
    s.JMAXG = 2;
    s.JNGROUP = 3;
    for (int k = 1; k <= 3; ++k) s.CONV(k) = 1.0f;
    s.FFIMP = 0.025f;
    s.ALIMP = 1.0f;
    s.BEIMP = 1.0f;
    s.CLONG = 5.93f;
    s.CTRAN = 0.23f;
  }
  void TearDown() override { kav::units::reset(); }

  void metric() {
    kav::State& s = kav::st();
    s.IUNIT = 1;
    s.CONV(1) = 0.3048f;
    s.CONV(2) = 1609.344f;
    s.CONV(3) = 0.02831685f;
  }

  void open(const std::string& hyd, const std::string& sus = "") {
    dir.write("hyd.dat", hyd);
    dir.write("sus.dat", sus);
    kav::units::open_existing(5, (dir.path() / "hyd.dat").string());
    kav::units::open_existing(11, (dir.path() / "sus.dat").string());
    kav::units::open_created(3, (dir.path() / "echo.out").string());
    kav::units::open_created(4, (dir.path() / "main.out").string());
    kav::units::open_created(13, (dir.path() / "geometry.out").string());
    kav::units::open_created(14, (dir.path() / "ws_depth.out").string());
  }

  // Closes the output units and returns a file's text.
  std::string output(const std::string& name) {
    for (int u : {3, 4, 13, 14}) kav::units::close(u);
    return dir.read(name);
  }
  std::vector<Report> listed() { return reports(output("main.out")); }

  TempDir dir;
};

}  // namespace kavtest
