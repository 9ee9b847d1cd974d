// POINTS: the point records, their conversion and defaults, the reports on
// bad points, and the common stage of the link ends at a node.
#include "hydraulics/points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/stop.h"
#include "hydraulics/network_deck.h"
#include "hydraulics/topolo.h"

using namespace kavtest;

namespace {

// Every point of the Y-junction: links 11 and 12 of three points, link 13 of
// four; station in miles from the outlet, all ends at the junction at 10 ft.
std::vector<PointRec> junction_points() {
  std::vector<PointRec> p;
  for (int i = 1; i <= 3; ++i)
    p.push_back({11, i, 110 + i, 1, 0, 0, 2.0 + 0.5 * i, 1.0, 10.0, 50.0});
  for (int i = 1; i <= 3; ++i)
    p.push_back({12, i, 120 + i, 2, 1, 1, 2.0 + 0.5 * i, 2.0, 10.0, 30.0});
  for (int i = 1; i <= 4; ++i)
    p.push_back({13, i, 130 + i, 3, 0, 0, 0.5 * (i - 1), 0.5, 10.0, 80.0});
  p.back().link = -13;
  return p;
}

std::string points_deck(const std::vector<PointRec>& pts) {
  std::string s =
      "  LINK      PT    NSEC    NSED    ITYP ISWITCH\n"
      "    RM   TALWG       Y       Q    FACT    APHA    BETA\n";
  for (const auto& p : pts) s += point_cards(p);
  return s;
}

// Suspended-load point record (A2,I6,I8,8F8.2).
std::string sus_card(int l, int i, double con, double dlong, double etran) {
  return fmt("SS%6d%8d%8.2f%8.4f%8.4f\n", l, i, con, dlong, etran);
}

class Points : public NetworkTest {
 protected:
  void run(const Network& net, const std::vector<PointRec>& pts, const std::string& sus = "") {
    open(net.deck() + points_deck(pts), sus);
    kav::TOPOLO();
    kav::POINTS(*talwgi);
  }
  std::unique_ptr<kav::TalwgiTable> talwgi = std::make_unique<kav::TalwgiTable>();
};

bool near(double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); }

void expect_reports(const std::vector<Report>& got, const std::vector<Report>& want) {
  bool ok = got.size() == want.size();
  for (std::size_t i = 0; ok && i < got.size(); ++i)
    ok = got[i] == want[i] && near(got[i].param, want[i].param);
  std::string g, w;
  for (const auto& r : got) g += ::testing::PrintToString(r) + " ";
  for (const auto& r : want) w += ::testing::PrintToString(r) + " ";
  EXPECT_TRUE(ok) << "got " << g << "\nwant " << w;
}

// Link 11 from node 101 to the two-link node 102, link 13 on to node 104.
Network chain() {
  Network net;
  net.links = {{11, 3, 101, 102}, {13, 4, 102, 104}};
  net.nodes = {{101, 0, 1, 0, 0, 1, 1, {11}},
               {102, 1, 0, 0, 0, 1, 2, {-11, 13}},
               {104, 2, -3, 0, 0, 1, 3, {-13}}};
  return net;
}

}  // namespace

TEST_F(Points, StoresEveryPointAndReversesTheSectionNumber) {
  kav::st().IPOINT = 1;
  run(y_junction(), junction_points());
  const kav::State& s = kav::st();
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(s.NSEC(2, 2), -122);
  EXPECT_EQ(s.NSED(2, 2), 2);
  EXPECT_EQ(s.ITYP(2, 2), 1);
  EXPECT_EQ(s.ISWITCH(2, 2), 1);
  EXPECT_FLOAT_EQ(s.RM(2, 2), 3.0f);
  EXPECT_FLOAT_EQ(s.TALWG(2, 2), 2.0f);
  EXPECT_FLOAT_EQ((*talwgi)(2, 2), 2.0f);
  EXPECT_FLOAT_EQ(s.Y(2, 2), 10.0f);
  EXPECT_FLOAT_EQ(s.Q(2, 2), 30.0f);
  EXPECT_FLOAT_EQ(s.FACT(2, 2), 0.03f);
  EXPECT_FLOAT_EQ(s.APHA(2, 2), 1.0f);
  EXPECT_FLOAT_EQ(s.BETA(2, 2), 1.0f);
  // The closing group is stored like any other, under |LINK|.
  EXPECT_EQ(s.NSEC(4, 3), -134);
  // Without the suspended-load input: no concentration, default mixing.
  EXPECT_EQ(s.CON0(1, 1), 0.0f);
  EXPECT_FLOAT_EQ(s.DLONG(3, 3), 5.93f);
  EXPECT_FLOAT_EQ(s.ETRAN(3, 3), 0.23f);
  // Points without a record keep FACT = 0 (reported by the preparatory checks).
  EXPECT_EQ(s.FACT(5, 3), 0.0f);
  const std::string out = dir.read("main.out");
  EXPECT_NE(out.find("POINT PROPERTIES"), std::string::npos);
  EXPECT_NE(out.find(fmt("%5d%5d%5d%5d%10.3f%10.3f%5.2f%5.2f%5.2f%10.3f%10.3f", -13, 4, 134, 3, 1.5,
                         0.5, 0.03, 1.0, 1.0, 10.0, 80.0)),
            std::string::npos)
      << out;
  EXPECT_NE(dir.read("echo.out").find("PA   -13       4     134       3       0       0\r\n"),
            std::string::npos);
}

TEST_F(Points, DefaultsReplaceNonPositiveCoefficients) {
  struct Case {
    const char* name;
    double fact, apha, beta;
    std::vector<Report> want;
    float fact_st, apha_st, beta_st;
  } cases[] = {
      {"FACT 0", 0.0, 1.0, 1.0, {{'W', 5, 2, 12, 0.0}}, 0.025f, 1.0f, 1.0f},
      {"FACT negative", -0.01, 1.0, 1.0, {{'W', 5, 2, 12, -0.01}}, 0.025f, 1.0f, 1.0f},
      {"APHA 0", 0.03, 0.0, 1.0, {{'W', 6, 2, 12, 0.0}}, 0.03f, 1.0f, 1.0f},
      {"BETA 0 takes the default and no warning 3",
       0.03,
       1.0,
       0.0,
       {{'W', 7, 2, 12, 0.0}},
       0.03f,
       1.0f,
       1.0f},
      {"BETA 0.3", 0.03, 1.0, 0.3, {{'W', 3, 2, 12, 0.3}}, 0.03f, 1.0f, 0.3f},
      {"BETA 0.5 passes", 0.03, 1.0, 0.5, {}, 0.03f, 1.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto pts = junction_points();
    pts[4].fact = c.fact;  // point 2 of link 12
    pts[4].apha = c.apha;
    pts[4].beta = c.beta;
    run(y_junction(), pts);
    expect_reports(listed(), c.want);
    EXPECT_FLOAT_EQ(kav::st().FACT(2, 2), c.fact_st);
    EXPECT_FLOAT_EQ(kav::st().APHA(2, 2), c.apha_st);
    EXPECT_FLOAT_EQ(kav::st().BETA(2, 2), c.beta_st);
  }
}

// Values beyond any channel's are input errors: a friction factor above
// 1000 (error 36) and a river station beyond 100000 miles (error 43); the
// limits themselves still read.
TEST_F(Points, ValuesBeyondAnyChannelAreErrors) {
  struct Case {
    double PointRec::*field;
    double value;
    std::vector<Report> want;
  } cases[] = {
      {&PointRec::fact, 99999.0, {{'E', 36, 2, 12, 99999.0}}},
      {&PointRec::fact, 1001.0, {{'E', 36, 2, 12, 1001.0}}},
      {&PointRec::fact, 1000.0, {}},
      {&PointRec::rm, 999999.0, {{'E', 43, 2, 12, 999999.0}}},
      {&PointRec::rm, 99999.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SetUp();
    auto pts = junction_points();
    pts[4].*c.field = c.value;  // point 2 of link 12
    run(y_junction(), pts);
    expect_reports(listed(), c.want);
  }
}

TEST_F(Points, EveryBadPointOfADeckIsListedAndSkipped) {
  auto pts = junction_points();
  pts.back().link = 13;
  pts.erase(pts.begin() + 8);                // point 3 of link 13 has no record
  pts.push_back({99, 1, 991});               // no such link
  pts.push_back({11, 0, 900});               // point 0
  pts.push_back({12, 201, 901});             // beyond the point tables
  pts.push_back({11, 4, 902});               // beyond II of link 11
  pts.push_back({0, 2, 903, 1, 0, 0, 2.0});  // closing link number 0 names no link
  run(y_junction(), pts);
  expect_reports(listed(), {{'E', 8, 99, 0},
                            {'E', 28, 0, 11, 3.0},
                            {'E', 28, 201, 12, 3.0},
                            {'E', 28, 4, 11, 3.0},
                            {'E', 8, 0, 0}});
  const kav::State& s = kav::st();
  EXPECT_EQ(s.FACT(3, 3), 0.0f);
  EXPECT_EQ(s.NSEC(3, 3), 0);
  EXPECT_EQ(s.NSEC(4, 1), 0);
  EXPECT_EQ(s.NSEC(2, 1), -112);
  EXPECT_EQ(s.NSEC(4, 3), -134);
}

TEST_F(Points, MinusNineNineNineNineEndsAtOnceWithoutNodeStages) {
  auto pts = junction_points();
  pts.back().link = 13;
  pts[3].y = 10.4;  // link 12 arrives at the junction 0.4 ft higher
  pts.push_back({-9999, 2, 999, 1, 0, 0, 9.0, 9.0, 99.0, 99.0});
  run(y_junction(), pts);
  EXPECT_TRUE(listed().empty());
  const kav::State& s = kav::st();
  EXPECT_FLOAT_EQ(s.Y(1, 2), 10.4f);
  EXPECT_FLOAT_EQ(s.Y(1, 1), 10.0f);
  EXPECT_EQ(s.NSEC(2, 1), -112);
  EXPECT_NE(dir.read("echo.out").find("PA -9999       2     999"), std::string::npos);
}

TEST_F(Points, LinkEndsAtANodeTakeTheirMeanStage) {
  // Ends of links 11 and 13 at the two-link node 102: 10.0 and 10.4 ft on
  // different sections.
  std::vector<PointRec> pts;
  for (int i = 1; i <= 3; ++i) pts.push_back({11, i, 110 + i, 1, 0, 0, 2.0 + i, 1.0, 10.0, 50.0});
  for (int i = 1; i <= 4; ++i)
    pts.push_back({13, i, 130 + i, 1, 0, 0, 1.0 * (i - 1), 0.5, 9.0, 50.0});
  pts[6].y = 10.4;
  pts.back().link = -13;
  kav::st().JLINKS = 2;
  kav::st().JNODES = 3;
  kav::st().JMAXG = 3;
  run(chain(), pts);
  expect_reports(listed(), {{'W', 4, 102, 13, 10.4}, {'W', 2, 102, 0}});
  EXPECT_FLOAT_EQ(kav::st().Y(1, 1), 10.2f);
  EXPECT_FLOAT_EQ(kav::st().Y(4, 2), 10.2f);
  // The other points keep their stages.
  EXPECT_FLOAT_EQ(kav::st().Y(3, 2), 9.0f);
}

TEST_F(Points, MetricInputIsConvertedAndPrintedBack) {
  metric();
  kav::st().IPOINT = 1;
  auto pts = junction_points();
  for (auto& p : pts) p.y = 3.048;
  pts[0].rm = 1609.3;  // point 1 of link 11, metres
  pts[0].talwg = 1.524;
  pts[0].y = 3.048;
  pts[0].q = 28.3;
  run(y_junction(), pts);
  const kav::State& s = kav::st();
  EXPECT_NEAR(s.RM(1, 1), 1609.3 / 1609.344, 1e-6);
  EXPECT_FLOAT_EQ(s.TALWG(1, 1), 5.0f);
  EXPECT_FLOAT_EQ(s.Y(1, 1), 10.0f);
  EXPECT_NEAR(s.Q(1, 1), 28.3 / 0.02831685, 1e-3);
  EXPECT_FLOAT_EQ(s.FACT(1, 1), 0.03f);  // Manning's n as read
  const std::string out = output("main.out");
  EXPECT_NE(out.find(fmt("%5d%5d%5d%5d%10.3f%10.3f%5.2f%5.2f%5.2f%10.3f%10.3f", 11, 1, 111, 1,
                         1609.3, 1.524, 0.03, 1.0, 1.0, 3.048, 28.3)),
            std::string::npos)
      << out;
}

// Chezy's C has the dimension length^0.5/time: a metric C is held in
// ft^0.5/s (the unit of the conveyance C A R^0.5) and printed as read.
// Manning's n and Darcy's f are the same numbers in both unit systems.
TEST_F(Points, ChezyFactorOfAMetricRunIsHeldInFeet) {
  struct Case {
    const char* name;
    bool metric;
    int ifrlaw;
    double fact;
    double held;
  } cases[] = {
      {"metric Chezy", true, 1, 30.0, 30.0 / std::sqrt(0.3048)},
      {"English Chezy", false, 1, 30.0, 30.0},
      {"metric Manning", true, 0, 0.035, 0.035},
      {"metric Darcy", true, 2, 0.05, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.metric) metric();
    kav::st().IFRLAW = c.ifrlaw;
    kav::st().IPOINT = 1;
    auto pts = junction_points();
    pts[0].fact = c.fact;
    run(y_junction(), pts);
    EXPECT_NEAR(kav::st().FACT(1, 1), c.held, 1e-5 * c.held);
    const std::string out = output("main.out");
    EXPECT_NE(
        out.find(fmt("%5d%5d%5d%5d", 11, 1, 111, 1) + fmt("%10.3f%10.3f%5.2f", 2.5, 1.0, c.fact)),
        std::string::npos)
        << out;
  }
}

TEST_F(Points, SuspendedLoadRecordsGiveConcentrationAndMixing) {
  struct Case {
    const char* name;
    bool metric;
    double dlong_in, etran_in;
    float dlong, etran;
  } cases[] = {
      {"English, defaults for zero", false, 0.0, 0.5, 5.93f, 0.5f},
      {"metric, square metres per second", true, 0.0929, -1.0, 0.0929f / (0.3048f * 0.3048f),
       0.23f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.metric) metric();
    kav::st().iso = 1;
    kav::st().IPOINT = 1;
    auto pts = junction_points();
    std::string sus = "  suspended-load point records\n";
    for (const auto& p : pts) sus += sus_card(p.link, p.pt, 100.0, c.dlong_in, c.etran_in);
    run(y_junction(), pts, sus);
    const kav::State& s = kav::st();
    EXPECT_FLOAT_EQ(s.CON0(2, 3), 1.0e-4f);
    EXPECT_NEAR(s.DLONG(2, 3), c.dlong, 1e-6);
    EXPECT_NEAR(s.ETRAN(2, 3), c.etran, 1e-6);
    const std::string echo = output("echo.out");
    EXPECT_NE(echo.find("con(m**3/m**3)"), std::string::npos);
    EXPECT_NE(echo.find(sus_card(-13, 4, 100.0, c.dlong_in, c.etran_in).substr(0, 24)),
              std::string::npos)
        << echo;
  }
}

TEST_F(Points, BrokenNetworkIsReadWithoutLeavingTheTables) {
  // Link 12 has no points (error 32), node 102 lists an unknown link 99
  // (error 15) and link 13 names an unknown downstream node (error 13): the
  // points are read, those of link 12 reported, and the junction stage is
  // the mean of the ends that exist.
  Network net = y_junction();
  net.links[1].ii = 0;
  net.links[2].md = 999;
  net.nodes[2].list.push_back(99);
  kav::st().JKMAX = 4;
  auto pts = junction_points();
  pts[9].y = 11.0;  // upstream end of link 13 at the junction
  run(net, pts);
  const auto got = listed();
  std::vector<Report> want = {
      {'E', 32, 12, 0},      {'E', 13, 13, 0},      {'E', 15, 102, 99},
      {'E', 16, 104, -13},   {'W', 8, 104, -13},    {'E', 28, 1, 12, 0.0},
      {'E', 28, 2, 12, 0.0}, {'E', 28, 3, 12, 0.0}, {'W', 4, 102, 13, 11.0}};
  expect_reports(got, want);
  EXPECT_FLOAT_EQ(kav::st().Y(1, 1), 10.5f);
  EXPECT_FLOAT_EQ(kav::st().Y(4, 3), 10.5f);
}
