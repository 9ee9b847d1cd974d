#include "hydraulics/geocache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "common/capacities.h"
#include "common/mathx.h"
#include "common/probe.h"
#include "common/state.h"
#include "common/stop.h"
#include "hydraulics/geomtry.h"

namespace kav {
namespace {

// Bits of a real, so that keys compare exactly (a -0.0 stage is not the
// stage 0.0, a NaN roughness is itself).
inline std::uint32_t bits(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
inline std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// What one evaluation returns and writes for its section (the subsection
// tables it zeroes; XLW and XRW are the water edges).
struct Evaluation {
  float A, R, D, T, K;
  float asec, tsec, rsec, ksec, bsec, alpha, ybar, xlw, xrw, zbm;
};

struct Entry {
  int stamp = 0;  // 0: empty
  std::uint64_t ws = 0;
  std::uint32_t fact = 0;
  int ifric = 0, izbm = 0;
  Evaluation e{};
};

// Evaluations kept per point: an iteration's last pass evaluates each point
// at its stage and once below it, and the first pass of the next asks for
// both again; the other two ways keep the critical-depth evaluations and
// the previous stages of a point that moves back.
constexpr int WAYS = 4;

struct PointEntries {
  Entry way[WAYS];
  int next = 0;
};

// Per link, the points 1..II(L); grown as points are asked for.
std::vector<PointEntries> g_kept[LINKS + 1];

// Stamps are never drawn twice in a process, so that entries kept for an
// earlier state, or for an earlier content of a section, match nothing.
std::atomic<int> g_last_stamp{0};

// Counted from the tasks of the thread team too.
std::atomic<std::uint64_t> g_hits{0}, g_misses{0};

int draw_stamp() {
  int v = g_last_stamp.fetch_add(1, std::memory_order_relaxed) + 1;
  if (v <= 0) [[unlikely]] {
    // After 2^31 stamps the counter starts again: forget everything kept.
    for (auto& l : g_kept) l.clear();
    g_last_stamp.store(1);
    v = 1;
  }
  return v;
}

PointEntries& entries(int I, int L) {
  if (L < 1 || L > LINKS) index_fault("SGEN", 2, L, LINKS);
  if (I < 1 || I > IMAX) index_fault("SGEN", 1, I, IMAX);
  auto& v = g_kept[L];
  if (static_cast<int>(v.size()) < I) v.resize(static_cast<std::size_t>(std::max(I, st().II(L))));
  return v[static_cast<std::size_t>(I - 1)];
}

Evaluation written(State& s, int isec, float A, float R, float D, float T, float K) {
  Evaluation e;
  e.A = A;
  e.R = R;
  e.D = D;
  e.T = T;
  e.K = K;
  e.asec = s.ASEC(isec);
  e.tsec = s.TSEC(isec);
  e.rsec = s.RSEC(isec);
  e.ksec = s.KSEC(isec);
  e.bsec = s.BSEC(isec);
  e.alpha = s.ALPHA(isec);
  e.ybar = s.YBAR(isec);
  e.xlw = s.XLW(isec);
  e.xrw = s.XRW(isec);
  e.zbm = s.IZBM == 1 || s.IZBM == 2 ? s.ZBM(isec) : 0.0f;
  return e;
}

// What the kernel writes, from a kept evaluation.
void give_back(State& s, int isec, const Evaluation& e) {
  s.ASEC(isec) = e.asec;
  s.TSEC(isec) = e.tsec;
  s.RSEC(isec) = e.rsec;
  s.KSEC(isec) = e.ksec;
  s.BSEC(isec) = e.bsec;
  s.ALPHA(isec) = e.alpha;
  s.YBAR(isec) = e.ybar;
  s.XLW(isec) = e.xlw;
  s.XRW(isec) = e.xrw;
  if (s.IZBM == 1 || s.IZBM == 2) s.ZBM(isec) = e.zbm;
  const SubsectionTables o = subsection_tables(s);
  for (float* t : {o.ASUB.data(), o.RSUB.data(), o.TSUB.data(), o.KSUB.data(), o.QSUB.data()})
    std::fill_n(t, NSUBS, 0.0f);
}

// The evaluation of point I of the current link kept under its section stamp
// `stamp` at the stage ws with the point's FACT and the switches as they are;
// null when none is.
const Entry* kept_at(const State& s, int I, int stamp, double ws) {
  const int L = s.LCUR;
  const std::uint64_t wsb = bits(ws);
  const std::uint32_t factb = bits(s.FACT(I, L));
  for (const Entry& w : entries(I, L).way)
    if (w.stamp == stamp && w.ws == wsb && w.fact == factb && w.ifric == s.IFRIC &&
        w.izbm == s.IZBM)
      return &w;
  return nullptr;
}

#if defined(KAV_CHECK_GEOMETRY_CACHE)
void check_kept(State& s, int isec, int I, double ws, const Evaluation& kept) {
  float A, R, D, T, K;
  const std::uint64_t calls = probe::geometry_calls;  // the check is not the run's
  geometry_at(isec, A, R, D, T, K, ws);
  probe::geometry_calls = calls;
  const Evaluation now = written(s, isec, A, R, D, T, K);
  if (std::memcmp(&now, &kept, sizeof now) != 0)
    fatal(STATUS_INTERNAL, "a kept evaluation of the section of point " + std::to_string(I) +
                               " of link " + std::to_string(s.LCUR) +
                               " differs from the kernel's: its stored section changed without "
                               "section_changed()");
}
#endif

}  // namespace

void section_changed(int I, int L) { st().SGEN(I, L) = 0; }

int section_stamp(int I) {
  State& s = st();
  int& stamp = s.SGEN(I, s.LCUR);
  if (stamp == 0) stamp = draw_stamp();
  return stamp;
}

bool point_geometry_kept(int I, double ws) {
  State& s = st();
  const int stamp = s.SGEN(I, s.LCUR);
  return stamp != 0 && kept_at(s, I, stamp, ws) != nullptr;
}

void point_geometry(int isec, int I, float& A, float& R, float& D, float& T, float& K, double ws) {
  State& s = st();
  if (subsection_tables(s).FLGSUB == 1.0f) {
    geometry_at(isec, A, R, D, T, K, ws);
    return;
  }
  const int stamp = section_stamp(I);
  if (const Entry* w = kept_at(s, I, stamp, ws)) {
    g_hits.fetch_add(1, std::memory_order_relaxed);
    give_back(s, isec, w->e);
#if defined(KAV_CHECK_GEOMETRY_CACHE)
    check_kept(s, isec, I, ws, w->e);
#endif
    A = w->e.A;
    R = w->e.R;
    D = w->e.D;
    T = w->e.T;
    K = w->e.K;
    return;
  }
  g_misses.fetch_add(1, std::memory_order_relaxed);
  const int L = s.LCUR;
  const std::uint32_t factb = bits(s.FACT(I, L));
  const int ifric = s.IFRIC, izbm = s.IZBM;
  const std::uint64_t lines = geometry_lines_written();
  geometry_at(isec, A, R, D, T, K, ws);
  if (geometry_lines_written() != lines) return;
  PointEntries& p = entries(I, L);
  Entry& w = p.way[p.next];
  p.next = (p.next + 1) % WAYS;
  w.stamp = stamp;
  w.ws = bits(ws);
  w.fact = factb;
  w.ifric = ifric;
  w.izbm = izbm;
  w.e = written(s, isec, A, R, D, T, K);
}

bool holds_stored_section(int isec, int I) {
  State& s = st();
  const int L = s.LCUR;
  const int n = itrunc(s.ZN(I, L, 1));
  if (n < 1 || n + 3 > NSLOT) return false;
  const int ns = n + 3;
  // Both ends of every run through the tables, then the runs themselves.
  static_cast<void>(s.XSEC(isec, ns));
  static_cast<void>(s.ZSEC(isec, ns));
  static_cast<void>(s.RNSEC(isec, ns));
  static_cast<void>(s.XN(I, L, ns));
  static_cast<void>(s.ZN(I, L, ns));
  static_assert(decltype(s.XSEC)::stride(1) == 1 && decltype(s.ZSEC)::stride(1) == 1 &&
                decltype(s.RNSEC)::stride(1) == 1 && decltype(s.XN)::fastest() == 2 &&
                decltype(s.ZN)::fastest() == 2);
  const std::size_t bytes = static_cast<std::size_t>(ns) * sizeof(float);
  if (std::memcmp(&s.XSEC(isec, 1), &s.XN(I, L, 1), bytes) != 0) return false;
  if (std::memcmp(&s.ZSEC(isec, 1), &s.ZN(I, L, 1), bytes) != 0) return false;
  const std::uint32_t fact = bits(s.FACT(I, L));
  const float* rn = &s.RNSEC(isec, 1);
  for (int j = 0; j < ns; ++j)
    if (bits(rn[j]) != fact) return false;
  return true;
}

void reserve_point_geometry(int L) {
  if (st().II(L) >= 1) static_cast<void>(entries(st().II(L), L));
}

GeometryCacheCounts geometry_cache_counts() { return {g_hits.load(), g_misses.load()}; }

}  // namespace kav
