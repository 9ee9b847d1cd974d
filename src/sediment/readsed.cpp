// Sediment input, unit 2. The deck in order:
//   three titles                                  (A2,7A8)
//   heading, print-level card                     (A2,F6.0,9F8.0)  IPRSED
//   with routing on (isedi > 0):
//   heading, tube card                            (A2,F6.0,9F8.0)  nstube
//   heading, sub-step card                        (A2,F6.0,9F8.0)  NSSTEP
//   heading, formula card                         (A2,F6.0,9F8.0)  ised, tnalt
//   heading, class-count card                     (A2,F6.0,9F8.0)  Nf
//   heading, Nf class cards                       (A2,F6.0,9F8.0)  DRL, DRU (mm)
//   heading, bed gradations                       (A2,I6,1(T9,9F8.2))
//            type, CDF(1..Nf+1); the last has a type number <= 0
//   heading, tributary gradations                 (A2,I6,I8,1(T17,8F8.2))
//            node, type, CDF(1..Nf+1); the last has a node number <= 0
// The sediment-rating cards that close the deck are read by the main program.
// Control cards are echoed to unit 3 with two decimals, (A2,F6.2,9F8.2), the
// other records with their own layouts.
#include "sediment/readsed.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "common/capacities.h"
#include "common/errwar.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "sediment/percentiles.h"

namespace kav {

namespace {

constexpr double MM_PER_FT = 304.8;

// Integer setting of a control value: truncated toward zero. Values far
// beyond any setting are held at +-1e9 so that later counts stay defined.
int setting(float v) {
  const double x = v;
  if (x != x) return 0;
  if (x >= 1.0e9) return 1000000000;
  if (x <= -1.0e9) return -1000000000;
  return itrunc(x);
}

// One control record: a heading, then a card of which the first n values
// are read (n <= 2) and echoed.
void read_control(std::span<float> v) {
  Text<2> label;
  skip_headings(UNIT_SEDIMENT_IN, 1);
  read(UNIT_SEDIMENT_IN, KAV_LAYOUT("(A2,F6.0,9F8.0)"), label, v);
  write(UNIT_ECHO, KAV_LAYOUT("(A2,F6.2,9F8.2)"), label, std::span<const float>(v));
}

float read_control_value() {
  float v[1] = {0.0f};
  read_control(v);
  return v[0];
}

// Median size (ft) of a curve cdf(1..Nf+1) over the class limits DB (mm),
// linear inside the class where the curve passes 0.5, between its lower
// limit and its top (class_top: its own upper limit where a gap lies above
// it, whose material is finer than the gap). A curve whose
// first value already exceeds 0.5 has no lower limit to interpolate from:
// error 40, and the finest limit stands in for the median.
float median_size(std::span<const float> cdf, int id) {
  const State& s = st();
  const int n = static_cast<int>(cdf.size());
  for (int l = 1; l <= n; ++l) {
    if (cdf[l - 1] > 0.5f) {
      if (l == 1) {
        ERRWAR(2, 40, 0, id, 0, cdf[0]);
        return static_cast<float>(s.DB(1) / MM_PER_FT);
      }
      const double lo = s.DB(l - 1), hi = class_top(s, l - 1);
      const double c0 = cdf[l - 2], c1 = cdf[l - 1];
      return static_cast<float>((lo + (0.5 - c0) * (hi - lo) / (c1 - c0)) / MM_PER_FT);
    }
  }
  return static_cast<float>(s.DB(n) / MM_PER_FT);
}

// A curve gives fractions of the whole: a value above 1 would make more
// material than there is.
void check_fractions_of_whole(std::span<const float> cdf, int id) {
  for (std::size_t l = 0; l < cdf.size(); ++l)
    if (cdf[l] > 1.0f) ERRWAR(2, 37, 0, static_cast<int>(l) + 1, id, cdf[l]);
}

// A fraction finer than a limit below 0 is no gradation: the run ends at
// the field, per_line values a line from column first_col of the record
// just read.
void check_not_negative(std::span<const float> cdf, int per_line, int first_col, const char* what,
                        int id) {
  const int n = static_cast<int>(cdf.size());
  const int last = units::line_number(UNIT_SEDIMENT_IN);
  const int first = last - std::max(1, (n + per_line - 1) / per_line) + 1;
  for (int l = 0; l < n; ++l) {
    if (!(cdf[static_cast<std::size_t>(l)] < 0.0f)) continue;
    char v[32];
    std::snprintf(v, sizeof v, "%g", static_cast<double>(cdf[static_cast<std::size_t>(l)]));
    const int col = first_col + 8 * (l % per_line);
    impossible_value(UNIT_SEDIMENT_IN, first + l / per_line, col, col + 7,
                     std::string(what) + " " + std::to_string(id) + ": the fraction finer than " +
                         "limit " + std::to_string(l + 1) + " is " + v +
                         ": a fraction of the bed material lies in 0..1");
  }
}

// Class fractions of a curve: pdf(k) = cdf(k+1) - cdf(k).
void class_fractions(std::span<const float> cdf, std::span<float> pdf) {
  for (std::size_t k = 0; k < pdf.size(); ++k)
    pdf[k] = static_cast<float>(static_cast<double>(cdf[k + 1]) - cdf[k]);
}

int links_in_use() { return std::clamp(st().JLINKS, 0, LINKS); }
int points_of(int L) { return std::clamp(st().II(L), 0, IMAX); }

}  // namespace

void READSED() {
  State& s = st();
  s.BOTOPT.set("THALWEG ");
  s.SEDYN.set(s.isedi > 0 ? "YES " : "NO  ");

  Text<2> label;
  Text<8> title[3][7];
  for (auto& t : title)
    read_echo(UNIT_SEDIMENT_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,7A8)"), label, t[0], t[1], t[2], t[3],
              t[4], t[5], t[6]);

  const int iprint = setting(read_control_value());
  s.IPRSED = iprint;
  s.IPRINT = iprint;

  if (s.isedi > 0) {
    // Stream tubes: the boundary table holds 10 stations, so at most 9 tubes.
    s.nstube = setting(read_control_value());
    s.NSTUB1 = s.nstube + 1;
    if (s.nstube < 1 || s.nstube > NTB - 1) ERRWAR(2, 39, 0, 0, 0, static_cast<float>(s.nstube));

    s.DTSED = s.DELT;
    s.NSSTEP = setting(read_control_value());

    float f[2] = {0.0f, 0.0f};
    read_control(f);
    s.ised = setting(f[0]);
    float t = f[1];
    if (t == 0.0f) t = 50.0f;
    for (int L = 1; L <= links_in_use(); ++L)
      if (s.ALTF(L) == 0.0f) s.ALTF(L) = t;
    s.tnalt = t;

    s.Nf = setting(read_control_value());
    if (s.Nf > Nnf) {
      units::console("Nf.gt.Nnf " + std::to_string(s.Nf));
      fatal(STATUS_CAPACITY, "unit " + std::to_string(UNIT_SEDIMENT_IN) + " (file \"" +
                                 units::file_name(UNIT_SEDIMENT_IN) + "\") line " +
                                 std::to_string(units::line_number(UNIT_SEDIMENT_IN)) + ": " +
                                 std::to_string(s.Nf) + " size classes declared, the tables hold " +
                                 std::to_string(Nnf));
    }
    if (s.Nf < 1) {
      // No class to hold the bed material: the gradations are read with
      // their first value only, and the run stops after the input.
      ERRWAR(2, 41, 0, 0, 0, static_cast<float>(s.Nf));
      s.Nf = 0;
    }

    skip_headings(UNIT_SEDIMENT_IN, 1);
    for (int k = 1; k <= s.Nf; ++k) {
      read(UNIT_SEDIMENT_IN, KAV_LAYOUT("(A2,F6.0,9F8.0)"), label, s.DRL(k), s.DRU(k));
      write(UNIT_ECHO, KAV_LAYOUT("(A2,F6.2,9F8.2)"), label, s.DRL(k), s.DRU(k));
      // A class needs a size: limits 0 < lower < upper.
      if (!(s.DRL(k) > 0.0f && s.DRU(k) > s.DRL(k))) ERRWAR(2, 38, 0, k, 0, s.DRL(k));
      s.DMM(k) = static_cast<float>(xsqrt(static_cast<double>(s.DRL(k)) * s.DRU(k)));
      s.dD(k) = static_cast<float>(s.DMM(k) * 0.0032808396);
      // The class limits: every lower limit and the last upper limit; the
      // other upper limits stay in DRU, where the grain sizes find a gap
      // above a class (class_top).
      s.DB(k) = s.DRL(k);
      s.DB(k + 1) = s.DRU(k);
    }

    SEDRED();

    if (s.IPSED != 0) {
      write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(15X,60('*'))"));
      for (const auto& line : title)
        write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(15X,7A8)"), line[0], line[1], line[2], line[3],
              line[4], line[5], line[6]);
      write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(15X,60('*'))"));
    }
  }

  // The suspended-load computation needs a bed-load formula.
  if (s.iso == 1) {
    const int f = s.ised;
    if (f == 1 || f == 2 || f == 3 || f == 5 || f == 8) {
      units::console(" compute suspended load,you can not use total-load formula.");
      stop(STOP_SUSPENDED_FORMULA);
    }
  }
}

void SEDRED() {
  State& s = st();
  const int nf = s.Nf;
  Text<2> label;
  float cdf_store[Nnf + 1];
  float pdf_store[Nnf];
  const std::span<float> cdf(cdf_store, nf + 1);
  const std::span<float> pdf(pdf_store, nf);

  for (int L = 1; L <= LINKS; ++L)
    for (int I = 1; I <= IMAX; ++I) s.D50INI(I, L) = 0.0f;

  // Bed gradations, assigned to the points whose NSED is the type number.
  write(UNIT_MAIN, KAV_LAYOUT("('1',T30,'BED SEDIMENT DISTRIBUTIONS',/,T30,28('-'),/)"));
  skip_headings(UNIT_SEDIMENT_IN, 1);
  std::array<std::array<bool, IMAX>, LINKS> assigned{};
  int number;
  do {
    read_echo(UNIT_SEDIMENT_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,1(T9,9F8.2))"), label, number, cdf);
    const int id = std::abs(number);
    check_not_negative(cdf, 9, 9, "bed gradation", id);
    write(UNIT_MAIN, KAV_LAYOUT("(/,T5,'SEDIMENT TYPE:',I5,' CDF:',1(T30,15F6.3))"), id,
          std::span<const float>(cdf));
    check_fractions_of_whole(cdf, id);
    const float d50r = median_size(cdf, id);
    class_fractions(cdf, pdf);
    for (int k = 1; k <= nf; ++k)
      if (pdf[k - 1] < 0.0f) ERRWAR(2, 23, 0, k, 0, pdf[k - 1]);
    write(UNIT_MAIN, KAV_LAYOUT("(T7,'D50R=',F8.3,' PDF:',1(T32,15F6.3))"), d50r * MM_PER_FT,
          std::span<const float>(pdf));

    for (int L = 1; L <= links_in_use(); ++L) {
      for (int I = 1; I <= points_of(L); ++I) {
        if (s.NSED(I, L) != id) continue;
        for (int k = 1; k <= nf; ++k) {
          s.BEDFRN(I, k, L) = pdf[k - 1];
          s.PBED0N(I, k, L) = pdf[k - 1];
        }
        s.D50INI(I, L) = d50r;
        assigned[L - 1][I - 1] = true;
      }
    }
  } while (number > 0);

  // A point that no gradation names keeps an empty bed. Its own gradation
  // enters its bed values unless it is the upstream end of a link of two
  // or more points, whose values come from the point below it.
  for (int L = 1; L <= links_in_use(); ++L) {
    const int n = points_of(L);
    for (int I = 1; I <= n; ++I)
      if (!assigned[L - 1][I - 1] && (I < n || I == 1))
        ERRWAR(1, 42, 0, s.LNUM(L), I, static_cast<float>(s.NSED(I, L)));
  }

  // Tributary gradations, assigned to the node whose user number is named.
  write(UNIT_MAIN, KAV_LAYOUT("(/,/,T30,'TRIBUTARY SEDIMENT DISTRIBUTION',/,T30,40('-'),/)"));
  skip_headings(UNIT_SEDIMENT_IN, 1);
  do {
    int type = 0;
    read_echo(UNIT_SEDIMENT_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,I8,1(T17,8F8.2))"), label, number,
              type, cdf);
    const int id = std::abs(number);
    check_not_negative(cdf, 8, 17, "tributary gradation of node", id);
    write(UNIT_MAIN, KAV_LAYOUT("(/,T5,'NODNAM:',I5,' TYPE:',I5,' CDF:',1(T30,15F6.3))"), id, type,
          std::span<const float>(cdf));
    check_fractions_of_whole(cdf, id);
    const float d50r = median_size(cdf, id);
    class_fractions(cdf, pdf);
    write(UNIT_MAIN, KAV_LAYOUT("(T7,'D50R=',F8.3,' PDF:',1(T32,15F6.3))"), d50r * MM_PER_FT,
          std::span<const float>(pdf));

    const int nodes = std::clamp(s.JNODES, 0, NODES);
    int node = 0;
    for (int n = 1; n <= nodes; ++n) {
      if (s.NNUM(n) == id) {
        node = n;
        break;
      }
    }
    if (node == 0) {
      ERRWAR(2, 24, 0, id, 0, 0.0f);
    } else {
      for (int k = 1; k <= nf; ++k) s.TRIBPDF(k, node) = pdf[k - 1];
    }
  } while (number > 0);
}

}  // namespace kav
