// Fixed-column records: the layout notation of every card and listing line.
//
// A layout such as "(A2,I6,9I8)" is parsed once into a Layout (use
// KAV_LAYOUT("...") at the call site: a function-local static parses it on
// first use) and then drives both reading and writing:
//   Iw, Fw.d, Ew.d, Gw.d, Aw, A, nX, Tc, 'text', /, repeat counts nI8,
//   groups n(...); when the layout is exhausted and values remain, the line
//   ends and the layout resumes at its last top-level group (or its start).
//
// Writing: write(unit, L, values...) with int, float, double, text
// (const char*, std::string, std::string_view, Text<N>) and lists
// (std::span<const float>, std::span<const int>). Lines end with CR LF.
// Reading: read(unit, L, refs...) with int&, float&, double&, Text<N>&,
// std::span<char> (a text variable), std::span<float>, std::span<int>.
// A bad numeric field (a number too large for its variable included), a line
// needed after the end of the file, and a numeric field past the end of the
// last line of a file that ends without a line end (a record cut short) end
// the run with a diagnostic naming the unit, the file, the line number and
// the line.
// Callers pass the types the items expect; otherwise a real under I is taken
// as its whole part, an integer under F, E or G as a real, and a text under a
// numeric item as Aw. A text item met on input skips its columns.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/table.h"

namespace kav {

class Layout {
 public:
  explicit Layout(std::string_view text);
  std::string_view text() const { return text_; }

  // Parsed form: a flat list of items; a group is an OPEN item and a CLOSE
  // item that refer to each other. A group that holds one text only, such as
  // 50('*'), is stored as that text repeated.
  struct Item {
    enum Op : unsigned char { I, F, E, G, A, X, T, TEXT, SLASH, OPEN, CLOSE };
    Op op;
    int rep;   // repeat count (data items, '/', OPEN)
    int w;     // width; A: 0 when no width is given; X: columns; T: column; TEXT: offset
    int d;     // decimals (F, E, G); TEXT: length
    int link;  // OPEN: index of its CLOSE; CLOSE: index of its OPEN
  };
  static constexpr int MAX_DEPTH = 16;  // nesting of groups
  static constexpr int MAX_WIDTH = 1000;

  const std::vector<Item>& items() const { return items_; }
  // Index of the item where an exhausted layout resumes on a new line.
  int resume() const { return resume_; }
  // Whether the items from resume() to the end hold a data item (else values
  // left at the end of the layout cannot be placed).
  bool resume_has_data() const { return resume_has_data_; }
  std::string_view literal(const Item& t) const {
    return std::string_view(lits_).substr(static_cast<std::size_t>(t.w),
                                          static_cast<std::size_t>(t.d));
  }

 private:
  void parse();
  std::string text_;
  std::string lits_;
  std::vector<Item> items_;
  int resume_ = 0;
  bool resume_has_data_ = false;
};

#define KAV_LAYOUT(TEXT)                          \
  ([]() -> const ::kav::Layout& {                 \
    static const ::kav::Layout kav_layout_{TEXT}; \
    return kav_layout_;                           \
  }())

// A value handed to the writer.
struct OutArg {
  enum Kind : unsigned char { INT, REAL, TEXT, FLOATS, INTS } kind;
  union {
    long i;
    double d;
    struct {
      const char* p;
      std::size_t n;
    } s;
    struct {
      const float* p;
      std::size_t n;
    } f;
    struct {
      const int* p;
      std::size_t n;
    } n;
  };
  OutArg(int v) : kind(INT), i(v) {}
  OutArg(long v) : kind(INT), i(v) {}
  OutArg(float v) : kind(REAL), d(v) {}
  OutArg(double v) : kind(REAL), d(v) {}
  OutArg(const char* v) : kind(TEXT), s{v, std::char_traits<char>::length(v)} {}
  OutArg(std::string_view v) : kind(TEXT), s{v.data(), v.size()} {}
  OutArg(const std::string& v) : kind(TEXT), s{v.data(), v.size()} {}
  template <int N>
  OutArg(const Text<N>& v) : kind(TEXT), s{v.c, static_cast<std::size_t>(N)} {}
  OutArg(std::span<const float> v) : kind(FLOATS), f{v.data(), v.size()} {}
  OutArg(std::span<const int> v) : kind(INTS), n{v.data(), v.size()} {}
};

// A variable handed to the reader.
struct InArg {
  enum Kind : unsigned char { INT, REAL, DOUBLE, TEXT, FLOATS, INTS } kind;
  union {
    int* i;
    float* f;
    double* d;
    struct {
      char* p;
      std::size_t n;
    } s;
    struct {
      float* p;
      std::size_t n;
    } fl;
    struct {
      int* p;
      std::size_t n;
    } il;
  };
  InArg(int& v) : kind(INT), i(&v) {}
  InArg(float& v) : kind(REAL), f(&v) {}
  InArg(double& v) : kind(DOUBLE), d(&v) {}
  template <int N>
  InArg(Text<N>& v) : kind(TEXT), s{v.c, static_cast<std::size_t>(N)} {}
  InArg(std::span<char> v) : kind(TEXT), s{v.data(), v.size()} {}
  InArg(std::span<float> v) : kind(FLOATS), fl{v.data(), v.size()} {}
  InArg(std::span<int> v) : kind(INTS), il{v.data(), v.size()} {}
};

// Formats values into lines (without line ends); the core of write().
// The lines replace the former content of the vector.
void format_lines(const Layout& L, std::span<const OutArg> args, std::vector<std::string>& lines);
std::string format(const Layout& L, std::initializer_list<OutArg> args);  // lines joined by '\n'

void write_args(int unit, const Layout& L, std::span<const OutArg> args);
inline void write(int unit, const Layout& L, std::initializer_list<OutArg> args = {}) {
  write_args(unit, L, std::span<const OutArg>(args.begin(), args.size()));
}
template <class... A>
void write(int unit, const Layout& L, const A&... a) {
  const OutArg args[] = {OutArg(a)...};
  write_args(unit, L, std::span<const OutArg>(args, sizeof...(A)));
}

// As write, the lines appended to text, each ended by CR LF as a unit's file
// holds them: a block that units::put_block writes later (so that blocks can
// be formatted on several threads and written in their order).
void write_text_args(std::string& text, const Layout& L, std::span<const OutArg> args);
template <class... A>
void write_text(std::string& text, const Layout& L, const A&... a) {
  const OutArg args[] = {OutArg(a)...};
  write_text_args(text, L, std::span<const OutArg>(args, sizeof...(A)));
}

// Reads one record (and its continuation lines) from a unit.
void read_args(int unit, const Layout& L, std::span<const InArg> args);
template <class... A>
void read(int unit, const Layout& L, A&&... a) {
  const InArg args[] = {InArg(a)...};
  read_args(unit, L, std::span<const InArg>(args, sizeof...(A)));
}
// Reads from given lines (tests); lines are consumed from the front.
// last_cut: the last line ends its file without a line end, so that a field
// past its end is a record cut short by the end of the file.
void read_lines(std::span<const std::string_view> lines, const Layout& L,
                std::span<const InArg> args, bool last_cut = false);
// A diagnostic f of read_lines over the lines of an input record whose first
// line is line `first` of its file, raised again to name that file's line:
// "given lines, line k..." becomes where + (first + k - 1) + "...", any other
// message where + first + ": " + message. where ends with "line ".
[[noreturn]] void fault_at_input_line(const Fatal& f, const std::string& where, int first);

// Reads one record and writes the values as understood, with the same layout,
// to each echo unit (the card echo, unit 3, and for some cards also 13, 14, 21).
void read_echo_args(int unit, std::initializer_list<int> echo, const Layout& L,
                    std::span<const InArg> args);
template <class... A>
void read_echo(int unit, std::initializer_list<int> echo, const Layout& L, A&&... a) {
  const InArg args[] = {InArg(a)...};
  read_echo_args(unit, echo, L, std::span<const InArg>(args, sizeof...(A)));
}

// A value of a card that no river has (or that its card contradicts): the
// run ends with STATUS_RECORD, naming the unit, the file, the line and the
// columns of the field, then what is wrong.
[[noreturn]] void impossible_value(int unit, int line, int first_column, int last_column,
                                   const std::string& what);

// Skips n heading lines (each read with "(1X)" and ignored). The last of
// them is remembered for the check of the record that follows it.
void skip_headings(int unit, int n = 1);

// The check of a record read right after a heading (read() makes it; a
// reader that takes its lines itself calls it with the record's first line
// and its number): when the heading line carries the record's label (two
// columns, not blank) and reads as the record itself, a heading line is
// missing or a card is out of place, and the run ends naming the unit, the
// file and the line.
void check_heading(int unit, int line_no, std::string_view first, const Layout& L,
                   std::span<const InArg> args);

}  // namespace kav
