#include "sediment/tubelod.h"

#include <algorithm>
#include <cstring>

#include "common/state.h"
#include "sediment/couple.h"
#include "sediment/sedlod.h"

namespace kav {

bool in_tube(const State& s, int I, int K, float x) {
  return s.XTB(I, K) <= x && x <= s.XTB(I, K + 1) && s.XTB(I, 1) <= x &&
         x <= s.XTB(I, s.nstube + 1);
}

bool point_moves(const State& s, int I, float z0, float dz) {
  if (!(z0 < s.WSE(I))) return false;
  const float z = static_cast<float>(static_cast<double>(z0) + dz);
  if (dz >= 0.0f) return z <= s.WSE(I) && z <= s.ZFILL(I);
  return z > s.ZHARD(I);
}

double point_extent(const State& s, int I, int j) {
  const int last = s.NPTS(I) + 2;
  const double left = j > 3 ? s.XSEC(I, j - 1) : s.XSEC(I, j);
  const double right = j < last ? s.XSEC(I, j + 1) : s.XSEC(I, j);
  return 0.5 * (right - left);
}

bool stations_rise(const State& s, int I) {
  const int n = s.NPTS(I);
  if (n < 2) return true;
  const float* x = s.XSEC.run(n, I, 3);
  int falls = 0;  // a station below the one before it, or one that is no number
  for (int j = 1; j < n; ++j) falls |= !(x[j - 1] <= x[j]);
  return falls == 0;
}

SlotSpan slots_within(const State& s, int I, float xl, float xr, bool rising) {
  const int jmax = s.NPTS(I) + 2;
  if (jmax < 3 || !rising) return {3, jmax};
  const int n = jmax - 2;
  const float* x = s.XSEC.run(n, I, 3);
  // The first station not below xl, the last not above xr.
  const int lo = static_cast<int>(std::lower_bound(x, x + n, xl) - x);
  const int hi = static_cast<int>(std::upper_bound(x, x + n, xr) - x) - 1;
  return {lo + 3, hi + 3};
}

SlotSpan slots_within(const State& s, int I, float xl, float xr) {
  return slots_within(s, I, xl, xr, stations_rise(s, I));
}

SlotSpan tube_slots(const State& s, int I, int K) {
  if (s.TSPANS == 1) return {s.TSLO(I, K), s.TSHI(I, K)};
  return slots_within(s, I, s.XTB(I, K), s.XTB(I, K + 1));
}

double moving_extent(int I, int K, float dz) {
  const State& s = st();
  const SlotSpan t = tube_slots(s, I, K);
  const int last = s.NPTS(I) + 2;
  if (t.lo > t.hi || t.lo < 3 || t.hi > last) {
    // Not a stretch of the section's points: slot by slot, every slot checked.
    double e = 0.0;
    for (int j = t.lo; j <= t.hi; ++j)
      if (in_tube(s, I, K, s.XSEC(I, j)) && point_moves(s, I, s.ZSEC(I, j), dz))
        e += point_extent(s, I, j);
    return e;
  }
  // The section's points 3..last, checked once; in_tube, point_moves and
  // point_extent on them.
  const float* x = s.XSEC.run(last - 2, I, 3) - 3;
  const float* z = s.ZSEC.run(last - 2, I, 3) - 3;
  const float xl = s.XTB(I, K), xr = s.XTB(I, K + 1);
  const float x1 = s.XTB(I, 1), xn = s.XTB(I, s.nstube + 1);
  const float wse = s.WSE(I), zfill = s.ZFILL(I), zhard = s.ZHARD(I);
  double e = 0.0;
  for (int j = t.lo; j <= t.hi; ++j) {
    const float xj = x[j];
    if (!(xl <= xj && xj <= xr && x1 <= xj && xj <= xn)) continue;
    const float z0 = z[j];
    if (!(z0 < wse)) continue;
    const float zn = static_cast<float>(static_cast<double>(z0) + dz);
    if (!(dz >= 0.0f ? zn <= wse && zn <= zfill : zn > zhard)) continue;
    const double left = j > 3 ? x[j - 1] : xj;
    const double right = j < last ? x[j + 1] : xj;
    e += 0.5 * (right - left);
  }
  return e;
}

namespace {

// RAISE and DEEPEN of one section, writing nothing beyond its points.
void raise_points(State& s, int I, int K, float DZ) {
  const SlotSpan t = tube_slots(s, I, K);
  const float zfill = s.ZFILL(I);
  if (t.lo > t.hi) return;
  const float* x = s.XSEC.run(t.hi - t.lo + 1, I, t.lo) - t.lo;
  float* z = s.ZSEC.run(t.hi - t.lo + 1, I, t.lo) - t.lo;
  for (int j = t.lo; j <= t.hi; ++j) {
    if (!in_tube(s, I, K, x[j])) continue;
    const float z0 = z[j];
    if (point_moves(s, I, z0, DZ)) z[j] = static_cast<float>(static_cast<double>(z0) + DZ);
    // A point standing above the ceiling is held at it.
    if (z[j] > zfill) z[j] = zfill;
  }
}

void deepen_points(State& s, int I, int K, float DZ) {
  const SlotSpan t = tube_slots(s, I, K);
  const float zhard = s.ZHARD(I);
  if (t.lo > t.hi) return;
  const float* x = s.XSEC.run(t.hi - t.lo + 1, I, t.lo) - t.lo;
  float* z = s.ZSEC.run(t.hi - t.lo + 1, I, t.lo) - t.lo;
  for (int j = t.lo; j <= t.hi; ++j) {
    if (!in_tube(s, I, K, x[j])) continue;
    const float z0 = z[j];
    if (point_moves(s, I, z0, -DZ)) z[j] = static_cast<float>(static_cast<double>(z0) - DZ);
    // A point standing at or below the floor is held at it.
    if (z[j] <= zhard) z[j] = zhard;
  }
}

}  // namespace

void RAISE(const int& I, const int& K, const float& DZ) {
  State& s = st();
  s.NSTUB1 = s.nstube + 1;
  raise_points(s, I, K, DZ);
}

void DEEPEN(const int& I, const int& K, const float& DZ) {
  State& s = st();
  s.NSTUB1 = s.nstube + 1;
  deepen_points(s, I, K, DZ);
}

void tube_bed_change(State& s, int I, int K) {
  if (s.ISEDOPT == 0) {
    const float dz = s.DZB(I);
    // A change of exactly 0 still applies the ceiling.
    if (dz >= 0.0f)
      raise_points(s, I, K, dz);
    else
      deepen_points(s, I, K, -dz);
  }

  // The tube's new composition goes to its submerged points; points above the
  // water keep theirs. Also with a frozen bed.
  const int nf = s.Nf;
  const float xl = s.XTB(I, K), xr = s.XTB(I, K + 1);
  const SlotSpan t = tube_slots(s, I, K);
  if (t.lo > t.hi || nf < 1) return;
  const float wse = s.WSE(I);
  const float* x = s.XSEC.run(t.hi - t.lo + 1, I, t.lo) - t.lo;
  const float* z = s.ZSEC.run(t.hi - t.lo + 1, I, t.lo) - t.lo;
  const float* pf = s.PFRAC.run(nf, I, 1);
  const float* ba = s.BACT.run(nf, I, 1);
  const float* cb = s.CBED.run(nf, I, 1);
  const auto pjs = s.PJ.slots(I, t.lo, t.hi, nf);
  const auto bjs = s.BJ.slots(I, t.lo, t.hi, nf);
  const auto cjs = s.CJ.slots(I, t.lo, t.hi, nf);
  const std::size_t row = static_cast<std::size_t>(nf) * sizeof(float);
  for (int j = t.lo; j <= t.hi; ++j) {
    if (x[j] < xl || x[j] > xr || z[j] > wse) continue;
    std::memcpy(pjs.at(j - t.lo), pf, row);
    std::memcpy(bjs.at(j - t.lo), ba, row);
    std::memcpy(cjs.at(j - t.lo), cb, row);
  }
}

bool tube_pass_in_tasks(const State& s) {
  // Point-classes of a pass that make it worth the team (at about 2 ns each).
  constexpr double WORTH = 60000.0;
  if (parallel::team_size() < 2 || s.nstube < 1) return false;
  double points = 0.0;
  for (int I = 1; I <= s.NXS; ++I) points += s.NPTS(I);
  return points * s.Nf / s.nstube >= WORTH;
}

void TUBELOD(const int& K, parallel::TaskRef then) {
  State& s = st();
  const int nxs = s.NXS;
  s.NSTUB1 = s.nstube + 1;
  for (int I = 1; I <= nxs; ++I) s.DIRLAB(I).set("DEPTH");

  SEDLOD(K);

  // The sections take their bed change independently.
  for_each_section(
      nxs,
      [&s, K, then](int I, int worker) {
        if (s.nstube >= 2) book_change(s, I, K);
        tube_bed_change(s, I, K);
        then(I, worker);
      },
      tube_pass_in_tasks(s));
}

void TUBELOD(const int& K) {
  TUBELOD(K, [](int, int) {});
}

}  // namespace kav
