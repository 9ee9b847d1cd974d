// STEPMTD: steady mixed-regime profile of the current link.
//
// The sweep visits the working sections from upstream (1) to downstream
// (NXS). A section is handled in one of these ways (the steps of the sweep):
//   entry           decides how the section is reached;
//   subcritical     the section after a supercritical stretch: a control
//                   there, or a section set critical ahead of a jump;
//   supercritical   one downstream step to the next section, with its
//                   sequent elevation for the jump test;
//   upstream        the subcritical profile upstream from a control;
//   upstream_jump   the same, stopping where the subcritical stage meets the
//                   sequent elevation of the supercritical stretch (the jump)
//                   or critical depth;
//   leave_control   after an upstream computation, a supercritical step
//                   away from the control when the flow leaves it steep.
// Every step ends the work on the section or hands it to a later step, so a
// section is done after at most four of them; the upstream computations are
// bounded by the section count, each single step by BACKWTR's limit.
//
// The flags FSUP/FSUB and the control list start afresh with every profile;
// WSCTL/DCTL, the stage and depth kept for the next control, carry over
// from an earlier section or profile until set again.
#include "hydraulics/stepmtd.h"

#include <cmath>
#include <span>

#include "common/layout.h"
#include "common/mathx.h"
#include "common/state.h"
#include "common/units.h"
#include "hydraulics/backwtr.h"
#include "hydraulics/critical.h"
#include "hydraulics/datatr.h"
#include "hydraulics/depth.h"
#include "hydraulics/profile.h"

namespace kav {
namespace {

// The words of the handling flags FSUP and FSUB.
constexpr std::string_view FLAG_YES = "YES ";
constexpr std::string_view FLAG_NO = "NO  ";

using profile::Wetted;
using profile::wetted;

constexpr int STEP_LIMIT = 60;  // iteration limit of every BACKWTR step
constexpr std::string_view UP = "UPSTREAM";
constexpr std::string_view DOWN = "DOWNSTREAM";

enum Step { NEXT, ENTRY, SUBCRITICAL, SUPERCRITICAL, UPSTREAM_FROM, UPSTREAM_JUMP, LEAVE_CONTROL };

struct Sweep {
  State& s;
  const int nxs;
  const double g;

  bool yes(const Text<4>& f) const { return f == FLAG_YES; }

  // Froude number of section k evaluated at w (the stage it was evaluated
  // at).
  float froude_of(int k, const Wetted& w) const {
    return profile::froude(s.QSEC(k), w.A, w.D, s.ALPHA(k), g);
  }

  void register_control(int i) {
    ++s.NCTRL;
    s.ICTRL(s.NCTRL) = i;
  }

  void both_flags_no() {
    s.FSUP.set(FLAG_NO);
    s.FSUB.set(FLAG_NO);
  }

  void reach(int a, int b) { s.XLEN = r4(std::fabs(static_cast<double>(s.STA(a)) - s.STA(b))); }

  // Section k at its present stage into the shared values of the computed
  // (1) or known (2) section of a step.
  void into1(int k) {
    float d, t;
    GEOMTRY(k, s.A1, s.R1, d, t, s.K1, s.WSE(k));
  }
  void into2(int k) {
    float d, t;
    GEOMTRY(k, s.A2, s.R2, d, t, s.K2, s.WSE(k));
  }

  // One supercritical step from i to i + 1 with the sequent elevation of
  // i + 1.
  void step_down(int i) {
    reach(i + 1, i);
    BACKWTR(DOWN, i + 1, i, STEP_LIMIT);
    SEQUENT(i + 1, i);
    into1(i + 1);
    into2(i);
  }

  Step entry(int i) {
    if (yes(s.FSUB)) return SUBCRITICAL;
    if (i == 1) {
      if (s.ISWITW(1) == 1) {
        wetted(1, s.WSE(1));
        register_control(1);
        s.DSEC(1) = r4(static_cast<double>(s.WSE(1)) - s.ZBOT(1));
      }
      return SUPERCRITICAL;
    }
    if (yes(s.FSUP) || s.FR(i - 1) >= 1.0f) return SUBCRITICAL;
    if (s.ISWITW(i) == 1) {
      s.DSEC(i) = r4(static_cast<double>(s.WSE(i)) - s.ZBOT(i));
      register_control(i);
      wetted(i, s.WSE(i));
      return UPSTREAM_FROM;
    }
    if (i == nxs || s.FR(i + 1) < 0.99f) return NEXT;
    // Subcritical above, steep below: a natural critical control.
    s.WSE(i) = s.WSC(i);
    s.DSEC(i) = s.DC(i);
    s.FR(i) = 1.0f;
    s.ISWITW(i) = 1;
    register_control(i);
    wetted(i, s.WSC(i));
    return UPSTREAM_FROM;
  }

  Step subcritical(int i) {
    if (s.ISWITW(i) == 1) {
      if (yes(s.FSUB) && s.WSE(i) != s.WSC(i)) {
        s.WSCTL = s.WSE(i);
        s.DCTL = r4(static_cast<double>(s.WSCTL) - s.ZBOT(i));
      }
      s.FSUB.set(FLAG_NO);
      register_control(i);
      s.DSEC(i) = s.DCTL;
      s.WSE(i) = s.WSCTL;
      const Wetted w = wetted(i, s.WSCTL);
      s.FR(i) = froude_of(i, w);
      return s.FR(i) > 1.01f ? NEXT : UPSTREAM_JUMP;
    }
    if (!yes(s.FSUB)) return SUPERCRITICAL;
    // Set critical ahead of the jump that the upstream computation from the
    // next control will place.
    s.WSE(i) = s.WSC(i);
    s.DSEC(i) = r4(static_cast<double>(s.WSC(i)) - s.ZBOT(i));
    s.WSCTL = s.WSC(i);
    s.FR(i) = 1.0f;
    wetted(i, s.WSC(i));
    s.WSSEQ(i) = s.WSC(i);
    s.DSEQ(i) = s.DSEC(i);
    if (s.FR(i - 1) < 0.99f) {
      if (i == nxs || s.FR(i + 1) < 1.01f) return NEXT;
    } else {
      if (i == nxs || s.FR(i + 1) < 0.99f || s.ISWITW(i + 1) == 1) return NEXT;
    }
    s.DCTL = s.DSEC(i);
    register_control(i);
    s.ISWITW(i) = 1;
    return UPSTREAM_JUMP;
  }

  Step supercritical(int i) {
    if (i == 1 && s.FR(1) < 0.99f) return NEXT;
    if (s.FR(i) < 0.99f) s.FSUP.set(FLAG_YES);
    if (i == nxs) return NEXT;
    if (s.FR(i + 1) < 0.99f) s.FSUP.set(FLAG_YES);
    if (s.ISWITW(i + 1) == 1) {
      s.DSEC(i + 1) = r4(static_cast<double>(s.WSE(i + 1)) - s.ZBOT(i + 1));
      s.WSCTL = s.WSE(i + 1);
      s.DCTL = s.DSEC(i + 1);
      wetted(i + 1, s.WSCTL);
    }
    step_down(i);
    if (s.WSN(i + 1) > s.WSC(i + 1) &&
        std::fabs(static_cast<double>(s.WSSEQ(i + 1)) - s.WSC(i + 1)) <= 0.05)
      s.FSUB.set(FLAG_YES);
    return NEXT;
  }

  Step upstream_from(int i) {
    for (int j = i; j >= 2; --j) {
      reach(j - 1, j);
      BACKWTR(UP, j - 1, j, STEP_LIMIT);
      if (s.ISWITW(j - 1) == 1) break;
      if (static_cast<double>(s.WSSEQ(j - 1)) - s.WSE(j - 1) >= 0.1) {
        both_flags_no();
        break;
      }
    }
    return LEAVE_CONTROL;
  }

  Step upstream_jump() {
    int j = s.ICTRL(s.NCTRL);
    while (j >= 2) {
      const float old_ws = s.WSE(j - 1);
      const float old_d = s.DSEC(j - 1);
      reach(j - 1, j);
      BACKWTR(UP, j - 1, j, STEP_LIMIT);
      const float w = s.WSE(j - 1);
      const float seq = s.WSSEQ(j - 1);
      const bool at_critical =
          std::fabs(static_cast<double>(w) - (static_cast<double>(s.WSC(j - 1)) + 0.005)) <= 0.005;
      if (!at_critical && std::fabs(static_cast<double>(w) - seq) <= 0.005) {
        // The jump lies at j - 1.
        s.WSE(j - 1) = seq;
        both_flags_no();
        return LEAVE_CONTROL;
      }
      if (at_critical || w < seq) {
        // The subcritical profile cannot reach j - 1 (critical there, or
        // below the sequent of its supercritical stage): the jump lies
        // between j - 1 and j, and j - 1 keeps its stage.
        s.WSE(j - 1) = old_ws;
        s.DSEC(j - 1) = old_d;
        both_flags_no();
        const Wetted wt = wetted(j - 1, old_ws);
        s.FR(j - 1) = froude_of(j - 1, wt);
        return LEAVE_CONTROL;
      }
      --j;
    }
    both_flags_no();
    return LEAVE_CONTROL;
  }

  Step leave_control(int i) {
    if (s.FR(i) >= 0.99f && i < nxs && s.FR(i + 1) >= 0.99f) {
      if (s.ISWITW(i + 1) == 1) {
        s.WSCTL = s.WSE(i + 1);
        s.DCTL = r4(static_cast<double>(s.WSCTL) - s.ZBOT(i + 1));
      }
      both_flags_no();
      step_down(i);
    }
    return NEXT;
  }

  void run() {
    for (int i = 1; i <= nxs; ++i) {
      Step step = ENTRY;
      while (step != NEXT) {
        switch (step) {
          case ENTRY:
            step = entry(i);
            break;
          case SUBCRITICAL:
            step = subcritical(i);
            break;
          case SUPERCRITICAL:
            step = supercritical(i);
            break;
          case UPSTREAM_FROM:
            step = upstream_from(i);
            break;
          case UPSTREAM_JUMP:
            step = upstream_jump();
            break;
          case LEAVE_CONTROL:
            step = leave_control(i);
            break;
          case NEXT:
            break;
        }
      }
    }
  }
};

// The stage at the downstream end (a stage series, or the stage handed over
// at the link's downstream node) is a control of the profile, flagged on the
// point card or not: without it a subcritical link would keep the stages it
// came with. A stage at or above critical depth holds as it is; one below
// critical depth at the end of a mild link (a free overfall) gives way to
// critical depth, and the listing says so. Below a steep link's critical
// depth the supercritical flow leaves the link whatever the stage there: no
// control.
void downstream_control(State& s, int nxs, double g) {
  if (nxs < 2 || s.ISWITW(nxs) == 1) return;
  const float ws = s.WSE(nxs);
  if (ws >= s.WSC(nxs)) {
    s.ISWITW(nxs) = 1;
    const Wetted w = wetted(nxs, ws);
    s.FR(nxs) = profile::froude(s.QSEC(nxs), w.A, w.D, s.ALPHA(nxs), g);
  } else if (s.WSN(nxs) > s.WSC(nxs)) {
    s.ISWITW(nxs) = 1;
    s.WSE(nxs) = r4(static_cast<double>(s.WSC(nxs)) + 0.001);
    s.FR(nxs) = 1.0f;
    wetted(nxs, s.WSC(nxs));
    say_critical(ws_point(nxs), s.LCUR, s.WSC(nxs));
  }
}

void print_sections(State& s) {
  write(UNIT_MAIN, KAV_LAYOUT("(/,/,'  ISWITCH  STA.        Z      WSE     ITYP',/)"));
  for (int i = 1; i <= s.NXS; ++i)
    write(UNIT_MAIN, KAV_LAYOUT("(5X,I2,3F10.3,I5)"), s.ISWITW(i), s.STA(i), s.ZBOT(i), s.WSE(i),
          s.ITYPW(i));
}

void print_results(State& s) {
  write(UNIT_SEDIMENT_LIST, KAV_LAYOUT("('1',/,/)"));
  write(UNIT_MAIN,
        KAV_LAYOUT("(/,/,20X,'*******************************************',/,20X,'*',"
                   "'    RESULTS OF BACKWATER COMPUTATIONS    ','*',/,20X,'*',"
                   "'      DISCHARGE =',F10.2,'  C.F.S.      ','*',/,20X,"
                   "'*******************************************',/,/)"),
        s.QSEC(s.NXS));
  write(UNIT_MAIN, KAV_LAYOUT("(6X,'STA NO.     STATION     W.S. ELV     AREA      E.G.',"
                              "'ELV   FROUDE NO.',/,5X,74('*'),/,/)"));
  for (int i = 1; i <= s.NXS; ++i)
    write(UNIT_MAIN, KAV_LAYOUT("(5X,I5,8X,F7.1,4X,F7.2,4X,E11.5,1X,E11.5,1X,F7.2)"), i, s.STA(i),
          s.WSE(i), s.ASEC(i), s.EG(i), s.FR(i));
}

}  // namespace

void STEPMTD(const int& ITER) {
  State& s = st();
  const int iter = ITER;
  s.TOLWS = 0.01f;
  s.CMAN = 1.486f;
  s.GRAVS = 32.2f;
  s.IFRLOS = 1;
  const double g = s.GRAVS;
  const int L = s.LCUR;

  // The whole link in the working set: a section shared with the next link
  // at a two-link node is the downstream control of the profile, so it stays
  // in. The friction law is set from FRMETH again by ROUGHNS, so the law of
  // the input stays in force.
  load_whole_link();
  const int nxs = s.NXS;
  for (int i = 1; i <= nxs; ++i) {
    const int I = ws_point(i);
    s.QSEC(i) = s.Q(I, L);
    s.WSE(i) = s.Y(I, L);
  }
  CROSSEC();
  s.IFRIC = 1;
  ROUGHNS();
  WSELIMT();
  BOTSLOP();

  for (int i = 1; i <= nxs; ++i) s.ZTOP(i) = s.ZMAX(i);
  CRITCLD();
  for (int i = 1; i <= nxs; ++i) s.ZTOP(i) = s.ZMAX(i);
  NORMALD();
  downstream_control(s, nxs, g);
  if (nxs >= 1) s.FR(nxs + 1) = s.FR(nxs);

  // Supercritical normal flow at the upstream end makes it a critical
  // control.
  if (nxs >= 1 && s.FR(1) > 1.0f && s.ISWITW(1) != 1) {
    s.ISWITW(1) = 1;
    s.ITYPW(1) = 1;
    s.WSE(1) = s.WSC(1);
    s.FR(1) = 1.0f;
  }
  if (s.IPRINT > 0) print_sections(s);

  s.FSUP.set(FLAG_NO);
  s.FSUB.set(FLAG_NO);
  s.NCTRL = 0;
  Sweep{s, nxs, g}.run();

  // Write-back to the points of the link.
  for (int i = 1; i <= nxs; ++i) {
    const int I = ws_point(i);
    const float ws = s.WSE(i);
    s.Y(I, L) = ws;
    const Wetted w = wetted(i, ws);
    s.ASEC(i) = w.A;
    s.RSEC(i) = w.R;
    s.TSEC(i) = w.T;
    s.KSEC(i) = w.K;
    const double q = s.QSEC(i);
    const float v = r4(q / w.A);
    s.VEL(I, L) = v;
    s.AP(I, L) = w.A;
    s.RH(I, L) = w.R;
    s.HD(I, L) = w.D;
    s.WIDTH(I, L) = w.T;
    s.KP(I, L) = w.K;
    if (s.IZBM == 1 || s.IZBM == 2) s.TALWEG(I, L) = s.ZBM(i);
    s.EG(i) = r4(ws + s.ALPHA(i) * static_cast<double>(v) * v / (2.0 * g));
  }
  store_whole_link();

  if (s.IPRINT > 0) print_results(s);
  write(UNIT_CONSOLE,
        KAV_LAYOUT("(' Praven Backwater computation at links ',I3,'sec.=',I4,'iter.=',I4)"), L, nxs,
        iter);
}

}  // namespace kav
