#include "common/state.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kav {

namespace detail {

State* g_state = nullptr;

// An anonymous private mapping gives zero pages that cost no resident memory
// until they are written: a small deck never touches most of the layer tables.
void allocate_state() {
  void* p =
      mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "cannot allocate the shared tables (%zu bytes)\n", sizeof(State));
    std::exit(STATUS_CAPACITY);
  }
  // State is trivially constructible: placement-new starts its lifetime
  // without touching the zero pages.
  g_state = new (p) State;
}

}  // namespace detail

void release_storage(void* p, std::size_t bytes) {
  if (bytes == 0) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t b = a + bytes;
  const std::uintptr_t lo = (a + page - 1) / page * page;  // whole pages within [a, b)
  const std::uintptr_t hi = b / page * page;
  if (lo < hi && madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED) == 0) {
    std::memset(p, 0, lo - a);
    std::memset(reinterpret_cast<void*>(hi), 0, b - hi);
  } else {
    std::memset(p, 0, bytes);
  }
}

namespace {

bool bytes_zero(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

}  // namespace

bool storage_is_zero(const void* p, std::size_t bytes) {
  const auto* c = static_cast<const unsigned char*>(p);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t b = a + bytes;
  const std::uintptr_t lo = (a + page - 1) / page * page;
  const std::uintptr_t hi = b / page * page;
  if (lo >= hi) return bytes_zero(c, bytes);
  if (!bytes_zero(c, lo - a) || !bytes_zero(c + (hi - a), b - hi)) return false;
  // The whole pages: those not resident were never written (or were given
  // back) and read 0; the resident ones are read.
  std::vector<unsigned char> resident((hi - lo) / page);
  if (mincore(reinterpret_cast<void*>(lo), hi - lo, resident.data()) != 0)
    return bytes_zero(c + (lo - a), hi - lo);
  for (std::size_t k = 0; k < resident.size(); ++k)
    if ((resident[k] & 1) != 0 && !bytes_zero(c + (lo - a) + k * page, page)) return false;
  return true;
}

void shape_deck_tables() {
  State& s = st();
  int points = std::clamp(s.JIMAX, 1, IMAX);
  for (int L = 1; L <= LINKS; ++L) points = std::max(points, std::clamp(s.II(L), 1, IMAX));
  int n = 0;  // points of the largest stored section
  for (int L = 1; L <= LINKS; ++L)
    for (int I = 1; I <= IMAX; ++I) n = std::max(n, std::clamp(s.NXN(I, L), 0, NXMAX));
  const int classes = std::clamp(s.Nf, 1, Nnf);
  // Heading slot, left wall, the points, right wall; the layers have no
  // right-wall slot.
  s.XN.shape({points, LINKS, n + 3});
  s.ZN.shape({points, LINKS, n + 3});
  s.PJ.shape({points, n + 2, classes});
  s.BJ.shape({points, n + 2, classes});
  s.CJ.shape({points, n + 2, classes});
  s.PJN.shape({points, n + 2, classes, LINKS});
  s.BJN.shape({points, n + 2, classes, LINKS});
  s.CJN.shape({points, n + 2, classes, LINKS});
}

void reset_state() {
  if (detail::g_state) munmap(detail::g_state, sizeof(State));
  detail::g_state = nullptr;
  detail::allocate_state();
}

}  // namespace kav
