// Bridge piers built into the stored sections: bank crests, pier outline,
// ground under the pier edges, the section record written to "bridge.out"
// and the section read back from it.
#include "sediment/addbridge.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/card_deck.h"

using namespace kav;
using kavtest::stripped_lines;

namespace {

struct Pt {
  double x, z;
};

// Linear ground between two surveyed points.
double ground(const Pt& a, const Pt& b, double x) {
  return a.z + (x - a.x) * (b.z - a.z) / (b.x - a.x);
}

// The value as "bridge.out" holds it: two decimals of the input unit.
double two_decimals(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return std::stod(b);
}

// Section of "bridge.out": number, points, (elevation, station) pairs as text.
struct OutSection {
  int secn = 0, n = 0;
  std::string header;
  std::vector<Pt> pts;
};

std::vector<OutSection> parse_bridge_out(const std::vector<std::string>& lines) {
  std::vector<OutSection> out;
  std::size_t k = 0;
  while (k < lines.size() && !lines[k].empty()) {
    OutSection s;
    s.header = lines[k];
    EXPECT_EQ(lines[k].substr(0, 2), "NS");
    s.secn = std::stoi(lines[k].substr(2, 6));
    s.n = std::stoi(lines[k].substr(8, 8));
    ++k;
    const int nrec = (s.n + 4) / 5;
    for (int m = 0; m < nrec; ++m, ++k) {
      const std::string l = kavtest::ljust(lines.at(k), 80);
      EXPECT_EQ(l.substr(0, 2), "GR");
      const int cnt = std::min(5, s.n - 5 * m);
      EXPECT_EQ(lines[k].size(), 8u + 16u * (cnt - 1) + 8u) << lines[k];
      for (int p = 0; p < cnt; ++p) {
        const double z =
            p == 0 ? std::stod(l.substr(2, 6)) : std::stod(l.substr(8 + 16 * p - 8, 8));
        const double x = std::stod(l.substr(8 + 16 * p, 8));
        s.pts.push_back({x, z});
      }
    }
    out.push_back(s);
  }
  return out;
}

std::string from_big5(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "BIG5");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "(no BIG5 converter)";
  std::string out(in.size() * 4, '\0');
  char* ip = const_cast<char*>(in.data());
  char* op = out.data();
  std::size_t il = in.size(), ol = out.size();
  const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return "(not BIG5)";
  out.resize(out.size() - ol);
  return out;
}

class AddBridgeTest : public kavtest::DeckTest {
 protected:
  void SetUp() override {
    DeckTest::SetUp();
    units::open_created(3, "echo.out");
    State& s = st();
    s.CONV(1) = 1.0f;
    s.JLINKS = 2;
    s.II(1) = 3;
    s.II(2) = 2;
  }
  // Stores a section at point (I, L) as the cross-section input does (feet).
  static void section(int I, int L, int secn, const std::vector<Pt>& pts) {
    State& s = st();
    const int n = static_cast<int>(pts.size());
    s.NSECN(I, L) = secn;
    s.NXN(I, L) = n;
    s.XN(I, L, 1) = 5280.0f;
    s.ZN(I, L, 1) = static_cast<float>(n);
    for (int j = 0; j < n; ++j) {
      s.XN(I, L, j + 3) = static_cast<float>(pts[j].x);
      s.ZN(I, L, j + 3) = static_cast<float>(pts[j].z);
    }
    s.XN(I, L, 2) = s.XN(I, L, 3);
    s.ZN(I, L, 2) = 99999.0f;
    s.XN(I, L, n + 3) = s.XN(I, L, n + 2) + 1.0f;
    s.ZN(I, L, n + 3) = 99999.0f;
    s.XBLN(I, L) = -1000.0f;
    s.XBRN(I, L) = 1000.0f;
    s.ZHARDN(I, L) = -30.0f;
    s.ZFILLN(I, L) = 99.0f;
    s.CLOCN(I, L) = 0.0f;
  }
  // "bridge.dat" with the given bridge records (section, distance, piers,
  // width, spacing as card text).
  void bridges(const std::vector<std::string>& records) {
    std::string t = "** bridges\n" + kavtest::icard("NB", {static_cast<int>(records.size())}) +
                    "\n** SECN  DIST  NPIER  WIDTH  SPACING\n";
    for (const auto& r : records) t += r + "\n";
    put("bridge.dat", t);
  }
  static std::string bridge_card(int secn, const std::string& dist, int m, const std::string& w,
                                 const std::string& sp) {
    return kavtest::ljust("BR", 2) + kavtest::rjust(std::to_string(secn), 6) +
           kavtest::rjust(dist, 8) + kavtest::rjust(std::to_string(m), 8) + kavtest::rjust(w, 8) +
           kavtest::rjust(sp, 8);
  }
  // The stored section of (I, L) must be pts rounded to two decimals of the
  // input unit, with rebuilt walls and heading slot.
  static void expect_stored(int I, int L, const std::vector<Pt>& pts, double conv) {
    const State& s = st();
    const int n = static_cast<int>(pts.size());
    ASSERT_EQ(s.NXN(I, L), n);
    EXPECT_EQ(s.ZN(I, L, 1), static_cast<float>(n));
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(s.XN(I, L, j + 3), static_cast<float>(two_decimals(pts[j].x * conv) / conv)) << j;
      EXPECT_EQ(s.ZN(I, L, j + 3), static_cast<float>(two_decimals(pts[j].z * conv) / conv)) << j;
    }
    EXPECT_EQ(s.XN(I, L, 2), s.XN(I, L, 3));
    EXPECT_EQ(s.ZN(I, L, 2), 99999.0f);
    EXPECT_EQ(s.XN(I, L, n + 3), s.XN(I, L, n + 2) + 1.0f);
    EXPECT_EQ(s.ZN(I, L, n + 3), 99999.0f);
  }
  void run() {
    ADDBRIDGE();
    units::close_all();
  }
};

// Eight points: left crest (10, 112) among points 1..4, right crest (60, 113)
// among 5..8, so the piers rise to 113.
const std::vector<Pt> SEC8 = {{0, 110}, {10, 112}, {20, 104}, {30, 100},
                              {40, 98}, {50, 101}, {60, 113}, {70, 109}};

TEST_F(AddBridgeTest, TwoPiersAreBuiltIntoTheSection) {
  section(2, 1, 11, SEC8);
  section(1, 2, 11, SEC8);  // a later point with the same section: not changed
  // Centres 10 + 16 = 26 and 26 + 24 = 50, width 8: edges 22, 30 and 46, 54.
  bridges({bridge_card(11, "16.00", 2, "8.00", "24.00")});
  run();

  const double zt = 113.0;
  const std::vector<Pt> expected = {
      {0, 110},  {10, 112},
      {20, 104}, {22, ground(SEC8[2], SEC8[3], 22)},
      {22, zt},              // left edge between two points
      {30, zt},  {30, 100},  // right edge at point (30, 100): replaced
      {40, 98},  {46, ground(SEC8[4], SEC8[5], 46)},
      {46, zt},  {50, zt},  // inside the pier: raised
      {54, zt},  {54, ground(SEC8[5], SEC8[6], 54)},
      {60, 113}, {70, 109}};
  expect_stored(2, 1, expected, 1.0);
  EXPECT_EQ(st().NXN(1, 2), 8);
  EXPECT_EQ(st().ZN(1, 2, 7), 98.0f);
  EXPECT_EQ(st().XN(2, 1, 1), 5280.0f);  // the station slot stays

  // "bridge.out" holds the same section in the record form.
  const auto out = parse_bridge_out(stripped_lines(file("bridge.out")));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].header,
            "NS    11      15    0.00      1.  -1000.   1000.    -30.     99.      0.");
  ASSERT_EQ(out[0].pts.size(), expected.size());
  for (std::size_t j = 0; j < expected.size(); ++j) {
    EXPECT_EQ(out[0].pts[j].x, two_decimals(expected[j].x)) << j;
    EXPECT_EQ(out[0].pts[j].z, two_decimals(expected[j].z)) << j;
  }

  // Card echo: prompts in Big5, the records as read, the point found and the
  // crest distance line (60 - 10 - 25 = 25).
  const auto echo = stripped_lines(file("echo.out"));
  ASSERT_EQ(echo.size(), 7u);
  EXPECT_EQ(from_big5(echo[0]), " 有幾個斷面要植入橋墩呢?");
  EXPECT_EQ(echo[1], "NB     1");
  EXPECT_EQ(from_big5(echo[2]), " 請輸入斷面橋墩資訊：");
  EXPECT_EQ(from_big5(echo[3]), " 斷面編號、起始點離左堤距離、幾座、墩寬、間距 第 1 個橋斷面");
  EXPECT_EQ(echo[4], "BR    11   16.00       2    8.00   24.00");
  EXPECT_EQ(echo[5], " i= 2 ,l= 1");
  EXPECT_EQ(echo[6], "BR    11   25.00       2    8.00   24.00");
}

TEST_F(AddBridgeTest, MetricSectionWithoutPiersComesBackRounded) {
  State& s = st();
  s.CONV(1) = 0.3048f;
  const std::vector<Pt> ft = {{0.0, 33.3333},     {12.3456, 30.1234}, {24.6913, 29.0001},
                              {37.0001, 31.7777}, {49.9999, 33.3},    {61.1111, 34.4444}};
  section(3, 1, 7, ft);
  s.XBLN(3, 1) = 3.0f;  // 0.9144 m: rounds to 1.
  s.CLOCN(3, 1) = 0.4f;
  bridges({bridge_card(7, "0.00", 0, "0.00", "0.00")});
  run();
  expect_stored(3, 1, ft, static_cast<double>(0.3048f));
  const auto out = parse_bridge_out(stripped_lines(file("bridge.out")));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].header.substr(0, 40), "NS     7       6    0.00      1.      1.");
  EXPECT_EQ(out[0].header.substr(64), "      0.");  // local-loss 0.4 in F8.0
  ASSERT_EQ(out[0].pts.size(), 6u);                 // two records: five points and one
  for (std::size_t j = 0; j < ft.size(); ++j)
    EXPECT_EQ(static_cast<float>(out[0].pts[j].x / static_cast<double>(0.3048f)),
              s.XN(3, 1, static_cast<int>(j) + 3));
}

TEST_F(AddBridgeTest, BridgesOnOneSectionEachWorkOnTheStoredSection) {
  section(2, 1, 11, SEC8);
  // First: one pier of width 4 centred at 10 + 30 = 40 (edges 38, 42 around
  // the point (40, 98)); second: one pier over (20, 104), edges 18, 22. The
  // sections are stored only when read back, so the second bridge is built on
  // the section as stored, and its record, read last, is the one kept.
  bridges(
      {bridge_card(11, "30.00", 1, "4.00", "0.00"), bridge_card(11, "10.00", 1, "4.00", "0.00")});
  run();
  const double zt = 113.0;
  const std::vector<Pt> first = {{0, 110},
                                 {10, 112},
                                 {20, 104},
                                 {30, 100},
                                 {38, ground(SEC8[3], SEC8[4], 38)},
                                 {38, zt},
                                 {40, zt},
                                 {42, zt},
                                 {42, ground(SEC8[4], SEC8[5], 42)},
                                 {50, 101},
                                 {60, 113},
                                 {70, 109}};
  const std::vector<Pt> second = {{0, 110},
                                  {10, 112},
                                  {18, ground(SEC8[1], SEC8[2], 18)},
                                  {18, zt},
                                  {20, zt},
                                  {22, zt},
                                  {22, ground(SEC8[2], SEC8[3], 22)},
                                  {30, 100},
                                  {40, 98},
                                  {50, 101},
                                  {60, 113},
                                  {70, 109}};
  expect_stored(2, 1, second, 1.0);
  const auto out = parse_bridge_out(stripped_lines(file("bridge.out")));
  ASSERT_EQ(out.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto& want = k == 0 ? first : second;
    ASSERT_EQ(out[k].pts.size(), want.size()) << k;
    for (std::size_t j = 0; j < want.size(); ++j) {
      EXPECT_EQ(out[k].pts[j].x, two_decimals(want[j].x)) << k << " " << j;
      EXPECT_EQ(out[k].pts[j].z, two_decimals(want[j].z)) << k << " " << j;
    }
  }
}

TEST_F(AddBridgeTest, UnknownSectionChangesNothing) {
  section(2, 1, 11, SEC8);
  bridges({bridge_card(99, "16.00", 2, "8.00", "24.00")});
  run();
  EXPECT_EQ(st().NXN(2, 1), 8);
  EXPECT_EQ(st().ZN(2, 1, 7), 98.0f);
  EXPECT_EQ(file("bridge.out"), "");
}

TEST_F(AddBridgeTest, MissingBridgeFileEndsTheRun) {
  try {
    ADDBRIDGE();
    ADD_FAILURE() << "no stop";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.status, STATUS_RECORD);
    EXPECT_NE(f.message.find("bridge.dat"), std::string::npos) << f.message;
  }
}

// build_piers on its own: crest halves, pier edges beyond the surveyed points,
// and the capacities.
TEST(BuildPiers, CrestsAndEdgesBeyondTheSection) {
  using addbridge::Crests;
  struct Case {
    std::vector<Pt> sec;
    double dist, w, s;
    int m;
    Crests expect;
    std::vector<Pt> result;
  };
  const std::vector<Pt> sec7 = {{0, 5}, {1, 9}, {2, 9}, {3, 1}, {4, 9}, {5, 9}, {6, 2}};
  const Case cases[] = {
      // 7 points: left crest among 1..3 (first of equal: (1, 9)), right crest
      // among 4..7 ((4, 9), not (2, 9)).
      {sec7, 0.0, 0.0, 0.0, 0, {1, 9, 4, 9, 9}, sec7},
      // Pier left of the first point: the first point's ground; right of the
      // last: the last point's ground.
      {{{0, 10}, {10, 0}, {20, 12}},
       -11.0,
       2.0,
       30.0,
       2,
       {0, 10, 20, 12, 12},
       {{-12, 10},
        {-12, 12},
        {-10, 12},
        {-10, 10},
        {0, 10},
        {10, 0},
        {18, 9.6},
        {18, 12},
        {20, 12},
        {20, 12}}},
  };
  for (const auto& c : cases) {
    std::array<double, addbridge::WORK> x{}, z{};
    int n = static_cast<int>(c.sec.size());
    for (int j = 0; j < n; ++j) {
      x[j] = c.sec[j].x;
      z[j] = c.sec[j].z;
    }
    const Crests got = addbridge::build_piers(x, z, n, c.dist, c.m, c.w, c.s);
    EXPECT_EQ(got.xl, c.expect.xl);
    EXPECT_EQ(got.zl, c.expect.zl);
    EXPECT_EQ(got.xr, c.expect.xr);
    EXPECT_EQ(got.zr, c.expect.zr);
    EXPECT_EQ(got.zt, c.expect.zt);
    ASSERT_EQ(n, static_cast<int>(c.result.size()));
    for (int j = 0; j < n; ++j) {
      EXPECT_EQ(x[j], c.result[j].x) << j;
      EXPECT_NEAR(z[j], c.result[j].z, 1e-12) << j;
    }
  }
}

TEST(BuildPiers, BeyondTheCapacitiesEndsTheRun) {
  struct Case {
    int n, m;
  } cases[] = {{2, 126}, {490, 2}};  // 126 piers; 490 + 8 points > 497
  for (const auto& c : cases) {
    std::array<double, addbridge::WORK> x{}, z{};
    for (int j = 0; j < c.n; ++j) x[j] = 10.0 * j;
    int n = c.n;
    try {
      addbridge::build_piers(x, z, n, 5.0, c.m, 1.0, 10.0);
      ADD_FAILURE() << c.n << " " << c.m;
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_CAPACITY);
    }
  }
}

}  // namespace
