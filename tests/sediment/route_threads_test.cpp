// The routing of a link on the thread team: a link whose sections are long
// enough for the tube passes to go to the team gives the same bed, layers
// and loads, bit for bit, with one thread and with several; a link of short
// sections keeps its passes on the caller's thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/parallel.h"
#include "common/state.h"
#include "hydraulics/datatr.h"
#include "hydraulics/workset_fixture.h"
#include "sediment/sediment_fixture.h"
#include "sediment/sedrout.h"
#include "sediment/tubelod.h"

using namespace kav;

namespace {

constexpr int CLASSES = 8;
constexpr int TUBES = 2;

// A link of `points` points whose sections hold `spp` points each: a wide
// channel with a rippled bed that differs from section to section, eight
// sand and gravel classes in a parent bed that fines downstream, the
// Engelund-Hansen formula, three sub-steps of the first sediment step. The
// inflow overloads the fine classes and starves the coarse ones, so that
// the reach both fills and scours.
void rippled_link(int points, int spp) {
  reset_state();
  State& s = st();
  s.IT = 2;
  sedfix::engelund_two_classes(s);
  s.Nf = CLASSES;
  s.NSSTEP = 3;
  for (int k = 1; k <= CLASSES; ++k) s.dD(k) = static_cast<float>(0.0008 * std::pow(1.6, k - 1));
  s.nstube = TUBES;
  s.DTSED = 0.2f;
  wsfix::make_link(1, points, 1, 2, 400.0f);
  s.ALTF(1) = 50.0f;
  for (int I = 1; I <= points; ++I) {
    wsfix::Points pts;
    for (int j = 0; j < spp; ++j) {
      const double x = 2.0 * j;
      const double u = (j + 0.5) / spp;
      const double z =
          8.0 * (2.0 * u - 1.0) * (2.0 * u - 1.0) + 0.3 * std::sin(0.7 * j + 0.4 * I) + 0.002 * I;
      pts.emplace_back(static_cast<float>(x), static_cast<float>(z));
    }
    wsfix::store_section(I, 1, pts);
    s.Y(I, 1) = 5.0f;
    s.Q(I, 1) = 4000.0f;
    s.ZFILLN(I, 1) = 9999.0f;
    s.ZHARDN(I, 1) = -9999.0f;
    double sum = 0.0;
    for (int k = 1; k <= CLASSES; ++k) sum += 1.0 + 0.1 * k * (points - I + 1) / points;
    for (int k = 1; k <= CLASSES; ++k)
      s.PBED0N(I, k, 1) = static_cast<float>((1.0 + 0.1 * k * (points - I + 1) / points) / sum);
  }
  s.LCUR = 1;
  DATATR(1);
  for (int t = 1; t <= TUBES; ++t)
    for (int k = 1; k <= CLASSES; ++k) s.QSIN(t, k, 1) = k <= 3 ? 3000.0f : 0.0f;
}

// Everything the routing of the link leaves behind, as bits.
std::vector<float> routed(int points) {
  const State& s = st();
  std::vector<float> v;
  for (int i = 1; i <= s.NXS; ++i) {
    for (int j = 3; j <= s.NPTS(i) + 2; ++j) {
      v.push_back(s.ZSEC(i, j));
      for (int k = 1; k <= CLASSES; ++k) {
        v.push_back(s.PJ(i, j, k));
        v.push_back(s.BJ(i, j, k));
        v.push_back(s.CJ(i, j, k));
      }
    }
    for (int k = 1; k <= CLASSES; ++k) {
      v.push_back(s.BACT(i, k));
      v.push_back(s.CBED(i, k));
      v.push_back(s.PFRAC(i, k));
      v.push_back(s.PSUB(i, k));
      v.push_back(s.VCAP(i, k));
    }
    v.push_back(s.DZB(i));
    v.push_back(s.QTOT(i));
  }
  for (int I = 1; I <= points; ++I) {
    v.push_back(s.QSLOAD(I, 1));
    for (int t = 1; t <= TUBES; ++t) {
      v.push_back(s.QTUBLK(I, 1, t));
      v.push_back(s.DZTUB(I, 1, t));
    }
  }
  for (int t = 1; t <= TUBES; ++t)
    for (int k = 1; k <= CLASSES; ++k) v.push_back(s.QSOUT(t, k, 1));
  return v;
}

// The team size for the life of an object, 1 afterwards.
struct Team {
  explicit Team(int n) {
    parallel::set_team_size(n);
    parallel::reset_stats();
  }
  ~Team() { parallel::set_team_size(1); }
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;
};

TEST(RouteThreads, LongSectionsRouteTheSameOnAnyTeam) {
  constexpr int POINTS = 50, SPP = 400;
  std::vector<float> one;
  {
    const Team team(1);
    rippled_link(POINTS, SPP);
    SEDROUT();
    one = routed(POINTS);
  }
  // The run moved the bed and carried sediment.
  const State& s = st();
  ASSERT_GT(s.QSOUT(1, 1, 1), 0.0f);
  int moved = 0;
  for (int i = 1; i <= s.NXS; ++i) moved += s.DZB(i) != 0.0f;
  ASSERT_GT(moved, POINTS / 2);

  for (int n : {2, 4, 7}) {
    SCOPED_TRACE(std::to_string(n) + " threads");
    const Team team(n);
    rippled_link(POINTS, SPP);
    EXPECT_TRUE(tube_pass_in_tasks(st()));
    SEDROUT();
    EXPECT_EQ(parallel::largest_team_asked(), n);
    const std::vector<float> many = routed(POINTS);
    ASSERT_EQ(many.size(), one.size());
    std::size_t differ = 0;
    for (std::size_t m = 0; m < one.size(); ++m)
      differ += std::memcmp(&one[m], &many[m], sizeof(float)) != 0;
    EXPECT_EQ(differ, 0u);
  }
}

TEST(RouteThreads, ShortSectionsOrOneThreadStayOnTheCaller) {
  struct Case {
    const char* name;
    int team, points, spp;
    bool tasks;
  } const cases[] = {
      {"long sections, 4 threads", 4, 50, 400, true},
      {"long sections, 1 thread", 1, 50, 400, false},
      {"short sections, 4 threads", 4, 50, 30, false},
      {"few sections, 4 threads", 4, 4, 400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Team team(c.team);
    rippled_link(c.points, c.spp);
    EXPECT_EQ(tube_pass_in_tasks(st()), c.tasks);
  }
}

}  // namespace
