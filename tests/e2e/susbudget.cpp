#include "e2e/susbudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/state.h"
#include "common/units.h"
#include "control/kavelton.h"
#include "e2e/harness.h"
#include "suspended/disper.h"

namespace kavtest::susbudget {

using namespace kav;

double StepBudget::throughput() const {
  const double net = bed;
  return std::max(in + std::max(net, 0.0), out + std::max(-net, 0.0));
}

namespace {

// Length of channel of point I of link L: half the reaches to both
// neighbours (the trapezoidal rule along the link).
double length(const State& s, int I, int L) {
  const int n = s.II(L);
  if (n < 2) return 0.0;
  if (I == 1) return 0.5 * s.REACH(1, L);
  if (I == n) return 0.5 * s.REACH(n - 1, L);
  return 0.5 * (static_cast<double>(s.REACH(I - 1, L)) + s.REACH(I, L));
}

// Standing volume of class K in tube J (every tube when J = 0).
double volume(const State& s, int K, int J) {
  double v = 0.0;
  const int j0 = J == 0 ? 1 : J, j1 = J == 0 ? s.nstube : J;
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      for (int j = j0; j <= j1; ++j)
        v += static_cast<double>(s.ATS(I, L, j)) * length(s, I, L) * s.CSUS(I, L, K, j);
  return v;
}

double volume_all(const State& s) {
  double v = 0.0;
  for (int K = 1; K <= s.Nf; ++K) v += volume(s, K, 0);
  return v;
}

struct Tracker;
double departing(const State& s, const Tracker& t, int L, int K, int J, double w, int depth);

struct Tracker {
  std::vector<StepBudget> steps;  // the steps closed so far
  StepBudget cur;                 // the step in hand
  bool open = false;
  double vkj[Nnf + 1][NTUBE + 1] = {};  // volume of class K, tube J after the last stage
  // Tube discharge at the network ends, time-weighted like the water of the
  // network scheme (THETA of the new step, the rest of the old one).
  double qend[IMAX + 1][LINKS + 1][NTUBE + 1] = {};
  double m_disper_end = 0.0;
};
Tracker* g = nullptr;

// Suspended volume of the water volume w that leaves link L through point 1
// in tube J during a sub-step: the water nearest to point 1 at the start of
// the sub-step, each point's water (tube area at the sub-step's start times
// its length of channel, as in the standing volume) at the point's
// concentration before the advection (CSUSO). Beyond the upstream end of the
// link the water comes from the links arriving at its upstream node, in
// proportion to their discharges, and at an inflow node it has the
// concentration of the inflow.
double departing(const State& s, const Tracker& t, int L, int K, int J, double w, int depth) {
  const double f0 = s.NSUBS > 0 ? static_cast<double>(s.ISUBS - 1) / s.NSUBS : 0.0;
  double left = w, ac = 0.0;
  for (int p = 1; left > 0.0 && p <= s.II(L); ++p) {
    const double a =
        s.ATSO(p, L, J) + (static_cast<double>(s.ATSN(p, L, J)) - s.ATSO(p, L, J)) * f0;
    const double v = std::min(left, a * length(s, p, L));
    ac += v * s.CSUSO(p, L, K, J);
    left -= v;
  }
  if (!(left > 0.0)) return ac;
  const int n = s.MU(L);
  double qsum = 0.0;
  for (int k = 1; k <= s.KK(n); ++k)
    if (s.LL(n, k) < 0) qsum += t.qend[1][std::abs(s.LL(n, k))][J];
  if (s.NTYPE(n) == 0 || !(qsum > 0.0) || depth > 2 * LINKS) {
    const int I = s.II(L);
    const double cin = s.NINC(n) < 0 ? s.CFR(-s.NINC(n), K) : s.CSUSO(I, L, K, J);
    return ac + left * cin;
  }
  for (int k = 1; k <= s.KK(n); ++k) {
    if (s.LL(n, k) >= 0) continue;
    const int La = std::abs(s.LL(n, k));
    ac += departing(s, t, La, K, J, left * t.qend[1][La][J] / qsum, depth + 1);
  }
  return ac;
}

// The end of the step in hand, seen at the start of the next step's
// suspended load (or after the run): the standing volume with the areas of
// the step's end (ATSO then), what the bed gave (EXBED, before it is
// zeroed), what changed after the suspended-load step (the supply limit),
// and the share of the concentrations at 0.01/Nf.
void close_step(const State& s, Tracker& t, bool after_run) {
  if (!t.open) return;
  StepBudget& b = t.cur;
  b.m_end = 0.0;
  long n = 0, at = 0;
  const float cap = static_cast<float>(0.01 / s.Nf);
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      for (int j = 1; j <= s.nstube; ++j) {
        const double a = after_run ? s.ATSN(I, L, j) : s.ATSO(I, L, j);
        for (int k = 1; k <= s.Nf; ++k) {
          b.m_end += a * length(s, I, L) * s.CSUS(I, L, k, j);
          b.bed += s.EXBED(I, L, k, j);
          ++n;
          if (s.CSUS(I, L, k, j) >= cap) ++at;
        }
      }
  b.back = b.m_end - t.m_disper_end;
  b.csus.clear();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      for (int j = 1; j <= s.nstube; ++j)
        for (int k = 1; k <= s.Nf; ++k) b.csus.push_back(s.CSUS(I, L, k, j));
  b.peak_cap = n > 0 ? static_cast<double>(at) / n : 0.0;
  t.steps.push_back(b);
  t.open = false;
}

void observe(int stage, int sub, int K, int J) {
  State& s = st();
  Tracker& t = *g;
  if (stage == 0) {
    if (sub == 1) {
      close_step(s, t, false);
      // A new step: it starts where the last one ended, or at the start of
      // the run with the tubes' water at the start of the step.
      t.cur = StepBudget{};
      t.cur.step = static_cast<int>(t.steps.size()) + 1;
      if (!t.steps.empty()) {
        t.cur.m_start = t.steps.back().m_end;
      } else {
        for (int L = 1; L <= s.JLINKS; ++L)
          for (int I = 1; I <= s.II(L); ++I)
            for (int j = 1; j <= s.nstube; ++j)
              for (int k = 1; k <= s.Nf; ++k)
                t.cur.m_start +=
                    static_cast<double>(s.ATSO(I, L, j)) * length(s, I, L) * s.CSUS(I, L, k, j);
      }
      t.open = true;
      for (int L = 1; L <= s.JLINKS; ++L)
        for (int I = 1; I <= s.II(L); ++I)
          for (int j = 1; j <= s.nstube; ++j)
            t.cur.dvol +=
                (static_cast<double>(s.ATSN(I, L, j)) - s.ATSO(I, L, j)) * length(s, I, L);
      const double th = s.THETA;
      for (int L = 1; L <= s.JLINKS; ++L)
        for (int I : {1, s.II(L)})
          for (int j = 1; j <= s.nstube; ++j) {
            const double qn = s.QTS(I, L, j);
            const double qo = static_cast<double>(s.QOLD(I, L)) / s.nstube;
            t.qend[I][L][j] = th * qn + (1.0 - th) * qo;
          }
    }
    // The start of a sub-step: the volumes with its areas.
    for (int k = 1; k <= s.Nf; ++k)
      for (int j = 1; j <= s.nstube; ++j) t.vkj[k][j] = volume(s, k, j);
    return;
  }
  if (stage == 5) {
    t.m_disper_end = volume_all(s);
    t.cur.time = static_cast<float>(s.ITPREV * static_cast<double>(s.DTSED) * s.UPD);
    return;
  }
  const int j0 = J == 0 ? 1 : J, j1 = J == 0 ? s.nstube : J;
  double dv = 0.0;
  for (int j = j0; j <= j1; ++j) {
    const double v = volume(s, K, j);
    dv += v - t.vkj[K][j];
    t.vkj[K][j] = v;
  }
  if (stage == 1) {
    t.cur.adv += dv;
    const double dt = s.DTSUS;
    for (int n = 1; n <= s.JNODES; ++n)
      for (int k = 1; k <= s.KK(n); ++k) {
        const int e = s.LL(n, k), L = std::abs(e);
        if (s.NTYPE(n) == 0 && e > 0) {
          // The concentration of the inflow: its series, or without one the
          // value the link end holds.
          const int I = s.II(L);
          const double cin = s.NINC(n) < 0 ? s.CFR(-s.NINC(n), K) : s.CSUS(I, L, K, J);
          t.cur.in += dt * t.qend[I][L][J] * cin;
          if (K == 1) t.cur.win += dt * t.qend[I][L][J];
        } else if (s.NTYPE(n) == 2 && e < 0) {
          const double w = dt * t.qend[1][L][J];
          t.cur.out += departing(s, t, L, K, J, w, 0);
          if (K == 1) t.cur.wout += w;
        }
      }
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I = 1; I <= s.II(L); ++I)
        if (s.CWK(I, L) < 0.0f)
          t.cur.clip += -static_cast<double>(s.CWK(I, L)) * s.ATS(I, L, J) * length(s, I, L);
  } else if (stage == 2) {
    t.cur.disp += dv;
  } else if (stage == 3) {
    t.cur.trans += dv;
  } else if (stage == 4) {
    t.cur.react += dv;
  }
}

}  // namespace

std::vector<Block> blocks(const std::string& text) {
  const std::vector<std::string> lines = kavtest::lines_of(text);
  std::vector<Block> out;
  const std::string mark = "this is suspended process !";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(mark, 0) != 0) continue;
    Block b;
    b.time = std::stod(lines[k].substr(27, 8));
    std::size_t m = k + 1;
    while (m < lines.size() && lines[m].size() >= 32 && lines[m].rfind(mark, 0) != 0) {
      const std::string& h = lines[m];
      const int L = std::stoi(h.substr(0, 8)), I = std::stoi(h.substr(8, 8));
      b.tubes = std::stoi(h.substr(16, 8));
      b.classes = std::stoi(h.substr(24, 8));
      if (static_cast<int>(b.c.size()) <= L) b.c.resize(L + 1);
      if (static_cast<int>(b.c[L].size()) <= I) b.c[L].resize(I + 1);
      b.c[L][I].assign(b.tubes + 1, std::vector<double>(b.classes + 1, 0.0));
      ++m;
      for (int J = 1; J <= b.tubes; ++J) {
        int K = 1;
        while (K <= b.classes) {
          const std::string& v = lines.at(m++);
          for (std::size_t p = 0; p + 11 <= v.size() && K <= b.classes; p += 11)
            b.c[L][I][J][K++] = std::stod(v.substr(p, 11));
        }
      }
    }
    out.push_back(std::move(b));
    k = m - 1;
  }
  return out;
}

Run run(const fs::path& dir) {
  Run r;
  auto tracker = std::make_unique<Tracker>();
  g = tracker.get();
  reset_state();
  units::reset();
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  disper_parts::set_observer(observe);
  // The program's console is not the test's.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.status = KAVELTON1_0();
  static_cast<void>(testing::internal::GetCapturedStdout());
  static_cast<void>(testing::internal::GetCapturedStderr());
  disper_parts::set_observer(nullptr);
  fs::current_path(here);
  close_step(st(), *tracker, true);
  r.steps = std::move(tracker->steps);
  g = nullptr;
  return r;
}

}  // namespace kavtest::susbudget
