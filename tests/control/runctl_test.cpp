/*
 * Tests of reading the run-control card deck. Each test builds a RunDeck, edits the fields it
 * cares about and lets prepare_run put the deck in place. It then calls read_run_control and
 * checks the listing, the echo, the fields of the global State reached through st(), and the files
 * and units left open. A Fatal stop is either turned into an exit status by run_status or caught
 * directly to read its message. Tests that loop over cases call reset_state and units::reset
 * before each case, because State and the unit table are shared by every read.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/card_deck.h"
#include "control/control.h"

using namespace kav;
using kavtest::RunDeck;

namespace {

// Both helpers keep the same order: prepare the deck, read it, close every unit, so the listing,
// echo and station files can then be read back from disk.
class RunControlTest : public kavtest::DeckTest {
 protected:
  // Any stop escapes from read_run_control and fails the test, so use this only for decks expected
  // to read through.
  void run(const RunDeck& d) {
    prepare_run(d);
    read_run_control();
    units::close_all();
  }
  // Runs as the program does: a stop becomes the exit status.
  int run_status(const RunDeck& d) {
    prepare_run(d);
    // A stop is returned as a status rather than thrown, so close_all still runs and the next test
    // starts with no unit open.
    int status = run_with_stops([] { read_run_control(); });
    units::close_all();
    return status;
  }
};

using kavtest::contains;

}  // namespace

TEST_F(RunControlTest, ListingOfADeckWithDefaults) {
  RunDeck d;
  run(d);
  const std::string b20(20, ' ');
  // The default deck gives TBEG 0, TEND 10 and DELT 1, so ITMAX is 10/1 + 2 = 12. Its dimension
  // card holds 2 nodes, 2 links at a node, 1 link, 10 points, 2 nodes in a group, 1 group and 10
  // sections.
  const std::vector<std::string> expected = {
      b20 + "RUN CONTROL TEST",
      b20 + "SECOND TITLE LINE",
      b20 + "THIRD TITLE LINE",
      std::string(15, ' ') + std::string(50, '*'),
      "",
      "    DYNAMIC ALLOCATION PARAMETERS: NODES=   2 KMAX=   2 LINKS=   1 IMAX=  10 MAXG=   2 "
      "NGROUP=   1 NSECS=  10",
      std::string(44, ' ') + " NITOUT=   1 NBDT=   2",
      "          input and output time unit=    day",
      "",
      "",
      "  tTBEG=   0. tTEND=  10. tDELT= 1.00 ITMAX=   12 IPLINK=    0 IPNODE=    0 IPOINT=    0",
      "     IPSECT=    0 ITRIB=    0 indti=    0 iunst=    0",
      "",
      "",
      "     MITHYD=    1 IFFACT=    0 ISEDI=    0",
      "",
      "",
      "    EPSHYD=   0.01000 EPSQ=   1.00000 DRYQ=    100.00",
      "",
      "",
      "    SGRAV=    2.6500    POROS=    0.4000    THETA= 1.00     FFIMP=0.025 ALIMP= 1.00 "
      "BEIMP= 1.00",
  };
  EXPECT_EQ(listing_lines(), expected);

  const State& s = st();
  EXPECT_EQ(s.NERR, 0);
  EXPECT_EQ(s.nu1, 1);
  EXPECT_EQ(s.NULINK(1), 1);
  EXPECT_EQ(s.NUPT(1), 3);
  EXPECT_EQ(s.JNBDT, 2);
  // These counts are derived from the dimension card. JNODESI is JNODES + 1 = 3, JNODES2 is 2 *
  // JNODES = 4, and JIMAXM1 is JIMAX - 1 = 9.
  EXPECT_EQ(s.JNODESI, 3);
  EXPECT_EQ(s.JNODES2, 4);
  EXPECT_EQ(s.JIMAXM1, 9);
  EXPECT_EQ(s.MODESW, 2);
  EXPECT_EQ(s.ITMAX, 12);
  EXPECT_EQ(s.MITHYD, 1);
  EXPECT_FLOAT_EQ(s.DELT0, 1.0f);
  // The unit switch is 0 by default, so all three conversion factors stay at 1 and values are kept
  // as read.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(s.CONV(k), 1.0f);
  EXPECT_EQ(s.EPSHYD, 0.01f);
  EXPECT_EQ(s.EPSQ, 1.0f);
  EXPECT_EQ(s.DRYQ, 100.0f);
  EXPECT_EQ(s.SGRAV, 2.65f);
  EXPECT_EQ(s.POROS, 0.4f);
  EXPECT_EQ(s.THETA, 1.0f);
  EXPECT_EQ(s.PSI, 0.5f);
  EXPECT_EQ(s.FFIMP, 0.025f);
  EXPECT_EQ(s.CLONG, 5.93f);
  EXPECT_EQ(s.CTRAN, 0.23f);
  EXPECT_EQ(s.ALIMP, 1.0f);
  EXPECT_EQ(s.BEIMP, 1.0f);
  EXPECT_TRUE(s.FRMETH == "MANNING ");
  EXPECT_EQ(s.IFRIC, 1);
  // Time unit 0 is days: UPD 1 unit per day and TUNIT 86400 seconds per unit, as the TimeUnits
  // table also shows.
  EXPECT_EQ(s.UPD, 1.0f);
  EXPECT_EQ(s.TUNIT, 86400.0f);
  // The deck's single station (NU 1, on link 1 at point 3) gets a file of its own, created while
  // the deck is read.
  EXPECT_TRUE(exists("sta01.out"));
  EXPECT_TRUE(s.STAFIL(1) == "sta01.out");
}

TEST_F(RunControlTest, CardsAreEchoedAsUnderstood) {
  RunDeck d;
  d.times = {"0", "1234", "25"};  // no decimal point: two implied decimals
  run(d);
  // The echo holds each card as it was understood. The title is first, then the NU, ST and DI
  // cards at indexes 3 to 5, and the TM card at index 7.
  const auto echo = echo_lines();
  ASSERT_GE(echo.size(), 12u);
  EXPECT_EQ(echo[0], "T1RUN CONTROL TEST");
  EXPECT_EQ(echo[3], "NU     1");
  EXPECT_EQ(echo[4], "ST     1       3");
  EXPECT_EQ(echo[5], "DI     2       2       1      10       2       1      10       0");
  EXPECT_EQ(echo[7], "TM  0.00   12.34    0.25");
  EXPECT_FLOAT_EQ(st().TEND, 12.34f);
  EXPECT_EQ(st().ITMAX, 51);  // 12.34/0.25 + 2 = 51.36
  // geometry.out and ws_depth.out begin with the dimension and switch cards.
  const std::vector<std::string> head = {
      "DI     2       2       1      10       2       1      10       0",
      "SW     1       1       0       0       1       0       0       0       0"};
  EXPECT_EQ(kavtest::stripped_lines(file("geometry.out")), head);
  EXPECT_EQ(kavtest::stripped_lines(file("ws_depth.out")), head);
}

TEST_F(RunControlTest, NumberOfSteps) {
  struct Case {
    const char *tbeg, *tend, *delt;
    int itmax;
  } cases[] = {
      {"0.", "10.", "1.", 12},              // 10/1 + 2
      {"0.", "0.5", "1.", 10},              // 2.5 truncates to 2, which becomes 10
      {"0.", "1.", "1.", 3},                // 1/1 + 2: above 2, kept
      {"0.", "9.5", "1.", 11},              // 11.5 truncates toward zero
      {"2.", "5.", "0.5", 8},               // 3/0.5 + 2
      {"0.", "99999.", "1.E-30", INT_MAX},  // beyond the integers: held at the largest
  };
  // Without a reset between cases, counts and files from the previous deck would still be in State
  // and in the unit table.
  for (const auto& c : cases) {
    reset_state();
    units::reset();
    RunDeck d;
    d.times = {c.tbeg, c.tend, c.delt};
    run(d);
    EXPECT_EQ(st().ITMAX, c.itmax) << c.tbeg << " " << c.tend << " " << c.delt;
    // Even the count that overflows is held at INT_MAX without counting an error.
    EXPECT_EQ(st().NERR, 0);
  }
}

// Values no river has end the run at their card, naming the line and the
// columns of the field; blank (0) takes the default where there is one.
TEST_F(RunControlTest, ValuesNoRiverHasEndTheRunNamingLineAndColumns) {
  struct Case {
    const char* what;
    // Each captureless lambda below converts to this plain function pointer, which edits one field
    // of a fresh deck.
    void (*edit)(RunDeck&);
    const char* needle;  // "" when the deck reads
  } cases[] = {
      {"end before start",
       [](RunDeck& d) {
         d.times = {"5.", "0.", "1."};
       },
       "line 13, columns 9-16: the end time TEND = 0 lies before the start time TBEG = 5"},
      {"end at the start",
       [](RunDeck& d) {
         d.times = {"5.", "5.", "1."};
       },
       ""},
      {"no node group", [](RunDeck& d) { d.dims[RunDeck::JNGROUP] = 0; },
       "line 9, columns 41-48: JNGROUP = 0 node groups"},
      {"negative section count", [](RunDeck& d) { d.dims[RunDeck::JNSECS] = -3; },
       "line 9, columns 49-56: JNSECS = -3 section records"},
      {"sediment as light as water", [](RunDeck& d) { d.phys[0] = "1.00"; },
       "line 25, columns 3-8: the specific gravity of the sediment SGRAV = 1"},
      {"negative specific gravity", [](RunDeck& d) { d.phys[0] = "-2.65"; },
       "columns 3-8: the specific gravity of the sediment SGRAV = -2.65"},
      {"blank specific gravity", [](RunDeck& d) { d.phys[0] = ""; }, ""},
      {"a bed all pores", [](RunDeck& d) { d.phys[1] = "1.00"; },
       "line 25, columns 9-16: the porosity of the bed POROS = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_state();
    units::reset();
    RunDeck d;
    c.edit(d);
    // Catching Fatal here, instead of using run_with_stops, keeps both the status and the text of
    // the reason.
    prepare_run(d);
    std::string message;
    int status = 0;
    try {
      read_run_control();
    } catch (const Fatal& f) {
      status = f.status;
      message = f.message;
    }
    units::close_all();
    // An empty needle marks a deck that must read without a stop; the message is printed in case a
    // stop does happen. An end equal to the start is accepted, and a blank specific gravity takes
    // its default.
    if (*c.needle == '\0') {
      EXPECT_EQ(status, 0) << message;
      continue;
    }
    // Every case that stops does so with the record status. The message names the deck line (13
    // for times, 9 for dimensions, 25 for physical constants), the columns of the field and unit 5
    // with its file.
    EXPECT_EQ(status, STATUS_RECORD);
    EXPECT_NE(message.find(c.needle), std::string::npos) << message;
    EXPECT_NE(message.find("unit 5 (file \""), std::string::npos) << message;
  }
}

TEST_F(RunControlTest, HourInputIsConvertedToDays) {
  RunDeck d;
  d.trib[RunDeck::INDTI] = 1;
  d.times = {"0.", "48.", "2."};
  run(d);
  const auto l = listing_lines();
  EXPECT_TRUE(contains(l, "          input and output time unit=   hour"));
  EXPECT_TRUE(contains(l,
                       "  tTBEG=   0. tTEND=  48. tDELT= 2.00 ITMAX=   26 IPLINK=    0 "
                       "IPNODE=    0 IPOINT=    0"));
  EXPECT_TRUE(contains(l, "     IPSECT=    0 ITRIB=    0 indti=    1 iunst=    0"));
  const State& s = st();
  // In hours UPD is 24, so a TEND of 48 becomes 48/24 = 2 days and a DELT of 2 becomes 2/24.
  EXPECT_EQ(s.TEND, 2.0f);
  EXPECT_EQ(s.TBEG, 0.0f);
  EXPECT_EQ(s.DELT, static_cast<float>(2.0 / 24.0));
  EXPECT_EQ(s.DELT0, 2.0f);  // stays in input units
  // The step count comes from the hours as read: 48/2 + 2 = 26.
  EXPECT_EQ(s.ITMAX, 26);    // from the times as read
}

TEST_F(RunControlTest, TimeUnits) {
  struct Case {
    int indti;
    const char* word;
    float upd, tunit;
    int errors;
  } cases[] = {
      {0, "   day", 1.0f, 86400.0f, 0}, {1, "  hour", 24.0f, 3600.0f, 0},
      {2, "minute", 1440.0f, 60.0f, 0}, {3, "second", 86400.0f, 1.0f, 0},
      {4, "   day", 1.0f, 0.0f, 1},  // error 47; TUNIT is not set
      {-1, "   day", 1.0f, 0.0f, 1},
  };
  for (const auto& c : cases) {
    reset_state();
    units::reset();
    RunDeck d;
    d.trib[RunDeck::INDTI] = c.indti;
    // UPD counts units per day and TUNIT counts seconds per unit. For minutes, UPD is 1440 and
    // TUNIT is 60, and 1440 * 60 = 86400. An INDTI outside 0..3 counts one error; the word and UPD
    // stay at the day values and TUNIT stays 0.
    run(d);
    const State& s = st();
    EXPECT_TRUE(s.TUNITW == c.word) << c.indti;
    EXPECT_EQ(s.UPD, c.upd) << c.indti;
    EXPECT_EQ(s.TUNIT, c.tunit) << c.indti;
    EXPECT_EQ(s.NERR, c.errors) << c.indti;
    EXPECT_TRUE(
        contains(listing_lines(), std::string("          input and output time unit= ") + c.word));
  }
}

TEST_F(RunControlTest, MetricTolerances) {
  struct Case {
    const char* epshyd;
    float inside;
    const char* printed;
  } cases[] = {
      {"0.03", static_cast<float>(0.03f / 0.3048),
       "    EPSHYD=   0.03000 EPSQ=   0.50000 DRYQ=      2.83"},
      {"", 0.01f, "    EPSHYD=   0.00305 EPSQ=   0.50000 DRYQ=      2.83"},
  };
  for (const auto& c : cases) {
    reset_state();
    units::reset();
    RunDeck d;
    // IUNIT 1 reads metric input and stores it in feet, miles and cfs by dividing by CONV(1..3).
    // The listing converts back, so the default EPSHYD of 0.01 ft prints as 0.01 * 0.3048 =
    // 0.00305 m, and the DRYQ of 100 cfs prints as 2.83 m3/s.
    d.switches[RunDeck::IUNIT] = 1;
    // The tolerance fields are, in order, EPSHYD, EPSQ, DRYQ, EPSDYN, EPSYB and DELTBB. The sixth
    // physical field is EPSWIT.
    d.tol = {c.epshyd, "0.5", "", "0.002", "0.06", "0.5"};
    d.phys = {"", "", "", "", "", "0.1"};
    run(d);
    const State& s = st();
    EXPECT_EQ(s.CONV(1), 0.3048f);
    EXPECT_EQ(s.CONV(2), 1609.344f);
    EXPECT_EQ(s.CONV(3), 0.02831685f);
    EXPECT_EQ(s.EPSHYD, c.inside);
    // The expected values divide in double and round once to float, so the exact comparisons match
    // the stored values bit for bit.
    EXPECT_EQ(s.EPSQ, static_cast<float>(0.5f / static_cast<double>(0.02831685f)));
    EXPECT_EQ(s.DRYQ, 100.0f);  // the default is in cfs
    EXPECT_EQ(s.EPSYB, static_cast<float>(0.06f / static_cast<double>(0.3048f)));
    EXPECT_EQ(s.EPSWIT, static_cast<float>(0.1f / static_cast<double>(0.3048f)));
    EXPECT_EQ(s.EPSDYN, 0.002f);  // used as read
    EXPECT_EQ(s.DELTBB, 0.5f);    // input time units, as read
    EXPECT_TRUE(contains(listing_lines(), c.printed)) << c.epshyd << "\n" << listing();
  }
}

// The seventh and eighth tolerance fields, RATA and RATB, are read only when IBCTYP is 2. With
// IBCTYP 1 they stay 0 and the echo leaves them out. In metric input only RATA is converted, and
// the echo still shows 5.000 as it was read.
TEST_F(RunControlTest, RatingCurveColumnsAreReadOnlyForARatingBoundary) {
  struct Case {
    int iunit, ibctyp;
    float rata, ratb;
    const char* echo;
  } cases[] = {
      {0, 1, 0.0f, 0.0f, "TO 0.010 1.0     100.000   0.001   0.050   0.500"},
      {0, 2, 5.0f, 1.5f, "TO 0.010 1.0     100.000   0.001   0.050   0.500   5.000   1.500"},
      // Q = 5 Y**1.5 in m3/s and m is 5*0.3048**(1.5-3) in cfs and ft.
      {1, 2, static_cast<float>(5.0 * std::pow(static_cast<double>(0.3048f), -1.5)), 1.5f,
       "TO 0.010 1.0     100.000   0.001   0.050   0.500   5.000   1.500"},
  };
  for (const auto& c : cases) {
    reset_state();
    units::reset();
    RunDeck d;
    d.switches[RunDeck::IUNIT] = c.iunit;
    d.bc[RunDeck::IBCTYP] = c.ibctyp;
    d.tol = {"0.01", "1.0", "100.", "0.001", "0.05", "0.5", "5.0", "1.5"};
    run(d);
    // RATA is compared with FLOAT_EQ because the metric case expects a pow result that can differ
    // in the last bit.
    EXPECT_FLOAT_EQ(st().RATA, c.rata) << c.iunit << " " << c.ibctyp;
    EXPECT_EQ(st().RATB, c.ratb);
    EXPECT_TRUE(contains(echo_lines(), c.echo)) << file("echo.out");
  }
}

// Counts above the capacities go to the console, and the run then ends on
// the first of them: the tables cannot hold the input that follows.
TEST_F(RunControlTest, CountsAboveTheCapacitiesGoToTheConsoleAndEndTheRun) {
  RunDeck d;
  d.dims = {17, 16, 16, 201, 16, 4, 601, 0};
  d.switches[RunDeck::JNITOUT] = 51;
  d.switches[RunDeck::JNBDT] = 6;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = run_status(d);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Every count is checked before the run ends, including the derived ones. JNBDT prints 12 for 6
  // pairs, JNODESI is 17 + 1 = 18, JNODES2 is 2 * 17 = 34, and JIMAXM1 is 201 - 1 = 200.
  EXPECT_EQ(out,
            "JNODES.gt.NODES 17\nJKMAX.gt.KMAX 16\nJLINKS.gt.LINKS 16\nJIMAX.gt.IMAX 201\n"
            "JMAXG.gt.MAXG 16\nJNGROUP.gt.NGROUP 4\nJNSECS.gt.NSECS 601\n"
            "JNITOUT.gt.NITOUT 51\nJNBDT.gt.NBDT 12\nJNODESI.gt.NODESI 18\n"
            "JNODES2.gt.NODES2 34\nJIMAXM1.gt.IMAXM1 200\n");
  EXPECT_EQ(status, STATUS_CAPACITY);
  // The error stream reports only the first count that is too large, JNODES.
  EXPECT_NE(err.find("JNODES = 17 nodes, the tables hold 15"), std::string::npos) << err;
}

// Each declared count one beyond its capacity ends the run with status 5,
// naming the count, the file and the line of its card.
TEST_F(RunControlTest, EachCountOneBeyondItsCapacityEndsTheRun) {
  struct Case {
    int dim;  // index into dims, or -1
    int sw;   // index into switches, or -1
    int value;
    const char* text;
  } cases[] = {
      {0, -1, 16, "JNODES = 16 nodes, the tables hold 15"},
      {1, -1, 16, "JKMAX = 16 links at one node, the tables hold 15"},
      {2, -1, 16, "JLINKS = 16 links, the tables hold 15"},
      {3, -1, 201, "JIMAX = 201 points on one link, the tables hold 200"},
      {4, -1, 16, "JMAXG = 16 nodes in one node group, the tables hold 15"},
      {5, -1, 4, "JNGROUP = 4 node groups, the tables hold 3"},
      {6, -1, 601, "JNSECS = 601 section records, the tables hold 600"},
      {-1, RunDeck::JNITOUT, 51, "JNITOUT = 51 output times, the tables hold 50"},
      {-1, RunDeck::JNBDT, 6, "JNBDT = 6 time-step change pairs, the tables hold 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RunDeck d;
    // Each case raises one count to one above its capacity on a default deck; the remaining counts
    // stay within the tables.
    if (c.dim >= 0) d.dims[static_cast<std::size_t>(c.dim)] = c.value;
    if (c.sw >= 0) d.switches[c.sw] = c.value;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_status(d);
    // Ending the stdout capture is needed before the next case starts another capture; the console
    // text itself is not checked here.
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, STATUS_CAPACITY);
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
    EXPECT_NE(err.find("unit 5 (file"), std::string::npos) << err;
    EXPECT_NE(err.find(c.dim >= 0 ? "line 9:" : "line 11:"), std::string::npos) << err;
  }
}

TEST_F(RunControlTest, CountsAtTheCapacitiesAreSilent) {
  RunDeck d;
  // Each count is exactly at its capacity. The derived counts fit too, for example JIMAXM1 at 200
  // - 1 = 199.
  d.dims = {15, 15, 15, 200, 15, 3, 600, 0};
  d.switches[RunDeck::JNITOUT] = 50;
  d.switches[RunDeck::JNBDT] = 5;
  testing::internal::CaptureStdout();
  run(d);
  // 2*15 = 30 boundary series fit 32; 15+1 = 16 fits NODESI.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(RunControlTest, NoOutputTimesIsAnErrorAndReadingGoesOn) {
  RunDeck d;
  // No output times counts error 49 with the value 0, but reading continues through the remaining
  // cards.
  d.switches[RunDeck::JNITOUT] = 0;
  d.phys = {"2.70", "", "", "", "", ""};
  run(d);
  EXPECT_EQ(kavtest::error_numbers(listing()), std::vector<int>{49});
  EXPECT_EQ(kavtest::error_param(listing(), 0), 0.0);
  EXPECT_EQ(st().NERR, 1);
  EXPECT_EQ(st().SGRAV, 2.70f);  // the last card was read
}

TEST_F(RunControlTest, FrictionLaws) {
  struct Case {
    int ifrlaw;
    const char* word;
    int ifric, errors;
  } cases[] = {
      {0, "MANNING ", 1, 0},
      {1, "CHEZY   ", 2, 0},
      {2, "DARCY   ", 3, 0},
      {3, "        ", 0, 1},  // error 53; neither is set
  };
  for (const auto& c : cases) {
    reset_state();
    units::reset();
    RunDeck d;
    d.switches[RunDeck::IFRLAW] = c.ifrlaw;
    run(d);
    EXPECT_TRUE(st().FRMETH == c.word) << c.ifrlaw;
    EXPECT_EQ(st().IFRIC, c.ifric);
    EXPECT_EQ(st().NERR, c.errors);
  }
}

TEST_F(RunControlTest, BadSwitchesAreReportedWithTheirNumbers) {
  struct Case {
    // A pointer to a vector member of RunDeck picks the card, and index picks the field within it,
    // so one table can reach every card. Each case expects one error with its number, with the bad
    // value reported as the error's parameter.
    std::vector<int> RunDeck::*card;
    int index, value, number;
  } cases[] = {
      {&RunDeck::iter, 1, 3, 44},               // IFFACT
      {&RunDeck::bc, RunDeck::IBCTYP, -1, 45},  //
      {&RunDeck::bc, RunDeck::IDISP, 4, 46},    //
      {&RunDeck::trib, RunDeck::INDTI, 4, 47},  //
      {&RunDeck::trib, RunDeck::IUNST, 5, 48},  //
      {&RunDeck::switches, RunDeck::JNITOUT, -2, 49},
      {&RunDeck::switches, RunDeck::JNBDT, 0, 50},
      {&RunDeck::switches, RunDeck::ISUSP2, 0, 51},
      {&RunDeck::switches, RunDeck::ISUSP2, 16, 51},
      {&RunDeck::switches, RunDeck::IZBM, 4, 52},
      {&RunDeck::switches, RunDeck::IZBM, -1, 52},
      {&RunDeck::switches, RunDeck::IFRLAW, -1, 53},
      {&RunDeck::switches, RunDeck::ISO, -2147483, 54},
      {&RunDeck::switches, RunDeck::ISO, 2, 54},
  };
  for (const auto& c : cases) {
    reset_state();
    units::reset();
    RunDeck d;
    (d.*c.card)[c.index] = c.value;
    run(d);
    EXPECT_EQ(kavtest::error_numbers(listing()), std::vector<int>{c.number}) << c.number;
    EXPECT_EQ(kavtest::error_param(listing(), 0), c.value) << c.number;
    EXPECT_EQ(st().NERR, 1);
  }
}

TEST_F(RunControlTest, SeveralBadSwitchesAreListedInCardOrder) {
  RunDeck d;
  d.switches[RunDeck::JNITOUT] = 0;
  d.switches[RunDeck::ISUSP2] = 0;
  d.times = {"0.", "10.", "0."};
  d.trib[RunDeck::INDTI] = 7;
  d.bc[RunDeck::IBCTYP] = 3;
  d.iter[1] = 9;
  run(d);
  // Errors appear in the order the cards are read (switches, times, time unit, boundary,
  // iteration), not in the order of their numbers, and each one is counted.
  EXPECT_EQ(kavtest::error_numbers(listing()), (std::vector<int>{49, 51, 22, 47, 45, 44}));
  EXPECT_EQ(st().NERR, 6);
}

TEST_F(RunControlTest, StepThatIsNotPositiveIsAnError) {
  // A zero, negative or blank step counts error 22. A blank reads as 0, which matches atof("").
  // ITMAX then falls back to 10.
  for (const char* delt : {"0.", "-1.", ""}) {
    reset_state();
    units::reset();
    RunDeck d;
    d.times = {"0.", "10.", delt};
    run(d);
    EXPECT_EQ(kavtest::error_numbers(listing()), std::vector<int>{22}) << delt;
    EXPECT_EQ(kavtest::error_param(listing(), 0), std::atof(delt));
    EXPECT_EQ(st().ITMAX, 10);
  }
}

// A stop that ends a run early is not a success: its status is not 0, and
// the reason names the card.
// The step count is formed in 4-byte arithmetic like the times it is formed
// from: (0.9 - 0.1)/0.1 + 2 is 10 there, 9.9999996 in 8-byte arithmetic.
TEST_F(RunControlTest, StepCountInFourByteReals) {
  RunDeck d;
  d.times = {"0.10", "0.90", "0.10"};
  run(d);
  EXPECT_EQ(st().ITMAX, 10);
}

TEST_F(RunControlTest, MoreThanFiftyStationsStopWithTheTextAndAStatusOfTheirOwn) {
  RunDeck d;
  // A station count of 51 is more than the limit of 50. The run stops with status 12 and the text
  // nu1.gt.itexil, before any station file is created.
  d.nu1 = 51;
  testing::internal::CaptureStderr();
  int status = run_status(d);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 12);
  EXPECT_NE(err.find("STOP nu1.gt.itexil: unit 5"), std::string::npos) << err;
  EXPECT_NE(err.find("51 output stations"), std::string::npos) << err;
  EXPECT_FALSE(exists("sta01.out"));  // stopped before any station file
}

TEST_F(RunControlTest, FiftyStationsHaveFilesOfTheirOwn) {
  RunDeck d;
  d.nu1 = 50;
  d.stations.clear();
  // Links cycle through 2, 3, 1 as j goes from 1 to 50, and each station sits at point j.
  for (int j = 1; j <= 50; ++j) d.stations.push_back({1 + j % 3, j});
  d.switches[RunDeck::ILAT] = 1;
  // The lateral input holds three title lines, comment lines starting with **, an NL count, one LA
  // record per inflow and then the TL time levels.
  lat =
      "L1LATERAL\nL2\nL3\n** count\nNL     1\n** records\nLA     2       7  0.5000  1.2500\n"
      "** time levels\nTL  0.00\n";
  prepare_run(d);
  read_run_control();
  // Stations 38 and 48 would share units 78 and 88 with the lateral input
  // under a 40+J numbering; here every station keeps a file of its own.
  EXPECT_EQ(units::file_name(88), "lat.dat");
  for (int j = 1; j <= 50; ++j) {
    // Each station unit and file name comes from its index, and each differs from unit 88, where
    // the lateral input stays open.
    EXPECT_EQ(units::file_name(station_unit(j)), station_name(j));
    EXPECT_TRUE(st().STAFIL(j) == station_name(j));
    EXPECT_EQ(st().NULINK(j), 1 + j % 3);
    EXPECT_EQ(st().NUPT(j), j);
  }
  EXPECT_EQ(st().LATL(1), 2);
  // The reader stops just before the time levels, so the first TL line is the next line to be read
  // from unit 88.
  EXPECT_EQ(units::next_line(88), "TL  0.00");
  units::close_all();
  for (int j = 1; j <= 50; ++j) EXPECT_TRUE(exists(station_name(j)));
}

TEST_F(RunControlTest, LateralInflowTable) {
  RunDeck d;
  d.switches[RunDeck::ILAT] = 1;
  lat =
      "L1LATERAL INFLOW TITLE\nL2\nL3\n** count\nNL     2\n** link point r1 r2\n"
      "LA     1       2  0.5000  1.2500\nLA     1       3      25  0.0000\n** time levels\n"
      "TL  0.00    1.00\n";
  prepare_run(d);
  read_run_control();
  const State& s = st();
  EXPECT_EQ(s.NLAT, 2);
  EXPECT_EQ(s.LATL(1), 1);
  EXPECT_EQ(s.LATP(1), 2);
  EXPECT_EQ(s.LATR1(1), 0.5f);
  EXPECT_EQ(s.LATR2(1), 1.25f);
  EXPECT_EQ(s.LATP(2), 3);
  EXPECT_FLOAT_EQ(s.LATR1(2), 0.0025f);  // four implied decimals
  // Positioned at the first time level.
  EXPECT_EQ(units::next_line(88), "TL  0.00    1.00");
  units::close_all();
  const auto echo = echo_lines();
  EXPECT_TRUE(contains(echo, "L1LATERAL INFLOW TITLE"));
  EXPECT_TRUE(contains(echo, "NL     2"));
  EXPECT_TRUE(contains(echo, "LA     1       2  0.5000  1.2500"));
  // The echo shows the four-decimal value as it was understood, 0.0025, not the raw 25.
  EXPECT_TRUE(contains(echo, "LA     1       3  0.0025  0.0000"));
}

TEST_F(RunControlTest, LateralInflowTableBeyondItsCapacityEndsTheRun) {
  RunDeck d;
  d.switches[RunDeck::ILAT] = 1;
  // NL 601 is one above the table capacity of 600, so the run stops at the count, before any LA
  // record is stored.
  lat = "L1\nL2\nL3\n** count\nNL   601\n** records\nLA     1       2  0.5000  1.2500\n";
  testing::internal::CaptureStderr();
  int status = run_status(d);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, STATUS_CAPACITY);
  EXPECT_NE(err.find("NLAT = 601"), std::string::npos) << err;
  EXPECT_EQ(st().LATL(1), 0);  // nothing stored
}

TEST_F(RunControlTest, LateralInflowSwitchOffLeavesTheFileUnread) {
  RunDeck d;
  // With ILAT at 0 the lateral file is never read, so NLAT stays 0 and no error is counted.
  lat = "";  // must exist, is not read
  run(d);
  EXPECT_EQ(st().NLAT, 0);
  EXPECT_EQ(st().NERR, 0);
}

TEST_F(RunControlTest, SuspendedLoadTitles) {
  for (int ipsus : {1, 0}) {
    reset_state();
    units::reset();
    RunDeck d;
    d.switches[RunDeck::ISO] = 1;
    d.prints[RunDeck::IPSUS] = ipsus;
    // The suspended-load titles are always echoed. They are copied to sus.out, indented 20 spaces
    // and followed by a rule of 60 stars, only when IPSUS is set. TITLE(1,1) keeps the first eight
    // characters.
    run(d);
    const std::string b20(20, ' ');
    const std::vector<std::string> with_prints = {b20 + "SUSPENDED LOAD TITLE",
                                                  b20 + "SECOND SUSPENDED TITLE", b20 + "THIRD",
                                                  std::string(15, ' ') + std::string(60, '*')};
    EXPECT_EQ(kavtest::stripped_lines(file("sus.out")),
              ipsus ? with_prints : std::vector<std::string>{});
    EXPECT_TRUE(contains(echo_lines(), "S1SUSPENDED LOAD TITLE"));
    EXPECT_TRUE(st().TITLE(1, 1) == "SUSPENDE");
  }
}

TEST_F(RunControlTest, SuspendedLoadInputMustExistEvenWhenUnused) {
  RunDeck d;
  // The suspended-load input is opened with the deck's default switches, so removing it stops the
  // read with the record status and names sus.dat.
  no_sus = true;
  testing::internal::CaptureStderr();
  int status = run_status(d);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, STATUS_RECORD);
  EXPECT_NE(err.find("sus.dat"), std::string::npos) << err;
}
