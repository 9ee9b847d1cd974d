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

double StepBudget::network_throughput() const {
  double entered = 0.0, left = 0.0, bed_net = 0.0;
  for (const LinkBudget& k : links) {
    if (k.from_inflow) entered += k.load_in + k.sus_in;
    if (k.to_outflow) left += k.load_out + k.sus_out;
    bed_net += k.bed;
  }
  return std::max(entered + std::max(-bed_net, 0.0), left + std::max(bed_net, 0.0));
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

// Standing volume of link L, every class and tube, with the tube areas a
// (ATS, ATSO or ATSN).
template <class Areas>
double link_volume(const State& s, int L, const Areas& a) {
  double v = 0.0;
  for (int I = 1; I <= s.II(L); ++I)
    for (int j = 1; j <= s.nstube; ++j)
      for (int k = 1; k <= s.Nf; ++k)
        v += static_cast<double>(a(I, L, j)) * length(s, I, L) * s.CSUS(I, L, k, j);
  return v;
}

// ---------------------------------------------------------------- the bed
//
// The stored section of a point (its slots 3..NXN+2) and the solids its bed
// gained between two states: the loss of area below the highest point of
// the earlier section times the point's control length in the bed-material
// continuity (half the reaches to both neighbours, the whole reach at the
// two ends of the routed points), times 1 - porosity.

struct Section {
  std::vector<double> x, z;
};

Section stored_section(const State& s, int I, int L) {
  Section sec;
  for (int j = 3; j <= s.NXN(I, L) + 2; ++j) {
    sec.x.push_back(s.XN(I, L, j));
    sec.z.push_back(s.ZN(I, L, j));
  }
  return sec;
}

double area_below(const Section& sec, double h) {
  double a = 0.0;
  for (std::size_t j = 1; j < sec.x.size(); ++j)
    a += (sec.x[j] - sec.x[j - 1]) * ((h - sec.z[j - 1]) + (h - sec.z[j])) * 0.5;
  return a;
}

using Bed = std::vector<std::vector<Section>>;  // [L - 1][I - 1]

Bed stored_bed(const State& s) {
  Bed b;
  for (int L = 1; L <= s.JLINKS; ++L) {
    b.emplace_back();
    for (int I = 1; I <= s.II(L); ++I) b.back().push_back(stored_section(s, I, L));
  }
  return b;
}

// The points of link L that its own routing moves: point 1 stays out when
// the link shares it with the next link at a two-link node (the next link
// routes that section).
int lowest_routed(const State& s, int L) {
  const int N = s.MD(L);
  if (N < 1 || s.KK(N) != 2) return 1;
  for (int k = 1; k <= 2; ++k) {
    const int e = s.LL(N, k);
    if (e > 0 && e != L && s.MU(e) == N && s.TALWG(s.II(e), e) == s.TALWG(1, L)) return 2;
  }
  return 1;
}

double control_length(const State& s, int I, int L, int lowest) {
  const int n = s.II(L);
  if (n - lowest < 1) return 0.0;
  const auto reach = [&](int a, int b) {
    return std::fabs(static_cast<double>(s.RM(a, L)) - s.RM(b, L)) * 5280.0;
  };
  const double down = I > lowest ? reach(I, I - 1) : reach(lowest + 1, lowest);
  const double up = I < n ? reach(I + 1, I) : reach(n, n - 1);
  return 0.5 * (down + up);
}

double solids_gained(const State& s, const Bed& old, const Bed& now, int L) {
  const int lowest = lowest_routed(s, L);
  double v = 0.0;
  for (int I = lowest; I <= s.II(L); ++I) {
    const Section& a = old[L - 1][I - 1];
    const Section& b = now[L - 1][I - 1];
    if (a.z.empty()) continue;
    const double top = *std::max_element(a.z.begin(), a.z.end());
    v += (area_below(a, top) - area_below(b, top)) * control_length(s, I, L, lowest);
  }
  return v * (1.0 - static_cast<double>(s.POROS));
}

// Bed material entering link L in a step (the node's share, the same in
// every sub-step) and leaving it (QSOUT: the mean of the sub-steps).
double load_in(const State& s, int L) {
  double v = 0.0;
  for (int t = 1; t <= s.nstube; ++t)
    for (int k = 1; k <= s.Nf; ++k) v += s.QSIN(t, k, L);
  return v * std::max(s.NSSTEP, 1);
}
double load_out(const State& s, int L) {
  double v = 0.0;
  for (int t = 1; t <= s.nstube; ++t)
    for (int k = 1; k <= s.Nf; ++k) v += s.QSOUT(t, k, L);
  return v * std::max(s.NSSTEP, 1);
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
  Bed bed;                    // the stored sections at the step's start
  std::vector<double> vlink;  // every link's volume after the last stage
  std::vector<double> link_disper_end;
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
  const Bed now = stored_bed(s);
  for (int L = 1; L <= s.JLINKS; ++L) {
    LinkBudget& k = b.links[static_cast<std::size_t>(L - 1)];
    k.s_end = after_run ? link_volume(s, L, s.ATSN) : link_volume(s, L, s.ATSO);
    k.back = k.s_end - t.link_disper_end[static_cast<std::size_t>(L - 1)];
    k.bed = solids_gained(s, t.bed, now, L);
    k.load_in = load_in(s, L);
    k.load_out = load_out(s, L);
    k.sus_junction = k.area + k.transport - k.sus_in + k.sus_out;
    k.from_inflow = s.MU(L) >= 1 && s.NTYPE(s.MU(L)) == 0;
    k.to_outflow = s.MD(L) >= 1 && s.NTYPE(s.MD(L)) == 2;
    for (int I = 1; I <= s.II(L); ++I)
      for (int j = 1; j <= s.nstube; ++j)
        for (int c = 1; c <= s.Nf; ++c) k.booked += s.EXBED(I, L, c, j);
  }
  b.csus.clear();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      for (int j = 1; j <= s.nstube; ++j)
        for (int k = 1; k <= s.Nf; ++k) b.csus.push_back(s.CSUS(I, L, k, j));
  b.peak_cap = n > 0 ? static_cast<double>(at) / n : 0.0;
  t.steps.push_back(b);
  t.open = false;
}

// The change of every link's volume since the last stage, booked to `to`.
void link_stage(const State& s, Tracker& t, double LinkBudget::*to) {
  for (int L = 1; L <= s.JLINKS; ++L) {
    const double v = link_volume(s, L, s.ATS);
    LinkBudget& k = t.cur.links[static_cast<std::size_t>(L - 1)];
    k.*to += v - t.vlink[static_cast<std::size_t>(L - 1)];
    t.vlink[static_cast<std::size_t>(L - 1)] = v;
  }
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
      t.bed = stored_bed(s);
      t.cur.links.assign(static_cast<std::size_t>(s.JLINKS), LinkBudget{});
      t.vlink.assign(static_cast<std::size_t>(s.JLINKS), 0.0);
      t.link_disper_end.assign(static_cast<std::size_t>(s.JLINKS), 0.0);
      for (int L = 1; L <= s.JLINKS; ++L) {
        const double v = link_volume(s, L, s.ATSO);
        t.cur.links[static_cast<std::size_t>(L - 1)].s_start = v;
        t.vlink[static_cast<std::size_t>(L - 1)] = v;
      }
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
    link_stage(s, t, &LinkBudget::area);
    return;
  }
  if (stage == 5) {
    t.m_disper_end = volume_all(s);
    for (int L = 1; L <= s.JLINKS; ++L)
      t.link_disper_end[static_cast<std::size_t>(L - 1)] = link_volume(s, L, s.ATS);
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
          t.cur.links[static_cast<std::size_t>(L - 1)].sus_in += dt * t.qend[I][L][J] * cin;
          if (K == 1) t.cur.win += dt * t.qend[I][L][J];
        } else if (s.NTYPE(n) == 2 && e < 0) {
          const double w = dt * t.qend[1][L][J];
          const double o = departing(s, t, L, K, J, w, 0);
          t.cur.out += o;
          t.cur.links[static_cast<std::size_t>(L - 1)].sus_out += o;
          if (K == 1) t.cur.wout += w;
        }
      }
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I = 1; I <= s.II(L); ++I)
        if (s.CWK(I, L) < 0.0f)
          t.cur.clip += -static_cast<double>(s.CWK(I, L)) * s.ATS(I, L, J) * length(s, I, L);
    link_stage(s, t, &LinkBudget::transport);
  } else if (stage == 2) {
    t.cur.disp += dv;
    link_stage(s, t, &LinkBudget::transport);
  } else if (stage == 3) {
    t.cur.trans += dv;
    link_stage(s, t, &LinkBudget::transport);
  } else if (stage == 4) {
    t.cur.react += dv;
    link_stage(s, t, &LinkBudget::exchange);
  } else if (stage == 6) {
    t.cur.react += dv;
    link_stage(s, t, &LinkBudget::transport);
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
