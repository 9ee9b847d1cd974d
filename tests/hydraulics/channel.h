// Hand-built networks of prismatic rectangular links for the tests of the
// unsteady scheme (links_test, nodes_test).
//
// Every point of a link stores the same rectangle: a flat bed of the given
// width between the two walls of the stored-section form. The walls carry no
// wetted perimeter and no conveyance, so the section behaves as a wide
// channel: area B h, hydraulic radius h, conveyance (1.486/n) B h^(5/3) by
// Manning's law. Point 1 is the downstream end; the bed rises by slope * dx
// from point to point.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "common/state.h"
#include "hydraulics/links.h"
#include "hydraulics/nodes.h"

namespace chan {

inline constexpr double G = 32.174;

struct LinkSpec {
  int points;
  double dx;      // reach length (ft)
  double slope;   // bed slope
  double zdown;   // bed elevation at point 1 (ft)
  double width;   // bed width (ft)
  float manning;  // Manning n
  float beta;     // friction weighting of the point records
};

// Bed elevation of point I.
inline double bed(const LinkSpec& k, int I) { return k.zdown + k.slope * k.dx * (I - 1); }

inline void store_rectangle(int I, int L, double z, double width) {
  auto& s = kav::st();
  s.NXN(I, L) = 2;
  s.XN(I, L, 1) = 0.0f;
  s.ZN(I, L, 1) = 2.0f;
  s.XN(I, L, 2) = 0.0f;
  s.ZN(I, L, 2) = kav::WALLZ;
  s.XN(I, L, 3) = 0.0f;
  s.ZN(I, L, 3) = static_cast<float>(z);
  s.XN(I, L, 4) = static_cast<float>(width);
  s.ZN(I, L, 4) = static_cast<float>(z);
  s.XN(I, L, 5) = static_cast<float>(width + 1.0);
  s.ZN(I, L, 5) = kav::WALLZ;
}

// Link L with its section at every point, depth h and discharge q
// everywhere. Run-wide values are set by scheme().
inline void make_link(int L, const LinkSpec& k, double h, double q) {
  auto& s = kav::st();
  s.II(L) = k.points;
  for (int I = 1; I <= k.points; ++I) {
    store_rectangle(I, L, bed(k, I), k.width);
    s.RM(I, L) = static_cast<float>((I - 1) * k.dx / 5280.0);
    s.REACH(I, L) = static_cast<float>(k.dx);
    s.FACT(I, L) = k.manning;
    s.APHA(I, L) = 1.0f;
    s.BETA(I, L) = k.beta;
    s.Y(I, L) = static_cast<float>(bed(k, I) + h);
    s.Q(I, L) = static_cast<float>(q);
  }
}

// Run values of the scheme. convective: the convective terms on (a true
// time step of mode 1 at a positive time); off, the pseudo-time march of
// mode 0 at its first levels.
inline void scheme(double theta, double psi, double dt_seconds, bool convective) {
  auto& s = kav::st();
  s.IFRIC = 1;
  s.GRAV = static_cast<float>(G);
  s.THETA = static_cast<float>(theta);
  s.PSI = static_cast<float>(psi);
  s.TUNIT = 1.0f;
  s.DELTB = static_cast<float>(dt_seconds);
  s.IDTMAX = 3;
  if (convective) {
    s.iunst = 1;
    s.TIME = 1.0f;
    s.IDT = 0;
  } else {
    s.iunst = 0;
    s.TIME = 0.0f;
    s.IDT = 1;
  }
}

// Normal depth of the wide rectangle: Q = (1.486/n) B h^(5/3) sqrt(S).
inline double normal_depth(double q, double n, double width, double slope) {
  return std::pow(q * n / (1.486 * width * std::sqrt(slope)), 0.6);
}

// Node n: boundary series ninq (> 0 discharge, < 0 stage, 0 none), group and
// position, signed link list.
inline void node(int n, int ninq, int group, int pos, std::initializer_list<int> links) {
  auto& s = kav::st();
  s.NINQ(n) = ninq;
  s.MGROUP(n) = group;
  s.MPOS(n) = pos;
  s.KK(n) = static_cast<int>(links.size());
  int k = 0;
  for (int l : links) s.LL(n, ++k) = l;
}

// Counts the nodes of every group and sets the node stages from the link
// ends (as the preparatory phase does).
// Node-group layouts of a four-node junction network (two inflow nodes 1, 2,
// the junction 3, the outlet 4): group and position of every node. The
// solution must not depend on them.
struct JunctionLayout {
  const char* name;
  int groups;
  int group[4], pos[4];
};
inline constexpr JunctionLayout JUNCTION_LAYOUTS[] = {
    {"one group", 1, {1, 1, 1, 1}, {1, 2, 3, 4}},
    {"three groups", 3, {1, 1, 2, 3}, {1, 2, 1, 1}},
    {"two groups, falling order", 2, {2, 2, 1, 1}, {2, 1, 1, 2}},
};

inline void finish_network(int links, int nodes, int groups) {
  auto& s = kav::st();
  s.JLINKS = links;
  s.JNODES = nodes;
  s.JNGROUP = groups;
  s.JMAXG = 0;
  for (int g = 1; g <= 3; ++g) s.NG(g) = 0;
  for (int n = 1; n <= nodes; ++n) s.NG(s.MGROUP(n)) += 1;
  for (int g = 1; g <= 3; ++g) s.JMAXG = std::max(s.JMAXG, s.NG(g));
  for (int L = 1; L <= links; ++L) {
    s.YN(s.MU(L)) = s.Y(s.II(L), L);
    s.YN(s.MD(L)) = s.Y(1, L);
  }
}

// Link 1 alone from node 2 (discharge series 1) down to node 1 (stage
// series 2), one node group.
inline void single_link_network() {
  auto& s = kav::st();
  s.MU(1) = 2;
  s.MD(1) = 1;
  node(1, -2, 1, 1, {-1});
  node(2, 1, 1, 2, {1});
  finish_network(1, 2, 1);
}

// The node solution on the shared storage, without INFLOW.
inline float solve() {
  auto& s = kav::st();
  auto& ns = s.NODSYS;
  float det = 0.0f;
  kav::solve_nodes(det, ns.L, ns.D, ns.U, ns.R, ns.E, ns.F, ns.W1, ns.W2, ns.W3, ns.W4, s.JMAXG,
                   s.JNGROUP);
  return det;
}

// Newton iterations of one time step until the corrections vanish; returns
// the number made (limit + 1 when not converged).
inline int iterate(int limit, double dy_tol = 1e-5, double dq_tol = 1e-3) {
  auto& s = kav::st();
  for (int it = 1; it <= limit; ++it) {
    kav::LINKS1();
    if (solve() == 0.0f) return limit + 1;
    kav::LINKS2();
    if (kav::iteration_failed()) return limit + 1;
    if (s.DYMAX < dy_tol && s.DQMAX < dq_tol) return it;
  }
  return limit + 1;
}

// The previous-step copies of the time loop: the converged state becomes
// the old level of the next step.
inline void new_step() {
  auto& s = kav::st();
  for (int L = 1; L <= s.JLINKS; ++L) {
    for (int I = 1; I <= s.II(L); ++I) {
      s.QOLD(I, L) = s.Q(I, L);
      s.YOLD(I, L) = s.Y(I, L);
      s.KOLD(I, L) = s.KP(I, L);
      s.DKDYO(I, L) = s.DKDY(I, L);
      s.AOLD(I, L) = s.AP(I, L);
      s.WIDOLD(I, L) = s.WIDTH(I, L);
    }
  }
}

}  // namespace chan
