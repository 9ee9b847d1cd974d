/*
 * Creates per-test temporary directories and runs the program under test in one of them through
 * /bin/sh, with standard input from /dev/null and standard output and error captured in the files
 * .stdout and .stderr there. After the child is reaped, collect reads those files into a RunResult
 * and deletes them. run_program waits at once, while start_program with wait_program or has_ended
 * separates starting from reaping, so each run must be reaped once. Line helpers split, edit and
 * rewrite deck files for tests that change an example deck.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace kavtest {

namespace {
// Shared by every TempDir in the process so that names carrying the same pid never repeat; the
// constructor keeps drawing names until create_directory makes a new directory.
std::atomic<int> g_counter{0};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
}  // namespace

TempDir::TempDir() {
  fs::path base = fs::temp_directory_path();
  for (;;) {
    path_ = base / ("kavtest-" + std::to_string(::getpid()) + "-" +
                    std::to_string(g_counter.fetch_add(1)));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Any value of KAV_KEEP_TEMP keeps the directory for inspection; removal errors go into ec, so
  // the destructor does not throw.
  if (!std::getenv("KAV_KEEP_TEMP")) fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, std::string_view text) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string TempDir::read(const std::string& name) const { return slurp(path_ / name); }

bool TempDir::exists(const std::string& name) const { return fs::exists(path_ / name); }

std::string TempDir::slurp(const fs::path& p) { return kavtest::slurp(p); }

void TempDir::put(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Returns without waiting. The script changes to dir and execs, so the returned pid is the
// program's own, or that of timeout when a limit is set; with time_limit 30 it runs "timeout -s
// KILL 30 'prog'".
pid_t spawn(const fs::path& dir, int time_limit) {
  fs::path out = dir / ".stdout", err = dir / ".stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The program runs in the deck's directory.
  // KAV_PROGRAM_UNDER_TEST runs another build of the program (to see a test
  // fail on the program before a change).
  const char* other = std::getenv("KAV_PROGRAM_UNDER_TEST");
  std::string prog = fs::absolute(other ? other : KAV_PROGRAM).string();
  const std::string limit =
      time_limit > 0 ? "timeout -s KILL " + std::to_string(time_limit) + " " : std::string();
  std::string script = "cd '" + dir.string() + "' && exec " + limit + "'" + prog + "'";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, "/bin/sh", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start the program");
  return pid;
}

RunResult collect(const fs::path& dir, int ws) {
  RunResult r;
  fs::path out = dir / ".stdout", err = dir / ".stderr";
  // A normal exit gives its code; a signal gives 128 plus its number, so SIGTERM (15) gives 143.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = slurp(out);
  r.err = slurp(err);
  // Removing the capture files keeps a later run in the same directory from seeing this run's
  // output.
  fs::remove(out);
  fs::remove(err);
  return r;
}

}  // namespace

RunResult run_program(const fs::path& dir, int time_limit) {
  const pid_t pid = spawn(dir, time_limit);
  int ws = 0;
  waitpid(pid, &ws, 0);
  return collect(dir, ws);
}

Started start_program(const fs::path& dir) { return {static_cast<int>(spawn(dir, 0)), dir}; }

RunResult wait_program(const Started& run) {
  int ws = 0;
  waitpid(run.pid, &ws, 0);
  return collect(run.dir, ws);
}

// Reads the capture file while the program may still be writing, so the text can lag behind or end
// mid-line.
std::string output_so_far(const Started& run) { return slurp(run.dir / ".stdout"); }

bool has_ended(const Started& run, RunResult& r) {
  int ws = 0;
  // WNOHANG returns 0 while the child runs, so r is left untouched; once the child is reaped its
  // pid cannot be waited for again.
  if (waitpid(run.pid, &ws, WNOHANG) != run.pid) return false;
  r = collect(run.dir, ws);
  return true;
}

void copy_example(const std::string& example, const fs::path& dir) {
  fs::path src = fs::path(KAV_SOURCE_DIR) / "examples" / example;
  for (const auto& e : fs::directory_iterator(src))
    if (e.is_regular_file())
      fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
    out.push_back(l);
  }
  return out;
}

void replace_line(const TempDir& dir, const std::string& file, const std::string& old_line,
                  const std::string& new_line) {
  std::vector<std::string> lines = lines_of(dir.read(file));
  auto it = std::find(lines.begin(), lines.end(), old_line);
  // ASSERT_NE returns only from this function, so callers carry on unless they check for a fatal
  // failure.
  ASSERT_NE(it, lines.end()) << file << " has no line \"" << old_line << "\"";
  *it = new_line;
  std::string text;
  // Each line, including the last, is written back with LF, so any CR or trailing blanks are lost.
  for (const auto& l : lines) text += l + "\n";
  dir.write(file, text);
}

void add_junction_piers(const TempDir& dir, const std::string& record) {
  replace_line(dir, "kavs05.hyd", "OP     0       1       1       0       0       0",
               "OP     0       1       1       0       0       1");
  // Both old lines must match the junction example exactly after trimming; the embedded newline
  // inserts a PX card right after the NS card of section 105.
  replace_line(dir, "kavs05.hyd",
               "NS   105      15    0.00    1.00    65.8   125.5    16.8  9999.0     0.0",
               "NS   105      15    0.00    1.00    65.8   125.5    16.8  9999.0     0.0\n"
               "PX 88.00   89.50   98.00   99.50");
  dir.write("scour.bri",
            "*  LINK   POINT  NPIER  ISHAPE   BPIER   PSKEW     KFR\n" + record + "\n");
}

int stop_code(const RunResult& r) {
  // Takes the last "STOP " on standard error and reads the number after it, so "STOP 9999" gives
  // 9999.
  auto p = r.err.rfind("STOP ");
  if (p == std::string::npos) return -1;
  return std::atoi(r.err.c_str() + p + 5);
}

}  // namespace kavtest
