#include "hpke_peer.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "b64.hpp"
#include "testing.hpp"
#include "paths.hpp"

namespace tb::testing {

namespace {

std::string installed_modules() {
    std::string modules = build_dir() + "/npm/node_modules";
    if (!std::filesystem::exists(modules + "/@hpke/core"))
        throw std::runtime_error("@hpke/core is not installed in " + modules + "; run scripts/test");
    return modules;
}

// Standard output of the command; its exit status through `status`.
std::string run(const std::string& command, int& status) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("could not start node");
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
    status = pclose(pipe.release());
    return out;
}

}  // namespace

HpkeKeyPair hpke_keygen() {
    auto modules = installed_modules();
    int status = 0;
    auto out = run("node '" + source_dir() + "/testing/hpke_open.mjs' '" + modules + "' --keygen", status);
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
                              crypto::BytesView sealed) {
    auto modules = installed_modules();
    // A file, not arguments: a package may be larger than one argument may.
    TempDir dir;
    auto input = dir.path() / "in.json";
    {
        nlohmann::json args{{"secret", b64::enc(secret.bytes())},
                            {"info", b64::enc(info)},
                            {"aad", b64::enc(aad)},
                            {"sealed", b64::enc(sealed)}};
        std::ofstream(input) << args.dump();
    }
    auto errors = dir.path() / "err.txt";
    auto command = "node '" + source_dir() + "/testing/hpke_open.mjs" + "' '" + modules + "' '" + input.string() + "' 2>'" +
                   errors.string() + "'";
    int status = 0;
    auto out = run(command, status);
    if (status != 0) {
        std::ifstream in(errors);
        return fail(Error::Kind::Other, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    auto plain = TRY(b64::dec(out));
    return std::string(plain.begin(), plain.end());
}

}  // namespace tb::testing
