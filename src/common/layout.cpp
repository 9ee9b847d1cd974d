// The layout interpreter: parsing of the layout notation once, and the field
// editing of cards (reading) and listings (writing) driven by the parsed form.
//
// Numbers are converted exactly: a real is written from its exact binary value
// rounded once to the digits the field shows (ties, which only arise for values
// such as 0.125, go to the even digit), and a field read is converted from its
// decimal digits to the nearest float or double in one rounding.
#include "common/layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/stop.h"
#include "common/units.h"

namespace kav {

using Item = Layout::Item;

// ---------------------------------------------------------------------------
// Parsing

namespace {

constexpr int MAX_COUNT = 10000;             // repeat counts, X columns, T columns
constexpr std::size_t MAX_LITERAL = 100000;  // a text after its repeat count

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

class Parser {
 public:
  Parser(const std::string& s, std::string& lits, std::vector<Item>& items)
      : s_(s), lits_(lits), items_(items) {}

  // Parses the whole layout; returns the index of its last top-level group
  // (-1 when it has none).
  int run() {
    skip_blanks();
    if (peek() != '(') fault("the layout must begin with '('");
    ++p_;
    list(0);
    skip_blanks();
    if (p_ != s_.size()) fault("text after the closing parenthesis");
    return last_top_;
  }

 private:
  const std::string& s_;
  std::string& lits_;
  std::vector<Item>& items_;
  std::size_t p_ = 0;
  int last_top_ = -1;

  [[noreturn]] void fault(const std::string& what) const {
    fatal(STATUS_RECORD,
          "layout \"" + s_ + "\": " + what + " (column " + std::to_string(p_ + 1) + ")");
  }
  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  void skip_blanks() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }
  int number(int lo, int hi, const char* what) {
    skip_blanks();
    if (!is_digit(peek())) fault(std::string(what) + " expected");
    long v = 0;
    while (is_digit(peek())) {
      v = v * 10 + (s_[p_] - '0');
      if (v > hi) fault(std::string(what) + " above " + std::to_string(hi));
      ++p_;
      // blanks inside a layout carry no meaning, but not inside a number
    }
    if (v < lo) fault(std::string(what) + " below " + std::to_string(lo));
    return static_cast<int>(v);
  }

  // Items up to and including the ')' that closes the current list.
  void list(int depth) {
    skip_blanks();
    if (peek() == ')') {
      if (depth > 0) fault("an empty group");
      ++p_;
      return;
    }
    for (;;) {
      bool slash = item(depth);
      skip_blanks();
      char c = peek();
      if (c == ',') {
        ++p_;
        skip_blanks();
        if (peek() == ')') fault("an item is missing before ')'");
        continue;
      }
      if (c == ')') {
        ++p_;
        return;
      }
      if (c == '\0') fault("the closing parenthesis is missing");
      if (c == '/' || slash) continue;  // a '/' needs no comma on either side
      fault("',' or ')' expected");
    }
  }

  // One item with its repeat count; returns true for '/'.
  bool item(int depth) {
    skip_blanks();
    int rep = 0;  // 0: none given
    if (is_digit(peek())) rep = number(1, MAX_COUNT, "a repeat count");
    skip_blanks();
    char c = upper(peek());
    switch (c) {
      case '(': {
        ++p_;
        if (depth + 1 > Layout::MAX_DEPTH) fault("groups nested too deep");
        int open = static_cast<int>(items_.size());
        items_.push_back({Item::OPEN, rep ? rep : 1, 0, 0, 0});
        list(depth + 1);
        int n = static_cast<int>(items_.size()) - open - 1;
        if (n == 1 && items_[open + 1].op == Item::TEXT) {
          // n('*'): the text repeated
          Item lit = items_[open + 1];
          items_.resize(open);
          repeat_literal(lit, rep ? rep : 1);
          items_.push_back(lit);
        } else {
          items_.push_back({Item::CLOSE, 0, 0, 0, open});
          items_[open].link = static_cast<int>(items_.size()) - 1;
        }
        if (depth == 0) last_top_ = open;
        return false;
      }
      case '\'':
      case '"': {
        Item lit = literal();
        repeat_literal(lit, rep ? rep : 1);
        items_.push_back(lit);
        return false;
      }
      case '/':
        ++p_;
        items_.push_back({Item::SLASH, rep ? rep : 1, 0, 0, 0});
        return true;
      case 'X':
        ++p_;
        items_.push_back({Item::X, 1, rep ? rep : 1, 0, 0});
        return false;
      case 'T': {
        ++p_;
        if (rep) fault("a repeat count before T");
        int col = number(1, MAX_COUNT, "a column");
        items_.push_back({Item::T, 1, col, 0, 0});
        return false;
      }
      case 'I': {
        ++p_;
        int w = number(1, Layout::MAX_WIDTH, "a width");
        skip_blanks();
        if (peek() == '.') fault("a minimum digit count (Iw.m) is not used");
        items_.push_back({Item::I, rep ? rep : 1, w, 0, 0});
        return false;
      }
      case 'F':
      case 'E':
      case 'G': {
        ++p_;
        int w = number(1, Layout::MAX_WIDTH, "a width");
        skip_blanks();
        if (peek() != '.') fault("'.' and decimals expected");
        ++p_;
        int d = number(c == 'F' ? 0 : 1, Layout::MAX_WIDTH - 1, "decimals");
        skip_blanks();
        if (upper(peek()) == 'E') fault("an exponent width is not used");
        Item::Op op = c == 'F' ? Item::F : c == 'E' ? Item::E : Item::G;
        items_.push_back({op, rep ? rep : 1, w, d, 0});
        return false;
      }
      case 'A': {
        ++p_;
        skip_blanks();
        int w = is_digit(peek()) ? number(1, Layout::MAX_WIDTH, "a width") : 0;
        items_.push_back({Item::A, rep ? rep : 1, w, 0, 0});
        return false;
      }
      case '\0':
        fault("the closing parenthesis is missing");
      default:
        fault(std::string("unknown item '") + peek() + "'");
    }
  }

  Item literal() {
    char q = s_[p_++];
    std::size_t off = lits_.size();
    for (;;) {
      if (p_ >= s_.size()) fault("text without its closing quote");
      char c = s_[p_++];
      if (c == q) {
        if (p_ < s_.size() && s_[p_] == q) {
          lits_.push_back(q);  // a doubled quote stands for one
          ++p_;
          continue;
        }
        break;
      }
      lits_.push_back(c);
    }
    return {Item::TEXT, 1, static_cast<int>(off), static_cast<int>(lits_.size() - off), 0};
  }

  void repeat_literal(Item& lit, int n) {
    if (n == 1) return;
    std::size_t len = static_cast<std::size_t>(lit.d);
    if (len * static_cast<std::size_t>(n) > MAX_LITERAL) fault("repeated text too long");
    std::string one = lits_.substr(static_cast<std::size_t>(lit.w), len);
    lit.w = static_cast<int>(lits_.size());
    for (int k = 0; k < n; ++k) lits_ += one;
    lit.d = static_cast<int>(len * static_cast<std::size_t>(n));
  }
};

bool is_data(Item::Op op) { return op <= Item::A; }

}  // namespace

Layout::Layout(std::string_view text) : text_(text) { parse(); }

void Layout::parse() {
  int last = Parser(text_, lits_, items_).run();
  resume_ = last < 0 ? 0 : last;
  resume_has_data_ = false;
  for (std::size_t k = static_cast<std::size_t>(resume_); k < items_.size(); ++k)
    if (is_data(items_[k].op)) resume_has_data_ = true;
}

// ---------------------------------------------------------------------------
// The walk over the items, shared by reading and writing. The handler moves
// values (data), places the column (skip, tab, text) and ends lines.

namespace {

[[noreturn]] void no_room(const Layout& L) {
  fatal(STATUS_RECORD, "layout \"" + std::string(L.text()) +
                           "\": no data item to take the values that remain at its end");
}

template <class H>
void drive(const Layout& L, H& h) {
  const Item* it = L.items().data();
  const int n = static_cast<int>(L.items().size());
  int left[Layout::MAX_DEPTH];  // passes left of each open group
  int sp = 0;
  int i = 0;
  for (;;) {
    if (i == n) {
      if (!h.more()) return;
      if (!L.resume_has_data()) no_room(L);
      h.next_record();
      i = L.resume();
      sp = 0;
      continue;
    }
    const Item& t = it[i];
    switch (t.op) {
      case Item::I:
      case Item::F:
      case Item::E:
      case Item::G:
      case Item::A:
        for (int r = 0; r < t.rep;) {
          if (!h.more()) return;
          r += h.data(t, t.rep - r);  // one value or more of a list
        }
        ++i;
        break;
      case Item::X:
        h.skip(t.w);
        ++i;
        break;
      case Item::T:
        h.tab(t.w);
        ++i;
        break;
      case Item::TEXT:
        h.text(L.literal(t));
        ++i;
        break;
      case Item::SLASH:
        for (int r = 0; r < t.rep; ++r) h.next_record();
        ++i;
        break;
      case Item::OPEN:
        left[sp++] = t.rep;
        ++i;
        break;
      case Item::CLOSE:
        if (--left[sp - 1] > 0) {
          i = t.link + 1;
        } else {
          --sp;
          ++i;
        }
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Writing fields. Each routine fills exactly w characters at out.

// Powers of ten, exact in 64-bit integers and (up to 1e22) in doubles.
constexpr auto POW10U = [] {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();
constexpr double POW10D[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of u ending just before end; returns their start.
inline char* digits_back(char* end, std::uint64_t u) {
  while (u >= 100) {
    unsigned k = static_cast<unsigned>(u % 100) * 2;
    u /= 100;
    *--end = DIGIT_PAIRS[k + 1];
    *--end = DIGIT_PAIRS[k];
  }
  if (u >= 10) {
    unsigned k = static_cast<unsigned>(u) * 2;
    *--end = DIGIT_PAIRS[k + 1];
    *--end = DIGIT_PAIRS[k];
  } else {
    *--end = static_cast<char>('0' + u);
  }
  return end;
}

inline void stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Right-justifies k characters in w columns (asterisks when k > w).
inline void justify(char* out, int w, const char* s, int k) {
  if (k > w) {
    stars(out, w);
    return;
  }
  std::memset(out, ' ', static_cast<std::size_t>(w - k));
  std::memcpy(out + (w - k), s, static_cast<std::size_t>(k));
}

void put_int(char* out, int w, long v) {
  char tmp[24];
  char* end = tmp + sizeof tmp;
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char* q = digits_back(end, u);
  if (v < 0) *--q = '-';
  justify(out, w, q, static_cast<int>(end - q));
}

// Infinity and not-a-number in a numeric field of w columns.
void put_nonfinite(char* out, int w, double x) {
  if (std::isnan(x)) {
    if (w < 3) return stars(out, w);
    return justify(out, w, "NaN", 3);
  }
  bool neg = x < 0;
  const char* word = w >= 8 + neg ? "-Infinity" : "-Inf";
  int k = w >= 8 + neg ? 9 : 4;
  if (!neg) ++word, --k;
  if (w < 3 + neg) return stars(out, w);
  justify(out, w, word, k);
}

// Fixed form from its digits: ip the integer digits (ipd of them, none when
// the integer part is zero), fr the fd decimals. The zero before the point of
// a value below one stands when there is room (and always without decimals,
// where "0." is the least that shows a value). Returns false when too wide.
bool emit_fixed(char* out, int w, bool neg, const char* ip, int ipd, const char* fr, int fd) {
  int need = (neg ? 1 : 0) + ipd + 1 + fd;
  bool zero = false;
  if (ipd == 0) {
    if (fd == 0) {
      zero = true;
      ++need;
    } else if (need < w) {
      zero = true;
      ++need;
    }
  }
  if (need > w) return false;
  char* q = out + (w - need);
  std::memset(out, ' ', static_cast<std::size_t>(w - need));
  if (neg) *q++ = '-';
  if (zero) *q++ = '0';
  std::memcpy(q, ip, static_cast<std::size_t>(ipd));
  q += ipd;
  *q++ = '.';
  std::memcpy(q, fr, static_cast<std::size_t>(fd));
  return true;
}

// N = a * 10^d rounded to an integer, ties to even, from the exact binary
// value of a (finite, not negative). False when the result may not fit 64 bits.
bool scaled_round(double a, int d, std::uint64_t& N) {
  if (d > 18 || !(a < POW10D[18 - d])) return false;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
  int be = static_cast<int>(bits >> 52);
  std::uint64_t m = bits & ((1ull << 52) - 1);
  if (be == 0) {
    be = 1;  // subnormal
  } else {
    m |= 1ull << 52;
  }
  int e2 = be - 1075;                                                   // a = m * 2^e2
  unsigned __int128 P = static_cast<unsigned __int128>(m) * POW10U[d];  // < 2^113
  if (e2 >= 0) {
    N = static_cast<std::uint64_t>(P << e2);  // a < 1e18, so e2 <= 7
    return true;
  }
  int s = -e2;
  if (s >= 120) {  // P < 2^113 <= half the unit: rounds to zero
    N = 0;
    return true;
  }
  unsigned __int128 q = P >> s;
  unsigned __int128 r = P - (q << s);
  unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
  if (r > half || (r == half && (q & 1))) ++q;
  N = static_cast<std::uint64_t>(q);
  return true;
}

// As scaled_round, in 64 bits for the values most listings hold: a mantissa
// of at most 34 significant bits (every float) and at most 9 decimals. The
// result may exceed 10^18 (the caller compares it with the field's room).
inline bool scaled_round_short(double a, int d, std::uint64_t& N) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(a);
  if (bits == 0) {
    N = 0;
    return true;
  }
  const int be = static_cast<int>(bits >> 52);
  if (be == 0 || d > 9) return scaled_round(a, d, N);
  std::uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
  const int tz = std::countr_zero(m);
  m >>= tz;
  const int e2 = be - 1075 + tz;  // a = m * 2^e2, m odd
  if (m >= (1ull << 34)) return scaled_round(a, d, N);
  const std::uint64_t P = m * POW10U[static_cast<std::size_t>(d)];  // < 2^34 * 10^9 < 2^64
  if (e2 >= 0) {
    if (e2 >= std::countl_zero(P)) return scaled_round(a, d, N);
    N = P << e2;
    return true;
  }
  const int sh = -e2;
  if (sh >= 64) return scaled_round(a, d, N);
  std::uint64_t q = P >> sh;
  const std::uint64_t r = P & ((1ull << sh) - 1);
  const std::uint64_t half = 1ull << (sh - 1);
  if (r > half || (r == half && (q & 1))) ++q;
  N = q;
  return true;
}

// Fixed-form digits of |x| rounded to d decimals into buf: returns the
// integer digits (ipd, zero when the integer part is 0) followed by the d
// decimals. buf needs 330 + d characters.
const char* fixed_digits(double a, int d, char* buf, std::size_t size, int& ipd) {
  std::uint64_t N;
  if (scaled_round(a, d, N)) {
    char* end = buf + 40;
    char* q = digits_back(end, N);
    while (end - q < d + 1) *--q = '0';
    ipd = static_cast<int>(end - q) - d;
    if (ipd == 1 && *q == '0') {
      ipd = 0;
      ++q;
    }
    return q;
  }
  auto r = std::to_chars(buf, buf + size, a, std::chars_format::fixed, d);
  int len = static_cast<int>(r.ptr - buf);
  ipd = d > 0 ? len - d - 1 : len;
  if (d > 0) std::memmove(buf + ipd, buf + ipd + 1, static_cast<std::size_t>(d));
  if (ipd == 1 && buf[0] == '0') {
    ipd = 0;
    return buf + 1;
  }
  return buf;
}

constexpr std::size_t NUMBUF = 1400;  // 309 integer digits, a point, 999 decimals, spare

// Writes the decimal digits of u, an unsigned integer of either width,
// ending just before end; returns their start.
template <class U>
inline char* digits_back_u(char* end, U u) {
  while (u >= 100) {
    const unsigned k = static_cast<unsigned>(u % 100) * 2;
    u /= 100;
    *--end = DIGIT_PAIRS[k + 1];
    *--end = DIGIT_PAIRS[k];
  }
  if (u >= 10) {
    const unsigned k = static_cast<unsigned>(u) * 2;
    *--end = DIGIT_PAIRS[k + 1];
    *--end = DIGIT_PAIRS[k];
  } else {
    *--end = static_cast<char>('0' + u);
  }
  return end;
}

// n blanks at out: the few of a narrow field without a call of memset.
inline void blanks(char* out, std::size_t n) {
  if (n >= 8) {
    std::memset(out, ' ', n);
    return;
  }
  if (n & 4) {
    std::memcpy(out, "    ", 4);
    out += 4;
  }
  if (n & 2) {
    std::memcpy(out, "  ", 2);
    out += 2;
  }
  if (n & 1) *out = ' ';
}

// The w columns of a field blank, w < 20: by stores that may overlap, their
// count depending on w only (the same for every value of an item).
inline void blank_field(char* out, int w) {
  static constexpr char B[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (w >= 8) {
    std::memcpy(out, B, 8);
    if (w > 16) std::memcpy(out + 8, B, 8);
    std::memcpy(out + w - 8, B, 8);
  } else if (w >= 4) {
    std::memcpy(out, B, 4);
    std::memcpy(out + w - 4, B, 4);
  } else {
    out[0] = ' ';
    out[w - 1] = ' ';
    out[w / 2] = ' ';
  }
}

// Fw.d of the value N / 10^d (with the sign of a negative value), written
// from the right: the decimals, the point, the integer digits (or the zero
// before the point when there is room), the sign, the blanks. w < 20.
template <class U>
inline void fixed_field(char* out, int w, int d, bool neg, U N) {
  blank_field(out, w);
  char* p = out + w;
  int k = d;
  for (; k >= 2; k -= 2) {
    const unsigned j = static_cast<unsigned>(N % 100) * 2;
    N /= 100;
    *--p = DIGIT_PAIRS[j + 1];
    *--p = DIGIT_PAIRS[j];
  }
  if (k) {
    *--p = static_cast<char>('0' + N % 10);
    N /= 10;
  }
  *--p = '.';
  if (N != 0)
    p = digits_back_u(p, N);
  else if (d == 0 || p - out > (neg ? 1 : 0))
    *--p = '0';
  if (neg) *--p = '-';
}

inline void fixed_field_checked(char* out, int w, int d, bool neg, std::uint64_t N) {
  const int room = w - (neg ? 1 : 0) - 1;  // columns for the digits
  if (room < d || N >= POW10U[static_cast<std::size_t>(room)] || (d == 0 && N == 0 && room == 0))
    return stars(out, w);
  if (N <= 0xffffffffu) return fixed_field(out, w, d, neg, static_cast<std::uint32_t>(N));
  fixed_field(out, w, d, neg, N);
}

[[gnu::noinline]] void put_fixed_any(char* out, int w, int d, double x) {
  if (!std::isfinite(x)) return put_nonfinite(out, w, x);
  bool neg = std::signbit(x);
  double a = std::fabs(x);
  std::uint64_t N;
  if (w < 20 && scaled_round_short(a, d, N)) return fixed_field_checked(out, w, d, neg, N);
  if (w <= 22 && a >= POW10D[w]) return stars(out, w);  // more integer digits than columns
  char buf[NUMBUF];
  int ipd;
  const char* s = fixed_digits(a, d, buf, sizeof buf, ipd);
  if (!emit_fixed(out, w, neg, s, ipd, s + ipd, d)) stars(out, w);
}

// Fw.d. A value of float precision (24 significant bits, as every float and
// small integer) times 10^d, d <= 9, is exact in a double (10^d = 2^d 5^d and
// 5^9 < 2^21); below 2^52 adding and taking away 2^52 then rounds it to the
// nearest integer, ties to even, as the rounding of the exact value asks.
inline void put_fixed(char* out, int w, int d, double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t abits = bits & ~(1ull << 63);
  if (w < 20 && d <= 9 && (abits & ((1ull << 29) - 1)) == 0 && abits < 0x7ff0000000000000ull) {
    const double y = std::bit_cast<double>(abits) * POW10D[d];
    if (y < 0x1p52) {
      const double r = (y + 0x1p52) - 0x1p52;
      return fixed_field_checked(out, w, d, (bits >> 63) != 0, static_cast<std::uint64_t>(r));
    }
  }
  put_fixed_any(out, w, d, x);
}

// The d significant digits of a (finite, > 0) rounded, and the exponent E of
// the form 0.ddd x 10^E.
void sci_digits(double a, int d, char* dig, int& E) {
  char buf[NUMBUF];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, d - 1);
  const char* p = buf;
  dig[0] = *p++;
  if (d > 1) {
    ++p;  // the point
    std::memcpy(dig + 1, p, static_cast<std::size_t>(d - 1));
    p += d - 1;
  }
  ++p;  // 'e'
  int x = 0;
  std::from_chars(*p == '+' ? p + 1 : p, r.ptr, x);
  E = x + 1;
}

// Exponent form from the d digits and the exponent: [-][0].ddd E+ee, or
// [-][0].ddd+eee when the exponent takes three digits.
void emit_exp(char* out, int w, bool neg, const char* dig, int d, int E) {
  int ae = E < 0 ? -E : E;
  if (ae > 999) return stars(out, w);
  int need = (neg ? 1 : 0) + 1 + d + 4;
  if (need > w) return stars(out, w);
  bool zero = need < w;
  if (zero) ++need;
  char* q = out + (w - need);
  std::memset(out, ' ', static_cast<std::size_t>(w - need));
  if (neg) *q++ = '-';
  if (zero) *q++ = '0';
  *q++ = '.';
  std::memcpy(q, dig, static_cast<std::size_t>(d));
  q += d;
  if (ae <= 99) {
    *q++ = 'E';
    *q++ = E < 0 ? '-' : '+';
    *q++ = static_cast<char>('0' + ae / 10);
    *q++ = static_cast<char>('0' + ae % 10);
  } else {
    *q++ = E < 0 ? '-' : '+';
    *q++ = static_cast<char>('0' + ae / 100);
    *q++ = static_cast<char>('0' + ae / 10 % 10);
    *q++ = static_cast<char>('0' + ae % 10);
  }
}

[[gnu::noinline]] void put_exp_any(char* out, int w, int d, double x) {
  if (!std::isfinite(x)) return put_nonfinite(out, w, x);
  bool neg = std::signbit(x);
  double a = std::fabs(x);
  char dig[Layout::MAX_WIDTH + 8];
  int E = 0;
  if (a == 0) {
    std::memset(dig, '0', static_cast<std::size_t>(d));
  } else {
    sci_digits(a, d, dig, E);
  }
  emit_exp(out, w, neg, dig, d, E);
}

// Ew.d of the digits N (exactly d of them, leading zeros written) and the
// exponent E, written from the right. d <= 15.
inline void exp_field(char* out, int w, int d, bool neg, std::uint64_t N, int E) {
  const int need = (neg ? 1 : 0) + 1 + d + 4;
  if (need > w) return stars(out, w);
  char* p = out + w;
  const int ae = E < 0 ? -E : E;
  if (ae <= 99) {
    p -= 2;
    std::memcpy(p, DIGIT_PAIRS + 2 * ae, 2);
    *--p = E < 0 ? '-' : '+';
    *--p = 'E';
  } else {
    p -= 3;
    p[0] = static_cast<char>('0' + ae / 100);
    std::memcpy(p + 1, DIGIT_PAIRS + 2 * (ae % 100), 2);
    *--p = E < 0 ? '-' : '+';
  }
  int k = d;
  for (; k >= 2; k -= 2) {
    const unsigned j = static_cast<unsigned>(N % 100) * 2;
    N /= 100;
    *--p = DIGIT_PAIRS[j + 1];
    *--p = DIGIT_PAIRS[j];
  }
  if (k) *--p = static_cast<char>('0' + N % 10);
  *--p = '.';
  if (need < w) *--p = '0';
  if (neg) *--p = '-';
  blanks(out, static_cast<std::size_t>(p - out));
}

// Ew.d. For a value of float precision a * 10^k is exact in a double for
// 0 <= k <= 12 (5^12 < 2^28), so that the d significant digits of the many
// small values of the listings (from about 10^(d-13) up) come from one
// product rounded as put_fixed rounds; other values take the general path.
inline void put_exp(char* out, int w, int d, double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t abits = bits & ~(1ull << 63);
  const bool neg = (bits >> 63) != 0;
  if (d <= 15 && (abits & ((1ull << 29) - 1)) == 0) {
    if (abits == 0) return exp_field(out, w, d, neg, 0, 0);
    const int be = static_cast<int>(abits >> 52);
    if (be != 0 && be != 0x7ff) {
      // a >= 2^e2 >= 10^lg: the exponent of the form 0.ddd x 10^E is lg + 1 or more
      const int e2 = be - 1023;
      int E = ((e2 * 78913) >> 18) + 1;  // floor(e2 log10 2) + 1
      const double a = std::bit_cast<double>(abits);
      const double lo = POW10D[d - 1], hi = POW10D[d];
      for (int tries = 0; tries < 3; ++tries) {
        const int k = d - E;
        if (k < 0 || k > 12) break;
        const double y = a * POW10D[k];
        if (y < lo) {
          --E;
          continue;
        }
        if (y >= hi) {
          ++E;
          continue;
        }
        std::uint64_t N = static_cast<std::uint64_t>((y + 0x1p52) - 0x1p52);
        if (N == POW10U[static_cast<std::size_t>(d)]) {
          N = POW10U[static_cast<std::size_t>(d - 1)];
          ++E;
        }
        return exp_field(out, w, d, neg, N, E);
      }
    }
  }
  put_exp_any(out, w, d, x);
}

// Gw.d: fixed form with d significant digits in w-4 columns and four blanks
// when the value rounded to d significant digits lies in [0.1, 10^d) (zero:
// d-1 decimals), else the exponent form.
void put_gen(char* out, int w, int d, double x) {
  if (!std::isfinite(x)) return put_nonfinite(out, w, x);
  bool neg = std::signbit(x);
  double a = std::fabs(x);
  char dig[Layout::MAX_WIDTH + 8];
  bool ok;
  if (a == 0) {
    std::memset(dig, '0', static_cast<std::size_t>(d));
    ok = w > 4 && emit_fixed(out, w - 4, neg, dig, 0, dig, d - 1);
  } else {
    int E;
    sci_digits(a, d, dig, E);
    if (E < 0 || E > d) return emit_exp(out, w, neg, dig, d, E);
    ok = w > 4 && emit_fixed(out, w - 4, neg, dig, E, dig + E, d - E);
  }
  if (!ok) return stars(out, w);
  std::memset(out + (w - 4), ' ', 4);
}

// ---------------------------------------------------------------------------
// Values handed to the writer, one at a time (a list gives each element).

struct Val {
  enum Kind : unsigned char { INT, REAL, TEXT } kind;
  long i;
  double d;
  const char* p;
  std::size_t n;
};

class OutCursor {
 public:
  explicit OutCursor(std::span<const OutArg> args) : a_(args.data()), end_(a_ + args.size()) {}
  bool more() {
    for (; a_ != end_; ++a_, e_ = 0) {
      if (a_->kind == OutArg::FLOATS) {
        if (e_ < a_->f.n) return true;
      } else if (a_->kind == OutArg::INTS) {
        if (e_ < a_->n.n) return true;
      } else {
        return true;
      }
    }
    return false;
  }
  // With the next value an element of a list of reals (integers): its
  // elements from there, at most n of them, n set to their count; else null.
  // more() has returned true.
  const float* floats(int& n) {
    if (a_->kind != OutArg::FLOATS) return nullptr;
    const float* p = a_->f.p + e_;
    const std::size_t k = std::min(static_cast<std::size_t>(n), a_->f.n - e_);
    e_ += k;
    n = static_cast<int>(k);
    return p;
  }
  const int* ints(int& n) {
    if (a_->kind != OutArg::INTS) return nullptr;
    const int* p = a_->n.p + e_;
    const std::size_t k = std::min(static_cast<std::size_t>(n), a_->n.n - e_);
    e_ += k;
    n = static_cast<int>(k);
    return p;
  }
  // The next value; more() has returned true.
  Val next() {
    Val v{Val::INT, 0, 0.0, nullptr, 0};
    switch (a_->kind) {
      case OutArg::INT:
        v.i = a_->i;
        ++a_;
        break;
      case OutArg::REAL:
        v.kind = Val::REAL;
        v.d = a_->d;
        ++a_;
        break;
      case OutArg::TEXT:
        v.kind = Val::TEXT;
        v.p = a_->s.p;
        v.n = a_->s.n;
        ++a_;
        break;
      case OutArg::FLOATS:
        v.kind = Val::REAL;
        v.d = a_->f.p[e_++];
        break;
      case OutArg::INTS:
        v.i = a_->n.p[e_++];
        break;
    }
    return v;
  }

 private:
  const OutArg* a_;
  const OutArg* end_;
  std::size_t e_ = 0;
};

// The line being written: characters [0, len) stand; pos is the column of the
// next item. Columns skipped by X or T are filled with blanks only when
// something is written after them.
struct LineBuf {
  std::string s = std::string(512, ' ');
  int pos = 0;
  int len = 0;
  char* at(int w) {
    std::size_t need = static_cast<std::size_t>(pos) + static_cast<std::size_t>(w);
    if (need > s.size()) s.resize(std::max(need, 2 * s.size()));
    if (pos > len)
      std::memset(&s[static_cast<std::size_t>(len)], ' ', static_cast<std::size_t>(pos - len));
    char* p = &s[static_cast<std::size_t>(pos)];
    pos += w;
    if (pos > len) len = pos;
    return p;
  }
  std::string_view view() const {
    return std::string_view(s.data(), static_cast<std::size_t>(len));
  }
  void clear() { pos = len = 0; }
};

// Aw from a text of n characters (w = n for A without width); an untouched
// (zero) character shows as a blank.
void put_text(LineBuf& b, int w, const char* p, std::size_t n) {
  char* out = b.at(w);
  std::size_t k = std::min(static_cast<std::size_t>(w), n);
  int lead = w - static_cast<int>(k);
  std::memset(out, ' ', static_cast<std::size_t>(lead));
  out += lead;
  for (std::size_t j = 0; j < k; ++j) out[j] = p[j] == '\0' ? ' ' : p[j];
}

// A number under an A item: its shortest plain form, right-justified.
void put_number_text(LineBuf& b, int w, const Val& v) {
  char tmp[40];
  auto r = v.kind == Val::INT ? std::to_chars(tmp, tmp + sizeof tmp, v.i)
                              : std::to_chars(tmp, tmp + sizeof tmp, v.d);
  int k = static_cast<int>(r.ptr - tmp);
  if (w == 0) w = k;
  justify(b.at(w), w, tmp, k);
}

void put_value(LineBuf& b, const Item& t, const Val& v) {
  if (v.kind == Val::TEXT) return put_text(b, t.w ? t.w : static_cast<int>(v.n), v.p, v.n);
  switch (t.op) {
    case Item::I: {
      char* out = b.at(t.w);
      if (v.kind == Val::INT) return put_int(out, t.w, v.i);
      // a real under I: its truncated whole number
      if (!(std::fabs(v.d) < 9.2e18)) return stars(out, t.w);
      return put_int(out, t.w, static_cast<long>(v.d));
    }
    case Item::F:
      return put_fixed(b.at(t.w), t.w, t.d, v.kind == Val::INT ? static_cast<double>(v.i) : v.d);
    case Item::E:
      return put_exp(b.at(t.w), t.w, t.d, v.kind == Val::INT ? static_cast<double>(v.i) : v.d);
    case Item::G:
      return put_gen(b.at(t.w), t.w, t.d, v.kind == Val::INT ? static_cast<double>(v.i) : v.d);
    default:
      return put_number_text(b, t.w, v);
  }
}

template <class Sink>
struct Writer {
  LineBuf& b;
  OutCursor cur;
  Sink& sink;
  bool more() { return cur.more(); }
  // Values for n repeats of item t: the elements of a list of reals under F
  // or E, or of integers under I, as many as both have, in one go; else one
  // value. Returns the values taken.
  int data(const Item& t, int n) {
    if (t.op == Item::F || t.op == Item::E) {
      if (const float* f = cur.floats(n)) {
        char* out = b.at(n * t.w);
        for (int k = 0; k < n; ++k, out += t.w) {
          if (t.op == Item::F)
            put_fixed(out, t.w, t.d, f[k]);
          else
            put_exp(out, t.w, t.d, f[k]);
        }
        return n;
      }
    } else if (t.op == Item::I) {
      if (const int* v = cur.ints(n)) {
        char* out = b.at(n * t.w);
        for (int k = 0; k < n; ++k, out += t.w) put_int(out, t.w, v[k]);
        return n;
      }
    }
    put_value(b, t, cur.next());
    return 1;
  }
  void text(std::string_view s) {
    if (!s.empty()) std::memcpy(b.at(static_cast<int>(s.size())), s.data(), s.size());
  }
  void skip(int n) { b.pos += n; }
  void tab(int c) { b.pos = c - 1; }
  void next_record() {
    sink(b.view());
    b.clear();
  }
};

LineBuf& out_line() {
  thread_local LineBuf b;
  return b;
}

template <class Sink>
void write_with(const Layout& L, std::span<const OutArg> args, Sink& sink) {
  LineBuf& b = out_line();
  b.clear();
  Writer<Sink> w{b, OutCursor(args), sink};
  drive(L, w);
  w.next_record();
}

}  // namespace

void format_lines(const Layout& L, std::span<const OutArg> args, std::vector<std::string>& lines) {
  lines.clear();
  auto sink = [&lines](std::string_view s) { lines.emplace_back(s); };
  write_with(L, args, sink);
}

std::string format(const Layout& L, std::initializer_list<OutArg> args) {
  std::string out;
  bool first = true;
  auto sink = [&](std::string_view s) {
    if (!first) out.push_back('\n');
    first = false;
    out.append(s);
  };
  write_with(L, std::span<const OutArg>(args.begin(), args.size()), sink);
  return out;
}

void write_args(int unit, const Layout& L, std::span<const OutArg> args) {
  auto sink = [unit](std::string_view s) { units::put_line(unit, s); };
  write_with(L, args, sink);
}

void write_text_args(std::string& text, const Layout& L, std::span<const OutArg> args) {
  auto sink = [&text](std::string_view s) {
    text.append(s);
    text.append("\r\n", 2);
  };
  write_with(L, args, sink);
}

// ---------------------------------------------------------------------------
// Reading fields

namespace {

// Iw: optional sign and digits, blanks ignored; blank or sign only is zero.
bool parse_int(const char* f, int n, int& out) {
  int i = 0;
  while (i < n && f[i] == ' ') ++i;
  bool neg = false;
  if (i < n && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
  std::int64_t v = 0;
  for (; i < n; ++i) {
    char c = f[i];
    if (is_digit(c)) {
      v = v * 10 + (c - '0');
      if (v > 2147483648LL) return false;
    } else if (c != ' ') {
      return false;
    }
  }
  if (neg) v = -v;
  if (v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

constexpr float POW10F[11] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Fw.d (and Ew.d, Gw.d): sign, digits with an optional point, an optional
// exponent (E or D and a signed integer, or a sign and digits); blanks are
// ignored; without a point the last d digits before the exponent are the
// fraction. The digits are converted to T in one rounding. A field that
// holds a point or an exponent but no digit before the exponent (".",
// "+.", "e5", ".e1") is no number; only a blank field or a lone sign reads
// as zero.
template <class T>
bool parse_real(const char* f, int n, int d, T& out, bool* overflow = nullptr) {
  char buf[Layout::MAX_WIDTH + 16];
  int nd = 0;    // significant digits in buf (leading zeros dropped)
  int frac = 0;  // digits after the point
  bool point = false;
  bool neg = false;
  bool after_sign = false;  // anything but blanks after the sign
  int i = 0;
  while (i < n && f[i] == ' ') ++i;
  if (i < n && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
  std::uint64_t m = 0;  // the first 19 significant digits
  bool any_digit = false;
  for (; i < n; ++i) {
    char c = f[i];
    if (is_digit(c)) {
      after_sign = any_digit = true;
      if (nd > 0 || c != '0') {
        if (nd < 19) m = m * 10 + static_cast<unsigned>(c - '0');
        buf[nd++] = c;
      }
      if (point) ++frac;
    } else if (c == '.') {
      if (point) return false;
      point = after_sign = true;
    } else if (c != ' ') {
      break;
    }
  }
  if (!any_digit && (point || i < n)) return false;
  long e = 0;
  if (i < n) {
    after_sign = true;
    char c = f[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
      while (i < n && f[i] == ' ') ++i;
      if (i < n && (f[i] == '+' || f[i] == '-')) c = f[i++];
    } else if (c == '+' || c == '-') {
      ++i;
    } else {
      return false;
    }
    bool eneg = c == '-';
    bool any = false;
    for (; i < n; ++i) {
      char k = f[i];
      if (is_digit(k)) {
        any = true;
        if (e < 100000) e = e * 10 + (k - '0');
      } else if (k != ' ') {
        return false;
      }
    }
    if (!any) return false;
    if (eneg) e = -e;
  }
  if (nd == 0) {
    // zero keeps the sign of a field that holds more than the sign
    out = neg && after_sign ? T(-0.0) : T(0);
    return true;
  }
  long e10 = e - (point ? frac : d);
  T v;
  if constexpr (sizeof(T) == 4) {
    if (nd <= 7 && e10 >= -10 && e10 <= 10) {
      float fm = static_cast<float>(m);  // exact below 2^24
      v = e10 < 0 ? fm / POW10F[-e10] : fm * POW10F[e10];
      out = neg ? -v : v;
      return true;
    }
  } else {
    if (nd <= 15 && e10 >= -22 && e10 <= 22) {
      double dm = static_cast<double>(m);  // exact below 2^53
      v = e10 < 0 ? dm / POW10D[-e10] : dm * POW10D[e10];
      out = neg ? -v : v;
      return true;
    }
  }
  char* q = buf + nd;
  *q++ = 'e';
  q = std::to_chars(q, buf + sizeof buf, e10).ptr;
  auto r = std::from_chars(buf, q, v);
  if (r.ec == std::errc::result_out_of_range) {
    // A number beyond the range of the variable is no value it can hold
    // (an underflow reads as zero).
    if (nd + e10 > 0) {
      if (overflow) *overflow = true;
      return false;
    }
    v = T(0);
  }
  out = neg ? -v : v;
  return true;
}

// A variable a value is read into.
struct Target {
  enum Kind : unsigned char { INT, REAL, DOUBLE, TEXT } kind;
  void* p;
  std::size_t n;  // TEXT: its length
};

class InCursor {
 public:
  explicit InCursor(std::span<const InArg> args) : a_(args.data()), end_(a_ + args.size()) {}
  bool more() {
    for (; a_ != end_; ++a_, e_ = 0) {
      if (a_->kind == InArg::FLOATS) {
        if (e_ < a_->fl.n) return true;
      } else if (a_->kind == InArg::INTS) {
        if (e_ < a_->il.n) return true;
      } else {
        return true;
      }
    }
    return false;
  }
  Target next() {
    const InArg& a = *a_;
    switch (a.kind) {
      case InArg::INT:
        ++a_;
        return {Target::INT, a.i, 0};
      case InArg::REAL:
        ++a_;
        return {Target::REAL, a.f, 0};
      case InArg::DOUBLE:
        ++a_;
        return {Target::DOUBLE, a.d, 0};
      case InArg::TEXT:
        ++a_;
        return {Target::TEXT, a.s.p, a.s.n};
      case InArg::FLOATS:
        return {Target::REAL, a.fl.p + e_++, 0};
      case InArg::INTS:
      default:
        return {Target::INT, a.il.p + e_++, 0};
    }
  }

 private:
  const InArg* a_;
  const InArg* end_;
  std::size_t e_ = 0;
};

// Lines of a unit, or lines given in memory.
struct UnitSource {
  int unit;
  std::string_view first{};  // the first line of the record
  int first_no = 0;
  std::string_view next() {
    std::string_view l = units::next_line(unit);
    if (first_no == 0) {
      first = l;
      first_no = units::line_number(unit);
    }
    return l;
  }
  int line_no() const { return units::line_number(unit); }
  bool cut() const { return units::line_unterminated(unit); }
  std::string where() const {
    return "unit " + std::to_string(unit) + " (file \"" + units::file_name(unit) + "\")";
  }
};

struct GivenSource {
  std::span<const std::string_view> lines;
  bool last_cut = false;  // the last line ends its file without a line end
  std::size_t k = 0;
  bool cut() const { return last_cut && k == lines.size(); }
  std::string_view next() {
    if (k >= lines.size())
      fatal(STATUS_RECORD, "given lines: end of the lines after line " + std::to_string(k) +
                               " where a record is needed");
    return lines[k++];
  }
  int line_no() const { return static_cast<int>(k); }
  std::string where() const { return "given lines"; }
};

std::string item_name(const Item& t) {
  static const char LETTER[] = "IFEGA";
  std::string s(1, LETTER[t.op]);
  if (t.w) s += std::to_string(t.w);
  if (t.op == Item::F || t.op == Item::E || t.op == Item::G) s += "." + std::to_string(t.d);
  return s;
}

template <class Source>
struct Reader {
  Source& src;
  InCursor cur;
  std::string_view line;
  int pos = 0;

  bool more() { return cur.more(); }

  [[noreturn]] void bad_field(const Item& t, int start, int w, const char* why = nullptr) const {
    std::string field;
    for (int k = start; k < start + w; ++k)
      field.push_back(k < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(k)] : ' ');
    fatal(STATUS_RECORD,
          src.where() + ", line " + std::to_string(src.line_no()) + ", columns " +
              std::to_string(start + 1) + "-" + std::to_string(start + w) + ": the field \"" +
              field + "\" " +
              (why ? std::string(why) : "is not a valid " + item_name(t) + " value") +
              "; the line: \"" + std::string(line) + "\"");
  }

  // A real field that fails: a number too large for the variable, or no
  // number at all.
  [[noreturn]] void bad_real(const Item& t, int start, int w, bool overflow, bool single) const {
    if (!overflow) bad_field(t, start, w);
    bad_field(t, start, w, single ? "overflows a 4-byte real" : "overflows an 8-byte real");
  }

  // A numeric field that reaches past the end of the last line of its file,
  // which ends without a line end: the record was cut short by the end of
  // the file, and its missing fields must not read as zeros.
  void check_cut(int start, int w, int n) const {
    if (n >= w || !src.cut()) return;
    fatal(STATUS_RECORD, src.where() + ", line " + std::to_string(src.line_no()) +
                             ": the record is cut short by the end of the file (columns " +
                             std::to_string(start + 1) + "-" + std::to_string(start + w) +
                             " are missing); the line: \"" + std::string(line) + "\"");
  }

  int data(const Item& t, int) {
    one(t);
    return 1;
  }
  void one(const Item& t) {
    Target tg = cur.next();
    int w = t.w;
    if (w == 0)
      w = tg.kind == Target::TEXT ? static_cast<int>(tg.n) : tg.kind == Target::DOUBLE ? 8 : 4;
    int start = pos;
    pos += w;
    const char* f = line.data();
    int n = 0;  // columns of the field that lie on the line; the rest read as blanks
    if (start < static_cast<int>(line.size())) {
      f += start;
      n = std::min(w, static_cast<int>(line.size()) - start);
    }

    if (tg.kind == Target::TEXT) return get_text(static_cast<char*>(tg.p), tg.n, f, n, w);
    check_cut(start, w, n);
    if (t.op == Item::I || (t.op == Item::A && tg.kind == Target::INT)) {
      int v;
      if (!parse_int(f, n, v)) bad_field(t, start, w);
      if (tg.kind == Target::INT)
        *static_cast<int*>(tg.p) = v;
      else if (tg.kind == Target::REAL)
        *static_cast<float*>(tg.p) = static_cast<float>(v);
      else
        *static_cast<double*>(tg.p) = v;
      return;
    }
    int d = t.op == Item::A ? 0 : t.d;
    bool overflow = false;
    if (tg.kind == Target::REAL) {
      if (!parse_real(f, n, d, *static_cast<float*>(tg.p), &overflow))
        bad_real(t, start, w, overflow, true);
      return;
    }
    double v;
    if (!parse_real(f, n, d, v, &overflow)) bad_real(t, start, w, overflow, false);
    if (tg.kind == Target::DOUBLE) {
      *static_cast<double*>(tg.p) = v;
    } else {  // a real field into an integer: truncated
      double c = std::trunc(v);
      *static_cast<int*>(tg.p) = c != c               ? 0
                                 : c >= 2147483647.0  ? INT_MAX
                                 : c <= -2147483648.0 ? INT_MIN
                                                      : static_cast<int>(c);
    }
  }

  // Aw into a variable of n characters: w < n fills the left and blanks the
  // rest; w > n keeps the rightmost n characters of the field.
  static void get_text(char* p, std::size_t nv, const char* f, int n, int w) {
    int len = static_cast<int>(nv);
    int from = w > len ? w - len : 0;  // first field column stored
    int k = 0;
    for (int c = from; c < w; ++c) p[k++] = c < n ? f[c] : ' ';
    for (; k < len; ++k) p[k] = ' ';
  }

  void text(std::string_view s) { pos += static_cast<int>(s.size()); }  // skipped like its columns
  void skip(int n) { pos += n; }
  void tab(int c) { pos = c - 1; }
  void next_record() {
    line = src.next();
    pos = 0;
  }
};

template <class Source>
void read_with(Source& src, const Layout& L, std::span<const InArg> args) {
  Reader<Source> r{src, InCursor(args), {}, 0};
  r.next_record();
  drive(L, r);
}

}  // namespace

void read_args(int unit, const Layout& L, std::span<const InArg> args) {
  UnitSource src{unit};
  try {
    read_with(src, L, args);
  } catch (const Fatal& f) {
    // A field that is no number in a card read right after a heading line:
    // with a heading line too few or too many, a heading and a card are read
    // in each other's place, and the diagnostic says so.
    std::string heading;
    if (f.status != STATUS_RECORD || f.message.find(": the field \"") == std::string::npos ||
        src.first_no == 0 || !units::heading_before(unit, src.first_no, heading))
      throw;
    fatal(f.status, f.message + "; the card follows a heading line (line " +
                        std::to_string(src.first_no - 1) +
                        "): if a heading line is missing before it or one too many stands "
                        "there, a heading and a card are read in each other's place");
  }
  check_heading(unit, src.first_no, src.first, L, args);
}

void impossible_value(int unit, int line, int first_column, int last_column,
                      const std::string& what) {
  fatal(STATUS_RECORD, "unit " + std::to_string(unit) + " (file \"" + units::file_name(unit) +
                           "\"), line " + std::to_string(line) + ", columns " +
                           std::to_string(first_column) + "-" + std::to_string(last_column) + ": " +
                           what);
}

void check_heading(int unit, int line_no, std::string_view first, const Layout& L,
                   std::span<const InArg> args) {
  std::string heading;
  if (!units::heading_before(unit, line_no, heading)) return;
  // A record that carries a label, and a heading line with that label.
  auto label = [](std::string_view l) {
    return std::string(l.substr(0, std::min<std::size_t>(2, l.size())));
  };
  const std::string lab = label(first);
  if (lab.find_first_not_of(' ') == std::string::npos || lab[0] == '*' || label(heading) != lab)
    return;
  // Read the heading line as the record, into scratch variables.
  std::vector<int> ints;
  std::vector<float> reals;
  std::vector<double> doubles;
  std::vector<char> text;
  for (const InArg& a : args) {
    switch (a.kind) {
      case InArg::INT:
        ints.push_back(0);
        break;
      case InArg::REAL:
        reals.push_back(0);
        break;
      case InArg::DOUBLE:
        doubles.push_back(0);
        break;
      case InArg::TEXT:
        text.resize(text.size() + a.s.n);
        break;
      case InArg::FLOATS:
        reals.resize(reals.size() + a.fl.n);
        break;
      case InArg::INTS:
        ints.resize(ints.size() + a.il.n);
        break;
    }
  }
  std::vector<InArg> scratch;
  std::size_t ki = 0, kr = 0, kd = 0, kt = 0;
  for (const InArg& a : args) {
    switch (a.kind) {
      case InArg::INT:
        scratch.emplace_back(ints[ki++]);
        break;
      case InArg::REAL:
        scratch.emplace_back(reals[kr++]);
        break;
      case InArg::DOUBLE:
        scratch.emplace_back(doubles[kd++]);
        break;
      case InArg::TEXT:
        scratch.emplace_back(std::span<char>(text.data() + kt, a.s.n));
        kt += a.s.n;
        break;
      case InArg::FLOATS:
        scratch.emplace_back(std::span<float>(reals.data() + kr, a.fl.n));
        kr += a.fl.n;
        break;
      case InArg::INTS:
        scratch.emplace_back(std::span<int>(ints.data() + ki, a.il.n));
        ki += a.il.n;
        break;
    }
  }
  try {
    const std::string_view lines[] = {heading};
    read_lines(lines, L, scratch);
  } catch (const Fatal&) {
    return;  // not a record: a heading
  }
  fatal(STATUS_RECORD,
        "unit " + std::to_string(unit) + " (file \"" + units::file_name(unit) + "\"), line " +
            std::to_string(line_no - 1) +
            ": the line read as a heading is a card like the one after it (label \"" + lab +
            "\", line " + std::to_string(line_no) +
            "): a heading line is missing, or a card stands out of its place; the "
            "line: \"" +
            heading + "\"");
}

void read_lines(std::span<const std::string_view> lines, const Layout& L,
                std::span<const InArg> args, bool last_cut) {
  GivenSource src{lines, last_cut};
  read_with(src, L, args);
}

void fault_at_input_line(const Fatal& f, const std::string& where, int first) {
  const std::string_view key = "given lines, line ";
  std::string msg = f.message;
  int k = 0;
  std::size_t end = key.size();
  if (msg.compare(0, key.size(), key) == 0)
    while (end < msg.size() && msg[end] >= '0' && msg[end] <= '9') k = 10 * k + (msg[end++] - '0');
  if (k >= 1)
    msg = where + std::to_string(first + k - 1) + msg.substr(end);
  else
    msg = where + std::to_string(first) + ": " + msg;
  fatal(f.status, msg);
}

namespace {

// The value a variable now holds, as the writer takes it.
OutArg as_written(const InArg& a) {
  switch (a.kind) {
    case InArg::INT:
      return OutArg(*a.i);
    case InArg::REAL:
      return OutArg(*a.f);
    case InArg::DOUBLE:
      return OutArg(*a.d);
    case InArg::TEXT:
      return OutArg(std::string_view(a.s.p, a.s.n));
    case InArg::FLOATS:
      return OutArg(std::span<const float>(a.fl.p, a.fl.n));
    case InArg::INTS:
    default:
      return OutArg(std::span<const int>(a.il.p, a.il.n));
  }
}

}  // namespace

void read_echo_args(int unit, std::initializer_list<int> echo, const Layout& L,
                    std::span<const InArg> args) {
  read_args(unit, L, args);
  if (echo.size() == 0) return;
  thread_local std::vector<OutArg> vals;  // scratch, keeps its capacity from card to card
  vals.clear();
  for (const InArg& a : args) vals.push_back(as_written(a));
  for (int u : echo) write_args(u, L, vals);
}

void skip_headings(int unit, int n) {
  for (int k = 0; k < n; ++k) units::next_line(unit);
  if (n > 0) units::mark_heading(unit);
}

}  // namespace kav
