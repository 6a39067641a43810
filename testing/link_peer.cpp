#include "link_peer.hpp"

#include <filesystem>
#include <stdexcept>

#include "paths.hpp"
#include "peers.hpp"

namespace tb::testing {

Result<nlohmann::json> link_open(const nlohmann::json& input) {
    const std::string modules = build_dir() + "/npm/node_modules";
    for (const char* m : {"@noble/ciphers", "@noble/hashes", "hash-wasm"})
        if (!std::filesystem::exists(modules + "/" + m))
            throw std::runtime_error(std::string(m) + " is not installed in " + modules + "; run scripts/test");
    auto out = TRY(run_node(source_dir() + "/testing/link_open.mjs", input.dump()));
    auto answer = nlohmann::json::parse(out, nullptr, false);
    if (answer.is_discarded()) return fail(Error::Kind::Other, "node answered no JSON: " + out);
    return answer;
}

}  // namespace tb::testing
