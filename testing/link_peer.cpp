#include "link_peer.hpp"

#include <filesystem>
#include <stdexcept>

#include "peers.hpp"

namespace tb::testing {

Result<nlohmann::json> link_open(const nlohmann::json& input) {
    const std::string modules = TB_NPM_MODULES;
    for (const char* m : {"@noble/ciphers", "@noble/hashes", "hash-wasm"})
        if (!std::filesystem::exists(modules + "/" + m))
            throw std::runtime_error(std::string(m) + " is not installed in " + modules + "; run scripts/test");
    auto out = TRY(run_node(TB_LINK_SCRIPT, input.dump()));
    auto answer = nlohmann::json::parse(out, nullptr, false);
    if (answer.is_discarded()) return fail(Error::Kind::Other, "node answered no JSON: " + out);
    return answer;
}

}  // namespace tb::testing
