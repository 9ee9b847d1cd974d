// Helpers of the run-control and model-input tests: fixed-column cards, the
// run-control deck with its defaults, and a fixture that runs in a fresh
// temporary directory (the control file names its files relative to it).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/state.h"
#include "common/units.h"
#include "e2e/harness.h"

namespace kavtest {

inline std::string rjust(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

inline std::string ljust(const std::string& s, std::size_t w) {
  return s.size() >= w ? s : s + std::string(w - s.size(), ' ');
}

// A card of integers: label, one 6-column field, then 8-column fields.
inline std::string icard(const std::string& label, const std::vector<int>& v) {
  std::string c = ljust(label, 2);
  for (std::size_t k = 0; k < v.size(); ++k) c += rjust(std::to_string(v[k]), k == 0 ? 6 : 8);
  return c;
}

// A card of reals given as their text (blank text = blank field).
inline std::string rcard(const std::string& label, const std::vector<std::string>& v) {
  std::string c = ljust(label, 2);
  for (std::size_t k = 0; k < v.size(); ++k) c += rjust(v[k], k == 0 ? 6 : 8);
  return c;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    p = e + 1;
  }
  return out;
}

// Trailing blanks of a written line are not part of what it shows.
inline std::string rstrip(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline std::vector<std::string> stripped_lines(const std::string& text) {
  std::vector<std::string> out = split_lines(text);
  for (auto& l : out) l = rstrip(l);
  return out;
}

// Report numbers of the error lines of a listing, in order.
inline std::vector<int> error_numbers(const std::string& listing) {
  std::vector<int> out;
  for (const auto& l : split_lines(listing)) {
    auto p = l.find(" ERROR NO. ");
    if (p != std::string::npos) out.push_back(std::stoi(l.substr(p + 11, 2)));
  }
  return out;
}

// The PARAM value of the k-th error line (0-based).
inline double error_param(const std::string& listing, std::size_t k) {
  std::size_t n = 0;
  for (const auto& l : split_lines(listing)) {
    auto p = l.find(" ERROR NO. ");
    if (p == std::string::npos) continue;
    if (n++ == k) return std::stod(l.substr(l.find("PARAM=") + 6));
  }
  return -1.0e30;
}

// Text of the ID1/ID2 fields of the k-th error line.
inline std::pair<int, int> error_ids(const std::string& listing, std::size_t k) {
  std::size_t n = 0;
  for (const auto& l : split_lines(listing)) {
    if (l.find(" ERROR NO. ") == std::string::npos) continue;
    if (n++ == k)
      return {std::stoi(l.substr(l.find("ID1=") + 4, 5)),
              std::stoi(l.substr(l.find("ID2=") + 4, 5))};
  }
  return {-99999, -99999};
}

// The run-control cards of the hydraulic input, each after a heading line.
struct RunDeck {
  enum Switch { JNITOUT, JNBDT, IUNIT, ISO, ISUSP2, ISUSP3, ILAT, IZBM, IFRLAW };
  enum Dim { JNODES, JKMAX, JLINKS, JIMAX, JMAXG, JNGROUP, JNSECS, ISEDOPT };
  enum Print { IPLINK, IPNODE, IPOINT, IPSECT, IPSED, IPSUS, IPSEC2 };
  enum Trib { ITRIB, INDTI, IUNST, IRDCRO, IFIRST, NSCOUR };
  enum Bc { IBCTYP, IDISP, INODSED, ISEDA, ISEDB, IBRIDG };

  std::vector<std::string> titles = {"T1RUN CONTROL TEST", "T2SECOND TITLE LINE",
                                     "T3THIRD TITLE LINE"};
  int nu1 = 1;
  std::vector<std::pair<int, int>> stations = {{1, 3}};
  std::vector<int> dims = {2, 2, 1, 10, 2, 1, 10, 0};
  std::vector<int> switches = {1, 1, 0, 0, 1, 0, 0, 0, 0};
  std::vector<std::string> times = {"0.", "10.", "1."};
  std::vector<int> prints = {0, 0, 0, 0, 0, 0, 0};
  std::vector<int> trib = {0, 0, 0, 0, 0, 0};
  std::vector<int> bc = {0, 0, 0, 0, 0, 0};
  std::vector<int> iter = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::string> tol = {"", "", "", "", "", "", "", ""};
  std::vector<std::string> phys = {"", "", "", "", "", ""};
  std::string after;  // lines that follow the run-control cards

  std::string text() const {
    std::ostringstream o;
    for (const auto& t : titles) o << t << "\n";
    o << "** number of output stations\n" << icard("NU", {nu1}) << "\n";
    o << "** output stations: link, point\n";
    for (const auto& [l, p] : stations) o << icard("ST", {l, p}) << "\n";
    o << "** dimensions\n" << icard("DI", dims) << "\n";
    o << "** switches\n" << icard("SW", switches) << "\n";
    o << "** times\n" << rcard("TM", times) << "\n";
    o << "** print switches\n" << icard("PR", prints) << "\n";
    o << "** ITRIB card\n" << icard("TR", trib) << "\n";
    o << "** IBCTYP card\n" << icard("BC", bc) << "\n";
    o << "** MITHYD card\n" << icard("IT", iter) << "\n";
    o << "** tolerances\n" << rcard("TO", tol) << "\n";
    o << "** physical constants\n" << rcard("PH", phys) << "\n";
    o << after;
    return o.str();
  }
};

// A fresh temporary directory as the working directory of each test, with
// the state and the units reset.
class DeckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kav::reset_state();
    kav::units::reset();
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : "/";
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
  }
  void TearDown() override {
    kav::units::reset();
    if (chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_;
  }
  std::string file(const std::string& name) { return dir.read(name); }
  bool exists(const std::string& name) { return dir.exists(name); }
  void put(const std::string& name, const std::string& text) { dir.write(name, text); }

  static std::string station_name(std::size_t j) {
    char b[32];
    std::snprintf(b, sizeof b, "sta%02zu.out", j);
    return b;
  }

  // Writes the hydraulic input, the control file (station files, then the
  // suspended-load input and listing and the lateral-inflow input), the
  // suspended-load, lateral-inflow and sediment inputs, and opens the units
  // that start-up opens, as start-up leaves them.
  void prepare_run(const RunDeck& d) {
    put("hyd.dat", d.text());
    std::string ctl;
    for (std::size_t j = 1; j <= d.stations.size(); ++j) ctl += station_name(j) + "\n";
    ctl += "sus.dat\nsus.out\nlat.dat\n";
    put("ctl.dat", ctl);
    if (!no_sus) put("sus.dat", sus);
    put("lat.dat", lat);
    put("sed.dat", sed);
    kav::units::open_existing(23, "ctl.dat");
    kav::units::open_existing(5, "hyd.dat");
    kav::units::open_created(4, "list.out");
    kav::units::open_existing(2, "sed.dat");
    kav::units::open_created(18, "sedlist.out");
    kav::units::open_created(3, "echo.out");
    kav::units::open_created(8, "par.out");
    kav::units::open_created(13, "geometry.out");
    kav::units::open_created(14, "ws_depth.out");
  }

  std::string listing() { return file("list.out"); }
  std::vector<std::string> listing_lines() { return stripped_lines(listing()); }
  std::vector<std::string> echo_lines() { return stripped_lines(file("echo.out")); }

  TempDir dir;
  std::string sus =
      "S1SUSPENDED LOAD TITLE\n"
      "S2SECOND SUSPENDED TITLE\n"
      "S3THIRD\n";
  std::string lat;
  std::string sed = "D1\nD2\nD3\n** print level\nPL    0.\n";
  bool no_sus = false;

 private:
  std::string old_;
};

inline bool contains(const std::vector<std::string>& lines, const std::string& l) {
  for (const auto& x : lines)
    if (x == l) return true;
  return false;
}

}  // namespace kavtest
