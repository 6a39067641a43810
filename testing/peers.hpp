// Running the real programs some tests check against.
#pragma once

#include <string>

namespace tb::testing {

// Whether a program of that name is on the path.
bool have_program(const std::string& name);
// Runs a shell command and returns its standard output.
std::string run_output(const std::string& command);

}  // namespace tb::testing
