// Network topology input: link records, node records, checks, and the
// replacement of user numbers by table indices.
#include "hydraulics/topolo.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "common/capacities.h"
#include "common/errwar.h"
#include "common/layout.h"
#include "common/reports.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"

namespace kav {

namespace {

// Declared counts as far as the tables hold them: a count above a capacity is
// reported by the run-control cards, and the main program ends the run on it
// after the network is read; until then no loop may leave the tables.
int within(int count, int cap) { return std::clamp(count, 0, cap); }

std::string where(int unit) {
  return "unit " + std::to_string(unit) + " (file \"" + units::file_name(unit) + "\"), line " +
         std::to_string(units::line_number(unit));
}

// Index of the node whose user number is num, the last match; 0 when none.
int node_of(const State& s, int nnodes, int num) {
  int idx = 0;
  for (int m = 1; m <= nnodes; ++m)
    if (s.NNUM(m) == num) idx = m;
  return idx;
}

// Index of the link whose user number is num: the first or the last match
// among links 1..nlinks; 0 when none.
int first_link_of(const State& s, int nlinks, int num) {
  for (int i = 1; i <= nlinks; ++i)
    if (s.LNUM(i) == num) return i;
  return 0;
}
int last_link_of(const State& s, int nlinks, int num) {
  int idx = 0;
  for (int i = 1; i <= nlinks; ++i)
    if (s.LNUM(i) == num) idx = i;
  return idx;
}

// Node record 2: label, link count KK (columns 3-8), then the signed list,
// nine values a line from column 9; further lines leave columns 1-8 unread.
// The count decides how many lines the record takes, so it is read first.
// A list longer than a node can hold ends the run before anything is stored.
// Returns the count; the list goes to list[0 .. count-1].
int read_link_list(int nnum, int (&list)[KMAX]) {
  const Layout& REC = KAV_LAYOUT("(A2,I6,1(T9,9I8))");
  constexpr int MAXLINES = (KMAX + 8) / 9;
  std::string_view lines[MAXLINES];
  Text<2> label{};
  int count = 0;
  lines[0] = units::next_line(UNIT_HYDRAULIC_IN);
  const int first = units::line_number(UNIT_HYDRAULIC_IN);
  // The record is parsed from its lines in memory; a diagnostic of the
  // record layer then counts lines within the record, which is turned into
  // the unit, the file and the line of the input.
  auto parse = [&](int nlines, const Layout& L, std::span<const InArg> args) {
    try {
      read_lines(std::span<const std::string_view>(lines, static_cast<std::size_t>(nlines)), L,
                 args);
    } catch (const Fatal& f) {
      fault_at_input_line(f,
                          "unit " + std::to_string(UNIT_HYDRAULIC_IN) + " (file \"" +
                              units::file_name(UNIT_HYDRAULIC_IN) + "\"), line ",
                          first);
    }
  };
  {
    const InArg args[] = {InArg(label), InArg(count)};
    parse(1, KAV_LAYOUT("(A2,I6)"), args);
  }
  if (count > KMAX)
    fatal(STATUS_CAPACITY, where(UNIT_HYDRAULIC_IN) + ": node " + std::to_string(nnum) + " lists " +
                               std::to_string(count) + " links; a node holds at most " +
                               std::to_string(KMAX));
  const int n = std::max(count, 0);
  const int nlines = std::max(1, (n + 8) / 9);
  for (int j = 1; j < nlines; ++j) lines[j] = units::next_line(UNIT_HYDRAULIC_IN);
  const InArg args[] = {InArg(label), InArg(count),
                        InArg(std::span<int>(list, static_cast<std::size_t>(n)))};
  parse(nlines, REC, args);
  if (n > 0)
    write(UNIT_ECHO, REC, label, count, std::span<const int>(list, static_cast<std::size_t>(n)));
  else
    write(UNIT_ECHO, REC, label, count);
  return count;
}

// Whether the list of node n, as read, holds a link that leaves the node.
bool has_leaving_link(const State& s, int n) {
  for (int k = 1; k <= within(s.KK(n), KMAX); ++k)
    if (s.LL(n, k) > 0) return true;
  return false;
}

// Checks of one node record, in reading order.
void check_node(const State& s, int n) {
  const int nnum = s.NNUM(n);
  const int kk = s.KK(n);
  const int mgroup = s.MGROUP(n);
  const int mpos = s.MPOS(n);
  if (s.NTYPE(n) < 0 || s.NTYPE(n) > 2) ERRWAR(2, report::NODE_TYPE, 0, nnum, kk, 0.0f);
  if (kk > s.JKMAX) ERRWAR(2, report::NODE_LINKS, 0, nnum, kk, 0.0f);
  // MPOS is the node's row and column in its group matrices.
  if (mpos > s.JMAXG || mpos > MAXG) ERRWAR(2, report::MPOS_HIGH, 0, nnum, mpos, 0.0f);
  if (mpos < 1) ERRWAR(2, report::MPOS_LOW, 0, nnum, mpos, 0.0f);
  if (mgroup < 1 || mgroup > NGROUP) ERRWAR(2, report::MGROUP_RANGE, 0, nnum, mgroup, 0.0f);
  if (mgroup > s.JNGROUP) ERRWAR(2, report::MGROUP_HIGH, 0, nnum, mgroup, 0.0f);
  // Series numbers index the boundary tables: 32 boundary series (a
  // discharge series k brings its tributary sediment as series k+1), 15
  // concentration series. PARAM is the series beyond the table.
  const int ninq = s.NINQ(n);
  if (std::abs(ninq) > NODES2)
    ERRWAR(2, report::SERIES_BEYOND, 0, nnum, ninq, static_cast<float>(std::abs(ninq)));
  else if (ninq > 0 && ninq + 1 > NODES2 && has_leaving_link(s, n))
    ERRWAR(2, report::SERIES_BEYOND, 0, nnum, ninq, static_cast<float>(ninq + 1));
  if (s.NINQS(n) > NODES2)
    ERRWAR(2, report::SERIES_BEYOND, 0, nnum, s.NINQS(n), static_cast<float>(s.NINQS(n)));
  if (std::abs(s.NINC(n)) > NCSERS)
    ERRWAR(2, report::SERIES_BEYOND, 0, nnum, s.NINC(n), static_cast<float>(std::abs(s.NINC(n))));
}

// Series counts of a node: NSER over the boundary series it uses, NCSER over
// its concentration series. A series beyond its table (error 29) is not
// counted, so the counts never exceed the tables.
void count_series(State& s, int n) {
  const int ninq = s.NINQ(n);
  if (std::abs(ninq) <= NODES2) s.NSER = std::max(s.NSER, std::abs(ninq));
  if (ninq > 0 && ninq + 1 <= NODES2 && has_leaving_link(s, n)) s.NSER = std::max(s.NSER, ninq + 1);
  if (s.NINQS(n) <= NODES2) s.NSER = std::max(s.NSER, s.NINQS(n));
  if (std::abs(s.NINC(n)) <= NCSERS) s.NCSER = std::max(s.NCSER, std::abs(s.NINC(n)));
}

// Tributary sediment series NINQ+1 of a discharge node with a leaving link
// (0 when the node has none): it must not be the stage or discharge series
// of another node, nor the sediment series of an earlier node.
int sediment_series(const State& s, int n) {
  const int k = s.NINQ(n);
  return k > 0 && k + 1 <= NODES2 && has_leaving_link(s, n) ? k + 1 : 0;
}

void check_sediment_series(const State& s, int nnodes) {
  for (int n = 1; n <= nnodes; ++n) {
    const int ks = sediment_series(s, n);
    if (ks == 0) continue;
    for (int m = 1; m <= nnodes; ++m) {
      if (m == n) continue;
      if (std::abs(s.NINQ(m)) == ks || (m < n && sediment_series(s, m) == ks)) {
        ERRWAR(2, report::SERIES_SHARED, 0, s.NNUM(n), ks, static_cast<float>(s.NNUM(m)));
        break;
      }
    }
  }
}

// More link or node records than the network holds: the run ends naming the
// line of the record beyond the capacity.
[[noreturn]] void too_many_records(const std::string& what, int capacity) {
  fatal(STATUS_CAPACITY, where(UNIT_HYDRAULIC_IN) + ": more than " + std::to_string(capacity) +
                             " " + what + " records; the network holds at most " +
                             std::to_string(capacity) + " " + what + "s (the last " + what +
                             " record carries a negative number)");
}

// Link records up to the one with a negative number, with the link
// topology table; returns their count.
int read_links(State& s) {
  if (s.IPLINK != 0)
    write(UNIT_MAIN, KAV_LAYOUT("('1',T30,'LINK TOPOLOGY',/,T30,13('-'),/,T20,'LINK',T30,'II',T40,"
                                "'MU',T50,'MD',T60,/,T20,50('-'))"));
  skip_headings(UNIT_HYDRAULIC_IN, 1);
  int nlrec = 0;
  for (;;) {
    Text<2> label{};
    int lnum = 0, ii = 0, mu = 0, md = 0;
    float lfac = 0.0f, altf = 0.0f;
    read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO, UNIT_GEOMETRY, UNIT_WS_DEPTH},
              KAV_LAYOUT("(A2,I6,3I8,6F8.2)"), label, lnum, ii, mu, md, lfac, altf);
    const int L = ++nlrec;
    if (L > LINKS) too_many_records("link", LINKS);
    if (s.IPLINK != 0) write(UNIT_MAIN, KAV_LAYOUT("(T2,6I10)"), L, lnum, ii, mu, md);
    if (ii > s.JIMAX || ii > IMAX) ERRWAR(2, report::LINK_POINTS, 0, lnum, ii, 0.0f);
    if (ii < 1) ERRWAR(2, report::LINK_NO_POINTS, 0, lnum, ii, 0.0f);
    for (int i = 1; i < L; ++i)
      if (std::abs(lnum) == s.LNUM(i)) ERRWAR(2, report::LINK_REPEATED, 0, lnum, 0, 0.0f);
    s.LNUM(L) = lnum;
    // A point count beyond the point tables is kept at their capacity (the
    // error above stops the run), so that no later loop leaves the tables.
    s.II(L) = std::min(ii, IMAX);
    s.MU(L) = mu;
    s.MD(L) = md;
    s.LFAC(L) = lfac;
    s.ALTF(L) = altf;
    if (lnum < 0) break;
  }
  return nlrec;
}

// Heading of the node topology table (main listing).
void write_node_heading() {
  write(UNIT_MAIN, KAV_LAYOUT("('1',T30,'NODE TOPOLOGY',/,T30,13('-'),/,T8,'NODE',T13,'NINQ',T18,"
                              "'NINQS',T24,'MGROUP',T31,'MPOS',T36,'KK',T40,'LL(1)',T45,',LL(2),',"
                              "T55,'.....',/,T8,52('-'))"));
}

// The nodes of a group are the rows of its matrices, 1..NG(g): a position
// beyond the group's count leaves a row of the system without a node.
// Checked once every group and position lies in its range (a node outside
// them is reported already, and would make the counts wrong).
void check_group_positions(const State& s, int nn) {
  auto in_range = [&](int n) {
    const int g = s.MGROUP(n), mpos = s.MPOS(n);
    return g >= 1 && g <= std::min(s.JNGROUP, NGROUP) && mpos >= 1 &&
           mpos <= std::min(s.JMAXG, MAXG);
  };
  for (int n = 1; n <= nn; ++n)
    if (!in_range(n)) return;
  for (int n = 1; n <= nn; ++n)
    if (s.MPOS(n) > s.NG(s.MGROUP(n)))
      ERRWAR(2, report::MPOS_GAP, 0, s.NNUM(n), s.MPOS(n), static_cast<float>(s.NG(s.MGROUP(n))));
}

// Node records with their link lists up to the one with a negative number,
// with the node topology table; returns their count.
int read_nodes(State& s) {
  for (int g = 1; g <= NGROUP; ++g) s.NG(g) = 0;
  skip_headings(UNIT_HYDRAULIC_IN, 2);
  int nnrec = 0;
  for (;;) {
    Text<2> label{};
    int nnum = 0, ntype = 0, ninq = 0, ninc = 0, ninqs = 0, mgroup = 0, mpos = 0;
    read_echo(UNIT_HYDRAULIC_IN, {UNIT_ECHO}, KAV_LAYOUT("(A2,I6,1(T9,9I8))"), label, nnum, ntype,
              ninq, ninc, ninqs, mgroup, mpos);
    const int n = ++nnrec;
    if (n > NODES) too_many_records("node", NODES);
    int list[KMAX] = {};
    const int kk = read_link_list(nnum, list);
    s.NNUM(n) = nnum;
    s.NTYPE(n) = ntype;
    s.NINQ(n) = ninq;
    s.NINC(n) = ninc;
    s.NINQS(n) = ninqs;
    s.MGROUP(n) = mgroup;
    s.MPOS(n) = mpos;
    s.KK(n) = kk;
    for (int k = 1; k <= std::max(kk, 0); ++k) s.LL(n, k) = list[k - 1];

    // The group counters hold the three groups; another group is error 30.
    if (mgroup >= 1 && mgroup <= NGROUP) s.NG(mgroup) = s.NG(mgroup) + 1;
    count_series(s, n);

    if (s.IPNODE != 0) {
      if (n > 1 && mgroup != s.MGROUP(n - 1)) write(UNIT_MAIN, KAV_LAYOUT("(/)"));
      const Layout& ROW = KAV_LAYOUT("(T2,7I5,1(T42,10I5))");
      if (kk > 0)
        write(UNIT_MAIN, ROW, n, nnum, ninq, ninqs, mgroup, mpos, kk,
              std::span<const int>(list, static_cast<std::size_t>(kk)));
      else
        write(UNIT_MAIN, ROW, n, nnum, ninq, ninqs, mgroup, mpos, kk);
    }
    check_node(s, n);
    if (nnum < 0) break;
  }
  return nnrec;
}

// Link checks, on user numbers. A link whose end names no node (error 13)
// is checked no further at that end.
void check_links(State& s, int nl, int nn) {
  for (int L = 1; L <= nl; ++L) {
    const int nu = node_of(s, nn, s.MU(L));
    const int nd = node_of(s, nn, s.MD(L));
    if (nu == 0 || nd == 0)
      ERRWAR(2, report::LINK_NO_NODE, 0, s.LNUM(L), 0, 0.0f);
    else if (std::abs(s.MGROUP(nu) - s.MGROUP(nd)) > 1)
      ERRWAR(2, report::GROUP_GAP, 0, s.LNUM(L), 0, 0.0f);
    for (int end : {nu, nd}) {
      if (end == 0) continue;
      bool listed = false;
      for (int k = 1; k <= within(s.KK(end), KMAX); ++k)
        if (std::abs(s.LL(end, k)) == s.LNUM(L)) listed = true;
      if (!listed) ERRWAR(2, report::LINK_UNLISTED, 0, s.LNUM(L), end, 0.0f);
    }
  }
}

// Node-list checks: every listed link exists and has its end at the node.
void check_node_lists(State& s, int nl, int nn) {
  for (int n = 1; n <= nn; ++n)
    for (int k = 1; k <= within(s.KK(n), KMAX); ++k) {
      const int ll = s.LL(n, k);
      const int i = first_link_of(s, nl, std::abs(ll));
      if (i == 0) {
        ERRWAR(2, report::LIST_NO_LINK, 0, s.NNUM(n), ll, 0.0f);
        continue;
      }
      if (s.NNUM(n) != s.MU(i) && s.NNUM(n) != s.MD(i))
        ERRWAR(2, report::NODE_NOT_END, 0, s.NNUM(n), ll, 0.0f);
      if ((ll < 0 && s.NNUM(n) != s.MD(i)) || (ll > 0 && s.NNUM(n) != s.MU(i)))
        ERRWAR(1, report::LIST_SIGN, 0, s.NNUM(n), ll, 0.0f);
    }
}

// User numbers to indices. A number that names nothing (errors 13 and 15)
// becomes 0, which every later reader skips; the run stops at the end of
// the preparatory phase.
void numbers_to_indices(State& s, int nl, int nn) {
  for (int L = 1; L <= nl; ++L) {
    s.MU(L) = node_of(s, nn, s.MU(L));
    s.MD(L) = node_of(s, nn, s.MD(L));
  }
  for (int n = 1; n <= nn; ++n)
    for (int k = 1; k <= within(s.KK(n), KMAX); ++k) {
      const int ll = s.LL(n, k);
      const int i = last_link_of(s, nl, std::abs(ll));
      s.LL(n, k) = ll < 0 ? -i : i;
    }
}

// The node topology of the water-quality output (card echo).
void water_quality_topology(const State& s, int nn) {
  write(UNIT_ECHO, KAV_LAYOUT("(/,T30,'WATER QUALITY OUTPUT',/,/)"));
  write(UNIT_ECHO, KAV_LAYOUT("(T30,'NODE TOPOLOGY',/,T30,13('-'),/,T10,'NODE',1X,'NINc')"));
  for (int n = 1; n <= nn; ++n)
    write(UNIT_ECHO, KAV_LAYOUT("(T2,18(I5,2X))"), n, s.NNUM(n), s.NINC(n));
}

}  // namespace

void TOPOLO() {
  State& s = st();
  s.NSER = 0;
  s.NCSER = 0;
  const int nlrec = read_links(s);
  if (s.IPNODE != 0) write_node_heading();
  // The last record carries its number negative; the counts must match the
  // dimension card.
  s.LNUM(nlrec) = -s.LNUM(nlrec);
  if (nlrec != s.JLINKS) ERRWAR(2, report::LINK_COUNT, 0, nlrec, 0, 0.0f);
  const int nnrec = read_nodes(s);
  s.NNUM(nnrec) = -s.NNUM(nnrec);
  if (nnrec != s.JNODES) ERRWAR(2, report::NODE_COUNT, 0, nnrec, 0, 0.0f);
  check_group_positions(s, std::min(nnrec, NODES));
  check_sediment_series(s, nnrec);

  const int nl = within(s.JLINKS, LINKS);
  const int nn = within(s.JNODES, NODES);
  check_links(s, nl, nn);
  check_node_lists(s, nl, nn);
  numbers_to_indices(s, nl, nn);
  if (s.iso == 1) water_quality_topology(s, nn);
}

}  // namespace kav
