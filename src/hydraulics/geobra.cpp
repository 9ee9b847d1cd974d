#include "hydraulics/geobra.h"

#include <algorithm>
#include <cstring>

#include "common/capacities.h"
#include "common/mathx.h"
#include "common/parallel.h"
#include "common/state.h"
#include "hydraulics/geocache.h"
#include "hydraulics/geomtry.h"
#include "hydraulics/stage.h"

namespace kav {

namespace {

// Results of one kernel evaluation.
struct Wetted {
  float A, R, D, T, K;
};

// What the kernel returns for a dry section: area and conveyance floored at
// 0.01, hydraulic radius 2.0, no width, no depth.
constexpr Wetted DRY{0.01f, 2.0f, 0.0f, 0.0f, 0.01f};

// Stage interval of the one-sided derivatives (ft), and its least value at a
// point almost dry.
constexpr double DERIVATIVE_STEP = 0.5;
constexpr double MIN_DERIVATIVE_STEP = 1.0e-4;

// The kernel at the stage ws for point I, whose stored section the working
// section isec holds (a kept evaluation when the same was asked before).
Wetted evaluate(int isec, int I, double ws) {
  Wetted w;
  point_geometry(isec, I, w.A, w.R, w.D, w.T, w.K, ws);
  return w;
}

// The stored section of point I of link L into working slot ISEC, every slot
// carrying the point's friction factor; returns the section's point count.
// The slots of a section run contiguously: each table is one block, checked
// at its two ends.
int place_section(State& s, int I, int L, int ISEC) {
  static_assert(decltype(s.XSEC)::stride(1) == 1 && decltype(s.ZSEC)::stride(1) == 1 &&
                decltype(s.RNSEC)::stride(1) == 1 && decltype(s.XN)::fastest() == 2 &&
                decltype(s.ZN)::fastest() == 2);
  const int n = itrunc(s.ZN(I, L, 1));
  const float fact = s.FACT(I, L);
  const int ns = n + 3;
  if (ns >= 1) {
    // (A count beyond the slots faults at the first slot past them, read
    // before it is written, as a slot by slot copy would.)
    const int last = std::min(ns, NSLOT + 1);
    static_cast<void>(s.XN(I, L, last));
    static_cast<void>(s.XSEC(ISEC, last));
    static_cast<void>(s.ZN(I, L, last));
    static_cast<void>(s.ZSEC(ISEC, last));
    static_cast<void>(s.RNSEC(ISEC, last));
    const std::size_t bytes = static_cast<std::size_t>(ns) * sizeof(float);
    std::memcpy(&s.XSEC(ISEC, 1), &s.XN(I, L, 1), bytes);
    std::memcpy(&s.ZSEC(ISEC, 1), &s.ZN(I, L, 1), bytes);
    std::fill_n(&s.RNSEC(ISEC, 1), ns, fact);
  }
  return n;
}

// Half a foot below the stage y of point I of link L, for the one-sided stage
// derivatives; at a point less than a foot deep half its depth lower, so that
// the lower stage stays wet and the derivatives are those of the water there
// (a stage half a foot lower would be dry, and the derivatives of a film a
// few hundredths of a foot deep would come out several times too small).
double derivative_step(const State& s, int I, int L, double y) {
  const double depth = y - s.TALWG(I, L);
  return depth >= 2.0 * DERIVATIVE_STEP ? DERIVATIVE_STEP
                                        : std::max(0.5 * depth, MIN_DERIVATIVE_STEP);
}

// A previous-step copy that is still 0 takes the current value (its first
// filling; the time loop advances the copies at every step).
void fill_if_zero(float& old, float current) {
  if (old == 0.0f) old = current;
}

}  // namespace

void GEOBRA(const int& I) {
  State& s = st();
  const int L = s.LCUR;
  const int ISEC = s.II(L) + 1 - I;

  s.QSEC(ISEC) = s.Q(I, L);
  // The previous-step discharge and stage are filled only before the first
  // step: from then on the time loop copies them at every step, and a 0 is
  // a value (no flow at the step's start, a stage at the datum). Filled
  // with the iterate of a step, a discharge that was 0 at the step's start
  // would count water that never passed in the continuity of its reaches.
  if (s.IT == 0) {
    fill_if_zero(s.QOLD(I, L), s.Q(I, L));
    fill_if_zero(s.YOLD(I, L), s.Y(I, L));
  }

  const int n = place_section(s, I, L, ISEC);
  // A stored section without points (no section record reached the point)
  // cannot be evaluated: the point is dry at every stage, with the kernel's
  // dry values, so that the callers go on with finite numbers.
  const bool has_section = n > 0;
  const double y = stage(s, I, L);

  // At the stage.
  const Wetted w1 = has_section ? evaluate(ISEC, I, y) : DRY;
  s.AP(I, L) = w1.A;
  fill_if_zero(s.AOLD(I, L), s.AP(I, L));
  s.WIDTH(I, L) = w1.T != 0.0f ? w1.T : s.WIDOLD(I, L);
  fill_if_zero(s.WIDOLD(I, L), s.WIDTH(I, L));
  s.HD(I, L) = w1.D;

  // Half a foot lower (or less), for the one-sided stage derivatives.
  const double dz = derivative_step(s, I, L, y);
  const double per = 1.0 / dz;
  const Wetted w2 = has_section ? evaluate(ISEC, I, y - dz) : DRY;

  s.KP(I, L) = w1.K;
  s.KLAST = w1.K;
  fill_if_zero(s.KOLD(I, L), s.KP(I, L));

  s.DKDY(I, L) = static_cast<float>(per * (static_cast<double>(w1.K) - w2.K));
  s.DADY(I, L) = static_cast<float>(per * (static_cast<double>(w1.A) - w2.A));

  // A zero hydraulic radius (wetted perimeter without area) below the stage
  // takes the point's first nonzero radius; one at the stage takes the lower
  // radius plus the 0.5 ft between the two stages.
  float R2 = w2.R;
  if (R2 == 0.0f) R2 = s.RHOLD(I, L);
  float R1 = w1.R;
  if (R1 == 0.0f) R1 = static_cast<float>(static_cast<double>(R2) + dz);
  s.DRDY(I, L) = static_cast<float>(per * (static_cast<double>(R1) - R2));
  // Wetted perimeters P = A/R at the two stages.
  s.DPDY(I, L) =
      static_cast<float>(per * (static_cast<double>(w1.A) / R1 - static_cast<double>(w2.A) / R2));
  s.DKLAST = s.DKDY(I, L);

  // Equal conveyances at the two stages (a dry section) give no derivative:
  // the previous step's derivative stands in.
  if (s.DKDY(I, L) == 0.0f) s.DKDY(I, L) = s.DKDYO(I, L);
  fill_if_zero(s.DKDYO(I, L), s.DKDY(I, L));

  s.RH(I, L) = R1;
  fill_if_zero(s.RHOLD(I, L), s.RH(I, L));

  s.VEL(I, L) = static_cast<float>(static_cast<double>(s.Q(I, L)) / s.AP(I, L));

  // Velocity gradient of the reach below the point, with the velocity that
  // point I-1 holds from its latest evaluation.
  if (I > 1) {
    s.DVDX(I - 1, L) = static_cast<float>((static_cast<double>(s.VEL(I - 1, L)) - s.VEL(I, L)) /
                                          s.REACH(I - 1, L));
  }

  // Mean bed of the evaluation half a foot below the stage.
  if (has_section && (s.IZBM == 1 || s.IZBM == 2)) s.TALWEG(I, L) = s.ZBM(ISEC);
}

void evaluate_points_ahead(int n) {
  const int team = parallel::team_size();
  if (team <= 1 || n < 2) return;
  State& s = st();
  const int L = s.LCUR;
  reserve_point_geometry(L);
  // A few points per task, so that a task outweighs taking it.
  parallel::for_each_part(n, n / (8 * team), [&](int I, int) {
    const KernelTask scope;
    try {
      const double at = stage(s, I, L);
      const double below = at - derivative_step(s, I, L, at);
      if (point_geometry_kept(I, at) && point_geometry_kept(I, below)) return;
      const int isec = s.II(L) + 1 - I;
      if (place_section(s, I, L, isec) <= 0) return;
      float A, R, D, T, K;
      point_geometry(isec, I, A, R, D, T, K, at);
      point_geometry(isec, I, A, R, D, T, K, below);
    } catch (...) {
      // GEOBRA meets the same fault in its place.
    }
  });
}

}  // namespace kav
