#include "link_peer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "testing.hpp"

namespace tb::testing {

Result<nlohmann::json> link_open(const nlohmann::json& input) {
    std::string modules = TB_NPM_MODULES;
    for (const char* m : {"@noble/ciphers", "@noble/hashes", "hash-wasm"})
        if (!std::filesystem::exists(modules + "/" + m))
            throw std::runtime_error(std::string(m) + " is not installed in " + modules + "; run scripts/test");
    TempDir dir;
    auto in = dir.path() / "in.json";
    std::ofstream(in) << input.dump();
    auto errors = dir.path() / "err.txt";
    auto command = "node '" + std::string(TB_LINK_SCRIPT) + "' '" + modules + "' '" + in.string() + "' 2>'" +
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
    auto answer = nlohmann::json::parse(out, nullptr, false);
    if (answer.is_discarded()) return fail(Error::Kind::Other, "node answered no JSON: " + out);
    return answer;
}

}  // namespace tb::testing
