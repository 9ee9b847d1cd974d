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
    requires(sizeof...(I) == RANK)
  T& operator()(I... idx) {
    return v_[offset(static_cast<int>(idx)...)];
  }
  template <class... I>
    requires(sizeof...(I) == RANK)
  const T& operator()(I... idx) const {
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

  T* data() { return v_; }
  const T* data() const { return v_; }
  void fill(T x) {
    for (auto& e : v_) e = x;
  }
};

template <class T, TableName NAME, int... D>
using Table = TableF<T, NAME, 0, D...>;

// Fixed-width blank-padded text value ("MANNING ", "YES ").
template <int N>
struct Text {
  char c[N];
  void set(std::string_view s) {
    for (int i = 0; i < N; ++i) c[i] = i < static_cast<int>(s.size()) ? s[i] : ' ';
  }
  // An untouched value (zero storage) reads as blanks.
  std::string_view view() const {
    return std::string_view(c, N);
  }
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
