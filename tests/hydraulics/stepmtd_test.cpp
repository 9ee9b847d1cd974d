// Steady profile driver STEPMTD on prismatic links placed in the network
// tables, against standard-step profiles written out in the test with the
// kernel's rules: an M1 backwater above a control, a deep reservoir pool, a
// steep channel controlled by critical depth at its upstream end, a steep
// reach running onto a mild one with a hydraulic jump between them; the
// friction law of the input, the listings and the console line.
#include "hydraulics/stepmtd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/state.h"
#include "profile_fixture.h"

using namespace kav;
using namespace proftest;

namespace {

constexpr double TOLWS = 0.01;

// A link of prismatic sections, point 1 (downstream) first, reaches of a
// fixed length; RM rises upstream.
struct Point {
  double bed;
  Shape shape;
  float fact;
};

struct Deck {
  std::vector<Point> pts;
  double q = 2000.0;
  double control = -1.0;  // depth of the flagged control at point 1, if >= 0
  const char* frmeth = "MANNING ";
  double miles = 0.25;       // reach length in miles (0.25 mile = 1320 ft)
  double start_depth = 5.0;  // stage of the other points before the profile

  double reach() const { return miles * 5280.0; }
  int n() const { return static_cast<int>(pts.size()); }
};

// A prismatic link of n points with the bed rising upstream by slope s0.
Deck prismatic(int n, const Shape& shape, float fact, double s0, double miles = 0.25) {
  Deck d;
  d.miles = miles;
  for (int I = 1; I <= n; ++I) d.pts.push_back({100.0 + s0 * d.reach() * (I - 1), shape, fact});
  return d;
}

// Puts the deck into the network tables as link 1.
void load(const Deck& d) {
  reset_state();
  State& s = st();
  const int n = d.n();
  s.JLINKS = 1;
  s.LCUR = 1;
  s.II(1) = n;
  s.IT = 1;
  s.FRMETH.set(d.frmeth);
  s.BOTOPT.set("THALWEG ");
  for (int I = 1; I <= n; ++I) {
    const Point& p = d.pts[I - 1];
    const auto sp = points(p.shape, p.bed);
    const int np = static_cast<int>(sp.size());
    s.RM(I, 1) = static_cast<float>(d.miles * (I - 1));
    s.NXN(I, 1) = np;
    s.XN(I, 1, 1) = s.RM(I, 1) * 5280.0f;
    s.ZN(I, 1, 1) = static_cast<float>(np);
    for (int k = 0; k < np; ++k) {
      s.XN(I, 1, k + 3) = sp[k].x;
      s.ZN(I, 1, k + 3) = sp[k].z;
    }
    s.XN(I, 1, 2) = s.XN(I, 1, 3);
    s.ZN(I, 1, 2) = 99999.0f;
    s.XN(I, 1, np + 3) = s.XN(I, 1, np + 2) + 1.0f;
    s.ZN(I, 1, np + 3) = 99999.0f;
    s.NSUBN(I, 1) = 1;
    s.XSUBN(I, 1, 1) = s.XN(I, 1, np + 2);
    s.TALWG(I, 1) = static_cast<float>(p.bed);
    s.FACT(I, 1) = p.fact;
    s.Q(I, 1) = static_cast<float>(d.q);
    s.Y(I, 1) = static_cast<float>(p.bed + d.start_depth);
    s.REACH(I, 1) = static_cast<float>(d.reach());
  }
  if (d.control >= 0.0) {
    s.ISWITCH(1, 1) = 1;
    s.Y(1, 1) = static_cast<float>(d.pts[0].bed + d.control);
  }
}

// The independent profiles of a deck, by point (index 0 = point 1).
std::vector<double> subcritical_from_control(const Deck& d, int law) {
  std::vector<double> y(d.n());
  y[0] = d.control;
  for (int I = 2; I <= d.n(); ++I) {
    const Point& p = d.pts[I - 1];
    const Step st_{p.shape, law, p.fact, d.q};
    y[I - 1] = step(st_, true, d.pts[I - 2].bed, y[I - 2], p.bed, d.reach());
  }
  return y;
}

std::vector<double> supercritical_from_critical(const Deck& d, int law) {
  std::vector<double> y(d.n());
  const Point& top = d.pts.back();
  y[d.n() - 1] = critical_depth(top.shape, law, top.fact, d.q);
  for (int I = d.n() - 1; I >= 1; --I) {
    const Point& p = d.pts[I - 1];
    const Step st_{p.shape, law, p.fact, d.q};
    y[I - 1] = step(st_, false, d.pts[I].bed, y[I], p.bed, d.reach());
  }
  return y;
}

// Head lost over the reach below point I (I >= 2) of a profile.
double head_loss(const Deck& d, int law, const std::vector<double>& y, int I) {
  const Point& a = d.pts[I - 1];
  const Point& b = d.pts[I - 2];
  return energy({a.shape, law, a.fact, d.q}, a.bed, y[I - 1]) -
         energy({b.shape, law, b.fact, d.q}, b.bed, y[I - 2]);
}

double depth_at(int I) { return st().Y(I, 1) - st().TALWG(I, 1); }

}  // namespace

// M1 backwater above a control 10 ft deep in a mild rectangle (normal depth
// 5.67 ft): every reach loses more than 0.01 ft of head, and the stage of
// every point lies within the head tolerance per reach of the standard step
// written out from the control.
TEST(Stepmtd, BackwaterAboveAControl) {
  Deck d = prismatic(21, Shape{100.0}, 0.03f, 0.0005);
  d.control = 10.0;
  load(d);
  STEPMTD(1);
  const State& s = st();
  const auto y = subcritical_from_control(d, 1);
  for (int I = 1; I <= d.n(); ++I) {
    SCOPED_TRACE("point " + std::to_string(I));
    if (I > 1) {
      ASSERT_GT(head_loss(d, 1, y, I), 0.01);
    }
    EXPECT_NEAR(depth_at(I), y[I - 1], TOLWS * (I - 1) + 1e-5);
    EXPECT_GT(depth_at(I), 5.67);  // above normal depth all along
    // The point values belong to the stage written back.
    const double yi = depth_at(I);
    EXPECT_NEAR(s.AP(I, 1), 100.0 * yi, 1e-5 * 100.0 * yi + 1e-3);
    EXPECT_FLOAT_EQ(s.VEL(I, 1), 2000.0f / s.AP(I, 1));
    EXPECT_NEAR(s.RH(I, 1), yi, 1e-4);
    EXPECT_FLOAT_EQ(s.WIDTH(I, 1), 100.0f);
    EXPECT_NEAR(s.HD(I, 1), yi, 1e-3);
    EXPECT_NEAR(s.KP(I, 1), conv(1, 100.0 * yi, yi, 0.03), 2e-5 * s.KP(I, 1));
  }
  // Energy grade of working section 1 (the upstream end).
  const double v = 2000.0 / s.AP(21, 1);
  EXPECT_NEAR(s.EG(1), s.Y(21, 1) + v * v / 64.4, 1e-4);
}

// A deep reservoir pool, 100 ft deep behind the control: the losses of the
// reaches are millionths of a foot and the level stays flat, whether the
// bed falls (normal depth everywhere) or is flat (no normal depth).
TEST(Stepmtd, DeepReservoirPoolStaysLevel) {
  for (double s0 : {0.0005, 0.0}) {
    SCOPED_TRACE("bed slope " + std::to_string(s0));
    Deck d = prismatic(31, Shape{500.0}, 0.03f, s0);
    d.control = 100.0;
    load(d);
    STEPMTD(1);
    const auto y = subcritical_from_control(d, 1);
    const float pool = st().Y(1, 1);
    for (int I = 1; I <= d.n(); ++I) {
      SCOPED_TRACE("point " + std::to_string(I));
      ASSERT_LT(I > 1 ? head_loss(d, 1, y, I) : 0.0, 1e-4);
      EXPECT_NEAR(depth_at(I), y[I - 1], TOLWS);
      EXPECT_NEAR(st().Y(I, 1), pool, TOLWS);
    }
  }
}

// Every section in subcritical normal flow and no flagged control section:
// the stage at the downstream end (the stage handed over at the link's
// downstream node) is the control all the same, and the backwater rises
// from it; the depths are found as well.
TEST(Stepmtd, DownstreamStageIsTheControlWithoutAFlag) {
  Deck d = prismatic(6, Shape{100.0}, 0.03f, 0.0005);
  d.start_depth = 7.25;
  load(d);
  STEPMTD(0);
  const State& s = st();
  Deck flagged = d;
  flagged.control = 7.25;
  const auto y = subcritical_from_control(flagged, 1);
  for (int I = 1; I <= d.n(); ++I)
    EXPECT_NEAR(depth_at(I), y[I - 1], TOLWS * (I - 1) + 1e-5) << "point " << I;
  // An M2 curve: shallower upstream.
  EXPECT_LT(depth_at(d.n()), 7.25 - 0.5);
  const double yc = critical_depth(Shape{100.0}, 1, 0.03, 2000.0);
  for (int i = 1; i <= d.n(); ++i) {
    EXPECT_NEAR(s.DC(i), yc, 0.015);
    EXPECT_NEAR(s.DN(i), normal_depth(Shape{100.0}, 1, 0.03, 0.0005, 2000.0), 0.006);
  }
}

// Supercritical normal flow at the upstream end: the section becomes a
// critical control (in the working set only) and the profile is computed
// downstream from it, an S2 curve falling to normal depth.
TEST(Stepmtd, SteepChannelFromCriticalAtItsHead) {
  Deck d = prismatic(12, Shape{100.0}, 0.02f, 0.02, 0.05);  // 264-ft reaches
  // The stages loaded lie below normal depth: the outlet's stage controls
  // nothing under a supercritical flow.
  d.start_depth = 1.0;
  load(d);
  STEPMTD(0);
  const State& s = st();
  const int n = d.n();
  EXPECT_EQ(s.ISWITW(1), 1);
  EXPECT_EQ(s.ITYPW(1), 1);
  EXPECT_EQ(s.ISWITCH(n, 1), 0);  // the point record keeps its switch
  EXPECT_EQ(s.Y(n, 1), s.WSC(1));
  const auto y = supercritical_from_critical(d, 1);
  const double yn = normal_depth(Shape{100.0}, 1, 0.02, 0.02, 2000.0);
  for (int I = n - 1; I >= 1; --I) {
    SCOPED_TRACE("point " + std::to_string(I));
    // The curve overshoots normal depth at the first steps below critical
    // and then settles at it.
    EXPECT_NEAR(depth_at(I), y[I - 1], TOLWS);
    EXPECT_LT(depth_at(I), s.DC(1));
    if (I < n - 3) {
      EXPECT_NEAR(depth_at(I), yn, 0.02);
    }
  }
}

// A steep reach (S0 0.01, normal depth 1.33 ft) running onto a mild one
// (S0 0.0005, normal depth 3.28 ft; critical depth 2.32 ft), 26.4-ft
// reaches. The supercritical profile runs down from critical depth at the
// head; the subcritical profile runs up from the control; the jump stands
// at the lowest section whose subcritical stage falls below the sequent of
// its supercritical stage, or cannot be subcritical at all. A low control
// leaves an M2 drawdown and the jump on the mild reach; a deep tailwater
// drowns the jump and the whole link flows subcritical.
//
// Each step meets the head tolerance TOLWS, which holds its stage within
// TOLWS / (1 - F^2); near critical depth (the drawdown) that is more than
// TOLWS, and the tolerance of a point sums it over the reaches from the
// control.
TEST(Stepmtd, SteepOntoMildWithAJump) {
  struct Case {
    const char* name;
    double control;
    int jump;  // lowest point of the supercritical stretch (0: none)
  };
  for (const Case k : {Case{"drawdown, jump on the mild reach", 2.5, 29},
                       Case{"deep tailwater, jump drowned", 8.0, 0}}) {
    SCOPED_TRACE(k.name);
    Deck d;
    d.miles = 0.005;
    constexpr int MILD = 30, STEEP = 10;
    double z = 100.0;
    for (int I = 1; I <= MILD + STEEP + 1; ++I) {
      d.pts.push_back({z, Shape{100.0}, 0.012f});
      z += (I <= MILD ? 0.0005 : 0.01) * d.reach();
    }
    d.control = k.control;
    load(d);
    STEPMTD(0);
    const int n = d.n();
    const auto sub = subcritical_from_control(d, 1);
    const auto sup = supercritical_from_critical(d, 1);
    const double yc = critical_depth(Shape{100.0}, 1, 0.012, 2000.0);

    // The jump of the written-out profiles, with the margins of its sequent
    // test on both sides wider than the 0.05-ft closure of the sequent
    // search.
    int jump = 0;
    for (int I = 2; I <= n && jump == 0; ++I)
      if (sub[I - 1] - yc < 0.01 || sub[I - 1] < belanger(sup[I - 1], 20.0)) jump = I;
    ASSERT_EQ(jump, k.jump);
    if (jump > 0) {
      ASSERT_GT(sub[jump - 2] - belanger(sup[jump - 2], 20.0), 0.1);
      ASSERT_GT(belanger(sup[jump - 1], 20.0) - sub[jump - 1], 0.07);
    }

    const State& s = st();
    double tol = 1e-5;
    for (int I = 1; I <= n; ++I) {
      SCOPED_TRACE("point " + std::to_string(I));
      const int i = n + 1 - I;
      if (I > 1) {
        const double f = froude(Shape{100.0}, 1, 0.012, 2000.0, sub[I - 1]);
        tol += TOLWS / (1.0 - f * f);
      }
      if (jump == 0 || I < jump) {
        EXPECT_NEAR(depth_at(I), sub[I - 1], tol);
        EXPECT_LT(s.FR(i), 1.0f);
      } else if (I < n) {
        EXPECT_NEAR(depth_at(I), sup[I - 1], TOLWS);
        EXPECT_GT(s.FR(i), 1.0f);
      } else {
        EXPECT_EQ(s.Y(I, 1), s.WSC(1));  // the critical control at the head
      }
    }
  }
}

// The friction law of the input stays in force: ROUGHNS sets it again from
// FRMETH after the profile driver's reset to Manning's law, so the normal
// depths and the profile follow the input's law; a word that names no law
// leaves Manning's.
TEST(Stepmtd, FrictionLawOfTheInput) {
  struct Case {
    const char* word;
    int before;
    int law;
    float fact;
  };
  const Case cases[] = {
      {"MANNING ", 3, 1, 0.03f},
      {"CHEZY   ", 1, 2, 60.0f},
      {"DARCY   ", 1, 3, 0.05f},
      {"        ", 3, 1, 0.03f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.word);
    Deck d = prismatic(6, Shape{100.0}, k.fact, 0.0005);
    d.control = 10.0;
    d.frmeth = k.word;
    load(d);
    st().IFRIC = k.before;
    STEPMTD(0);
    const State& s = st();
    EXPECT_EQ(s.IFRIC, k.law);
    const double yn = normal_depth(Shape{100.0}, k.law, k.fact, 0.0005, 2000.0);
    for (int i = 1; i <= d.n(); ++i) EXPECT_NEAR(s.DN(i), yn, 0.0051);
    const auto y = subcritical_from_control(d, k.law);
    for (int I = 2; I <= d.n(); ++I) {
      ASSERT_GT(head_loss(d, k.law, y, I), 0.01);
      EXPECT_NEAR(depth_at(I), y[I - 1], TOLWS * (I - 1));
    }
  }
}

// Listings: at print level 2 the option line on "ws_depth.out", the page
// line on the sediment listing, the section table, the critical and normal
// tables and the results on the main listing; the console line always.
TEST(Stepmtd, Listings) {
  Listings out;
  Deck d = prismatic(3, Shape{100.0}, 0.03f, 0.0005);
  d.control = 10.0;
  load(d);
  st().IPRINT = 2;
  testing::internal::CaptureStdout();
  STEPMTD(7);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, " Praven Backwater computation at links   1sec.=   3iter.=   7\n");

  const auto ws = out.ws_depth();
  ASSERT_EQ(ws.size(), 1u);
  EXPECT_EQ(ws[0], "          BOTTOM ELEVATIONS DETERMINED USING OPTION:  THALWEG ");
  const auto sed = out.sed();
  ASSERT_EQ(sed.size(), 3u);
  EXPECT_EQ(sed[0], "1");
  EXPECT_EQ(sed[1], "");
  EXPECT_EQ(sed[2], "");

  const auto m = out.main();
  EXPECT_EQ(count_containing(m, "  ISWITCH  STA.        Z      WSE     ITYP"), 1);
  // The downstream section, flagged, at its control stage.
  EXPECT_EQ(count_containing(m, "      1     0.000   100.000   110.000    0"), 1);
  EXPECT_EQ(count_containing(m, "                         CRITICAL      CRITICAL      "), 1);
  EXPECT_EQ(count_containing(m, "   NORMAL DEPTH PROPERTIES TABLE   "), 1);
  EXPECT_EQ(count_containing(m, "                    *    RESULTS OF BACKWATER COMPUTATIONS    *"),
            1);
  EXPECT_EQ(count_containing(m, "                    *      DISCHARGE =   2000.00  C.F.S.      *"),
            1);
  EXPECT_EQ(count_containing(
                m, "      STA NO.     STATION     W.S. ELV     AREA      E.G.ELV   FROUDE NO."),
            1);
  // Section 3 (point 1): 10 ft deep, area 1000, energy grade 110 + 2^2/64.4.
  EXPECT_EQ(
      count_containing(m, "        3            0.0     110.00    0.10000E+04 0.11006E+03    0.11"),
      1);
}

// When the link's downstream node joins it to one other link through a
// shared cross section, the profile still covers every point: the shared
// section is the link's downstream control. An M1 backwater from a control
// there and a steep link from critical depth at its upstream end come out
// as on the link alone, point 1 included.
TEST(Stepmtd, SharedSectionAtATwoLinkNode) {
  struct Case {
    const char* name;
    Deck d;
  };
  Deck mild = prismatic(8, Shape{100.0}, 0.03f, 0.0005);
  mild.control = 10.0;
  Deck steep = prismatic(8, Shape{100.0}, 0.02f, 0.02, 0.05);
  steep.start_depth = 1.0;  // below normal depth: no control at the node
  const Case cases[] = {{"mild link, control at the node", mild}, {"steep link", steep}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.d);
    STEPMTD(0);
    std::vector<float> alone;
    for (int I = 1; I <= c.d.n(); ++I) alone.push_back(st().Y(I, 1));

    load(c.d);
    State& s = st();
    s.JLINKS = 2;
    s.MD(1) = 1;
    s.KK(1) = 2;
    s.LL(1, 1) = -1;  // link 1 arrives at node 1
    s.LL(1, 2) = 2;   // link 2 leaves it, its upstream end at the same bed
    s.II(2) = 2;
    s.TALWG(2, 2) = s.TALWG(1, 1);
    STEPMTD(0);
    EXPECT_EQ(s.NXS, 8);
    for (int I = 1; I <= c.d.n(); ++I) EXPECT_EQ(s.Y(I, 1), alone[I - 1]) << "point " << I;
    if (c.d.control >= 0.0) {
      const auto y = subcritical_from_control(c.d, 1);
      for (int I = 1; I <= c.d.n(); ++I)
        EXPECT_NEAR(depth_at(I), y[I - 1], TOLWS * (I - 1) + 1e-5) << "point " << I;
    } else {
      const auto y = supercritical_from_critical(c.d, 1);
      for (int I = 1; I <= c.d.n(); ++I) EXPECT_NEAR(depth_at(I), y[I - 1], TOLWS) << "point " << I;
    }
  }
}
