// The working set: load and store of the current link, and the preparation
// of its sections (CROSSEC, ROUGHNS, BOTSLOP).
//
// The load and the store run twice per link at every sediment step. The
// slot tables of a section (XSEC, XN) hold the slots of one section
// contiguously, so every section is one block copy, bounds-checked at both
// of its ends. The layer tables of the working set (PJ, BJ, CJ) are windows
// on the stored ones of the link (common/table.h LayerWindow): the load
// binds them, and neither direction copies a layer.
#include "hydraulics/datatr.h"

#include <cmath>
#include <cstring>

#include "common/capacities.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/parallel.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/geocache.h"
#include "hydraulics/meanbed.h"

namespace kav {
namespace {

// Copies `count` values of contiguous slots. The caller takes the two
// pointers from the tables at the first slot and checks the last slot of
// both runs through the tables, so the block stays within them.
inline void copy_slots(float* dst, const float* src, int count) {
  if (count > 0) std::memcpy(dst, src, static_cast<std::size_t>(count) * sizeof(float));
}

// The slots of a section run contiguously; the layer tables keep the
// classes of a slot together, then the slots of a section.
static_assert(decltype(State::XSEC)::stride(1) == 1 && decltype(State::ZSEC)::stride(1) == 1 &&
              decltype(State::RNSEC)::stride(1) == 1);
static_assert(decltype(State::XN)::fastest() == 2 && decltype(State::ZN)::fastest() == 2);

// Bounds of the block copies: the last slot of section i and of point I of
// link L in every slot table (the first slot is checked where the copy takes
// its pointer).
void check_slot_runs(State& s, int i, int I, int L, int ns) {
  static_cast<void>(s.XSEC(i, ns));
  static_cast<void>(s.ZSEC(i, ns));
  static_cast<void>(s.RNSEC(i, ns));
  static_cast<void>(s.XN(I, L, ns));
  static_cast<void>(s.ZN(I, L, ns));
}

// Number of section points of a stored section; a negative count holds none.
inline int point_count(int n) { return n > 0 ? n : 0; }

void load(State& s, bool storage_layers = true) {
  const int L = s.LCUR;
  const int ii = s.II(L);
  const int nxs = s.NXS;
  const int nf = s.Nf;
  const int nstube = s.nstube;
  const bool limits = s.IT >= 2;

  // The layers of the working sections are those of their points.
  s.PJ.bind(s.PJN, ii, nxs, L);
  if (storage_layers) {
    s.BJ.bind(s.BJN, ii, nxs, L);
    s.CJ.bind(s.CJN, ii, nxs, L);
  }

  // Mean beds of the loaded points and of the point below the lowest one.
  float zm[IMAX + 1];
  if (ii > IMAX) index_fault("XN", 1, ii, IMAX);
  const int lowest = ws_point(nxs);
  for (int I = lowest > 1 ? lowest - 1 : 1; I <= ii; ++I) zm[I] = point_mean_bed(I, L);

  // Every section from its own point only: the sections in parts, spread
  // over the thread team.
  const auto section = [&](int i) {
    const int I = ws_point(i);
    const int n = point_count(s.NXN(I, L));
    const int ns = n + 3;
    s.NPTS(i) = n;
    s.DSPIER(i) = s.DSPIERN(I, L);
    s.DSPIER0(i) = s.DSPIER0N(I, L);

    // Slots 1..n+3, every slot with the point's friction factor.
    check_slot_runs(s, i, I, L, ns);
    copy_slots(&s.XSEC(i, 1), &s.XN(I, L, 1), ns);
    copy_slots(&s.ZSEC(i, 1), &s.ZN(I, L, 1), ns);
    const float fact = s.FACT(I, L);
    float* rn = &s.RNSEC(i, 1);
    for (int j = 0; j < ns; ++j) rn[j] = fact;

    // Lateral sediment of the point: equal shares for the tubes, by the
    // class fractions of its first slot.
    const double qslat = s.QSLATN(I, L);
    if (nf > 0) {
      const float* p1 = s.PJN.run(nf, I, 1, 1, L);
      for (int c = 1; c <= nf; ++c) {
        const float share = r4(qslat * p1[c - 1] / nstube);
        for (int t = 1; t <= nstube; ++t) s.QSLAT(i, t, c) = share;
      }
    }

    const int nsub = s.NSUBN(I, L);
    for (int k = 1; k <= nsub; ++k) s.XSUB(i, k) = s.XSUBN(I, L, k);

    s.D50SEC(i) = s.D50(I, L);
    s.WSE(i) = s.Y(I, L);
    s.NSUB0(i) = nsub;
    s.STA(i) = r4(static_cast<double>(s.RM(I, L)) * 5280.0);
    s.ZBOT(i) = s.TALWG(I, L);
    s.CLOC(i) = s.CLOCN(I, L);
    s.ITYPW(i) = s.ITYP(I, L);
    s.ISWITW(i) = s.ISWITCH(I, L);
    s.NSUB(i) = nsub;

    // Bed slope, positive when the bed falls in the flow direction: over the
    // reach to the point upstream; the upstream end takes the reach below it.
    if (I < ii)
      s.S0(i) = r4((static_cast<double>(zm[I + 1]) - zm[I]) / s.REACH(I, L));
    else if (I > 1)
      s.S0(i) = r4((static_cast<double>(zm[I]) - zm[I - 1]) / s.REACH(I - 1, L));
    else
      s.S0(i) = 0.0f;

    for (int c = 1; c <= nf; ++c) s.PBED0(i, c) = s.PBED0N(I, c, L);

    if (limits) {
      s.XBL(i) = s.XBLN(I, L);
      s.XBR(i) = s.XBRN(I, L);
      s.ZHARD(i) = s.ZHARDN(I, L);
      s.ZFILL(i) = s.ZFILLN(I, L);
    }
  };
  parallel::for_each_part(nxs, std::max(8, nxs / (4 * parallel::team_size())),
                          [&](int i, int) { section(i); });
}

void store(State& s) {
  const int L = s.LCUR;
  const int nxs = s.NXS;
  // Every section from its own point only: the sections in parts, spread
  // over the thread team.
  const auto section = [&](int i) {
    const int I = ws_point(i);
    const int n = point_count(s.NXN(I, L));
    const int ns = n + 3;
    s.DSPIERN(I, L) = s.DSPIER(i);
    s.DSPIER0N(I, L) = s.DSPIER0(i);

    check_slot_runs(s, i, I, L, ns);
    const float* xs = &s.XSEC(i, 1);
    const float* zs = &s.ZSEC(i, 1);
    copy_slots(&s.XN(I, L, 1), xs, ns);
    copy_slots(&s.ZN(I, L, 1), zs, ns);
    // The left wall stands at the first point of the stored section,
    // whatever the working copy's wall slot holds: a wall off the first
    // point would be a segment with area and no perimeter, of infinite
    // conveyance, wherever the first point lies under water.
    if (n > 0) s.XN(I, L, 2) = s.XN(I, L, 3);
    section_changed(I, L);

    // Thalweg: the lowest section point (a section without points keeps it).
    if (n > 0) {
      float low = zs[2];
      for (int j = 4; j <= n + 2; ++j)
        if (zs[j - 1] < low) low = zs[j - 1];
      s.TALWG(I, L) = low;
    }
    if (s.IZBM == 3) s.TALWEG(I, L) = section_mean_bed(xs, zs, n, s.TALWG(I, L));

    s.D50(I, L) = s.D50SEC(i);
  };
  parallel::for_each_part(nxs, std::max(8, nxs / (4 * parallel::team_size())),
                          [&](int i, int) { section(i); });
}

}  // namespace

int ws_count(int L) {
  State& s = st();
  const int ii = s.II(L);
  if (ii < 2) return ii;
  // The link's downstream node joins it to exactly one other link: when the
  // two link ends there have the same thalweg, they are one cross section.
  const int N = s.MD(L);
  if (N < 1 || N > NODES || s.KK(N) != 2) return ii;
  float z[2];
  for (int k = 1; k <= 2; ++k) {
    const int e = s.LL(N, k);
    const int l = e < 0 ? -e : e;
    if (l < 1 || l > LINKS) return ii;
    z[k - 1] = s.TALWG(e > 0 ? s.II(l) : 1, l);
  }
  return z[0] == z[1] ? ii - 1 : ii;
}

int ws_point(int i) {
  State& s = st();
  return s.II(s.LCUR) + 1 - i;
}

int point_ws(int I) {
  State& s = st();
  return s.II(s.LCUR) + 1 - I;
}

void DATATR(const int& IDIR) {
  State& s = st();
  s.ITPREV = s.IT - 1;
  s.NXS = ws_count(s.LCUR);
  if (IDIR == -1)
    store(s);
  else
    load(s);
}

void load_whole_link(bool storage_layers) {
  State& s = st();
  s.ITPREV = s.IT - 1;
  s.NXS = s.II(s.LCUR);
  load(s, storage_layers);
}

void store_whole_link() {
  State& s = st();
  s.ITPREV = s.IT - 1;
  s.NXS = s.II(s.LCUR);
  store(s);
}

void READDAT() {
  CROSSEC();
  ROUGHNS();
}

void CROSSEC() {
  State& s = st();
  for (int i = 1; i <= s.NXS; ++i) {
    const int n = point_count(s.NPTS(i));
    s.XSEC(i, 1) = s.STA(i);
    s.ZSEC(i, 1) = static_cast<float>(n);
    s.NSUB(i) = s.NSUB0(i);
    s.ZSEC(i, 2) = WALLZ;
    s.XSEC(i, 2) = s.XSEC(i, 3);
    s.ZSEC(i, n + 3) = WALLZ;
    s.XSEC(i, n + 3) = r4(static_cast<double>(s.XSEC(i, n + 2)) + 1.0);
    // A last subsection reaching the last point closes in the right-wall
    // segment, where the kernel closes whatever is left of the section.
    const int nsub = s.NSUB(i);
    if (nsub >= 1 && s.XSUB(i, nsub) >= s.XSEC(i, n + 2)) s.XSUB(i, nsub) = s.XSEC(i, n + 3);
  }
}

void ROUGHNS() {
  State& s = st();
  for (int i = 1; i <= s.NXS; ++i) {
    const int m = itrunc(static_cast<double>(s.ZSEC(i, 1)) + 2.0);  // slot of the last point
    const float first = s.RNSEC(i, 3);
    s.RNSEC(i, 1) = first;
    s.RNSEC(i, 2) = first;
    s.RNSEC(i, m + 1) = s.RNSEC(i, m);
  }
  if (s.FRMETH == "MANNING ")
    s.IFRIC = 1;
  else if (s.FRMETH == "CHEZY   ")
    s.IFRIC = 2;
  else if (s.FRMETH == "DARCY   ")
    s.IFRIC = 3;
}

void BOTSLOP() {
  State& s = st();
  if (s.IPRINT >= 2)
    write(UNIT_WS_DEPTH, KAV_LAYOUT("(10X,'BOTTOM ELEVATIONS DETERMINED USING OPTION:',A10)"),
          s.BOTOPT);
  for (int i = 1; i <= s.NXS; ++i) {
    const int n = itrunc(s.ZSEC(i, 1));
    float low = 99999.0f;
    for (int j = 3; j <= n + 2; ++j)
      if (s.ZSEC(i, j) < low) low = s.ZSEC(i, j);
    s.ZBOT(i) = low;
  }
}

}  // namespace kav
