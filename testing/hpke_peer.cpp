#include "hpke_peer.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "b64.hpp"
#include "paths.hpp"
#include "peers.hpp"

namespace tb::testing {

namespace {

std::string installed_modules() {
    std::string modules = build_dir() + "/npm/node_modules";
    if (!std::filesystem::exists(modules + "/@hpke/core"))
        throw std::runtime_error("@hpke/core is not installed in " + modules + "; run scripts/test");
    return modules;
}

std::string script() { return source_dir() + "/testing/hpke_open.mjs"; }

}  // namespace

HpkeKeyPair hpke_keygen() {
    auto modules = installed_modules();
    int status = 0;
    auto out = run_output("node '" + script() + "' '" + modules + "' --keygen", &status);
    if (status != 0) throw std::runtime_error("node could not make a key pair");
    auto pair = nlohmann::json::parse(out);
    auto secret = b64::dec(pair.at("secret").get<std::string>());
    if (!secret || secret->size() != 32) throw std::runtime_error("node made no 32-byte secret");
    HpkeKeyPair keys;
    std::copy(secret->begin(), secret->end(), keys.secret.bytes().begin());
    keys.public_key = pair.at("public").get<std::string>();
    return keys;
}

Result<std::string> hpke_open(const crypto::Key32& secret, crypto::BytesView info, crypto::BytesView aad,
                              crypto::BytesView sealed, const HpkePsk* psk) {
    installed_modules();
    nlohmann::json args{{"secret", b64::enc(secret.bytes())},
                        {"info", b64::enc(info)},
                        {"aad", b64::enc(aad)},
                        {"sealed", b64::enc(sealed)}};
    if (psk) {
        args["psk"] = b64::enc(psk->key.bytes());
        args["psk_id"] = b64::enc(psk->id);
    }
    auto out = TRY(run_node(script(), args.dump()));
    auto plain = TRY(b64::dec(out));
    return std::string(plain.begin(), plain.end());
}

}  // namespace tb::testing
