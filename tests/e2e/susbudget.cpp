#include "e2e/susbudget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/output.h"
#include "control/steadywalk.h"
#include "control/timeloop.h"
#include "suspended/disper.h"

namespace kavtest::susbudget {

using namespace kav;

double StepBudget::throughput() const {
  const double net = bed;
  return std::max(in + std::max(net, 0.0), out + std::max(-net, 0.0));
}

namespace {

// Length of channel of point I of link L: half the reaches to both
// neighbours (the trapezoidal rule along the link).
double length(const State& s, int I, int L) {
  const int n = s.II(L);
  if (n < 2) return 0.0;
  if (I == 1) return 0.5 * s.REACH(1, L);
  if (I == n) return 0.5 * s.REACH(n - 1, L);
  return 0.5 * (static_cast<double>(s.REACH(I - 1, L)) + s.REACH(I, L));
}

// Standing volume of class K in tube J (every tube when J = 0).
double volume(const State& s, int K, int J) {
  double v = 0.0;
  const int j0 = J == 0 ? 1 : J, j1 = J == 0 ? s.nstube : J;
  for (int L = 1; L <= s.JLINKS; ++L)
    for (int I = 1; I <= s.II(L); ++I)
      for (int j = j0; j <= j1; ++j)
        v += static_cast<double>(s.ATS(I, L, j)) * length(s, I, L) * s.CSUS(I, L, K, j);
  return v;
}

double volume_all(const State& s) {
  double v = 0.0;
  for (int K = 1; K <= s.Nf; ++K) v += volume(s, K, 0);
  return v;
}

// Mean concentration (weighted by the tube area) of the water that leaves
// link L through point 1 in tube J during a sub-step dt: the water that lay,
// at the start of the sub-step, within dt of travel upstream of point 1,
// with the velocity of every point the mean of the old and new one, linear
// along each reach, and area and concentration (CSUSO, the values before the
// advection) linear along each reach. Water from beyond the upstream end
// takes the values there.
double departing_concentration(const State& s, int L, int K, int J, double dt) {
  const auto u = [&](int I) {
    return 0.5 * (static_cast<double>(s.UTS(I, L, J)) + s.UTSO(I, L, J));
  };
  const auto a = [&](int I) -> double { return s.ATS(I, L, J); };
  const auto c = [&](int I) -> double { return s.CSUSO(I, L, K, J); };
  double left = dt, ac = 0.0, aa = 0.0;
  int p = 1;
  while (left > 0.0 && p < s.II(L)) {
    const double R = s.REACH(p, L), u0 = u(p), u1 = u(p + 1);
    if (!(u0 > 0.0) || !(u1 > 0.0)) break;
    const double du = u1 - u0;
    const double T = std::fabs(du) < 1e-12 * u0 ? R / u0 : R / du * std::log(u1 / u0);
    double f = 1.0;
    if (T > left) {
      const double x = std::fabs(du) < 1e-12 * u0 ? u0 * left : u0 / du * R * (std::exp(left * du / R) - 1.0);
      f = std::min(1.0, x / R);
    }
    // Area times concentration is linear times linear along the reach:
    // integrated exactly over the first fraction f.
    const double a0 = a(p), a1 = a(p + 1), c0 = c(p), c1 = c(p + 1);
    const double da = a1 - a0, dc = c1 - c0;
    ac += R * (a0 * c0 * f + (a0 * dc + c0 * da) * f * f / 2.0 + da * dc * f * f * f / 3.0);
    aa += R * (a0 * f + da * f * f / 2.0);
    left -= f < 1.0 ? left : T;
    ++p;
  }
  if (left > 0.0 && p >= 1) {
    // Beyond the upstream end (or against the flow): the values of the
    // point reached, for the rest of the sub-step.
    const double R = u(p) * left;
    ac += R * a(p) * c(p);
    aa += R * a(p);
  }
  return aa > 0.0 ? ac / aa : c(1);
}

struct Tracker {
  StepBudget cur;
  double vkj[Nnf + 1][NTUBE + 1] = {};  // volume of class K, tube J after the last stage
  // Tube discharge at the network ends, time-weighted like the water of the
  // network scheme (THETA of the new step, the rest of the old one).
  double qend[IMAX + 1][LINKS + 1][NTUBE + 1] = {};
  double m_disper_end = 0.0;
  bool first = true;
};
Tracker* g = nullptr;

void observe(int stage, int, int K, int J) {
  State& s = st();
  Tracker& t = *g;
  if (stage == 0) {
    if (t.first) t.cur.m_start = volume_all(s);
    const double th = s.THETA;
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I : {1, s.II(L)})
        for (int j = 1; j <= s.nstube; ++j) {
          const double qn = s.QTS(I, L, j);
          const double qo = static_cast<double>(s.QOLD(I, L)) / s.nstube;
          t.qend[I][L][j] = th * qn + (1.0 - th) * qo;
        }
    for (int k = 1; k <= s.Nf; ++k)
      for (int j = 1; j <= s.nstube; ++j) t.vkj[k][j] = volume(s, k, j);
    return;
  }
  if (stage == 5) {
    t.m_disper_end = volume_all(s);
    return;
  }
  const int j0 = J == 0 ? 1 : J, j1 = J == 0 ? s.nstube : J;
  double dv = 0.0;
  for (int j = j0; j <= j1; ++j) {
    const double v = volume(s, K, j);
    dv += v - t.vkj[K][j];
    t.vkj[K][j] = v;
  }
  if (stage == 1) {
    t.cur.adv += dv;
    const double dt = s.DTSUS;
    for (int n = 1; n <= s.JNODES; ++n)
      for (int k = 1; k <= s.KK(n); ++k) {
        const int e = s.LL(n, k), L = std::abs(e);
        if (s.NTYPE(n) == 0 && e > 0) {
          const int I = s.II(L);
          t.cur.in += dt * t.qend[I][L][J] * s.CSUS(I, L, K, J);
        } else if (s.NTYPE(n) == 2 && e < 0) {
          t.cur.out += dt * t.qend[1][L][J] * departing_concentration(s, L, K, J, dt);
        }
      }
    for (int L = 1; L <= s.JLINKS; ++L)
      for (int I = 1; I <= s.II(L); ++I)
        if (s.CWK(I, L) < 0.0f)
          t.cur.clip += -static_cast<double>(s.CWK(I, L)) * s.ATS(I, L, J) * length(s, I, L);
  } else if (stage == 2) {
    t.cur.disp += dv;
  } else if (stage == 3) {
    t.cur.trans += dv;
  } else if (stage == 4) {
    t.cur.react += dv;
  }
}

// Standard output and error sent to a file while an object lives.
class Redirect {
 public:
  explicit Redirect(const fs::path& to) {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = dup(1);
    err_ = dup(2);
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  ~Redirect() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out_, 1);
    dup2(err_, 2);
    close(out_);
    close(err_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int out_, err_;
};

}  // namespace

Run run(const fs::path& dir) {
  Run r;
  auto tracker = std::make_unique<Tracker>();
  g = tracker.get();
  reset_state();
  units::reset();
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  disper_parts::set_observer(observe);
  {
    Redirect to(dir / "console.txt");
    r.status = run_with_stops([&] {
      State& s = st();
      startup();
      read_run_control();
      read_model_input();
      preparatory_phase();
      check_loop_input();
      int step = 0;
      while (step_head()) {
        save_previous_step();
        StepEnd e = StepEnd::DONE;
        if (s.MODEW == 1 || s.MODEW == 2) steady_walk();
        s.STFLAG = 1.0f;
        if (s.IZBM == 3) update_mean_bed();
        if (s.IT > 1) {
          s.ITHYD = 0;
          s.ISKGEO = 0;
          e = unsteady_march();
        }
        if (e != StepEnd::DONE) break;
        if (s.IT > 1) {
          update_max_stage();
          if (s.isedi > 0 && s.iso == 1) {
            Tracker& t = *g;
            t.cur = StepBudget{};
            t.cur.step = ++step;
            if (!t.first) t.cur.m_start = r.steps.back().m_end;
            sediment_step();
            t.first = false;
            t.cur.m_end = volume_all(s);
            t.cur.back = t.cur.m_end - t.m_disper_end;
            long n = 0, at = 0;
            const float cap = static_cast<float>(0.01 / s.Nf);
            for (int L = 1; L <= s.JLINKS; ++L)
              for (int I = 1; I <= s.II(L); ++I)
                for (int K = 1; K <= s.Nf; ++K)
                  for (int J = 1; J <= s.nstube; ++J) {
                    t.cur.bed += s.EXBED(I, L, K, J);
                    ++n;
                    if (s.CSUS(I, L, K, J) >= cap) ++at;
                  }
            t.cur.peak_cap = n > 0 ? static_cast<double>(at) / n : 0.0;
            r.steps.push_back(t.cur);
          } else if (s.isedi > 0) {
            sediment_step();
          }
        }
        step_output(false);
      }
    });
    units::close_all();
  }
  disper_parts::set_observer(nullptr);
  fs::current_path(here);
  g = nullptr;
  return r;
}

}  // namespace kavtest::susbudget
