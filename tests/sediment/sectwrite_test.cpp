// The changed sections of a link in the section record form: output steps,
// time lines, coordinate records, the water-surface copy, the card echo at
// the last output time and the section print of output stations.
#include "sediment/sectwrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/layout.h"
#include "common/parallel.h"
#include "common/state.h"
#include "common/units.h"
#include "control/card_deck.h"

using namespace kav;
using kavtest::stripped_lines;

namespace {

using Lines = std::vector<std::string>;

std::string unit_file(int unit) {
  char b[16];
  std::snprintf(b, sizeof b, "u%d.out", unit);
  return b;
}

// Working section 1 (point 2, section 102) of 7 points, partly below the
// water surface 100.0; working section 2 (point 1, section 101) of 3 points.
const std::vector<std::pair<float, float>> SEC7 = {{0, 104}, {10, 100}, {20, 96}, {30, 95.5f},
                                                   {40, 97}, {50, 101}, {60, 105}};
const std::vector<std::pair<float, float>> SEC3 = {{0, 103}, {25, 98}, {50, 103}};

class UpdateTest : public kavtest::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    for (int u : {3, 8, 13, 14}) units::open_created(u, unit_file(u));
    State& s = st();
    s.LCUR = 1;
    s.II(1) = 2;
    s.NXS = 2;
    s.DELT0 = 1.0f;
    s.CONV(1) = 1.0f;
    s.NSECN(2, 1) = 102;
    s.NSECN(1, 1) = 101;
    place(1, SEC7, 100.0f, 5280.0f);
    place(2, SEC3, 99.5f, 0.0f);
  }
  void place(int i, const std::vector<std::pair<float, float>>& pts, float wse, float sta) {
    State& s = st();
    const int n = static_cast<int>(pts.size());
    s.ZSEC(i, 1) = static_cast<float>(n);
    s.NPTS(i) = n;
    s.NSUB(i) = 3;
    s.NSUB0(i) = 1;
    for (int p = 0; p < n; ++p) {
      s.XSEC(i, p + 3) = pts[static_cast<std::size_t>(p)].first;
      s.ZSEC(i, p + 3) = pts[static_cast<std::size_t>(p)].second;
    }
    s.WSE(i) = wse;
    s.STA(i) = sta;
  }
  void times(int itprev, std::vector<float> tout) {
    State& s = st();
    s.ITPREV = itprev;
    s.JNITOUT = static_cast<int>(tout.size());
    for (std::size_t j = 0; j < tout.size(); ++j) s.TOUT(static_cast<int>(j) + 1) = tout[j];
  }
  Lines lines(int unit) {
    units::close(unit);
    return stripped_lines(file(unit_file(unit)));
  }
};

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// The header and the coordinate records of a section, formatted here field
// by field; `wse` raises the points below it.
Lines block(int nsec, const std::vector<std::pair<float, float>>& pts, double c1, double wse) {
  char h[128];
  std::snprintf(h, sizeof h, "NS%6d%8d%8.2f%8.2f%8.1f%8.1f%8.1f%8.1f%8.1f%8.1f", nsec,
                static_cast<int>(pts.size()), 0.0, 1.0, -9999.0, 9999.0, -9999.0, 9999.0, 0.0, 0.0);
  Lines out = {h};
  for (std::size_t p = 0; p < pts.size(); p += 5) {
    std::string r = "GR";
    for (std::size_t q = p; q < std::min(p + 5, pts.size()); ++q) {
      const double z = std::max<double>(pts[q].second, wse);
      r += fmt(q == p ? "%6.2f" : "%8.2f", c1 * static_cast<float>(z));
      r += fmt("%8.2f", c1 * pts[q].first);
    }
    out.push_back(kavtest::rstrip(r));
  }
  return out;
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(UpdateTest, OutputStepsTimeLinesAndEcho) {
  struct Case {
    const char* name;
    int itprev;
    std::vector<float> tout;
    std::vector<std::string> time_lines;
    bool sections, echo;
  } const cases[] = {
      {"last output time", 2, {1.0f, 2.0f}, {" ttime=     2.00"}, true, true},
      {"rounded to tenths", 2, {2.04f, 7.0f}, {" ttime=     2.04"}, true, false},
      {"two matching times",
       2,
       {2.0f, 2.0f, 7.0f},
       {" ttime=     2.00", " ttime=     2.00"},
       true,
       false},
      {"first sediment step, no time matches", 1, {5.0f, 9.0f}, {}, true, false},
      {"no output step", 3, {1.0f, 2.0f}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    times(c.itprev, c.tout);
    UPDATE();
    Lines geo(c.time_lines.begin(), c.time_lines.end()), wsd = geo;
    if (c.sections) {
      // Downstream end first: point 1 (working section 2), then point 2.
      geo = concat({geo, block(101, SEC3, 1.0, -1e9), block(102, SEC7, 1.0, -1e9)});
      wsd = concat({wsd, block(101, SEC3, 1.0, 99.5), block(102, SEC7, 1.0, 100.0)});
    }
    EXPECT_EQ(lines(13), geo);
    EXPECT_EQ(lines(14), wsd);
    const Lines echo =
        c.echo ? concat({block(101, SEC3, 1.0, -1e9), block(102, SEC7, 1.0, -1e9)}) : Lines{};
    EXPECT_EQ(lines(3), echo);
    EXPECT_EQ(lines(8), Lines{});  // no section print without IPSEC2
    // The counts of the working sections are brought up to date.
    EXPECT_EQ(st().NSUB0(1), 3);
    TearDown();
  }
}

TEST_F(UpdateTest, MetricSectionsAndPointCounts) {
  State& s = st();
  s.CONV(1) = 0.3048f;
  // The sections are written with the counts they hold; the counts then
  // follow the heading slot of each section.
  s.NPTS(2) = 2;
  times(2, {2.0f});
  UPDATE();
  const std::vector<std::pair<float, float>> first_two(SEC3.begin(), SEC3.begin() + 2);
  EXPECT_EQ(lines(13), concat({{" ttime=     2.00"},
                               block(101, first_two, 0.3048f, -1e9),
                               block(102, SEC7, 0.3048f, -1e9)}));
  EXPECT_EQ(s.NPTS(1), 7);
  EXPECT_EQ(s.NPTS(2), 3);
}

TEST_F(UpdateTest, SectionPrintOfAnOutputStation) {
  State& s = st();
  s.IPSEC2 = 1;
  s.nu1 = 2;
  s.NULINK(1) = 2;  // another link's station
  s.NUPT(1) = 2;
  s.NULINK(2) = 1;
  s.NUPT(2) = 2;
  times(2, {2.0f, 5.0f});
  UPDATE();
  std::string pts1, pts2;
  for (int p = 0; p < 7; ++p)
    (p < 5 ? pts1 : pts2) += fmt("%8.2f", SEC7[static_cast<std::size_t>(p)].second) +
                             fmt("%8.2f", SEC7[static_cast<std::size_t>(p)].first);
  const Lines want = {" sect no.=     2and now itime =     2time=    2.00",
                      "       1       2       7 5280.00  100.00", pts1, pts2};
  EXPECT_EQ(lines(8), want);

  // Not an output step: no print.
  SetUp();
  st().IPSEC2 = 1;
  st().nu1 = 1;
  st().NULINK(1) = 1;
  st().NUPT(1) = 2;
  times(3, {2.0f, 5.0f});
  UPDATE();
  EXPECT_EQ(lines(8), Lines{});
}

// A link of 150 working sections of 2 to 497 points (more sections than one
// batch of the writer): the same bytes on units 13, 14 and 3 with one thread
// and with four, the sections downstream end first, each header followed by
// its coordinate records.
TEST_F(UpdateTest, ManySectionsTheSameAtAnyThreadCount) {
  constexpr int NXS = 150;
  auto run = [&](int threads) {
    SetUp();
    State& s = st();
    s.II(1) = NXS;
    s.NXS = NXS;
    s.CONV(1) = 0.3048f;
    for (int i = 1; i <= NXS; ++i) {
      const int n = i == 77 ? 497 : 2 + (i * 37) % 120;
      std::vector<std::pair<float, float>> pts;
      for (int p = 0; p < n; ++p)
        pts.push_back({10.0f * static_cast<float>(p) + 0.013f * static_cast<float>(i),
                       100.0f - 3.0f * std::sin(0.1f * static_cast<float>(p + i))});
      place(i, pts, 98.5f + 0.01f * static_cast<float>(i), 100.0f * static_cast<float>(i));
      s.NSECN(NXS + 1 - i, 1) = 1000 + i;  // working section i is point NXS + 1 - i
    }
    times(2, {1.0f, 2.0f});
    parallel::set_team_size(threads);
    UPDATE();
    parallel::set_team_size(1);
    std::vector<std::string> out;
    for (int u : {13, 14, 3}) {
      units::close(u);
      out.push_back(file(unit_file(u)));
    }
    TearDown();
    return out;
  };
  const std::vector<std::string> one = run(1), four = run(4);
  ASSERT_EQ(one.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(one[k] == four[k]) << "unit file " << k;
  EXPECT_EQ(one[2], one[0].substr(one[0].find("NS")));  // the echo: the sections as they stand
  // Headers downstream end first, each with its point count; the records between them.
  int expect = NXS, records = 0, headers = 0;
  std::size_t at = 0;
  const std::string& geo = one[0];
  at = geo.find("\r\n") + 2;  // after the time line
  while (at < geo.size()) {
    const std::size_t end = geo.find("\r\n", at);
    const std::string line = geo.substr(at, end - at);
    if (line.compare(0, 2, "NS") == 0) {
      const int n = expect == 77 ? 497 : 2 + (expect * 37) % 120;
      EXPECT_EQ(line.substr(2, 14), fmt("%6.0f", 1000 + expect) + fmt("%8.0f", n)) << line;
      EXPECT_EQ(records, 0);
      records = (n + 4) / 5;
      --expect;
      ++headers;
    } else {
      EXPECT_EQ(line.compare(0, 2, "GR"), 0) << line;
      --records;
    }
    at = end + 2;
  }
  EXPECT_EQ(headers, NXS);
  EXPECT_EQ(records, 0);
}

}  // namespace

// Values too wide for their field with two decimals: each is written with as
// many decimals as the field holds (the point always written, the exponent
// form beyond), never asterisks, and the section reader takes every one of
// them back within the last printed digit. The records whose values fit keep
// their two decimals.
TEST_F(UpdateTest, WideValuesKeepTheDecimalsTheirFieldsHold) {
  const std::vector<std::pair<float, float>> wide = {
      {0.0f, 1250.37f},        // "1250.4" in the 6 columns of a record's first value
      {10.0f, -1250.37f},      // "-1250.37" fits 8 columns
      {123456.78f, 12345.6f},  // station "123456.8"
      {1.0e7f, 123456.7f},     // station "1.0000E7", elevation "123456.7"
      {20.0f, 500.25f},        //
      {30.0f, -1250.37f},      // first of the second record: "-1250."
      {40.0f, 99.5f}};         //
  const std::vector<std::pair<float, float>> wider = {
      {0.0f, 123456.7f},  // "1.23E5": three digits in six columns
      {25.0f, 98.0f},
      {50.0f, 103.0f}};
  place(1, wide, -99999.0f, 5280.0f);
  place(2, wider, -99999.0f, 0.0f);
  times(2, {2.0f});
  UPDATE();
  const Lines want = {
      " ttime=     2.00",
      "NS   101       3    0.00    1.00 -9999.0  9999.0 -9999.0  9999.0     0.0     0.0",
      "GR1.23E5    0.00   98.00   25.00  103.00   50.00",
      "NS   102       7    0.00    1.00 -9999.0  9999.0 -9999.0  9999.0     0.0     0.0",
      "GR1250.4    0.00-1250.37   10.0012345.60123456.8123456.71.0000E7  500.25   20.00",
      "GR-1250.   30.00   99.50   40.00",
  };
  const Lines geo = lines(13);
  EXPECT_EQ(geo, want);
  EXPECT_EQ(lines(14), want);  // no point below the water surface
  EXPECT_EQ(lines(3), Lines(want.begin() + 1, want.end()));

  // Read back with the layout of the section reader: each value within half
  // a unit of its last printed digit.
  const auto read_back = [](const std::string& line, std::size_t n) {
    std::vector<float> v(n);
    Text<2> label;
    const std::string_view l[] = {line};
    const InArg args[] = {InArg(label), InArg(std::span<float>(v))};
    read_lines(l, KAV_LAYOUT("(A2,F6.2,9F8.2)"), args);
    return v;
  };
  const struct {
    std::size_t line;
    std::vector<float> values, tolerance;
  } records[] = {
      {2, {123456.7f, 0.0f, 98.0f, 25.0f, 103.0f, 50.0f}, {500, .005f, .005f, .005f, .005f, .005f}},
      {4,
       {1250.37f, 0.0f, -1250.37f, 10.0f, 12345.6f, 123456.78f, 123456.7f, 1.0e7f, 500.25f, 20.0f},
       {.05f, .005f, .005f, .005f, .005f, .05f, .05f, 500, .005f, .005f}},
      {5, {-1250.37f, 30.0f, 99.5f, 40.0f}, {.5f, .005f, .005f, .005f}},
  };
  for (const auto& r : records) {
    SCOPED_TRACE(geo[r.line]);
    const std::vector<float> v = read_back(geo[r.line], r.values.size());
    for (std::size_t k = 0; k < v.size(); ++k)
      EXPECT_NEAR(v[k], r.values[k], 1.0001 * r.tolerance[k]) << "value " << k;
  }
}
