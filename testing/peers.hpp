// Running the real programs some tests check against.
#pragma once

#include <string>

#include "error.hpp"

namespace tb::testing {

// Whether a program of that name is on the path.
bool have_program(const std::string& name);
// The shell command, killed when it has not ended within wait_limit (the
// test then fails naming it).
std::string bounded(const std::string& command);
// Runs a shell command, bounded, and returns its standard output; its exit
// status through `status` (-1 when it could not start).
std::string run_output(const std::string& command, int* status = nullptr);
// Runs `node script <the npm modules folder> <file>`, the file holding
// `input`: node's standard output, or Other with its standard error.
Result<std::string> run_node(const std::string& script, const std::string& input);

}  // namespace tb::testing
