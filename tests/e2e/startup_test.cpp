// Start-up of the real program: the file set and its failures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "common/stop.h"
#include "e2e/harness.h"

using kavtest::run_program;
using kavtest::TempDir;

namespace {

// A control file naming the six start-up files (20 columns each).
std::string control_lines(int n) {
  const char* names[] = {"kavs05.hyd", "kavs05.out", "kavs02.sed",
                         "kavs02.out", "kavs03.out", "kavs08.out"};
  std::string s;
  for (int i = 0; i < n; ++i) {
    std::string name = names[i];
    name.resize(20, ' ');
    s += name + "\n";
  }
  return s;
}

}  // namespace

TEST(Startup, MissingPointerFileEndsWithDiagnosticNamingUnitAndFile) {
  TempDir d;
  auto r = run_program(d.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("unit 98"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kavs.dat"), std::string::npos) << r.err;
}

TEST(Startup, ControlFileNamingMissingInputEndsWithDiagnostic) {
  TempDir d;
  d.write("kavs.dat", "run.ctl\n");
  d.write("run.ctl", control_lines(6));
  // kavs05.hyd is missing.
  auto r = run_program(d.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("unit 5 (file \"kavs05.hyd\")"), std::string::npos) << r.err;
}

// A control file too short for the run is refused at start-up, naming the
// first missing line, before any output is created.
TEST(Startup, ShortControlFileIsRefusedBeforeAnyOutputIsCreated) {
  TempDir d;
  d.write("kavs.dat", "run.ctl             \r\n");
  d.write("run.ctl", control_lines(3));
  d.write("kavs05.hyd", "\n");
  d.write("kavs02.sed", "\n");
  auto r = run_program(d.path());
  EXPECT_EQ(r.status, kav::STATUS_FILESET);
  EXPECT_NE(r.err.find("the control file \"run.ctl\" names 3 files"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 4 (sediment listing) and on are missing"), std::string::npos) << r.err;
  EXPECT_FALSE(d.exists("kavs05.out"));
}

TEST(Startup, BannerIsWrittenAndFlushedBeforeALaterFailure) {
  TempDir d;
  d.write("kavs.dat", "run.ctl\n");
  d.write("run.ctl", control_lines(6));
  d.write("kavs05.hyd", "");  // the title lines are missing
  d.write("kavs02.sed", "\n");
  auto r = run_program(d.path());
  EXPECT_NE(r.status, 0);
  std::string main = d.read("kavs05.out");
  EXPECT_NE(main.find(" *  SCOUR AND DEPOSITION IN RIVER AND RESERVOIRS *"), std::string::npos);
  EXPECT_NE(main.find("               **************************************************\r\n"),
            std::string::npos);
  EXPECT_TRUE(d.exists("geometry.out"));
  EXPECT_TRUE(d.exists("ws_depth.out"));
  EXPECT_NE(r.err.find("unit 5 (file \"kavs05.hyd\")"), std::string::npos) << r.err;
}

namespace {

// Runs the program in dir with arguments (a shell word list); its status,
// standard output and standard error.
kavtest::RunResult run_with_arguments(const kavtest::fs::path& dir, const std::string& args) {
  const char* other = std::getenv("KAV_PROGRAM_UNDER_TEST");
  const std::string prog = kavtest::fs::absolute(other ? other : KAV_PROGRAM).string();
  const std::string cmd =
      "cd '" + dir.string() + "' && '" + prog + "' " + args + " > .out 2> .err < /dev/null";
  const int ws = std::system(cmd.c_str());
  kavtest::RunResult r;
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = TempDir::slurp(dir / ".out");
  r.err = TempDir::slurp(dir / ".err");
  return r;
}

}  // namespace

// The program takes no arguments but --help and --version; neither runs the
// deck of the folder, and any other argument is a usage error.
TEST(Startup, ArgumentsAreHelpVersionOrAUsageError) {
  const struct {
    const char* args;
    int status;
    const char* out;  // on standard output
    const char* err;  // on standard error
  } cases[] = {
      {"--help", 0, "usage: kavelton [--help | --version]", ""},
      {"--version", 0, "kavelton 1.0\n", ""},
      {"-h", kav::STATUS_RECORD, "",
       "kavelton: \"-h\" is not an argument of the program: it takes none"},
      {"kavs.dat", kav::STATUS_RECORD, "", "\"kavs.dat\" is not an argument of the program"},
      {"--help --version", kav::STATUS_RECORD, "", "\"--help\" is not an argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir d;
    kavtest::copy_example("prismatic", d.path());
    const kavtest::RunResult r = run_with_arguments(d.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (std::string(c.args) == "--help") {
      EXPECT_NE(r.out.find("kavs.dat"), std::string::npos);
      EXPECT_NE(r.out.find("README.md"), std::string::npos);
    }
    EXPECT_FALSE(d.exists("kavs05.out")) << "the deck was run";
  }
}
