// Bounds-checked, 1-based shared tables.
//
// Table<T, "NAME", D1, D2, ...> holds D1*D2*... values indexed (i1, i2, ...)
// from 1, in the index order of the table's definition. The name is part of
// the type, so a table costs nothing beyond its values: the shared state can
// be allocated as zero pages. By default the first index runs fastest in
// memory (points of a link contiguous); TableF with Fast = k makes index k
// (0-based) the fastest, e.g. the slots of one stored section contiguous.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "common/stop.h"

namespace kav {
// Zeroes a stretch of storage no longer in use, giving whole pages back to
// the system (they read 0 again and cost no memory).
void release_storage(void* p, std::size_t bytes);
// Whether every byte of a stretch of storage is 0; pages never touched are
// known to be without reading them.
bool storage_is_zero(const void* p, std::size_t bytes);
}  // namespace kav

namespace kav {

template <std::size_t N>
struct TableName {
  char s[N];
  constexpr TableName(const char (&a)[N]) {
    for (std::size_t i = 0; i < N; ++i) s[i] = a[i];
  }
};

template <class T, TableName NAME, int Fast, int... D>
class TableF {
  static_assert(sizeof...(D) >= 1);
  static constexpr int RANK = sizeof...(D);
  static constexpr int DIMS[RANK] = {D...};
  static constexpr std::size_t COUNT = (static_cast<std::size_t>(D) * ...);

  // Strides: index Fast has stride 1, the others follow in index order.
  static constexpr auto make_strides() {
    struct S {
      std::size_t v[RANK];
    } st{};
    std::size_t s = 1;
    st.v[Fast] = s;
    s *= DIMS[Fast];
    for (int k = 0; k < RANK; ++k) {
      if (k == Fast) continue;
      st.v[k] = s;
      s *= DIMS[k];
    }
    return st;
  }
  static constexpr auto STRIDES = make_strides();

  T v_[COUNT];

 public:
  using value_type = T;
  static constexpr const char* name() { return NAME.s; }
  static constexpr int extent(int k) { return DIMS[k]; }
  static constexpr std::size_t size() { return COUNT; }
  static constexpr std::size_t stride(int k) { return STRIDES.v[k]; }

  template <class... I>
  requires(sizeof...(I) == RANK) T& operator()(I... idx) {
    return v_[offset(static_cast<int>(idx)...)];
  }
  template <class... I>
  requires(sizeof...(I) == RANK) const T& operator()(I... idx) const {
    return v_[offset(static_cast<int>(idx)...)];
  }

  // Offset of an element in the storage, after checking every index.
  template <class... I>
  static std::size_t offset(I... idx) {
    const int ix[RANK] = {idx...};
    std::size_t off = 0;
    for (int k = 0; k < RANK; ++k) {
      if (ix[k] < 1 || ix[k] > DIMS[k]) [[unlikely]]
        index_fault(NAME.s, k + 1, ix[k], DIMS[k]);
      off += static_cast<std::size_t>(ix[k] - 1) * STRIDES.v[k];
    }
    return off;
  }

  // The `count` values from element (idx...) on along the fastest index,
  // after checking the first and the last of them: a row checked once and
  // then walked.
  template <class... I>
  requires(sizeof...(I) == RANK) T* run(int count, I... idx) {
    return v_ + run_offset(count, static_cast<int>(idx)...);
  }
  template <class... I>
  requires(sizeof...(I) == RANK) const T* run(int count, I... idx) const {
    return v_ + run_offset(count, static_cast<int>(idx)...);
  }

  T* data() { return v_; }
  const T* data() const { return v_; }
  void fill(T x) {
    for (auto& e : v_) e = x;
  }

 private:
  template <class... I>
  static std::size_t run_offset(int count, I... idx) {
    const std::size_t off = offset(idx...);
    if (count > 1) {
      const int ix[RANK] = {idx...};
      const int last = ix[Fast] + count - 1;
      if (last > DIMS[Fast]) [[unlikely]]
        index_fault(NAME.s, Fast + 1, last, DIMS[Fast]);
    }
    return off;
  }
};

template <class T, TableName NAME, int... D>
using Table = TableF<T, NAME, 0, D...>;

// Memory order of the indices of a ShapedTable, fastest first (0-based).
template <int... K>
struct Order {};

// A table whose extents in use are set from the deck once it is read.
//
// ShapedTable<T, "NAME", Order<k0, k1, ...>, D1, D2, ...> reserves the
// capacity D1*D2*... like a Table, but lays its values out densely by the
// extents in use: index k0 runs fastest, then k1, and so on, each stride the
// product of the extents in use of the faster indices. The values in use
// are then the first size() values of the storage, and the pages beyond
// them are never touched (zero pages cost no memory). Every index is checked
// against the extent in use: an index beyond the deck's extent is an index
// fault even within the capacity.
//
// The shape is held as the difference from the capacity, so that a table in
// zero storage has the capacity as its shape (a state allocated as zero
// pages needs no set-up). shape() changes the extents in use and moves the
// values in use to their new places.
template <class T, TableName NAME, class ORDER, int... D>
class ShapedTable;

template <class T, TableName NAME, int... K, int... D>
class ShapedTable<T, NAME, Order<K...>, D...> {
  static constexpr int RANK = sizeof...(D);
  static_assert(RANK >= 1 && sizeof...(K) == RANK);
  static constexpr int DIMS[RANK] = {D...};
  static constexpr int ORD[RANK] = {K...};
  static constexpr std::size_t COUNT = (static_cast<std::size_t>(D) * ...);

  static constexpr auto capacity_strides() {
    struct S {
      std::size_t v[RANK];
    } st{};
    std::size_t s = 1;
    for (int m = 0; m < RANK; ++m) {
      st.v[ORD[m]] = s;
      s *= DIMS[ORD[m]];
    }
    return st;
  }
  static constexpr auto CAPSTR = capacity_strides();
  static constexpr int FAST = ORD[0];

  int short_[RANK];         // capacity less the extent in use, per index
  std::size_t less_[RANK];  // capacity stride less the stride in use, per index
  T v_[COUNT];

  int ext(int k) const { return DIMS[k] - short_[k]; }
  std::size_t str(int k) const { return CAPSTR.v[k] - less_[k]; }

 public:
  using value_type = T;
  static constexpr const char* name() { return NAME.s; }
  static constexpr int capacity(int k) { return DIMS[k]; }
  static constexpr int fastest() { return FAST; }
  // Extent and stride in use of index k (0-based).
  int extent(int k) const { return ext(k); }
  std::size_t stride(int k) const { return str(k); }
  // Number of values in use: the dense first part of the storage.
  std::size_t size() const {
    std::size_t n = 1;
    for (int k = 0; k < RANK; ++k) n *= static_cast<std::size_t>(ext(k));
    return n;
  }

  template <class... I>
  requires(sizeof...(I) == RANK) T& operator()(I... idx) {
    return v_[offset(static_cast<int>(idx)...)];
  }
  template <class... I>
  requires(sizeof...(I) == RANK) const T& operator()(I... idx) const {
    return v_[offset(static_cast<int>(idx)...)];
  }

  // Offset of an element in the storage, after checking every index.
  template <class... I>
  std::size_t offset(I... idx) const {
    const int ix[RANK] = {idx...};
    std::size_t off = 0;
    for (int k = 0; k < RANK; ++k) {
      const int e = ext(k);
      if (ix[k] < 1 || ix[k] > e) [[unlikely]]
        index_fault(NAME.s, k + 1, ix[k], e);
      off += static_cast<std::size_t>(ix[k] - 1) * str(k);
    }
    return off;
  }

  // The `count` values from element (idx...) on along the fastest index,
  // after checking the first and the last of them.
  template <class... I>
  requires(sizeof...(I) == RANK) T* run(int count, I... idx) {
    return v_ + run_offset(count, static_cast<int>(idx)...);
  }
  template <class... I>
  requires(sizeof...(I) == RANK) const T* run(int count, I... idx) const {
    return v_ + run_offset(count, static_cast<int>(idx)...);
  }

  T* data() { return v_; }
  const T* data() const { return v_; }
  // Every value in use := x.
  void fill(T x) {
    const std::size_t n = size();
    for (std::size_t i = 0; i < n; ++i) v_[i] = x;
  }

  // New extents in use (each within 1..capacity, else an index fault). The
  // values of the elements within both the old and the new extents keep
  // their values; elements new to the extents read 0; the storage beyond
  // the values in use reads 0 when the extents shrink (its pages are given
  // back where whole). Not for inner loops: it walks every value in use.
  void shape(const int (&e)[RANK]) {
    int now[RANK], mid[RANK];
    bool same = true;
    for (int k = 0; k < RANK; ++k) {
      if (e[k] < 1 || e[k] > DIMS[k]) index_fault(NAME.s, k + 1, e[k], DIMS[k]);
      now[k] = ext(k);
      mid[k] = e[k] < now[k] ? e[k] : now[k];
      same = same && e[k] == now[k];
    }
    if (same) return;
    const std::size_t before = size();
    // Nothing stored yet (untouched zero pages, as every table before the
    // routine that fills it): nothing to move.
    if (storage_is_zero(v_, before * sizeof(T))) {
      set_shape(e);
      return;
    }
    relayout(now, mid, false);  // shrink: every value moves towards the start
    relayout(mid, e, true);     // grow: every value moves towards the end
    const std::size_t after = size();
    if (after < before) release(after, before);
  }

 private:
  template <class... I>
  std::size_t run_offset(int count, I... idx) const {
    const std::size_t off = offset(idx...);
    if (count > 1) {
      const int ix[RANK] = {idx...};
      const int last = ix[FAST] + count - 1;
      if (last > ext(FAST)) [[unlikely]]
        index_fault(NAME.s, FAST + 1, last, ext(FAST));
    }
    return off;
  }

  static void strides_of(const int (&e)[RANK], std::size_t (&s)[RANK]) {
    std::size_t m = 1;
    for (int j = 0; j < RANK; ++j) {
      s[ORD[j]] = m;
      m *= static_cast<std::size_t>(e[ORD[j]]);
    }
  }

  void set_shape(const int (&e)[RANK]) {
    std::size_t s[RANK];
    strides_of(e, s);
    for (int k = 0; k < RANK; ++k) {
      short_[k] = DIMS[k] - e[k];
      less_[k] = CAPSTR.v[k] - s[k];
    }
  }

  // Moves the values from extents `from` to extents `to`, where every
  // extent of one pass either shrinks or stays (forward) or grows or stays
  // (backward): both orders of the elements are the same, and every value
  // moves only one way, so a walk in that direction reads each value before
  // anything overwrites it. An element outside `from` takes 0. A value
  // written only where its bytes differ leaves untouched zero pages
  // untouched.
  void relayout(const int (&from)[RANK], const int (&to)[RANK], bool backward) {
    std::size_t sf[RANK], stt[RANK];
    strides_of(from, sf);
    strides_of(to, stt);
    std::size_t total = 1;
    for (int k = 0; k < RANK; ++k) total *= static_cast<std::size_t>(to[k]);
    int ix[RANK];  // 0-based multi-index of the walk
    for (int k = 0; k < RANK; ++k) ix[k] = backward ? to[k] - 1 : 0;
    for (std::size_t n = 0; n < total; ++n) {
      std::size_t dst = 0, src = 0;
      bool inside = true;
      for (int k = 0; k < RANK; ++k) {
        dst += static_cast<std::size_t>(ix[k]) * stt[k];
        src += static_cast<std::size_t>(ix[k]) * sf[k];
        inside = inside && ix[k] < from[k];
      }
      const T x = inside ? v_[src] : T{};
      if (std::memcmp(&v_[dst], &x, sizeof(T)) != 0) v_[dst] = x;
      // Next element in memory order (fastest index first).
      for (int j = 0; j < RANK; ++j) {
        const int k = ORD[j];
        if (backward) {
          if (--ix[k] >= 0) break;
          ix[k] = to[k] - 1;
        } else {
          if (++ix[k] < to[k]) break;
          ix[k] = 0;
        }
      }
    }
    set_shape(to);
  }

  // Values [from, to) of the storage are no longer in use: zero again.
  void release(std::size_t from, std::size_t to) {
    release_storage(v_ + from, (to - from) * sizeof(T));
  }
};

// A working table of rank 3 that is a window on one link of a stored table
// of rank 4 once it is bound, and a table of its own (OWN, a ShapedTable)
// before.
//
// bind(stored, top, count, L): working element (i, j, k), i = 1..count, is
// the stored element (top + 1 - i, j, k, L), the working rows running down
// the stored ones; j and k take the extents in use of the stored table at
// the bind. Reads and writes through the window are those of the stored
// table: nothing is copied either way. The binding stays until the next
// bind. Every index is checked against the window's extents (an index
// outside ends the run like any other table's).
//
// Both tables run fastest along k (the classes of a slot), so a row of k is
// contiguous in both; the window's other strides are the stored table's,
// the first one negative.
// Consecutive slots of a working section in a layer table: the classes of
// slot jlo + dj start at first + dj * stride, contiguous (LayerWindow::slots).
template <class T>
struct LayerSlots {
  T* first;
  std::ptrdiff_t stride;
  T* at(int dj) const { return first + dj * stride; }
};

template <class OWN>
class LayerWindow {
  using T = typename OWN::value_type;
  static_assert(OWN::fastest() == 2);

  OWN own_;
  T* base_;  // stored element (top, 1, 1, L); null when bound to no row
  std::ptrdiff_t s0_, s1_;
  int n0_, n1_, n2_;
  bool bound_;

  std::ptrdiff_t offset(int i, int j, int k) const {
    if (i < 1 || i > n0_) [[unlikely]]
      index_fault(OWN::name(), 1, i, n0_);
    if (j < 1 || j > n1_) [[unlikely]]
      index_fault(OWN::name(), 2, j, n1_);
    if (k < 1 || k > n2_) [[unlikely]]
      index_fault(OWN::name(), 3, k, n2_);
    return static_cast<std::ptrdiff_t>(i - 1) * s0_ + static_cast<std::ptrdiff_t>(j - 1) * s1_ +
           (k - 1);
  }

 public:
  using value_type = T;
  static constexpr const char* name() { return OWN::name(); }
  static constexpr int fastest() { return 2; }
  bool bound() const { return bound_; }
  int extent(int k) const {
    if (!bound_) return own_.extent(k);
    return k == 0 ? n0_ : k == 1 ? n1_ : n2_;
  }

  template <class STORED>
  void bind(STORED& stored, int top, int count, int L) {
    static_assert(STORED::fastest() == 2);
    bound_ = true;
    n0_ = count > 0 ? count : 0;
    n1_ = stored.extent(1);
    n2_ = stored.extent(2);
    s0_ = -static_cast<std::ptrdiff_t>(stored.stride(0));
    s1_ = static_cast<std::ptrdiff_t>(stored.stride(1));
    base_ = nullptr;
    if (n0_ > 0) {
      // Both ends of the stored rows, checked once.
      static_cast<void>(stored.offset(top - n0_ + 1, 1, 1, L));
      base_ = &stored(top, 1, 1, L);
    }
  }

  T& operator()(int i, int j, int k) {
    if (!bound_) return own_(i, j, k);
    return base_[offset(i, j, k)];
  }
  const T& operator()(int i, int j, int k) const {
    if (!bound_) return own_(i, j, k);
    return base_[offset(i, j, k)];
  }

  // The `count` values from element (i, j, k) on along k, after checking the
  // first and the last of them.
  T* run(int count, int i, int j, int k) {
    if (!bound_) return own_.run(count, i, j, k);
    return base_ + run_offset(count, i, j, k);
  }
  const T* run(int count, int i, int j, int k) const {
    if (!bound_) return own_.run(count, i, j, k);
    return base_ + run_offset(count, i, j, k);
  }

  // Slots jlo..jhi (jlo <= jhi) of working section i, classes 1..n of each:
  // the first and the last value checked once; the classes of slot j then
  // start at first + (j - jlo) * stride, contiguous.
  using Slots = LayerSlots<T>;
  Slots slots(int i, int jlo, int jhi, int n) {
    if (!bound_) {
      static_cast<void>(own_(i, jhi, n));
      return {&own_(i, jlo, 1), static_cast<std::ptrdiff_t>(own_.stride(1))};
    }
    static_cast<void>(offset(i, jhi, n));
    return {base_ + offset(i, jlo, 1), s1_};
  }

  // The extents in use of the table of its own (the window is unchanged).
  template <int R>
  void shape(const int (&e)[R]) {
    own_.shape(e);
  }

 private:
  std::ptrdiff_t run_offset(int count, int i, int j, int k) const {
    const std::ptrdiff_t off = offset(i, j, k);
    if (count > 1 && k + count - 1 > n2_) [[unlikely]]
      index_fault(OWN::name(), 3, k + count - 1, n2_);
    return off;
  }
};

// Fixed-width blank-padded text value ("MANNING ", "YES ").
template <int N>
struct Text {
  char c[N];
  void set(std::string_view s) {
    for (int i = 0; i < N; ++i) c[i] = i < static_cast<int>(s.size()) ? s[i] : ' ';
  }
  // An untouched value (zero storage) reads as blanks.
  std::string_view view() const { return std::string_view(c, N); }
  bool operator==(std::string_view s) const {
    for (int i = 0; i < N; ++i) {
      char a = c[i] == '\0' ? ' ' : c[i];
      char b = i < static_cast<int>(s.size()) ? s[i] : ' ';
      if (a != b) return false;
    }
    return true;
  }
};

}  // namespace kav
