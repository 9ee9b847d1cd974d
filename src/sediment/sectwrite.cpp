#include "sediment/sectwrite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "common/layout.h"
#include "common/mathx.h"
#include "common/output_times.h"
#include "common/parallel.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/datatr.h"

namespace kav {

namespace {

// Header record of the section of point P: no shift, no scaling, open bank
// limits, no floor, no ceiling, no local loss.
void write_header(std::string& text, int nsec, int n) {
  write_text(text, KAV_LAYOUT("(A2,I6,I8,2F8.2,8F8.1)"), "NS", nsec, n, 0.0f, 1.0f, -9999.0f,
             9999.0f, -9999.0f, 9999.0f, 0.0f, 0.0f);
}

// A value in a field of w columns (6 or 8) that the section reader, with
// its two implied decimals, takes back: with two decimals when they fit,
// else with one, else with none ("12346.", the point always written: a
// field of digits only would be read as hundredths), else in the exponent
// form with as many digits as fit ("1.23E5"). Never asterisks.
void put_fitted(std::string& text, float v, int w) {
  static const Layout* const fixed[2][3] = {
      {&KAV_LAYOUT("(F6.2)"), &KAV_LAYOUT("(F6.1)"), &KAV_LAYOUT("(F6.0)")},
      {&KAV_LAYOUT("(F8.2)"), &KAV_LAYOUT("(F8.1)"), &KAV_LAYOUT("(F8.0)")}};
  for (const Layout* L : fixed[w == 6 ? 0 : 1]) {
    const std::string f = format(*L, {v});
    if (f.find('*') == std::string::npos) {
      text += f;
      return;
    }
  }
  // d.ddd E x: the mantissa's digits shortened until the field holds it.
  for (int digits = w - 2; digits >= 0; --digits) {
    char m[48];
    std::snprintf(m, sizeof m, "%.*e", digits, static_cast<double>(v));
    char* e = std::strchr(m, 'e');
    const int exponent = std::atoi(e + 1);
    *e = '\0';
    std::string f = m;
    if (f.find('.') == std::string::npos) f += '.';
    f += 'E' + std::to_string(exponent);
    if (static_cast<int>(f.size()) <= w) {
      text.append(static_cast<std::size_t>(w) - f.size(), ' ');
      text += f;
      return;
    }
  }
  text.append(static_cast<std::size_t>(w), '*');  // (no finite float comes here)
}

// One coordinate record: "GR" and its pairs, each value with as many
// decimals as its field holds.
void write_record(std::string& text, std::span<const float> pairs) {
  const std::size_t start = text.size();
  write_text(text, KAV_LAYOUT("(A2,F6.2,9F8.2)"), "GR", pairs);
  if (text.find('*', start) == std::string::npos) return;
  text.resize(start);
  text += "GR";
  for (std::size_t k = 0; k < pairs.size(); ++k) put_fitted(text, pairs[k], k == 0 ? 6 : 8);
  text += "\r\n";
}

// Coordinate records of working section i: five (elevation, station) pairs
// per record; with `surface` the elevations below the water surface are
// written at the water surface.
void write_points(std::string& text, const State& s, int i, bool surface) {
  const int n = s.NPTS(i);
  if (n <= 0) return;
  const double c1 = s.CONV(1);
  const float wse = s.WSE(i);
  const float* z = s.ZSEC.run(n, i, 3);  // the points are slots 3 to n + 2
  const float* x = s.XSEC.run(n, i, 3);
  for (int p0 = 0; p0 < n; p0 += 5) {
    float pairs[10];
    int k = 0;
    for (int p = p0; p < std::min(p0 + 5, n); ++p) {
      const float zp = surface ? std::max(z[p], wse) : z[p];
      pairs[k++] = static_cast<float>(c1 * zp);
      pairs[k++] = static_cast<float>(c1 * x[p]);
    }
    write_record(text, std::span<const float>(pairs, static_cast<std::size_t>(k)));
  }
}

// The blocks of one working section: as it stands (geometry.out and the card
// echo) and raised to the water surface (ws_depth.out).
struct SectionText {
  std::string geometry, surface;
};

void write_section(const State& s, int i, SectionText& t) {
  t.geometry.clear();
  t.surface.clear();
  const int P = ws_point(i);
  const int nsec = s.NSECN(P, s.LCUR);
  const int n = s.NPTS(i);
  write_header(t.geometry, nsec, n);
  write_header(t.surface, nsec, n);
  write_points(t.geometry, s, i, false);
  write_points(t.surface, s, i, true);
}

// Every working section from the last one up, to units 13 and 14 (and with
// `echo` to unit 3). The sections are formatted a batch at a time, each as a
// task of its own, and written in their order: the files are the same at any
// thread count. A section that fails (an index outside a table) ends the run
// once the sections before it are written.
void write_sections(const State& s, bool echo) {
  // A few sections per thread in a batch: enough work per task, and blocks
  // of a few hundred kB in all at most.
  constexpr int MAX_BATCH = 64;
  const int batch = std::min(MAX_BATCH, 4 * parallel::team_size());
  // The blocks of the calling thread, which keep their capacity from call to
  // call; the tasks reach them through this reference.
  thread_local std::vector<SectionText> blocks(MAX_BATCH);
  std::vector<SectionText>& texts = blocks;
  for (int top = s.NXS; top >= 1; top -= batch) {
    const int count = std::min(batch, top);
    std::exception_ptr error;
    const int done = parallel::run_tasks(
        count, [&](int t, int) { write_section(s, top - t, texts[static_cast<std::size_t>(t)]); },
        &error);
    for (int t = 0; t < done; ++t) {
      const SectionText& x = texts[static_cast<std::size_t>(t)];
      units::put_block(UNIT_GEOMETRY, x.geometry);
      units::put_block(UNIT_WS_DEPTH, x.surface);
      if (echo) units::put_block(UNIT_ECHO, x.geometry);
    }
    if (done < count) std::rethrow_exception(error);
  }
}

bool output_station(const State& s, int P) {
  for (int j = 1; j <= s.nu1; ++j)
    if (s.NULINK(j) == s.LCUR && s.NUPT(j) == P) return true;
  return false;
}

}  // namespace

void UPDATE() {
  State& s = st();
  const int nxs = s.NXS;
  const int now = nint(10.0 * s.ITPREV * static_cast<double>(s.DELT0));
  auto matches = [&](int j) {
    return nint(10.0 * static_cast<double>(s.TOUT(j))) == now && nearest_to_output_time(s, j);
  };

  bool ot = false;
  for (int j = 1; j <= s.JNITOUT; ++j)
    if (s.ITPREV == 1 || matches(j)) ot = true;
  for (int j = 1; j <= s.JNITOUT; ++j)
    if (matches(j)) {
      write(UNIT_GEOMETRY, KAV_LAYOUT("(' ttime= ',F8.2)"), s.TOUT(j));
      write(UNIT_WS_DEPTH, KAV_LAYOUT("(' ttime= ',F8.2)"), s.TOUT(j));
    }

  // Downstream end first: the working sections from the last one up.
  if (ot) write_sections(s, matches(s.JNITOUT));

  const double c1 = s.CONV(1);
  for (int i = 1; i <= nxs; ++i) {
    const int P = ws_point(i);
    s.NSUB0(i) = s.NSUB(i);
    s.NPTS(i) = static_cast<int>(s.ZSEC(i, 1));
    if (s.IPSEC2 == 0 || !ot || !output_station(s, P)) continue;
    write(UNIT_SECTIONS, KAV_LAYOUT("(' sect no.=',I6,'and now itime =',I6,'time=',F8.2)"), P,
          s.ITPREV, s.ITPREV * static_cast<double>(s.DELT0));
    write(UNIT_SECTIONS, KAV_LAYOUT("(3I8,7F8.2)"), s.LCUR, P, s.NPTS(i),
          static_cast<float>(c1 * s.STA(i)), static_cast<float>(c1 * s.WSE(i)));
    const int jmax = s.NPTS(i) + 2;
    for (int j0 = 3; j0 <= jmax; j0 += 5) {
      float pairs[10];
      int k = 0;
      for (int j = j0; j <= std::min(j0 + 4, jmax); ++j) {
        pairs[k++] = static_cast<float>(c1 * s.ZSEC(i, j));
        pairs[k++] = static_cast<float>(c1 * s.XSEC(i, j));
      }
      write(UNIT_SECTIONS, KAV_LAYOUT("(10F8.2)"),
            std::span<const float>(pairs, static_cast<std::size_t>(k)));
    }
  }
}

}  // namespace kav
