#include "e2e/bedbudget.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"
#include "control/output.h"
#include "control/steadywalk.h"
#include "control/timeloop.h"
#include "e2e/deck_builder.h"
#include "hydraulics/datatr.h"

namespace kavtest::bedbudget {

namespace {

using namespace kav;

// Standard output and error sent to a file while the object lives.
class Quiet {
 public:
  explicit Quiet(const fs::path& to) {
    std::fflush(stdout);
    std::fflush(stderr);
    out_ = dup(1);
    err_ = dup(2);
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  ~Quiet() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(out_, 1);
    dup2(err_, 2);
    close(out_);
    close(err_);
  }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;

 private:
  int out_, err_;
};

}  // namespace

using namespace kav;

int normal_end() { return stop_status(9999); }

// Runs the deck in dir in this process, as the main program runs it, with
// `before` and `after` called around the sediment step of every step.
// Returns the exit status.
int run_in_process(const fs::path& dir, const std::function<void()>& before,
                   const std::function<void()>& after) {
  reset_state();
  units::reset();
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  int status;
  {
    Quiet quiet(dir / ".console");
    status = run_with_stops([&] {
      startup();
      read_run_control();
      read_model_input();
      preparatory_phase();
      State& s = st();
      check_loop_input();
      while (step_head()) {
        save_previous_step();
        const bool steady = s.iunst == 3 || s.iunst == 4;
        if (steady || s.MODEW == 1 || s.MODEW == 2) steady_walk();
        s.STFLAG = 1.0f;
        if (s.IZBM == 3) update_mean_bed();
        StepEnd end = StepEnd::DONE;
        if (s.IT > 1) {
          s.ITHYD = 0;
          s.ISKGEO = 0;
          if (steady) {
            s.DELTB = static_cast<float>(static_cast<double>(s.DELT) * s.UPD);
          } else if (s.iunst == 2) {
            steady_network_setup();
            end = steady_network_solve();
            if (end == StepEnd::DONE) end = steady_network_finish();
          } else {
            end = unsteady_march();
          }
          if (end == StepEnd::DONE) {
            update_max_stage();
            if (s.isedi > 0) {
              before();
              sediment_step();
              after();
            }
          }
        }
        step_output(end != StepEnd::DONE);
        if (end == StepEnd::SINGULAR) stop(1984);
        if (end == StepEnd::FAILED) fatal(STATUS_DIVERGED, "the hydraulic solution failed");
      }
      end_of_run();
    });
  }
  fs::current_path(here);
  return status;
}

// ---------------------------------------------------------------------------
// The stored bed.

Section stored_section(int I, int L) {
  const State& s = st();
  Section sec;
  const int n = s.NXN(I, L);
  for (int j = 3; j <= n + 2; ++j) {
    sec.x.push_back(s.XN(I, L, j));
    sec.z.push_back(s.ZN(I, L, j));
  }
  return sec;
}

// Area between the section's points and the level h (positive below it).
double area_below(const Section& sec, double h) {
  double a = 0.0;
  for (std::size_t j = 1; j < sec.x.size(); ++j)
    a += (sec.x[j] - sec.x[j - 1]) * ((h - sec.z[j - 1]) + (h - sec.z[j])) * 0.5;
  return a;
}

// Bed area gained by a section from `old` to `now`: the loss of area below
// the highest point of the old section (the bank tops stay where they are).
double bed_gain(const Section& old, const Section& now) {
  const double top = *std::max_element(old.z.begin(), old.z.end());
  return area_below(old, top) - area_below(now, top);
}

Bed stored_bed() {
  const State& s = st();
  Bed b;
  for (int L = 1; L <= s.JLINKS; ++L) {
    b.links.emplace_back();
    for (int I = 1; I <= s.II(L); ++I) b.links.back().push_back(stored_section(I, L));
  }
  return b;
}

// Length of the control volume of point I of link L in the continuity: half
// the reaches to both neighbours, the one reach at the two ends of the
// routed points. Points `lowest` .. II(L) are routed (point 1 stays out of
// the working set when the link shares it with the next link).
double control_length(int I, int L, int lowest) {
  const State& s = st();
  const int n = s.II(L);
  if (n - lowest < 1) return 0.0;
  const auto reach = [&](int a, int b) {
    return std::fabs(static_cast<double>(s.RM(a, L)) - s.RM(b, L)) * 5280.0;
  };
  const double down = I > lowest ? reach(I, I - 1) : reach(lowest + 1, lowest);
  const double up = I < n ? reach(I + 1, I) : reach(n, n - 1);
  return 0.5 * (down + up);
}

// Solids volume (ft3) that the routed bed gained between two stored states.
double solids_gained(const Bed& old, const Bed& now) {
  const State& s = st();
  double v = 0.0;
  for (int L = 1; L <= s.JLINKS; ++L) {
    const int lowest = s.II(L) - ws_count(L) + 1;
    for (int I = lowest; I <= s.II(L); ++I)
      v +=
          bed_gain(old.links[L - 1][I - 1], now.links[L - 1][I - 1]) * control_length(I, L, lowest);
  }
  return v * (1.0 - static_cast<double>(s.POROS));
}

// Largest change of any stored point elevation between two states (ft).
double largest_change(const Bed& old, const Bed& now) {
  double m = 0.0;
  for (std::size_t L = 0; L < old.links.size(); ++L)
    for (std::size_t I = 0; I < old.links[L].size(); ++I)
      for (std::size_t j = 0; j < old.links[L][I].z.size(); ++j)
        m = std::max(m, std::fabs(now.links[L][I].z[j] - old.links[L][I].z[j]));
  return m;
}

// Solids fed in one sediment step (ft3): the tributary series of every
// inflow node (a volume per sub-step) by the node's tributary fractions, in
// every sub-step.
double step_feed() {
  const State& s = st();
  double v = 0.0;
  for (int n = 1; n <= s.JNODES; ++n) {
    if (s.NINQS(n) == 0 || s.NINQ(n) <= 0) continue;
    double f = 0.0;
    for (int k = 1; k <= s.Nf; ++k) f += s.TRIBPDF(k, n);
    v += static_cast<double>(s.VAL(s.NINQ(n) + 1)) * f;
  }
  return v * std::max(s.NSSTEP, 0);
}

// Solids that leave the network in one sediment step (ft3): what the links
// arriving at a node without leaving links pass to it, in every sub-step.
double step_outflow() {
  const State& s = st();
  double v = 0.0;
  for (int n = 1; n <= s.JNODES; ++n) {
    bool leaves = false;
    for (int j = 1; j <= s.KK(n); ++j) leaves = leaves || s.LL(n, j) > 0;
    if (leaves) continue;
    for (int j = 1; j <= s.KK(n); ++j) {
      const int L = std::abs(s.LL(n, j));
      for (int t = 1; t <= s.nstube; ++t)
        for (int k = 1; k <= s.Nf; ++k) v += s.QSOUT(t, k, L);
    }
  }
  return v * std::max(s.NSSTEP, 0);
}

Budget measure(const TempDir& dir, const std::function<void()>& also) {
  return measure_beds(dir, [&](const Bed&, const Bed&) { also(); });
}

Budget measure_beds(const TempDir& dir,
                    const std::function<void(const Bed& start, const Bed& now)>& also) {
  Budget b;
  Bed before, start;
  bool first = true;
  b.status = run_in_process(
      dir.path(),
      [&] {
        before = stored_bed();
        if (first) start = before;
        first = false;
      },
      [&] {
        const Bed now = stored_bed();
        b.span = largest_change(start, now);
        b.steps.push_back(
            {step_feed(), step_outflow(), solids_gained(before, now), largest_change(before, now)});
        also(start, now);
      });
  double f = 0.0, e = 0.0;
  for (const StepBudget& x : b.steps) {
    f += x.feed;
    e += x.feed - x.out - x.gained;
    b.worst = std::max(b.worst, std::fabs(x.feed - x.out - x.gained) / x.feed);
    b.moved = std::max(b.moved, x.moved);
  }
  b.cumulative = f > 0.0 ? e / f : NAN;
  b.listing = dir.read(deck::LISTING);
  return b;
}

}  // namespace kavtest::bedbudget
