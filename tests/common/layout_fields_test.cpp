// The numeric fields of the listing writer against a reference built from the
// C library's exact conversions: Fw.d from printf's "%.*f" and Ew.d from its
// "%.*e" (both round the exact binary value, ties to the even digit), put in
// the field as the listings show it. Many values: random floats and doubles
// over every magnitude, exact ties, the values on either side of a rounding
// to the next power of ten, signed zeros, subnormals, overflow to asterisks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/layout.h"

namespace kav {
namespace {

// Fw.d as the listings show it: the value rounded to d decimals, no zero
// before the point of a value below one unless there is room for it (or no
// decimals), the sign of a negative value (also of a negative zero), and
// asterisks when the field is too narrow.
std::string fixed_reference(int w, int d, double x) {
  const bool neg = std::signbit(x);
  std::vector<char> buf(2000);
  std::snprintf(buf.data(), buf.size(), "%.*f", d, std::fabs(x));
  std::string s = buf.data();
  std::string ip = s, fr;
  if (d > 0) {
    const std::size_t dot = s.find('.');
    ip = s.substr(0, dot);
    fr = s.substr(dot + 1);
  }
  if (ip == "0") ip.clear();
  std::string body = ip + "." + fr;
  if (ip.empty() && (d == 0 || static_cast<int>(body.size()) + (neg ? 1 : 0) < w))
    body = "0" + body;
  if (neg) body = "-" + body;
  if (static_cast<int>(body.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - body.size(), ' ') + body;
}

// Ew.d: [-][0].ddd E+ee (the zero when there is room), or [-][0].ddd+eee for
// an exponent of three digits.
std::string exp_reference(int w, int d, double x) {
  const bool neg = std::signbit(x);
  std::string dig(static_cast<std::size_t>(d), '0');
  int E = 0;
  if (x != 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(x));
    std::string s = buf;
    dig = s.substr(0, 1) + (d > 1 ? s.substr(2, static_cast<std::size_t>(d - 1)) : "");
    E = std::stoi(s.substr(s.find('e') + 1)) + 1;
  }
  const int ae = std::abs(E);
  std::string ex;
  if (ae <= 99) {
    ex = std::string("E") + (E < 0 ? '-' : '+') + static_cast<char>('0' + ae / 10) +
         static_cast<char>('0' + ae % 10);
  } else {
    ex = std::string(1, E < 0 ? '-' : '+') + std::to_string(ae);
  }
  std::string body = "." + dig + ex;
  if (neg) body = "-" + body;
  if (ae > 999 || static_cast<int>(body.size()) > w)
    return std::string(static_cast<std::size_t>(w), '*');
  std::string out(static_cast<std::size_t>(w) - body.size(), ' ');
  if (!out.empty()) {  // room for the zero before the point
    out.back() = neg ? '-' : '0';
    if (neg) body[0] = '0';
  }
  return out + body;
}

const Layout& layout_of(char op, int w, int d) {
  static std::map<std::tuple<char, int, int>, Layout> cache;
  auto key = std::make_tuple(op, w, d);
  auto it = cache.find(key);
  if (it == cache.end()) {
    char text[32];
    std::snprintf(text, sizeof text, "(%c%d.%d)", op, w, d);
    it = cache.emplace(key, Layout(text)).first;
  }
  return it->second;
}

struct Field {
  int w, d;
  double x;
};

// Checks every field, the value as a double and (when it is one) as a
// float; reports the first few differences.
void check_fields(char op, const std::vector<Field>& fields) {
  int bad = 0;
  for (const Field& f : fields) {
    const std::string want =
        op == 'F' ? fixed_reference(f.w, f.d, f.x) : exp_reference(f.w, f.d, f.x);
    const Layout& L = layout_of(op, f.w, f.d);
    const std::string got = format(L, {f.x});
    std::string got_f = got;
    const float xf = static_cast<float>(f.x);
    if (static_cast<double>(xf) == f.x && std::signbit(xf) == std::signbit(f.x))
      got_f = format(L, {xf});
    if (got != want || got_f != want) {
      ADD_FAILURE() << op << f.w << "." << f.d << " of " << std::hexfloat << f.x
                    << std::defaultfloat << " (" << f.x << "): \"" << got << "\" (float \"" << got_f
                    << "\"), expected \"" << want << "\"";
      if (++bad == 10) return;
    }
  }
}

// Values of every kind, with widths and decimals the listings use and more.
std::vector<Field> many_fields(char op) {
  std::mt19937_64 rng(op == 'F' ? 20261216 : 20261217);
  std::vector<Field> v;
  auto wd = [&](int& w, int& d) {
    const bool e = op == 'E';
    d = static_cast<int>(rng() % (e ? 12 : 13)) + (e ? 1 : 0);
    w = std::max(1, d + static_cast<int>(rng() % 14));
  };
  auto push = [&](double x) {
    int w, d;
    wd(w, d);
    v.push_back({w, d, x});
  };
  // random floats over every magnitude, and of the magnitudes of the listings
  for (int k = 0; k < 60000; ++k) {
    const auto bits = static_cast<std::uint32_t>(rng());
    const float f = std::bit_cast<float>(bits);
    if (std::isfinite(f)) push(f);
  }
  std::uniform_real_distribution<double> mag(-8.0, 8.0);
  for (int k = 0; k < 60000; ++k) {
    const double x = std::pow(10.0, mag(rng)) * (rng() % 2 ? -1 : 1);
    push(static_cast<float>(x));
    push(x);
  }
  // random doubles over every magnitude
  for (int k = 0; k < 30000; ++k) {
    const double x = std::bit_cast<double>(rng());
    if (std::isfinite(x)) push(x);
  }
  // exact ties: j / 2^k has k decimals, a tie at k - 1 of them
  for (int k = 1; k <= 24; ++k)
    for (int r = 0; r < 300; ++r) {
      const double x = static_cast<double>(rng() % 2000000 * 2 + 1) / std::ldexp(1.0, k);
      const int d = k - 1;
      if (op == 'F') {
        v.push_back({d + 9, d, x});
        v.push_back({d + 9, d, -x});
        v.push_back({std::max(d, 1), d, x});
      } else {
        // the same ties under E: as many significant digits as the tie has
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", d, x);
        int sig = 0;
        for (const char* p = buf; *p; ++p) sig += *p >= '0' && *p <= '9';
        if (x < 1) sig -= 1;
        if (sig >= 1 && sig <= 17) v.push_back({sig + 8, sig, x});
      }
    }
  // either side of a rounding up to the next power of ten
  for (int k = -12; k <= 20; ++k)
    for (int d = 0; d <= 9; ++d) {
      const double edge = op == 'F'
                              ? std::pow(10.0, k) - 0.5 * std::pow(10.0, -d)
                              : std::pow(10.0, k) * (1 - 0.5 * std::pow(10.0, -std::max(d, 1)));
      for (double x : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 1e300),
                       static_cast<double>(static_cast<float>(edge)),
                       static_cast<double>(std::nextafter(static_cast<float>(edge), 0.0f)),
                       static_cast<double>(std::nextafter(static_cast<float>(edge), 1e30f)),
                       std::pow(10.0, k), std::nextafter(std::pow(10.0, k), 0.0)})
        for (int w = std::max(d, 1); w <= d + 22; w += 3) {
          const int dd = op == 'E' ? std::max(d, 1) : d;
          v.push_back({w, dd, x});
          v.push_back({w, dd, -x});
        }
    }
  // zeros, subnormals, the largest values
  const double specials[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             std::numeric_limits<double>::max(),
                             1e-300,
                             0.5,
                             -0.5,
                             0.05,
                             0.005,
                             9.5,
                             99.5,
                             1e18,
                             1.8446744073709552e19,
                             9.2233720368547758e18};
  for (double x : specials)
    for (int d = op == 'E' ? 1 : 0; d <= 14; ++d)
      for (int w = std::max(d, 1); w <= d + 24; ++w) v.push_back({w, d, x});
  return v;
}

TEST(LayoutFields, FixedFieldsRoundTheExactValueAsPrintfDoes) {
  check_fields('F', many_fields('F'));
}

TEST(LayoutFields, ExponentFieldsRoundTheExactValueAsPrintfDoes) {
  check_fields('E', many_fields('E'));
}

// The fields of the section listings, every value of a fine grid: the
// elevations and stations of "(A2,F6.2,9F8.2)" and values of a few units
// in the last place on either side of each hundredth.
TEST(LayoutFields, SectionRecordsOverAFineGridOfValues) {
  const Layout& L = KAV_LAYOUT("(A2,F6.2,9F8.2)");
  int bad = 0;
  for (int c = -200000; c <= 1200000 && bad < 10; c += 7) {
    const float base = static_cast<float>(c / 200.0);  // halves of a hundredth
    float vals[10];
    float x = base;
    for (int k = 0; k < 5; ++k) x = std::nextafter(x, -1e30f);
    for (float& v : vals) {
      v = x;
      x = std::nextafter(x, 1e30f);
    }
    std::string want = "GR" + fixed_reference(6, 2, vals[0]);
    for (int k = 1; k < 10; ++k) want += fixed_reference(8, 2, vals[k]);
    const std::string got = format(L, {"GR", std::span<const float>(vals)});
    if (got != want) {
      ADD_FAILURE() << "\"" << got << "\", expected \"" << want << "\"";
      ++bad;
    }
  }
}

}  // namespace
}  // namespace kav
