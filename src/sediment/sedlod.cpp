#include "sediment/sedlod.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/capacities.h"
#include "common/fallvel.h"
#include "common/layout.h"
#include "common/mathx.h"
#include "common/output_times.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/datatr.h"
#include "sediment/bridge.h"
#include "sediment/pointvol.h"
#include "sediment/proctab.h"
#include "sediment/transport_bed.h"
#include "sediment/transport_total.h"
#include "sediment/tubelod.h"

namespace kav {

namespace {

// Parts of a sub-step (set_parts_per_sub_step).
int g_parts = 1;

// A load of one ton per day carried over one sub-step of DTSED days, as a
// solid volume (ft3): 32.04/SGRAV ft3 of solids per ton, over 0.9072. The
// same factor serves every formula, whichever ton it returns.
double volume_per_load(const State& s) {
  return (32.04 / static_cast<double>(s.SGRAV)) * static_cast<double>(s.DTSED) / 0.9072;
}

// Capacity of every class at section I by the formula chosen by ised, in
// QSK(1..Nf). Any other formula number carries nothing.
void capacity(State& s, const int& I) {
  switch (s.ised) {
    case 1:
      YANG(I);
      break;
    case 2:
      ACKERS(I);
      break;
    case 3:
      ENGHANS(I);
      break;
    case 4:
      MYPTMU(I);
      break;
    case 5:
    case 6:
      VANRIJN(I);
      break;
    case 7:
      SCHOKLI(I);
      break;
    case 8:
      TOFFA(I);
      break;
    case 9:
      SCHOK(I);
      break;
    default:
      for (int k = 1; k <= s.Nf; ++k) s.QSK(k) = 0.0f;
      break;
  }
}

// The suspended load exchanges with the bed only when it is carried (iso 1)
// and its exchange process runs (ISUSP2): otherwise nothing takes from the
// bed or gives to it, whatever the suspended tables hold.
bool exchange_on(const State& s) { return s.iso == 1 && process_selected(4, s.ISUSP2); }

// The water of the suspended load that sits on the bed of section I: the
// section's own network point P, and at a two-link node where the section
// is shared (routed only here, as the upstream end of LCUR) also point 1 of
// the link arriving there (A, 0 when none), whose water exchanges with the
// same bed.
struct ExchangeCells {
  int P = 0, A = 0;
};

ExchangeCells exchange_cells(const State& s, int I, int P) {
  ExchangeCells c;
  c.P = P;
  if (I == 1) c.A = shared_arriving_link(s, s.LCUR);
  return c;
}

// Volume (ft3) of class k that tube K loses to the suspended load over the
// sub-step at the cells of a section: what the suspended load's exchange
// with the bed took from the bed there over the step (EXVOL, per foot of
// channel, over each cell's length of channel), shared equally among the
// step's sub-steps, so that the bed gives exactly what the suspension
// received. ISEDA is read and listed but chooses nothing: the growth of the
// tube's suspended flux between sections (its former flux form) is not what
// the suspension exchanged, and did not keep the sediment's volume.
double suspended_exchange(const State& s, const ExchangeCells& c, int K, int k) {
  const int L = s.LCUR;
  const int subs = (s.NSSTEP > 0 ? s.NSSTEP : 1) * g_parts;
  double v = static_cast<double>(s.EXVOL(c.P, L, k, K)) * point_length(s, c.P, L);
  if (c.A != 0) v += static_cast<double>(s.EXVOL(1, c.A, k, K)) * point_length(s, 1, c.A);
  return v / subs;
}

// Takes up to `want` (ft3) of class k out of the water of tube K at point P
// of link L, as far as that water holds it; returns what it took (the change
// of the stored concentration times the water, to the last bit).
double take_from_water(State& s, int P, int L, int K, int k, double want) {
  const double vol = static_cast<double>(s.ATS(P, L, K)) * point_length(s, P, L);
  if (!(vol > 0.0) || !(want > 0.0)) return 0.0;
  const double c = s.CSUS(P, L, k, K);
  const double dc = std::min(want / vol, c);
  s.CSUS(P, L, k, K) = static_cast<float>(c - dc);
  return (c - static_cast<double>(s.CSUS(P, L, k, K))) * vol;
}

// Where the suspended load took more of class k than the tube at a section
// can give (the inflow, the lateral input and the whole active layer), the
// pick-up is limited to what the bed supplies: the excess `back` (ft3) goes
// back out of the water of the section's cells, in proportion to what each
// holds (cells of one concentration keep one), as far as they hold it.
// Returns what went back.
double give_back(State& s, const ExchangeCells& c, int K, int k, double back) {
  const int L = s.LCUR;
  if (!(back > 0.0)) return 0.0;
  const auto content = [&](int P, int l) {
    return static_cast<double>(s.ATS(P, l, K)) * point_length(s, P, l) * s.CSUS(P, l, k, K);
  };
  const double own = content(c.P, L), other = c.A != 0 ? content(1, c.A) : 0.0;
  if (!(own + other > 0.0)) return 0.0;
  const double f = std::min(1.0, back / (own + other));
  double given = take_from_water(s, c.P, L, K, k, f * own);
  if (c.A != 0) given += take_from_water(s, 1, c.A, K, k, f * other);
  return given;
}

// What the water of the section no longer holds of the excess has been
// carried off by the flow: the exchange did take it from the bed there. The
// bed gives it from below its active layer, as any erosion beyond the layer
// takes it: the layer gives what it holds of the class and is refilled
// from storage and the parent bed, again and again, as far as they hold the
// class. `rest` (ft3) with the bed factor D of the section's continuity;
// adds the change to DZB(I) and DZK(k), and returns what the bed could not
// give.
double erode_beyond_layer(State& s, int I, int k, double D, double rest) {
  constexpr int PIECES = 200;
  for (int n = 0; n < PIECES && rest > 0.0; ++n) {
    const double piece = std::min(rest / D, static_cast<double>(s.BACT(I, k)));
    if (!(piece > 0.0)) break;
    float cs = 0.0f;
    for (int m = 1; m <= s.Nf; ++m) cs = static_cast<float>(static_cast<double>(cs) + s.CBED(I, m));
    const float dz = static_cast<float>(-piece);
    erode(s, I, k, dz, cs);
    s.DZB(I) = static_cast<float>(static_cast<double>(s.DZB(I)) + dz);
    s.DZK(k) = static_cast<float>(static_cast<double>(s.DZK(k)) + dz);
    rest += D * dz;
  }
  return rest;
}

// The last of the excess, where neither the section's water nor its bed
// holds it (a class the bed below the layer lacks, or a pier that allows no
// more scour): it comes out of the tube's water below, the nearest point
// first, down to the end of the link. Returns what went back.
double give_back_below(State& s, int P, int K, int k, double rest) {
  double given = 0.0;
  for (int p = P - 1; p >= 1 && rest - given > 1e-7 * rest; --p)
    given += take_from_water(s, p, s.LCUR, K, k, rest - given);
  return given;
}

}  // namespace

double tube_width(const State& s, int j, int K) {
  const double a = s.AREAT(j, K);
  const double r = s.DEPT(j, K);
  if (!(a > 0.0) || !(r > 0.0)) return 0.0;
  return a / r;
}

void deposit(State& s, int I, int k, float& dz, float& cs) {
  cs = static_cast<float>(static_cast<double>(cs) + dz);
  const int nf = s.Nf;
  if (s.ISEDOPT != 0 || nf < 1) return;
  const double alt = s.ALT;
  const float altf = s.ALT;
  // The class rows of the section, checked once (k is one of the classes).
  float* ba = s.BACT.run(nf, I, 1);
  float* cb = s.CBED.run(nf, I, 1);
  float* pf = s.PFRAC.run(nf, I, 1);
  const int kk = k - 1;
  for (int m = 0; m < nf; ++m) {
    if (dz >= altf) {
      cb[m] = static_cast<float>(static_cast<double>(cb[m]) + ba[m]);
      if (m == kk) cb[m] = static_cast<float>(static_cast<double>(cb[m]) + dz - alt);
      ba[m] = 0.0f;
      if (m == kk) ba[m] = altf;
    } else {
      const float sh = static_cast<float>(static_cast<double>(dz) * pf[m]);
      ba[m] = static_cast<float>(static_cast<double>(ba[m]) - sh);
      if (m == kk) ba[m] = static_cast<float>(static_cast<double>(ba[m]) + dz);
      cb[m] = static_cast<float>(static_cast<double>(cb[m]) + sh);
    }
    pf[m] = static_cast<float>(static_cast<double>(ba[m]) / alt);
  }
}

void erode(State& s, int I, int k, float dz, float& cs) {
  const double a = -static_cast<double>(dz);
  const double c = cs;
  const double alt = s.ALT;
  const int nf = s.Nf;
  if (s.ISEDOPT == 0 && nf >= 1) {
    // The class rows of the section, checked once (k is one of the classes).
    float* ba = s.BACT.run(nf, I, 1);
    float* cb = s.CBED.run(nf, I, 1);
    float* pf = s.PFRAC.run(nf, I, 1);
    float* ps = s.PSUB.run(nf, I, 1);
    const float* p0 = s.PBED0.run(nf, I, 1);
    const int kk = k - 1;
    for (int m = 0; m < nf; ++m) {
      if (c > 0.0 && a <= c) {
        ps[m] = static_cast<float>(static_cast<double>(cb[m]) / c);
        ba[m] = static_cast<float>(static_cast<double>(ba[m]) + a * ps[m]);
        if (m == kk) ba[m] = static_cast<float>(static_cast<double>(ba[m]) - a);
        cb[m] = static_cast<float>(static_cast<double>(cb[m]) - a * ps[m]);
      } else if (c > 0.0) {
        ps[m] = static_cast<float>(static_cast<double>(cb[m]) / c);
        ba[m] = static_cast<float>(static_cast<double>(ba[m]) + cb[m] + (a - c) * p0[m]);
        if (m == kk) ba[m] = static_cast<float>(static_cast<double>(ba[m]) - a);
        cb[m] = 0.0f;
      } else {
        ba[m] = static_cast<float>(static_cast<double>(ba[m]) + a * p0[m]);
        if (m == kk) ba[m] = static_cast<float>(static_cast<double>(ba[m]) - a);
      }
      pf[m] = static_cast<float>(static_cast<double>(ba[m]) / alt);
    }
  }
  if (c > 0.0 && a <= c)
    cs = static_cast<float>(c - a);
  else if (c > 0.0)
    cs = 0.0f;
}

namespace {

// The routing table of tube K on the sediment listing, at output times and
// at every sub-step of the first sediment step (labelled with the first
// output time there).
void routing_table(State& s, int K, int iprint_entry) {
  if (iprint_entry < 0 || s.JNITOUT <= 0) return;
  const int now = nint(10.0 * s.ITPREV * static_cast<double>(s.DELT0));
  int jm = 0;
  for (int j = 1; j <= s.JNITOUT; ++j)
    if (s.ITPREV == 1 ||
        (nint(10.0 * static_cast<double>(s.TOUT(j))) == now && nearest_to_output_time(s, j)))
      jm = j;
  if (s.ITPREV == 1) jm = 1;
  if (jm == 0 || s.IPSED == 0) return;

  write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(' ttime= ',F8.2)"), s.TOUT(jm));
  write(UNIT_SEDIMENT_LIST,
        KAV_LAYOUT("(16X,'*************************************************','******')"));
  write(UNIT_SEDIMENT_LIST,
        KAV_LAYOUT("(16X,'*','    SEDIMENT ROUTING RESULTS FOR STREAM',' TUBE NO.',I3,'  ','*')"),
        K);
  write(UNIT_SEDIMENT_LIST,
        KAV_LAYOUT("(16X,'*************************************************','******')"));
  write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(5X,'  STA  TOTAL LOAD  CHANGE  DIRECTN  SEDIMENT LOAD "
                                       "FOR'' DIFFERENT SIZE FRACTIONS (CU.)')"));
  const int nf = s.Nf;
  int classes[15];
  for (int k = 1; k <= nf; ++k) classes[k - 1] = k;
  write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(5X,'  NO.   (T/DAY)   (m)FT.  OF CHANGE',10I9)"),
        std::span<const int>(classes, static_cast<std::size_t>(nf)));
  write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(5X,84('*'),/,/)"));

  const double vol = volume_per_load(s);
  float loads[15];
  // Rows from the downstream end (network point 1) up.
  for (int i = s.NXS; i >= 1; --i) {
    for (int k = 1; k <= nf; ++k)
      loads[k - 1] = static_cast<float>(static_cast<double>(s.VCAP(i, k)) / vol);
    write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("(5X,I5,E10.2,F9.2,5X,A5,1(T40,10E9.2))"), ws_point(i),
          s.QTOT(i), static_cast<double>(s.CONV(1)) * s.DZB(i), s.DIRLAB(i),
          std::span<const float>(loads, static_cast<std::size_t>(nf)));
  }
}

// The layers of one section of the tube as they stood before its
// continuity: a trial of the continuity that moved the wrong points is
// undone from it.
struct SectionLayers {
  float bact[Nnf + 1], cbed[Nnf + 1], pfrac[Nnf + 1], psub[Nnf + 1];
  void take(const State& s, int I) {
    for (int k = 1; k <= s.Nf; ++k) {
      bact[k] = s.BACT(I, k);
      cbed[k] = s.CBED(I, k);
      pfrac[k] = s.PFRAC(I, k);
      psub[k] = s.PSUB(I, k);
    }
  }
  void put(State& s, int I) const {
    for (int k = 1; k <= s.Nf; ++k) {
      s.BACT(I, k) = bact[k];
      s.CBED(I, k) = cbed[k];
      s.PFRAC(I, k) = pfrac[k];
      s.PSUB(I, k) = psub[k];
    }
  }
};

// What the classes bring to section I and take from it in the sub-step
// (ft3): the volume arriving from upstream, the lateral input, the exchange
// with the suspended load and the capacity of the tube there; and what the
// suspended load took beyond what the tube could give (back), which it
// gives back.
struct ClassVolumes {
  double vin[Nnf + 1], lat[Nnf + 1], sus[Nnf + 1], cap[Nnf + 1], back[Nnf + 1];
};

// Continuity of every class at section I of tube K with the bed factor D
// (ft3 of solids per ft of bed change), class by class with the layer
// updates: leaves VCAP(I, .) and DZK and returns the bed change of the tube
// at the section. Erosion is limited to what the active layer holds of a
// class (the supply limit) and, at a pier (allowance >= 0 given), the whole
// change of the section to the pier-scour depth still available; the volume
// carried on is then what continuity leaves; where that is less than
// nothing in a tube flowing downstream, nothing is carried on and, with the
// exchange on, the suspended load took the rest (v.back).
float class_changes(State& s, int I, double D, ClassVolumes& v, const float* allowance) {
  const int nf = s.Nf;
  const float qt = s.QTUBE(I);
  float cs = 0.0f;
  for (int k = 1; k <= nf; ++k) cs = static_cast<float>(static_cast<double>(cs) + s.CBED(I, k));
  float dzb = 0.0f;
  for (int k = 1; k <= nf; ++k) {
    s.VCAP(I, k) = static_cast<float>(v.cap[k]);
    v.back[k] = 0.0;
    float dz = static_cast<float>((v.vin[k] - v.cap[k] + v.lat[k] - v.sus[k]) / D);
    if (dz >= 0.0f) {
      deposit(s, I, k, dz, cs);
    } else {
      float lowest = -s.BACT(I, k);
      if (allowance) {
        const float pier = static_cast<float>(
            std::min(0.0, -static_cast<double>(*allowance) - static_cast<double>(dzb)));
        lowest = std::max(lowest, pier);
      }
      if (dz < lowest) {
        dz = lowest;
        const double carried = v.vin[k] + v.lat[k] - v.sus[k] - D * dz;
        s.VCAP(I, k) = static_cast<float>(carried);
        if (qt > 0.0f && carried < 0.0) {
          s.VCAP(I, k) = 0.0f;
          if (exchange_on(s)) v.back[k] = -carried;
        }
      }
      erode(s, I, k, dz, cs);
    }
    s.DZK(k) = dz;
    dzb = static_cast<float>(static_cast<double>(dzb) + dz);
  }
  return dzb;
}

// Trials of the continuity at a section before it is taken without bed.
constexpr int SECTION_TRIALS = 25;

}  // namespace

void tube_capacity(int I, int K) {
  State& s = st();
  s.VTUBE = s.VELT(I, K);
  s.DEP = s.DEPT(I, K);
  s.WID = s.WIDT(I, K);
  s.SLO = s.SLOPT(I, K);
  s.ARE = s.AREAT(I, K);
  for (int k = 1; k <= s.Nf; ++k) s.FRAC(k) = s.PFRAC(I, k);
  FALLVEL();
  capacity(s, I);
  const float qt = s.QTUBE(I);
  for (int k = 1; k <= s.Nf; ++k)
    if ((qt < 0.0f && s.QSK(k) > 0.0f) || (qt > 0.0f && s.QSK(k) < 0.0f)) s.QSK(k) = -s.QSK(k);
}

void set_parts_per_sub_step(int n) { g_parts = n > 1 ? n : 1; }

double bed_diffusion(int I) {
  State& s = st();
  const int nt = std::min(s.nstube, NTUBE), nf = s.Nf;
  if (nf < 1 || nf > Nnf) return 0.0;
  double area = 0.0, perimeter = 0.0, conveyance = 0.0, width = 0.0;
  for (int t = 1; t <= nt; ++t) {
    const double a = s.AREAT(I, t), r = s.DEPT(I, t);
    if (!(a > 0.0) || !(r > 0.0)) continue;
    area += a;
    perimeter += a / r;
    conveyance += s.CONVT(I, t);
    width += s.WIDT(I, t);
  }
  const double q = std::fabs(static_cast<double>(s.QSEC(I)));
  if (!(area > 0.0) || !(perimeter > 0.0) || !(conveyance > 0.0) || !(q > 0.0)) return 0.0;
  const double slope = (q / conveyance) * (q / conveyance), radius = area / perimeter;

  // The active layers of the section's submerged points, by the horizontal
  // extent each stands for; the parent bed where none is under water.
  double frac[Nnf + 1] = {}, weight = 0.0;
  const int jmax = s.NPTS(I) + 2;
  if (jmax >= 3) {
    const float* z = s.ZSEC.run(jmax - 2, I, 3) - 3;
    const float wse = s.WSE(I);
    const LayerSlots<float> pj = s.PJ.slots(I, 3, jmax, nf);
    for (int j = 3; j <= jmax; ++j) {
      if (!(z[j] < wse)) continue;
      const double e = point_extent(s, I, j);
      weight += e;
      const float* p = pj.at(j - 3);
      for (int k = 0; k < nf; ++k) frac[k + 1] += e * p[k];
    }
  }
  for (int k = 1; k <= nf; ++k) frac[k] = weight > 0.0 ? frac[k] / weight : s.PBED0(I, k);

  // The formula sees the whole section as one tube; what it reads of the
  // section's own tables is put back afterwards, and it writes no table.
  const float qtube = s.QTUBE(I);
  float pfrac[Nnf + 1];
  for (int k = 1; k <= nf; ++k) pfrac[k] = s.PFRAC(I, k);
  const int iprint = s.IPRINT;
  s.QTUBE(I) = s.QSEC(I);
  s.IPRINT = -1;
  for (int k = 1; k <= nf; ++k) s.PFRAC(I, k) = static_cast<float>(frac[k]);
  const auto load = [&](double sf, double r, double a) {
    s.VTUBE = static_cast<float>(q / a);
    s.DEP = static_cast<float>(r);
    s.WID = static_cast<float>(width);
    s.SLO = static_cast<float>(sf);
    s.ARE = static_cast<float>(a);
    for (int k = 1; k <= nf; ++k) s.FRAC(k) = s.PFRAC(I, k);
    capacity(s, I);
    double sum = 0.0;
    for (int k = 1; k <= nf; ++k) sum += std::fabs(static_cast<double>(s.QSK(k)));
    return sum;
  };
  FALLVEL();  // the fall velocities of the classes, as every formula call starts from them
  constexpr double STEEPER = 0.02;
  const double lower = std::pow(1.0 + STEEPER, -0.3);
  const double base = load(slope, radius, area);
  const double steeper = load(slope * (1.0 + STEEPER), radius * lower, area * lower);
  s.QTUBE(I) = qtube;
  s.IPRINT = iprint;
  for (int k = 1; k <= nf; ++k) s.PFRAC(I, k) = pfrac[k];

  // t/day per unit slope to ft3/s of solids per unit slope.
  const double per_day = (32.04 / static_cast<double>(s.SGRAV)) / 0.9072 / 86400.0;
  const double dqds = (steeper - base) / (STEEPER * slope) * per_day;
  const double solid = 1.0 - static_cast<double>(s.POROS);
  if (!(dqds > 0.0) || !std::isfinite(dqds) || !(solid > 0.0)) return 0.0;
  return dqds / (solid * perimeter);
}

void SEDLOD(const int& K) {
  State& s = st();
  const int iprint_entry = s.IPRINT;
  const int nxs = s.NXS;
  const int L = s.LCUR;
  const int nf = s.Nf;
  const double vol = volume_per_load(s);
  const double solid = 1.0 - static_cast<double>(s.POROS);

  for (int I = 1; I <= nxs; ++I) {
    const int P = ws_point(I);
    s.DZB(I) = 0.0f;

    // Capacity of the tube at the section, with the sign of its discharge,
    // as a solid volume per sub-step.
    tube_capacity(I, K);
    ClassVolumes v;
    for (int k = 1; k <= nf; ++k) {
      s.VCAP(I, k) = static_cast<float>(static_cast<double>(s.QSK(k)) * vol);
      v.cap[k] = s.VCAP(I, k);
    }

    // Length of the control volume around the section: half the reaches to
    // both neighbours (the end sections count their one reach twice). A link
    // of one working section takes the reach to the network point below it.
    double dx1, dx2;
    if (nxs == 1) {
      dx1 = P > 1 ? std::fabs(static_cast<double>(s.STA(1)) - 5280.0 * s.RM(P - 1, L)) : 0.0;
      dx2 = dx1;
    } else {
      dx1 = I < nxs ? std::fabs(static_cast<double>(s.STA(I + 1)) - s.STA(I)) : 0.0;
      dx2 = I > 1 ? std::fabs(static_cast<double>(s.STA(I)) - s.STA(I - 1)) : dx1;
      if (I == nxs) dx1 = dx2;
    }

    // Exchange with the suspended load of the tube, only with its exchange
    // on (its tables are empty otherwise).
    const bool exchange = exchange_on(s);
    const ExchangeCells cells = exchange_cells(s, I, P);
    for (int k = 1; k <= nf; ++k) {
      v.vin[k] = I == 1 ? static_cast<double>(s.QSIN(K, k, L)) : s.VCAP(I - 1, k);
      v.lat[k] = s.QSLAT(I, K, k);
      v.sus[k] = exchange ? suspended_exchange(s, cells, K, k) : 0.0;
      v.back[k] = 0.0;
    }

    // A dry tube (no area or hydraulic radius) has no Froude number and no
    // bed change: nothing to limit at a pier.
    const bool wet = tube_width(s, I, K) > 0.0;

    // A pier station of the point inside the tube, at a point flagged in the
    // pier file: the scour depth still available (BRIDGE) limits the change.
    int inside = 0;
    const int nst = 2 * s.NPIER(P, L);
    for (int p = 1; p <= nst && inside == 0; ++p) {
      const double x = s.PIERX(P, L, p);
      if (s.XTB(I, K) <= x && x <= s.XTB(I, K + 1)) inside = 1;
    }
    s.IBRG(I) = inside;
    const bool pier = inside == 1 && s.IPIER(P, L) == 1 && wet;
    if (pier) BRIDGE(I, K);

    // The bed of the control volume is the horizontal extent of the tube's
    // points that the change moves (under water, within the floor and the
    // ceiling) times its length: the change of the section's area is then
    // the volume booked. Which points move depends on the change: the
    // continuity is solved again on the points that can take it, until the
    // points it moves are the points it was solved on. A tube without such
    // points (dry, or none that can move) has no bed of its own: the bed
    // stays and whatever arrives is carried on.
    SectionLayers before;
    before.take(s, I);
    double extent = moving_extent(I, K, 0.0f);
    bool solved = false;
    double bed_factor = 0.0;
    for (int trial = 0; trial < SECTION_TRIALS && wet && extent > 0.0; ++trial) {
      const double D = 0.5 * (dx1 + dx2) * solid * extent;
      if (!(D > 0.0)) break;
      const float allowance = s.DSPIER(I);
      const float dzb = class_changes(s, I, D, v, pier ? &allowance : nullptr);
      const double moved = moving_extent(I, K, dzb);
      if (moved == extent) {
        s.DZB(I) = dzb;
        bed_factor = D;
        solved = true;
        break;
      }
      before.put(s, I);
      extent = moved;
    }
    if (!solved) {
      // No bed to exchange with: whatever arrives is carried on, and the
      // suspended load's exchange is made with that load.
      before.put(s, I);
      for (int k = 1; k <= nf; ++k) {
        double carried = v.vin[k] + v.lat[k] - v.sus[k];
        v.back[k] = 0.0;
        if (exchange && s.QTUBE(I) > 0.0f && carried < 0.0) {
          v.back[k] = -carried;
          carried = 0.0;
        }
        s.VCAP(I, k) = static_cast<float>(carried);
        s.DZK(k) = 0.0f;
      }
    }
    // The suspended load keeps only what the tube could give: the rest goes
    // back out of the section's water; what that no longer holds, the bed
    // gives from below its layer (without piers limiting it), and the last
    // of it comes out of the water below. The bed books what the suspension
    // kept of the exchange. Should the whole tube below hold less, the tube
    // owes what stays in the water: it is carried on as a debt of the load
    // (VCAP below 0), which the sections below pay from what they carry or
    // from their beds. The bed material and the suspension together keep
    // their volume.
    if (exchange)
      for (int k = 1; k <= nf; ++k) {
        const double back = v.back[k];
        const double tiny = 1e-7 * back;
        // Out of the water: of the section, then below.
        double water = give_back(s, cells, K, k, back);
        double rest = back - water;
        if (rest > tiny && solved && !pier) rest = erode_beyond_layer(s, I, k, bed_factor, rest);
        if (rest > tiny) {
          const double below = give_back_below(s, P, K, k, rest);
          water += below;
          rest -= below;
        }
        s.EXBED(P, L, k, K) =
            static_cast<float>(static_cast<double>(s.EXBED(P, L, k, K)) + v.sus[k] - water);
        if (rest > tiny)
          s.VCAP(I, k) = static_cast<float>(static_cast<double>(s.VCAP(I, k)) - rest);
      }

    // The change at a pier is booked against its allowance: a deposit adds
    // to the depth still available, a scour uses it up.
    if (pier) {
      const double dzb = s.DZB(I);
      s.DSPIER0(I) = static_cast<float>(static_cast<double>(s.DSPIER0(I)) - dzb);
      s.DSPIER(I) = static_cast<float>(static_cast<double>(s.DSPIER(I)) + dzb);
    }

    // Section end: the tube's load and bed change at the network point.
    double load = 0.0;
    for (int k = 1; k <= nf; ++k) load = static_cast<float>(load + s.VCAP(I, k));
    s.QTOT(I) = static_cast<float>(load / vol);
    s.QTUBLK(P, L, K) = s.QTOT(I);
    s.DZTUB(P, L, K) = s.DZB(I);
  }

  // The tube's outflow to the downstream node.
  for (int k = 1; k <= nf; ++k) s.QSOUT(K, k, L) = s.VCAP(nxs, k);

  s.IPRINT = iprint_entry;
  routing_table(s, K, iprint_entry);
}

}  // namespace kav
