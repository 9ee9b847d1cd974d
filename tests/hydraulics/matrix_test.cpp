// Dense matrix kit: inverses and determinants checked against hand-computed
// values, full pivoting, the pivot threshold, the singular dump, and the
// element-wise routines with their degenerate orders.
#include "hydraulics/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "e2e/harness.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// Column-major storage of a matrix given by rows.
std::vector<double> by_columns(const Rows& rows) {
  const int n = static_cast<int>(rows.size());
  const int m = static_cast<int>(rows[0].size());
  std::vector<double> a(static_cast<std::size_t>(n) * m);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < m; ++j) a[static_cast<std::size_t>(j) * n + i] = rows[i][j];
  return a;
}

struct Work {
  double W1[kav::MAXG];
  int W2[kav::MAXG], W3[kav::MAXG], W4[kav::MAXG];
};

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::reset_state();
    kav::units::reset();
    kav::units::open_created(3, (dir.path() / "echo.out").string());
  }
  void TearDown() override { kav::units::reset(); }
  std::string echo() {
    kav::units::close(3);
    return dir.read("echo.out");
  }
  kavtest::TempDir dir;
  Work w{};
};

TEST_F(MatrixTest, InverseAndDeterminantOfHandComputedMatrices) {
  struct Case {
    const char* name;
    Rows a;
    Rows inverse;
    double det;
  };
  const Case cases[] = {
      {"order one", {{4.0}}, {{0.25}}, 4.0},
      // First pivot the 3.0 of row 2, column 1, then the 2.0 of row 1,
      // column 2: one exchange of the pivot order, a negative determinant.
      {"anti-diagonal", {{0, 2}, {3, 0}}, {{0, 1.0 / 3}, {0.5, 0}}, -6.0},
      // A zero leading element: full pivoting starts at the 8 of (3,3).
      {"zero leading element",
       {{0, 1, 2}, {1, 0, 3}, {4, -3, 8}},
       {{-4.5, 7, -1.5}, {-2, 4, -1}, {1.5, -2, 0.5}},
       -2.0},
      // The same matrix with rows 1 and 2 exchanged, then also columns 1
      // and 3: every exchange flips the sign.
      {"rows exchanged",
       {{1, 0, 3}, {0, 1, 2}, {4, -3, 8}},
       {{7, -4.5, -1.5}, {4, -2, -1}, {-2, 1.5, 0.5}},
       2.0},
      {"rows and columns exchanged",
       {{3, 0, 1}, {2, 1, 0}, {8, -3, 4}},
       {{-2, 1.5, 0.5}, {4, -2, -1}, {7, -4.5, -1.5}},
       -2.0},
      // Permutations: a cycle of three is even, a transposition odd.
      {"cyclic permutation",
       {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
       {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
       1.0},
      {"transposition", {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, -1.0},
      // 8-byte 0.00001 lies just above the 4-byte threshold.
      {"pivot just above the threshold", {{0.00001}}, {{100000.0}}, 0.00001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> a = by_columns(c.a);
    const std::vector<double> inv = by_columns(c.inverse);
    const int n = static_cast<int>(c.a.size());
    float det = -99.0f;
    kav::INVERT(a.data(), n, det, w.W1, w.W2, w.W3, w.W4);
    EXPECT_FLOAT_EQ(det, static_cast<float>(c.det));
    for (std::size_t e = 0; e < a.size(); ++e) EXPECT_NEAR(a[e], inv[e], 1e-6) << "element " << e;
  }
  EXPECT_EQ(echo(), "");  // no dump for a regular matrix
}

TEST_F(MatrixTest, EqualMagnitudesPivotOnTheLowestRowThenColumn) {
  // All four elements of magnitude 1: step 1 takes (1,1); the remaining
  // element becomes -2 at (2,2).
  std::vector<double> a = by_columns({{1, 1}, {1, -1}});
  float det = 0.0f;
  kav::INVERT(a.data(), 2, det, w.W1, w.W2, w.W3, w.W4);
  EXPECT_EQ(w.W2[0], 1);
  EXPECT_EQ(w.W3[0], 1);
  EXPECT_EQ(w.W2[1], 2);
  EXPECT_EQ(w.W3[1], 2);
  EXPECT_FLOAT_EQ(det, -2.0f);
  const std::vector<double> inv = by_columns({{0.5, 0.5}, {0.5, -0.5}});
  for (std::size_t e = 0; e < a.size(); ++e) EXPECT_NEAR(a[e], inv[e], 1e-12);
}

TEST_F(MatrixTest, FullOrderTridiagonalInverseAndDeterminant) {
  // Order 15, diagonal 4 and neighbours -1: the determinant follows
  // d(n) = 4 d(n-1) - d(n-2), and A times its inverse is the identity (the
  // elimination multipliers are held in 4 bytes, hence the tolerance).
  const int n = 15;
  Rows rows(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    rows[i][i] = 4.0;
    if (i > 0) rows[i][i - 1] = -1.0;
    if (i + 1 < n) rows[i][i + 1] = -1.0;
  }
  const std::vector<double> a0 = by_columns(rows);
  std::vector<double> a = a0;
  double det8 = 0.0;
  kav::INVERT(a.data(), n, det8, w.W1, w.W2, w.W3, w.W4);
  double dm2 = 1.0, dm1 = 4.0;
  for (int k = 2; k <= n; ++k) {
    const double d = 4.0 * dm1 - dm2;
    dm2 = dm1;
    dm1 = d;
  }
  EXPECT_NEAR(det8, dm1, dm1 * 1e-6);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int p = 0; p < n; ++p) sum += a0[p * n + i] * a[j * n + p];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-6) << i << "," << j;
    }
  }
}

TEST_F(MatrixTest, SingularMatricesGiveZeroAndDumpThePartlyReducedMatrix) {
  struct Case {
    const char* name;
    Rows a;
    int order;
    std::vector<double> dump;  // by columns, as the failing step leaves it
  };
  const Case cases[] = {
      // Below the threshold of 1.0E-5 as a 4-byte value.
      {"pivot below the threshold", {{5.0e-6}}, 1, {5.0e-6}},
      // Step 1 pivots on the 4 at (2,2); the remaining element is 0.
      {"rank one", {{1, 2}, {2, 4}}, 2, {0.0, 0.5, -0.5, 0.25}},
      // A regular matrix whose second pivot is too small is singular all
      // the same.
      {"small second pivot", {{1, 0}, {0, 1e-6}}, 2, {1.0, 0.0, 0.0, 1e-6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kav::units::reset();
    kav::units::open_created(3, (dir.path() / "echo.out").string());
    std::vector<double> a = by_columns(c.a);
    float det = 1.0f;
    kav::INVERT(a.data(), c.order, det, w.W1, w.W2, w.W3, w.W4);
    EXPECT_EQ(det, 0.0f);
    std::istringstream in(echo());
    int order = 0;
    in >> order;
    EXPECT_EQ(order, c.order);
    for (double v : c.dump) {
      double x = -99.0;
      in >> x;
      EXPECT_NEAR(x, v, std::fabs(v) * 1e-3 + 1e-12);
    }
  }
}

TEST_F(MatrixTest, DumpLayoutOfASingularMatrix) {
  std::vector<double> a = by_columns({{1, 2}, {2, 4}});
  float det = 1.0f;
  kav::INVERT(a.data(), 2, det, w.W1, w.W2, w.W3, w.W4);
  const std::string text = echo();
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "     2");
  EXPECT_NE(text.find("\r\n  0.00     0.500    -0.500     0.250"), std::string::npos) << text;
}

TEST_F(MatrixTest, RegularMatrixKeepsANonzeroDeterminantBelowTheFourByteRange) {
  // Fifteen pivots of 1e-4: the determinant 1e-60 lies far below the 4-byte
  // range, yet the matrix is regular and its inverse exact.
  const int n = 15;
  std::vector<double> a(n * n, 0.0);
  for (int i = 0; i < n; ++i) a[i * n + i] = 1e-4;
  std::vector<double> b = a;
  float det = 0.0f;
  kav::INVERT(a.data(), n, det, w.W1, w.W2, w.W3, w.W4);
  EXPECT_NE(det, 0.0f);
  EXPECT_EQ(det, FLT_MIN);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(a[i * n + i], 1e4, 1e-8);
  double det8 = 0.0;
  kav::INVERT(b.data(), n, det8, w.W1, w.W2, w.W3, w.W4);
  EXPECT_NEAR(det8, 1e-60, 1e-72);
  // A negative determinant keeps its sign.
  for (int i = 0; i < n; ++i) b[i * n + i] = i == 0 ? -1e-4 : 1e-4;
  kav::INVERT(b.data(), n, det, w.W1, w.W2, w.W3, w.W4);
  EXPECT_EQ(det, -FLT_MIN);
}

TEST_F(MatrixTest, OrderZeroChangesNothing) {
  double a[1] = {7.0};
  float det = 0.0f;
  kav::INVERT(a, 0, det, w.W1, w.W2, w.W3, w.W4);
  EXPECT_EQ(det, 1.0f);
  EXPECT_EQ(a[0], 7.0);
}

TEST_F(MatrixTest, ProductSumDifferenceAndScaling) {
  const std::vector<double> A = by_columns({{1, 2, 3}, {4, 5, 6}});
  const std::vector<double> B = by_columns({{7, 8}, {9, 10}, {11, 12}});
  std::vector<double> C(4, 99.0);
  kav::MATMLT(A.data(), B.data(), C.data(), 2, 3, 2);
  EXPECT_EQ(C, by_columns({{58, 64}, {139, 154}}));

  // No inner terms: C cleared. No columns or rows: C untouched.
  kav::MATMLT(A.data(), B.data(), C.data(), 2, 0, 2);
  EXPECT_EQ(C, std::vector<double>(4, 0.0));
  std::fill(C.begin(), C.end(), 99.0);
  kav::MATMLT(A.data(), B.data(), C.data(), 2, 3, 0);
  kav::MATMLT(A.data(), B.data(), C.data(), 0, 3, 2);
  EXPECT_EQ(C, std::vector<double>(4, 99.0));

  // Sum and difference written over an operand, as the node solution does.
  std::vector<double> X = by_columns({{1, 2}, {3, 4}});
  const std::vector<double> Y = by_columns({{10, 20}, {30, 40}});
  kav::MATADD(X.data(), Y.data(), X.data(), 2, 2);
  EXPECT_EQ(X, by_columns({{11, 22}, {33, 44}}));
  std::vector<double> Z = Y;
  kav::MATSUB(X.data(), Z.data(), Z.data(), 2, 2);
  EXPECT_EQ(Z, by_columns({{1, 2}, {3, 4}}));
  kav::SCAMAT(-1.0, Z.data(), 2, 1);  // first column only
  EXPECT_EQ(Z, by_columns({{-1, 2}, {-3, 4}}));
  kav::SCAMAT(2.0, Z.data(), 2, 0);
  kav::MATADD(X.data(), Y.data(), Z.data(), 0, 2);
  EXPECT_EQ(Z, by_columns({{-1, 2}, {-3, 4}}));
}

TEST_F(MatrixTest, OrderAboveTheBlockCapacityEndsTheRun) {
  std::vector<double> a(16 * 16, 1.0);
  float det = 0.0f;
  double W1[16];
  int W2[16], W3[16], W4[16];
  try {
    kav::INVERT(a.data(), 16, det, W1, W2, W3, W4);
    FAIL() << "no stop";
  } catch (const kav::Fatal& f) {
    EXPECT_EQ(f.status, kav::STATUS_INDEX);
    EXPECT_NE(f.message.find("INVERT"), std::string::npos);
  }
  EXPECT_THROW(kav::MATMLT(a.data(), a.data(), a.data(), 2, 16, 2), kav::Fatal);
}

}  // namespace
