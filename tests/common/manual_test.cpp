// The user's manual against the program. docs/cards.tsv lists every card
// with its layout and its fields in columns; the checks:
//   - the columns it states are the columns its layout gives;
//   - the layout (and a separate echo layout) is the one in the reader's
//     source;
//   - the card tables of docs/input.md state the same layout, fields and
//     columns;
//   - the first deck of docs/input.md runs, step by step, to a normal end,
//     with the results its text states;
//   - probed card by card on that deck, the reader puts every field where
//     the table says: a card with a distinct value in every field, read by
//     the program, comes back in the card echo exactly as reading it with
//     the stated layout and writing it with the stated echo layout gives;
//   - docs/output.md gives every stop with the program's exit status, as the
//     README's table does, and every report number the program knows;
//   - the capacities of docs/input.md are those of the tables, and the
//     columns docs/output.md gives for the page table and the station files
//     are those of the layouts the program writes them with.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/capacities.h"
#include "common/layout.h"
#include "common/reports.h"
#include "common/stop.h"
#include "e2e/harness.h"
#include "sediment/addbridge.h"

namespace {

using kavtest::RunResult;
using kavtest::TempDir;

std::string slurp(const std::string& rel) {
  std::ifstream in(std::string(KAV_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::ostringstream o;
  o << in.rdbuf();
  return o.str();
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// ---------------------------------------------------------------- the table

struct Field {
  std::string name;
  int c1 = 0, c2 = 0;
  bool list = false;
  std::string count;  // of a list: a field of the card, a number, or empty
  bool optional = false;
};

struct Card {
  std::string file, label, layout, echo, reader, title;
  std::vector<Field> fields;
  std::vector<std::string> labels;  // the labels of its lines, in order (label the first)
  std::string key() const { return file + " " + label; }
};

Field parse_field(const std::string& text) {
  Field f;
  const auto colon = text.find(':');
  const auto cols = split(text.substr(0, colon), '-');
  f.c1 = std::atoi(cols.at(0).c_str());
  f.c2 = std::atoi(cols.at(1).c_str());
  f.name = text.substr(colon + 1);
  if (!f.name.empty() && f.name.back() == '?') {
    f.optional = true;
    f.name.pop_back();
  }
  const auto br = f.name.find('[');
  if (br != std::string::npos) {
    f.list = true;
    f.count = f.name.substr(br + 1, f.name.size() - br - 2);
    f.name = f.name.substr(0, br);
  }
  return f;
}

const std::vector<Card>& cards() {
  static const std::vector<Card> all = [] {
    std::vector<Card> v;
    std::istringstream in(slurp("docs/cards.tsv"));
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (header) {  // the column names
        header = false;
        continue;
      }
      const auto c = split(rtrim(line), '\t');
      if (c.size() != 7) {
        ADD_FAILURE() << "docs/cards.tsv: not 7 columns: " << line;
        continue;
      }
      Card k{c[0], c[1], c[2], c[3], c[5], c[6], {}, split(c[1], ',')};
      k.label = k.labels.front();
      std::istringstream fs(c[4]);
      std::string f;
      while (fs >> f) k.fields.push_back(parse_field(f));
      v.push_back(k);
    }
    return v;
  }();
  return all;
}

// A data item of the first line of a layout: its kind (I, F, A; E and G read
// as F), width and first column.
struct Slot {
  char kind;
  int w, c1;
};

void walk(const kav::Layout& L, int from, int to, int& col, std::vector<Slot>& out, bool& done) {
  const auto& it = L.items();
  for (int i = from; i < to && !done; ++i) {
    const auto& t = it[static_cast<std::size_t>(i)];
    switch (t.op) {
      case kav::Layout::Item::OPEN:
        for (int r = 0; r < t.rep && !done; ++r) walk(L, i + 1, t.link, col, out, done);
        i = t.link;
        break;
      case kav::Layout::Item::I:
      case kav::Layout::Item::F:
      case kav::Layout::Item::E:
      case kav::Layout::Item::G:
      case kav::Layout::Item::A: {
        const char kind = t.op == kav::Layout::Item::I   ? 'I'
                          : t.op == kav::Layout::Item::A ? 'A'
                                                         : 'F';
        for (int r = 0; r < t.rep; ++r) {
          out.push_back({kind, t.w, col});
          col += t.w;
        }
        break;
      }
      case kav::Layout::Item::X:
        col += t.w;
        break;
      case kav::Layout::Item::T:
        col = t.w;
        break;
      case kav::Layout::Item::TEXT:
        col += t.d;
        break;
      case kav::Layout::Item::SLASH:
        done = true;
        break;
      default:
        break;
    }
  }
}

std::vector<Slot> first_line(const std::string& layout) {
  const kav::Layout L(layout);
  std::vector<Slot> out;
  int col = 1;
  bool done = false;
  walk(L, 0, static_cast<int>(L.items().size()), col, out, done);
  return out;
}

// The slots each field takes on the first line (a list takes the rest of
// the line, or its fixed count).
std::vector<std::pair<int, int>> field_slots(const Card& k, const std::vector<Slot>& slots) {
  std::vector<std::pair<int, int>> out;
  int next = 0;
  for (const Field& f : k.fields) {
    int n = 1;
    if (f.list) {
      const bool fixed = !f.count.empty() && std::isdigit(static_cast<unsigned char>(f.count[0]));
      n = fixed ? std::atoi(f.count.c_str()) : static_cast<int>(slots.size()) - next;
    }
    out.push_back({next, next + n});
    next += n;
  }
  return out;
}

TEST(ManualCards, ColumnsAreThoseOfTheLayout) {
  ASSERT_GT(cards().size(), 40u);
  for (const Card& k : cards()) {
    const auto slots = first_line(k.layout);
    const auto taken = field_slots(k, slots);
    ASSERT_LE(taken.back().second, static_cast<int>(slots.size())) << k.key() << " " << k.layout;
    for (std::size_t f = 0; f < k.fields.size(); ++f) {
      const auto [a, b] = taken[f];
      ASSERT_LT(a, b) << k.key() << " field " << k.fields[f].name;
      const Slot& s0 = slots[static_cast<std::size_t>(a)];
      const Slot& s1 = slots[static_cast<std::size_t>(b - 1)];
      EXPECT_EQ(k.fields[f].c1, s0.c1)
          << k.key() << " " << k.layout << " field " << k.fields[f].name;
      EXPECT_EQ(k.fields[f].c2, s1.c1 + s1.w - 1)
          << k.key() << " " << k.layout << " field " << k.fields[f].name;
    }
  }
}

TEST(ManualCards, LayoutsAreTheReadersOwn) {
  for (const Card& k : cards()) {
    const std::string src = slurp(k.reader);
    ASSERT_FALSE(src.empty()) << k.key() << ": no reader " << k.reader;
    EXPECT_NE(src.find("\"" + k.layout + "\""), std::string::npos)
        << k.key() << ": " << k.reader << " reads no card with " << k.layout;
    if (k.echo != "=" && k.echo != "-") {
      EXPECT_NE(src.find("\"" + k.echo + "\""), std::string::npos)
          << k.key() << ": " << k.reader << " echoes no card with " << k.echo;
    }
  }
}

// ------------------------------------------------------------ the manual

std::vector<std::string> manual_lines(const std::string& file = "docs/input.md") {
  std::vector<std::string> v;
  std::istringstream in(slurp(file));
  std::string l;
  while (std::getline(in, l)) v.push_back(rtrim(l));
  return v;
}

// A name cell: the first name in backticks, "-" when it has none.
std::string cell_name(const std::string& cell) {
  const auto a = cell.find('`');
  if (a == std::string::npos) return "-";
  const auto b = cell.find('`', a + 1);
  return cell.substr(a + 1, b - a - 1);
}

TEST(ManualCards, TablesOfTheManualAreTheTable) {
  const auto lines = manual_lines();
  std::map<std::string, const Card*> byKey;
  for (const Card& k : cards()) EXPECT_TRUE(byKey.emplace(k.key(), &k).second) << k.key();
  std::set<std::string> seen;
  const std::string mark = "<!-- card: ";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(mark, 0) != 0) continue;
    const std::string key = lines[i].substr(mark.size(), lines[i].size() - mark.size() - 4);
    SCOPED_TRACE("docs/input.md line " + std::to_string(i + 1) + ": " + key);
    auto it = byKey.find(key);
    ASSERT_NE(it, byKey.end()) << "a card that docs/cards.tsv does not list";
    const Card& k = *it->second;
    seen.insert(key);
    ASSERT_LT(i + 1, lines.size());
    const std::string& head = lines[i + 1];
    EXPECT_EQ(head.rfind("#### ", 0), 0u) << head;
    EXPECT_NE(head.find(k.title), std::string::npos) << head;
    if (k.label != "-") {
      for (const std::string& label : k.labels) {
        EXPECT_NE(head.find("`" + label + "`"), std::string::npos) << head << " names no " << label;
      }
    }
    EXPECT_TRUE(head.size() > k.layout.size() + 2 &&
                head.substr(head.size() - k.layout.size() - 2) == "`" + k.layout + "`")
        << head << " does not end with the layout " << k.layout;
    std::size_t r = i + 2;
    while (r < lines.size() && lines[r].rfind("| Columns", 0) != 0) ++r;
    ASSERT_LT(r, lines.size());
    r += 2;  // the header and its rule
    std::vector<std::pair<std::string, std::string>> rows;
    for (; r < lines.size() && lines[r].rfind("|", 0) == 0; ++r) {
      const auto cells = split(lines[r], '|');
      ASSERT_GE(cells.size(), 4u) << lines[r];
      rows.push_back({trim(cells[1]), cell_name(cells[2])});
    }
    std::vector<std::pair<std::string, std::string>> want;
    for (const Field& f : k.fields)
      if (f.name != "label")
        want.push_back({std::to_string(f.c1) + "-" + std::to_string(f.c2), f.name});
    EXPECT_EQ(rows, want);
  }
  for (const Card& k : cards())
    EXPECT_TRUE(seen.count(k.key())) << k.key() << " not in docs/input.md";
}

// ----------------------------------------------------------- the first deck

using Deck = std::map<std::string, std::string>;

// The steps of the first deck: each a list of (kind, file, text) blocks, kind
// "file" (the whole file) or "edit" (cards that replace the card of the file
// beginning with the same eight columns).
struct Block {
  std::string kind, file, text;
};

std::vector<std::vector<Block>> deck_steps() {
  const auto lines = manual_lines();
  std::vector<std::vector<Block>> steps;
  bool in_section = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("## ", 0) == 0) in_section = l.find("A first deck") != std::string::npos;
    if (!in_section) continue;
    if (l.rfind("### Step", 0) == 0) steps.emplace_back();
    if (l.rfind("```text ", 0) != 0) continue;
    const auto eq = l.find('=');
    Block b{l.substr(8, eq - 8), l.substr(eq + 1), ""};
    for (++i; i < lines.size() && lines[i] != "```"; ++i) b.text += lines[i] + "\n";
    if (steps.empty()) {
      ADD_FAILURE() << "a deck block before the first step";
      continue;
    }
    steps.back().push_back(b);
  }
  return steps;
}

void apply(Deck& deck, const Block& b) {
  if (b.kind == "file") {
    deck[b.file] = b.text;
    return;
  }
  ASSERT_EQ(b.kind, "edit");
  ASSERT_TRUE(deck.count(b.file)) << b.file;
  std::vector<std::string> lines = split(deck[b.file], '\n');
  for (const std::string& card : split(b.text, '\n')) {
    if (card.empty()) continue;
    int hits = 0;
    for (std::string& l : lines)
      if (l.compare(0, 8, card, 0, 8) == 0) {
        l = card;
        ++hits;
      }
    ASSERT_EQ(hits, 1) << b.file << ": the edit " << card << " matches " << hits << " cards";
  }
  std::string text;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) text += lines[i] + "\n";
  deck[b.file] = text;
}

RunResult run(const Deck& deck, TempDir& dir) {
  for (const auto& [name, text] : deck) dir.write(name, text);
  return kavtest::run_program(dir.path());
}

// Columns of a record of a station file: the fields of its layout.
double station_value(const std::string& line, int field) {
  static const int start[] = {0, 8, 16, 24, 32, 40, 48, 59, 67};
  return std::atof(line.substr(static_cast<std::size_t>(start[field]), 8).c_str());
}

TEST(ManualDeck, EveryStepRunsToANormalEndWithTheStatedResults) {
  const auto steps = deck_steps();
  ASSERT_EQ(steps.size(), 3u);
  Deck deck;
  for (std::size_t s = 0; s < steps.size(); ++s) {
    SCOPED_TRACE("step " + std::to_string(s + 1));
    for (const Block& b : steps[s]) apply(deck, b);
    TempDir dir;
    const RunResult r = run(deck, dir);
    ASSERT_EQ(kavtest::stop_code(r), 9999) << r.err << r.out;
    const auto station = kavtest::lines_of(dir.read("kavl01.out"));
    ASSERT_EQ(station.size(), 3u + 5u);  // header, steps at 0..4 days
    const std::string& last = station.back();
    EXPECT_NEAR(station_value(last, 0), 4.0, 1e-9);
    EXPECT_NEAR(station_value(last, 1), 107.40, 0.001);  // the downstream stage
    // 2000 ft3/s, and 2050 with the lateral inflow of step 3.
    EXPECT_NEAR(station_value(last, 2), s == 2 ? 2050.0 : 2000.0, 1.0);
    if (s == 0) {
      // The highest stage of the upstream end: its normal depth, 7.13 ft.
      const auto maxstage = kavtest::lines_of(dir.read("kavs55.out"));
      ASSERT_EQ(maxstage.size(), 5u);
      EXPECT_NEAR(std::atof(maxstage[4].substr(15).c_str()), 117.69, 0.01);
    } else {
      // Routing: a load at the station, an initial and a final gradation.
      EXPECT_GT(std::atof(last.substr(48, 11).c_str()), 0.0);
      EXPECT_EQ(kavtest::lines_of(dir.read("kavs60.out")).size(), 3u + 5u);
    }
    if (s == 2) {
      EXPECT_NE(dir.read("kavs11.out").find("this is suspended process !"), std::string::npos);
    }
  }
}

// ----------------------------------------------------------------- probes

// The lines of the deck's control file (named by kavs.dat).
std::vector<std::string> control_lines(const Deck& deck) {
  return split(deck.at(trim(split(deck.at("kavs.dat"), '\n')[0])), '\n');
}

// The deck file of a card's file key, from the control file.
std::string deck_file(const Deck& deck, const std::string& key) {
  const auto ctl = control_lines(deck);
  const std::string hyd = deck.at(ctl.at(0));
  int nu1 = 0;
  for (const std::string& l : split(hyd, '\n'))
    if (l.rfind("NU", 0) == 0) nu1 = std::atoi(l.substr(2, 6).c_str());
  const std::size_t n = static_cast<std::size_t>(nu1);
  if (key == "hyd") return ctl.at(0);
  if (key == "sed") return ctl.at(2);
  if (key == "sus") return ctl.at(6 + n);
  if (key == "lat") return ctl.at(8 + n);
  return "";
}

std::string echo_file(const Deck& deck) { return control_lines(deck).at(4); }

bool blank(const std::string& line, const Slot& s) {
  for (int c = s.c1; c < s.c1 + s.w; ++c)
    if (static_cast<std::size_t>(c - 1) < line.size() &&
        line[static_cast<std::size_t>(c - 1)] != ' ')
      return false;
  return true;
}

std::string put(std::string line, const Slot& s, const std::string& text) {
  if (line.size() < static_cast<std::size_t>(s.c1 + s.w - 1))
    line.resize(static_cast<std::size_t>(s.c1 + s.w - 1), ' ');
  const std::string v = text.size() >= static_cast<std::size_t>(s.w)
                            ? text.substr(0, static_cast<std::size_t>(s.w))
                            : std::string(static_cast<std::size_t>(s.w) - text.size(), ' ') + text;
  line.replace(static_cast<std::size_t>(s.c1 - 1), static_cast<std::size_t>(s.w), v);
  return line;
}

// A probe of a card: a distinct value in every field it reads (a list as
// long as in the deck, a list count and a field read only on a switch as
// they stand), and the echo that the stated layouts give for it.
struct Probe {
  std::string line, echo;
  std::map<std::string, std::string> ints;  // the integer put into each field
};

Probe make_probe(const Card& k, const std::string& original) {
  const auto slots = first_line(k.layout);
  const auto taken = field_slots(k, slots);
  std::set<std::string> counts;
  for (const Field& f : k.fields)
    if (f.list && !f.count.empty()) counts.insert(f.count);
  std::string line = original.substr(0, 2);
  std::vector<int> used;  // the slots read, in order
  std::map<std::string, std::string> values;
  int serial = 0;
  for (std::size_t fi = 0; fi < k.fields.size(); ++fi) {
    const Field& f = k.fields[fi];
    const auto [a, b] = taken[fi];
    if (f.name == "label") {
      used.push_back(a);
      continue;
    }
    if (f.optional) continue;
    int n = b - a;
    if (f.list && !f.count.empty() && !std::isdigit(static_cast<unsigned char>(f.count[0]))) {
      // The count is a field of the card: the length it gives.
      for (std::size_t g = 0; g < k.fields.size(); ++g)
        if (k.fields[g].name == f.count) {
          const Slot& c = slots[static_cast<std::size_t>(taken[g].first)];
          n = std::atoi(
              original.substr(static_cast<std::size_t>(c.c1 - 1), static_cast<std::size_t>(c.w))
                  .c_str());
        }
    } else if (f.list && f.count.empty()) {
      // A count given elsewhere: as many values as the deck's card holds.
      n = 0;
      while (a + n < b && !blank(original, slots[static_cast<std::size_t>(a + n)])) ++n;
    }
    for (int j = a; j < a + n; ++j) {
      const Slot& s = slots[static_cast<std::size_t>(j)];
      used.push_back(j);
      if (counts.count(f.name)) {
        line = put(line, s,
                   trim(original.substr(static_cast<std::size_t>(s.c1 - 1),
                                        static_cast<std::size_t>(s.w))));
        continue;
      }
      ++serial;
      std::string v =
          s.kind == 'I' ? std::to_string(1000 + 37 * serial) : std::to_string(100 + 13 * serial);
      if (s.kind == 'A') v.insert(v.begin(), 'P');
      if (s.kind == 'I' && !f.list) values[f.name] = v;
      line = put(line, s, v);
    }
  }

  // Read with the stated layout, written with the stated echo layout.
  std::vector<int> ints(used.size());
  std::vector<float> reals(used.size());
  std::vector<std::array<char, 80>> texts(used.size());
  std::vector<kav::InArg> in;
  for (std::size_t u = 0; u < used.size(); ++u) {
    const Slot& s = slots[static_cast<std::size_t>(used[u])];
    texts[u].fill(' ');
    if (s.kind == 'I') {
      in.emplace_back(ints[u]);
    } else if (s.kind == 'F') {
      in.emplace_back(reals[u]);
    } else {
      in.emplace_back(std::span<char>(texts[u].data(), static_cast<std::size_t>(s.w)));
    }
  }
  const std::string_view one[] = {line};
  kav::read_lines(one, kav::Layout(k.layout), in);
  std::vector<kav::OutArg> out;
  for (std::size_t u = 0; u < used.size(); ++u) {
    const Slot& s = slots[static_cast<std::size_t>(used[u])];
    if (s.kind == 'I') {
      out.emplace_back(ints[u]);
    } else if (s.kind == 'F') {
      out.emplace_back(reals[u]);
    } else {
      out.emplace_back(std::string_view(texts[u].data(), static_cast<std::size_t>(s.w)));
    }
  }
  std::vector<std::string> written;
  kav::format_lines(kav::Layout(k.echo == "=" ? k.layout : k.echo), out, written);
  return {line, rtrim(written.at(0)), values};
}

// Integer fields of the run-control cards that the main listing prints by
// name: the probe's value must stand after the name, so the field the
// manual names is the field the program takes.
const std::map<std::string, std::string>& listed_names() {
  static const std::map<std::string, std::string> m = {
      {"JNODES", "NODES="},  {"JKMAX", "KMAX="},     {"JLINKS", "LINKS="},  {"JIMAX", "IMAX="},
      {"JMAXG", "MAXG="},    {"JNGROUP", "NGROUP="}, {"JNSECS", "NSECS="},  {"JNITOUT", "NITOUT="},
      {"IPLINK", "IPLINK="}, {"IPNODE", "IPNODE="},  {"IPOINT", "IPOINT="}, {"IPSECT", "IPSECT="},
      {"ITRIB", "ITRIB="},   {"indti", "indti="},    {"iunst", "iunst="},   {"MITHYD", "MITHYD="},
      {"IFFACT", "IFFACT="}, {"isedi", "ISEDI="}};
  return m;
}

std::string main_listing(const Deck& deck) { return control_lines(deck).at(1); }

TEST(ManualCards, TheReadersPutEveryFieldWhereTheTableSays) {
  const auto steps = deck_steps();
  ASSERT_FALSE(steps.empty());
  Deck deck;
  for (const auto& step : steps)
    for (const Block& b : step) apply(deck, b);
  TempDir base;
  ASSERT_EQ(kavtest::stop_code(run(deck, base)), 9999);
  const auto echo0 = kavtest::lines_of(base.read(echo_file(deck)));

  // Cards the first deck does not carry: the pier-station record (a deck
  // with piers) and the subsection record (not echoed).
  const std::set<std::string> absent = {"hyd PS", "hyd SU"};
  std::set<std::string> missing;
  int probed = 0, named = 0;
  for (const Card& k : cards()) {
    const std::string file = deck_file(deck, k.file);
    if (file.empty()) continue;  // no deck of that kind in the first deck
    SCOPED_TRACE(k.key() + " " + k.layout);
    auto lines = split(deck.at(file), '\n');
    auto it = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(k.label, 0) == 0; });
    if (it == lines.end() || k.echo == "-") {
      missing.insert(k.key());
      continue;
    }
    const Probe p = make_probe(k, *it);
    ASSERT_NE(rtrim(*it), rtrim(p.line));
    *it = p.line;
    Deck probe = deck;
    std::string text;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) text += lines[i] + "\n";
    probe[file] = text;
    TempDir dir;
    run(probe, dir);
    const auto echo = kavtest::lines_of(dir.read(echo_file(deck)));
    std::size_t d = 0;
    while (d < echo.size() && d < echo0.size() && echo[d] == echo0[d]) ++d;
    ASSERT_LT(d, echo.size()) << "the probe " << p.line << " changed nothing in the echo";
    EXPECT_EQ(echo[d], p.echo) << "probe card: " << p.line;
    if (k.file == "hyd") {
      const std::string listing = dir.read(main_listing(deck));
      for (const auto& [name, value] : p.ints) {
        auto t = listed_names().find(name);
        if (t == listed_names().end()) continue;
        const auto at = listing.find(t->second);
        ASSERT_NE(at, std::string::npos) << t->second;
        EXPECT_EQ(trim(listing.substr(at + t->second.size(), 5)), value)
            << name << " is listed as " << t->second;
        ++named;
      }
    }
    ++probed;
  }
  EXPECT_EQ(missing, absent);
  EXPECT_GE(probed, 35);
  EXPECT_EQ(named, static_cast<int>(listed_names().size()));
}

// The files of an example deck, by name.
Deck example_deck(const std::string& name) {
  Deck deck;
  const std::filesystem::path dir = std::filesystem::path(KAV_SOURCE_DIR) / "examples" / name;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "README.md")
      deck[e.path().filename().string()] =
          slurp("examples/" + name + "/" + e.path().filename().string());
  return deck;
}

// The labels the manual gives are the labels of the decks: every card line
// of the examples and of the first deck (a line that is not a heading,
// which these decks begin with "*") carries the label of a card of its file
// in the table, every card of the table that a deck of that kind can carry is
// met, and every input begins with its title lines in their order.
TEST(ManualCards, LabelsAreThoseOfTheDecks) {
  std::vector<std::pair<std::string, Deck>> decks = {
      {"examples/junction", example_deck("junction")},
      {"examples/prismatic", example_deck("prismatic")}};
  Deck first;
  for (const auto& step : deck_steps())
    for (const Block& b : step) apply(first, b);
  decks.push_back({"the first deck", first});

  // Cards no deck of the manual carries: piers and subsections.
  const std::set<std::string> absent = {"hyd PS", "hyd SU"};
  std::map<std::string, std::set<std::string>> want, met;
  std::map<std::string, std::vector<std::string>> titles;
  for (const Card& k : cards()) {
    if (k.file != "hyd" && k.file != "sed" && k.file != "sus" && k.file != "lat") continue;
    if (absent.count(k.key())) continue;
    for (const std::string& label : k.labels) want[k.file].insert(label);
    if (k.labels.size() > 1) titles[k.file] = k.labels;
  }
  for (const auto& [name, deck] : decks) {
    for (const std::string kind : {"hyd", "sed", "sus", "lat"}) {
      SCOPED_TRACE(name + ", " + kind + " input");
      const std::string file = deck_file(deck, kind);
      ASSERT_TRUE(deck.count(file)) << file;
      const auto lines = kavtest::lines_of(deck.at(file));
      if (lines.empty()) continue;  // an input the run does not read
      const auto& t = titles[kind];
      ASSERT_GE(lines.size(), t.size());
      for (std::size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(lines[i].substr(0, 2), t[i]) << "line " << i + 1;
      for (const std::string& l : lines) {
        if (l.empty() || l[0] == '*') continue;
        const std::string label = l.substr(0, 2);
        EXPECT_TRUE(want[kind].count(label)) << "a card labelled " << label << ": " << l;
        met[kind].insert(label);
      }
    }
  }
  for (const auto& [kind, labels] : want)
    for (const std::string& label : labels)
      EXPECT_TRUE(met[kind].count(label))
          << kind << " input: no deck carries a card labelled " << label;
}

// ------------------------------------------------------------ the output

// The rows of the first table after a line that begins with head: its cells,
// trimmed.
std::vector<std::vector<std::string>> table_after(const std::vector<std::string>& lines,
                                                  const std::string& head,
                                                  const std::string& first_cell) {
  std::vector<std::vector<std::string>> rows;
  std::size_t i = 0;
  while (i < lines.size() && lines[i].rfind(head, 0) != 0) ++i;
  while (i < lines.size() && lines[i].rfind("| " + first_cell + " |", 0) != 0) ++i;
  for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
    std::vector<std::string> cells;
    const auto parts = split(lines[i], '|');
    for (std::size_t c = 1; c + 1 < parts.size(); ++c) cells.push_back(trim(parts[c]));
    rows.push_back(cells);
  }
  return rows;
}

// "`STOP 1000`" -> "1000"; "" when the cell names no stop.
std::string stop_of(const std::string& cell) {
  const auto p = cell.find("STOP ");
  if (p == std::string::npos) return "";
  return cell.substr(p + 5, cell.find('`', p) - p - 5);
}

TEST(ManualOutput, StopsHaveTheProgramsStatuses) {
  const auto out = manual_lines("docs/output.md");
  const auto stops = table_after(out, "## Stops and exit statuses", "Status");
  const auto fatals = table_after(out, "Fatal diagnostics", "Status");
  ASSERT_GE(stops.size(), 11u);
  ASSERT_GE(fatals.size(), 9u);
  std::set<std::pair<int, std::string>> listed;
  for (const auto& r : stops) {
    const int status = std::atoi(r.at(0).c_str());
    const std::string code = stop_of(r.at(1));
    ASSERT_FALSE(code.empty()) << r.at(1);
    const bool numeric = std::isdigit(static_cast<unsigned char>(code[0]));
    EXPECT_EQ(numeric ? kav::stop_status(std::atoi(code.c_str())) : kav::text_stop_status(code),
              status)
        << "STOP " << code;
    listed.insert({status, code});
  }
  for (const auto& r : fatals) listed.insert({std::atoi(r.at(0).c_str()), ""});
  // The README's table of exit statuses holds the same statuses and stops.
  const auto readme = table_after(manual_lines("README.md"), "## Exit status", "status");
  ASSERT_GE(readme.size(), 15u);
  std::set<std::pair<int, std::string>> theirs;
  for (const auto& r : readme) theirs.insert({std::atoi(r.at(0).c_str()), stop_of(r.at(1))});
  EXPECT_EQ(listed, theirs);
}

TEST(ManualOutput, EveryReportNumberIsListed) {
  const auto rows = table_after(manual_lines("docs/output.md"), "## Report numbers", "No.");
  ASSERT_GT(rows.size(), 50u);
  // One row of the manual for every entry of the program's table of reports:
  // the same number, kind and block of the listing.
  std::multiset<std::tuple<int, std::string, std::string>> listed, known;
  for (const auto& r : rows) {
    const bool error = r.at(1).rfind("error", 0) == 0;
    EXPECT_TRUE(error || r.at(1) == "warning") << r.at(1);
    listed.insert({std::atoi(r.at(0).c_str()), error ? "error" : "warning", r.at(2)});
  }
  for (const kav::Report& r : kav::REPORTS)
    known.insert({r.no, r.severity == kav::Severity::ERROR ? "error" : "warning", r.where});
  EXPECT_EQ(listed, known);
}

// ---------------------------------------------------------- capacities

TEST(ManualInput, CapacitiesAreThoseOfTheTables) {
  // The item of each row (the start of its first cell) and the capacity the
  // program's tables give it.
  const std::vector<std::pair<std::string, int>> want = {
      {"links (", kav::LINKS},
      {"nodes (", kav::NODES},
      {"links at one node", kav::KMAX},
      {"points of one link", kav::IMAX},
      {"node groups", kav::NGROUP},
      {"nodes in a group", kav::MAXG},
      {"cross sections", kav::NSECS},
      {"points of a section", kav::NXMAX},
      {"subsections of a section", kav::NSUBS},
      {"output times", kav::NITOUT},
      {"time-step change pairs", kav::NBDT / 2},
      {"output stations", kav::itexil},
      {"boundary series", kav::NODES2},
      {"concentration series", kav::NCSERS},
      {"size classes", kav::Nnf},
      {"stream tubes", kav::NTB - 1},
      {"lateral records", kav::NLATR},
      {"piers at one point", kav::NPIERS},
      {"bridges", kav::addbridge::MAX_BRIDGES},
      {"piers on one bridge", kav::addbridge::MAX_PIERS}};
  const auto rows = table_after(manual_lines(), "## 11. Capacities", "Item");
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].at(0).rfind(want[r].first, 0), 0u)
        << "row " << r + 1 << " is " << rows[r].at(0) << ", not " << want[r].first;
    EXPECT_EQ(std::atoi(rows[r].at(1).c_str()), want[r].second) << rows[r].at(0);
  }
}

// ------------------------------------------------------- written columns

// The layout of the first write after the text `after` in a source file:
// the string literals of its KAV_LAYOUT(...), joined.
std::string written_layout(const std::string& file, const std::string& after) {
  const std::string src = slurp(file);
  auto p = src.find(after);
  if (p == std::string::npos) return "";
  p = src.find("KAV_LAYOUT(", p);
  if (p == std::string::npos) return "";
  p += 11;
  std::string layout;
  for (;;) {
    while (p < src.size() && std::isspace(static_cast<unsigned char>(src[p]))) ++p;
    if (p >= src.size() || src[p] != '"') break;
    const auto q = src.find('"', p + 1);
    layout += src.substr(p + 1, q - p - 1);
    p = q + 1;
  }
  return layout;
}

// "c1-c2" of the numeric items (I, F, E, G) of a layout's first line.
std::vector<std::string> numeric_columns(const std::string& layout) {
  std::vector<std::string> out;
  for (const Slot& s : first_line(layout))
    if (s.kind != 'A') out.push_back(std::to_string(s.c1) + "-" + std::to_string(s.c1 + s.w - 1));
  return out;
}

TEST(ManualOutput, ColumnsAreThoseTheProgramWrites) {
  const auto out = manual_lines("docs/output.md");

  // The page table: one row per numeric field of the row's layout.
  const std::string row = written_layout("src/control/output.cpp", "void write_row(");
  ASSERT_FALSE(row.empty());
  const auto page = table_after(out, "### Page table", "Columns");
  const auto page_cols = numeric_columns(row);
  ASSERT_EQ(page.size(), page_cols.size()) << row;
  for (std::size_t r = 0; r < page.size(); ++r)
    EXPECT_EQ(page[r].at(0), page_cols[r]) << "page table, " << page[r].at(1) << ", " << row;

  // A station-file record: the eight fields of the flow, then the
  // concentrations from the column the table gives, nine columns each.
  const std::string rec = written_layout("src/control/output.cpp", "void write_station_records(");
  ASSERT_FALSE(rec.empty());
  const auto station = table_after(out, "## Station files", "Columns");
  const auto rec_cols = numeric_columns(rec);
  ASSERT_GE(station.size(), 9u);
  ASSERT_GE(rec_cols.size(), 9u) << rec;
  for (std::size_t r = 0; r < 8; ++r)
    EXPECT_EQ(station[r].at(0), rec_cols[r]) << "station file, " << station[r].at(1) << ", " << rec;
  const std::string conc = rec_cols[8].substr(0, rec_cols[8].find('-') + 1);
  EXPECT_EQ(station[8].at(0).rfind(conc, 0), 0u) << station[8].at(0) << " against " << rec_cols[8];
  EXPECT_NE(station[8].at(0).find(std::to_string(first_line(rec)[8].w) + " each"),
            std::string::npos)
      << station[8].at(0);
}

// The signs the manual gives the bed columns are the signs the bed takes:
// the first deck with its sediment routing, fed nothing (its upstream end
// scours) and fed far beyond its capacity (it fills), against the lowest
// point of the upstream section as geometry.out writes it.
TEST(ManualOutput, BedColumnsCountTheWayTheManualSays) {
  const auto page = table_after(manual_lines("docs/output.md"), "### Page table", "Columns");
  std::map<std::string, std::string> meaning;
  for (const auto& r : page) meaning[cell_name(r.at(1))] = r.at(2);
  ASSERT_NE(meaning["DEG"].find("positive = scour"), std::string::npos) << meaning["DEG"];
  ASSERT_NE(meaning["BEAVG"].find("positive = deposition"), std::string::npos) << meaning["BEAVG"];

  const auto steps = deck_steps();
  ASSERT_GE(steps.size(), 2u);
  for (const double feed : {0.0, 6000.0}) {
    SCOPED_TRACE("fed " + std::to_string(feed) + " t/day");
    Deck deck;
    for (std::size_t s = 0; s < 2; ++s)
      for (const Block& b : steps[s]) apply(deck, b);
    const std::string hyd = control_lines(deck).at(0);
    auto lines = split(deck.at(hyd), '\n');
    for (std::string& l : lines)
      if (l.rfind("BL", 0) == 0) {
        char qs[16];
        std::snprintf(qs, sizeof qs, "%8.2f", feed);
        l.replace(24, 8, qs);
      }
    std::string text;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) text += lines[i] + "\n";
    deck[hyd] = text;
    TempDir dir;
    ASSERT_EQ(kavtest::stop_code(run(deck, dir)), 9999);

    // The upstream section (point 5, the last written) at the last output
    // time: its lowest point against the 110.56 ft it was read with.
    const auto geo = kavtest::lines_of(dir.read("geometry.out"));
    std::size_t at = geo.size();
    for (std::size_t i = 0; i < geo.size(); ++i)
      if (geo[i].rfind("NS", 0) == 0) at = i;
    ASSERT_LT(at + 1, geo.size());
    double low = 1e9;
    for (std::size_t i = at + 1; i < geo.size() && geo[i].rfind("GR", 0) == 0; ++i)
      for (int f = 0; f < 5; ++f) {
        const std::size_t c = f == 0 ? 2 : 8 + 16 * static_cast<std::size_t>(f - 1) + 8;
        const std::size_t w = f == 0 ? 6 : 8;
        if (c + w <= geo[i].size()) low = std::min(low, std::atof(geo[i].substr(c, w).c_str()));
      }
    const double lowered = 110.56 - low;
    ASSERT_GT(std::fabs(lowered), 0.1) << "the bed should have moved";
    EXPECT_EQ(lowered > 0.0, feed == 0.0) << "fed nothing the upstream end scours";

    // The last page table's row of point 5.
    const auto listing = kavtest::lines_of(dir.read(main_listing(deck)));
    std::string row;
    for (const std::string& l : listing)
      if (l.size() > 100 && std::atoi(l.substr(1, 5).c_str()) == 1 &&
          std::atoi(l.substr(6, 3).c_str()) == 5)
        row = l;
    ASSERT_FALSE(row.empty());
    const double deg = std::atof(row.substr(87, 6).c_str());
    const double beavg = std::atof(row.substr(93, 7).c_str());
    // DEG: the lowering since the input, positive for scour.
    EXPECT_NEAR(deg, lowered, 0.011) << row;
    // BEAVG: the change of the last sub-step, positive for deposition; the
    // upstream end keeps scouring (or filling) to the end.
    EXPECT_EQ(beavg > 0.0, lowered < 0.0) << row;
    EXPECT_NE(beavg, 0.0) << row;
  }
}

// ------------------------------------------------------- troubleshooting

// Every status of the README's table has its entry in the troubleshooting
// chapter, status 7 first; so has every warning the program writes: the
// numbered ones of its table of reports, the main listing's other WARNING
// lines (found in the sources), and the console lines the chapter quotes,
// each still written by the code.
TEST(ManualTroubleshooting, EveryStatusAndWarningHasAnEntry) {
  const auto lines = manual_lines("docs/troubleshooting.md");
  ASSERT_FALSE(lines.empty());
  std::vector<int> order;
  for (const std::string& l : lines) {
    if (l.rfind("### Status ", 0) != 0) continue;
    const std::string head = l.substr(11, l.find(':') - 11);  // "7", "17 and 18"
    std::istringstream in(head);
    std::string word;
    while (in >> word)
      if (std::isdigit(static_cast<unsigned char>(word[0])))
        order.push_back(std::atoi(word.c_str()));
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 7) << "status 7 comes first";
  const std::set<int> entries(order.begin(), order.end());
  EXPECT_EQ(entries.size(), order.size()) << "a status with two entries";
  std::set<int> statuses;
  for (const auto& r : table_after(manual_lines("README.md"), "## Exit status", "status"))
    statuses.insert(std::atoi(r.at(0).c_str()));
  EXPECT_EQ(entries, statuses) << "the statuses of the README's table";

  std::set<int> listed, known;
  for (const auto& r : table_after(lines, "### Numbered warnings", "No."))
    listed.insert(std::atoi(r.at(0).c_str()));
  for (const kav::Report& r : kav::REPORTS)
    if (r.severity != kav::Severity::ERROR) known.insert(r.no);
  EXPECT_EQ(listed, known) << "the warnings of the table of reports";

  const auto others = table_after(lines, "### Other warnings", "Line");
  std::string quoted;
  for (const auto& r : others) quoted += r.at(0) + "\n";
  // The main listing's WARNING lines: a layout with the text, or the steady
  // walk's reports (a layout of the text it is given).
  std::vector<std::string> texts;
  for (const std::string file :
       {"src/control/timeloop.cpp", "src/control/steadywalk.cpp", "src/hydraulics/walks.cpp",
        "src/control/output.cpp", "src/control/prep.cpp"}) {
    const std::string src = slurp(file);
    for (std::size_t p = src.find("WARNING: "); p != std::string::npos;
         p = src.find("WARNING: ", p + 1)) {
      const std::string after = src.substr(p + 9, 20);
      if (std::isalpha(static_cast<unsigned char>(after[0])))
        texts.push_back(after.substr(0, after.find_first_of("'\"")));
    }
    for (const std::string call : {"report(\"", "report(std::string(\""}) {
      for (std::size_t p = src.find(call); p != std::string::npos; p = src.find(call, p + 1)) {
        const std::string lit = src.substr(p + call.size(), 40);
        texts.push_back(lit.substr(0, std::min(lit.find('"'), lit.find(' ', 14))));
      }
    }
  }
  EXPECT_GE(texts.size(), 3u);
  for (const std::string& t : texts)
    EXPECT_NE(quoted.find(t), std::string::npos) << "a WARNING line of the main listing: " << t;
  // The console lines the chapter quotes, each still in the code.
  const std::vector<std::pair<std::string, std::string>> console = {
      {"src/control/steadywalk.cpp", " water computation iteration no.>"},
      {"src/hydraulics/initil.cpp", " Newton step "},
      {"src/hydraulics/links.cpp", "rkp(i,l)=0"},
      {"src/hydraulics/links.cpp", "rkp(i+1,l)=0"},
      {"src/suspended/exchange.cpp", "SHEAR VEL U0<0 !"},
      {"src/sediment/transport_bed.cpp", "PI=0.000"},
      {"src/sediment/transport_bed.cpp", "PI=0.00 "},
      {"src/hydraulics/tnodes.cpp", "NODE-LEVEL CORRECTIONS AT IT="},
      {"src/hydraulics/critical.cpp", "CRITICAL DEPTH TAKEN AT LINK"}};
  for (const auto& [file, text] : console) {
    EXPECT_NE(slurp(file).find(text), std::string::npos) << file << " no longer writes " << text;
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    EXPECT_NE(quoted.find(t), std::string::npos) << "docs/troubleshooting.md: no entry for " << t;
  }
}

// -------------------------------------------------------------- glossary

// The anchor of a heading of the manual, as the repository's pages make it:
// lower case, letters, digits, blanks (as "-"), "-" and "_" kept.
std::string slug(const std::string& heading) {
  std::string out;
  for (char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::tolower(u));
    } else if (c == ' ' || c == '-') {
      out += '-';
    } else if (c == '_') {
      out += c;
    } else if (u >= 0x80) {
      out += c;  // letters beyond ASCII are kept as they are
    }
  }
  return out;
}

// The glossary the manual keeps in docs/glossary.md: every name of the
// cards table with its card and the section of the input manual whose text
// holds the card, then every column of the page table, the station files
// and the routing tables with its section of the output manual.
std::string expected_glossary() {
  const std::map<std::string, std::string> files = {
      {"ctl", "control file"},         {"hyd", "hydraulic input"}, {"sus", "suspended-load input"},
      {"lat", "lateral-inflow input"}, {"sed", "sediment input"},  {"scour", "`scour.bri`"},
      {"bridge", "`bridge.dat`"}};
  // The section of every card marker of docs/input.md.
  std::map<std::string, std::string> section;
  std::string current;
  for (const std::string& l : manual_lines()) {
    if (l.rfind("## ", 0) == 0 || l.rfind("### ", 0) == 0) current = l.substr(l.find(' ') + 1);
    const std::string mark = "<!-- card: ";
    if (l.rfind(mark, 0) == 0) section[l.substr(mark.size(), l.size() - mark.size() - 4)] = current;
  }
  const auto link = [](const std::string& file, const std::string& heading) {
    return "[" + heading + "](" + file + "#" + slug(heading) + ")";
  };
  struct Row {
    std::string key, line;
  };
  std::vector<Row> rows;
  for (const Card& k : cards()) {
    std::set<std::string> names;
    for (const Field& f : k.fields)
      if (f.name != "label" && f.name != "-") names.insert(f.name);
    std::string labels;
    for (const std::string& l : k.labels)
      if (l != "-") labels += (labels.empty() ? "`" : " `") + l + "`";
    const std::string card = (labels.empty() ? "" : labels + " ") + k.title;
    // The labels are names of the cards too.
    for (const std::string& l : k.labels)
      if (l != "-") names.insert(l);
    for (const std::string& n : names) {
      std::string key = n;
      for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      rows.push_back({key + " " + std::to_string(rows.size() + 1000),
                      "| `" + n + "` | " + card + " | " + files.at(k.file) + " | " +
                          link("input.md", section[k.key()]) + " |"});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.key.substr(0, a.key.find(' ')) < b.key.substr(0, b.key.find(' '));
  });
  std::string g =
      "# kavelton glossary\n\n"
      "Every name of the input cards (and every card label) with its card and the section of\n"
      "[input.md](input.md) that describes it, then the columns of the results with\n"
      "their section of [output.md](output.md). The ideas behind them are in\n"
      "[concepts.md](concepts.md).\n\n"
      "This page is generated from [cards.tsv](cards.tsv) and the tables of the\n"
      "manual: the manual test (`tests/common/manual_test.cpp`) fails when it is not\n"
      "what they give, and writes the page it expects.\n\n"
      "## Input names\n\n"
      "| Name | Card | File | Section |\n|---|---|---|---|\n";
  for (const Row& r : rows) g += r.line + "\n";

  g += "\n## Result columns\n\nWhich way the signed ones count: "
       "[concepts.md](concepts.md#signs-of-the-columns).\n\n"
       "| Name | File | Section |\n|---|---|---|\n";
  const auto out = manual_lines("docs/output.md");
  const std::vector<std::tuple<std::string, std::string, std::string, int, std::string>> tables = {
      {"### Page table", "Columns", "Page table", 1, "main listing, page table"},
      {"## Station files", "Columns", "Station files", 1, "station files"},
      {"## Sediment listing", "Column", "Sediment listing", 0, "sediment listing, routing table"}};
  for (const auto& [head, first, heading, cell, file] : tables)
    for (const auto& r : table_after(out, head, first)) {
      const std::string& c = r.at(static_cast<std::size_t>(cell));
      if (c.rfind("`", 0) != 0) continue;  // a row of no one column ("size fractions 1..Nf")
      const std::string n = cell_name(c);
      g += "| `" + n + "` | " + file + " | " + link("output.md", heading) + " |\n";
    }
  return g;
}

TEST(ManualGlossary, IsTheOneTheCardsTableGives) {
  const std::string want = expected_glossary();
  const std::string have = slurp("docs/glossary.md");
  if (have != want) {
    const std::string path = std::filesystem::absolute("glossary.md").string();
    std::ofstream(path, std::ios::binary) << want;
    ADD_FAILURE() << "docs/glossary.md is not the glossary that docs/cards.tsv and the manual's "
                     "tables give; the page they give is written to "
                  << path << ": copy it over docs/glossary.md";
  }
  // Every name of the cards table is in it.
  for (const Card& k : cards())
    for (const Field& f : k.fields)
      if (f.name != "label" && f.name != "-") {
        EXPECT_NE(have.find("| `" + f.name + "` | "), std::string::npos) << f.name;
      }
}

}  // namespace
