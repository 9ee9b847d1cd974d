#include "control/steadywalk.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/capacities.h"
#include "common/errwar.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/reports.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/geobra.h"
#include "hydraulics/inflow.h"
#include "hydraulics/walks.h"

namespace kav {

namespace {

constexpr float DYBEST_START = 1000.0f;  // ft
constexpr int DEFAULT_MAXWIT = 20;
// Halvings of a junction's corrections: with every leaving link carrying a
// positive discharge, far fewer bring every link above zero.
constexpr int MAX_HALVINGS = 300;

// A condition the walk cannot resolve: one line on the main listing and the
// console; the walk goes on.
void report(const std::string& text) {
  write(UNIT_MAIN, KAV_LAYOUT("(1X,20('-'),' WARNING: ',A)"), text);
  units::console(text);
}

// The same line on the console and the card-echo listing.
template <class... A>
void console_and_echo(const Layout& layout, const A&... a) {
  write(UNIT_CONSOLE, layout, a...);
  write(UNIT_ECHO, layout, a...);
}

template <class F>
void for_leaving(int n, F&& f) {
  const State& s = st();
  for (int k = 1; k <= s.KK(n); ++k)
    if (s.LL(n, k) > 0) f(s.LL(n, k));
}

template <class F>
void for_arriving(int n, F&& f) {
  const State& s = st();
  for (int k = 1; k <= s.KK(n); ++k)
    if (s.LL(n, k) < 0) f(-s.LL(n, k));
}

void add_to_link(int l, double dq) {
  State& s = st();
  for (int I = 1; I <= s.II(l); ++I) s.Q(I, l) = r4(s.Q(I, l) + dq);
}

// Gives the leaving links of node n the discharge dq, shared by their QINI
// at the upstream point; equally when those add up to zero (no earlier
// discharge to share by). With set, the links take their share as their
// discharge; otherwise it is added.
void share_out(int n, double dq, bool set) {
  State& s = st();
  double base = 0.0;
  int count = 0;
  for_leaving(n, [&](int l) {
    base += s.QINI(s.II(l), l);
    ++count;
  });
  for_leaving(n, [&](int l) {
    const double part = count == 1 ? dq : base != 0.0 ? dq * s.QINI(s.II(l), l) / base : dq / count;
    if (set) {
      for (int I = 1; I <= s.II(l); ++I) s.Q(I, l) = r4(part);
    } else {
      add_to_link(l, part);
    }
  });
}

void set_flags() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    s.LKNOWN(L) = s.NTYPE(s.MU(L)) == 0 ? 1 : 0;
    s.LPASS(L) = s.NTYPE(s.MD(L)) == 2 ? 1 : 0;
  }
}

bool all_flags_set() {
  const State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    if (s.LKNOWN(L) == 0 || s.LPASS(L) == 0) return false;
  return true;
}

// When every link arriving at n has passed its discharge on (always so
// when none arrives), the links leaving n are known.
void node_step(int n, bool& changed) {
  State& s = st();
  bool passed = true;
  for_arriving(n, [&](int l) { passed = passed && s.LPASS(l) == 1; });
  if (!passed) return;
  for_leaving(n, [&](int l) {
    if (s.LKNOWN(l) == 0) changed = true;
    s.LKNOWN(l) = 1;
  });
}

// Pass A (whole discharges) or pass B (lateral gains only), repeated until
// every link is known and has passed; a pass without progress ends it.
bool setup_pass(bool lateral) {
  State& s = st();
  while (!all_flags_set()) {
    bool changed = false;
    for (int L = s.JLINKS; L >= 1; --L) {
      if (s.LKNOWN(L) == 1 && s.LPASS(L) == 1) continue;
      const int n = s.MD(L);
      if (s.LKNOWN(L) == 1) {
        const double dq = lateral ? static_cast<double>(s.Q(1, L)) - s.QINI(1, L)
                                  : static_cast<double>(s.Q(1, L));
        if (dq != 0.0) share_out(n, dq, false);
        s.LPASS(L) = 1;
        changed = true;
      }
      node_step(n, changed);
    }
    if (!changed) {
      std::string names;
      for (int L = 1; L <= s.JLINKS; ++L)
        if (s.LKNOWN(L) == 0 || s.LPASS(L) == 0) {
          names += ' ';
          names += std::to_string(s.LNUM(L));
        }
      report(std::string("discharge set-up (") + (lateral ? "lateral inflows" : "inflows") +
             "): links" + names +
             " are never reached from the inflow nodes (a closed loop in the network?);"
             " they keep the discharges they have");
      return false;
    }
  }
  return true;
}

// The junction step at node n: the leaving links' share of the arriving
// discharge, then the corrections that bring their upstream stages to the
// node's mean stage.
void junction_step(int n) {
  State& s = st();
  float Qa = 0.0f, Ql = 0.0f, Ys = 0.0f;
  int Nl = 0;
  bool arriving = false;
  for (int k = 1; k <= s.KK(n); ++k) {
    const int l = s.LL(n, k);
    if (l < 0) {
      arriving = true;
      if (s.LDONE(-l) == 0) SEARCH1(-l);
      Qa = r4(static_cast<double>(Qa) + s.Q(1, -l));
    } else if (l > 0) {
      ++Nl;
      Ql = r4(static_cast<double>(Ql) + s.Q(s.II(l), l));
      Ys = r4(static_cast<double>(Ys) + s.Y(s.II(l), l));
    }
  }
  if (Nl == 0) return;
  // A junction with a discharge series of its own passes that on as well.
  if (arriving && s.NINQ(n) > 0) Qa = r4(static_cast<double>(Qa) + s.VAL(s.NINQ(n)));

  const float Ym = r4(static_cast<double>(Ys) / Nl);
  for_leaving(n, [&](int l) {
    const float y = s.Y(s.II(l), l);
    s.dymax1(l) = r4(std::fabs(static_cast<double>(Ym) - y));
    s.DYLINK(l) = r4(static_cast<double>(Ym) - y);
    s.DQLINK(l) = 0.0f;
  });

  std::string why;  // why the node's links stay uncorrected
  if (Qa != 0.0f) {
    if (Ql == 0.0f) {
      why = "its leaving links carry no discharge to share the arriving discharge by";
    } else {
      for_leaving(n, [&](int l) { take_junction_share(l, Qa, Ql); });
    }
  }

  // Stage-matching corrections (none needed with one leaving link). For a
  // conveyance proportional to A R^(2/3) at a fixed slope, the discharge
  // that moves the upstream stage by dY is Q' dY + (Q''/2) dY^2.
  if (Nl > 1 && why.empty()) {
    double Sd = 0.0, Snow = 0.0;
    bool positive = true;
    for_leaving(n, [&](int l) {
      const int top = s.II(l);
      const double dY = s.DYLINK(l), Qu = s.Q(top, l), A = s.AP(top, l), B = s.DADY(top, l),
                   R = s.RH(top, l), Rp = s.DRDY(top, l);
      if (A == 0.0 || R == 0.0) {
        why = "a leaving link has no area or no hydraulic radius at its upstream point";
        return;
      }
      const double c = 2.0 / 3.0;
      const double q1 = Qu * (B / A + c * Rp / R);
      const double v1 = q1 / A - Qu * B / (A * A);
      const double q2 = 0.5 * (q1 * c * Rp / R - c * (Rp / R) * (Rp / R) * Qu + B * v1);
      s.DQLINK(l) = r4(q1 * dY + q2 * dY * dY);
      Sd += s.DQLINK(l);
      Snow += Qu;
      positive = positive && Qu > 0.0;
    });
    if (why.empty() && !std::isfinite(Sd)) why = "its stage corrections have no finite value";
    if (why.empty() && !positive)
      why = "a leaving link has no positive discharge at its upstream point";
    if (why.empty()) {
      // The corrections of the node add up to zero: each link gives back
      // its share of their sum, by its discharge.
      for_leaving(n, [&](int l) { s.DQLINK(l) = r4(s.DQLINK(l) - s.Q(s.II(l), l) / Snow * Sd); });
      // Halved together until every leaving link keeps a positive
      // discharge (their sum stays zero).
      for (int h = 0;; ++h) {
        bool keeps = true;
        for_leaving(n, [&](int l) {
          keeps = keeps && static_cast<double>(s.Q(s.II(l), l)) + s.DQLINK(l) > 0.0;
        });
        if (keeps) break;
        if (h == MAX_HALVINGS) {
          why = "its corrections cannot keep every leaving link's discharge positive";
          break;
        }
        for_leaving(n, [&](int l) { s.DQLINK(l) = r4(s.DQLINK(l) / 2.0); });
      }
    }
    if (!why.empty()) for_leaving(n, [&](int l) { s.DQLINK(l) = 0.0f; });
  }
  if (!why.empty())
    report("steady walk, iteration " + std::to_string(s.ITW) + ": node " +
           std::to_string(s.NNUM(n)) + " left uncorrected: " + why);

  for_leaving(n, [&](int l) {
    const double dq = static_cast<double>(s.RELAX) * s.DQLINK(l);
    for (int I = 1; I <= s.II(l); ++I) {
      s.Q(I, l) = r4(s.Q(I, l) + dq);
      s.QINI(I, l) = s.Q(I, l);
    }
    s.LDONE(l) = 1;
  });
}

// One iteration: the profiles link by link from the stage series down the
// network, then the junction step. Returns the number of links whose
// upstream stage misses the node's mean by more than EPSWIT.
int walk_iteration() {
  State& s = st();
  ++s.ITW;

  for (int n = 1; n <= s.JNODES; ++n) s.NDONE(n) = 0;
  for (int n = 1; n <= s.JNODES; ++n) {
    const int m = s.NINQ(n);
    if (m >= 0) continue;
    for_arriving(n, [&](int l) {
      s.Y(1, l) = s.VAL(-m);
      s.NDONE(n) = 1;
    });
  }

  for (int LC = 1; LC <= s.JLINKS; ++LC) {
    s.LCUR = LC;
    if (s.NDONE(s.MD(LC)) == 0) SEARCH2(LC, s.MODEW);
    link_profile(s.MODEW, s.ITW);
    const int n = s.MU(LC);
    const float yup = s.Y(s.II(LC), LC);
    for_arriving(n, [&](int l) { s.Y(1, l) = yup; });
    s.NDONE(n) = 1;
  }

  // Relaxation: from 1 down to 0.5 over every 20 iterations, halved with
  // every 20; from iteration 100 on it stays at the value of iteration 99.
  if (s.ITW < 100) {
    const int m = s.ITW / 20;
    s.RELAX = r4((1.0 - (s.ITW - 20.0 * m) / 40.0) * std::pow(0.5, m));
  }

  for (int L = 1; L <= s.JLINKS; ++L) s.LDONE(L) = 0;
  for (int n = s.JNODES; n >= 1; --n) junction_step(n);

  // A mismatch that is not a number counts as not converged.
  int nbad = 0;
  float dymax = 0.0f;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const float d = s.dymax1(L);
    if (d > s.EPSWIT || std::isnan(d)) {
      ++nbad;
      if (std::isnan(d) || (!std::isnan(dymax) && d > dymax)) dymax = d;
    }
  }
  s.DYMAX = dymax;

  if (s.DYMAX != 0.0f && s.DYBEST > s.DYMAX) {
    s.DYBEST = s.DYMAX;
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I = 1; I <= s.II(L); ++I) {
        s.QBEST(I, L) = s.Q(I, L);
        s.YBEST(I, L) = s.Y(I, L);
      }
    s.BESTIT = s.ITW;
  }
  return nbad;
}

// The best iteration of this walk back into the point state.
void take_back_best() {
  State& s = st();
  for (int n = 1; n <= s.JNODES; ++n) {
    for (int k = 1; k <= s.KK(n); ++k) {
      const int l = s.LL(n, k);
      s.LCUR = l > 0 ? l : -l;
      if (l <= 0) continue;
      for (int I = 1; I <= s.II(l); ++I) {
        s.Q(I, l) = s.QBEST(I, l);
        s.Y(I, l) = s.YBEST(I, l);
        GEOBRA(I);
      }
    }
  }
}

// Every node takes the mean stage of its link ends, and so do the ends.
void node_stages() {
  State& s = st();
  for (int n = 1; n <= s.JNODES; ++n) {
    if (s.KK(n) < 1) continue;
    double sum = 0.0;
    for (int k = 1; k <= s.KK(n); ++k) {
      const int l = s.LL(n, k);
      sum += l > 0 ? s.Y(s.II(l), l) : s.Y(1, -l);
    }
    const float mean = r4(sum / s.KK(n));
    for (int k = 1; k <= s.KK(n); ++k) {
      const int l = s.LL(n, k);
      if (l > 0) s.Y(s.II(l), l) = mean;
      if (l < 0) s.Y(1, -l) = mean;
    }
    s.YN(n) = mean;
  }
}

}  // namespace

bool discharge_setup() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) s.Q(I, L) = 0.0f;
  for (int n = 1; n <= s.JNODES; ++n)
    if (s.NINQ(n) > 0) share_out(n, s.VAL(s.NINQ(n)), true);

  set_flags();
  bool reached = setup_pass(false);

  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) s.QINI(I, L) = s.Q(I, L);

  for (int L = 1; L <= s.JLINKS; ++L)
    for (int i = s.II(L) - 1; i >= 1; --i)
      s.Q(i, L) = r4(s.Q(i + 1, L) + static_cast<double>(s.QLAT(i, L)) * s.REACH(i, L));

  set_flags();
  reached = setup_pass(true) && reached;
  return reached;
}

void steady_walk() {
  State& s = st();
  write(UNIT_CONSOLE, KAV_LAYOUT("(2F8.1)"), static_cast<double>(s.ITPREV) * s.DELT0,
        static_cast<double>(s.TEND) * s.UPD);
  s.DYBEST = DYBEST_START;
  s.BESTIT = 0;
  s.RELAX = 1.0f;
  s.ITW = 0;
  INFLOW();

  discharge_setup();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I) s.QINI(I, L) = s.Q(I, L);

  // Bounded by MAXWIT (0 becomes 20 at its first use).
  for (;;) {
    const int nbad = walk_iteration();
    if (s.MAXWIT == 0) s.MAXWIT = DEFAULT_MAXWIT;
    if (nbad == 0) {
      console_and_echo(KAV_LAYOUT("(' water computation convergence, at it=',I5,'iter=',I5)"), s.IT,
                       s.ITW);
      break;
    }
    if (s.ITW < s.MAXWIT) continue;
    console_and_echo(KAV_LAYOUT("(' water computation iteration no.>',I5,', at it=',I5)"), s.MAXWIT,
                     s.IT);
    const double best = static_cast<double>(s.DYBEST) * s.CONV(1);
    if (s.BESTIT > 0) {
      console_and_echo(KAV_LAYOUT("(' ,and the lowest dymax1(l)=',F10.4,'m,','iter=',I5)"), best,
                       s.BESTIT);
      take_back_best();
    } else {
      // No iteration of this walk came below the start value: the last one
      // stands (the best-iteration tables may hold an earlier walk).
      console_and_echo(KAV_LAYOUT("(' ,no iteration improved on dymax1(l)=',F10.4,'m,',"
                                  "' the last iteration is kept')"),
                       best);
    }
    break;
  }

  node_stages();
  for (int n = 1; n <= s.JNODES; ++n)
    for_leaving(n, [&](int l) {
      for (int I = 1; I <= s.II(l); ++I) s.QINI(I, l) = s.Q(I, l);
    });
  // The point values of the final stages and discharges.
  for (int L = 1; L <= s.JLINKS; ++L) {
    s.LCUR = L;
    for (int I = 1; I <= s.II(L); ++I) GEOBRA(I);
  }
}

void check_walk_network() {
  const State& s = st();
  const bool walks = s.iunst == 3 || s.iunst == 4 || s.MODEFS == 1 || s.MODEFS == 2;
  if (!walks) return;
  int node = 0, link = 0;
  if (directed_cycle(node, link)) {
    units::console("the links of the network form a directed cycle through node " +
                   std::to_string(s.NNUM(node)) + " and link " + std::to_string(s.LNUM(link)) +
                   ": the steady walk cannot order them");
    ERRWAR(2, report::DIRECTED_CYCLE, 0, s.NNUM(node), s.LNUM(link), 0.0f);
  }
  // Every link's profile starts from the stage at its downstream node: a
  // stage series there, or the upstream stage of a link leaving it.
  for (int L = 1; L <= std::min(s.JLINKS, LINKS); ++L) {
    const int n = s.MD(L);
    if (n < 1 || n > std::min(s.JNODES, NODES) || s.NINQ(n) < 0) continue;
    bool leaving = false;
    for_leaving(n, [&](int) { leaving = true; });
    if (leaving) continue;
    units::console("link " + std::to_string(s.LNUM(L)) +
                   " has no stage at its downstream end: node " + std::to_string(s.NNUM(n)) +
                   " has no stage series and no link leaves it, so the steady walk has no "
                   "control for its profile");
    ERRWAR(2, report::NO_OUTLET_STAGE, 0, s.LNUM(L), s.NNUM(n), 0.0f);
  }
}

}  // namespace kav
