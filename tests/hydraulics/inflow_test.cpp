// INFLOW: boundary, suspended-load and lateral time levels, read level by
// level and interpolated to TIME, with the sediment quantities derived from
// every new level.
#include "hydraulics/inflow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "e2e/harness.h"

namespace {

using kavtest::TempDir;

std::string fmt(const char* f, auto... a) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a...);
  return buf;
}

// Hydraulic level (A2,F6.0,F8.1,1(T17,8F8.2)): eight values a line from
// column 17; continuation lines leave columns 1-16 blank.
std::string hyd(double t, double temp, const std::vector<double>& v) {
  std::string s = fmt("HL%6.1f%8.1f", t, temp);
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0 && k % 8 == 0) s.append("\n").append(16, ' ');
    s += fmt("%8.2f", v[k]);
  }
  return s + "\n";
}

// Suspended-load and lateral levels (A2,F6.2,1(T9,9F8.2)).
std::string lvl(double t, const std::vector<double>& v) {
  std::string s = fmt("SL%6.2f", t);
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0 && k % 9 == 0) s.append("\n").append(8, ' ');
    s += fmt("%8.2f", v[k]);
  }
  return s + "\n";
}

// Volume of solids (ft3) of R tonnes per day over a sediment step of dt days.
double solids(double R, double sgrav, double dt) { return R / 0.9072 * 32.04 / sgrav * dt; }

struct Outcome {
  int code = -1;    // stop code, -1 when none
  int status = -1;  // status of a fatal diagnostic, -1 when none
  std::string message;
};

// A link of three points from the inflow node 1 (discharge series 1, its
// tributary sediment series 2) to the outflow node 2 (stage series 3).
class Inflow : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::reset_state();
    kav::units::reset();
    kav::State& s = kav::st();
    for (int k = 1; k <= 3; ++k) s.CONV(k) = 1.0f;
    s.UPD = 1.0f;
    s.TDAT = -9999.0f;
    s.SGRAV = 2.65f;
    s.DTSED = 1.0f;
    s.JLINKS = 1;
    s.II(1) = 3;
    s.LFAC(1) = 1.0f;
    s.JNODES = 2;
    s.NTYPE(1) = 0;
    s.NINQ(1) = 1;
    s.KK(1) = 1;
    s.LL(1, 1) = 1;
    s.NTYPE(2) = 2;
    s.NINQ(2) = -3;
    s.KK(2) = 1;
    s.LL(2, 1) = -1;
    s.NSER = 3;
    for (int I = 1; I <= 3; ++I) {
      s.REACH(I, 1) = 1000.0f;
      s.RH(I, 1) = 5.0f;
      s.SF(I, 1) = 0.0005f;
    }
  }
  void TearDown() override { kav::units::reset(); }

  void open(const std::string& h, const std::string& sus = "", const std::string& lat = "") {
    dir.write("hyd.dat", h);
    dir.write("sus.dat", sus);
    dir.write("lat.dat", lat);
    kav::units::open_existing(5, (dir.path() / "hyd.dat").string());
    kav::units::open_existing(11, (dir.path() / "sus.dat").string());
    kav::units::open_existing(88, (dir.path() / "lat.dat").string());
    kav::units::open_created(3, (dir.path() / "echo.out").string());
    kav::units::open_created(4, (dir.path() / "main.out").string());
  }

  Outcome call_at(double time) {
    kav::st().TIME = static_cast<float>(time);
    Outcome o;
    try {
      kav::INFLOW();
    } catch (const kav::StopCode& c) {
      o.code = c.code;
      o.message = c.reason;
    } catch (const kav::Fatal& f) {
      o.status = f.status;
      o.message = f.message;
    }
    return o;
  }

  std::string output(const std::string& name) {
    kav::units::close(3);
    kav::units::close(4);
    return dir.read(name);
  }

  // Three size classes: 0.1 and 0.3 mm settle slowly enough to be suspended
  // over the default points (u* = sqrt(32.2 * 5 * 0.0005) = 0.28 ft/s), 8 mm
  // does not.
  void three_classes() {
    kav::State& s = kav::st();
    s.iso = 1;
    s.Nf = 3;
    const double mm[] = {0.1, 0.3, 8.0};
    for (int c = 1; c <= 3; ++c) s.dD(c) = static_cast<float>(mm[c - 1] * 0.0032808396);
    s.NCSER = 1;
    s.NINC(1) = -1;
    s.TRIBPDF(1, 1) = 0.2f;
    s.TRIBPDF(2, 1) = 0.3f;
    s.TRIBPDF(3, 1) = 0.5f;
  }

  TempDir dir;
};

TEST_F(Inflow, ReadsLevelByLevelAndInterpolatesToTime) {
  open(hyd(0, 50, {100, 0, 10}) + hyd(2, 60, {200, 0, 12}) + hyd(4, 70, {300, 0, 20}));
  const kav::State& s = kav::st();
  struct Case {
    double time;
    int lines_read;  // lines of unit 5 read so far
    float q, stage, temp;
  };
  // The first call reads two levels (the first one's predecessor is the
  // start value); a time equal to a data time reads the next level and
  // takes the data time from the later interval.
  const Case cases[] = {
      {0.0, 2, 100.0f, 10.0f, 50.0f}, {0.5, 2, 125.0f, 10.5f, 52.5f},
      {1.5, 2, 175.0f, 11.5f, 57.5f}, {2.0, 3, 200.0f, 12.0f, 60.0f},
      {3.0, 3, 250.0f, 16.0f, 65.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    Outcome o = call_at(c.time);
    ASSERT_EQ(o.code, -1);
    ASSERT_EQ(o.status, -1) << o.message;
    EXPECT_EQ(kav::units::line_number(5), c.lines_read);
    EXPECT_FLOAT_EQ(s.VAL(1), c.q);
    EXPECT_FLOAT_EQ(s.VAL(3), c.stage);
    EXPECT_FLOAT_EQ(s.TEMPW, c.temp);
  }
  EXPECT_FLOAT_EQ(s.TDATO, 2.0f);
  EXPECT_FLOAT_EQ(s.TDAT, 4.0f);
  EXPECT_FLOAT_EQ(s.VQIN(1), 300.0f);

  // Every level is echoed as read after its time line; the main listing
  // shows the level with the odd series as discharges and the last as stage.
  const std::string echo = output("echo.out");
  EXPECT_NE(
      echo.find(
          "    SIMULATE TIME=        2.00000\r\nHL    4.    70.0  300.00    0.00   20.00\r\n"),
      std::string::npos)
      << echo;
  const std::string main = output("main.out");
  EXPECT_NE(main.find("    TIME-DEPENDENT DATAREAD FOR TDAT=   2.0:"), std::string::npos) << main;
  EXPECT_NE(main.find("TDAT=   2.0:   60.0  200.00   12.0000    \r\n"), std::string::npos) << main;
}

TEST_F(Inflow, LevelsInHoursAreKeptInDays) {
  kav::State& s = kav::st();
  s.UPD = 24.0f;
  open(hyd(0, 50, {100, 0, 10}) + hyd(12, 50, {200, 0, 10}));
  Outcome o = call_at(0.25);  // 6 hours
  ASSERT_EQ(o.code, -1);
  EXPECT_FLOAT_EQ(s.TDAT, 0.5f);
  EXPECT_FLOAT_EQ(s.VAL(1), 150.0f);
}

TEST_F(Inflow, ADryUpstreamEndDoesNotMatterWithoutTheSuspendedLoad) {
  kav::State& s = kav::st();
  s.SF(3, 1) = std::nanf("");  // zero discharge over zero conveyance
  open(hyd(0, 50, {100, 0, 10}) + hyd(2, 50, {200, 0, 10}));
  Outcome o = call_at(1.0);
  EXPECT_EQ(o.status, -1) << o.message;
  EXPECT_FLOAT_EQ(s.VAL(1), 150.0f);
}

TEST_F(Inflow, DataEndingBeforeTheTimeStopsWith777AndItsLine) {
  struct Case {
    const char* what;
    int iso, ilat, nser;
    std::string hyd, sus, lat;
    float upd, delt0, time;
    const char* line;
  };
  const std::string two = hyd(0, 50, {100, 0, 10}) + hyd(24, 50, {200, 0, 10});
  const std::string nine =
      hyd(0, 50, {1, 2, 3, 4, 5, 6, 7, 8, 9}) + hyd(24, 50, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const Case cases[] = {
      {"hydraulic input ends", 0, 0, 3, two, "", "", 24.0f, 6.0f, 1.5f,
       " ERROR: tTIME=  30.0 EXCEEDS LAST INFLOW DATA TDAT=  24.0"},
      // The input that ends is named with its own last data time.
      {"suspended input ends", 1, 0, 3, two, lvl(0, {}), "", 1.0f, 1.0f, 0.0f,
       " ERROR: tTIME=   5.0 EXCEEDS LAST INFLOW DATA TDAT=   0.0"},
      {"lateral input ends", 0, 1, 3, two, "", lvl(0, {}), 1.0f, 1.0f, 0.0f,
       " ERROR: tTIME=   5.0 EXCEEDS LAST INFLOW DATA TDAT=   0.0"},
  };
  const char* files[] = {"hyd.dat", "sus.dat", "lat.dat"};
  const char* kinds[] = {"last boundary time level", "last suspended-load time level",
                         "last lateral-inflow time level"};
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    kav::State& s = kav::st();
    s.iso = c.iso;
    s.ILAT = c.ilat;
    s.NSER = c.nser;
    s.UPD = c.upd;
    s.DELT0 = c.delt0;
    s.ITPREV = 5;
    open(c.hyd, c.sus, c.lat);
    Outcome o = call_at(c.time);
    EXPECT_EQ(o.code, 777) << o.message;
    EXPECT_NE(o.message.find(kinds[k]), std::string::npos) << o.message;
    EXPECT_NE(o.message.find(files[k]), std::string::npos) << o.message;
    ++k;
    const std::string main = output("main.out");
    EXPECT_NE(main.find(std::string("\r\n********************") + c.line + "\r\n"),
              std::string::npos)
        << main;
  }
}

// A level whose continuation line the file does not hold, a blank line inside
// the table and a level cut short by the end of the file are unreadable
// input naming the file and the line, not levels of zeros or the end of the
// data. Blank lines that only close the file are its end.
TEST_F(Inflow, BlankAndCutLevelsAreInputErrors) {
  const std::string two = hyd(0, 50, {100, 0, 10}) + hyd(24, 50, {200, 0, 10});
  const std::string nine =
      hyd(0, 50, {1, 2, 3, 4, 5, 6, 7, 8, 9}) + hyd(24, 50, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::string cut = two;
  cut.resize(cut.rfind("   10.00"));  // the stage of the last level missing, no line end
  struct Case {
    const char* what;
    int nser;
    std::string hyd;
    float time;
    int status, code;
    const char* text;
  } cases[] = {
      {"level without its continuation line", 9,
       nine.substr(0, nine.rfind('\n', nine.size() - 2) + 1), 1.0f, 2, -1,
       "line 3: the time level that begins at line 3 needs 2 lines; the file ends after its line "
       "1"},
      {"blank line inside the table", 3,
       hyd(0, 50, {100, 0, 10}) + "   \n" + hyd(24, 50, {200, 0, 10}), 1.0f, 2, -1,
       "line 2: a blank line inside the table of time levels"},
      {"blank lines closing the file", 3, two + "\n  \n", 30.0f, -1, 777, ""},
      {"level cut short by the end of the file", 3, cut, 1.0f, 2, -1,
       "line 2: the record is cut short by the end of the file (columns 33-40 are missing)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    kav::State& s = kav::st();
    s.NSER = c.nser;
    s.UPD = 1.0f;
    s.DELT0 = 1.0f;
    open(c.hyd);
    Outcome o = call_at(c.time);
    EXPECT_EQ(o.status, c.status) << o.message;
    EXPECT_EQ(o.code, c.code) << o.message;
    EXPECT_NE(o.message.find(c.text), std::string::npos) << o.message;
  }
}

TEST_F(Inflow, LevelTimesOfTheOtherInputsMustMatch) {
  struct Case {
    int iso, ilat;
    std::string sus, lat;
    int code;
  };
  const Case cases[] = {
      {1, 0, lvl(0, {}) + lvl(2.5, {}), "", 1993},
      {0, 1, "", lvl(0, {}) + lvl(2.5, {}), 1892},
      {1, 1, lvl(0, {}) + lvl(2, {}), lvl(0, {}) + lvl(2, {}), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    SetUp();
    kav::State& s = kav::st();
    s.iso = c.iso;
    s.ILAT = c.ilat;
    open(hyd(0, 50, {100, 0, 10}) + hyd(2, 50, {200, 0, 10}), c.sus, c.lat);
    EXPECT_EQ(call_at(0.0).code, c.code);
  }
}

TEST_F(Inflow, BadLevelsEndTheRunNamingTheUnitAndTheFile) {
  struct Case {
    const char* what;
    int ilat;
    std::string hyd, lat;
    const char* unit;
    const char* line;
  };
  const Case cases[] = {
      {"non-numeric field", 0,
       hyd(0, 50, {100, 0, 10}) + "HL   2.0    50.0   abcde    0.00   10.00\n", "",
       "unit 5 (file \"", "line 2"},
      {"non-numeric lateral field", 1, hyd(0, 50, {100, 0, 10}), "SL  0.00    x.yz\n",
       "unit 88 (file \"", "line 1"},
      {"time standing still", 0, hyd(0, 50, {100, 0, 10}) + hyd(0, 50, {200, 0, 10}), "",
       "unit 5 (file \"", "line 2"},
      {"time going backwards", 0,
       hyd(0, 50, {100, 0, 10}) + hyd(2, 50, {200, 0, 10}) + hyd(1, 50, {200, 0, 10}), "",
       "unit 5 (file \"", "line 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    kav::State& s = kav::st();
    s.ILAT = c.ilat;
    s.NLAT = 1;
    s.LATL(1) = 1;
    s.LATP(1) = 1;
    open(c.hyd, "", c.lat);
    Outcome o = call_at(0.0);
    if (o.status == -1) o = call_at(2.0);
    EXPECT_EQ(o.code, -1);
    EXPECT_EQ(o.status, kav::STATUS_RECORD);
    EXPECT_NE(o.message.find(c.unit), std::string::npos) << o.message;
    EXPECT_NE(o.message.find(c.ilat ? "lat.dat" : "hyd.dat"), std::string::npos) << o.message;
    EXPECT_NE(o.message.find(c.line), std::string::npos) << o.message;
  }
}

TEST_F(Inflow, MetricLevelsAreConvertedAndListedBackInMetricUnits) {
  kav::State& s = kav::st();
  s.IUNIT = 1;
  s.CONV(1) = 0.3048f;
  s.CONV(2) = 1609.344f;
  s.CONV(3) = 0.02831685f;
  // Discharge 2.831685 m3/s and stage 3.048 m, written out to their last digit.
  const std::string level = "    20.02.831685    0.00   3.048\n";
  open("HL   0.0" + level + "HL   1.0" + level);
  ASSERT_EQ(call_at(0.0).code, -1);
  EXPECT_FLOAT_EQ(s.TEMP, 68.0f);
  EXPECT_FLOAT_EQ(s.VAL(1), 100.0f);
  EXPECT_FLOAT_EQ(s.VAL(3), 10.0f);
  const std::string main = output("main.out");
  EXPECT_NE(main.find("    TIME-DEPENDENT DATAREAD FOR TDAT=   1.0:   68.0    2.83   3.04800"),
            std::string::npos)
      << main;
}

TEST_F(Inflow, TributarySedimentComesFromTheOptionTheNodeSelects) {
  struct Case {
    const char* what;
    int itrib, ninqs, iso;
    double expected_R;  // tonnes per day
    bool reduced;       // by the suspended share
  };
  // Rating of link 1: R = 2 Q^1.5 with Q = 100 cfs gives 2000.
  const Case cases[] = {
      {"series read", 0, 2, 0, 40.0, false},
      {"series read, suspended share cut", 0, 2, 1, 40.0, true},
      {"rating, the value read ignored", 1, -1, 0, 2000.0, false},
      {"rating selected, node reads none", 1, 2, 0, 0.0, false},
      {"series selected, node rates none", 0, -1, 0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    three_classes();
    kav::State& s = kav::st();
    s.iso = c.iso;
    s.ITRIB = c.itrib;
    s.NINQS(1) = c.ninqs;
    s.LFAC(1) = 0.5f;
    s.DTSED = 0.5f;
    s.SEDC1(1) = 2.0f;
    s.SEDC2(1) = 1.5f;
    const std::string sus = lvl(0, {100}) + lvl(1, {100});
    open(hyd(0, 68, {100, 40, 10}) + hyd(1, 68, {100, 40, 10}), c.iso ? sus : "");
    ASSERT_EQ(call_at(0.0).code, -1);
    // With the suspended load on, classes 1 and 2 are suspended: 0.5 of the
    // tributary gradation enters as concentration, the rest as bed material.
    if (c.iso == 1) {
      EXPECT_EQ(s.SUSLIM(1), 3);
      EXPECT_FLOAT_EQ(s.FS(1), 0.5f);
    }
    const double share = c.reduced ? 0.5 : 1.0;
    EXPECT_NEAR(s.VAL(2), solids(c.expected_R * 0.5 * share, 2.65, 0.5),
                1e-5 * solids(c.expected_R, 2.65, 0.5));
    EXPECT_FLOAT_EQ(s.VAL(1), 100.0f);
    EXPECT_FLOAT_EQ(s.VQIN(1), 100.0f);
  }
}

TEST_F(Inflow, SuspendedConcentrationIsSharedByTheSuspendedClasses) {
  struct Case {
    const char* what;
    float rh, sf;  // at the upstream end of the link
    int suslim;
    float fs;
    double conc[3];  // ppm
  };
  // 100 ppm over fractions 0.2, 0.3, 0.5.
  const Case cases[] = {
      {"coarsest class too coarse", 5.0f, 0.0005f, 3, 0.5f, {40, 60, 0}},
      {"no class too coarse: all share", 50.0f, 0.01f, 0, 0.99f, {20, 30, 50}},
      {"finest class already too coarse", 1.0f, 1e-9f, 1, 0.01f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    three_classes();
    kav::State& s = kav::st();
    s.RH(3, 1) = c.rh;
    s.SF(3, 1) = c.sf;
    open(hyd(0, 68, {100, 0, 10}) + hyd(2, 68, {100, 0, 10}), lvl(0, {100}) + lvl(2, {100}));
    ASSERT_EQ(call_at(0.0).code, -1);
    EXPECT_EQ(s.SUSLIM(1), c.suslim);
    EXPECT_FLOAT_EQ(s.FS(1), c.fs);
    double sum = 0.0;
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(s.CFR(1, k), c.conc[k - 1] * 1e-6, 1e-10) << "class " << k;
      sum += s.CFR(1, k);
    }
    if (c.suslim != 1) {
      EXPECT_NEAR(sum, 100e-6, 1e-10);
    }
  }
}

TEST_F(Inflow, ConcentrationsInterpolateAndFillOutflowNodes) {
  three_classes();
  kav::State& s = kav::st();
  // The outflow node carries series 2; it has no tributary gradation, so its
  // concentration is shared by the bed fractions at the link's lower end.
  s.NCSER = 2;
  s.NINC(2) = -2;
  s.PBED0N(1, 1, 1) = 0.25f;
  s.PBED0N(1, 2, 1) = 0.25f;
  s.PBED0N(1, 3, 1) = 0.5f;
  // A junction-like node without a series is skipped.
  s.JNODES = 3;
  s.NINC(3) = 0;
  open(hyd(0, 68, {100, 0, 10}) + hyd(2, 68, {100, 0, 10}), lvl(0, {100, 10}) + lvl(2, {200, 30}));
  ASSERT_EQ(call_at(1.0).code, -1);
  // Halfway: 150 ppm at the inflow node, 20 ppm at the outflow node.
  EXPECT_NEAR(s.CFR(1, 1), 150e-6 * 0.4, 1e-10);
  EXPECT_NEAR(s.CFR(1, 2), 150e-6 * 0.6, 1e-10);
  EXPECT_FLOAT_EQ(s.CFR(1, 3), 0.0f);
  EXPECT_NEAR(s.CFR(2, 1), 20e-6 * 0.5, 1e-10);
  EXPECT_NEAR(s.CFR(2, 2), 20e-6 * 0.5, 1e-10);
  EXPECT_FLOAT_EQ(s.CFR(2, 3), 0.0f);
}

TEST_F(Inflow, ConcentrationFromTheTributaryLoadSharesItsSuspendedPart) {
  struct Case {
    const char* what;
    int itrib, ninqs;
    double sed_read;  // series 2 as read, tonnes per day
    double R;         // load the concentration comes from
  };
  const Case cases[] = {
      {"load read", 0, 2, 40.0, 40.0},
      {"no load read: series value", 0, 2, 0.0, -1.0},
      {"rating", 1, -1, 99.0, 2000.0},
      {"concentration option: series value", -1, 2, 40.0, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    three_classes();
    kav::State& s = kav::st();
    s.ITRIB = c.itrib;
    s.NINQS(1) = c.ninqs;
    s.SEDC1(1) = 2.0f;
    s.SEDC2(1) = 1.5f;
    open(hyd(0, 68, {100, c.sed_read, 10}) + hyd(2, 68, {100, c.sed_read, 10}),
         lvl(0, {100}) + lvl(2, {100}));
    ASSERT_EQ(call_at(0.0).code, -1);
    // The suspended part FS = 0.5 of the load, per second, over the
    // discharge, shared by classes 1 and 2 (0.2 and 0.3 of the gradation).
    const double total = c.R < 0 ? 100e-6 : 0.5 * c.R / 0.9072 * 32.04 / 2.65 / 86400.0 / 100.0;
    EXPECT_NEAR(s.CFR(1, 1), total * 0.4, 1e-6 * total);
    EXPECT_NEAR(s.CFR(1, 2), total * 0.6, 1e-6 * total);
    EXPECT_FLOAT_EQ(s.CFR(1, 3), 0.0f);
  }
}

TEST_F(Inflow, LateralInflowPerFootAtTheRecordsPoints) {
  kav::State& s = kav::st();
  s.ILAT = 1;
  s.NLAT = 2;
  s.LFAC(1) = 2.0f;
  s.DTSED = 0.5f;
  // Record 1 takes its sediment as read, record 2 by its rating 0.5 Q^2.
  s.LATL(1) = 1;
  s.LATP(1) = 2;
  s.LATL(2) = 1;
  s.LATP(2) = 3;
  s.LATR1(2) = 0.5f;
  s.LATR2(2) = 2.0f;
  s.REACH(2, 1) = 1000.0f;
  s.REACH(3, 1) = 500.0f;
  s.QLAT(1, 1) = 7.0f;  // a point no record names keeps its value
  open(hyd(0, 50, {100, 0, 10}) + hyd(2, 50, {100, 0, 10}), "",
       lvl(0, {50, 10, 20, 99}) + lvl(2, {150, 30, 40, 99}));
  ASSERT_EQ(call_at(1.0).code, -1);
  EXPECT_FLOAT_EQ(s.QLAT(2, 1), 100.0f / 1000.0f);
  EXPECT_FLOAT_EQ(s.QLAT(3, 1), 30.0f / 500.0f);
  EXPECT_FLOAT_EQ(s.QLAT(1, 1), 7.0f);
  // Halfway between the levels' sediment volumes.
  const double q1 = (solids(10 * 2, 2.65, 0.5) + solids(30 * 2, 2.65, 0.5)) / 2;
  const double q2 =
      (solids(0.5 * 20 * 20 * 2, 2.65, 0.5) + solids(0.5 * 40 * 40 * 2, 2.65, 0.5)) / 2;
  EXPECT_NEAR(s.QSLATN(2, 1), q1, 1e-5 * q1);
  EXPECT_NEAR(s.QSLATN(3, 1), q2, 1e-5 * q2);
}

TEST_F(Inflow, MetricLateralDischargeIsConvertedToCfsPerFoot) {
  kav::State& s = kav::st();
  s.IUNIT = 1;
  s.CONV(1) = 0.3048f;
  s.CONV(2) = 1609.344f;
  s.CONV(3) = 0.02831685f;
  s.ILAT = 1;
  s.NLAT = 1;
  s.LATL(1) = 1;
  s.LATP(1) = 1;
  open(hyd(0, 20, {2.83, 0, 3}) + hyd(2, 20, {2.83, 0, 3}), "", lvl(0, {10, 0}) + lvl(2, {10, 0}));
  ASSERT_EQ(call_at(0.0).code, -1);
  EXPECT_NEAR(s.QLAT(1, 1), 10.0 / 1000.0 / std::pow(0.3048, 3), 1e-6);
}

}  // namespace
