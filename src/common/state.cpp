#include "common/state.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace kav {

namespace detail {

State* g_state = nullptr;

// An anonymous private mapping gives zero pages that cost no resident memory
// until they are written: a small deck never touches most of the layer tables.
void allocate_state() {
  void* p = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "cannot allocate the shared tables (%zu bytes)\n", sizeof(State));
    std::exit(STATUS_CAPACITY);
  }
  // State is trivially constructible: placement-new starts its lifetime
  // without touching the zero pages.
  g_state = new (p) State;
}

}  // namespace detail

void reset_state() {
  if (detail::g_state) munmap(detail::g_state, sizeof(State));
  detail::g_state = nullptr;
  detail::allocate_state();
}

}  // namespace kav
