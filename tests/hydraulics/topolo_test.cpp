// TOPOLO: link and node records, their checks and the resolution of user
// numbers into table indices.
#include "hydraulics/topolo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/stop.h"
#include "hydraulics/network_deck.h"

using namespace kavtest;

namespace {

// Fixture for TOPOLO tests: each test writes a Network as a deck, opens it through NetworkTest,
// and then reads back the state tables, the report list and the output files.
class Topolo : public NetworkTest {
 protected:
  // The filler goes into columns 1-8 of a continuation line of a node list, which are not read. It
  // is blank by default. open must come before TOPOLO because TOPOLO reads the deck that open
  // supplies.
  void run(const Network& net, const char* filler = "        ") {
    open(net.deck(filler));
    kav::TOPOLO();
  }
};

// Compares two report lists in order. Reports must match by operator==, and param must also agree
// within a relative 1e-6, or an absolute 1e-6 when |param| < 1. For example, a wanted 33.0 accepts
// anything within 3.3e-5 of it.
bool same(const std::vector<Report>& got, const std::vector<Report>& want) {
  if (got.size() != want.size()) return false;
  for (std::size_t i = 0; i < got.size(); ++i)
    if (!(got[i] == want[i]) ||
        std::abs(got[i].param - want[i].param) > 1e-6 * std::max(1.0, std::abs(want[i].param)))
      return false;
  return true;
}

// Prints each report with the gtest printer, each followed by a space, for the failure message of
// BrokenDecksReportEveryFault.
std::string show(const std::vector<Report>& r) {
  std::string s;
  for (const auto& x : r) s += ::testing::PrintToString(x) + " ";
  return s;
}

}  // namespace

TEST_F(Topolo, JunctionNetworkResolvesIndicesSignsGroupsAndSeries) {
  run(y_junction());
  const kav::State& s = kav::st();
  EXPECT_TRUE(listed().empty());
  // Closing records are used with their absolute numbers.
  EXPECT_EQ(s.LNUM(3), 13);
  EXPECT_EQ(s.NNUM(4), 104);
  EXPECT_EQ(s.II(3), 4);
  EXPECT_FLOAT_EQ(s.LFAC(2), 0.5f);
  EXPECT_FLOAT_EQ(s.ALTF(2), 2.0f);
  // Node records 101, 103, 102, 104 are indices 1..4.
  EXPECT_EQ(s.MU(1), 1);
  EXPECT_EQ(s.MD(1), 3);
  EXPECT_EQ(s.MU(2), 2);
  EXPECT_EQ(s.MD(2), 3);
  EXPECT_EQ(s.MU(3), 3);
  EXPECT_EQ(s.MD(3), 4);
  // Three links meet at node index 3.
  EXPECT_EQ(s.KK(3), 3);
  // The sign in LL follows the link ends: +L for a link whose MU is the node, -L for a link whose
  // MD is the node. Link 1 runs 1 -> 3, so it is +1 at node 1 and -1 at node 3.
  EXPECT_EQ(s.LL(1, 1), 1);
  EXPECT_EQ(s.LL(2, 1), 2);
  EXPECT_EQ(s.LL(3, 1), -1);
  EXPECT_EQ(s.LL(3, 2), -2);
  EXPECT_EQ(s.LL(3, 3), 3);
  EXPECT_EQ(s.LL(4, 1), -3);
  // NG counts the nodes in each group; two of the four nodes are in group 1.
  EXPECT_EQ(s.NG(1), 2);
  EXPECT_EQ(s.NG(2), 1);
  EXPECT_EQ(s.NG(3), 1);
  // Discharge series 1 and 3 bring sediment series 2 and 4; stage series 5.
  EXPECT_EQ(s.NSER, 5);
  EXPECT_EQ(s.NCSER, 0);
}

TEST_F(Topolo, EchoesEveryRecordAndCopiesTheLinkRecords) {
  Network net = y_junction();
  run(net);
  std::string links;
  for (std::size_t i = 0; i < net.links.size(); ++i) {
    LinkRec l = net.links[i];
    // The last link record is the closing one and is written with a negative number.
    if (i + 1 == net.links.size()) l.lnum = -l.lnum;
    std::string c = link_card(l);
    // Drops the card's last character and ends the record with CRLF, as the output files write it.
    links += c.substr(0, c.size() - 1) + "\r\n";
  }
  EXPECT_EQ(output("geometry.out"), links);
  EXPECT_EQ(dir.read("ws_depth.out"), links);
  const std::string echo = dir.read("echo.out");
  // The echo must open with the link records themselves; the list and node lines come later.
  EXPECT_EQ(echo.find(links), 0u) << echo;
  EXPECT_NE(echo.find("LL     3     -11     -12      13\r\n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("ND  -104       2      -5       0       0       3       1\r\n"),
            std::string::npos)
      << echo;
}

TEST_F(Topolo, PrintsTheTablesWithNumbersAsReadAndGroupsApart) {
  // The print flags are set before run, so TOPOLO writes both tables to main.out.
  kav::st().IPLINK = 1;
  kav::st().IPNODE = 1;
  run(y_junction());
  const std::string out = output("main.out");
  EXPECT_EQ(out.find("1"), 0u);
  EXPECT_NE(out.find("LINK TOPOLOGY"), std::string::npos);
  EXPECT_NE(out.find(fmt(" %10d%10d%10d%10d%10d", 3, -13, 4, 102, 104)), std::string::npos) << out;
  // The node rows of groups 1 and 2 stand apart by empty lines.
  const std::string row2 = fmt(" %5d%5d%5d%5d%5d%5d%5d     %5d", 2, 103, 3, 0, 1, 2, 1, 12);
  const std::string row3 =
      fmt(" %5d%5d%5d%5d%5d%5d%5d     %5d%5d%5d", 3, 102, 0, 0, 2, 1, 3, -11, -12, 13);
  const std::size_t a = out.find(row2), b = out.find(row3);
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  // e2 is just past the CRLF that ends row2. The text from there up to row3 must be non-empty and
  // hold only blanks and line ends.
  const std::size_t e2 = out.find("\r\n", a) + 2;
  const std::string between = out.substr(e2, b - e2);
  EXPECT_FALSE(between.empty());
  EXPECT_EQ(between.find_first_not_of(" \r\n"), std::string::npos) << between;
  // The closing node prints its negative number.
  EXPECT_NE(out.find(fmt(" %5d%5d", 4, -104)), std::string::npos);
}

TEST_F(Topolo, LongNodeListContinuesFromColumnNine) {
  // Ten inflow nodes 201..210, each with a link 21..30 into the outflow node
  // 200, whose record comes first: its list of ten takes a second line, and
  // columns 1-8 of that line are not read.
  Network net;
  // Outflow node 200 has type 2, stage series 21, group 2 and position 1. Its list is filled in
  // the loop.
  NodeRec centre{200, 2, -21, 0, 0, 2, 1, {}};
  net.nodes.push_back(centre);
  for (int k = 1; k <= 10; ++k) {
    net.links.push_back({20 + k, 2, 200 + k, 200});
    // Inflow node 200+k carries discharge series 2k-1 in group 1 at position k, and lists its own
    // link as leaving.
    net.nodes.push_back({200 + k, 0, 2 * k - 1, 0, 0, 1, k, {20 + k}});
    // Every link arrives at node 200, so the centre lists it with a negative sign.
    net.nodes[0].list.push_back(-(20 + k));
  }
  kav::State& s = kav::st();
  // Raises the table limits to hold 10 links, 11 nodes and 10 links at one node.
  s.JLINKS = 10;
  s.JNODES = 11;
  s.JKMAX = 10;
  s.JMAXG = 10;
  // Nonblank filler shows that columns 1-8 of the continuation line are skipped rather than read.
  run(net, "XXXXXXXX");
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(s.KK(1), 10);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(s.LL(1, k), -k) << k;
  EXPECT_EQ(s.NNUM(2), 201);
  // Link 30 (index 10) runs from node 210 (index 11) to node 200 (index 1), because node 200 was
  // read first.
  EXPECT_EQ(s.MD(10), 1);
  EXPECT_EQ(s.MU(10), 11);
  // The count is 21: the largest discharge series is 19, and its sediment series is 20. The stage
  // series of node 200 is 21 in magnitude.
  EXPECT_EQ(s.NSER, 21);
  // In the echo, the continuation line holds blanks in columns 1-8, not the filler.
  EXPECT_NE(dir.read("echo.out").find("     -29\r\n" + std::string(8, ' ') + "     -30\r\n"),
            std::string::npos);
}

TEST_F(Topolo, SeriesCounts) {
  struct Case {
    const char* name;
    std::function<void(Network&)> change;
    int nser, ncser;
  } cases[] = {
      {"sediment series of the discharge nodes counted", [](Network&) {}, 5, 0},
      {"stage by its magnitude, negative NINQS not at all",
       [](Network& n) {
         n.nodes[0].ninqs = -5;
         n.nodes[1].ninq = 0;
         n.nodes[3].ninq = -3;
       },
       3, 0},
      {"positive NINQS counts", [](Network& n) { n.nodes[1].ninqs = 7; }, 7, 0},
      {"a discharge node without a leaving link has no sediment series",
       [](Network& n) {
         n.nodes[1].ninq = 0;
         n.nodes[3].ninq = 6;
       },
       6, 0},
      {"concentration series by magnitude",
       [](Network& n) {
         n.nodes[0].ninc = -2;
         n.nodes[1].ninc = 4;
       },
       5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one test body, so SetUp is called again to give each case fresh state and
    // fresh files.
    SetUp();
    Network net = y_junction();
    c.change(net);
    run(net);
    EXPECT_EQ(kav::st().NSER, c.nser);
    EXPECT_EQ(kav::st().NCSER, c.ncser);
    EXPECT_TRUE(listed().empty());
  }
}

// Each broken deck with every report it gives, in listing order.
TEST_F(Topolo, BrokenDecksReportEveryFault) {
  using S = kav::State;
  // want lists every report in listing order. after, if set, checks the state left once TOPOLO has
  // returned.
  struct Case {
    const char* name;
    std::function<void(Network&, S&)> change;
    std::vector<Report> want;
    std::function<void(const S&)> after = nullptr;
  } cases[] = {
      {"II above JIMAX", [](Network& n, S&) { n.links[0].ii = 11; }, {{'E', 9, 11, 11}}},
      {"II above the point tables",
       [](Network& n, S& s) {
         // JIMAX is raised above the point tables, so 201 passes the JIMAX check but is still too
         // large. The stored II then stays at 200.
         s.JIMAX = 250;
         n.links[0].ii = 201;
       },
       {{'E', 9, 11, 201}},
       [](const S& s) { EXPECT_EQ(s.II(1), 200); }},
      {"II below one", [](Network& n, S&) { n.links[1].ii = 0; }, {{'E', 32, 12, 0}}},
      {"closing link repeats an earlier number",
       [](Network& n, S&) { n.links[2].lnum = 11; },
       {{'E', 18, -11, 0}, {'E', 20, 11, 4}, {'E', 15, 102, 13}, {'E', 15, 104, -13}}},
      {"fewer link records than declared",
       [](Network&, S& s) { s.JLINKS = 4; },
       {{'E', 6, 3, 0}, {'E', 13, 0, 0}}},
      {"more link records than declared",
       [](Network&, S& s) { s.JLINKS = 2; },
       {{'E', 6, 3, 0}, {'E', 15, 102, 13}, {'E', 15, 104, -13}}},
      {"node type outside 0..2, closing node as read",
       [](Network& n, S&) { n.nodes[3].ntype = 3; },
       {{'E', 52, -104, 1}}},
      {"more links at a node than JKMAX", [](Network&, S& s) { s.JKMAX = 2; }, {{'E', 10, 102, 3}}},
      {"MPOS above JMAXG", [](Network& n, S&) { n.nodes[1].mpos = 3; }, {{'E', 11, 103, 3}}},
      {"MPOS above the group matrices",
       [](Network& n, S& s) {
         // MPOS 16 is within JMAXG 20 but beyond the group matrices.
         s.JMAXG = 20;
         n.nodes[1].mpos = 16;
       },
       {{'E', 11, 103, 16}}},
      {"MPOS below one", [](Network& n, S&) { n.nodes[0].mpos = 0; }, {{'E', 31, 101, 0}}},
      {"MGROUP 0 is not counted",
       [](Network& n, S&) { n.nodes[0].mgroup = 0; },
       {{'E', 30, 101, 0}, {'E', 14, 11, 0}},
       [](const S& s) {
         EXPECT_EQ(s.NG(1), 1);
         EXPECT_EQ(s.NG(2), 1);
         EXPECT_EQ(s.NG(3), 1);
       }},
      {"MGROUP beyond the three groups",
       [](Network& n, S&) { n.nodes[3].mgroup = 4; },
       {{'E', 30, -104, 4}, {'E', 12, -104, 4}, {'E', 14, 13, 0}}},
      {"MGROUP above JNGROUP", [](Network&, S& s) { s.JNGROUP = 2; }, {{'E', 12, -104, 3}}},
      {"fewer node records than declared", [](Network&, S& s) { s.JNODES = 5; }, {{'E', 7, 4, 0}}},
      {"MD names no node",
       [](Network& n, S&) { n.links[2].md = 999; },
       {{'E', 13, 13, 0}, {'E', 16, 104, -13}, {'W', 8, 104, -13}},
       [](const S& s) {
         EXPECT_EQ(s.MU(3), 3);
         EXPECT_EQ(s.MD(3), 0);
       }},
      {"end groups differ by two",
       [](Network& n, S&) { n.nodes[2].mgroup = 1; },
       {{'E', 14, 13, 0}}},
      {"link missing from its upstream node",
       [](Network& n, S&) { n.nodes[1].list = {}; },
       {{'E', 20, 12, 2}}},
      {"node list names no link",
       [](Network& n, S& s) {
         // JKMAX 4 gives room for a fourth list entry. Because link 99 does not exist, that entry
         // stays 0.
         s.JKMAX = 4;
         n.nodes[2].list.push_back(99);
       },
       {{'E', 15, 102, 99}},
       [](const S& s) { EXPECT_EQ(s.LL(3, 4), 0); }},
      {"node is neither end of a listed link",
       [](Network& n, S&) {
         // Node 101 now also lists link 13, which neither starts nor ends at node 101.
         n.nodes[0].list = {11, 13};
       },
       {{'E', 16, 101, 13}, {'W', 8, 101, 13}}},
      {"sign says leaving where the link arrives",
       [](Network& n, S&) { n.nodes[3].list = {13}; },
       {{'W', 8, 104, 13}}},
      {"discharge series beyond the table",
       [](Network& n, S&) { n.nodes[0].ninq = 33; },
       {{'E', 29, 101, 33, 33.0}},
       [](const S& s) { EXPECT_EQ(s.NSER, 5); }},
      {"sediment series of discharge series 32 beyond the table",
       [](Network& n, S&) { n.nodes[0].ninq = 32; },
       {{'E', 29, 101, 32, 33.0}},
       [](const S& s) { EXPECT_EQ(s.NSER, 32); }},
      {"stage series beyond the table",
       [](Network& n, S&) { n.nodes[3].ninq = -40; },
       {{'E', 29, -104, -40, 40.0}}},
      {"NINQS beyond the table",
       [](Network& n, S&) { n.nodes[1].ninqs = 40; },
       {{'E', 29, 103, 40, 40.0}}},
      {"concentration series beyond the table",
       [](Network& n, S&) { n.nodes[2].ninc = -16; },
       {{'E', 29, 102, -16, 16.0}}},
      {"two discharge nodes share one sediment series",
       [](Network& n, S&) { n.nodes[1].ninq = 1; },
       {{'E', 33, 103, 2, 101.0}}},
      {"a stage series on a sediment series",
       [](Network& n, S&) { n.nodes[3].ninq = -2; },
       {{'E', 33, 101, 2, 104.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the state and files before each case.
    SetUp();
    Network net = y_junction();
    c.change(net, kav::st());
    run(net);
    const auto got = listed();
    EXPECT_TRUE(same(got, c.want)) << "got " << show(got) << "\nwant " << show(c.want);
    if (c.after) c.after(kav::st());
  }
}

TEST_F(Topolo, DataBeyondTheTablesEndsTheRunBeforeStoring) {
  struct Case {
    const char* name;
    std::function<void(Network&)> change;
    const char* says;
  } cases[] = {
      {"sixteen link records",
       [](Network& n) {
         // Thirteen extra links plus the junction's three make sixteen records.
         for (int k = 0; k < 13; ++k) n.links.push_back({50 + k, 2, 101, 102});
       },
       "link records"},
      {"sixteen node records",
       [](Network& n) {
         // Twelve extra nodes plus the junction's four make sixteen records.
         for (int k = 0; k < 12; ++k) n.nodes.push_back({300 + k, 1, 0, 0, 0, 1, 1, {}});
       },
       "node records"},
      {"a node list of sixteen links", [](Network& n) { n.nodes[2].list.assign(16, 11); },
       "lists 16 links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Network net = y_junction();
    c.change(net);
    // TOPOLO must throw kav::Fatal. ADD_FAILURE records a run that did not stop and lets the
    // remaining cases go on.
    try {
      run(net);
      ADD_FAILURE() << "no stop";
    } catch (const kav::Fatal& f) {
      EXPECT_EQ(f.status, kav::STATUS_CAPACITY);
      EXPECT_NE(f.message.find(c.says), std::string::npos) << f.message;
      EXPECT_NE(f.message.find("unit 5"), std::string::npos) << f.message;
    }
  }
}

TEST_F(Topolo, UnreadableListValueNamesTheFileAndLine) {
  Network net = y_junction();
  std::string deck = net.deck();
  // The list line of node 102 (its second record) holds a decimal point.
  const std::string bad = "LL     3     -11     -12      13";
  // Keeps the field width and puts a decimal point into the list of node 102.
  deck.replace(deck.find(bad), bad.size(), "LL     3     -11    -1.2      13");
  open(deck);
  try {
    kav::TOPOLO();
    FAIL() << "no stop";
  } catch (const kav::Fatal& f) {
    EXPECT_EQ(f.status, kav::STATUS_RECORD);
    EXPECT_NE(f.message.find("unit 5"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("hyd.dat"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("line 12"), std::string::npos) << f.message;
  }
}

TEST_F(Topolo, SuspendedLoadRunListsTheConcentrationSeries) {
  // With iso set, the echo adds a water-quality table of the NINC of each node.
  kav::st().iso = 1;
  Network net = y_junction();
  net.nodes[0].ninc = -1;
  net.nodes[1].ninc = -2;
  run(net);
  EXPECT_EQ(kav::st().NCSER, 2);
  const std::string echo = output("echo.out");
  const std::size_t wq = echo.find("WATER QUALITY OUTPUT");
  ASSERT_NE(wq, std::string::npos);
  EXPECT_NE(echo.find("NODE NINc", wq), std::string::npos);
  // Node index 2 is node 103, with concentration series -2.
  EXPECT_NE(echo.find(fmt(" %5d  %5d  %5d", 2, 103, -2), wq), std::string::npos) << echo;
  // Node 104 has no concentration series and is still listed, with 0.
  EXPECT_NE(echo.find(fmt(" %5d  %5d  %5d", 4, 104, 0), wq), std::string::npos) << echo;
}
