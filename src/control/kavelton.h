// The main program: start-up and file set, run-control cards, model input,
// preparatory phase, time loop and end of run.
#pragma once

namespace kav {

// The version of the program, as the banner of the main listing and
// --version show it.
inline constexpr const char* VERSION = "1.0";

// Runs the whole program in the current directory; returns the exit status
// (the stop code of the run, or the status of a fatal diagnostic).
int KAVELTON1_0();

}  // namespace kav
