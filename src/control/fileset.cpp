#include "control/fileset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <string_view>

#include "common/capacities.h"
#include "common/layout.h"
#include "common/state.h"
#include "common/stop.h"
#include "common/units.h"

namespace kav::fileset {

namespace {

constexpr int NAME_WIDTH = 20;
// Lines of the control file that a run of nu1 stations reads.
constexpr int lines_needed(int nu1) { return 12 + nu1; }
constexpr int STARTUP_LINES = 6;

// A file the run uses: where its name comes from, what it is for, whether
// the run writes it.
struct Use {
  int line;  // line of the control file; 0 for a fixed name
  std::string role;
  std::string name;
  bool output;
};

// What a name reaches, its symbolic links followed to their end: an existing
// file (device and inode) or the path a file would be created at; and that
// path, absolute and without links, to tell whether it lies in the run
// folder. A loop of links reaches nothing.
struct Identity {
  bool exists = false;
  bool loop = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;
};

constexpr int MAX_LINK_HOPS = 40;

Identity identity(const std::string& name) {
  namespace fs = std::filesystem;
  Identity id;
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  if (ec) p = name;
  for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
    struct stat ls {};
    if (::lstat(p.c_str(), &ls) != 0) {
      // Not there (yet): where it would be created.
      fs::path w = fs::weakly_canonical(p, ec);
      id.path = (ec ? p : w).lexically_normal().string();
      return id;
    }
    if (!S_ISLNK(ls.st_mode)) {
      struct stat st {};
      id.exists = ::stat(p.c_str(), &st) == 0;
      id.dev = st.st_dev;
      id.ino = st.st_ino;
      fs::path c = fs::weakly_canonical(p, ec);
      id.path = (ec ? p : c).lexically_normal().string();
      return id;
    }
    const fs::path target = fs::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  id.loop = true;
  return id;
}

bool same_file(const Identity& a, const Identity& b) {
  if (a.loop || b.loop || a.exists != b.exists) return false;
  if (a.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.path == b.path;
}

// The folder the run was started in, absolute and without links.
std::string run_folder() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  const std::filesystem::path c = std::filesystem::weakly_canonical(here, ec);
  return (ec ? here : c).lexically_normal().string();
}

bool inside(const std::string& folder, const std::string& path) {
  const std::string base = folder.ends_with('/') ? folder : folder + "/";
  return path.size() > base.size() && path.starts_with(base);
}

std::string where(const std::string& control, const Use& u) {
  if (u.line == 0) return "the fixed name \"" + u.name + "\" (" + u.role + ")";
  return "line " + std::to_string(u.line) + " of the control file \"" + control + "\" (" + u.role +
         ", \"" + u.name + "\")";
}

// The role of control-file line k of a run with nu1 stations.
Use role_of(int k, int nu1, const std::string& name) {
  static const char* const FIRST[6] = {"hydraulic input", "main listing",
                                       "sediment input",  "sediment listing",
                                       "card echo",       "parameter and section listing"};
  static const bool FIRST_OUT[6] = {false, true, false, true, true, true};
  if (k <= 6) return {k, FIRST[k - 1], name, FIRST_OUT[k - 1]};
  if (k <= 6 + nu1) return {k, "file of output station " + std::to_string(k - 6), name, true};
  static const char* const LAST[6] = {"suspended-load input", "suspended-load listing",
                                      "lateral-inflow input", "initial-gradation file",
                                      "final-gradation file", "maximum-stage file"};
  static const bool LAST_OUT[6] = {false, true, false, true, true, true};
  const int j = k - 7 - nu1;
  return {k, LAST[j], name, LAST_OUT[j]};
}

[[noreturn]] void refuse(const std::string& what) { fatal(STATUS_FILESET, what); }

// Whether an output can be created (or, when it exists, written), without
// changing it: an existing file is opened for writing and closed again, an
// absent one created and removed. "" or the reason it cannot.
std::string creatable(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "";
  }
  // A link to a file not there yet: the file is created where the link
  // leads, in a folder that must let it be created.
  struct stat ls {};
  if (::lstat(name.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) {
    const Identity id = identity(name);
    if (id.loop) return std::strerror(ELOOP);
    const std::string folder = std::filesystem::path(id.path).parent_path().string();
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return "";
  }
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(name.c_str());
  return "";
}

// An end-of-run file of an earlier run is removed before this run writes
// anything, so that a run that stops early leaves none that could pass for
// its own; a name that is a link keeps its link and the file it leads to is
// emptied. Only a file the run could write is removed (removing needs the
// folder's permission, not the file's). "" or the reason it cannot.
std::string cleared(const std::string& name) {
  const std::string why = creatable(name);
  if (!why.empty()) return why;
  struct stat ls {};
  if (::lstat(name.c_str(), &ls) == 0) {
    if (S_ISREG(ls.st_mode) && ::unlink(name.c_str()) != 0) return std::strerror(errno);
    if (S_ISLNK(ls.st_mode)) {
      const int fd = ::open(name.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd < 0) return std::strerror(errno);
      ::close(fd);
    }
  }
  return "";
}

// Up to max_lines lines of a file, each cut after MAX_LINE characters (a
// longer one is marked); a file that is not a regular file gives none.
struct RawLine {
  std::string text;
  bool too_long;
};
std::vector<RawLine> raw_lines(const std::string& file, int max_lines) {
  std::vector<RawLine> out;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
  std::ifstream in(file, std::ios::binary);
  std::streambuf* sb = in.rdbuf();
  RawLine cur{"", false};
  bool any = false;
  while (static_cast<int>(out.size()) < max_lines) {
    const int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    any = true;
    if (c == '\n') {
      out.push_back(std::move(cur));
      cur = {"", false};
      any = false;
      continue;
    }
    if (cur.text.size() < units::MAX_LINE + 2)
      cur.text.push_back(static_cast<char>(c));
    else
      cur.too_long = true;
  }
  if (any && static_cast<int>(out.size()) < max_lines) out.push_back(std::move(cur));
  for (RawLine& l : out)
    while (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
  return out;
}

// The station count from the hydraulic input (its fifth line: three titles,
// a heading, the station-count card), or -1 when it cannot be read there or
// lies outside 0..itexil (the reader of the cards then reports it).
int station_count(const std::string& hydraulic_input) {
  const std::vector<RawLine> head = raw_lines(hydraulic_input, 5);
  if (head.size() < 5 || head[4].too_long) return -1;
  const std::string& line = head[4].text;
  int nu1 = -1;
  Text<2> label;
  try {
    const std::string_view lines[] = {line};
    const InArg args[] = {InArg(label), InArg(nu1)};
    read_lines(lines, KAV_LAYOUT("(A2,I6)"), args);
  } catch (const Fatal&) {
    return -1;
  }
  return nu1 >= 0 && nu1 <= itexil ? nu1 : -1;
}

// The check itself. nu1 < 0: the station count is not known, and only the
// outputs of start-up are checked against every other name.
void check(const std::string& control, int nu1) {
  const std::vector<Name> names = read_names(control);
  const int have = static_cast<int>(names.size());
  const bool known = nu1 >= 0;
  const bool allowed = paths_allowed();
  const int need = known ? lines_needed(nu1) : STARTUP_LINES;
  if (have < need)
    refuse("the control file \"" + control + "\" names " + std::to_string(have) + " file" +
           (have == 1 ? "" : "s") + "; " +
           (known ? "this run of " + std::to_string(nu1) + " output station" +
                        (nu1 == 1 ? "" : "s") + " needs " + std::to_string(need)
                  : std::string("a run needs at least ") + std::to_string(need)) +
           ": line " + std::to_string(have + 1) + " (" +
           (known || have + 1 <= 6 ? role_of(have + 1, known ? nu1 : 0, "").role
                                   : std::string("the next name")) +
           ") and on are missing");

  // The names the run reads from the control file.
  std::vector<Use> uses;
  const int used = known ? need : have;
  for (int k = 1; k <= used; ++k) {
    Use u = known || k <= 6 ? role_of(k, known ? nu1 : 0, names[k - 1].name)
                            : Use{k, "a name read later in the run", names[k - 1].name, false};
    if (k <= need && !names[k - 1].fits)
      refuse(where(control, u) + ": the name does not fit the " + std::to_string(NAME_WIDTH) +
             " columns of a file name");
    if (k <= need && u.name.empty()) refuse(where(control, u) + ": the name is blank");
    if (!allowed && u.name.find('/') != std::string::npos)
      refuse(where(control, u) +
             ": the name holds a path (\"/\"); the files of a run are named in the folder "
             "it runs in (" +
             std::string(ALLOW_PATHS) + "=1 allows paths)");
    uses.push_back(std::move(u));
  }
  uses.push_back({0, "pointer file", "kavs.dat", false});
  uses.push_back({0, "control file", control, false});
  uses.push_back({0, "updated sections", "geometry.out", true});
  uses.push_back({0, "updated sections with the water surface", "ws_depth.out", true});
  const std::size_t first_pier = uses.size();
  uses.push_back({0, "pier data", "scour.bri", false});
  uses.push_back({0, "bridge piers", "bridge.dat", false});
  uses.push_back({0, "sections with piers", "bridge.out", true});

  std::vector<Identity> ids;
  ids.reserve(uses.size());
  for (const Use& u : uses) ids.push_back(identity(u.name));

  // An output reached through a link that leads out of the run folder
  // would write (or empty) a file elsewhere.
  if (!allowed) {
    const std::string folder = run_folder();
    for (std::size_t a = 0; a < uses.size(); ++a)
      if (uses[a].output && !uses[a].name.empty() && !ids[a].loop && !inside(folder, ids[a].path))
        refuse(where(control, uses[a]) + ": the output leads out of the folder of the run, to \"" +
               ids[a].path + "\" (" + std::string(ALLOW_PATHS) + "=1 allows it)");
  }

  // Whether a clash between uses a and b is decided now: both roles are
  // known, or one is an output of start-up (which clashes with any other).
  auto startup_output = [&](const Use& u) { return u.output && (u.line == 0 || u.line <= 6); };
  auto decided = [&](const Use& a, const Use& b) {
    if (known) return true;
    const bool a_known = a.line == 0 || a.line <= 6, b_known = b.line == 0 || b.line <= 6;
    if (a_known && b_known) return true;
    return startup_output(a) || startup_output(b);
  };
  for (std::size_t a = 0; a < uses.size(); ++a)
    for (std::size_t b = a + 1; b < uses.size(); ++b) {
      const Use& ua = uses[a];
      const Use& ub = uses[b];
      if (a >= first_pier && b >= first_pier) continue;  // the pier files among themselves
      // A blank line names no file (one the run reads is refused above, or
      // once the station count tells its role).
      if (ua.name.empty() || ub.name.empty()) continue;
      // The pier files are refused as names of outputs of the control file.
      const bool pier = b >= first_pier;
      if (!decided(ua, ub)) continue;
      if (!(pier ? ua.output : ua.output || ub.output)) continue;
      if (!same_file(ids[a], ids[b])) continue;
      refuse(where(control, ua) + " and " + where(control, ub) +
             " name one file: an output must not name an input or another output");
    }

  if (!known) return;
  // Outputs opened later in the run: created (or written) when their time
  // comes. The end-of-run files of an earlier run are removed now.
  for (const Use& u : uses) {
    if (!u.output || u.line <= 6) continue;
    const bool at_end = u.line >= 10 + nu1;
    const std::string why = at_end ? cleared(u.name) : creatable(u.name);
    if (!why.empty())
      fatal(STATUS_WRITE, where(control, u) + ": the output file cannot be created: " + why);
  }
}

}  // namespace

bool paths_allowed() {
  const char* v = std::getenv(ALLOW_PATHS);
  const std::string text = v ? v : "";
  if (text.empty() || text == "0") return false;
  if (text == "1") return true;
  fatal(STATUS_RECORD, "environment variable " + std::string(ALLOW_PATHS) + " = \"" + text +
                           "\": 1 allows names with paths and outputs out of the run folder, 0 "
                           "or unset refuses them");
}

std::vector<Name> read_names(const std::string& file) {
  std::vector<Name> out;
  // More lines than any run reads are not needed.
  for (RawLine& l : raw_lines(file, lines_needed(itexil) + 1)) {
    std::string& line = l.text;
    std::size_t n = line.size();
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\0')) --n;
    line.resize(n);
    const bool fits = !l.too_long && line.size() <= static_cast<std::size_t>(NAME_WIDTH);
    std::string name = line.substr(0, NAME_WIDTH);
    std::size_t m = name.size();
    while (m > 0 && (name[m - 1] == ' ' || name[m - 1] == '\t' || name[m - 1] == '\0')) --m;
    name.resize(m);
    out.push_back({name, fits});
  }
  return out;
}

void check_at_startup(const std::string& control_file) {
  const std::vector<Name> names = read_names(control_file);
  const int nu1 = names.empty() || names[0].name.empty() ? -1 : station_count(names[0].name);
  check(control_file, nu1);
  st().FSETCHK = nu1 >= 0 ? 2 : 1;
}

void check_with_station_count(int nu1) {
  State& s = st();
  if (s.FSETCHK != 1) return;
  check(units::file_name(UNIT_CONTROL), nu1);
  s.FSETCHK = 2;
}

}  // namespace kav::fileset
