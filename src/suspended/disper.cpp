// The suspended-load step of the network (DISPER) and its listing (WRTC).
#include "suspended/disper.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/layout.h"
#include "common/mathx.h"
#include "common/output_times.h"
#include "common/parallel.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/datatr.h"
#include "hydraulics/stubee.h"
#include "sediment/pointvol.h"
#include "sediment/proctab.h"
#include "suspended/advect.h"
#include "suspended/exchange.h"

namespace kav {

namespace {

// Points 1..n of a row of table t (the point index runs fastest), its
// bounds checked once, at its last point; then walked as an array.
template <class Tab, class... I>
auto* row(Tab& t, int n, I... rest) {
  static_cast<void>(Tab::offset(n, rest...));
  return &t(1, rest...);
}

// The observer of the step's stages (tests only; none by default).
disper_parts::Observer g_observer = nullptr;
inline void observe(int stage, int sub, int K, int J) {
  if (g_observer) g_observer(stage, sub, K, J);
}

// The active-layer fractions of working section i that the exchange terms
// of the section are computed from: the parent bed at the first sediment
// step (the layers start from it), afterwards the mean of the stored slot
// fractions of the section's wetted points (all points when none is wet).
void section_fractions(State& s, int i) {
  const int nf = s.Nf;
  double f[Nnf + 1] = {};
  double sum = 0.0;
  if (s.ITPREV <= 1) {
    for (int k = 1; k <= nf; ++k) sum += f[k] = s.PBED0(i, k);
  } else {
    const int jmax = s.NPTS(i) + 2;
    for (int pass = 0; pass < 2 && sum == 0.0; ++pass) {
      for (int j = 3; j <= jmax; ++j) {
        if (pass == 0 && !(s.ZSEC(i, j) < s.WSE(i))) continue;
        for (int k = 1; k <= nf; ++k) {
          f[k] += s.PJ(i, j, k);
          sum += s.PJ(i, j, k);
        }
      }
    }
  }
  for (int k = 1; k <= nf; ++k) s.PFRAC(i, k) = sum > 0.0 ? r4(f[k] / sum) : 0.0f;
}

// At the first suspended-load step the tube areas of the step's start are
// not known (the network scheme keeps only the new state): they are taken
// as the new ones less the water that the tube discharges of the step bring
// into each point's length of channel over the time the sub-steps advance,
// the discharge at a face between two points the mean of theirs.
void first_start_areas(State& s, int L) {
  float dtsub = 0.0f;
  const int nsub = disper_parts::substeps(s.DELT, dtsub);
  const double T = static_cast<double>(nsub) * dtsub;
  const int n = s.II(L);
  for (int J = 1; J <= s.nstube; ++J) {
    const auto face = [&](int f) -> double {
      if (f <= 0) return s.QTS(1, L, J);
      if (f >= n) return s.QTS(n, L, J);
      return 0.5 * (static_cast<double>(s.QTS(f, L, J)) + s.QTS(f + 1, L, J));
    };
    for (int I = 1; I <= n; ++I) {
      const double len = point_length(s, I, L);
      const double a1 = s.ATSN(I, L, J);
      const double a0 = len > 0.0 ? a1 - (face(I) - face(I - 1)) * T / len : a1;
      s.ATSO(I, L, J) = a0 > 0.0 ? r4(a0) : s.ATSN(I, L, J);
    }
  }
}

// Tube hydraulics of the suspended load at every point of link L, and the
// mixing and exchange coefficients of its sections.
void prepare_link(State& s, int L) {
  s.LCUR = L;
  s.DTSUS = r4(static_cast<double>(s.DELTB) * s.TUNIT);
  // Every point of the link, the section shared with the next link at a
  // two-link node included: the suspended load is carried at every point.
  // Of the bed layers only the fractions are read here.
  load_whole_link(false);
  const int nxs = s.NXS;
  const int nt = s.nstube;
  for (int i = 1; i <= nxs; ++i) {
    s.QSEC(i) = s.Q(ws_point(i), L);
    s.QTUBE(i) = r4(static_cast<double>(s.QSEC(i)) / nt);
    s.NPTS(i) = static_cast<int>(s.ZSEC(i, 1));
  }
  STUBEE();
  // The sections' exchange terms, each from its own bed fractions, spread
  // over the thread team.
  SOMAIN_SECTIONS(L, nxs, [](int i) { section_fractions(st(), i); });
  bool first = false;
  for (int i = 1; i <= nxs; ++i) {
    const int P = ws_point(i);
    for (int J = 1; J <= nt; ++J) {
      const float a = s.AREAT(i, J), h = s.DEPT(i, J), q = s.QTUBE(i), u = s.VELT(i, J),
                  w = s.WIDT(i, J);
      s.ATS(P, L, J) = a != 0.0f ? a : r4(static_cast<double>(s.AP(P, L)) / nt);
      s.HTS(P, L, J) = h != 0.0f ? h : s.RH(P, L);
      s.QTS(P, L, J) = q != 0.0f ? q : r4(static_cast<double>(s.Q(P, L)) / nt);
      s.UTS(P, L, J) = u != 0.0f ? u : s.VEL(P, L);
      s.WTS(P, L, J) = w != 0.0f ? w : r4(static_cast<double>(s.WIDTH(P, L)) / nt);
      if (s.UTSO(P, L, J) == 0.0f) s.UTSO(P, L, J) = s.UTS(P, L, J);
      // The areas of the step's start: those of the last step.
      if (s.ATSN(P, L, J) == 0.0f) first = true;
      s.ATSO(P, L, J) = s.ATSN(P, L, J);
      s.ATSN(P, L, J) = s.ATS(P, L, J);
    }
  }
  if (first) first_start_areas(s, L);
}

// ATS of every point and tube at the end of sub-step sub of nsub.
void set_sub_step_areas(State& s, int sub, int nsub) {
  const double f = static_cast<double>(sub) / nsub;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    if (n < 1) continue;
    for (int J = 1; J <= s.nstube; ++J) {
      const float* ao = row(s.ATSO, n, L, J);
      const float* an = row(s.ATSN, n, L, J);
      float* a = row(s.ATS, n, L, J);
      for (int I = 0; I < n; ++I) {
        const double a0 = ao[I], a1 = an[I];
        a[I] = sub == nsub ? an[I] : r4(a0 + (a1 - a0) * f);
      }
    }
  }
}

// CSUSO, GSUSO := CSUS, GSUS of class K, tube J at every point.
void copy_old(State& s, int K, int J) {
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    if (n < 1) continue;
    const float* c = row(s.CSUS, n, L, K, J);
    const float* g = row(s.GSUS, n, L, K, J);
    std::copy(c, c + n, row(s.CSUSO, n, L, K, J));
    std::copy(g, g + n, row(s.GSUSO, n, L, K, J));
  }
}

// Boundary values of class K, tube J at the inflow and outflow nodes: the
// concentration of the water that enters the network there during the
// advection (ADVECT takes it from CWK of the end point).
void node_conditions(State& s, int K, int J, AdvectWorkC& cwk, AdvectWorkG& gwk) {
  const double dt = s.DTSUS;
  for (int n = s.JNODES; n >= 1; --n) {
    const int type = s.NTYPE(n);
    const int ninc = s.NINC(n);
    for (int k = 1; k <= s.KK(n); ++k) {
      const int e = s.LL(n, k);
      const int L = std::abs(e);
      const auto C0 = [&](int i) -> double { return s.CSUSO(i, L, K, J); };
      const auto G0 = [&](int i) -> double { return s.GSUSO(i, L, K, J); };
      const auto u = [&](int i) -> double { return s.UTS(i, L, J); };
      const auto u0 = [&](int i) -> double { return s.UTSO(i, L, J); };
      int I;
      double C, G;
      if (type == 0 && e > 0) {
        I = s.II(L);
        if (ninc < 0) {
          C = s.CFR(-ninc, K);
          G = -2.0 * (C - C0(I)) / ((u(I) + u0(I)) * dt);
        } else if (ninc > 0) {
          G = s.CFR(ninc, K);
          C = C0(I) - dt * u(I) * G;
        } else {
          continue;
        }
      } else if (type == 2 && e < 0) {
        I = 1;
        if (s.IDISP == 0 && ninc < 0) {
          C = s.CFR(-ninc, K);
          G = -2.0 * (C - C0(1)) / ((u(1) + u0(1)) * dt);
        } else if (s.IDISP == 1) {
          G = 0.0;
          C = C0(1);
        } else if (s.IDISP == 2 && ninc > 0) {
          G = s.CFR(ninc, K);
          C = C0(1) - dt * u(1) * G;
        } else if (s.IDISP == 3) {
          C = C0(1);
          G = G0(1);
        } else {
          continue;
        }
      } else {
        continue;
      }
      s.CSUS(I, L, K, J) = cwk(I, L) = r4(C);
      s.GSUS(I, L, K, J) = gwk(I, L) = r4(G);
    }
  }
}

// Point of link end k of node n: II of a leaving link, 1 of an arriving one.
inline int end_point(const State& s, int n, int k) {
  const int e = s.LL(n, k);
  return e > 0 ? s.II(e) : 1;
}

// The concentrations of the link ends of node n replaced by their mean, each
// end weighted by the water it holds (tube area times its length of
// channel: its discharge over its velocity, times its length), so that the
// node keeps its suspended volume. The upstream ends at an inflow node with
// a concentration series keep the inflow's concentration.
void node_mean(State& s, int n, int K, int J) {
  const int kk = s.KK(n);
  if (kk < 2 || (s.NTYPE(n) == 0 && s.NINC(n) < 0)) return;
  double sum = 0.0, vol = 0.0;
  for (int k = 1; k <= kk; ++k) {
    const int L = std::abs(s.LL(n, k)), e = end_point(s, n, k);
    const double v = static_cast<double>(s.ATS(e, L, J)) * point_length(s, e, L);
    sum += v * s.CSUS(e, L, K, J);
    vol += v;
  }
  if (!(vol > 0.0)) return;
  const float mean = r4(sum / vol);
  for (int k = 1; k <= kk; ++k) s.CSUS(end_point(s, n, k), std::abs(s.LL(n, k)), K, J) = mean;
}

void node_means_up(State& s, int K, int J) {
  for (int n = 1; n <= s.JNODES; ++n) node_mean(s, n, K, J);
}

void node_means_down(State& s, int K, int J) {
  for (int n = s.JNODES; n >= 1; --n) node_mean(s, n, K, J);
}

// An output time of the suspended listing: the second step, or a step whose
// time matches a printed output time to tenths.
bool output_time_of(const State& s) {
  if (s.JNITOUT <= 0) return false;
  if (s.ITPREV == 1) return true;
  const long t = nint(10.0 * s.ITPREV * static_cast<double>(s.DELT0));
  for (int j = 1; j <= s.JNITOUT; ++j)
    if (nint(10.0 * static_cast<double>(s.TOUT(j))) == t && nearest_to_output_time(s, j))
      return true;
  return false;
}

// The work storage of one class's processes: the advection's work values
// and the mixing's matrix and vectors.
struct Work {
  AdvectWorkC* cwk;
  AdvectWorkG* gwk;
  SusMatrix* A;
  SusVectorB* B;
  SusVectorX* X;
};

// A thread's own work storage, kept from step to step.
struct Scratch {
  AdvectWorkC cwk;
  AdvectWorkG gwk;
  SusMatrix A;
  SusVectorB B;
  SusVectorX X;
  Work work() { return {&cwk, &gwk, &A, &B, &X}; }
};
std::vector<std::unique_ptr<Scratch>> g_scratch;

void prepare_scratch(int workers) {
  while (static_cast<int>(g_scratch.size()) < workers)
    g_scratch.push_back(std::make_unique<Scratch>());
}

// Process 1 of class K, tube J: advection along the traced tube.
void advect(State& s, int K, int J, const TubeAdvection& tube, const Work& w) {
  copy_old(s, K, J);
  // Work values start as the current ones, so that the water entering at an
  // end without a node condition has the end's own concentration.
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int n = s.II(L);
    if (n < 1) continue;
    const float* c = row(s.CSUS, n, L, K, J);
    const float* g = row(s.GSUS, n, L, K, J);
    std::copy(c, c + n, row(*w.cwk, n, L));
    std::copy(g, g + n, row(*w.gwk, n, L));
  }
  node_conditions(s, K, J, *w.cwk, *w.gwk);
  tube.run(K, *w.cwk, *w.gwk);
}

// Process 2: longitudinal dispersion.
void disperse(State& s, int K, int J) {
  copy_old(s, K, J);
  node_means_up(s, K, J);
  LONGDIFF_NETWORK(K, J);
}

// Process 3: transverse mixing of class K over all tubes.
void mix(State& s, int K, const Work& w) {
  const int nt = s.nstube;
  for (int J = 1; J <= nt; ++J) copy_old(s, K, J);
  TRANS(K, nt, *w.A, *w.B, *w.X);
  for (int J = 1; J <= nt; ++J) node_means_down(s, K, J);
}

// Process 4: exchange with the bed, then the node means (shown to the
// observer as stages 4 and 6 of sub-step sub).
void react(State& s, int K, int J, int sub) {
  copy_old(s, K, J);
  for (int L = s.JLINKS; L >= 1; --L) REACT_LINK(L, K, J);
  observe(4, sub, K, J);
  node_means_down(s, K, J);
  observe(6, sub, K, J);
}

}  // namespace

namespace disper_parts {

int substeps(double delt, float& dtsus) {
  // Sub-steps of one hour; a remainder of the step shorter than an hour is
  // not advanced, a step shorter than an hour is one sub-step.
  const double T = delt * 86400.0;
  dtsus = 3600.0f;
  int n = static_cast<int>(T / 3600.0);
  if (n == 0) {
    dtsus = r4(T);
    n = 1;
  }
  return n;
}

void node_conditions(int K, int J) {
  State& s = st();
  kav::node_conditions(s, K, J, s.CWK, s.GWK);
}

void node_means(int K, int J) { node_means_down(st(), K, J); }

bool output_time() { return output_time_of(st()); }

void set_observer(Observer f) { g_observer = f; }

}  // namespace disper_parts

void WRTC() {
  const State& s = st();
  const int nt = s.nstube, nf = s.Nf;
  float c[Nnf];
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) {
      write(UNIT_SUSPENDED_LIST, KAV_LAYOUT("(4I8)"), L, I, nt, nf);
      for (int J = 1; J <= nt; ++J) {
        for (int K = 1; K <= nf; ++K) c[K - 1] = s.CSUS(I, L, K, J);
        write(UNIT_SUSPENDED_LIST, KAV_LAYOUT("(10E11.4)"), std::span<const float>(c, nf));
      }
    }
}

void DISPER(const int& N, SusMatrix& A, SusVectorB& B, SusVectorX& X) {
  static_cast<void>(N);
  State& s = st();
  const int nf = s.Nf, nt = s.nstube;

  for (int L = 1; L <= s.JLINKS; ++L) prepare_link(s, L);

  const int nsub = disper_parts::substeps(s.DELT, s.DTSUS);
  const int isusp2 = s.ISUSP2;
  const bool serial = g_observer != nullptr;
  s.NSUBS = nsub;
  for (int sub = 1; sub <= nsub; ++sub) {
    // The tube areas of the sub-step's end: from those of the step's start
    // to those of its end in equal parts.
    s.ISUBS = sub;
    set_sub_step_areas(s, sub, nsub);
    observe(0, sub, 0, 0);
    // The exchange with the bed is summed over the step afresh.
    if (sub == 1)
      for (int L = 1; L <= s.JLINKS; ++L) {
        const int n = s.II(L);
        if (n < 1) continue;
        for (int J = 1; J <= nt; ++J)
          for (int K = 1; K <= nf; ++K) {
            std::fill_n(row(s.EXVOL, n, L, K, J), n, 0.0f);
            std::fill_n(row(s.EXBED, n, L, K, J), n, 0.0f);
          }
      }
    // The water crossing every face is traced once per tube, for every
    // class.
    std::vector<std::unique_ptr<TubeAdvection>> tubes(static_cast<std::size_t>(nt + 1));
    const auto trace = [&](int t, int) {
      tubes[static_cast<std::size_t>(t + 1)] = std::make_unique<TubeAdvection>(t + 1);
    };
    if (process_selected(1, isusp2)) {
      if (serial)
        for (int t = 0; t < nt; ++t) trace(t, 0);
      else
        parallel::for_each(nt, trace);
    }
    const Work own{&s.CWK, &s.GWK, &A, &B, &X};
    if (serial) {
      // In the order of the processes, every stage shown to the observer.
      for (int p = 1; p <= 4; ++p) {
        if (!process_selected(p, isusp2)) continue;
        if (p == 1) {
          for (int J = 1; J <= nt; ++J)
            for (int K = 1; K <= nf; ++K) {
              advect(s, K, J, *tubes[static_cast<std::size_t>(J)], own);
              observe(1, sub, K, J);
            }
        } else if (p == 3) {
          for (int K = 1; K <= nf; ++K) {
            mix(s, K, own);
            observe(3, sub, K, 0);
          }
        } else {
          for (int K = 1; K <= nf; ++K)
            for (int J = 1; J <= nt; ++J) {
              if (p == 2) {
                disperse(s, K, J);
                observe(2, sub, K, J);
              }
              if (p == 4) react(s, K, J, sub);
            }
        }
      }
      continue;
    }
    // The classes are independent of each other over a sub-step: one task
    // per class runs every process in turn. The tube widths that the mixing
    // sets are set first, for all classes.
    if (process_selected(3, isusp2)) TRANS_WIDTHS(nt);
    prepare_scratch(parallel::team_size());
    parallel::for_each(nf, [&](int t, int worker) {
      const int K = t + 1;
      // The last class works in the state's own work tables, which a
      // serial step leaves with its values.
      const Work w = K == nf ? own : g_scratch[static_cast<std::size_t>(worker)]->work();
      if (process_selected(1, isusp2))
        for (int J = 1; J <= nt; ++J) advect(s, K, J, *tubes[static_cast<std::size_t>(J)], w);
      if (process_selected(2, isusp2))
        for (int J = 1; J <= nt; ++J) disperse(s, K, J);
      if (process_selected(3, isusp2)) mix(s, K, w);
      if (process_selected(4, isusp2))
        for (int J = 1; J <= nt; ++J) react(s, K, J, sub);
    });
  }
  s.DTSUS = r4(static_cast<double>(s.DELTB) * s.TUNIT);
  observe(5, nsub, 0, 0);
}

void write_step_listing() {
  const State& s = st();
  if (!output_time_of(s)) return;
  write(UNIT_SUSPENDED_LIST, KAV_LAYOUT("(A27,F8.2)"), "this is suspended process !",
        r4(s.ITPREV * static_cast<double>(s.DTSED) * s.UPD));
  WRTC();
}

}  // namespace kav
