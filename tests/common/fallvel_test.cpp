#include "common/fallvel.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/state.h"
#include "common/units.h"

namespace kav {
namespace {

class FallvelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_state();
    units::reset();
  }
};

// Viscosity by temperature, worked by hand from the three ranges
// (T = (F - 32) / 1.8 degC):
struct ViscCase {
  float tempf;
  double visc;
};
TEST_F(FallvelTest, ViscosityByTemperatureRange) {
  const ViscCase cases[] = {
      {32.0f, 1.93e-5},         // T = 0:  1.93e-5
      {50.0f, 1.42977917e-5},   // T = 10 (first range): 1.93e-5 e^-0.3
      {50.1f, 1.40791318e-5},   // T = 10.0556: 1.41e-5 e^(0.02666 x -0.0556); no joint at 10
      {68.0f, 1.08003096e-5},   // T = 20: 1.41e-5 e^-0.2666
      {77.0f, 9.45245785e-6},   // T = 25 (second range): 1.41e-5 e^-0.3999
      {86.0f, 8.65608982e-6},   // T = 30: 9.6e-6 e^-0.1035
      {104.0f, 7.03757111e-6},  // T = 40 (third range): 9.6e-6 e^-0.3105
      {0.0f, 3.28988739e-5},    // T = -17.78 (start value of TEMP): 1.93e-5 e^0.5333
  };
  for (const auto& c : cases) {
    reset_state();
    st().TEMP = c.tempf;
    FALLVEL();
    EXPECT_NEAR(st().VISC, c.visc, c.visc * 2e-6) << "TEMP " << c.tempf;
    EXPECT_EQ(st().TEMPF, c.tempf);
  }
}

TEST_F(FallvelTest, AboveFortyDegreesKeepsViscosity) {
  State& s = st();
  s.TEMP = 105.0f;  // 40.6 degC
  s.VISC = 7.0e-6f;
  s.Nf = 1;
  s.dD(1) = 0.001f;
  FALLVEL();
  EXPECT_EQ(s.VISC, 7.0e-6f);
  // The fall velocity uses the kept value: w^2 + 12 v w / d = 35.387 d.
  const double w = s.WFALL(1), v = 7.0e-6, d = 0.001;
  EXPECT_NEAR(w * w + 12.0 * v * w / d, 35.387 * d, 1e-7);
}

// Rubey: w = (sqrt(36 v^2 + 35.387 d^3) - 6 v) / d solves the settling
// balance w^2 + 12 v w / d = 35.387 d, which the test checks for each class.
TEST_F(FallvelTest, FallVelocitySatisfiesSettlingBalance) {
  State& s = st();
  s.TEMP = 68.0f;
  s.Nf = 3;
  s.dD(1) = 0.0001f;
  s.dD(2) = 0.001f;
  s.dD(3) = 0.01f;
  s.WFALL(4) = -1.0f;
  FALLVEL();
  const double v = s.VISC;
  for (int k = 1; k <= 3; ++k) {
    const double w = s.WFALL(k), d = s.dD(k);
    EXPECT_NEAR((w * w + 12.0 * v * w / d) / (35.387 * d), 1.0, 1e-5) << "class " << k;
  }
  // d = 0.001 ft at 68 degF, by hand: (sqrt(36 x 1.0800e-5^2 + 35.387e-9)
  // - 6 x 1.0800e-5) / 0.001 = 0.134161 ft/s.
  EXPECT_NEAR(s.WFALL(2), 0.134161156, 2e-6);
  // Fine grains approach Stokes, 35.387 d^2 / (12 v) = 2.7305e-3 ft/s.
  EXPECT_NEAR(s.WFALL(1), 2.7305e-3, 0.01 * 2.7305e-3);
  EXPECT_EQ(s.WFALL(4), -1.0f);  // only the Nf classes are written
}

struct FvelCase {
  float d, t;
  double w;  // cm/s
};
TEST_F(FallvelTest, FvelInterpolatesInLogDiameterAndTemperature) {
  const FvelCase cases[] = {
      // table points
      {0.4f, 0.0f, 4.6},
      {0.4f, 10.0f, 5.3},
      {0.4f, 20.0f, 5.8},
      {0.4f, 30.0f, 6.3},
      {0.06f, 20.0f, 0.40},
      {10.0f, 0.0f, 45.0},
      // 25 degC: geometric mean of 20 and 30 degC, sqrt(5.8 x 6.3)
      {0.4f, 25.0f, 6.04483250},
      // d = sqrt(0.2 x 0.4) lies half-way in log10 d: sqrt(2.5 x 5.8)
      {0.28284271f, 20.0f, 3.80788655},
      // both at once, 15 degC: sqrt(sqrt(2.2 x 5.3) x sqrt(2.5 x 5.8))
      {0.28284271f, 15.0f, 3.60592457},
      // above 10 mm, extrapolated from 9 and 10 mm: 43.5 (45/43.5)^g,
      // g = log(20/9) / log(10/9)
      {20.0f, 10.0f, 56.2437248},
      // outside the table: the edge temperature rows, the floor diameter
      {0.4f, 40.0f, 6.7},
      {0.4f, 55.0f, 6.7},
      {0.4f, -5.0f, 4.6},
      {0.00001f, 20.0f, 0.001},
      {0.0f, 20.0f, 0.001},
      {-1.0f, 20.0f, 0.001},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(FVEL(c.d, c.t, FVTAB), c.w, c.w * 2e-6) << "D " << c.d << " T " << c.t;
}

}  // namespace
}  // namespace kav
