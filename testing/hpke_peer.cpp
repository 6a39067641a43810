#include "hpke_peer.hpp"

#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "b64.hpp"
#include "peers.hpp"

namespace tb::testing {

Result<std::string> hpke_open(const crypto::Key32& secret, crypto::BytesView info, crypto::BytesView aad,
                              crypto::BytesView sealed) {
    std::string modules = TB_NPM_MODULES;
    if (!std::filesystem::exists(modules + "/@hpke/core"))
        throw std::runtime_error("@hpke/core is not installed in " + modules + "; run scripts/test");
    nlohmann::json args{{"secret", b64::enc(secret.bytes())},
                        {"info", b64::enc(info)},
                        {"aad", b64::enc(aad)},
                        {"sealed", b64::enc(sealed)}};
    auto out = TRY(run_node(TB_HPKE_SCRIPT, args.dump()));
    auto plain = TRY(b64::dec(out));
    return std::string(plain.begin(), plain.end());
}

}  // namespace tb::testing
