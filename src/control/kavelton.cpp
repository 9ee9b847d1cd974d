#include "control/kavelton.h"

#include "common/parallel.h"
#include "common/stop.h"
#include "common/units.h"
#include "control/control.h"

namespace kav {

// Runs the phases in this order; the interrupt check sits between preparation and the time loop,
// and stops become the returned status.
int KAVELTON1_0() {
  return run_with_stops([] {
    parallel::configure();  // the thread count (KAV_THREADS)
    startup();
    read_run_control();
    read_model_input();
    preparatory_phase();
    stop_if_interrupted();
    time_loop();
  });
}

}  // namespace kav
