/*
 * Hands the checks to a node script through a file in a temporary folder and parses what the
 * script prints as JSON. The folder lasts until the function returns, so it outlives the child.
 */
#include "webauthn_rp.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "testing.hpp"
#include "paths.hpp"
#include "peers.hpp"

namespace tb::testing {

nlohmann::json webauthn_rp(const nlohmann::json& checks) {
    const std::string module = build_dir() + "/npm/node_modules/@simplewebauthn/server";
    if (!std::filesystem::exists(module))
        throw std::runtime_error("@simplewebauthn/server is not installed at " + module + "; run scripts/test");
    TempDir dir;
    const auto input = dir.path() / "checks.json";
    // The unnamed stream closes at the end of this statement, so the file is complete before node
    // opens it.
    std::ofstream(input) << checks.dump();
    // Every path here is the build's or a fresh temporary folder's, quoted.
    const std::string command = "node '" + source_dir() + "/testing/webauthn_rp.js" + "' '" + module + "' '" +
                                input.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(bounded(command).c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("could not start node");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    // release() gives up ownership so the stream is closed once, here, where the exit status is
    // needed; the deleter serves early exits.
    if (pclose(pipe.release()) != 0) throw std::runtime_error("node failed: " + out);
    return nlohmann::json::parse(out);
}

}  // namespace tb::testing
