/*
 * Shell commands run through popen under the timeout program, so one that hangs is ended instead
 * of stalling the tests. run_node builds on run_output, which wraps its command with bounded.
 */
#include "peers.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "deadline.hpp"
#include "paths.hpp"
#include "testing.hpp"

namespace tb::testing {

bool have_program(const std::string& name) {
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

std::string bounded(const std::string& command) {
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "timeout -k 5 " + std::to_string(wait_limit.count()) + " sh -c " + quoted + "'";
}

std::string run_output(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(bounded(command).c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    // timeout exits with 124 when the limit was hit; a command exiting with 124 by itself is
    // reported the same way.
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 124)
        ADD_FAILURE() << "timed out after " << wait_limit.count() << " s: " << command;
    // This is the raw wait status, not the exit code: exit 1 arrives as 256.
    if (status) *status = rc;
    return out;
}

Result<std::string> run_node(const std::string& script, const std::string& input) {
    // A file, not arguments: an input may be larger than one argument may.
    TempDir dir;
    auto in = dir.path() / "in.json";
    std::ofstream(in) << input;
    auto errors = dir.path() / "err.txt";
    auto command = "node '" + script + "' '" + build_dir() + "/npm/node_modules" + "' '" + in.string() + "' 2>'" +
                   errors.string() + "'";
    int status = 0;
    std::string out = run_output(command, &status);
    if (status != 0) {
        std::ifstream err(errors);
        return fail(Error::Kind::Other, std::string(std::istreambuf_iterator<char>(err), {}));
    }
    return out;
}

}  // namespace tb::testing
