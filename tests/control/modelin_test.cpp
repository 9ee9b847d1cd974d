/*
 * Tests the model-input stage that follows the run-control cards. ModelInputTest writes whole
 * decks with prepare_run and runs both readers under run_with_stops, so a stop comes back as a
 * status and console output is captured. The readers cover links, nodes, points, sections,
 * sediment, piers and bridges. ModelStepTest sets the state directly and calls single modelin
 * steps: network checks, pier records, reach lengths, bed values, sediment ratings and parameter
 * lines. Only the listing, echo and parameter units are open, and CONV is 1, so no value is scaled
 * unless a test sets CONV.
 */
#include "control/modelin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/card_deck.h"
#include "control/control.h"

using namespace kav;
using kavtest::contains;
using kavtest::RunDeck;

namespace {

// A foot is 304.8 mm; gradations are given in mm and D50 is compared in feet.
constexpr float FT_PER_MM = static_cast<float>(1.0 / 304.8);

class ModelInputTest : public kavtest::DeckTest {
 protected:
  // Runs the run-control cards and the model input; a stop becomes the status.
  int run_status(const RunDeck& d) {
    prepare_run(d);
    testing::internal::CaptureStdout();
    // Run control comes first because its cards precede the model input on unit 5 and set the
    // dimensions that the model input is read against.
    int status = run_with_stops([] {
      read_run_control();
      read_model_input();
    });
    console = testing::internal::GetCapturedStdout();
    return status;
  }
  std::string console;
};

// One link of three points (stations 12.0, 12.5, 13.0 miles) between an
// inflow node (discharge series 1, its sediment series 2) and an outflow
// node (stage series 3), and its three cross sections. The middle
// point may carry a pier (its section then has a pier-station record).
RunDeck network_deck(bool pier = false) {
  RunDeck d;
  // JNODES 2, JKMAX 1, JLINKS 1, JIMAX 3, JMAXG 2, JNGROUP 1, JNSECS 3, ISEDOPT 0: one link of
  // three points with three sections.
  d.dims = {2, 1, 1, 3, 2, 1, 3, 0};
  d.stations = {{1, 3}};
  d.after =
      "** links\n"
      "LK    -1       3       1       2    1.00    0.00\n"
      "** nodes\n"
      "** node records\n"
      "N1     1       0       1       0       0       1       1\n"
      "N2     1       1\n"
      "N1    -2       2      -3       0       0       1       2\n"
      "N2     1      -1\n"
      "** points\n"
      "** points\n"
      "PA     1       1      10       1\n"
      "PB  12.0 100.000 105.000   500.0   0.030   1.000   1.000\n"
      "PA     1       2      11       2\n"
      "PB  12.5 100.500 105.500   500.0   0.030   1.000   1.000\n"
      "PA    -1       3      12       1\n"
      "PB  13.0 101.000 106.000   500.0   0.030   1.000   1.000\n"
      "** sections\n"
      "** sections\n"
      "NS    10       3    0.00    1.00     0.0     0.0     0.0  9999.0\n"
      "GR110.00    0.00  100.00   50.00  110.00  100.00\n"
      "NS    11       3    0.00    1.00     0.0     0.0     0.0  9999.0\n" +
      std::string(pier ? "PX 40.00   45.00\n" : "") +
      "GR110.50    0.00  100.50   50.00  110.50  100.00\n"
      "NS   -12       3    0.00    1.00     0.0     0.0     0.0  9999.0\n"
      "GR111.00    0.00  101.00   50.00  111.00  100.00\n"
      "** output times\n";
  return d;
}

// Sediment input with routing on: two classes (0.1-0.5 and 0.5-2.0 mm), bed
// types 1 (fractions 0.4, 0.6; median 0.75 mm) and 2 (0.8, 0.2; 0.35 mm), a
// tributary gradation, and the sediment-rating card of the link.
constexpr const char* SEDIMENT_DECK =
    "D1SEDIMENT\nD2\nD3\n"
    "** print level\nPL    0.\n"
    "** tubes\nNT    3.\n"
    "** sub-steps\nSS    1.\n"
    "** formula, active layer\nFO    6.      0.\n"
    "** classes\nNF    2.\n"
    "** class limits\nCL   0.1     0.5\nCL   0.5     2.0\n"
    "** bed gradations\nBG     1    0.00    0.40    1.00\nBG    -2    0.00    0.80    1.00\n"
    "** tributary gradations\nTG    -1       1    0.00    0.50    1.00\n"
    "** sediment ratings\nRC 0.000    1.50   0.250   0.010\n";

}  // namespace

TEST_F(ModelInputTest, SequenceReadsEveryInputInItsOrder) {
  RunDeck d = network_deck(true);
  // The pier variant, plus ISO, IPSEC2 and NSCOUR switched on and isedi (the third IT field) set
  // to 1, makes every optional reader run.
  d.switches[RunDeck::ISO] = 1;
  d.prints[RunDeck::IPSEC2] = 1;
  d.trib[RunDeck::NSCOUR] = 1;
  d.iter[2] = 1;  // isedi
  sus +=
      "** point records\n"
      "CP     1       1   10.00\nCP     1       2   10.00\nCP     1       3   10.00\n"
      "** concentration levels\nCT  0.00\n";
  sed = SEDIMENT_DECK;
  // Fields are link, point, piers, shape, width, skew and KFR: one shape-2 pier of width 1.5 at
  // point 2 of link 1.
  put("scour.bri", "** piers\nSB     1       2       1       2    1.50    1.00    1.00\n");
  ASSERT_EQ(run_status(d), 0) << console;
  const State& s = st();
  EXPECT_EQ(s.NERR, 0) << file("list.out");
  // The console shows the two readers called in order, sediment before cross sections.
  EXPECT_EQ(console, "CALLING READSED.........\nCALLING READCRO.........\n");

  // Each input stands where its next reader starts.
  EXPECT_EQ(units::next_line(5), "** output times");
  // Unit 11 holds the suspended-load input; it stands past its concentration heading at the CT
  // card.
  EXPECT_EQ(units::next_line(11), "CT  0.00");

  for (int I = 1; I <= 3; ++I) {
    // Stations 12.0, 12.5 and 13.0 miles are half a mile apart: 0.5 * 5280 = 2640 ft for each
    // point, the last included.
    EXPECT_EQ(s.REACH(I, 1), 2640.0f) << I;
    EXPECT_EQ(s.YMAX(I, 1), -9999.0f);
    EXPECT_EQ(s.BEAVG(I, 1), 0.0f);
    EXPECT_EQ(s.D50INI(I, 1), s.D50(I, 1));
    EXPECT_GT(s.NSEC(I, 1), 0);  // sections attached
  }
  // Point 4 lies beyond the three-point link, so its YMAX keeps the zero from reset.
  EXPECT_EQ(s.YMAX(4, 1), 0.0f);
  // 100.5 is the lowest ground elevation on section 11's GR card.
  EXPECT_EQ(s.TALWGI(2, 1), 100.5f);

  // Pier of point 2, and its edge stations read with the section.
  EXPECT_EQ(s.IPIER(2, 1), 1);
  EXPECT_EQ(s.NPIER(2, 1), 1);
  EXPECT_EQ(s.BPIER(2, 1), 1.5f);
  EXPECT_EQ(s.PIERX(2, 1, 2), 45.0f);

  // Bed: point 1 its own type 1, point 2 the mean of types 2 and 1, point 3
  // (the upstream end) the type 2 of point 2.
  EXPECT_NEAR(s.D50(1, 1), 0.75f * FT_PER_MM, 1e-7);
  // (0.75 + 0.35) / 2 = 0.55 mm, the mean of bed types 1 and 2; class 1 of point 2 likewise gives
  // (0.4 + 0.8) / 2 = 0.6.
  EXPECT_NEAR(s.D50(2, 1), 0.55f * FT_PER_MM, 1e-7);
  EXPECT_NEAR(s.D50(3, 1), 0.35f * FT_PER_MM, 1e-7);
  EXPECT_NEAR(s.PBED0N(1, 1, 1), 0.4f, 1e-6);
  EXPECT_NEAR(s.PBED0N(2, 1, 1), 0.6f, 1e-6);
  EXPECT_NEAR(s.PBED0N(3, 1, 1), 0.8f, 1e-6);
  EXPECT_NEAR(s.PBED0N(3, 2, 1), 0.2f, 1e-6);

  // The RC card's three coefficient fields 1.50, 0.250 and 0.010 land in SEDC1..SEDC3 of link 1.
  EXPECT_EQ(s.SEDC1(1), 1.5f);
  EXPECT_EQ(s.SEDC2(1), 0.25f);
  EXPECT_EQ(s.SEDC3(1), 0.01f);
  units::close_all();
  const auto l = listing_lines();
  EXPECT_TRUE(contains(l, "          COEFFICIENTS AC,BC"));
  EXPECT_TRUE(contains(l, "         ------------------"));
  // 1.5 and 0.25 share a line, while 0.01 follows alone in exponent form, 0.10E-01.
  EXPECT_TRUE(contains(l, std::string(15, ' ') + " 1.5    0.25"));
  EXPECT_TRUE(contains(l, std::string(15, ' ') + "0.10E-01"));
  const auto echo = echo_lines();
  EXPECT_TRUE(contains(echo, "SB     1       2       1       2    1.50    1.00    1.00"));
  EXPECT_TRUE(contains(echo, "RC 0.000 1.5       0.250   0.010"));
  const auto par = kavtest::stripped_lines(file("par.out"));
  ASSERT_GE(par.size(), 3u);
  // nstube 3 (NT card), iunst 0, isedi 1, iso 1, ised 6 (FO card), then the end time and tnal; the
  // third line holds JNITOUT and nu1.
  EXPECT_EQ(par[0], "nstube,iunst,isedi,iso,ised,ttend,tnal");
  EXPECT_EQ(par[1], "   3   0   1   1   6     10.   50.00");
  EXPECT_EQ(par[2], "    1    1");
}

TEST_F(ModelInputTest, WithoutSedimentRoutingNoRatingCardsAreRead) {
  RunDeck d = network_deck();  // isedi = 0, NSCOUR = 0, IPSEC2 = 0: no "scour.bri"
  ASSERT_EQ(run_status(d), 0) << console;
  const State& s = st();
  EXPECT_EQ(s.NERR, 0);
  EXPECT_EQ(s.REACH(3, 1), 2640.0f);
  EXPECT_EQ(s.D50(2, 1), 0.0f);  // derived all the same, from empty gradations
  EXPECT_EQ(s.IPIER(2, 1), 0);
  units::close_all();
  EXPECT_EQ(listing().find("COEFFICIENTS AC,BC"), std::string::npos);
  // The parameter file stays empty when routing is off.
  EXPECT_EQ(file("par.out"), "");
}

TEST_F(ModelInputTest, BridgePiersAreBuiltIntoTheSectionsAfterTheyAreRead) {
  RunDeck d = network_deck();
  d.bc[RunDeck::IBRIDG] = 1;
  // Section 11 (point 2): crests (0, 110.5) and (100, 110.5); one pier of
  // width 10 centred 50 from the left crest, over the point (50, 100.5).
  put("bridge.dat",
      "** bridges\nNB     1\n** SECN DIST NPIER WIDTH SPACING\n"
      "BR    11   50.00       1   10.00    0.00\n");
  ASSERT_EQ(run_status(d), 0) << console;
  const State& s = st();
  EXPECT_EQ(console, "CALLING READSED.........\nCALLING READCRO.........\n");
  // Ground under the edges 45 and 55: 110.5 - 45 * 10 / 50 and 100.5 + 5 * 10 / 50.
  const float ground = 101.5f;
  const std::vector<std::pair<float, float>> expected = {{0, 110.5f},  {45, ground}, {45, 110.5f},
                                                         {50, 110.5f}, {55, 110.5f}, {55, ground},
                                                         {100, 110.5f}};
  // The pier splits the three-point section into seven points: vertical walls at the pier's edges
  // 45 and 55, up to the crest 110.5.
  ASSERT_EQ(s.NXN(2, 1), 7);
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(s.XN(2, 1, j + 3), expected[j].first) << j;
    EXPECT_EQ(s.ZN(2, 1, j + 3), expected[j].second) << j;
  }
  // The slot after the seven points (3..9) holds the right wall: x 101 and elevation 99999.
  EXPECT_EQ(s.ZN(2, 1, 10), 99999.0f);
  EXPECT_EQ(s.XN(2, 1, 10), 101.0f);
  EXPECT_EQ(s.NXN(1, 1), 3);  // the other sections stay
  EXPECT_EQ(s.NXN(3, 1), 3);
  EXPECT_EQ(units::next_line(5), "** output times");
  EXPECT_TRUE(exists("bridge.out"));
}

TEST_F(ModelInputTest, BridgeSwitchWithoutBridgeFileEndsTheRun) {
  RunDeck d = network_deck();
  d.bc[RunDeck::IBRIDG] = 1;
  testing::internal::CaptureStderr();
  const int status = run_status(d);
  const std::string err = testing::internal::GetCapturedStderr();
  // A missing bridge file stops the run with STATUS_RECORD, and stderr names the file.
  EXPECT_EQ(status, STATUS_RECORD);
  EXPECT_NE(err.find("bridge.dat"), std::string::npos) << err;
  EXPECT_GT(st().NSEC(1, 1), 0);  // after the cross sections
}

// --- the steps between the readers, on a state set up directly ---

class ModelStepTest : public kavtest::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    units::open_created(4, "list.out");
    units::open_created(3, "echo.out");
    units::open_created(8, "par.out");
    State& s = st();
    // CONV of 1 leaves every read value unscaled; PierRecords sets CONV(1) to check the
    // conversion.
    for (int k = 1; k <= 3; ++k) s.CONV(k) = 1.0f;
  }
  // Links with the given point counts, user numbers 11, 12, ...
  static void links(std::initializer_list<int> points) {
    State& s = st();
    s.JLINKS = static_cast<int>(points.size());
    int L = 0;
    for (int n : points) {
      ++L;
      s.II(L) = n;
      // User numbers differ from link indices, so a report carrying 12 shows the user number of
      // link 2.
      s.LNUM(L) = 10 + L;
    }
  }
};

TEST_F(ModelStepTest, IndicesOutsideTheNetworkAreInputErrors) {
  State& s = st();
  // Link 2 has one point and link 3 has none.
  links({3, 1, 0});
  s.nu1 = 5;
  // Station 1 is valid; the others give a point past the link's end, link 4 of three, link 0, and
  // point 0.
  const int stations[5][2] = {{1, 3}, {1, 4}, {4, 1}, {0, 1}, {2, 0}};
  for (int j = 0; j < 5; ++j) {
    s.NULINK(j + 1) = stations[j][0];
    s.NUPT(j + 1) = stations[j][1];
  }
  s.ILAT = 1;
  s.NLAT = 3;
  // Record 1 is valid; record 2 names point 1 of the empty link 3, and record 3 names point -2.
  const int lateral[3][2] = {{1, 1}, {3, 1}, {1, -2}};
  for (int m = 0; m < 3; ++m) {
    s.LATL(m + 1) = lateral[m][0];
    s.LATP(m + 1) = lateral[m][1];
  }
  modelin::check_network();
  units::close_all();
  const std::string l = listing();
  EXPECT_EQ(kavtest::error_numbers(l), (std::vector<int>{27, 21, 21, 21, 21, 25, 25}));
  // A link of 0 points is the network input's own error; only one point is
  // reported here.
  EXPECT_EQ(s.NERR, 7);
  struct Report {
    int id1, id2;
    double param;
  } expected[] = {
      {12, 1, 0.0},                                          // link of 1 point
      {2, 1, 4.0},  {3, 4, 1.0},  {4, 0, 1.0}, {5, 2, 0.0},  // stations 2..5
      {2, 3, 1.0},  {3, 1, -2.0},                            // lateral records 2, 3
  };
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(kavtest::error_ids(l, k), std::make_pair(expected[k].id1, expected[k].id2)) << k;
    EXPECT_EQ(kavtest::error_param(l, k), expected[k].param) << k;
  }
}

TEST_F(ModelStepTest, LateralRecordsAreCheckedOnlyWhenTheTableIsUsed) {
  State& s = st();
  links({3});
  // LATL(1) is left at zero, an invalid link, yet no error results, since ILAT 0 skips the lateral
  // check.
  s.NLAT = 1;  // ILAT = 0: the table was not read
  modelin::check_network();
  EXPECT_EQ(s.NERR, 0);
}

TEST_F(ModelStepTest, NetworkBeyondTheTablesEndsTheRun) {
  struct Case {
    int jlinks, jnodes, ii;
  } cases[] = {{16, 2, 3}, {1, 16, 3}, {1, 2, 201}};
  for (const auto& c : cases) {
    reset_state();
    State& s = st();
    s.JLINKS = c.jlinks;
    s.JNODES = c.jnodes;
    s.II(1) = c.ii;
    try {
      modelin::check_network();
      ADD_FAILURE() << "no stop for " << c.jlinks << " " << c.jnodes << " " << c.ii;
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_CAPACITY);
    }
  }
}

TEST_F(ModelStepTest, PierRecords) {
  State& s = st();
  links({3});
  s.CONV(1) = 0.3048f;
  s.NSCOUR = 3;
  put("scour.bri",
      "** L I NPIER ISHAPE BPIER PSKEW KFR\n"
      "SB     1       2       2       3    1.00   10.00    1.20\n"
      "SB     2       1       1       1    1.00    1.00    1.00\n"
      "SB     1       2       3       2    0.60   15.00    0.80\n");
  // Unit 567 is the pier file; NSCOUR sets how many SB records are read.
  units::open_existing(567, "scour.bri");
  modelin::read_pier_records();
  // The record of link 2 (outside the network) is reported and not stored;
  // the third record overwrites the first.
  EXPECT_EQ(s.NERR, 1);
  EXPECT_EQ(s.NPIER(2, 1), 3);
  EXPECT_EQ(s.ISHAPE(2, 1), 2);
  // The width is divided by CONV(1) in double before being stored as float: 0.6 / 0.3048.
  EXPECT_EQ(s.BPIER(2, 1), static_cast<float>(0.6f / static_cast<double>(0.3048f)));
  EXPECT_EQ(s.PSKEW(2, 1), 15.0f);
  EXPECT_EQ(s.KFR(2, 1), 0.8f);
  EXPECT_EQ(s.IPIER(2, 1), 1);
  EXPECT_EQ(s.IPIER(1, 1), 0);
  units::close_all();
  EXPECT_EQ(kavtest::error_numbers(listing()), std::vector<int>{26});
  // ID1 is the record number 2, ID2 the link 2 outside the network, and PARAM the point 1.
  EXPECT_EQ(kavtest::error_ids(listing(), 0), std::make_pair(2, 2));
  EXPECT_EQ(kavtest::error_param(listing(), 0), 1.0);
  const auto echo = echo_lines();
  ASSERT_EQ(echo.size(), 3u);
  // The echo lists all three records, including the rejected one.
  EXPECT_EQ(echo[1], "SB     2       1       1       1    1.00    1.00    1.00");
}

TEST_F(ModelStepTest, MorePiersThanAPointHoldsEndTheRun) {
  State& s = st();
  links({3});
  s.NSCOUR = 1;
  put("scour.bri", "**\nSB     1       2      16       1    1.00    1.00    1.00\n");
  units::open_existing(567, "scour.bri");
  try {
    modelin::read_pier_records();
    ADD_FAILURE() << "no stop";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.status, STATUS_CAPACITY);
  }
  // The capacity stop comes before anything is stored for the point.
  EXPECT_EQ(s.NPIER(2, 1), 0);
}

TEST_F(ModelStepTest, ReachLengths) {
  struct Case {
    std::vector<float> rm;
    std::vector<float> reach;  // entries 1..n
  } cases[] = {
      {{12.0f, 12.5f, 12.5f}, {2640.0f, 0.0f, 0.0f}},
      {{13.0f, 12.5f, 12.0f}, {2640.0f, 2640.0f, 2640.0f}},  // either numbering
      {{12.0f, 12.5f, 13.0f}, {2640.0f, 2640.0f, 2640.0f}},
      {{5.0f, 5.25f}, {1320.0f, 1320.0f}},
      {{7.0f}, {0.0f}},  // one point: no reach (error 27)
  };
  for (const auto& c : cases) {
    reset_state();
    State& s = st();
    links({static_cast<int>(c.rm.size())});
    for (std::size_t i = 0; i < c.rm.size(); ++i) s.RM(i + 1, 1) = c.rm[i];
    modelin::derive_reach_lengths();
    for (std::size_t i = 0; i < c.reach.size(); ++i)
      EXPECT_EQ(s.REACH(i + 1, 1), c.reach[i]) << c.rm.size() << " points, entry " << i + 1;
  }
}

TEST_F(ModelStepTest, LinkOfTwoHundredPointsKeepsItsLastReach) {
  State& s = st();
  links({200});
  for (int I = 1; I <= 200; ++I) s.RM(I, 1) = 0.5f * static_cast<float>(I);
  modelin::derive_reach_lengths();
  // At the 200-point capacity, the last point still copies point 199's 2640 without reading past
  // the table.
  EXPECT_EQ(s.REACH(199, 1), 2640.0f);
  EXPECT_EQ(s.REACH(200, 1), 2640.0f);
}

TEST_F(ModelStepTest, BedValuesFromThePointAndThePointBelow) {
  State& s = st();
  links({2, 3, 1});
  s.Nf = 2;
  const float d50[3][3] = {{1.0f, 3.0f, 0.0f}, {2.0f, 4.0f, 8.0f}, {5.0f, 0.0f, 0.0f}};
  for (int L = 1; L <= 3; ++L)
    for (int I = 1; I <= 3; ++I) {
      s.D50INI(I, L) = d50[L - 1][I - 1];
      s.BEDFRN(I, 1, L) = 0.1f * static_cast<float>(I);
      s.BEDFRN(I, 2, L) = 1.0f - 0.1f * static_cast<float>(I);
      s.BEAVG(I, L) = 9.0f;
    }
  modelin::derive_bed_values();
  // Two points: both carry the value of point 1.
  EXPECT_EQ(s.D50(1, 1), 1.0f);
  EXPECT_EQ(s.D50(2, 1), 1.0f);
  EXPECT_EQ(s.PBED0N(2, 1, 1), 0.1f);
  // Three points: the mean of the first two, then the value of point 2.
  EXPECT_EQ(s.D50(1, 2), 2.0f);
  EXPECT_EQ(s.D50(2, 2), 3.0f);
  EXPECT_EQ(s.D50(3, 2), 4.0f);
  // (0.1 + 0.2) / 2 = 0.15 and (0.9 + 0.8) / 2 = 0.85, the means of points 1 and 2.
  EXPECT_FLOAT_EQ(s.PBED0N(2, 1, 2), 0.15f);
  EXPECT_FLOAT_EQ(s.PBED0N(2, 2, 2), 0.85f);
  EXPECT_EQ(s.PBED0N(3, 1, 2), 0.2f);
  // One point: its own value.
  EXPECT_EQ(s.D50(1, 3), 5.0f);
  for (int L = 1; L <= 3; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      // D50INI is rewritten with the derived D50 (link 2, point 2 goes from 4 to 3), and BEAVG is
      // zeroed on each point of a link.
      EXPECT_EQ(s.D50INI(I, L), s.D50(I, L));
      EXPECT_EQ(s.BEAVG(I, L), 0.0f);
    }
  EXPECT_EQ(s.BEAVG(3, 1), 9.0f);  // beyond the link
}

TEST_F(ModelStepTest, SedimentRatingCards) {
  State& s = st();
  links({3, 3});
  put("sed.dat",
      "** ratings\n"
      "RC 9.999    2.00   0.500   0.000\n"
      "RC 0.000   12345  -1.000     1.5\n");
  units::open_existing(2, "sed.dat");
  modelin::read_sediment_ratings();
  EXPECT_EQ(s.SEDC1(1), 2.0f);
  EXPECT_EQ(s.SEDC2(1), 0.5f);
  EXPECT_EQ(s.SEDC3(1), 0.0f);
  // The SEDC2 field of the second card is -1.000.
  EXPECT_EQ(s.SEDC1(2), 123.45f);  // two implied decimals
  EXPECT_EQ(s.SEDC3(2), 1.5f);
  units::close_all();
  // A blank line and the heading come first, then two lines per link: the first two coefficients,
  // then the third; 123.45 prints as 0.12E+03, touching -1.0.
  const std::vector<std::string> expected = {
      "",
      "          COEFFICIENTS AC,BC",
      "         ------------------",
      std::string(15, ' ') + " 2.0    0.50",
      std::string(15, ' ') + " 0.0",
      std::string(15, ' ') + "0.12E+03-1.0",
      std::string(15, ' ') + " 1.5",
  };
  EXPECT_EQ(listing_lines(), expected);
  // The echo rewrites each card with its coefficients reformatted, so 0.12E+03 fills its field and
  // runs into the field before.
  EXPECT_EQ(echo_lines(), (std::vector<std::string>{"RC 9.999 2.0       0.500   0.000",
                                                    "RC 0.0000.12E+03  -1.000   1.500"}));
}

TEST_F(ModelStepTest, ParameterLines) {
  State& s = st();
  s.nstube = 5;
  s.iunst = 4;
  s.isedi = 1;
  s.iso = 0;
  s.ised = 7;
  s.TEND = 2.0f;  // days
  s.UPD = 24.0f;  // hours
  s.tnalt = 50.0f;
  s.JNITOUT = 12;
  s.nu1 = 3;
  modelin::write_parameter_lines();
  units::close_all();
  // ttend is TEND in days times UPD: 2 * 24 = 48 hours; lines end in CR LF.
  EXPECT_EQ(file("par.out"),
            "nstube,iunst,isedi,iso,ised,ttend,tnal\r\n"
            "   5   4   1   0   7     48.   50.00\r\n"
            "   12    3\r\n");
}
