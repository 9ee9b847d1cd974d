// Start-up of the real program: the file set and its failures.
#include <gtest/gtest.h>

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
