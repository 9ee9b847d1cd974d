// Printed output of a step: step line or page table on the main listing,
// station records; the mean bed of IZBM = 3 and the maximum stage.
//
// Main listing (unit 4):
//   step line    (/,T30,'IT=',I4,' ttIME=',F6.0,' ITHYD=',I4,' DYNMAX=',G10.3,
//                ' DQMAX=',G10.3,' tDELT=',F5.2,' OUTFLOW=',F10.2)
//   page header  five lines beginning with '1' (PAGE_HEADER below)
//   row          one line per point (ROW below)
// Station file of station J (station_unit(J)):
//   at step 1    (A45)  (7I4,2F8.0,F8.2)  (A33,A34,10(A8,I1))
//   every step   (F8.2,F8.3,F8.1,F8.3,F8.3,F8.3,G11.2,F8.3,10F9.5)
#include "control/output.h"

#include <algorithm>
#include <span>
#include <vector>

#include "common/capacities.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/output_times.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/meanbed.h"
#include "suspended/disper.h"

namespace kav {

namespace {

constexpr double FT_PER_MM = 0.0032808396;

// Elapsed time of the step in input units: steps times the initial step.
double elapsed() {
  const State& s = st();
  return static_cast<double>(s.ITPREV) * s.DELT0;
}

int tube_count() { return std::clamp(st().nstube, 0, NTUBE); }

// The bed elevation that the listing and the station files show: the mean
// bed of the IZBM options, else the thalweg.
float shown_bed(int I, int L) {
  const State& s = st();
  return (s.IZBM >= 1 && s.IZBM <= 3) ? s.TALWEG(I, L) : s.TALWG(I, L);
}

void write_page_header() {
  const State& s = st();
  const double c1 = s.CONV(1), c3 = s.CONV(3);
  write(UNIT_MAIN,
        KAV_LAYOUT("('1',T30,'IT=',I4,' tTIME=',F6.0,' ITHYD=',I4,' DYNMAX=',G10.3,' DQMAX=',"
                   "G10.3,' tDELT=',F5.2,/,T30,82('-'),/,/,T4,'LINK',T9,'PT',T16,'STATION',T25,"
                   "'STAGE',T34,'DISCHG',T44,'VEL',T51,'RH',T57,'WIDTH',T65,'THALWEG',T74,"
                   "'SED LOAD',T84,'FFACT',T90,' DEG',T96,'BEAVG ',T102,'D50',T112,'SF',T119,"
                   "'FR2',/,T2,130('-'))"),
        s.IT, elapsed(), s.ITHYD, s.DYNMAX * c1, s.DQMAX * c3, static_cast<double>(s.DELT) * s.UPD);
}

void write_row(int I, int L) {
  const State& s = st();
  const double c1 = s.CONV(1), c2 = s.CONV(2), c3 = s.CONV(3);
  write(UNIT_MAIN,
        KAV_LAYOUT("(T2,I5,T7,I3,T10,A4,T14,F9.3,T23,F9.3,T32,F10.2,T42,F7.2,T49,F6.2,T55,F8.2,"
                   "T63,F9.3,T72,G10.2,T82,F6.3,T88,F6.2,T94,F7.3,T101,F8.3,T109,G10.3,T119,"
                   "F8.3)"),
        s.LNUM(L), I, "    ", s.RM(I, L) * c2, s.Y(I, L) * c1, s.Q(I, L) * c3, s.VEL(I, L) * c1,
        s.RH(I, L) * c1, s.WIDTH(I, L) * c1, shown_bed(I, L) * c1, s.QSLOAD(I, L), s.FACT(I, L),
        (static_cast<double>(s.TALWGI(I, L)) - s.TALWG(I, L)) * c1, s.BEAVG(I, L) * c1,
        s.D50(I, L) / FT_PER_MM, s.SF(I, L), s.FR2);
}

// Squared Froude number V^3 B / (g Q); 0 where the point carries no flow.
float froude2(int I, int L) {
  const State& s = st();
  const double q = s.Q(I, L);
  if (q == 0.0) return 0.0f;
  const double v = s.VEL(I, L);
  return r4(v * v * v * s.WIDTH(I, L) / (static_cast<double>(s.GRAV) * q));
}

// The three header lines of a station file.
void write_station_header(int J, int I, int L) {
  const State& s = st();
  const int unit = station_unit(J);
  write(unit, KAV_LAYOUT("(A45)"), "LINK,I,nstube,iunst,isedi,iso,ised,ttend,tnalt");
  write(unit, KAV_LAYOUT("(7I4,2F8.0,F8.2)"), s.LNUM(L), I, s.nstube, s.iunst, s.isedi, s.iso,
        s.ised, static_cast<double>(s.TEND) * s.UPD, s.RM(I, L) * s.CONV(2), s.tnalt);
  // Labels: " ttime ... be  ", then "     con" with the tube number per tube,
  // then "  avgcon".
  const int nt = tube_count();
  std::vector<OutArg> args{" ttime      Y        Q  roughness",
                           "    VEL   TALWEG     qstot    be  "};
  for (int k = 1; k <= nt; ++k) {
    args.emplace_back("     con");
    args.emplace_back(k);
  }
  args.emplace_back("  avgcon");
  write_args(unit, KAV_LAYOUT("(A33,A34,10(A8,I1))"), args);
}

}  // namespace

void update_mean_bed() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = s.II(L); I >= 1; --I) s.TALWEG(I, L) = point_mean_bed(I, L);
}

void update_max_stage() {
  State& s = st();
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      if (s.Y(I, L) > s.YMAX(I, L)) s.YMAX(I, L) = s.Y(I, L);
}

int elapsed_tenths() {
  const State& s = st();
  const float e = static_cast<float>(10LL * s.ITPREV) * s.DELT0;
  return nint(e);
}

int tenths(float t) {
  const float e = 10.0f * t;
  return nint(e);
}

bool is_print_step() {
  const State& s = st();
  if (s.ITPREV == 1) return true;
  const int now = elapsed_tenths();
  for (int j = 1; j <= std::min(s.JNITOUT, NITOUT); ++j)
    if (tenths(s.TOUT(j)) == now && nearest_to_output_time(s, j)) return true;
  return false;
}

void write_step_line() {
  const State& s = st();
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,T30,'IT=',I4,' ttIME=',F6.0,' ITHYD=',I4,' DYNMAX=',G10.3,' DQMAX=',"
                   "G10.3,' tDELT=',F5.2,' OUTFLOW=',F10.2)"),
        s.IT, elapsed(), s.ITHYD, s.DYNMAX * s.CONV(1), s.DQMAX * s.CONV(3),
        static_cast<double>(s.DELT) * s.UPD, s.Q(1, 1) * s.CONV(3));
}

// The page table: a blank line before every link, a page header whenever the
// line count reaches a multiple of 55 (the count starts at 53, so the table
// opens with a blank line, a header and the first row).
void write_page_table() {
  State& s = st();
  s.NLINE = 53;
  for (int L = 1; L <= s.JLINKS; ++L) {
    write(UNIT_MAIN, KAV_LAYOUT("(1X)"));
    if (++s.NLINE % 55 == 0) write_page_header();
    for (int I = 1; I <= s.II(L); ++I) {
      ++s.NLINE;
      s.FR2 = froude2(I, L);
      if (s.NLINE % 55 == 0) write_page_header();
      write_row(I, L);
    }
  }
}

void write_station_records() {
  State& s = st();
  const int nt = tube_count();
  const bool with_conc = s.iso == 1 && s.isedi > 0;
  for (int J = 1; J <= std::min(s.nu1, itexil); ++J) {
    const int I = s.NUPT(J), L = s.NULINK(J);
    double total = 0.0;
    for (int k = 1; k <= nt; ++k) {
      double c = 0.0;
      for (int cl = 1; cl <= std::clamp(s.Nf, 0, Nnf); ++cl) c += s.CSUS(I, L, cl, k);
      s.CON(k) = r4(c);
      total += s.CON(k);
    }
    if (s.IT == 1) write_station_header(J, I, L);

    const double c1 = s.CONV(1);
    float v[8 + NTUBE + 1] = {r4(elapsed()),  r4(s.Y(I, L) * c1),    r4(s.Q(I, L) * s.CONV(3)),
                              s.FACT(I, L),   r4(s.VEL(I, L) * c1),  r4(shown_bed(I, L) * c1),
                              s.QSLOAD(I, L), r4(s.BEAVG(I, L) * c1)};
    int n = 8;
    if (with_conc) {
      for (int k = 1; k <= nt; ++k) v[n++] = s.CON(k);
      v[n++] = nt > 0 ? r4(total / nt) : 0.0f;
    }
    write(station_unit(J), KAV_LAYOUT("(F8.2,F8.3,F8.1,F8.3,F8.3,F8.3,G11.2,F8.3,10F9.5)"),
          std::span<const float>(v, n));
  }
}

void step_output(bool full) {
  const State& s = st();
  // The suspended-load listing opens with the time of the first step.
  if (s.IT == 1 && !full && s.iso == 1) {
    if (s.IPSUS != 0)
      write(UNIT_SUSPENDED_LIST, KAV_LAYOUT("(A27,F8.2)"), "this is suspended process !",
            elapsed());
    WRTC();
  }
  if (full || is_print_step())
    write_page_table();
  else
    write_step_line();
  write_station_records();
}

}  // namespace kav
