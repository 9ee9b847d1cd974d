/*
 * Checks READCRO, which reads the cross-section deck on unit 5 into the per-point slots of the
 * links, against decks built here as fixed-column text. The helpers write NS header cards, GR
 * coordinate cards and SB subsection cards in the same layout the echo listing shows. Each test
 * declares its links with link() and sets any flags before open_deck(), because open_deck() reads
 * IRDCRO to choose the number of heading lines. The test then calls READCRO and checks the state
 * and the listings on units 3, 4 and 8, or catches the StopCode or Fatal it throws. listing()
 * flushes the units before it reads a file.
 */
#include "hydraulics/readcro.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/capacities.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "e2e/harness.h"

namespace {

using kav::st;

// One section of a test deck: points as (elevation, station) pairs.
struct Sec {
  // Number written on the header; the decks here end with a section numbered zero or below, while
  // link() names sections by their positive number.
  int secn;
  std::vector<std::pair<float, float>> zx;
  float shift = 0.0f, scale = 1.0f;
  // Written in F8.1 fields, so only one decimal reaches the deck; for example 3.048 is read as
  // 3.0.
  float xbl = -100.0f, xbr = 500.0f, zhard = -50.0f, zfill = 900.0f, cloc = 0.3f;
  // Lets a header claim a count that differs from the pairs given, as the negative-count capacity
  // case needs.
  int n = AUTO;  // number of points on the header; AUTO: the number of pairs
  // Sentinel value that no case passes as a real count.
  static constexpr int AUTO = -99999;
};

// The section number is I6 after "NS", then the count is I8 and shift and scale are F8.2, so the
// scale occupies columns 24 to 31; the 1e-40 case overwrites exactly that field.
std::string header_card(const Sec& s) {
  char b[128];
  std::snprintf(b, sizeof b, "NS%6d%8d%8.2f%8.2f%8.1f%8.1f%8.1f%8.1f%8.1f", s.secn,
                s.n != Sec::AUTO ? s.n : static_cast<int>(s.zx.size()), s.shift, s.scale, s.xbl,
                s.xbr, s.zhard, s.zfill, s.cloc);
  return b;
}

// Coordinate records: five pairs a record, the first elevation in F6.2.
std::string coordinate_cards(const std::vector<std::pair<float, float>>& zx) {
  std::string out;
  char b[32];
  for (std::size_t i = 0; i < zx.size(); ++i) {
    if (i % 5 == 0) {
      if (i > 0) out += '\n';
      out += "GR";
    }
    // The leading six-column field makes "GR" plus the first elevation fill eight columns, so
    // every field starts on a multiple of eight; {5,100} becomes "GR  5.00  100.00".
    std::snprintf(b, sizeof b, i % 5 == 0 ? "%6.2f%8.2f" : "%8.2f%8.2f", zx[i].first, zx[i].second);
    out += b;
  }
  return zx.empty() ? out : out + "\n";
}

// A negative count writes the number of stations; an explicit count lets a card claim more or
// fewer than it lists.
std::string subsection_card(const std::vector<float>& xs, int count = -1) {
  char b[32];
  std::snprintf(b, sizeof b, "SB%6d", count >= 0 ? count : static_cast<int>(xs.size()));
  std::string out = b;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // The eight-column count field plus nine stations fill 80 columns, so the tenth station goes
    // on a continuation line.
    if (i == 9) out += "\n";
    std::snprintf(b, sizeof b, "%8.2f", xs[i]);
    out += b;
  }
  return out + "\n";
}

std::string section(const Sec& s) { return header_card(s) + "\n" + coordinate_cards(s.zx); }

// Splits text already read into memory, unlike the fixture helper of the same name, which reads a
// file; a trailing CR is dropped from each line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Listing records are padded with blanks, so comparisons ignore trailing spaces only.
std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ReadcroTest : public ::testing::Test {
 protected:
  // Sets all three conversion factors to 1, while fresh_state() sets only CONV(1); tests that
  // change CONV(1) get values divided by it when read.
  void SetUp() override {
    kav::reset_state();
    kav::units::reset();
    auto& s = st();
    for (int k = 1; k <= 3; ++k) s.CONV(k) = 1.0f;
  }
  void TearDown() override { kav::units::reset(); }

  // A fresh state in English units, for each case of a table.
  kav::State& fresh_state() {
    // Resetting both the state and the units between table cases keeps a previous case's sections
    // and open files from reaching the next.
    kav::reset_state();
    kav::units::reset();
    auto& s = st();
    s.CONV(1) = 1.0f;
    return s;
  }

  // A link of the given section numbers, point 1 first; stations in miles.
  void link(int L, const std::vector<int>& secs, float rm0 = 10.0f) {
    // JLINKS only grows, so declaring link 2 after link 1 keeps both.
    auto& s = st();
    s.JLINKS = std::max(s.JLINKS, L);
    s.II(L) = static_cast<int>(secs.size());
    for (int I = 1; I <= s.II(L); ++I) {
      // Stored negated; after READCRO, NSEC holds the record index instead, as the first test
      // checks.
      s.NSEC(I, L) = -secs[I - 1];
      s.RM(I, L) = rm0 + 0.5f * (I - 1);
    }
  }

  // Opens the deck (two or three headings added) as unit 5 and the listings.
  void open_deck(const std::string& body) {
    const int nhead = st().IRDCRO != 0 ? 3 : 2;
    std::string text;
    for (int h = 0; h < nhead; ++h) text += "heading line\n";
    dir_.write("deck.hyd", text + body);
    // The deck is read on unit 5; units 3, 4 and 8 take the echo, main and output-section
    // listings.
    kav::units::open_existing(5, (dir_.path() / "deck.hyd").string());
    kav::units::open_created(3, (dir_.path() / "echo.out").string());
    kav::units::open_created(4, (dir_.path() / "main.out").string());
    kav::units::open_created(8, (dir_.path() / "sect.out").string());
  }

  std::vector<std::string> listing(int unit) {
    // Lines still buffered in the units would otherwise be missing from the file.
    kav::units::flush_all();
    // Any unit other than 3 or 4 reads the output-section file.
    const char* name = unit == 3 ? "echo.out" : unit == 4 ? "main.out" : "sect.out";
    return lines_of(dir_.read(name));
  }

  kavtest::TempDir dir_;
};

TEST_F(ReadcroTest, StoresSlotsWallsLimitsAndThalweg) {
  link(1, {20, 10, 20, 10});  // points 2 and 4 share section 10, 1 and 3 section 20
  Sec a{10, {{5, 100}, {3, 110}, {1.5, 110}, {2, 120}, {4, 130}, {6, 140}}};  // equal stations pass
  // Stations are multiplied by the scale and elevations raised by the shift, so (5, 100) is stored
  // as station 200, elevation 15.
  a.scale = 2.0f;
  a.shift = 10.0f;
  Sec b{20, {{12, 0}, {11, 10}, {13, 20}}};
  // A third record without points, which no link point names; it is stored and its header echoed.
  Sec c{0, {}};
  open_deck(section(a) + section(b) + section(c));
  kav::READCRO();

  auto& s = st();
  EXPECT_EQ(s.NSECR, 3);
  // NSEC now holds the record index; NSECN the user number at the first point.
  EXPECT_EQ(s.NSEC(1, 1), 2);
  EXPECT_EQ(s.NSEC(2, 1), 1);
  EXPECT_EQ(s.NSEC(3, 1), 2);
  EXPECT_EQ(s.NSEC(4, 1), 1);
  EXPECT_EQ(s.NSECN(1, 1), 20);
  EXPECT_EQ(s.NSECN(2, 1), 10);
  EXPECT_EQ(s.NSECN(4, 1), 0);

  // Point 2: scaled stations, shifted elevations, heading slot and walls.
  const int n = 6;
  EXPECT_EQ(s.NXN(2, 1), n);
  EXPECT_FLOAT_EQ(s.XN(2, 1, 1), 10.5f * 5280.0f);
  // The heading slot of ZN holds the number of points.
  EXPECT_EQ(s.ZN(2, 1, 1), 6.0f);
  // The left wall takes the first scaled station, 100 * 2 = 200.
  EXPECT_EQ(s.XN(2, 1, 2), 200.0f);
  EXPECT_EQ(s.ZN(2, 1, 2), 99999.0f);
  const float xs[n] = {200, 220, 220, 240, 260, 280};
  const float zs[n] = {15, 13, 11.5, 12, 14, 16};
  for (int j = 0; j < n; ++j) {
    EXPECT_EQ(s.XN(2, 1, j + 3), xs[j]) << j;
    EXPECT_EQ(s.ZN(2, 1, j + 3), zs[j]) << j;
  }
  // The right wall is 1 ft beyond the last scaled station, 280 + 1.
  EXPECT_EQ(s.XN(2, 1, n + 3), 281.0f);
  EXPECT_EQ(s.ZN(2, 1, n + 3), 99999.0f);
  // Lowest shifted elevation: 1.5 + 10.
  EXPECT_EQ(s.TALWG(2, 1), 11.5f);
  EXPECT_EQ(s.XBLN(2, 1), -100.0f);
  EXPECT_EQ(s.XBRN(2, 1), 500.0f);
  EXPECT_EQ(s.ZHARDN(2, 1), -50.0f);
  EXPECT_EQ(s.ZFILLN(2, 1), 900.0f);
  EXPECT_FLOAT_EQ(s.CLOCN(2, 1), 0.3f);
  // One subsection ending at the last station after scaling.
  EXPECT_EQ(s.NSUBN(2, 1), 1);
  // The last deck station 140 times the scale 2.
  EXPECT_EQ(s.XSUBN(2, 1, 1), 280.0f);

  // The shared section gives point 4 the same slots; its own station.
  for (int j = 2; j <= n + 3; ++j) {
    EXPECT_EQ(s.XN(4, 1, j), s.XN(2, 1, j)) << j;
    EXPECT_EQ(s.ZN(4, 1, j), s.ZN(2, 1, j)) << j;
  }
  // Point 4 is at 10 + 3 * 0.5 = 11.5 miles.
  EXPECT_FLOAT_EQ(s.XN(4, 1, 1), 11.5f * 5280.0f);
  EXPECT_EQ(s.TALWG(4, 1), 11.5f);

  // A section without points that no point takes: stored, no coordinate
  // record read.
  EXPECT_EQ(s.NPTSEC(3), 0);

  // Echo: every header and coordinate record with its own layout; no
  // station message on the main listing.
  auto echo = listing(3);
  // Section a echoes a header and two GR records (six pairs), b a header and one record, and c
  // only its header: six lines in all.
  ASSERT_EQ(echo.size(), 6u);
  EXPECT_EQ(rstrip(echo[0]),
            "NS    10       6   10.00    2.00  -100.0   500.0   -50.0   900.0     0.3");
  EXPECT_EQ(rstrip(echo[1]),
            "GR  5.00  100.00    3.00  110.00    1.50  110.00    2.00  120.00    4.00  130.00");
  EXPECT_EQ(rstrip(echo[2]), "GR  6.00  140.00");
  EXPECT_EQ(rstrip(echo[5]),
            "NS     0       0    0.00    1.00  -100.0   500.0   -50.0   900.0     0.3");
  // The two equal stations at 110 raise no station error, so nothing reaches the main listing.
  EXPECT_TRUE(listing(4).empty());
}

TEST_F(ReadcroTest, ConvertsMetricSections) {
  auto& s = st();
  s.CONV(1) = 0.3048f;
  link(1, {7});
  Sec a{-7, {{3.05f, 30.48f}, {6.10f, 60.96f}}};
  a.xbl = 3.048f;  // F8.1 keeps 3.0
  open_deck(section(a));
  kav::READCRO();
  // The header's -7 is stored as 7.
  EXPECT_EQ(s.SECNUM(1), 7);
  EXPECT_EQ(s.NSECN(1, 1), 7);
  // 30.48 / 0.3048 = 100.
  EXPECT_FLOAT_EQ(s.XN(1, 1, 3), 100.0f);
  EXPECT_FLOAT_EQ(s.ZN(1, 1, 4), static_cast<float>(6.10f / 0.3048f));
  EXPECT_FLOAT_EQ(s.XBLN(1, 1), static_cast<float>(3.0 / 0.3048f));
  EXPECT_FLOAT_EQ(s.CLOCN(1, 1), 0.3f);  // not converted
}

TEST_F(ReadcroTest, ThalwegOfASectionAboveTheStartValue) {
  link(1, {1});
  Sec a{-1, {{5, 0}, {3, 10}, {7, 20}}};
  a.shift = 10000.0f;
  open_deck(section(a));
  kav::READCRO();
  // The lowest elevation 3 shifted by 10000.
  EXPECT_EQ(st().TALWG(1, 1), 10003.0f);
}

TEST_F(ReadcroTest, ReadsSubsectionRecordsWithContinuation) {
  auto& s = st();
  // Each header is now followed by an SB record, and open_deck writes three headings.
  s.IRDCRO = 1;
  link(1, {1, 2, 3});
  Sec a{1, {{5, 0}, {3, 10}, {7, 20}}};
  a.scale = 2.0f;  // boundaries are not scaled
  Sec b{2, {{5, 0}, {3, 10}}};
  Sec c{-3, {{5, 0}, {3, 10}}};
  // Ten boundaries, so subsection_card puts the tenth, 10.5, on a continuation line.
  const std::vector<float> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10.5};
  open_deck(header_card(a) + "\n" + subsection_card({4.5, 12.25, 40}) + coordinate_cards(a.zx) +
            header_card(b) + "\n" + subsection_card(ten) + coordinate_cards(b.zx) + header_card(c) +
            "\n" + subsection_card({}) + coordinate_cards(c.zx));
  kav::READCRO();

  EXPECT_EQ(s.NSUBN(1, 1), 3);
  EXPECT_EQ(s.XSUBN(1, 1, 1), 4.5f);
  EXPECT_EQ(s.XSUBN(1, 1, 2), 12.25f);
  EXPECT_EQ(s.XSUBN(1, 1, 3), 40.0f);
  EXPECT_EQ(s.NSUBN(2, 1), 10);
  for (int j = 1; j <= 10; ++j) EXPECT_EQ(s.XSUBN(2, 1, j), ten[j - 1]) << j;
  // A count of zero: one subsection ending at the last station.
  EXPECT_EQ(s.NSUBN(3, 1), 1);
  // The last station of section c, 10, with a scale of 1.
  EXPECT_EQ(s.XSUBN(3, 1, 1), 10.0f);
  // The coordinates after the continuation line are read in their place.
  EXPECT_EQ(s.XN(2, 1, 4), 10.0f);
  // The subsection records are not echoed.
  auto echo = listing(3);
  // Three headers and three single GR records; the SB lines and their continuation are absent.
  ASSERT_EQ(echo.size(), 6u);
  for (const auto& l : echo) EXPECT_TRUE(l.rfind("NS", 0) == 0 || l.rfind("GR", 0) == 0) << l;
}

TEST_F(ReadcroTest, ReadsPierStationsOfTheFirstFlaggedPoint) {
  auto& s = st();
  // Pier stations are divided by 0.5 when read, so deck value j is stored as 2j.
  s.CONV(1) = 0.5f;
  link(1, {4, 4});
  s.IPIER(1, 1) = 1;
  s.NPIER(1, 1) = 6;
  s.IPIER(2, 1) = 1;  // the search stops at the first point naming the section
  s.NPIER(2, 1) = 1;
  Sec a{-4, {{5, 0}, {3, 10}}};
  // Twelve stations: ten on the PI record and two on a continuation line, which the echo keeps.
  std::string piers =
      "PI  1.00    2.00    3.00    4.00    5.00    6.00    7.00    8.00"
      "    9.00   10.00\n   11.00   12.00\n";
  open_deck(header_card(a) + "\n" + piers + coordinate_cards(a.zx));
  kav::READCRO();
  for (int j = 1; j <= 12; ++j) EXPECT_EQ(s.PIERX(1, 1, j), 2.0f * j) << j;
  // Only point 1, the first that names section 4, receives pier stations.
  EXPECT_EQ(s.PIERX(2, 1, 1), 0.0f);
  EXPECT_EQ(s.XN(1, 1, 4), 20.0f);
  auto echo = listing(3);
  ASSERT_EQ(echo.size(), 4u);
  EXPECT_EQ(rstrip(echo[2]), "   11.00   12.00");
}

TEST_F(ReadcroTest, StationErrorsListedForEverySectionBeforeStop9000) {
  auto& s = st();
  // Marks link 1 point 3 as an output section, so unit 8 receives its printout even though the run
  // then stops.
  s.IPSEC2 = 1;
  s.nu1 = 1;
  s.NULINK(1) = 1;
  s.NUPT(1) = 3;
  link(1, {1, 2, 3, 4});
  Sec a{1, {{5, 0}, {3, 10}, {3, 10}, {7, 20}}};       // equal stations: accepted
  // Stations 5 then 3 and 8 then 2 decrease; each such pair becomes one main-listing line showing
  // the earlier and then the later station.
  Sec b{2, {{5, 0}, {3, 5}, {4, 3}, {6, 8}, {7, 2}}};  // two decreasing pairs
  Sec c{3, {{5, 0}, {3, 1}}};
  Sec d{-4, {{5, 0}, {3, 9.5}, {2, 9.25}}};  // the last section too
  open_deck(section(a) + section(b) + section(c) + section(d));
  try {
    kav::READCRO();
    FAIL() << "no stop";
  } catch (const kav::StopCode& e) {
    EXPECT_EQ(e.code, 9000);
  }
  auto main = listing(4);
  // Two lines for section 2 and one for section -4; section 1's repeated station 10 adds none.
  ASSERT_EQ(main.size(), 3u);
  EXPECT_EQ(main[0], "error: secnum=      2point=      5dist=    5.00    3.00");
  EXPECT_EQ(main[1], "error: secnum=      2point=      5dist=    8.00    2.00");
  EXPECT_EQ(main[2], "error: secnum=     -4point=      3dist=    9.50    9.25");
  // Every section is still attached and the output section printed.
  EXPECT_EQ(s.NSEC(4, 1), 4);
  EXPECT_EQ(s.NXN(4, 1), 3);
  // Three lines: the section title, the link/point line and one coordinate record for two points.
  EXPECT_EQ(listing(8).size(), 3u);
}

TEST_F(ReadcroTest, EqualStationsOnlyGiveNoStop) {
  link(1, {1});
  // Stations that repeat, 0 twice and 10 twice, never decrease, so no error line is written.
  Sec a{-1, {{5, 0}, {3, 0}, {3, 10}, {7, 10}}};
  open_deck(section(a));
  EXPECT_NO_THROW(kav::READCRO());
  EXPECT_TRUE(listing(4).empty());
}

TEST_F(ReadcroTest, PointWithoutSectionEndsAttachmentWithoutStop) {
  // No record is numbered 99, so point 2 has no section.
  link(1, {1, 99, 1});
  Sec a{-1, {{5, 0}, {3, 10}, {4, 5}}};  // a station error too: no stop in this run
  open_deck(section(a));
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(kav::READCRO());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("LINKS  POINT  HAVE NO CORRECT SECN VALUE"), std::string::npos);
  // The stdout message names link 1, point 2.
  EXPECT_NE(out.find(" 1 2"), std::string::npos);
  auto& s = st();
  EXPECT_EQ(s.NSEC(1, 1), 1);
  EXPECT_EQ(s.NXN(1, 1), 3);
  EXPECT_LE(s.NSEC(2, 1), 0);
  EXPECT_LE(s.NSEC(3, 1), 0);  // the attachment stopped at point 2
  // The single main-listing line is the decreasing pair 10 then 5 of section 1, which still does
  // not stop the run.
  EXPECT_EQ(listing(4).size(), 1u);
}

TEST_F(ReadcroTest, PrintsOutputSectionsLinksAndPointsDownward) {
  auto& s = st();
  s.IPSEC2 = 1;
  s.CONV(1) = 0.5f;
  s.ITPREV = 2;
  s.DTSED = 0.5f;
  s.UPD = 24.0f;
  // Two output sections, link 1 point 1 and link 2 point 2; the printout lists the higher one
  // first.
  s.nu1 = 2;
  s.NULINK(1) = 1;
  s.NUPT(1) = 1;
  s.NULINK(2) = 2;
  s.NUPT(2) = 2;
  link(1, {1, 1});
  link(2, {1, 1}, 20.0f);
  s.Y(1, 1) = 30.0f;
  std::vector<std::pair<float, float>> pts;
  // Elevations 10 to 15 at stations 0 to 10 in steps of 2; read with CONV(1) = 0.5 and printed in
  // the same units, they come out as in the deck.
  for (int j = 0; j < 6; ++j) pts.push_back({10.0f + j, 2.0f * j});
  open_deck(section(Sec{-1, pts}));
  kav::READCRO();
  auto out = listing(8);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[0], " sect no.=     2and now itime =     2time=   24.00");
  // Count 6 followed by the station: 20.5 miles is 108240 ft, printed times 0.5 as 54120.00.
  EXPECT_EQ(rstrip(out[1]), "       2       2       654120.00    0.00");
  EXPECT_EQ(out[4], " sect no.=     1and now itime =     2time=   24.00");
  // Link 1 point 1 at 10 miles gives 52800 * 0.5 = 26400.00, and Y(1,1) = 30 is printed as 15.00.
  EXPECT_EQ(rstrip(out[5]), "       1       1       626400.00   15.00");
  EXPECT_EQ(out[6],
            "   10.00    0.00   11.00    2.00   12.00    4.00   13.00    6.00   14.00    8.00");
  EXPECT_EQ(rstrip(out[7]), "   15.00   10.00");
}

struct CapacityCase {
  const char* what;
  std::string deck;
  int irdcro;
  int npier;
  const char* needle;  // the diagnostic names the section and the capacity
};

// Positive section numbers throughout, so no header ends the deck before the 601st.
std::string many_sections(int count) {
  std::string d;
  for (int k = 1; k <= count; ++k) d += section(Sec{k, {{1, 0}}});
  return d;
}

TEST_F(ReadcroTest, DataBeyondCapacitiesEndTheRunBeforeStoring) {
  // 498 coordinate pairs; the header alone is enough to exceed the capacity.
  std::vector<std::pair<float, float>> big(498, {1.0f, 0.0f});
  Sec neg{-5, {}};
  neg.n = -2;
  const CapacityCase cases[] = {
      {"601 sections", many_sections(601), 0, 0, "section 601 is section record 601; at most 600"},
      {"498 points", header_card(Sec{5, big}) + "\n", 0, 0,
       "section 5 has 498 points; a section holds 0..497"},
      {"negative points", header_card(neg) + "\n", 0, 0, "section -5 has -2 points"},
      {"11 subsections",
       header_card(Sec{5, {{1, 0}}}) + "\n" + subsection_card({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}),
       1, 0, "section 5 has 11 subsections; a section holds 0..10"},
      {"16 piers", header_card(Sec{5, {{1, 0}}}) + "\nPI\n", 0, 16,
       "section 5: point 1 of link 1 has 16 piers; a point holds at most 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& s = fresh_state();
    s.IRDCRO = c.irdcro;
    link(1, {5});
    // A point holding 16 piers makes the blank PI record fail the capacity check.
    s.IPIER(1, 1) = c.npier > 0 ? 1 : 0;
    s.NPIER(1, 1) = c.npier;
    open_deck(c.deck);
    try {
      kav::READCRO();
      ADD_FAILURE() << "no diagnostic";
    } catch (const kav::Fatal& f) {
      EXPECT_EQ(f.status, kav::STATUS_CAPACITY);
      EXPECT_NE(f.message.find(c.needle), std::string::npos) << f.message;
    }
    // Even on failure the record count never passes NSECS, and point 1 receives no points.
    EXPECT_LE(s.NSECR, kav::NSECS);
    EXPECT_EQ(s.NXN(1, 1), 0);
  }
}

TEST_F(ReadcroTest, UnreadableSubsectionCountNamesTheDeckLine) {
  st().IRDCRO = 1;
  link(1, {1});
  open_deck(header_card(Sec{-1, {{1, 0}}}) + "\nSB   3.0\n");
  try {
    kav::READCRO();
    FAIL() << "no diagnostic";
  } catch (const kav::Fatal& f) {
    EXPECT_EQ(f.status, kav::STATUS_RECORD);
    EXPECT_NE(f.message.find("unit 5"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("deck.hyd"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("line 5"), std::string::npos) << f.message;
  }
}

TEST_F(ReadcroTest, RecordFormWrittenAndReadBackIdentically) {
  auto& s = st();
  s.CONV(1) = 0.5f;
  const std::vector<float> x = {-12.5f, 0.0f, 3.5f, 3.5f, 10.0f, 20.5f, 31.0f};
  const std::vector<float> z = {104.5f, 101.0f, 97.5f, 96.0f, 99.5f, 102.0f, 105.5f};
  kav::SectionHeader h;
  h.secn = -12;
  h.n = 7;
  const std::string path = (dir_.path() / "geometry.out").string();
  // Two heading lines are written first so that READCRO, which skips two, can read the file back.
  kav::units::open_created(13, path);
  kav::units::put_line(13, "heading line");
  kav::units::put_line(13, "heading line");
  kav::write_section_record(13, h, x, z, s.CONV(1));
  kav::units::close(13);

  auto text = lines_of(dir_.read("geometry.out"));
  ASSERT_EQ(text.size(), 5u);
  // Untouched header fields are written as limits of -9999 and 9999 with shift 0 and scale 1.
  EXPECT_EQ(text[2],
            "NS   -12       7    0.00    1.00 -9999.0  9999.0 -9999.0  9999.0     0.0     0.0");
  // Values are written times CONV(1): -12.5 * 0.5 = -6.25 and 104.5 * 0.5 = 52.25; every value
  // halves exactly to two decimals, so reading back restores it bit for bit.
  EXPECT_EQ(text[3],
            "GR 52.25   -6.25   50.50    0.00   48.75    1.75   48.00    1.75   49.75    5.00");
  EXPECT_EQ(rstrip(text[4]), "GR 51.00   10.25   52.75   15.50");

  // Read back with the same units: the same section.
  link(1, {12});
  // Units are opened directly instead of through open_deck, since the file already carries its
  // headings.
  kav::units::open_existing(5, path);
  kav::units::open_created(3, (dir_.path() / "echo.out").string());
  kav::units::open_created(4, (dir_.path() / "main.out").string());
  kav::READCRO();
  EXPECT_EQ(s.NXN(1, 1), 7);
  for (int j = 0; j < 7; ++j) {
    EXPECT_EQ(s.XN(1, 1, j + 3), x[j]) << j;
    EXPECT_EQ(s.ZN(1, 1, j + 3), z[j]) << j;
  }
  // The written -9999 is divided by CONV(1) when read back.
  EXPECT_EQ(s.XBLN(1, 1), -9999.0f / 0.5f);
  EXPECT_EQ(s.NSUBN(1, 1), 1);
  // What was read is written again the same way.
  const std::string again = (dir_.path() / "again.out").string();
  kav::units::open_created(14, again);
  kav::units::put_line(14, "heading line");
  kav::units::put_line(14, "heading line");
  std::vector<float> xr(7), zr(7);
  for (int j = 0; j < 7; ++j) {
    xr[j] = s.XN(1, 1, j + 3);
    zr[j] = s.ZN(1, 1, j + 3);
  }
  kav::write_section_record(14, h, xr, zr, s.CONV(1));
  kav::units::close(14);
  // The file written from what was read is byte for byte the same as the original.
  EXPECT_EQ(dir_.read("again.out"), dir_.read("geometry.out"));
}

TEST_F(ReadcroTest, WaterSurfaceFloorRaisesSubmergedPoints) {
  const std::vector<float> x = {0, 10, 20};
  const std::vector<float> z = {105, 95, 101};
  kav::units::open_created(14, (dir_.path() / "ws.out").string());
  // Elevations below the floor 100 are written as 100, so 95 becomes 100.00.
  kav::write_coordinate_records(14, 3, x, z, 1.0, 100.0f);
  kav::units::close(14);
  auto text = lines_of(dir_.read("ws.out"));
  ASSERT_EQ(text.size(), 1u);
  // The first elevation fills all six columns of its field, so "GR105.00" has no space after the
  // prefix.
  EXPECT_EQ(rstrip(text[0]), "GR105.00    0.00  100.00   10.00  101.00   20.00");
}

}  // namespace

// Sections that no channel has end the run at once, naming the line of the
// record: a scale that is not positive, an elevation beyond the walls, a
// station beyond what the walls can be set beside, and, where the bed moves,
// a deposition ceiling below the whole section or a floor above it. Limits
// inside the section stay as the deck gives them.
TEST_F(ReadcroTest, ImpossibleSectionsEndTheRunNamingTheirLine) {
  const std::vector<std::pair<float, float>> pts = {{5, 0},  {3, 10}, {1, 20},
                                                    {2, 30}, {4, 40}, {6, 50}};
  // Builds the deck of one six-point section with one change made to the defaults.
  auto with = [&](auto change) {
    Sec s{-1, pts};
    change(s);
    return section(s);
  };
  struct Case {
    const char* what;
    std::string deck;
    // isedi 0 and ISEDOPT 1 are the two settings under which the ZFILL and ZHARD checks do not
    // apply.
    int isedi, isedopt;
    const char* needle;  // "" when the section is accepted
  } cases[] = {
      {"scale 0", with([](Sec& s) { s.scale = 0.0f; }), 0, 0,
       "line 3: section -1: the scale of the stations XSCALE = 0 is not positive"},
      {"negative scale", with([](Sec& s) { s.scale = -2.0f; }), 0, 0,
       "line 3: section -1: the scale of the stations XSCALE = -2 is not positive"},
      {"point 7 at -1e30",
       header_card(Sec{-1, {{5, 0}, {3, 10}, {1, 20}, {2, 30}, {4, 40}, {6, 50}, {7, 60}}}) +
           "\nGR  5.00    0.00    3.00   10.00    1.00   20.00    2.00   30.00    4.00   40.00"
           "\nGR  6.00   50.00   -1e30   60.00\n",
       0, 0,  // "-1e30" in F8.2: -1 with two implied decimals, times 1e30
       "line 5: section -1: point 7: the elevation -9.999999e+27 ft lies beyond the walls"},
      {"shift above the walls", with([](Sec& s) { s.shift = 99995.0f; }), 0, 0,
       "line 4: section -1: point 1: the elevation 100000 ft lies beyond the walls"},
      {"stations beyond 1e7 ft", with([](Sec& s) {
         s.scale = 1000.0f;
         // 20000 * 1000 = 2e7 ft, beyond the 1e7 ft allowed beside the walls.
         s.zx.back().second = 20000.0f;
       }),
       0, 0, "line 5: section -1: point 6: the station 2e+07 ft lies beyond 1e+07 ft"},
      {"point 3 21475 ft deep", with([](Sec& s) { s.zx[2].first = -21474.0f; }), 0, 0,
       "line 3: section -1: its highest point lies 21480 ft above its lowest, more than 10000 ft"},
      // "1e-40" in F8.2: 1e-42, a scale above 0 that puts every station within 0.01 ft
      {"stations scaled below 0.01 ft",
       header_card(Sec{-1, pts}).replace(24, 8, "   1e-40") + "\n" + coordinate_cards(pts), 0, 0,
       "line 3: section -1: its last station lies"},
      {"ceiling below the section", with([](Sec& s) { s.zfill = 0.5f; }), 1, 0,
       "line 3: section -1: the deposition ceiling ZFILL 0.5 ft lies below the lowest point of "
       "the section, 1 ft"},
      {"floor above the section", with([](Sec& s) { s.zhard = 6.5f; }), 1, 0,
       "line 3: section -1: the non-erodible elevation ZHARD 6.5 ft lies above the highest point "
       "of the section, 6 ft"},
      {"ceiling below, no routing", with([](Sec& s) { s.zfill = 0.0f; }), 0, 0, ""},
      {"ceiling below, bed frozen", with([](Sec& s) { s.zfill = 0.0f; }), 1, 1, ""},
      {"limits inside the section", with([](Sec& s) {
         // Both limits lie between the lowest point 1 and the highest 6, so the section is
         // accepted.
         s.zfill = 4.0f;
         s.zhard = 2.0f;
       }),
       1, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto& s = fresh_state();
    s.isedi = c.isedi;
    s.ISEDOPT = c.isedopt;
    link(1, {1});
    open_deck(c.deck);
    try {
      kav::READCRO();
      // Reaching here without a throw passes only for cases whose needle is empty.
      EXPECT_STREQ(c.needle, "") << "no diagnostic";
    } catch (const kav::Fatal& f) {
      EXPECT_EQ(f.status, kav::STATUS_RECORD);
      // A case that throws must expect a diagnostic.
      EXPECT_NE(std::string(c.needle), "") << f.message;
      EXPECT_NE(f.message.find(c.needle), std::string::npos) << f.message;
      EXPECT_NE(f.message.find("unit 5 (file \""), std::string::npos) << f.message;
    }
  }
}

namespace {

// A section that a point takes needs two points to hold water: one of fewer
// ends the run naming the line of its header, the section and the point.
TEST_F(ReadcroTest, APointsSectionOfFewerThanTwoPointsEndsTheRun) {
  const struct {
    std::vector<std::pair<float, float>> zx;
    const char* needle;
  } cases[] = {
      {{{5, 0}}, "line 5: section 20: it has 1 point and point 2 of link 1 takes it"},
      {{}, "line 5: section 20: it has 0 points and point 2 of link 1 takes it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    auto& s = fresh_state();
    link(1, {10, 20});
    // The diagnostic reports the point as point 2 of link 1.
    s.LNUM(1) = 1;
    open_deck(section(Sec{10, {{5, 0}, {3, 10}, {5, 20}}}) + section(Sec{-20, c.zx}));
    try {
      kav::READCRO();
      ADD_FAILURE() << "no diagnostic";
    } catch (const kav::Fatal& f) {
      EXPECT_EQ(f.status, kav::STATUS_RECORD);
      EXPECT_NE(f.message.find(c.needle), std::string::npos) << f.message;
    }
  }
}

}  // namespace
