// The ceiling shared by the nine transport formulas: a tube carries no more
// sediment than the mass of the water that carries it. Every formula here is
// fitted on concentrations of a few per cent at most; extrapolated far beyond
// its data (fine sand under shear stresses of several lb/ft2, where Shields
// numbers reach the hundreds) a formula can ask for more solids than there is
// water to carry them. Below the ceiling nothing changes; where a formula's
// classes add up to more, every class is scaled down in the same proportion,
// so the load stays continuous and the composition of the load is kept.
#pragma once

#include <cmath>

#include "common/state.h"

namespace kav::transport {

// Mass of the water carried by a discharge of 1 cfs over one day, in the ton
// of each formula: 62.4 lb/ft3 x 86400 s / 2000 lb short tons, and
// 0.3048^3 m3 x 1000 kg/m3 x 86400 s / 1000 kg metric tonnes.
inline constexpr double WATER_SHORT_TONS = 62.4 * 43.2;
inline constexpr double WATER_TONNES = 0.3048 * 0.3048 * 0.3048 * 86400.0;

// Bounds the class loads QSK(1..Nf) of a tube carrying the discharge Q (cfs,
// its magnitude counts) by the mass of that water (unit: one of the two
// constants above) and sets QSTOT to their sum. A NaN load is carried on as
// it is.
inline void water_ceiling(State& s, double Q, double unit) {
  const double cap = std::fabs(Q) * unit;
  double sum = 0.0;
  for (int k = 1; k <= s.Nf; ++k) sum += s.QSK(k);
  if (sum > cap) {
    const double f = cap / sum;
    for (int k = 1; k <= s.Nf; ++k) s.QSK(k) = static_cast<float>(s.QSK(k) * f);
  }
  s.QSTOT = 0.0f;
  for (int k = 1; k <= s.Nf; ++k)
    s.QSTOT = static_cast<float>(static_cast<double>(s.QSTOT) + s.QSK(k));
}

}  // namespace kav::transport
