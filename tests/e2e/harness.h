// End-to-end harness: writes a deck into a fresh temporary directory, runs the
// built program there with no arguments and no standard input, and returns
// its exit status, console output and files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavtest {

namespace fs = std::filesystem;

// A fresh, empty temporary directory, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  // Writes a file (LF line ends as given).
  void write(const std::string& name, std::string_view text) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // A whole file as bytes, and a file written from bytes.
  static std::string slurp(const fs::path& p);
  static void put(const fs::path& p, std::string_view bytes);

 private:
  fs::path path_;
};

struct RunResult {
  int status = -1;  // exit status (the stop code modulo 256)
  std::string out;  // standard output
  std::string err;  // standard error (the stop code or the diagnostic)
};

// Runs the program in dir. With a time limit (seconds) a run that has not
// ended by then is killed: its status is then 128 + 9.
RunResult run_program(const fs::path& dir, int time_limit = 0);

// A run started in dir and not waited for (a test that signals it mid-run).
struct Started {
  int pid = -1;
  fs::path dir;
};
Started start_program(const fs::path& dir);
// Waits for the run to end; its status is 128 + the signal when a signal
// ended it.
RunResult wait_program(const Started& run);
// What the run has written to standard output so far.
std::string output_so_far(const Started& run);
// Whether the run has ended; when it has, it is reaped into r.
bool has_ended(const Started& run, RunResult& r);

// Copies every file of an example deck folder into dir.
void copy_example(const std::string& example, const fs::path& dir);

// Lines of a text, without their line ends (CR LF or LF) and trailing blanks.
std::vector<std::string> lines_of(const std::string& text);

// Replaces the line of a deck file in dir that reads old_line by new_line
// (a test failure when the file has no such line).
void replace_line(const TempDir& dir, const std::string& file, const std::string& old_line,
                  const std::string& new_line);

// Two bridge piers at point 5 of the outlet of the junction example copied
// into dir: NSCOUR 1 on its switch card, the pier edge stations with the
// section of the point, and "scour.bri" holding the scour record `record`
// for them (the pier data of link 1, point 5).
void add_junction_piers(const TempDir& dir, const std::string& record);

// The stop code written to standard error ("STOP 9999" -> 9999), or -1.
int stop_code(const RunResult& r);

}  // namespace kavtest
