/*
 * Tests of the shared state and the checked math helpers. reset_state zeroes the tables and
 * counters checked here. Indexing outside a table's capacity throws a Fatal with STATUS_INDEX that
 * names the table. The first index runs fastest in memory, and the capacity held inside State
 * costs resident memory only for the pages written. The x-prefixed math functions throw
 * STATUS_MATH on domain errors, nint rounds halves away from zero, and itrunc truncates toward
 * zero.
 */
#include "common/state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "common/mathx.h"

using namespace kav;

namespace {

// Resident set of the process in kB (from /proc/self/statm).
long resident_kb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, res = 0;
  in >> size >> res;
  // The second field of statm is the resident page count; multiplying by 4 takes each page as 4
  // kB.
  return res * 4;
}

}  // namespace

TEST(SharedState, StartsAtZeroAndResetDropsEveryValue) {
  reset_state();
  State& s = st();
  // The far corners Y(200, 15) and PJN(200, 500, 15, 15) lie inside capacity, so reading them
  // succeeds and shows zero; one step beyond, as in Y(201, 1) below, is a fault.
  EXPECT_EQ(s.Y(200, 15), 0.0f);
  EXPECT_EQ(s.NERR, 0);
  EXPECT_EQ(s.PJN(200, 500, 15, 15), 0.0f);
  s.Y(3, 2) = 4.5f;
  s.NERR = 7;
  s.PJN(1, 1, 1, 1) = 1.0f;
  reset_state();
  EXPECT_EQ(st().Y(3, 2), 0.0f);
  EXPECT_EQ(st().NERR, 0);
  EXPECT_EQ(st().PJN(1, 1, 1, 1), 0.0f);
}

TEST(SharedState, IndexOutsideCapacityNamesTheTable) {
  reset_state();
  // Each case touches one table one step outside its capacity, either above the top (Y 201, Q 16,
  // XN 501, NULINK 51) or below 1 (Y 0, LL -1).
  struct Case {
    const char* table;
    void (*touch)();
  } cases[] = {
      {"Y", [] { st().Y(201, 1) = 1.0f; }},      {"Y", [] { st().Y(0, 1) = 1.0f; }},
      {"Q", [] { (void)st().Q(1, 16); }},        {"XN", [] { (void)st().XN(1, 1, 501); }},
      {"NULINK", [] { (void)st().NULINK(51); }}, {"LL", [] { (void)st().LL(1, -1); }},
  };
  for (const auto& c : cases) {
    try {
      c.touch();
      ADD_FAILURE() << "no diagnostic for table " << c.table;
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_INDEX);
      // The trailing space keeps "Y" from matching a longer table name that starts with the same
      // letters.
      EXPECT_NE(f.message.find(std::string("table ") + c.table + " "), std::string::npos)
          << f.message;
    }
  }
}

TEST(SharedState, SlotsOfOneStoredSectionAreContiguous) {
  reset_state();
  State& s = st();
  EXPECT_EQ(&s.XN(7, 3, 2) - &s.XN(7, 3, 1), 1);
  EXPECT_EQ(&s.ZSEC(5, 2) - &s.ZSEC(5, 1), 1);
  // The layer tables keep the classes of a slot together, then the slots.
  EXPECT_EQ(&s.PJN(5, 1, 2, 1) - &s.PJN(5, 1, 1, 1), 1);
  // A slot step equals Nnf, the class capacity, not the classes in use, because the layout is
  // fixed by capacity.
  EXPECT_EQ(&s.PJN(5, 2, 1, 1) - &s.PJN(5, 1, 1, 1), Nnf);
  EXPECT_EQ(&s.BJ(5, 2, 1) - &s.BJ(5, 1, 1), Nnf);
  // Per-point tables keep the points of a link contiguous.
  EXPECT_EQ(&s.Y(2, 4) - &s.Y(1, 4), 1);
}

TEST(SharedState, UntouchedTablesCostNoResidentMemory) {
  reset_state();
  // Measured before st(), so any first use of the state is counted in the growth.
  long before = resident_kb();
  State& s = st();
  // A small deck touches a few points of the layer tables only.
  for (int i = 1; i <= 10; ++i) s.PJN(i, 3, 1, 1) = 0.5f;
  long after = resident_kb();
  // The state reserves its full capacity inline (over 250 MB), yet ten written values must add
  // under 4 MB (4 * 1024 kB) of resident memory.
  EXPECT_GT(sizeof(State), 250u * 1024 * 1024);
  EXPECT_LT(after - before, 4 * 1024) << "resident growth in kB";
}

TEST(CheckedMath, DomainErrorsEndTheRunWithStatus3) {
  struct Case {
    const char* fn;
    double (*call)();
  } cases[] = {
      {"SQRT", [] { return xsqrt(-1.0); }},          {"LOG", [] { return xlog(0.0); }},
      {"LOG10", [] { return xlog10(-2.0); }},        {"EXP", [] { return xexp(std::nan("")); }},
      {"POW", [] { return xpow(-8.0, 1.0 / 3.0); }},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.fn;
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_MATH);
      // rfind(fn, 0) == 0 holds only when the message starts with the function's name.
      EXPECT_EQ(f.message.rfind(c.fn, 0), 0u) << f.message;
    }
  }
  // Valid edge inputs pass through unchecked: the root of zero, an integer power of a negative
  // base, and the pole of pow at zero, which gives infinity rather than a fault.
  EXPECT_EQ(xsqrt(0.0), 0.0);
  EXPECT_EQ(xpow(-2.0, 3.0), -8.0);
  EXPECT_TRUE(std::isinf(xpow(0.0, -1.0)));
}

TEST(CheckedMath, NintRoundsHalvesAwayFromZeroAndConversionTruncates) {
  const struct {
    double x;
    int nint, trunc;
  } cases[] = {{2.5, 3, 2},    {-2.5, -3, -2}, {0.5, 1, 0}, {-0.5, -1, 0},
               {2.4999, 2, 2}, {-7.6, -8, -7}, {0.0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(nint(c.x), c.nint) << c.x;
    EXPECT_EQ(itrunc(c.x), c.trunc) << c.x;
  }
}
