// The layout interpreter: field editing of cards and listings, continuation
// lines, diagnostics of unreadable cards, and the files behind the units.
#include "common/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/stop.h"
#include "common/units.h"

namespace kav {
namespace {

namespace fs = std::filesystem;

constexpr double INF = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Writing

struct WriteCase {
  const char* layout;
  std::vector<OutArg> values;
  const char* expected;  // lines joined by '\n'
};

TEST(LayoutWrite, FieldsAndLinesAsTheListingsShowThem) {
  const char* s39 = "123456789012345678901234567890123456789";
  Text<4> untouched{};
  const float list[] = {1.5f, 2.25f, -3.0f, 4.0f};
  const WriteCase cases[] = {
      // Fw.d: rounded to d decimals, a zero before the point when there is room
      {"(F8.2)", {100000.0}, "********"},
      {"(F8.2)", {99999.994}, "99999.99"},
      {"(F8.2)", {99999.996}, "********"},  // rounds up to 100000.00
      {"(F5.2)", {0.5}, " 0.50"},
      {"(F4.3)", {0.5}, ".500"},  // no room for the zero
      {"(F4.2)", {-0.5}, "-.50"},
      {"(F3.2)", {-0.5}, "***"},
      {"(F5.2)", {-0.001}, "-0.00"},  // a negative value keeps its sign at zero
      {"(F6.0)", {12.0}, "   12."},
      {"(F2.0)", {0.4}, "0."},  // without decimals the zero must stand
      {"(F1.0)", {0.4}, "*"},
      // ties of the exact binary value go to the even digit; 0.1f is not a tie
      {"(F5.2,F5.2,F5.1)", {0.125, 0.375, 0.25}, " 0.12 0.38  0.2"},
      {"(F12.10)", {0.1f}, "0.1000000015"},
      // Ew.d
      {"(E10.3)", {12.5}, " 0.125E+02"},
      {"(E9.3)", {-12.5}, "-.125E+02"},
      {"(E10.3)", {0.0}, " 0.000E+00"},
      {"(E10.3)", {9.9996}, " 0.100E+02"},
      {"(E10.3,E10.3)",
       {1e100, 1e-100},
       " 0.100+101 0.100E-99"},  // three-digit exponent drops the E
      {"(E7.3)", {1e100}, "*******"},
      // Gw.d: fixed form with d significant digits and four blanks in 0.1 <= m < 10^d
      {"(G10.3)", {12.5}, "  12.5    "},
      {"(G10.3)", {0.0}, "  0.00    "},
      {"(G10.3)", {0.5}, " 0.500    "},
      {"(G10.3)", {9.9996}, "  10.0    "},
      {"(G10.3)", {100.0}, "  100.    "},
      {"(G10.3)", {999.6}, " 0.100E+04"},
      {"(G10.3)", {0.0999}, " 0.999E-01"},
      {"(G10.3)", {0.099996}, " 0.100    "},
      // the form follows the value rounded to d digits: 99.95f is 99.9499969...
      {"(G10.3)", {99.95f}, "  99.9    "},
      {"(G6.3)", {0.5}, "******"},  // the fixed part does not fit w-4 columns
      {"(G20.10)", {0.1f}, "    0.1000000015    "},
      // Iw
      {"(I6,I3,I3)", {-5, 1000, -99}, "    -5***-99"},
      {"(I5,I5)", {3.7, -3.7}, "    3   -3"},  // a real under I: its whole part
      {"(F6.2)", {3}, "  3.00"},               // an integer under F
      // infinity and not-a-number
      {"(F10.2,F8.2,F7.2,F3.2)", {INF, INF, -INF, -INF}, "  InfinityInfinity   -Inf***"},
      {"(F3.2,F2.2)", {std::nan(""), std::nan("")}, "NaN**"},
      // Aw: the first w characters, or right-justified after blanks
      {"(A38)", {s39}, "12345678901234567890123456789012345678"},
      {"(A5,A1,A)", {"ab", "ab", "abc"}, "   abaabc"},
      {"(A4,'|')", {untouched}, "    |"},  // untouched text shows as blanks
      // texts, repeats, positions
      {"('it''s',I2)", {5}, "it's 5"},
      {"(3('*'),2X,'-')", {}, "***  -"},
      {"(T5,'ab',T2,'x')", {}, " x  ab"},  // T backwards overwrites
      {"(I5,5X)", {3}, "    3"},           // columns skipped at the end are not written
      {"(I5,T20)", {3}, "    3"},
      {"(I5,'a',I5,'b')", {1}, "    1a"},  // text before the first unfed item stands
      {"(I5,/)", {1}, "    1\n"},
      {"('1',/,/)", {}, "1\n\n"},
      {"(/,1X,'X=',F6.2)", {}, "\n X="},
      {"(2/,'a')", {}, "\n\na"},
      // exhausted layouts resume at the last top-level group, or at the start
      {"(3I4)", {1, 2, 3, 4, 5, 6, 7}, "   1   2   3\n   4   5   6\n   7"},
      {"(I4,2(I3,'x'),I2)", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "   1  2x  3x 4\n  5x  6x 7\n  8x  9x"},
      {"(1X,I2,2(1X,2(I2)))",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
       "  1  2 3  4 5\n  6 7  8 9\n 1011 1213\n 14"},
      {"(A2,1(F6.2,2F8.2))",
       {"XX", std::span<const float>(list)},
       "XX  1.50    2.25   -3.00\n  4.00"},
      {"(T2,18(I5,2X))", {1, 2}, "     1      2"},
  };
  for (const WriteCase& c : cases) {
    Layout L(c.layout);
    std::vector<std::string> lines;
    format_lines(L, c.values, lines);
    std::string joined;
    for (std::size_t k = 0; k < lines.size(); ++k) joined += (k ? "\n" : "") + lines[k];
    EXPECT_EQ(joined, c.expected) << c.layout;
  }
}

TEST(LayoutWrite, ALayoutWithoutRoomForTheRemainingValuesEndsTheRun) {
  const char* layouts[] = {"(1X)", "(I5,1('x'))", "('a',3X)"};
  for (const char* l : layouts) {
    Layout L(l);
    try {
      format(L, {1, 2});
      ADD_FAILURE() << l << " took values it has no item for";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_RECORD);
      EXPECT_NE(f.message.find(l), std::string::npos) << f.message;
    }
  }
}

TEST(LayoutParse, MalformedLayoutsEndTheRunNamingTheLayout) {
  const char* bad[] = {
      "I5",      "(I5",    "(I5))",  "(I5,)",     "(,I5)",
      "(Q5)",    "(F8)",   "(F8.)",  "(E10.0)",   "(G10.0)",
      "(I0)",    "('abc)", "(2T5)",  "(T)",       "(0I5)",
      "(I5 I6)", "(1())",  "(I5.2)", "(E10.3E2)", "(A2,(((((((((((((((((I5))))))))))))))))))",
      "(I2000)",
  };
  for (const char* text : bad) {
    try {
      Layout L(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_RECORD);
      EXPECT_NE(f.message.find(text), std::string::npos) << f.message;
    }
  }
}

TEST(LayoutParse, BlanksLowerCaseAndSlashesWithoutCommasAreAccepted) {
  EXPECT_EQ(format(Layout(" ( i3 , 2 f6.1 /'x' ) "), {1, 2.0, 3.0}), "  1   2.0   3.0\nx");
  EXPECT_EQ(format(Layout("(\"a\"\"b\",a)"), {"c"}), "a\"bc");
  EXPECT_EQ(format(Layout("()"), {}), "");
}

// ---------------------------------------------------------------------------
// Reading

enum Kind { INTEGER, SINGLE, DOUBLE };
struct ReadCase {
  const char* layout;
  const char* line;
  Kind kind;
  double expected;
};

TEST(LayoutRead, FieldsAsTheCardsAreUnderstood) {
  const ReadCase cases[] = {
      // Iw: sign and digits; blanks are ignored; blank or sign only is zero
      {"(I6)", "     5", INTEGER, 5},
      {"(I6)", "      ", INTEGER, 0},
      {"(I6)", "", INTEGER, 0},  // columns beyond the line read as blanks
      {"(I6)", "    5", INTEGER, 5},
      {"(I6)", " - 5", INTEGER, -5},
      {"(I6)", "1 2 3", INTEGER, 123},
      {"(I6)", "    +", INTEGER, 0},
      {"(I11)", "-2147483648", INTEGER, -2147483648.0},
      {"(2X,I3)", "99123456", INTEGER, 123},
      {"(T4,I2)", "12345678", INTEGER, 45},
      // Fw.d: without a point the last d digits before the exponent are the fraction
      {"(F8.2)", "    1234", SINGLE, 12.34f},
      {"(F8.2)", "   12.34", SINGLE, 12.34f},
      {"(F8.2)", "    1.E2", SINGLE, 100},
      {"(F8.2)", "     1E2", SINGLE, 1},
      {"(F6.3)", "  -0.5", SINGLE, -0.5},
      {"(F6.2)", "  12.5", SINGLE, 12.5},
      {"(F6.0)", "    12", SINGLE, 12},
      {"(F8.2)", "  1.5D+1", SINGLE, 15},
      {"(F8.2)", "   1.5+2", SINGLE, 150},
      {"(F8.2)", "   1.5-2", SINGLE, 0.015f},
      {"(F8.2)", " 1 2 . 5", SINGLE, 12.5},
      {"(F8.2)", "      - ", SINGLE, 0},
      {"(F8.2)", "      0.", SINGLE, 0},
      {"(F8.2)", "     -.5", SINGLE, -0.5},
      {"(E12.3)", "     1.5e-3 ", SINGLE, 1.5e-3f},
      {"(G10.2)", "      -250", SINGLE, -2.5},
      {"(F8.2)", "   1E-50", SINGLE, 0},
      // one rounding from the decimal digits: halfway values go to even, and
      // a value just above half a unit of a float rounds up, which rounding
      // through a double would lose
      {"(F10.0)", "  16777217", SINGLE, 16777216},
      {"(F10.0)", "  16777217", DOUBLE, 16777217},
      {"(F32.0)", "1.000000059604644775390625000001", SINGLE, 1.00000011920928955078125},
      {"(F8.1)", "     0.1", DOUBLE, 0.1},
      {"(F8.0)", "   1D300", DOUBLE, 1e300},
  };
  for (const ReadCase& c : cases) {
    std::string_view lines[] = {c.line};
    Layout L(c.layout);
    int i = -1;
    float f = -1;
    double d = -1;
    if (c.kind == INTEGER) {
      InArg a[] = {InArg(i)};
      read_lines(lines, L, a);
      EXPECT_EQ(i, c.expected) << c.layout << " \"" << c.line << "\"";
    } else if (c.kind == SINGLE) {
      InArg a[] = {InArg(f)};
      read_lines(lines, L, a);
      EXPECT_EQ(f, static_cast<float>(c.expected)) << c.layout << " \"" << c.line << "\"";
    } else {
      InArg a[] = {InArg(d)};
      read_lines(lines, L, a);
      EXPECT_EQ(d, c.expected) << c.layout << " \"" << c.line << "\"";
    }
  }
}

TEST(LayoutRead, TextFieldsFillOrCutTheVariable) {
  std::string_view lines[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
  Text<8> a, b, c, d;
  InArg args[] = {InArg(a), InArg(b), InArg(c), InArg(d)};
  // A4 is stored left-justified; A12 keeps its rightmost 8; A takes 8; A8 past the line is blank
  read_lines(lines, Layout("(A4,A12,A,T25,A8)"), args);
  EXPECT_EQ(a.view(), "ABCD    ");
  EXPECT_EQ(b.view(), "IJKLMNOP");
  EXPECT_EQ(c.view(), "QRSTUVWX");
  EXPECT_EQ(d.view(), "YZ      ");
}

TEST(LayoutRead, ContinuationLinesFollowTheLastTopLevelGroup) {
  struct Case {
    const char* layout;
    std::vector<std::string_view> lines;
    int count;                // values after the label
    std::vector<int> expect;  // the values as integers
  };
  const Case cases[] = {
      // ten values on the first line (columns 3-8, 9-16 ...), ten from column 1 on the next
      {"(A2,1(F6.2,9F8.2))",
       {"XX  1.00    2.00    3.00    4.00    5.00    6.00    7.00    8.00    9.00   10.00",
        " 11.00   12.00   13.00   14.00   15.00   16.00   17.00   18.00   19.00   20.00"},
       20,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
      // columns 1-8 of the further lines stay unread
      {"(A2,I6,1(T9,9I8))",
       {"XX     7       1       2       3       4       5       6       7       8       9",
        "99999999      10      11      12"},
       13,
       {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"(A2,1(T3,F6.2,9F8.2))",
       {"XX  1.00    2.00    3.00    4.00    5.00    6.00    7.00    8.00    9.00   10.00",
        "ZZ 11.00   12.00"},
       12,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      // a card shorter than its layout reads its missing fields as zero
      {"(A2,I6,9I8)", {"XX     3       4"}, 10, {3, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
      // '/' goes on to the next line
      {"(A2,I6,/,I8)", {"XX     3       4", "       5"}, 2, {3, 5}},
  };
  for (const Case& c : cases) {
    Text<2> label;
    std::vector<float> v(static_cast<std::size_t>(c.count), -1.0f);
    InArg args[] = {InArg(label), InArg(std::span<float>(v))};
    read_lines(c.lines, Layout(c.layout), args);
    EXPECT_EQ(label.view(), "XX") << c.layout;
    std::vector<int> got(v.begin(), v.end());
    EXPECT_EQ(got, c.expect) << c.layout;
  }
}

TEST(LayoutRead, AnUnreadableFieldEndsTheRunNamingFieldAndLine) {
  struct Case {
    const char* layout;
    const char* line;
    bool integer;
    const char* field;
  };
  const Case cases[] = {
      {"(A2,I6)", "XX   5.0", true, "\"   5.0\""},  // a point in an integer field
      {"(A2,I6)", "XX  5a  ", true, "\"  5a  \""},
      {"(I6)", "  +-5 ", true, "\"  +-5 \""},
      {"(I11)", "2147483648", true, "\"2147483648 \""},  // beyond 4-byte integers
      {"(F8.2)", "   1.2.3", false, "\"   1.2.3\""},
      {"(F8.2)", "    1.5E", false, "\"    1.5E\""},  // an exponent without digits
      {"(F8.2)", "     12x", false, "\"     12x\""},
      {"(F8.2)", "     inf", false, "\"     inf\""},
      // numbers beyond the range of a 4-byte real are no values either
      {"(F8.2)", "    1E50", false, "\"    1E50\" overflows a 4-byte real"},
      {"(F8.2)", "   1e999", false, "\"   1e999\" overflows a 4-byte real"},
      {"(F8.2)", "   1.e39", false, "\"   1.e39\" overflows a 4-byte real"},
      {"(F8.2)", "  -1.e39", false, "\"  -1.e39\" overflows a 4-byte real"},
      {"(F8.2)", "    1e41", false, "\"    1e41\" overflows a 4-byte real"},  // 1e39
      {"(F8.2)", "   1.5Q2", false, "\"   1.5Q2\""},
      // a point or an exponent without a digit before it: only a blank field
      // or a lone sign reads as zero
      {"(F8.2)", "      e5", false, "\"      e5\""},
      {"(F8.2)", "      d3", false, "\"      d3\""},
      {"(F8.2)", "       .", false, "\"       .\""},
      {"(F8.2)", "     .e1", false, "\"     .e1\""},
      {"(F8.2)", "      +.", false, "\"      +.\""},
      {"(F8.2)", "   -.E2 ", false, "\"   -.E2 \""},
  };
  for (const Case& c : cases) {
    std::string_view lines[] = {c.line};
    Text<2> label;
    int i;
    float f;
    try {
      if (std::string_view(c.layout).starts_with("(A2")) {
        InArg a[] = {InArg(label), InArg(i)};
        read_lines(lines, Layout(c.layout), a);
      } else if (c.integer) {
        InArg a[] = {InArg(i)};
        read_lines(lines, Layout(c.layout), a);
      } else {
        InArg a[] = {InArg(f)};
        read_lines(lines, Layout(c.layout), a);
      }
      ADD_FAILURE() << c.layout << " read \"" << c.line << "\"";
    } catch (const Fatal& e) {
      EXPECT_EQ(e.status, STATUS_RECORD);
      EXPECT_NE(e.message.find(c.field), std::string::npos) << e.message;
      EXPECT_NE(e.message.find(std::string("\"") + c.line + "\""), std::string::npos) << e.message;
    }
  }
}

// ---------------------------------------------------------------------------
// Units: files behind the reader and writer

class LayoutFiles : public ::testing::Test {
 protected:
  fs::path dir_;
  void SetUp() override {
    units::reset();
    std::string t = (fs::temp_directory_path() / "kav_layout_XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    units::reset();
    fs::remove_all(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  void put(const char* name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string get(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(LayoutFiles, WrittenLinesEndWithCarriageReturnAndLineFeed) {
  units::open_created(4, path("list.out"));
  write(4, KAV_LAYOUT("('1',T5,'N=',I3,/,F6.2)"), 12, 2.5f);
  write(4, KAV_LAYOUT("(1X)"));
  units::close(4);
  EXPECT_EQ(get("list.out"), "1   N= 12\r\n  2.50\r\n\r\n");
}

TEST_F(LayoutFiles, CardsEndingWithCrLfOrLfReadAlikeAndTheEchoShowsTheValuesRead) {
  put("deck.dat", "heading one\r\nheading two\nXX  1234    12.5\r\nYY     7\n");
  units::open_existing(5, path("deck.dat"));
  units::open_created(3, path("echo.out"));
  units::open_created(13, path("copy.out"));
  skip_headings(5, 2);
  Text<2> label;
  float a = 0, b = 0;
  read_echo(5, {3, 13}, KAV_LAYOUT("(A2,F6.2,F8.2)"), label, a, b);
  EXPECT_EQ(label.view(), "XX");
  EXPECT_EQ(a, 12.34f);
  EXPECT_EQ(b, 12.5f);
  int n = 0;
  read(5, KAV_LAYOUT("(A2,I6)"), label, n);
  EXPECT_EQ(n, 7);
  units::close(3);
  units::close(13);
  EXPECT_EQ(get("echo.out"), "XX 12.34   12.50\r\n");
  EXPECT_EQ(get("copy.out"), "XX 12.34   12.50\r\n");
}

TEST_F(LayoutFiles, ContinuationLinesAreEchoedAsRead) {
  put("deck.dat", "XX     2       1       2\n               3\n");
  units::open_existing(5, path("deck.dat"));
  units::open_created(3, path("echo.out"));
  Text<2> label;
  int n = 0;
  int v[3] = {};
  read_echo(5, {3}, KAV_LAYOUT("(A2,I6,1(T9,2I8))"), label, n, std::span<int>(v));
  EXPECT_EQ(v[2], 3);
  units::close(3);
  EXPECT_EQ(get("echo.out"), "XX     2       1       2\r\n               3\r\n");
}

// Input is read in blocks as it is needed: lines across the end of a block,
// lines of the longest length read, a CR LF pair split between two blocks, a
// last line without its line end, and the views of the lines of one record
// staying valid while its further lines are read (a time level spans up to
// 134 lines).
TEST_F(LayoutFiles, LinesReadInBlocksComeOutWhole) {
  std::vector<std::string> want;
  std::string bytes;
  for (int k = 0; k < 3000; ++k) {
    const std::size_t longest = units::MAX_LINE - 4;  // and the digits of k
    std::string line(k % 7 == 0 ? longest - k % 29 : k % 97, static_cast<char>('a' + k % 26));
    line += std::to_string(k);
    want.push_back(line);
    bytes += line + (k % 2 ? "\r\n" : "\n");
  }
  want.push_back("last line without its end");
  bytes += want.back();
  put("long.dat", bytes);
  units::open_existing(7, path("long.dat"));
  std::vector<std::string_view> held;
  std::size_t k = 0;
  std::string_view line;
  while (units::try_next_line(7, line)) {
    ASSERT_LT(k, want.size());
    EXPECT_EQ(line, want[k]) << "line " << k + 1;
    held.push_back(line);
    if (held.size() == 135) {
      for (std::size_t j = 0; j < held.size(); ++j)
        ASSERT_EQ(held[j], want[k + 1 - held.size() + j]) << "held line " << j;
      held.clear();
    }
    ++k;
    EXPECT_EQ(units::line_number(7), static_cast<int>(k));
  }
  EXPECT_EQ(k, want.size());
  EXPECT_FALSE(units::try_next_line(7, line));
}

// A line longer than any card (a file with no line ends, a binary file) ends
// the run naming the file and the line, before it is held in full.
TEST_F(LayoutFiles, ALineLongerThanTheLongestRecordEndsTheRun) {
  for (std::size_t extra : {std::size_t{1}, std::size_t{100000}}) {
    SCOPED_TRACE(extra);
    put("long.dat", "XX     1\r\n" + std::string(units::MAX_LINE, 'x') + "\r\n" +
                        std::string(units::MAX_LINE + extra, '7') + "\r\nXX     2\n");
    units::open_existing(7, path("long.dat"));
    std::string_view line;
    ASSERT_TRUE(units::try_next_line(7, line));
    ASSERT_TRUE(units::try_next_line(7, line));
    EXPECT_EQ(line.size(), units::MAX_LINE);
    try {
      units::try_next_line(7, line);
      FAIL() << "a line of " << units::MAX_LINE + extra << " characters was read";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_RECORD);
      EXPECT_NE(f.message.find("long.dat\"): line 3 is longer than 1024 characters"),
                std::string::npos)
          << f.message;
    }
    units::close(7);
  }
}

// A unit opened on the file of another open unit (through a link, or
// another spelling of its name) loses what one of them writes: the second
// open is refused, naming both units and where their names come from, and
// the file is not emptied. Two inputs may share a file.
TEST_F(LayoutFiles, AnOutputOnTheFileOfAnotherOpenUnitIsRefused) {
  put("deck.dat", "XX     1\n");
  fs::create_symlink(dir_ / "deck.dat", dir_ / "link.dat");
  units::open_existing(5, path("deck.dat"), "line 1 of the control file \"ctl\"");
  units::open_existing(11, path("link.dat"));  // two inputs: allowed
  units::open_created(4, path("list.out"), "line 2 of the control file \"ctl\"");
  fs::create_symlink(dir_ / "list.out", dir_ / "echo.out");
  write(4, KAV_LAYOUT("(A)"), "written first");
  const struct {
    const char* name;
    const char* other;  // the open unit it clashes with
  } cases[] = {{"link.dat", "unit 5 (file \""}, {"echo.out", "unit 4 (file \""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      units::open_created(3, path(c.name), "line 5 of the control file \"ctl\"");
      FAIL() << "opened";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_FILESET);
      EXPECT_NE(f.message.find(c.other), std::string::npos) << f.message;
      EXPECT_NE(f.message.find("named by line 5 of the control file"), std::string::npos)
          << f.message;
      EXPECT_NE(f.message.find("are one file"), std::string::npos) << f.message;
    }
    EXPECT_FALSE(units::is_open(3));
  }
  units::close(4);
  EXPECT_EQ(get("list.out"), "written first\r\n");
  units::close(5);
  EXPECT_EQ(get("deck.dat"), "XX     1\n");
}

TEST_F(LayoutFiles, AnUnreadableCardNamesTheUnitTheFileAndTheLine) {
  put("deck.dat", "XX     1\nXX   5.0\n");
  units::open_existing(5, path("deck.dat"));
  Text<2> label;
  int n;
  read(5, KAV_LAYOUT("(A2,I6)"), label, n);
  try {
    read(5, KAV_LAYOUT("(A2,I6)"), label, n);
    FAIL() << "5.0 was read as an integer";
  } catch (const Fatal& f) {
    EXPECT_EQ(f.status, STATUS_RECORD);
    EXPECT_NE(f.message.find("unit 5"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find(path("deck.dat")), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("line 2"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("columns 3-8"), std::string::npos) << f.message;
  }
}

TEST_F(LayoutFiles, ALineNeededAfterTheEndOfTheFileEndsTheRun) {
  put("deck.dat", "one heading\nXX     1       2\n");
  struct Case {
    const char* what;
    void (*step)();
  };
  const Case cases[] = {
      {"heading", [] { skip_headings(5, 3); }},
      {"continuation line",
       [] {
         skip_headings(5, 1);
         int v[3];
         read(5, KAV_LAYOUT("(8X,1(T9,2I8))"), std::span<int>(v));
       }},
      {"slash",
       [] {
         skip_headings(5, 1);
         int a, b;
         read(5, KAV_LAYOUT("(2X,I6,/,I8)"), a, b);
       }},
  };
  for (const Case& c : cases) {
    units::open_existing(5, path("deck.dat"));
    try {
      c.step();
      ADD_FAILURE() << c.what << ": read past the end";
    } catch (const Fatal& f) {
      EXPECT_EQ(f.status, STATUS_RECORD) << c.what;
      EXPECT_NE(f.message.find("unit 5"), std::string::npos) << c.what << ": " << f.message;
      EXPECT_NE(f.message.find(path("deck.dat")), std::string::npos) << c.what << ": " << f.message;
    }
    units::close(5);
  }
}

}  // namespace
}  // namespace kav
