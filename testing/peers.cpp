#include "peers.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "paths.hpp"
#include "testing.hpp"

namespace tb::testing {

bool have_program(const std::string& name) {
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

std::string run_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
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
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("could not start node");
    std::string out;
    char buf[65536];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    if (pclose(pipe.release()) != 0) {
        std::ifstream err(errors);
        return fail(Error::Kind::Other, std::string(std::istreambuf_iterator<char>(err), {}));
    }
    return out;
}

}  // namespace tb::testing
