#include "sediment/tubelod.h"

#include "common/state.h"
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

double moving_extent(int I, int K, float dz) {
  const State& s = st();
  const int jmax = s.NPTS(I) + 2;
  double e = 0.0;
  for (int j = 3; j <= jmax; ++j)
    if (in_tube(s, I, K, s.XSEC(I, j)) && point_moves(s, I, s.ZSEC(I, j), dz))
      e += point_extent(s, I, j);
  return e;
}

void RAISE(const int& I, const int& K, const float& DZ) {
  State& s = st();
  s.NSTUB1 = s.nstube + 1;
  const int jmax = s.NPTS(I) + 2;
  const float zfill = s.ZFILL(I);
  for (int j = 3; j <= jmax; ++j) {
    if (!in_tube(s, I, K, s.XSEC(I, j))) continue;
    const float z0 = s.ZSEC(I, j);
    if (point_moves(s, I, z0, DZ)) s.ZSEC(I, j) = static_cast<float>(static_cast<double>(z0) + DZ);
    // A point standing above the ceiling is held at it.
    if (s.ZSEC(I, j) > zfill) s.ZSEC(I, j) = zfill;
  }
}

void DEEPEN(const int& I, const int& K, const float& DZ) {
  State& s = st();
  s.NSTUB1 = s.nstube + 1;
  const int jmax = s.NPTS(I) + 2;
  const float zhard = s.ZHARD(I);
  for (int j = 3; j <= jmax; ++j) {
    if (!in_tube(s, I, K, s.XSEC(I, j))) continue;
    const float z0 = s.ZSEC(I, j);
    if (point_moves(s, I, z0, -DZ)) s.ZSEC(I, j) = static_cast<float>(static_cast<double>(z0) - DZ);
    // A point standing at or below the floor is held at it.
    if (s.ZSEC(I, j) <= zhard) s.ZSEC(I, j) = zhard;
  }
}

void TUBELOD(const int& K) {
  State& s = st();
  const int nxs = s.NXS;
  const int nf = s.Nf;
  s.NSTUB1 = s.nstube + 1;
  for (int I = 1; I <= nxs; ++I) s.DIRLAB(I).set("DEPTH");

  SEDLOD(K);

  if (s.ISEDOPT == 0)
    for (int I = 1; I <= nxs; ++I) {
      const float dz = s.DZB(I);
      // A change of exactly 0 still applies the ceiling.
      if (dz >= 0.0f)
        RAISE(I, K, dz);
      else
        DEEPEN(I, K, -dz);
    }

  // The tube's new composition goes to its submerged points; points above the
  // water keep theirs. Also with a frozen bed.
  for (int I = 1; I <= nxs; ++I) {
    const int jmax = s.NPTS(I) + 2;
    const float xl = s.XTB(I, K), xr = s.XTB(I, K + 1);
    for (int j = 3; j <= jmax; ++j) {
      const float x = s.XSEC(I, j);
      if (x < xl || x > xr || s.ZSEC(I, j) > s.WSE(I)) continue;
      for (int k = 1; k <= nf; ++k) {
        s.PJ(I, j, k) = s.PFRAC(I, k);
        s.BJ(I, j, k) = s.BACT(I, k);
        s.CJ(I, j, k) = s.CBED(I, k);
      }
    }
  }
}

}  // namespace kav
